#pragma once

#include "data/DatabaseSchema.h"
#include "data/ViewOptions.h"

#include <QList>
#include <optional>

class AppState;

// What the filter sheet of one page row is given: the row index (0 the
// page's primary row, n the extra row n - 1), the text columns of the row's
// table in the schema's order, and the row's view options.
struct SheetFilterHost {
    int row = 0;
    QList<DatabaseSchema::Field> columns;
    std::optional<ViewOptions> options;

    // Gathered from the current page's stored designs and the project's
    // schema; a missing design, table or option leaves that part empty.
    static SheetFilterHost gather(const AppState& state, int row);

    // The choices the sheet starts from each time it is shown.
    QString initialColumnChoice() const;
    QString initialValueChoice() const;
};
