#pragma once

#include "data/DashboardDeclarations.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

struct AppProject;

// Reading a page's surface, form binding and data declarations back out of its
// page file. None of these throws: a page file that cannot be read (missing,
// not UTF-8) or holds nothing readable gives the empty result.
namespace SurfacePage {

using Binding = DashboardGenerator::FormBinding;

struct DataSpecs {
    QList<DashboardGenerator::ListDecl> lists;
    QList<DashboardGenerator::ValueDecl> values;
    QList<DashboardGenerator::ChartDecl> charts;
    QList<DashboardGenerator::MutationDecl> mutations;
    QList<DashboardGenerator::SearchDecl> searches;
    bool operator==(const DataSpecs&) const = default;
};

struct SurfacePrompt {
    QString block;       // ready to append to a prompt
    QSet<QString> ids;   // every node id of the current surface
};

// "index.php" for "index", else "<page>.php"; and "assets/bindings/<page>.json".
QString pageFileName(const QString& page);
QString bindingsFileName(const QString& page);

std::optional<SurfacePrompt> currentSurfacePrompt(const AppProject& project, const QString& page);
std::optional<nlohmann::json> readSurface(const AppProject& project, const QString& page);
std::optional<Binding> readBinding(const AppProject& project, const QString& page);
// The node ids a page fills or changes with data: its bindings file's "into"
// when that is a list of strings (even an empty one), else every
// 'into' => '<id>' of the page file's code.
QSet<QString> boundIds(const AppProject& project, const QString& page);
// Lists, values, charts, mutations and searches; nothing when the first four
// are all empty (searches alone make no data page) or the file is unreadable.
std::optional<DataSpecs> readDataSpecs(const AppProject& project, const QString& page);

// The page's own PHP before the app name and the surface: the only text the
// declarations and the binding are read from. A file without either line
// (a hand-written page) is code throughout.
QStringView pageCode(QStringView pageText);

// The same readers over a page file's text.
std::optional<QString> surfaceText(const QString& pageText);
std::optional<Binding> readBinding(const QString& pageText);
std::optional<DataSpecs> readDataSpecs(const QString& pageText);

// The first declaration (or binding, when `withBinding`) that the page's
// code holds but the readers above would drop, named by its target or
// variable; nothing when every one reads back.
std::optional<QString> unreadDeclaration(const QString& pageText, bool withBinding);

// Node walks over "children" and the "content" of every "items" entry.
using Visit = std::function<void(const nlohmann::json& node, QSet<QString>& ids)>;
void collectNodeIds(const nlohmann::json& node, QSet<QString>& ids);
// One step: `visit` is called on each child and item-content node.
void walkNodeIds(const nlohmann::json& node, QSet<QString>& ids, const Visit& visit);
void collectIds(const QString& type, const nlohmann::json& node, QSet<QString>& ids);

}  // namespace SurfacePage
