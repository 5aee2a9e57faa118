#pragma once

#include "project/GeneratedProjectFile.h"
#include "data/DashboardDeclarations.h"

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

// The page file writer: one PHP file around a surface with its declarations,
// form binding and vetted helpers, plus the page's bindings file. Pure: it
// returns the two files and writes nothing.
namespace SurfacePage {

// Throws SurfaceError::invalidOutput when the surface has no
// "root" object or no non-empty "surface" name.
std::vector<GeneratedProjectFile> render(const nlohmann::json& surface, const QString& appName,
                                         const std::optional<DashboardGenerator::FormBinding>& binding,
                                         const QString& page, const QList<DashboardGenerator::ListDecl>& lists,
                                         const QList<DashboardGenerator::ValueDecl>& values,
                                         const QList<DashboardGenerator::ChartDecl>& charts,
                                         const QList<DashboardGenerator::MutationDecl>& mutations,
                                         const QList<DashboardGenerator::SearchDecl>& searches);

// The id of the first Drawer in the surface's root tree (children only), if any.
std::optional<QString> drawerId(const nlohmann::json& surface);
std::optional<QString> firstDrawerId(const nlohmann::json& node);

}  // namespace SurfacePage
