#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

// The content of the rename and the new-project sheets: a headline, the
// "Project name" field bound to a text of the view state, and "Cancel" next
// to the action button, which is disabled while the text is blank. Return
// in the field always calls `submit`; the caller decides what a blank name does.
class ProjectNameSheet : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void()> submit;
        std::function<void()> cancel;
    };

    ProjectNameSheet(const QString& headline, const QString& actionTitle, Binding binding, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* actionButton() const { return m_action; }

private:
    void updateAction();

    Binding m_binding;
    QLineEdit* m_field;
    QPushButton* m_cancel;
    QPushButton* m_action;
};
