#pragma once

#include "app/VarnelithIntents.h"

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;

// Asks for an intent's missing parameter: the query's suggestions with the
// default selected, or a text field for a plain text.
class IntentAskDialog : public QDialog {
    Q_OBJECT
public:
    IntentAskDialog(const VarnelithIntents::Intent& intent, const QList<EntityDisplay>& suggestions,
                    const std::optional<EntityDisplay>& preselected, QWidget* parent = nullptr);

    // The id of the chosen entity, or the text typed.
    QString value() const;

    QListWidget* suggestionList() const { return m_list; }
    QLineEdit* textField() const { return m_text; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    void updateAcceptable();

    QListWidget* m_list = nullptr;
    QLineEdit* m_text = nullptr;
    QDialogButtonBox* m_buttons;
};
