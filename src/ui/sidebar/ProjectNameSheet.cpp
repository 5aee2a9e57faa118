/*
 * Builds a name sheet whose field starts with the binding's text and writes each user edit back
 * through setText. After every edit the refusal is checked again, which updates the red label and
 * the action button. Return and the action button both lead to submit: Return is blocked by a
 * non-empty refusal, the button only by being disabled. The binding's text is read once here, so
 * later changes to the bound state do not reach the field.
 */
#include "ui/sidebar/ProjectNameSheet.h"

#include "ui/common/TextStyle.h"
#include "ui/sidebar/ProjectSidebarActions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ProjectNameSheet::ProjectNameSheet(const QString& headline, const QString& actionTitle, Binding binding, QWidget* parent)
    : QWidget(parent), m_binding(std::move(binding))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* title = new QLabel(headline);
    title->setObjectName(QStringLiteral("sheetHeadline"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    m_field = new QLineEdit(m_binding.text());
    m_field->setObjectName(QStringLiteral("projectNameField"));
    m_field->setPlaceholderText(QStringLiteral("Project name"));
    m_field->setClearButtonEnabled(false);
    // With the whole initial text selected, the first keystroke replaces the current name.
    m_field->selectAll();
    layout->addWidget(m_field);

    m_refusal = new QLabel;
    m_refusal->setObjectName(QStringLiteral("nameTakenWarning"));
    // Plain text keeps a refusal message from being read as rich text.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setFont(TextStyle::caption(m_refusal->font()));
    QPalette red = m_refusal->palette();
    red.setColor(QPalette::WindowText, TextStyle::destructiveColor(red));
    m_refusal->setPalette(red);
    layout->addWidget(m_refusal);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    m_action = new QPushButton(actionTitle);
    m_action->setObjectName(QStringLiteral("actionButton"));
    // The field's Return is its own submission; the button is no default,
    // so a blank rename still goes through Return as the state expects it.
    m_action->setAutoDefault(false);
    QPalette prominent = m_action->palette();
    // The colours come from the sheet's own palette and mark the action button as the prominent
    // one.
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    m_action->setPalette(prominent);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addLayout(buttons);

    // textEdited fires only for user edits, not for the initial text set above, so creating the
    // sheet never writes back to the binding.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_binding.setText(text);
        updateAction();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Unlike the button, Return does not check for a blank name and leaves that decision to
        // submit.
        if (refusal().isEmpty())
            m_binding.submit();
    });
    connect(m_action, &QPushButton::clicked, this, [this] { m_binding.submit(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_binding.cancel(); });
    // Runs once before any edit so the label and button match the initial text; for example, an
    // empty new-project name starts with the button disabled.
    updateAction();
    // Focus given to the sheet goes to the field.
    setFocusProxy(m_field);
}

// Without a refusal function, no text is ever refused.
QString ProjectNameSheet::refusal() const { return m_binding.refusal ? m_binding.refusal(m_field->text()) : QString(); }

void ProjectNameSheet::updateAction()
{
    const QString refused = refusal();
    m_refusal->setText(refused);
    m_refusal->setVisible(!refused.isEmpty());
    // Whitespace-only text counts as blank, so "  " disables the button even when nothing refuses
    // it.
    m_action->setEnabled(!ProjectSidebarActions::isBlank(m_field->text()) && refused.isEmpty());
}
