#pragma once

#include "ui/editor/SurfacePaletteModel.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class ContentUnavailableWidget;
class QLabel;
class QLineEdit;
class QMimeData;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The component palette: a filter field over the catalog's types in
// sections, or the "Library unavailable" notice when the catalog is empty.
// A click on a type inserts it through the model; dragging a type hands it
// to the outline. The panel it sits on (background, border, shadow) is the
// editor frame's.
class SurfacePaletteView : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolWidth = 16;
    static constexpr int rowSpacing = 7;

    explicit SurfacePaletteView(SurfacePaletteModel::Inputs inputs, QWidget* parent = nullptr);
    SurfacePaletteView(SurfacePaletteModel::Inputs inputs, const SurfaceCatalog& catalog, QWidget* parent = nullptr);

    // New inputs from the host; the filter and the open sections stay.
    void setInputs(SurfacePaletteModel::Inputs inputs);

    SurfacePaletteModel& model() { return m_model; }
    QLineEdit* filterField() const { return m_filter; }
    QToolButton* clearButton() const { return m_clear; }
    // Null while the catalog has types.
    ContentUnavailableWidget* unavailableNotice() const { return m_unavailable; }
    // Null when the catalog is empty.
    QScrollArea* scrollArea() const { return m_scroll; }

    // What is on screen, for tests and tools: section headers and type rows,
    // each carrying its title or type name in the "paletteName" property.
    QList<QWidget*> sectionHeaders() const;
    QList<QWidget*> rows() const;
    QWidget* header(const QString& title) const;
    QWidget* row(const QString& type) const;

    // What dragging a type's row carries, and the image under the pointer.
    QMimeData* dragData(const QString& type) const;
    QPixmap dragPreview(const QString& type) const;

    static constexpr const char* namePropertyName = "paletteName";

signals:
    // A type's row is being dragged: what covers the drop targets steps aside.
    void dragStarted();
    void dragEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class SectionHeader;
    class TypeRow;
    friend class SectionHeader;
    friend class TypeRow;

    void build();
    // Makes the section list anew for the current filter.
    void rebuildSections();
    // Shows or hides each section's rows after a header click, animated.
    void applyExpansion();
    void insert(const QString& type);

    SurfacePaletteModel m_model;
    QLineEdit* m_filter = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    ContentUnavailableWidget* m_unavailable = nullptr;
    struct SectionWidgets {
        QString title;
        SectionHeader* header = nullptr;
        QWidget* rows = nullptr;
        bool shown = true;  // the state being reached, not the one on screen mid-animation
        QPointer<QPropertyAnimation> animation;
    };
    QList<SectionWidgets> m_sections;
};
