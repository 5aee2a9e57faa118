#pragma once

#include "data/DashboardDeclarations.h"

// Extra rows of a data page: each further table's generated page becomes a
// section of the primary page, its ids suffixed ("-r2", "-r3", …) so they
// cannot clash, without its own search bar and record drawer.
namespace DashboardGenerator {

// A copy of the tree with `suffix` appended to every text "id", reaching every
// list of maps ("children", "items", "columns", …) at any depth.
nlohmann::json suffixingIds(const nlohmann::json& node, const QString& suffix);

// The section's "database" object: "lists" always, then values, charts and
// searches when there are any; no mutations and no binding.
nlohmann::json sectionDatabase(const Output& row, const QString& idSuffix);

Output rowSection(const Output& row, const QString& idSuffix);

// The primary page with every section's nodes appended to its root and its
// declarations after the page's own.
Output merge(const Output& primary, const QList<Output>& sections);

}  // namespace DashboardGenerator
