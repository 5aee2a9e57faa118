/*
 * Builds the editor's outline from the host's JSON page and turns clicks, collapsing, hover, the
 * row menu and drag and drop into whole-document edits. outlineNodes walks the root's children
 * into a tree of nodes that each carry their path. visibleRows flattens that tree depth-first and
 * skips the children of collapsed rows. Each edit copies the document from the bindings, changes
 * the copy under "root" with SurfaceTree helpers and hands it to write. A drop passes through
 * dropTarget, which maps y to a row and zone, then performDrop, which decodes the text and either
 * inserts a new component or moves existing nodes.
 */
#include "ui/editor/SurfaceOutlineModel.h"

#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTreeIds.h"
#include "ui/editor/SurfaceSelection.h"

#include <algorithm>
#include <cmath>

using nlohmann::json;

namespace {

// Joins the path's indices with dashes, so {0, 2, 1} gives "0-2-1".
QString pathId(const SurfaceTree::Path& path)
{
    QStringList parts;
    for (const int index : path)
        parts << QString::number(index);
    return parts.join(QLatin1Char('-'));
}

// Recursive: each child's path is this node's path plus the child's index, and `children` is set
// only when the children list is non-empty.
SurfaceOutlineModel::OutlineNode makeNode(const json& node, SurfaceTree::Path path)
{
    SurfaceOutlineModel::OutlineNode result;
    const auto id = node.find("id");
    // Only a string "id" is used; a missing or non-string id falls back to the path form, so an
    // unnamed node at {1, 0} gets "1-0".
    result.id = id != node.end() && id->is_string() ? QString::fromStdString(id->get_ref<const std::string&>())
                                                     : pathId(path);
    const json& kids = SurfaceTree::children(node);
    if (!kids.empty()) {
        std::vector<SurfaceOutlineModel::OutlineNode> children;
        children.reserve(kids.size());
        for (size_t i = 0; i < kids.size(); ++i) {
            SurfaceTree::Path childPath = path;
            childPath.push_back(static_cast<int>(i));
            children.push_back(makeNode(kids[i], std::move(childPath)));
        }
        result.children = std::move(children);
    }
    // The node's own keys only: its children are nodes of their own here, and
    // copying every subtree again at each level would make long pages slow.
    result.node = json::object();
    for (auto it = node.begin(); it != node.end(); ++it)
        if (it.key() != "children")
            result.node[it.key()] = it.value();
    result.path = std::move(path);
    return result;
}

// Depth-first in document order, so a parent's row comes before its children's rows. A collapsed
// row's descendants are skipped whatever their own collapse state.
void appendVisible(std::vector<SurfaceOutlineModel::OutlineNode>& nodes, int depth, const QSet<QString>& collapsed,
                   std::vector<SurfaceOutlineModel::VisibleRow>& rows)
{
    for (SurfaceOutlineModel::OutlineNode& node : nodes) {
        const bool hasChildren = node.children.has_value();
        // Moves each node's JSON into its row, so `nodes` is spent after this call.
        rows.push_back({node.id, std::move(node.node), depth, hasChildren});
        if (hasChildren && !collapsed.contains(SurfaceTree::idKey(node.id)))
            appendVisible(*node.children, depth + 1, collapsed, rows);
    }
}

}  // namespace

SurfaceOutlineModel::SurfaceOutlineModel(Inputs inputs) : SurfaceOutlineModel(std::move(inputs), SurfaceCatalog::shared()) {}

// The catalog is kept by pointer, so it must outlive the model.
SurfaceOutlineModel::SurfaceOutlineModel(Inputs inputs, const SurfaceCatalog& catalog)
    : m_inputs(std::move(inputs)), m_catalog(&catalog)
{
}

bool SurfaceOutlineModel::isCollapsed(const QString& id) const { return m_collapsed.contains(SurfaceTree::idKey(id)); }

// --- Rows ---

std::vector<SurfaceOutlineModel::OutlineNode> SurfaceOutlineModel::outlineNodes() const
{
    std::vector<OutlineNode> nodes;
    // Read from the binding on every call, so the rows follow the document as it is now. The root
    // object itself never becomes a row.
    const json document = m_inputs.surface();
    if (!document.is_object())
        return nodes;
    const auto root = document.find("root");
    if (root == document.end() || !root->is_object())
        return nodes;
    const json& kids = SurfaceTree::children(*root);
    nodes.reserve(kids.size());
    for (size_t i = 0; i < kids.size(); ++i)
        nodes.push_back(makeNode(kids[i], {static_cast<int>(i)}));
    return nodes;
}

