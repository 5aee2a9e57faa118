/*
 * Builds the filter sheet for one page row and keeps it in step with the workspace's two filter
 * choices, the column and the value. Each user edit is written to the workspace first, and then
 * refresh() recomputes the field's visibility, the red refusal and the Apply button from those
 * stored choices rather than from the widgets. Apply trims the value and writes the filter through
 * the design state for the active project's current page and the sheet's row, while Remove clears
 * it there. Apply, Remove and Cancel all end in dismiss(), which closes the sheet by clearing the
 * workspace's filter-sheet row.
 */
#include "ui/workspace/FilterSheet.h"

#include "data/DashboardRules.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/SheetContent.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Only spaces and tabs count, so a line break or other whitespace is kept by trimmedValue and left
// for the data layer to reject.
bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Rows are counted from zero, so row 0 gives "Filter component 1".
QString FilterSheet::title(int row) { return QStringLiteral("Filter component %1").arg(row + 1); }

QList<FilterSheet::Choice> FilterSheet::columnChoices(const QList<DatabaseSchema::Field>& columns)
{
    // "None" carries an empty value, which is the empty column choice: it hides the value field
    // and canApply refuses it.
    QList<Choice> choices{{QStringLiteral("None"), QString()}};
    for (const DatabaseSchema::Field& field : columns)
        choices.append({DashboardGenerator::humanize(field.name), field.name});
    return choices;
}

QString FilterSheet::trimmedValue(const QString& value)
{
    // Two indices close in from both ends. For example, "  ab\t" stops with start 2 and end 4 and
    // gives mid(2, 2) = "ab". A value of only spaces and tabs brings start up to end and gives an
    // empty string.
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && isSpaceOrTab(value.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(value.at(end - 1)))
        --end;
    return value.mid(start, end - start);
}

bool FilterSheet::canApply(const QString& column, const QString& value)
{
    // Both checks must pass. A chosen column with the value "  x " is judged on "x".
    return !column.isEmpty() && DashboardGenerator::isFilterValue(trimmedValue(value));
}

bool FilterSheet::canRemove(const std::optional<ViewOptions>& options)
{
    // Any stored filter column counts, even an empty one, since only the optional's presence is
    // tested.
    return options && options->filterColumn.has_value();
}

QString FilterSheet::valueRefusal(const QString& value)
{
    // An empty field gets no caption, so a fresh sheet is not red. A refused value shows the rule
    // text.
    if (value.isEmpty() || DashboardGenerator::isFilterValue(trimmedValue(value)))
        return {};
    return QStringLiteral("This value can\u2019t be used: up to 64 letters, digits, spaces and . _ @ : / ( ) -.");
}

const QString& FilterSheet::noColumnsText()
{
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid afterwards.
    static const QString text = QStringLiteral("This table has no text columns to filter.");
    return text;
}

const QString& FilterSheet::valueToolTip()
{
    static const QString text = QStringLiteral(
        "Show only rows where this column equals the value (letters, digits, spaces and basic punctuation)");
    return text;
}

const QString& FilterSheet::noteText()
{
    static const QString text =
        QStringLiteral("Exact match on the column's value. Letters, digits, spaces and basic punctuation.");
    return text;
}

