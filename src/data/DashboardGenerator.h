#pragma once

#include "data/DashboardDeclarations.h"
#include "data/DashboardRules.h"
#include "data/DatabaseSchema.h"

#include <optional>

// Builds a data page for one table without any language model: header, KPI
// cards, one chart, a search bar, a grid with its record drawer and an entry
// form, as the view type, the columns and the options call for them, with the
// declarations that fill those nodes at request time. Pure: the same
// arguments always give the same page.
namespace DashboardGenerator {

// Nothing when the table name is no identifier or no column has a usable name.
// The view type and chart mark come from the table record (the page row's).
std::optional<Output> generate(const DatabaseSchema::Table& table, bool editable, const Options& options);

// "Live view of the orders table — last 30 days."
QString pageDescription(const QString& table, bool editable, std::optional<qint64> range);

// Node ids longer than this are shortened (prefix and hash) so that the
// suffix of an extra row still fits the readers' 80 characters.
constexpr qsizetype maxNodeIdLength = 72;
QString nodeId(const QString& id);

}  // namespace DashboardGenerator
