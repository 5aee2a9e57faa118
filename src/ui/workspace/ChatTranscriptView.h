#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QPointer>
#include <vector>

class QPropertyAnimation;

// The transcript: an optional placeholder, one bubble per row of the model
// and an optional progress row, stacked 10 apart inside a 10 margin. Heights
// are measured once per row and width, so an append measures only the new
// row; only the bubbles that meet the visible area are painted.
class ChatTranscriptView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int margin = 10;
    static constexpr int spacing = 10;
    static constexpr int placeholderTopSpace = 36;
    static constexpr int scrollDurationMs = 250;

    explicit ChatTranscriptView(QWidget* parent = nullptr);

    // Widgets stacked above and below the bubbles, or none; the view takes
    // ownership. The old one is deleted.
    void setPlaceholder(QWidget* placeholder);
    QWidget* placeholder() const { return m_placeholder; }
    void setProgressRow(QWidget* row);
    QWidget* progressRow() const { return m_progressRow; }

    // Scrolls, animated, so that the last bubble's bottom meets the bottom
    // of the visible area. Nothing without rows.
    void scrollToLastMessage();
    // Where that scroll ends (clamped to the scroll range).
    int lastMessageScrollTarget() const;
    bool isScrolling() const;

    // The bubble of `row` in content coordinates (not moved by scrolling).
    QRect contentRect(int row) const;
    int contentHeight() const;
    // Rows whose bubbles were painted by the last paint, for the tests of laziness.
    const QList<int>& lastPaintedRows() const { return m_lastPainted; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void replaceWidget(QPointer<QWidget>& slot, QWidget* widget);
    int itemWidth() const;
    int bubbleHeight(int row) const;
    // Measures rows from `first` on; earlier rows keep their measure.
    void measureFrom(int first);
    // Measures the rows not measured yet, or all of them after a width change.
    void ensureMeasured();
    void contentChanged();
    // Where the bubbles start, below the margin and the placeholder.
    int bubblesTop() const;
    int placeholderHeight() const;
    int progressTop() const;
    void placeWidgets();
    int firstRowAt(int contentY) const;

    QPointer<QWidget> m_placeholder;
    QPointer<QWidget> m_progressRow;
    std::vector<int> m_bottoms;  // each bubble's bottom below bubblesTop(), spacing included
    int m_measuredWidth = -1;
    QList<int> m_lastPainted;
    QPropertyAnimation* m_scroll;
};
