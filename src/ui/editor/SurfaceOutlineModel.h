#pragma once

#include "surface/SurfacePaletteSection.h"
#include "surface/SurfaceTree.h"
#include "ui/common/Binding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>
#include <vector>

struct SurfaceCatalog;

// Where a drag over a row would put what it carries.
enum class OutlineDropZone { before, after, into };

struct OutlineDropTarget {
    QString id;
    OutlineDropZone zone = OutlineDropZone::before;

    bool operator==(const OutlineDropTarget&) const = default;
};

// What a dropped text means: node ids to move, or a component type to insert.
struct OutlineDragPayload {
    enum class Kind { ids, component };
    Kind kind = Kind::ids;
    QStringList ids;    // never empty for `ids`
    QString component;  // the type name for `component`

    bool operator==(const OutlineDragPayload&) const = default;

    // Rows drag a JSON array of ids, the palette "component:" and a type;
    // text from elsewhere may name ids separated by commas, or one id.
    static std::optional<OutlineDragPayload> decode(const QString& text);
};

// The editor's outline without its widgets: the rows it shows, the selection
// gestures, collapsing, hover and the row menu's edits. The document, the
// selection and the hovered id belong to the host and are read through the
// bindings on every call, so nothing here goes stale; only the outline's own
// view state lives here. Each edit writes a whole new document, then the
// selection, then calls onCommit once.
class SurfaceOutlineModel {
public:
    struct Inputs {
        Binding<nlohmann::json> surface;
        Binding<QSet<QString>> selectedIds;
        Binding<std::optional<QString>> hoveredNodeId;
        bool isSelecting = false;
        std::function<void()> onCommit;
    };

    struct OutlineNode {
        QString id;
        nlohmann::json node;
        SurfaceTree::Path path;  // below the root: the first index picks a child of the root
        std::optional<std::vector<OutlineNode>> children;  // none when the node has no children
    };

    struct VisibleRow {
        QString id;
        nlohmann::json node;
        int depth = 0;  // 0 for the root's children
        bool hasChildren = false;
    };

    // Where dropped nodes go: the parent's path below the root and the index among its children.
    struct InsertionPoint {
        SurfaceTree::Path parent;
        int index = 0;

        bool operator==(const InsertionPoint&) const = default;
    };

    // The row menu as data, so what it offers is checked without a menu on screen.
    struct MenuItem {
        enum class Action { addChild, duplicate, wrapInGrid, moveUp, moveDown, divider, deleteRow };
        Action action = Action::divider;
        QString title;
        QString symbolName;
        QString toolTip;
        QString shortcut;  // portable key sequence text
        bool enabled = true;
        bool destructive = false;
        // "Add child" only: the page types it offers, under the palette's headings.
        QList<SurfacePaletteSection> sections;
    };
    struct RowMenu {
        QString rowId;
        QList<MenuItem> items;
    };

    // Over the process's catalog.
    explicit SurfaceOutlineModel(Inputs inputs);
    SurfaceOutlineModel(Inputs inputs, const SurfaceCatalog& catalog);

    // New inputs from the host; the view state stays.
    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
    const Inputs& inputs() const { return m_inputs; }
    const SurfaceCatalog& catalog() const { return *m_catalog; }

    // --- View state ---
    // Comparison forms (SurfaceTree::idKey) of the collapsed rows' ids.
    const QSet<QString>& collapsed() const { return m_collapsed; }
    bool isCollapsed(const QString& id) const;
    const std::optional<OutlineDropTarget>& dropTarget() const { return m_dropTarget; }
    const std::optional<QString>& selectionAnchor() const { return m_selectionAnchor; }
    bool outlineDropActive() const { return m_outlineDropActive; }
    bool outlineFocused() const { return m_outlineFocused; }
    void setOutlineFocused(bool focused) { m_outlineFocused = focused; }

    // --- Rows ---
    std::vector<OutlineNode> outlineNodes() const;
    std::vector<VisibleRow> visibleRows() const;
    bool isSelected(const QString& id) const;

    static QString typeOf(const nlohmann::json& node);
    static bool isContainer(const nlohmann::json& node);
    // The label property's value when it is a non-empty string, else the type.
    QString title(const nlohmann::json& node) const;
    // The type, " — ", and the catalog's intent for it.
    QString helpText(const nlohmann::json& node) const;

    // --- Gestures ---
    void handleClick(const QString& id, Qt::KeyboardModifiers modifiers);
    void toggleCollapsed(const QString& id);
    void updateHover(const QString& id, bool hovering);
    void deleteSelection();

    // --- Row menu ---
    RowMenu rowContextMenu(const VisibleRow& row) const;
    // Runs one of the menu's items for its row; `type` names the new child of "Add child".
    void perform(const QString& rowId, MenuItem::Action action, const QString& type = {});
    void addChild(const QString& type, const QString& parentId);
    void duplicate(const QStringList& fallbackIds);
    bool canWrapSelectionInGrid() const;
    void wrapSelectionInGrid();
    void move(const QString& id, int offset);
    void deleteRow(const QString& id);

    // --- Drag and drop ---
    // The text a row's drag carries: the selection in document order when the
    // row is selected, else the row alone, as a compact JSON array.
    QString dragPayload(const QString& id) const;
    // The row and zone under `y`, measured from the top of the row stack.
    std::optional<OutlineDropTarget> dropTarget(qreal y) const;
    // The zone of a drop at `fraction` (0 top, 1 bottom) of a node's height.
    static OutlineDropZone zoneAt(const nlohmann::json& node, qreal fraction);
    // Drag feedback for a drag over the page rather than the rows.
    void showDropTarget(const std::optional<OutlineDropTarget>& target) { m_dropTarget = target; }
    void setDropActive(bool active);
    // A hover over the stack at `y`; none when the hover ended.
    void trackDropHover(std::optional<qreal> y);
    bool handleListDrop(const QStringList& texts, qreal y);
    bool dropOnEmptyPage(const QStringList& texts);
    bool performDrop(const QStringList& texts, const std::optional<QString>& target, OutlineDropZone zone);
    std::optional<InsertionPoint> insertionPoint(const QString& target, OutlineDropZone zone) const;
    InsertionPoint endOfPageInsertionPoint() const;
    bool canDrop(const QStringList& ids, const QString& target, OutlineDropZone zone) const;

    static constexpr qreal rowHeight = 28;

private:
    void write(const nlohmann::json& document, const std::optional<QSet<QString>>& selection);

    Inputs m_inputs;
    const SurfaceCatalog* m_catalog;

    QSet<QString> m_collapsed;
    std::optional<OutlineDropTarget> m_dropTarget;
    std::optional<QString> m_selectionAnchor;
    bool m_outlineDropActive = false;
    bool m_outlineFocused = false;
};