std::vector<SurfaceOutlineModel::VisibleRow> SurfaceOutlineModel::visibleRows() const
{
    // Rebuilds the whole tree on each call. Example: root children A (with B and C) and D, with A
    // collapsed, give rows A at depth 0 and D at depth 0.
    std::vector<OutlineNode> nodes = outlineNodes();
    std::vector<VisibleRow> rows;
    appendVisible(nodes, 0, m_collapsed, rows);
    return rows;
}

bool SurfaceOutlineModel::isSelected(const QString& id) const
{
    // Matched by comparison form rather than with QSet::contains, so a selected id spelled
    // differently from `id` still counts as the same row.
    const QString key = SurfaceTree::idKey(id);
    for (const QString& selected : m_inputs.selectedIds())
        if (SurfaceTree::idKey(selected) == key)
            return true;
    return false;
}

QString SurfaceOutlineModel::typeOf(const json& node)
{
    // Gives an empty string for a non-object, a missing "type" or a non-string "type".
    if (!node.is_object())
        return {};
    const auto type = node.find("type");
    return type != node.end() && type->is_string() ? QString::fromStdString(type->get_ref<const std::string&>())
                                                   : QString();
}

bool SurfaceOutlineModel::isContainer(const json& node)
{
    return SurfaceComponentSpec::containerTypes().contains(typeOf(node));
}

QString SurfaceOutlineModel::title(const json& node) const
{
    const QString type = typeOf(node);
    // The catalog picks, per type, which property holds a node's label.
    const std::string key = SurfaceComponentSpec::labelProperty(type, *m_catalog).toStdString();
    if (node.is_object())
        if (const auto label = node.find(key); label != node.end() && label->is_string())
            if (const QString text = QString::fromStdString(label->get_ref<const std::string&>()); !text.isEmpty())
                return text;
    // A node with neither a label nor a type gives an empty title.
    return type;
}

QString SurfaceOutlineModel::helpText(const json& node) const
{
    const QString type = typeOf(node);
    const SurfaceComponentSpec* spec = m_catalog->component(type);
    // Without a catalog entry for the type, the text ends at the dash, for example "X — ".
    return type + QStringLiteral(" — ") + (spec ? spec->intent : QString());
}

// --- Gestures ---

void SurfaceOutlineModel::handleClick(const QString& id, Qt::KeyboardModifiers modifiers)
{
    // Marks the outline focused, so the view's afterGesture gives it keyboard focus and Delete
    // then acts on this selection.
    m_outlineFocused = true;
    const QString key = SurfaceTree::idKey(id);
    // Ctrl with or without Shift toggles; it never extends a range.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // The anchor moves to the clicked row even when the click removes it, so a later
        // Shift-click ranges from here.
        m_selectionAnchor = id;
        QSet<QString> selection = m_inputs.selectedIds();
        bool removed = false;
        // Removes every entry whose comparison form matches, so differently spelled copies of one
        // id all go.
        for (auto it = selection.begin(); it != selection.end();) {
            if (SurfaceTree::idKey(*it) == key) {
                it = selection.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        if (!removed)
            selection.insert(id);
        m_inputs.selectedIds.set(selection);
        return;
    }
    // Shift with no anchor yet falls through to a plain click.
    if (modifiers.testFlag(Qt::ShiftModifier) && m_selectionAnchor) {
        // The range is taken over visible rows only, so the children of a collapsed row are not
        // included. Example: rows A, B, C, D with anchor B and a Shift-click on D select {B, C,
        // D}. The anchor stays at B, so a following Shift-click on A selects {A, B}.
        const std::vector<VisibleRow> rows = visibleRows();
        const QString anchorKey = SurfaceTree::idKey(*m_selectionAnchor);
        int anchorIndex = -1;
        int clickedIndex = -1;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const QString rowKey = SurfaceTree::idKey(rows[size_t(i)].id);
            if (anchorIndex < 0 && rowKey == anchorKey)
                anchorIndex = i;
            if (clickedIndex < 0 && rowKey == key)
                clickedIndex = i;
        }
        // An anchor collapsed away or deleted makes this a plain click.
        if (anchorIndex >= 0 && clickedIndex >= 0) {
            QSet<QString> range;
            // The range replaces the whole selection rather than adding to it.
            for (int i = qMin(anchorIndex, clickedIndex); i <= qMax(anchorIndex, clickedIndex); ++i)
                range.insert(rows[size_t(i)].id);
            m_inputs.selectedIds.set(range);
            return;
        }
    }
    // A plain click selects only this row and makes it the anchor.
    m_inputs.selectedIds.set({id});
    m_selectionAnchor = id;
}

