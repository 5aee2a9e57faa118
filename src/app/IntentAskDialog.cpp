/*
 * Builds a dialog that asks for one intent parameter: a suggestion list when the parameter names
 * an entity type, otherwise a line edit. Exactly one of m_list and m_text is made, and value and
 * updateAcceptable branch on which exists. The OK button carries the intent's title and is
 * disabled only while the list has no current item; typed text never disables it, even when empty.
 */
#include "app/IntentAskDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

IntentAskDialog::IntentAskDialog(const VarnelithIntents::Intent& intent, const QList<EntityDisplay>& suggestions,
                                 const std::optional<EntityDisplay>& preselected, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("IntentAskDialog"));
    setWindowTitle(intent.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    auto* heading = new QLabel(intent.title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // With no parameter the label is empty and the text-field branch is taken.
    auto* label = new QLabel(intent.parameter ? intent.parameter->title : QString());
    layout->addWidget(label);

    if (intent.parameter && !intent.parameter->entityType.isEmpty()) {
        m_list = new QListWidget;
        m_list->setObjectName(QStringLiteral("IntentSuggestions"));
        for (const EntityDisplay& entity : suggestions) {
            const QString text =
                entity.subtitle.isEmpty() ? entity.title : entity.title + QStringLiteral(" — ") + entity.subtitle;
            auto* item = new QListWidgetItem(text, m_list);
            // Each item keeps the entity's id under Qt::UserRole; value() returns that id, not the
            // shown text.
            item->setData(Qt::UserRole, entity.id);
            // If no suggestion has the preselected id, no item is current and OK starts disabled.
            if (preselected && preselected->id == entity.id)
                m_list->setCurrentItem(item);
        }
        label->setBuddy(m_list);
        m_list->setMinimumSize(320, 180);
        layout->addWidget(m_list);
        connect(m_list, &QListWidget::currentItemChanged, this, &IntentAskDialog::updateAcceptable);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    } else {
        m_text = new QLineEdit;
        m_text->setObjectName(QStringLiteral("IntentText"));
        m_text->setMinimumWidth(320);
        label->setBuddy(m_text);
        layout->addWidget(m_text);
        connect(m_text, &QLineEdit::textChanged, this, &IntentAskDialog::updateAcceptable);
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_buttons->button(QDialogButtonBox::Ok)->setText(intent.title);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // Run once here so the button matches the initial selection before any signal fires.
    updateAcceptable();
}

QString IntentAskDialog::value() const
{
    // An empty list, or one with no current item, gives an empty string.
    if (m_list)
        return m_list->currentItem() ? m_list->currentItem()->data(Qt::UserRole).toString() : QString();
    return m_text->text();
}

void IntentAskDialog::updateAcceptable()
{
    // The project store says what is wrong with a name; a list needs a choice.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_list || m_list->currentItem());
}
