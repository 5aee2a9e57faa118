/*
 * Reads and edits a surface document of the form {"root": node}, where nodes nest under
 * "children". A node is addressed by a Path of child indices from the root, and ids are compared
 * by their NFC key (idKey), so differently composed spellings match. The navigation functions read
 * the outline, find paths and build breadcrumbs. The editing functions return a changed copy of
 * the document, or the document unchanged when a request cannot apply. The json& helpers change a
 * node in place. children() treats any children array holding a non-object as empty, and every
 * walk and index check here goes through it, so they all share that view.
 */
#include "surface/SurfaceTree.h"

#include "common/Text.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTreeIds.h"

#include <algorithm>

using nlohmann::json;

namespace SurfaceTree {

// Pure ASCII is already NFC, which spares ICU for the common case.
QString idKey(const QString& id)
{
    // For example, "café" written with a combined é or with e plus a combining accent gives the
    // same key, while "card" comes back as is.
    for (const QChar c : id)
        if (c.unicode() >= 0x80)
            return Text::nfc(id);
    return id;
}

namespace {

// Order matters: setText writes only the first of these keys the node has. bindingExpressions
// reports matches in bindingKeys order.
const char* const textKeys[] = {"title", "label", "text", "value"};
const char* const bindingKeys[] = {"value", "text", "label", "title", "content"};

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Points into the node's own string, so it is valid only while that node is not changed.
const std::string* idOf(const json& node)
{
    if (!node.is_object())
        return nullptr;
    const auto it = node.find("id");
    return it != node.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The node's id as a set member: the empty text when it has none.
QString idKeyOf(const json& node)
{
    const std::string* id = idOf(node);
    return id ? idKey(fromUtf8(*id)) : QString();
}

QSet<QString> keysOf(const QSet<QString>& ids)
{
    QSet<QString> keys;
    keys.reserve(ids.size());
    for (const QString& id : ids)
        keys.insert(idKey(id));
    return keys;
}

const json* rootOf(const json& document)
{
    if (!document.is_object())
        return nullptr;
    const auto it = document.find("root");
    return it != document.end() && it->is_object() ? &*it : nullptr;
}

// An empty path gives the root. For example, {1, 0} is the root's second child's first child. Any
// index out of range gives null.
const json* nodeAt(const Path& path, const json& document)
{
    const json* current = rootOf(document);
    if (!current)
        return nullptr;
    for (const int index : path) {
        const json& kids = children(*current);
        if (index < 0 || index >= static_cast<int>(kids.size()))
            return nullptr;
        current = &kids[static_cast<size_t>(index)];
    }
    return current;
}

// Pre-order, so with repeated ids the first node in outline order is found. On success path holds
// the indices. On failure every push has been popped again.
bool findPath(const json& node, const QString& key, Path& path)
{
    if (const std::string* id = idOf(node); id && idKey(fromUtf8(*id)) == key)
        return true;
    const json& kids = children(node);
    for (size_t i = 0; i < kids.size(); ++i) {
        path.push_back(static_cast<int>(i));
        if (findPath(kids[i], key, path))
            return true;
        path.pop_back();
    }
    return false;
}

// Id-less nodes add the empty key, which uniqueId and the copy renaming then treat as taken.
void collectTakenKeys(const json& node, QSet<QString>& taken)
{
    taken.insert(idKeyOf(node));
    for (const json& child : children(node))
        collectTakenKeys(child, taken);
}

// Keys of the ids the outline holds; an id-less node contributes the empty text.
QSet<QString> takenKeys(const json& document)
{
    QSet<QString> taken;
    const json* root = rootOf(document);
    collectTakenKeys(root ? *root : json::object(), taken);
    return taken;
}

// Rebuilds each children array, leaving out matched children together with their subtrees. The
// node passed in is never removed itself, so the root survives any delete.
void removeMatching(const QSet<QString>& keys, json& node)
{
    if (children(node).empty())
        return;
    json kept = json::array();
    for (json& child : node["children"]) {
        // A node without an id is never matched, not even by the empty text.
        if (const std::string* id = idOf(child); id && keys.contains(idKey(fromUtf8(*id))))
            continue;
        removeMatching(keys, child);
        kept.push_back(std::move(child));
    }
    node["children"] = std::move(kept);
}

// For example, "card" becomes "card-copy", or "card-copy-2", "card-copy-3" and so on when taken.
// Each new key is added at once, so nodes within one copied subtree cannot collide with each
// other.
void renameForCopy(json& node, QSet<QString>& takenKeys, QSet<QString>& taken)
{
    if (const std::string* id = idOf(node)) {
        const QString base = fromUtf8(*id) + QStringLiteral("-copy");
        QString candidate = base;
        for (int n = 2; takenKeys.contains(idKey(candidate)); ++n)
            candidate = base + QLatin1Char('-') + QString::number(n);
        node["id"] = candidate.toStdString();
        takenKeys.insert(idKey(candidate));
        taken.insert(candidate);
    }
    if (children(node).empty())
        return;
    for (json& child : node["children"])
        renameForCopy(child, takenKeys, taken);
}

// isProperPrefix means a strict ancestor; isPrefix also accepts the node itself.
bool isProperPrefix(const Path& prefix, const Path& path)
{
    return prefix.size() < path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool isPrefix(const Path& prefix, const Path& path)
{
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

// --- Navigation ---

const json& children(const json& node)
{
    // One shared empty array, so a reference can be returned for any node without children.
    static const json none = json::array();
    if (!node.is_object())
        return none;
    const auto it = node.find("children");
    if (it == node.end() || !it->is_array())
        return none;
    // A single non-object entry makes the whole list count as empty, so no caller ever indexes a
    // non-object child.
    for (const json& child : *it)
        if (!child.is_object())
            return none;
    return *it;
}

std::vector<OutlineRow> rows(const json& document)
{
    std::vector<OutlineRow> result;
    const json* root = rootOf(document);
    appendRows(root ? *root : json::object(), {}, 0, result);
    return result;
}

// Pre-order with the root at depth 0. A node without an id is named by its path, for example {0,
// 2} gives "0-2". An id-less root gets the empty text.
void appendRows(const json& node, const Path& path, int depth, std::vector<OutlineRow>& rows)
{
    OutlineRow row;
    if (const std::string* id = idOf(node)) {
        row.id = fromUtf8(*id);
    } else {
        QStringList parts;
        for (const int index : path)
            parts << QString::number(index);
        row.id = parts.join(QLatin1Char('-'));
    }
    row.path = path;
    row.node = node;
    row.depth = depth;
    rows.push_back(std::move(row));
    const json& kids = children(node);
    for (size_t i = 0; i < kids.size(); ++i) {
        Path childPath = path;
        childPath.push_back(static_cast<int>(i));
        appendRows(kids[i], childPath, depth + 1, rows);
    }
}

// nullopt when there is no root or no match. An empty path means the root itself carries the id.
std::optional<Path> path(const QString& id, const json& document)
{
    const json* root = rootOf(document);
    if (!root)
        return std::nullopt;
    Path found;
    if (findPath(*root, idKey(id), found))
        return found;
    return std::nullopt;
}

std::optional<json> node(const Path& path, const json& document)
{
    if (const json* found = nodeAt(path, document))
        return *found;
    return std::nullopt;
}

QString uniqueId(const QString& type, const json& document)
{
    return uniqueId(type, takenKeys(document));
}

// The base is the lowercased type name, for example "Grid" gives "grid", then "grid-2", "grid-3"
// until a free key is found. Taken ids are compared as keys, so any spelling of "grid" blocks it.
// The loop ends because the taken set is finite.
QString uniqueId(const QString& typeName, const QSet<QString>& taken)
{
    const QSet<QString> keys = keysOf(taken);
    const QString base = Text::lowercased(typeName);
    if (!keys.contains(idKey(base)))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!keys.contains(idKey(candidate)))
            return candidate;
    }
}

// A value counts as an expression when it starts with '@' and holds '(' after that. For example
// "@sum(total)" counts and "@total" does not.
std::vector<std::pair<QString, QString>> bindingExpressions(const json& node)
{
    std::vector<std::pair<QString, QString>> found;
    if (!node.is_object())
        return found;
    for (const char* key : bindingKeys) {
        const auto it = node.find(key);
        if (it == node.end() || !it->is_string())
            continue;
        const std::string& text = it->get_ref<const std::string&>();
        if (!text.empty() && text.front() == '@' && text.find('(', 1) != std::string::npos)
            found.emplace_back(QString::fromLatin1(key), fromUtf8(text));
    }
    return found;
}

// Bound either by id, with boundIds compared as keys, or by carrying an expression in one of the
// binding keys.
bool isBound(const json& node, const QSet<QString>& boundIds)
{
    if (const std::string* id = idOf(node); id && keysOf(boundIds).contains(idKey(fromUtf8(*id))))
        return true;
    return !bindingExpressions(node).empty();
}

// Walks the ancestors from the root down, excluding the node itself, and skips ancestors without
// an id. Each crumb is named by the catalog's label property, else by the type, or "Page" when the
// node has no type. The root itself, or an unknown id, gives no crumbs.
std::vector<std::pair<QString, QString>> breadcrumb(const QString& id, const json& document,
                                                    const SurfaceCatalog& catalog)
{
    std::vector<std::pair<QString, QString>> crumbs;
    const auto found = path(id, document);
    if (!found)
        return crumbs;
    for (size_t length = 0; length < found->size(); ++length) {
        const json* ancestor = nodeAt(Path(found->begin(), found->begin() + static_cast<long>(length)), document);
        const std::string* ancestorId = ancestor ? idOf(*ancestor) : nullptr;
        if (!ancestorId)
            continue;
        const auto type = ancestor->find("type");
        const QString typeName = type != ancestor->end() && type->is_string()
            ? fromUtf8(type->get_ref<const std::string&>())
            : QStringLiteral("Page");
        const auto label = ancestor->find(SurfaceComponentSpec::labelProperty(typeName, catalog).toStdString());
        const QString name = label != ancestor->end() && label->is_string()
            ? fromUtf8(label->get_ref<const std::string&>())
            : typeName;
        crumbs.emplace_back(fromUtf8(*ancestorId), name);
    }
    return crumbs;
}

// --- Editing ---

json updateNode(const Path& path, const json& document, const Change& change)
{
    if (!rootOf(document))
        return document;
    json result = document;
    modifyNode(result["root"], path, change);
    return result;
}

// If any index on the way is out of range, change is never called and nothing changes.
void modifyNode(json& node, const Path& path, const Change& change)
{
    if (path.empty()) {
        change(node);
        return;
    }
    const int index = path.front();
    if (index < 0 || index >= static_cast<int>(children(node).size()))
        return;
    modifyNode(node["children"][static_cast<size_t>(index)], Path(path.begin() + 1, path.end()), change);
}

json setText(const QString& text, const Path& path, const json& document)
{
    return updateNode(path, document, [&](json& node) { setText(text, node); });
}

// Only the first present key among textKeys is written. A node with none of them is left
// unchanged.
void setText(const QString& text, json& node)
{
    if (!node.is_object())
        return;
    for (const char* key : textKeys) {
        if (node.contains(key)) {
            node[key] = text.toStdString();
            return;
        }
    }
}

void setChildren(const json& list, json& node)
{
    node["children"] = list;
}

// Only the path's last index counts, clamped to the children's range. For example, with 3
// children, position 9 appends at 3 and -1 inserts at 0.
void insertChild(const json& child, json& parent, const Path& targetPath)
{
    json kids = children(parent);
    const int count = static_cast<int>(kids.size());
    const int position = std::clamp(targetPath.empty() ? 0 : targetPath.back(), 0, count);
    kids.insert(kids.begin() + position, child);
    parent["children"] = std::move(kids);
}

// A selected container gets the new node as its last child, for example {1, 0, 3} when it has 3
// children. Any other selection gets it right after, for example {1, 0} gives {1, 1}. Without a
// usable selection the node goes at the end of the root's children.
Path insertionPath(const std::optional<QString>& selectedId, const QSet<QString>& containerTypes,
                   const json& document)
{
    if (selectedId) {
        if (const auto found = path(*selectedId, document)) {
            if (const json* selected = nodeAt(*found, document)) {
                const auto type = selected->find("type");
                const QString typeName = type != selected->end() && type->is_string()
                    ? fromUtf8(type->get_ref<const std::string&>())
                    : QString();
                Path result = *found;
                if (containerTypes.contains(typeName)) {
                    result.push_back(static_cast<int>(children(*selected).size()));
                    return result;
                }
                // A root that takes no children has no "after": the new node
                // joins the root's own children at the end instead.
                if (!result.empty()) {
                    ++result.back();
                    return result;
                }
            }
        }
    }
    const json* root = rootOf(document);
    // Without a root this gives {0}.
    return {root ? static_cast<int>(children(*root).size()) : 0};
}

// Swaps the child with the sibling offset places away, so -1 moves it up one. A swap that would
// leave the range does nothing.
void moveChild(json& parent, const Path& childPath, int offset)
{
    if (childPath.empty())
        return;
    const int count = static_cast<int>(children(parent).size());
    const int i = childPath.back();
    const int j = i + offset;
    if (i < 0 || i >= count || j < 0 || j >= count)
        return;
    std::swap(parent["children"][static_cast<size_t>(i)], parent["children"][static_cast<size_t>(j)]);
}

// Gathers the nodes by id and drops duplicates and nodes nested inside other moving nodes. It
// refuses a missing or self-contained destination, removes the nodes, then inserts them together
// at index under toParent. The result keeps the order in which the ids were given.
json moveNodes(const QStringList& ids, const Path& toParent, int index, const json& document)
{
    struct Entry {
        json node;
        Path path;
    };
    std::vector<Entry> entries;
    for (const QString& id : ids) {
        const auto found = path(id, document);
        if (!found)
            continue;
        const json* moving = nodeAt(*found, document);
        if (!moving)
            continue;
        // An id given twice names one node; it moves once.
        if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == *found; }))
            continue;
        entries.push_back({*moving, *found});
    }
    // A node inside another moving node travels with it.
    std::vector<Entry> moving;
    for (const Entry& entry : entries) {
        const bool nested = std::any_of(entries.begin(), entries.end(),
                                        [&](const Entry& other) { return isProperPrefix(other.path, entry.path); });
        if (!nested)
            moving.push_back(entry);
    }
    if (moving.empty())
        return document;
    // Moving a node into itself, or to a parent that does not exist, would
    // drop the moved nodes: refuse rather than lose them.
    if (!nodeAt(toParent, document))
        return document;
    for (const Entry& entry : moving)
        if (isPrefix(entry.path, toParent))
            return document;

