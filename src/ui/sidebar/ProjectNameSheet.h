#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The content of the rename and the new-project sheets: a headline, the
// "Project name" field bound to a text of the view state (its text selected,
// so typing replaces it), a red refusal under it, and "Cancel" next to the
// action button, which is disabled while the text is blank or refused.
// Return in the field calls `submit` unless the text is refused; the caller
// decides what a blank name does.
class ProjectNameSheet : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void()> submit;
        std::function<void()> cancel;
        // Why the text cannot be used, shown in the sheet; empty when it can.
        // Optional.
        std::function<QString(const QString&)> refusal;
    };

    ProjectNameSheet(const QString& headline, const QString& actionTitle, Binding binding, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* actionButton() const { return m_action; }
    QLabel* refusalLabel() const { return m_refusal; }

private:
    void updateAction();
    QString refusal() const;

    Binding m_binding;
    QLineEdit* m_field;
    QLabel* m_refusal;
    QPushButton* m_cancel;
    QPushButton* m_action;
};
