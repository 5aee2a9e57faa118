/*
 * Collects what the filter sheet needs for one row of the current page. It looks up the row's
 * stored design, then copies the text fields of that design's table and the row's stored options
 * into a plain value.
 */
#include "ui/workspace/SheetFilterHost.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"

SheetFilterHost SheetFilterHost::gather(const AppState& state, int row)
{
    SheetFilterHost host;
    host.row = row;
    const QString page = state.currentPage();
    const DesignFlow& design = state.design();

    std::optional<PageDesign> rowDesign;
    // Row 0 reads the page's primary design and row n reads extra design n - 1. A negative row, or
    // one past the extras, returns a host holding only its row.
    if (row == 0) {
        const auto found = design.pageDesigns().constFind(page);
        if (found != design.pageDesigns().constEnd())
            rowDesign = *found;
    } else if (row > 0) {
        const QList<PageDesign> extras = design.pageExtraDesigns().value(page);
        if (row - 1 < extras.size())
            rowDesign = extras.at(row - 1);
    }
    if (!rowDesign)
        return host;

    // Stops at the first table with the design's name; with no match, columns stay empty but the
    // options are still copied.
    for (const DatabaseSchema::Table& table : design.projectDatabase().tables) {
        if (table.name != rowDesign->table)
            continue;
        // Only text columns can be filtered by a typed value.
        for (const DatabaseSchema::Field& field : table.fields)
            if (field.type == DatabaseSchema::FieldType::text)
                host.columns.append(field);
        break;
    }
    host.options = rowDesign->options;
    return host;
}

QString SheetFilterHost::initialColumnChoice() const
{
    // An empty string when no options or no filter column are stored.
    return options && options->filterColumn ? *options->filterColumn : QString();
}

QString SheetFilterHost::initialValueChoice() const
{
    return options && options->filterValue ? *options->filterValue : QString();
}