void SurfaceOutlineModel::toggleCollapsed(const QString& id)
{
    const QString key = SurfaceTree::idKey(id);
    // QSet::remove reports whether the key was there, which makes this a toggle.
    if (!m_collapsed.remove(key))
        m_collapsed.insert(key);
}

void SurfaceOutlineModel::updateHover(const QString& id, bool hovering)
{
    // Hover is passed to the host only while it is selecting and no drag is over the outline.
    if (!m_inputs.isSelecting || m_outlineDropActive)
        return;
    if (hovering) {
        m_inputs.hoveredNodeId.set(id);
        return;
    }
    // Leaving a row after the pointer already entered the next one must not
    // clear the newer id.
    const std::optional<QString> current = m_inputs.hoveredNodeId();
    if (current && SurfaceTree::idKey(*current) == SurfaceTree::idKey(id))
        m_inputs.hoveredNodeId.set(std::nullopt);
}

void SurfaceOutlineModel::deleteSelection()
{
    const QSet<QString> selection = m_inputs.selectedIds();
    // An empty selection writes nothing and does not commit.
    if (selection.isEmpty())
        return;
    // The deleted ids no longer exist, so the selection is cleared.
    write(SurfaceTree::deleteNodes(selection, m_inputs.surface()), QSet<QString>());
}

// --- Row menu ---

SurfaceOutlineModel::RowMenu SurfaceOutlineModel::rowContextMenu(const VisibleRow& row) const
{
    using Action = MenuItem::Action;
    RowMenu menu;
    menu.rowId = row.id;
    // Only container types offer "Add child".
    if (isContainer(row.node)) {
        MenuItem add{Action::addChild, QStringLiteral("Add child"), QStringLiteral("plus")};
        // The page types whatever the palette allows; a heading with none of them would head nothing.
        for (SurfacePaletteSection section : SurfacePaletteSection::sections(*m_catalog)) {
            QStringList names;
            for (const QString& name : section.names)
                if (SurfacePaletteSection::pageComponentTypes().contains(name))
                    names << name;
            if (names.isEmpty())
                continue;
            section.names = names;
            add.sections << section;
        }
        menu.items << add;
    }
    MenuItem duplicate{Action::duplicate, QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square")};
    duplicate.shortcut = QStringLiteral("Ctrl+D");
    MenuItem wrap{Action::wrapInGrid, QStringLiteral("Wrap in Grid"), QStringLiteral("square.grid.2x2"),
                  QStringLiteral("Group the selected components side by side in a Grid")};
    // Enabled from the current selection, not from this row, because "Wrap in Grid" acts on the
    // selection.
    wrap.enabled = canWrapSelectionInGrid();
    MenuItem remove{Action::deleteRow, QStringLiteral("Delete"), QStringLiteral("trash")};
    remove.destructive = true;
    menu.items << duplicate << wrap << MenuItem{Action::moveUp, QStringLiteral("Move Up"), QStringLiteral("arrow.up")}
               << MenuItem{Action::moveDown, QStringLiteral("Move Down"), QStringLiteral("arrow.down")}
               << MenuItem{Action::divider} << remove;
    return menu;
}

void SurfaceOutlineModel::perform(const QString& rowId, MenuItem::Action action, const QString& type)
{
    switch (action) {
    case MenuItem::Action::addChild:
        addChild(type, rowId);
        break;
    case MenuItem::Action::duplicate:
        // The row id is only a fallback; a non-empty selection is duplicated instead.
        duplicate({rowId});
        break;
    case MenuItem::Action::wrapInGrid:
        wrapSelectionInGrid();
        break;
    case MenuItem::Action::moveUp:
        move(rowId, -1);
        break;
    case MenuItem::Action::moveDown:
        move(rowId, +1);
        break;
    case MenuItem::Action::deleteRow:
        deleteRow(rowId);
        break;
    case MenuItem::Action::divider:
        break;
    }
}

// Appends a new node of `type` as the last child of the parent and selects it. It returns without
// writing when the parent id is not found or the catalog cannot make that type.
void SurfaceOutlineModel::addChild(const QString& type, const QString& parentId)
{
    json document = m_inputs.surface();
    const std::optional<SurfaceTree::Path> parentPath = SurfaceTree::path(parentId, document);
    if (!parentPath)
        return;
    std::optional<json> child = SurfaceComponentSpec::newNode(type, *m_catalog);
    if (!child)
        return;
    const QString id = SurfaceTree::uniqueId(type, document);
    (*child)["id"] = id.toStdString();
    const std::optional<json> parent = SurfaceTree::node(*parentPath, document);
    // Appending means the index equals the current child count; a parent with no children list
    // gets index 0.
    const int index = static_cast<int>(SurfaceTree::children(parent ? *parent : json::object()).size());
    // Paths are below the root, so the root is taken out, edited and put back under "root".
    json root = document["root"];
    SurfaceTree::modifyNode(root, *parentPath, [&](json& node) { SurfaceTree::insertChild(*child, node, {index}); });
    document["root"] = std::move(root);
    write(document, QSet<QString>{id});
}

void SurfaceOutlineModel::duplicate(const QStringList& fallbackIds)
{
    const json document = m_inputs.surface();
    const QSet<QString> selection = m_inputs.selectedIds();
    // A non-empty selection wins and is duplicated in document order.
    const QStringList ids =
        selection.isEmpty() ? fallbackIds : SurfaceSelection::selectedIdsInDocumentOrder(selection, document);
    if (ids.isEmpty())
        return;
    const SurfaceTree::Duplication result = SurfaceTree::duplicate(ids, document);
    write(result.document, QSet<QString>(result.ids.begin(), result.ids.end()));
}

bool SurfaceOutlineModel::canWrapSelectionInGrid() const
{
    const QSet<QString> selection = m_inputs.selectedIds();
    if (selection.isEmpty())
        return false;
    const json document = m_inputs.surface();
    std::optional<SurfaceTree::Path> parent;
    for (const QString& id : selection) {
        std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, document);
        if (!path || path->empty())
            return false;
        path->pop_back();
        if (parent && *parent != *path)
            return false;
        parent = std::move(path);
    }
    return true;
}

