#pragma once

#include "ui/editor/SurfaceOutlineModel.h"

#include <QWidget>

class ContentUnavailableWidget;
class QMenu;
class QMimeData;
class QScrollArea;
class QStackedLayout;

// The editor's outline pane: the visible rows of the surface, indented by
// depth, in a scroll area, or the "Empty page" notice when there are none.
// Clicks, keys, hover and the row menu go to its SurfaceOutlineModel; the
// pane redraws from the host's bindings on refresh() and after each of its
// own writes, keeping its scroll position and keyboard focus.
class SurfaceOutlineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    static constexpr int leadingPadding = 8;
    static constexpr int indentPerLevel = 14;
    static constexpr int trailingPadding = 8;
    static constexpr int contentSpacing = 4;
    static constexpr int disclosureSize = 12;
    static constexpr int symbolWidth = 16;
    static constexpr int selectionInset = 4;
    static constexpr qreal selectionRadius = 5;
    static constexpr qreal selectionOpacity = 0.22;

    explicit SurfaceOutlineView(SurfaceOutlineModel::Inputs inputs, QWidget* parent = nullptr);
    SurfaceOutlineView(SurfaceOutlineModel::Inputs inputs, const SurfaceCatalog& catalog, QWidget* parent = nullptr);

    // New inputs (Select mode among them); the outline's own state stays.
    // It redraws only when what it shows from them changed.
    void setInputs(SurfaceOutlineModel::Inputs inputs);
    // Redraws from the bindings.
    void refresh();
    // How often the rows were drawn again, for measurements.
    int redraws() const { return m_redraws; }

    SurfaceOutlineModel& model() { return m_model; }
    // The widget the rows are painted on, inside the scroll area.
    QWidget* rowStack() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    ContentUnavailableWidget* emptyNotice() const { return m_empty; }
    bool showsEmptyNotice() const;

    // The row's rectangle and its disclosure button's, in the row stack's coordinates.
    static QRect rowRect(int index, int width);
    static QRect disclosureRect(int index, int depth);

    // What dragging a row carries (its payload as text), and the image under the pointer.
    QMimeData* dragData(const QString& id) const;
    QPixmap dragPreview(const SurfaceOutlineModel::VisibleRow& row) const;

    // The row menu of one row; its actions edit through the model and redraw.
    QMenu* rowMenu(const SurfaceOutlineModel::VisibleRow& row, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RowStack;
    friend class RowStack;

    // After a gesture: take focus when the model says so, and redraw.
    void afterGesture();

    SurfaceOutlineModel m_model;
    QStackedLayout* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    RowStack* m_rows = nullptr;
    ContentUnavailableWidget* m_empty = nullptr;
    int m_redraws = 0;
    // What the rows were last drawn from.
    struct Drawn {
        nlohmann::json surface;
        QSet<QString> selection;
        std::optional<QString> hovered;
        bool selecting = false;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> m_drawn;
    Drawn drawnFrom() const;
};