    // Removal by path rather than by id: with repeated ids, removing by id
    // would also take nodes that are not put back. Later paths go first so
    // the earlier ones stay valid.
    std::vector<Path> removal;
    for (const Entry& entry : moving)
        removal.push_back(entry.path);
    // Descending lexicographic order, for example {1, 2}, then {1, 0}, then {0, 5}.
    std::sort(removal.begin(), removal.end(), std::greater<>());
    json result = document;
    for (const Path& gone : removal) {
        const Path parentPath(gone.begin(), gone.end() - 1);
        modifyNode(result["root"], parentPath, [&](json& parent) {
            json& kids = parent["children"];
            kids.erase(kids.begin() + gone.back());
        });
    }

    // A negative index clamped per entry would reverse the moved nodes; clamp
    // it once so they keep the given order.
    int insertAt = std::max(index, 0);
    Path parent = toParent;
    // Removals before the target shift positions. A moved sibling that sat before index lowers
    // insertAt. A node removed before the destination's branch at some level lowers that level of
    // the destination path. For example, moving {0} into {2} makes the destination {1}, and moving
    // {2, 0} into {2} at index 2 inserts at 1.
    for (const Entry& entry : moving) {
        const Path& p = entry.path;
        if (Path(p.begin(), p.end() - 1) == toParent && p.back() < index)
            --insertAt;
        const size_t k = p.size() - 1;
        if (k < toParent.size() && std::equal(p.begin(), p.begin() + static_cast<long>(k), toParent.begin())
            && p[k] < toParent[k])
            --parent[k];
    }
    // Inserted at consecutive positions from insertAt, in the order of moving.
    modifyNode(result["root"], parent, [&](json& destination) {
        for (size_t l = 0; l < moving.size(); ++l)
            insertChild(moving[l].node, destination, {insertAt + static_cast<int>(l)});
    });
    return result;
}