void SurfaceOutlineModel::wrapSelectionInGrid()
{
    const QSet<QString> selection = m_inputs.selectedIds();
    const std::optional<SurfaceTree::Wrapping> wrapped =
        SurfaceTree::wrapInGrid(QStringList(selection.begin(), selection.end()), m_inputs.surface());
    // No wrapping means no write and no commit.
    if (!wrapped)
        return;
    write(wrapped->document, QSet<QString>{wrapped->gridId});
}

// `offset` is -1 for Move Up and +1 for Move Down; moveChild receives the node's full path inside
// its parent.
void SurfaceOutlineModel::move(const QString& id, int offset)
{
    json document = m_inputs.surface();
    const std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, document);
    if (!path)
        return;
    SurfaceTree::Path parentPath = *path;
    if (!parentPath.empty())
        parentPath.pop_back();
    json root = document["root"];
    SurfaceTree::modifyNode(root, parentPath, [&](json& parent) { SurfaceTree::moveChild(parent, *path, offset); });
    document["root"] = std::move(root);
    // Written and committed even at either end of the siblings, where nothing moved.
    write(document, std::nullopt);
}

void SurfaceOutlineModel::deleteRow(const QString& id)
{
    // Replaces the selection with this one row, so Delete from a row's menu removes only that row
    // even when others are selected.
    m_inputs.selectedIds.set({id});
    deleteSelection();
}

void SurfaceOutlineModel::write(const json& document, const std::optional<QSet<QString>>& selection)
{
    // Document first, then the selection, so the host never sees a selection of new ids before the
    // document that holds them. nullopt leaves the selection as it is.
    m_inputs.surface.set(document);
    if (selection)
        m_inputs.selectedIds.set(*selection);
    if (m_inputs.onCommit)
        m_inputs.onCommit();
}

// --- Drag and drop ---

