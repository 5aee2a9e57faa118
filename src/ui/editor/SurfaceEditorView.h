#pragma once

#include "data/DatabaseSchema.h"
#include "ui/common/Binding.h"
#include "ui/editor/SurfaceOutlineModel.h"
#include "ui/preview/PreviewWebView.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QLabel;
class SurfaceOutlineView;
class QToolButton;
class QHBoxLayout;

// The visual editor of one page's surface. It owns no document: the surface,
// the selection, the hover, Select mode and palette visibility are the host's,
// read and written through bindings, and every change it makes is reported
// through onCommit so the host can persist it.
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
    };

    static constexpr double initialOutlineWidth = 280;
    static constexpr double minimumOutlineWidth = 220;
    static constexpr double maximumOutlineWidth = 480;

    // The page component types the palette offers when no chrome set is given.
    static const QSet<QString>& pageComponentTypes();
    // The ids of the document's rows that are in `ids`, depth first, the root first.
    static QStringList selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface);

    explicit SurfaceEditorView(Inputs inputs, QWidget* parent = nullptr);
    ~SurfaceEditorView() override;

    // The host redraws with fresh inputs; the outline width survives.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    double outlineWidth() const { return m_outlineWidth; }
    // The width a drag gives: the width at the drag's start plus its translation, clamped.
    static double draggedOutlineWidth(double widthAtStart, double translation);

    // What the palette may offer: the chrome set when given, even empty.
    static QSet<QString> paletteComponents(const Inputs& inputs);
    // What the preview pane is configured with for these inputs.
    static PreviewWebView::Config previewConfig(const Inputs& inputs);
    PreviewWebView* preview() const { return m_preview; }
    SurfaceOutlineView* outline() const { return m_outline; }

    void togglePalette();
    void closePalette();

private:
    void build();
    SurfaceOutlineModel::Inputs outlineInputs() const;
    void refresh();

    Inputs m_inputs;
    double m_outlineWidth = initialOutlineWidth;

    QLabel* m_title = nullptr;
    QToolButton* m_components = nullptr;
    QToolButton* m_select = nullptr;
    SurfaceOutlineView* m_outline = nullptr;
    PreviewWebView* m_preview = nullptr;
};
