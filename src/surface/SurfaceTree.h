#pragma once

// Surface documents are untyped JSON trees everywhere they travel (editor,
// generator, page codec), so this header carries the full JSON type.
#include <nlohmann/json.hpp>

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct SurfaceCatalog;

// Pure operations on a surface document {"surface", "root", ...}. Every
// operation walks "children" only: nodes inside "items"[].content travel with
// their owner. Ids compare by canonical equivalence throughout.
namespace SurfaceTree {

// Child indices from the root; the root's path is empty.
using Path = std::vector<int>;
// Changes one node in place.
using Change = std::function<void(nlohmann::json& node)>;

struct OutlineRow {
    QString id;  // the node's "id", else the path joined with "-"
    Path path;
    nlohmann::json node;
    int depth = 0;
};

// --- Navigation ---

std::vector<OutlineRow> rows(const nlohmann::json& document);
void appendRows(const nlohmann::json& node, const Path& path, int depth, std::vector<OutlineRow>& rows);
// The node's "children" when it is an array of objects only; else an empty array.
const nlohmann::json& children(const nlohmann::json& node);
// First node in pre-order whose "id" equals `id`.
std::optional<Path> path(const QString& id, const nlohmann::json& document);
std::optional<nlohmann::json> node(const Path& path, const nlohmann::json& document);
QString uniqueId(const QString& type, const nlohmann::json& document);
// `typeName` lower-cased, then "-2", "-3", ... until free.
QString uniqueId(const QString& typeName, const QSet<QString>& taken);
std::vector<std::pair<QString, QString>> bindingExpressions(const nlohmann::json& node);
bool isBound(const nlohmann::json& node, const QSet<QString>& boundIds);
// (id, display name) of each ancestor that has an id, root first; the node
// itself is not part of it, so the root's breadcrumb is empty.
std::vector<std::pair<QString, QString>> breadcrumb(const QString& id, const nlohmann::json& document,
                                                    const SurfaceCatalog& catalog);

// --- Editing ---

nlohmann::json updateNode(const Path& path, const nlohmann::json& document, const Change& change);
void modifyNode(nlohmann::json& node, const Path& path, const Change& change);
nlohmann::json setText(const QString& text, const Path& path, const nlohmann::json& document);
void setText(const QString& text, nlohmann::json& node);
void setChildren(const nlohmann::json& children, nlohmann::json& node);
void insertChild(const nlohmann::json& child, nlohmann::json& parent, const Path& targetPath);
Path insertionPath(const std::optional<QString>& selectedId, const QSet<QString>& containerTypes,
                   const nlohmann::json& document);
void moveChild(nlohmann::json& parent, const Path& childPath, int offset);
nlohmann::json moveNodes(const QStringList& ids, const Path& toParent, int index, const nlohmann::json& document);
nlohmann::json deleteNodes(const QSet<QString>& ids, const nlohmann::json& document);
void removeNodes(const QSet<QString>& ids, nlohmann::json& node);

struct Duplication {
    nlohmann::json document;
    QStringList ids;  // the copies' ids, in the order of the given ids
};
Duplication duplicate(const QStringList& ids, const nlohmann::json& document);
void renameIdsForCopy(nlohmann::json& node, QSet<QString>& taken);

struct Wrapping {
    nlohmann::json document;
    QString gridId;
};
std::optional<Wrapping> wrapInGrid(const QStringList& ids, const nlohmann::json& document);

}  // namespace SurfaceTree