std::optional<OutlineDragPayload> OutlineDragPayload::decode(const QString& text)
{
    // Examples: "component:Grid" is a component, and "component:" is refused. ["a","b"] gives ids
    // a and b, "a,,b" gives a and b, and ",," gives the single id ",,".
    static const QString componentPrefix = QStringLiteral("component:");
    if (text.startsWith(componentPrefix)) {
        const QString type = text.mid(componentPrefix.size());
        if (type.isEmpty())
            return std::nullopt;
        return OutlineDragPayload{Kind::component, {}, type};
    }
    // Parsed with exceptions off: text that is not JSON gives a discarded value, which is not an
    // array, so it drops through to the checks below.
    const json parsed = json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_array() && !parsed.empty() &&
        std::all_of(parsed.begin(), parsed.end(), [](const json& item) { return item.is_string(); })) {
        QStringList ids;
        for (const json& item : parsed)
            ids << QString::fromStdString(item.get<std::string>());
        return OutlineDragPayload{Kind::ids, ids, {}};
    }
    // Text that looks like JSON but is not a non-empty array of strings, such as "[]" or "[1]", is
    // refused rather than read as a comma list.
    if (text.isEmpty() || text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    // No trimming: an id may hold spaces. Only commas is one odd id, not none.
    QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        pieces = {text};
    return OutlineDragPayload{Kind::ids, pieces, {}};
}

QString SurfaceOutlineModel::dragPayload(const QString& id) const
{
    // Dragging a selected row drags the whole selection; dragging an unselected row drags only
    // that row and leaves the selection alone.
    const QStringList ids = isSelected(id)
        ? SurfaceSelection::selectedIdsInDocumentOrder(m_inputs.selectedIds(), m_inputs.surface())
        : QStringList{id};
    json array = json::array();
    for (const QString& each : ids)
        array.push_back(each.toStdString());
    // If dump throws, the ids go as comma-separated text, which decode reads back in its comma
    // form.
    try {
        return QString::fromStdString(array.dump());
    } catch (const json::exception&) {
        return ids.join(QLatin1Char(','));
    }
}

std::optional<OutlineDropTarget> SurfaceOutlineModel::dropTarget(qreal y) const
{
    const std::vector<VisibleRow> rows = visibleRows();
    if (rows.empty())
        return std::nullopt;
    const int count = static_cast<int>(rows.size());
    // Example: y = 70 gives index 2 and fraction (70 - 56) / 28 = 0.5. With 10 rows, y = 400
    // clamps to index 9 with fraction about 5.3, which is below the last row. y = -5 gives index 0
    // with a negative fraction.
    const int index = std::clamp(static_cast<int>(std::trunc(y / rowHeight)), 0, count - 1);
    const qreal f = (y - rowHeight * index) / rowHeight;
    const VisibleRow& row = rows[size_t(index)];
    return OutlineDropTarget{row.id, zoneAt(row.node, f)};
}

OutlineDropZone SurfaceOutlineModel::zoneAt(const json& node, qreal fraction)
{
    // Fractions outside 0 to 1 come only from a y above the first row or below the last, once the
    // index has been clamped.
    if (fraction <= 0)
        return OutlineDropZone::before;
    if (fraction > 1)
        return OutlineDropZone::after;
    // A container splits its row into three bands: 0.2 is before, 0.5 is into and 0.8 is after.
    // Any other node splits at the middle, and exactly 0.5 counts as after.
    if (isContainer(node))
        return fraction < 0.28 ? OutlineDropZone::before
            : fraction > 0.72  ? OutlineDropZone::after
                               : OutlineDropZone::into;
    return fraction < 0.5 ? OutlineDropZone::before : OutlineDropZone::after;
}

void SurfaceOutlineModel::setDropActive(bool active)
{
    m_outlineDropActive = active;
    // Ending a drag also clears the drop indicator.
    if (!active)
        m_dropTarget.reset();
}

void SurfaceOutlineModel::trackDropHover(std::optional<qreal> y)
{
    // When no drag is active or `y` is none, the last target stays as it was.
    if (m_outlineDropActive && y)
        m_dropTarget = dropTarget(*y);
}

bool SurfaceOutlineModel::handleListDrop(const QStringList& texts, qreal y)
{
    const std::optional<OutlineDropTarget> target = dropTarget(y);
    // The target is worked out again from `y`, not taken from the hover feedback.
    const bool accepted = target && performDrop(texts, target->id, target->zone);
    // The drag state ends whether the drop was accepted or not.
    m_dropTarget.reset();
    m_outlineDropActive = false;
    return accepted;
}

bool SurfaceOutlineModel::dropOnEmptyPage(const QStringList& texts)
{
    // With no target, both kinds of payload go to the end of the page and the zone is not used.
    return performDrop(texts, std::nullopt, OutlineDropZone::before);
}