// Every node whose id key is in ids is removed, repeated ids included, with its whole subtree. The
// root is never removed.
json deleteNodes(const QSet<QString>& ids, const json& document)
{
    if (!rootOf(document))
        return document;
    json result = document;
    removeNodes(ids, result["root"]);
    return result;
}

void removeNodes(const QSet<QString>& ids, json& node)
{
    removeMatching(keysOf(ids), node);
}

// Each id is looked up in the document as already changed, so earlier copies' ids count as taken.
// The root and unknown ids are skipped and add nothing to ids. Each copy goes right after its
// original. A copy without an id adds the empty text to ids.
Duplication duplicate(const QStringList& ids, const json& document)
{
    Duplication result{document, {}};
    for (const QString& id : ids) {
        const auto found = path(id, result.document);
        if (!found || found->empty())
            continue;
        const json* original = nodeAt(*found, result.document);
        if (!original)
            continue;
        QSet<QString> taken = takenKeys(result.document);
        json copy = *original;
        renameIdsForCopy(copy, taken);
        Path target = *found;
        ++target.back();
        const Path parentPath(found->begin(), found->end() - 1);
        result.document = updateNode(parentPath, result.document,
                                     [&](json& parent) { insertChild(copy, parent, target); });
        const std::string* copyId = idOf(copy);
        result.ids << (copyId ? fromUtf8(*copyId) : QString());
    }
    return result;
}