FilterSheet::FilterSheet(const SheetFilterHost& inputs, WorkspaceState& workspace, QWidget* parent)
    : QWidget(parent), m_inputs(inputs), m_workspace(&workspace)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(SheetContent::headline(title(inputs.row), QStringLiteral("sheetHeadline")));

    // With no columns the constructor returns here. The widget members stay null, no signal is
    // connected and refresh() is never called, so only the headline and this note appear.
    if (inputs.columns.isEmpty()) {
        QLabel* empty = SheetContent::note(noColumnsText(), QStringLiteral("noColumnsText"));
        // Body size: it is the sheet's whole message, not a footnote.
        empty->setFont(font());
        layout->addWidget(empty);
        return;
    }

    auto* columnRow = new QHBoxLayout;
    auto* columnLabel = new QLabel(QStringLiteral("Column"));
    columnLabel->setObjectName(QStringLiteral("columnLabel"));
    m_column = new QComboBox;
    m_column->setObjectName(QStringLiteral("columnBox"));
    for (const Choice& choice : columnChoices(inputs.columns))
        m_column->addItem(choice.title, choice.value);
    // A stored column that is no longer offered shows as no entry, the
    // choice itself kept as it was read.
    m_column->setCurrentIndex(m_column->findData(workspace.filterColumnChoice()));
    columnLabel->setBuddy(m_column);
    columnRow->addWidget(columnLabel);
    columnRow->addWidget(m_column, 1);
    layout->addLayout(columnRow);

    // The field and its warning stay together, closer than the sheet's rows.
    auto* valueBlock = new QVBoxLayout;
    valueBlock->setSpacing(4);
    // The field starts from the workspace's stored value, so reopening the sheet shows what was
    // last typed.
    m_value = new QLineEdit(workspace.filterValueChoice());
    m_value->setObjectName(QStringLiteral("valueField"));
    m_value->setPlaceholderText(QStringLiteral("Equals\u2026"));
    m_value->setToolTip(valueToolTip());
    valueBlock->addWidget(m_value);
    m_refusal = SheetContent::warning(QString(), QStringLiteral("valueRefusal"));
    valueBlock->addWidget(m_refusal);
    layout->addLayout(valueBlock);

    auto* buttons = new QHBoxLayout;
    m_apply = SheetContent::button(QStringLiteral("Apply"), QStringLiteral("applyButton"));
    m_remove = SheetContent::button(QStringLiteral("Remove filter"), QStringLiteral("removeButton"));
    SheetContent::makeDestructive(m_remove);
    // Set only here: refresh() does not touch Remove, so it reflects the options the sheet was
    // opened with.
    m_remove->setEnabled(canRemove(inputs.options));
    m_cancel = SheetContent::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    buttons->addWidget(m_apply);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    layout->addWidget(SheetContent::note(noteText(), QStringLiteral("filterNote")));

    // activated is emitted for user choices only, so the constructor's setCurrentIndex does not
    // write back to the workspace.
    connect(m_column, &QComboBox::activated, this, [this](int index) {
        m_workspace->setFilterColumnChoice(m_column->itemData(index).toString());
        refresh();
    });
    // textEdited, unlike textChanged, skips programmatic changes, so the initial text set from the
    // workspace is not written back.
    connect(m_value, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_workspace->setFilterValueChoice(text);
        refresh();
    });
    connect(m_apply, &QPushButton::clicked, this, &FilterSheet::apply);
    connect(m_remove, &QPushButton::clicked, this, &FilterSheet::remove);
    connect(m_cancel, &QPushButton::clicked, this, &FilterSheet::dismiss);
    // Brings the field, the caption and Apply in line with the stored choices before the sheet is
    // first shown.
    refresh();
}

void FilterSheet::refresh()
{
    const QString column = m_workspace->filterColumnChoice();
    const QString value = m_workspace->filterValueChoice();
    const bool chosen = !column.isEmpty();
    // While no column is chosen, the value field is hidden and no refusal shows, whatever text is
    // stored.
    m_value->setVisible(chosen);
    const QString refusal = chosen ? valueRefusal(value) : QString();
    m_refusal->setText(refusal);
    m_refusal->setVisible(!refusal.isEmpty());
    m_apply->setEnabled(canApply(column, value));
}

void FilterSheet::apply()
{
    const QString column = m_workspace->filterColumnChoice();
    // Only the value is trimmed before saving. The column goes through as stored.
    const QString value = trimmedValue(m_workspace->filterValueChoice());
    AppState& state = m_workspace->state();
    // With no active project nothing is written, but the sheet still closes.
    if (const std::optional<AppProject> project = state.activeProject())
        state.design().setRowFilter(*project, state.currentPage(), m_inputs.row, column, value);
    dismiss();
}

void FilterSheet::remove()
{
    AppState& state = m_workspace->state();
    if (const std::optional<AppProject> project = state.activeProject())
        state.design().removeRowFilter(*project, state.currentPage(), m_inputs.row);
    dismiss();
}

void FilterSheet::dismiss() { m_workspace->setFilterSheetRow(std::nullopt); }
