#pragma once

#include "data/DatabaseSchema.h"
#include "ui/common/Binding.h"
#include "ui/editor/SurfaceOutlineModel.h"
#include "ui/editor/SurfacePaletteModel.h"
#include "ui/editor/inspector/SurfaceInspectorModel.h"
#include "ui/preview/PreviewWebView.h"

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class OneLineLabel;
class QSplitter;
class QToolButton;
class SurfaceOutlineView;
class SurfaceInspectorView;
class SurfacePaletteView;
struct SurfaceCatalog;

// The visual editor of one page's surface. It owns no document: the surface,
// the selection, the hover, Select mode and palette visibility are the host's,
// read and written through bindings, and every change it makes is reported
// through onCommit so the host can persist it.
//
// A toolbar over a row of the outline, a draggable divider and the live
// preview, with the component palette floating over the row's top-right
// corner while it is shown; the inspector is the right-hand pane of the
// editor's own splitter.
class SurfaceEditorView : public QWidget {
    Q_OBJECT
public:
    // The editor's inputs, in the order the host hands them over.
    struct Inputs {
        Binding<nlohmann::json> surface;
        Binding<QSet<QString>> selectedIds;
        Binding<std::optional<QString>> hoveredNodeId;
        Binding<bool> isSelecting;
        Binding<bool> paletteVisible;
        QUrl previewURL;
        QUuid reloadID;
        std::optional<QUuid> surfaceRefreshID;
        QSet<QString> boundIds;
        DatabaseSchema schema;
        // Optional: the inspector's form binding (form id, table, input name → column).
        std::function<void(const QString& formId, const QString& table, const QMap<QString, QString>& map)> onBind;
        QString pageTitle;
        std::function<void(const QString& id)> onSelectInPreview;
        std::function<void(const QString& id, const QString& text)> onInlineTextEdited;
        std::function<void(const QUrl& url)> onNavigate;
        std::function<void()> onCommit;
        std::optional<QSet<QString>> chromeComponents;
        // Optional: a property value the inspector committed once its row's own
        // wait ended, so the host need not wait again; onCommit without it.
        std::function<void()> onSettledCommit;
    };

    static constexpr double initialOutlineWidth = 280;
    static constexpr double minimumOutlineWidth = 220;
    static constexpr double maximumOutlineWidth = 480;
    static constexpr int resizeHandleWidth = 9;
    static constexpr int paletteWidth = 264;
    static constexpr int paletteHeight = 440;
    static constexpr int paletteTrailingInset = 10;
    static constexpr int paletteTopInset = 8;
    static constexpr int inspectorMinimumWidth = 220;
    static constexpr int inspectorIdealWidth = 330;
    static constexpr int inspectorMaximumWidth = 480;
    // The page view keeps this width while the columns beside it can give
    // way: first the inspector down to its minimum, then the outline (unless
    // the user has set its width) down to outlineGiveWayWidth.
    static constexpr int pageViewPreferredWidth = 480;
    static constexpr int outlineGiveWayWidth = 150;

    // The process's component catalog, which the palette and outline read.
    static const SurfaceCatalog& catalog();
    // The page component types the palette offers when no chrome set is given.
    static const QSet<QString>& pageComponentTypes();
    // The ids of the document's rows that are in `ids`, depth first, the root first.
    static QStringList selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface);

    explicit SurfaceEditorView(Inputs inputs, QWidget* parent = nullptr);
    ~SurfaceEditorView() override;

    // The host hands fresh inputs; the outline width survives. The parts
    // redraw at once, or with the redraw a part's write already asked for,
    // and only where what they show changed.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // The width the outline asks for; it shows narrower while it gives way to the page.
    double outlineWidth() const { return m_outlineWidth; }
    // The width a drag gives: the width at the drag's start plus its translation, clamped.
    static double draggedOutlineWidth(double widthAtStart, double translation);

    // What the palette may offer: the chrome set when given, even empty.
    static QSet<QString> paletteComponents(const Inputs& inputs);
    // What the preview pane is configured with for these inputs.
    static PreviewWebView::Config previewConfig(const Inputs& inputs);
    // Where the palette panel sits in a main row of this size: at the top-right
    // corner, inset, and never taller than the row leaves room for.
    static QRect palettePanelRect(const QSize& mainRow);

    PreviewWebView* preview() const { return m_preview; }
    SurfaceOutlineView* outline() const { return m_outline; }
    QWidget* mainRow() const;
    QWidget* outlineResizeHandle() const;
    QWidget* inspectorPane() const { return m_inspectorPane; }
    SurfaceInspectorView* inspector() const { return m_inspector; }
    QSplitter* splitter() const { return m_split; }
    // The backdrop over the main row and the palette in its panel, while shown; else null.
    QWidget* paletteOverlay() const;
    SurfacePaletteView* paletteView() const;

    // How often the editor redrew its parts, and how often it handed the
    // preview a configuration, for measurements.
    int redraws() const { return m_redraws; }
    int previewConfigurations() const { return m_previewConfigurations; }

    // The only writers of paletteVisible here.
    void togglePalette();
    void closePalette();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A component dragged over the page lands where it is released.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class MainRow;
    class ResizeHandle;
    class PaletteOverlay;

    void build();
    void refresh();
    // After a part of the editor wrote through a binding: redraw once the
    // write's own action has finished.
    void scheduleRefresh();
    void updatePalette();
    void setOutlineWidth(double width);
    void layoutMainRow();
    // The outline's and inspector's shown widths for the editor's width.
    void fitColumns();
    // The node under a point of the page (CSS pixels) and where on it: the
    // drop target it makes, none for the page itself; then `done`.
    void findPageDropTarget(QPointF point, std::function<void(std::optional<OutlineDropTarget>)> done);
    void endPageDrag();

    // The host's bindings and callbacks, handed to the parts so that their
    // writes redraw the whole editor.
    template <typename T>
    Binding<T> watched(const Binding<T>& binding);
    std::function<void()> watchedCommit(std::function<void()> Inputs::*callback = &Inputs::onCommit);
    // The preview's configuration, handed over only when it differs from the
    // last one or the page has gone elsewhere.
    void configurePreview();
    SurfaceOutlineModel::Inputs outlineInputs();
    SurfacePaletteModel::Inputs paletteInputs();
    SurfaceInspectorModel::Inputs inspectorInputs();
    PreviewWebView::Config watchedPreviewConfig();

    Inputs m_inputs;
    double m_outlineWidth = initialOutlineWidth;
    bool m_outlineWidthChosen = false;
    int m_shownOutlineWidth = int(initialOutlineWidth);
    int m_inspectorWidth = inspectorIdealWidth;
    bool m_refreshPending = false;
    int m_redraws = 0;
    int m_previewConfigurations = 0;
    // What the preview was last configured with.
    std::optional<PreviewWebView::Config> m_previewConfig;

    OneLineLabel* m_title = nullptr;
    QToolButton* m_components = nullptr;
    QToolButton* m_select = nullptr;
    QSplitter* m_split = nullptr;
    MainRow* m_mainRow = nullptr;
    SurfaceOutlineView* m_outline = nullptr;
    QWidget* m_outlineDivider = nullptr;
    ResizeHandle* m_resizeHandle = nullptr;
    PreviewWebView* m_preview = nullptr;
    QPointer<PaletteOverlay> m_overlay;
    // A drag over the page: its hit tests in flight, and the latest one's number.
    bool m_pageDragActive = false;
    bool m_pageHitTestRunning = false;
    int m_pageDragNumber = 0;
    QWidget* m_inspectorPane = nullptr;
    SurfaceInspectorView* m_inspector = nullptr;
};