// taken also receives each new id as written, so a caller can keep it for later renames.
void renameIdsForCopy(json& node, QSet<QString>& taken)
{
    QSet<QString> keys = keysOf(taken);
    renameForCopy(node, keys, taken);
}

// Every id must exist, must not be the root, and all must share one parent, or nothing is wrapped.
// Sorting by path keeps the wrapped nodes in sibling order whatever order the ids came in, and the
// grid takes the first wrapped node's place.
std::optional<Wrapping> wrapInGrid(const QStringList& ids, const json& document)
{
    if (ids.isEmpty())
        return std::nullopt;
    std::vector<std::pair<QString, Path>> pairs;
    for (const QString& id : ids) {
        const auto found = path(id, document);
        if (!found || found->empty())
            return std::nullopt;
        pairs.emplace_back(id, *found);
    }
    const Path parentPath(pairs.front().second.begin(), pairs.front().second.end() - 1);
    for (const auto& [id, p] : pairs)
        if (Path(p.begin(), p.end() - 1) != parentPath)
            return std::nullopt;
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // Two ids that find one node (the same id twice, or canonically equal
    // spellings) would wrap its next sibling too.
    for (size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].second == pairs[i - 1].second)
            return std::nullopt;
    const int insertAt = pairs.front().second.back();

    const json* parent = nodeAt(parentPath, document);
    if (!parent)
        return std::nullopt;
    json remaining = children(*parent);
    json wrapped = json::array();
    // Works from the highest index down, so erasing does not shift the indices still to come.
    // Inserting at the front keeps the original order. The id at each index is checked against its
    // expected key.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const int index = it->second.back();
        if (index >= static_cast<int>(remaining.size()))
            return std::nullopt;
        const std::string* id = idOf(remaining[static_cast<size_t>(index)]);
        if (!id || idKey(fromUtf8(*id)) != idKey(it->first))
            return std::nullopt;
        wrapped.insert(wrapped.begin(), remaining[static_cast<size_t>(index)]);
        remaining.erase(remaining.begin() + index);
    }
    // Taken from the whole document, for example "grid", or "grid-2" when "grid" is used.
    const QString gridId = uniqueId(QStringLiteral("Grid"), document);
    json grid = {{"type", "Grid"}, {"id", gridId.toStdString()}, {"minimum", "compact"}, {"children", wrapped}};
    const int position = std::clamp(insertAt, 0, static_cast<int>(remaining.size()));
    remaining.insert(remaining.begin() + position, std::move(grid));
    json result = updateNode(parentPath, document, [&](json& node) { setChildren(remaining, node); });
    return Wrapping{std::move(result), gridId};
}

}  // namespace SurfaceTree