bool SurfaceOutlineModel::performDrop(const QStringList& texts, const std::optional<QString>& target,
                                      OutlineDropZone zone)
{
    if (texts.isEmpty())
        return false;
    const std::optional<OutlineDragPayload> payload = OutlineDragPayload::decode(texts.first());
    if (!payload)
        return false;
    json document = m_inputs.surface();
    // Dropping into a row expands it, so what was dropped can be seen.
    const bool expands = target && zone == OutlineDropZone::into;
    if (payload->kind == OutlineDragPayload::Kind::component) {
        std::optional<json> node = SurfaceComponentSpec::newNode(payload->component, *m_catalog);
        if (!node)
            return false;
        const std::optional<InsertionPoint> point =
            target ? insertionPoint(*target, zone) : std::optional(endOfPageInsertionPoint());
        if (!point)
            return false;
        const QString id = SurfaceTree::uniqueId(payload->component, document);
        (*node)["id"] = id.toStdString();
        // Without a root object the node goes nowhere, yet the drop still selects and commits.
        if (document.is_object() && document.contains("root") && document["root"].is_object()) {
            json root = document["root"];
            SurfaceTree::modifyNode(root, point->parent,
                                    [&](json& parent) { SurfaceTree::insertChild(*node, parent, {point->index}); });
            document["root"] = std::move(root);
        }
        m_selectionAnchor = id;
        if (expands)
            m_collapsed.remove(SurfaceTree::idKey(*target));
        write(document, QSet<QString>{id});
        return true;
    }
    const QStringList& ids = payload->ids;
    // Without a target, the ids are moved to the end of the top level.
    InsertionPoint point = endOfPageInsertionPoint();
    if (target) {
        if (!canDrop(ids, *target, zone))
            return false;
        // canDrop has already checked that the insertion point exists.
        point = *insertionPoint(*target, zone);
    }
    // The last dropped id becomes the anchor, and all the moved ids become the selection.
    m_selectionAnchor = ids.last();
    if (expands)
        m_collapsed.remove(SurfaceTree::idKey(*target));
    write(SurfaceTree::moveNodes(ids, point.parent, point.index, document), QSet<QString>(ids.begin(), ids.end()));
    return true;
}

std::optional<SurfaceOutlineModel::InsertionPoint> SurfaceOutlineModel::insertionPoint(const QString& target,
                                                                                     OutlineDropZone zone) const
{
    const json document = m_inputs.surface();
    const std::optional<SurfaceTree::Path> path = SurfaceTree::path(target, document);
    if (!path)
        return std::nullopt;
    // Into appends at the end of the target's children.
    if (zone == OutlineDropZone::into) {
        const std::optional<json> node = SurfaceTree::node(*path, document);
        return InsertionPoint{*path, static_cast<int>(SurfaceTree::children(node ? *node : json::object()).size())};
    }
    SurfaceTree::Path parent = *path;
    const int last = parent.empty() ? 0 : parent.back();
    if (!parent.empty())
        parent.pop_back();
    // Example: target {2,1} gives parent {2} at index 1 for before and index 2 for after. The
    // root's empty path gives parent {} at index 0 or 1.
    return InsertionPoint{parent, zone == OutlineDropZone::before ? last : last + 1};
}

SurfaceOutlineModel::InsertionPoint SurfaceOutlineModel::endOfPageInsertionPoint() const
{
    // The empty path names the root; with no root the index is 0.
    const std::optional<json> root = SurfaceTree::node({}, m_inputs.surface());
    return InsertionPoint{{}, root ? static_cast<int>(SurfaceTree::children(*root).size()) : 0};
}

bool SurfaceOutlineModel::canDrop(const QStringList& ids, const QString& target, OutlineDropZone zone) const
{
    const json document = m_inputs.surface();
    // Into needs the target to exist and to be a container.
    if (zone == OutlineDropZone::into) {
        const std::optional<SurfaceTree::Path> path = SurfaceTree::path(target, document);
        const std::optional<json> node = path ? SurfaceTree::node(*path, document) : std::nullopt;
        if (!node || !isContainer(*node))
            return false;
    }
    const std::optional<InsertionPoint> point = insertionPoint(target, zone);
    if (!point)
        return false;
    for (const QString& id : ids) {
        const std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, document);
        if (!path)
            return false;
        // Into the dragged node itself or anywhere inside it.
        if (point->parent.size() >= path->size() && std::equal(path->begin(), path->end(), point->parent.begin()))
            return false;
    }
    return true;
}
