#include "ui/editor/SurfaceEditorView.h"

#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTree.h"
#include "ui/common/Divider.h"
#include "ui/common/OneLineLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/SurfacePaletteView.h"
#include "ui/editor/SurfaceSelection.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"
#include "ui/preview/PreviewWebView.h"

#include <QApplication>
#include <QChildEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

using nlohmann::json;

namespace {

constexpr int paletteAnimationMs = 180;
constexpr qreal panelRadius = 10;
constexpr qreal borderOpacity = 0.6;
constexpr qreal shadowOpacity = 0.22;
constexpr int shadowBlur = 14;
constexpr int shadowOffset = 5;
constexpr qreal enteringScale = 0.97;

// Writes through a copy: the host may hand over new inputs, replacing the
// binding being called, while the write is still running.
template <typename T>
void write(Binding<T> binding, const T& value)
{
    binding.set(value);
}

// One pass of a running box average over rows (stride 1) or columns.
void boxBlur(std::vector<float>& values, int width, int height, int radius, bool horizontal)
{
    std::vector<float> line(size_t(horizontal ? width : height));
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& {
            return horizontal ? values[size_t(l * width + i)] : values[size_t(i * width + l)];
        };
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / float(2 * radius + 1);
            const int out = i - radius, in = i + radius + 1;
            sum += (in < length ? at(in) : 0.0f) - (out >= 0 ? at(out) : 0.0f);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

// The panel's drop shadow: its rounded shape in black, blurred by three box
// passes (close to a Gaussian), with `margin` around the shape.
QImage panelShadow(const QSize& panel, int margin)
{
    const int width = panel.width() + 2 * margin, height = panel.height() + 2 * margin;
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, panel.width(), panel.height()), panelRadius, panelRadius);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[size_t(y * width + x)] = float(shape.constScanLine(y)[x]) / 255.0f;
    const int radius = shadowBlur / 2;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, radius, true);
        boxBlur(alpha, width, height, radius, false);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, int(std::lround(alpha[size_t(y * width + x)] * shadowOpacity * 255)));
    }
    return shadow;
}

}  // namespace

// The row under the toolbar. The outline, its divider and the preview are
// laid out side by side; the resize strip and the palette overlay lie on top.
class SurfaceEditorView::MainRow : public QWidget {
public:
    explicit MainRow(SurfaceEditorView* view) : QWidget(view), m_view(view) { setObjectName(QStringLiteral("mainRow")); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_view->layoutMainRow();
    }

private:
    SurfaceEditorView* m_view;
};

// A transparent strip over the outline's divider. Dragging it sets the
// outline's width to the width at the drag's start plus the pointer's
// horizontal travel, clamped, at every move.
class SurfaceEditorView::ResizeHandle : public QWidget {
public:
    ResizeHandle(SurfaceEditorView* view, QWidget* parent) : QWidget(parent), m_view(view)
    {
        setObjectName(QStringLiteral("outlineResizeHandle"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // Global positions: the strip moves with the divider while dragged.
        m_pressX = event->globalPosition().x();
        m_widthAtStart = m_view->m_outlineWidth;
        m_pressed = true;
        m_dragging = false;
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressed)
            return QWidget::mouseMoveEvent(event);
        const double translation = event->globalPosition().x() - m_pressX;
        // The drag starts after a travel of one point.
        if (!m_dragging && std::abs(translation) < 1)
            return;
        m_dragging = true;
        m_view->setOutlineWidth(draggedOutlineWidth(m_widthAtStart, translation));
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressed = m_dragging = false;
        event->accept();
    }

private:
    SurfaceEditorView* m_view;
    double m_pressX = 0;
    double m_widthAtStart = initialOutlineWidth;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The palette over the main row: a transparent backdrop that closes the
// palette on a click (and so keeps that click from the outline and the
// preview), and the panel at the top-right corner with its shadow, rounded
// window-coloured background and border. Made anew each time the palette
// shows, so the palette's filter and open sections start empty.
class SurfaceEditorView::PaletteOverlay : public QWidget {
public:
    PaletteOverlay(SurfaceEditorView* view, SurfacePaletteModel::Inputs inputs, QWidget* parent)
        : QWidget(parent), m_view(view)
    {
        setObjectName(QStringLiteral("paletteOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        m_panel = new Panel(this);
        auto* layout = new QVBoxLayout(m_panel);
        // Inside the border, so the scroll bar never covers it.
        layout->setContentsMargins(1, 1, 1, 1);
        m_palette = new SurfacePaletteView(std::move(inputs));
        layout->addWidget(m_palette);
        // While a type is dragged the backdrop lets the drag reach the outline
        // and the page beneath it; a drop there is the user's aim, not a
        // click beside the panel.
        connect(m_palette, &SurfacePaletteView::dragStarted, this,
                [this] { setAttribute(Qt::WA_TransparentForMouseEvents, true); });
        connect(m_palette, &SurfacePaletteView::dragEnded, this,
                [this] { setAttribute(Qt::WA_TransparentForMouseEvents, m_closing); });
        // Escape with the focus anywhere in the panel.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_panel);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { m_view->closePalette(); });
    }

    SurfacePaletteView* palette() const { return m_palette; }
    QWidget* panel() const { return m_panel; }
    bool closing() const { return m_closing; }

    void place()
    {
        setGeometry(parentWidget()->rect());
        m_target = palettePanelRect(size());
        m_panel->setGeometry(scaled(m_progress));
        update();
    }

    // Scales up from 0.97 about the top-right corner while fading in.
    void enter() { animate(0, 1, [] {}); }

    // The reverse; the overlay stops taking clicks at once and goes at the end.
    void leave()
    {
        m_closing = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        animate(m_progress, 0, [this] { deleteLater(); });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click beside the panel only closes the palette.
        event->accept();
        m_view->closePalette();
    }

    void paintEvent(QPaintEvent*) override
    {
        const QRect panel = m_panel->geometry();
        if (m_shadow.isNull() || m_shadowSize != panel.size()) {
            m_shadowSize = panel.size();
            m_shadow = panelShadow(panel.size(), shadowMargin);
        }
        QPainter painter(this);
        painter.drawImage(panel.topLeft() + QPoint(-shadowMargin, -shadowMargin + shadowOffset), m_shadow);
    }

private:
    static constexpr int shadowMargin = 2 * shadowBlur;

    // The panel's own painting: background and border inside one rounded shape.
    class Panel : public QWidget {
    public:
        explicit Panel(QWidget* parent) : QWidget(parent)
        {
            setObjectName(QStringLiteral("palettePanel"));
            setAttribute(Qt::WA_NoSystemBackground);
        }

    protected:
        void mousePressEvent(QMouseEvent* event) override { event->accept(); }
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);
            // Opaque: the page's headings must not show through the list.
            painter.fillPath(shape, palette().color(QPalette::Window));
            QColor border = palette().color(QPalette::Mid);
            border.setAlphaF(borderOpacity);
            painter.setPen(QPen(border, 1));
            painter.drawPath(shape);
        }
    };

    QRect scaled(qreal progress) const
    {
        const qreal scale = enteringScale + (1 - enteringScale) * progress;
        const int width = int(std::lround(m_target.width() * scale));
        const int height = int(std::lround(m_target.height() * scale));
        return QRect(m_target.right() + 1 - width, m_target.top(), width, height);
    }

    void animate(qreal from, qreal to, std::function<void()> done)
    {
        if (m_animation)
            m_animation->stop();
        if (!m_fade) {
            m_fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_fade);
        }
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(paletteAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(from);
        animation->setEndValue(to);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toReal();
            if (m_fade)
                m_fade->setOpacity(m_progress);
            m_panel->setGeometry(scaled(m_progress));
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this, done = std::move(done)] {
            // At rest the overlay draws directly, without the effect's offscreen pass.
            if (m_progress >= 1) {
                setGraphicsEffect(nullptr);
                m_fade = nullptr;
            }
            done();
        });
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    SurfaceEditorView* m_view;
    QWidget* m_panel = nullptr;
    SurfacePaletteView* m_palette = nullptr;
    QRect m_target;
    qreal m_progress = 0;
    bool m_closing = false;
    QPointer<QVariantAnimation> m_animation;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QImage m_shadow;
    QSize m_shadowSize;
};

const SurfaceCatalog& SurfaceEditorView::catalog() { return SurfaceCatalog::shared(); }

const QSet<QString>& SurfaceEditorView::pageComponentTypes() { return SurfacePaletteSection::pageComponentTypes(); }

QStringList SurfaceEditorView::selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface)
{
    return SurfaceSelection::selectedIdsInDocumentOrder(ids, surface);
}

SurfaceEditorView::SurfaceEditorView(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("surfaceEditor"));
    build();
    refresh();
}

SurfaceEditorView::~SurfaceEditorView() = default;

void SurfaceEditorView::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Inputs handed over while a part's write runs join the redraw it asked
    // for: one commit reaches the host several times over (the surface
    // written, the edit checked, the save's refresh of the preview).
    if (m_refreshPending)
        return;
    refresh();
}

double SurfaceEditorView::draggedOutlineWidth(double widthAtStart, double translation)
{
    return std::clamp(widthAtStart + translation, minimumOutlineWidth, maximumOutlineWidth);
}

QSet<QString> SurfaceEditorView::paletteComponents(const Inputs& inputs)
{
    // An empty chrome set is a real choice (nothing to insert), not "absent".
    return inputs.chromeComponents ? *inputs.chromeComponents : pageComponentTypes();
}

QRect SurfaceEditorView::palettePanelRect(const QSize& mainRow)
{
    const int height = std::clamp(mainRow.height() - 2 * paletteTopInset, 0, paletteHeight);
    return QRect(mainRow.width() - paletteTrailingInset - paletteWidth, paletteTopInset, paletteWidth, height);
}

QWidget* SurfaceEditorView::paletteOverlay() const { return m_overlay && !m_overlay->closing() ? m_overlay : nullptr; }

QWidget* SurfaceEditorView::mainRow() const { return m_mainRow; }

QWidget* SurfaceEditorView::outlineResizeHandle() const { return m_resizeHandle; }

SurfacePaletteView* SurfaceEditorView::paletteView() const
{
    return m_overlay && !m_overlay->closing() ? m_overlay->palette() : nullptr;
}

void SurfaceEditorView::togglePalette()
{
    write(m_inputs.paletteVisible, !m_inputs.paletteVisible.get());
    refresh();
}

void SurfaceEditorView::closePalette()
{
    write(m_inputs.paletteVisible, false);
    refresh();
}

// Each wrapper copies what it holds before calling the host: the host's
// answer may hand the part new inputs, destroying the wrapper mid-call. The
// redraw is asked for first, so that inputs the host hands over in its answer
// join it rather than redraw on their own.

template <typename T>
Binding<T> SurfaceEditorView::watched(const Binding<T>& binding)
{
    QPointer<SurfaceEditorView> view = this;
    return {binding.get, [set = binding.set, view](const T& value) {
                const auto write = set;
                if (const QPointer<SurfaceEditorView> self = view)
                    self->scheduleRefresh();
                write(value);
            }};
}

std::function<void()> SurfaceEditorView::watchedCommit(std::function<void()> Inputs::*callback)
{
    QPointer<SurfaceEditorView> view = this;
    // Without its own settled commit the host takes every commit as one to wait for.
    const std::function<void()>& chosen = m_inputs.*callback ? m_inputs.*callback : m_inputs.onCommit;
    return [commit = chosen, view] {
        const auto call = commit;
        if (const QPointer<SurfaceEditorView> self = view)
            self->scheduleRefresh();
        if (call)
            call();
    };
}

SurfaceOutlineModel::Inputs SurfaceEditorView::outlineInputs()
{
    return {watched(m_inputs.surface), watched(m_inputs.selectedIds), watched(m_inputs.hoveredNodeId),
            m_inputs.isSelecting.get(), watchedCommit()};
}

SurfacePaletteModel::Inputs SurfaceEditorView::paletteInputs()
{
    QPointer<SurfaceEditorView> view = this;
    return {watched(m_inputs.surface), watched(m_inputs.selectedIds), watchedCommit(),
            [view] {
                if (const QPointer<SurfaceEditorView> self = view)
                    self->closePalette();
            },
            paletteComponents(m_inputs)};
}

SurfaceInspectorModel::Inputs SurfaceEditorView::inspectorInputs()
{
    return {watched(m_inputs.surface), watched(m_inputs.selectedIds), m_inputs.boundIds, m_inputs.schema,
            m_inputs.onBind, watchedCommit(), watchedCommit(&Inputs::onSettledCommit)};
}

PreviewWebView::Config SurfaceEditorView::watchedPreviewConfig()
{
    PreviewWebView::Config config = previewConfig(m_inputs);
    // The host changes the selection or the document on these reports. They
    // call the host's callbacks of the moment, so a configuration kept
    // across new inputs never calls stale ones.
    QPointer<SurfaceEditorView> view = this;
    if (config.onSelect)
        config.onSelect = [view](const QString& id) {
            const QPointer<SurfaceEditorView> self = view;
            if (!self || !self->m_inputs.onSelectInPreview)
                return;
            const auto call = self->m_inputs.onSelectInPreview;
            self->scheduleRefresh();
            call(id);
        };
    if (config.onTextEdited)
        config.onTextEdited = [view](const QString& id, const QString& text) {
            const QPointer<SurfaceEditorView> self = view;
            if (!self || !self->m_inputs.onInlineTextEdited)
                return;
            const auto call = self->m_inputs.onInlineTextEdited;
            self->scheduleRefresh();
            call(id, text);
        };
    if (config.onNavigate)
        config.onNavigate = [view](const QUrl& url) {
            const QPointer<SurfaceEditorView> self = view;
            if (!self || !self->m_inputs.onNavigate)
                return;
            const auto call = self->m_inputs.onNavigate;
            call(url);
        };
    return config;
}

void SurfaceEditorView::configurePreview()
{
    PreviewWebView::Config config = watchedPreviewConfig();
    const auto same = [](const PreviewWebView::Config& a, const PreviewWebView::Config& b) {
        return a.url == b.url && a.reloadID == b.reloadID && a.surfaceRefreshID == b.surfaceRefreshID
            && a.verifySelectors == b.verifySelectors && a.pageZoom == b.pageZoom
            && a.selectionMode == b.selectionMode && a.selectedId == b.selectedId && a.hoveredId == b.hoveredId
            && bool(a.onSelect) == bool(b.onSelect) && bool(a.onTextEdited) == bool(b.onTextEdited)
            && bool(a.onNavigate) == bool(b.onNavigate) && bool(a.onExpectationFailed) == bool(b.onExpectationFailed);
    };
    // A page not yet shown, or gone elsewhere since, is loaded again by the next configuration.
    const QUrl shown = m_preview->webView()->url();
    if (m_previewConfig && same(*m_previewConfig, config) && !shown.isEmpty()
        && PreviewWebView::showsWantedUrl(shown, config.url))
        return;
    m_preview->updateWebView(config);
    ++m_previewConfigurations;
    m_previewConfig = std::move(config);
}

void SurfaceEditorView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct redraw may have come first.
        if (m_refreshPending)
            refresh();
    });
}

void SurfaceEditorView::build()
{
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("editorToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 6, 12, 6);
    bar->setSpacing(10);
    m_title = new OneLineLabel;
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(TextStyle::semibold(m_title->font()));
    // The title takes the flexible space and is cut short only when the buttons need it.
    bar->addWidget(m_title, 1);

    m_components = new QToolButton;
    m_components->setObjectName(QStringLiteral("componentsButton"));
    m_components->setText(tr("Components"));
    m_components->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_components->setAutoRaise(true);
    m_components->setCheckable(true);
    m_components->setToolTip(
        tr("Toggle the component library (Ctrl+Shift+L) — click to insert, or drag onto the outline"));
    connect(m_components, &QToolButton::clicked, this, [this] { togglePalette(); });
    // Anywhere in the editor's window, as a menu command would be.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { togglePalette(); });
    bar->addWidget(m_components);

    auto* rule = makeDivider(QFrame::VLine);
    rule->setFixedHeight(16);
    bar->addWidget(rule);

    m_select = new QToolButton;
    m_select->setObjectName(QStringLiteral("selectButton"));
    m_select->setText(tr("Select"));
    m_select->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_select->setAutoRaise(true);
    m_select->setCheckable(true);
    m_select->setToolTip(tr("Click components in the preview to select them"));
    SymbolIcon::apply(m_select, QStringLiteral("cursorarrow.and.square.on.square.dashed"));
    connect(m_select, &QToolButton::toggled, this, [this](bool on) {
        if (on == m_inputs.isSelecting.get())
            return;
        write(m_inputs.isSelecting, on);
        refresh();
    });
    bar->addWidget(m_select);

    m_mainRow = new MainRow(this);
    auto* row = new QHBoxLayout(m_mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_outline = new SurfaceOutlineView(outlineInputs(), catalog());
    m_outline->setFixedWidth(int(m_outlineWidth));
    row->addWidget(m_outline);
    m_outlineDivider = makeDivider(QFrame::VLine);
    row->addWidget(m_outlineDivider);
    m_previewConfig = watchedPreviewConfig();
    m_preview = new PreviewWebView(*m_previewConfig);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Drags reach the widget that draws the page, made when the page first shows.
    m_preview->webView()->installEventFilter(this);
    for (QWidget* child : m_preview->webView()->findChildren<QWidget*>())
        child->installEventFilter(this);
    row->addWidget(m_preview, 1);
    m_resizeHandle = new ResizeHandle(this, m_mainRow);
    m_resizeHandle->raise();

    auto* editorColumn = new QWidget;
    editorColumn->setObjectName(QStringLiteral("editorColumn"));
    auto* column = new QVBoxLayout(editorColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    column->addWidget(makeDivider());
    column->addWidget(m_mainRow, 1);

    // The inspector column: always there, never collapsed.
    m_inspectorPane = new QWidget;
    m_inspectorPane->setObjectName(QStringLiteral("inspectorPane"));
    m_inspectorPane->setMinimumWidth(inspectorMinimumWidth);
    m_inspectorPane->setMaximumWidth(inspectorMaximumWidth);
    auto* inspector = new QVBoxLayout(m_inspectorPane);
    inspector->setContentsMargins(0, 0, 0, 0);
    inspector->setSpacing(0);
    m_inspector = new SurfaceInspectorView(inspectorInputs(), catalog());
    inspector->addWidget(m_inspector);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName(QStringLiteral("editorSplit"));
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_split->addWidget(editorColumn);
    m_split->addWidget(m_inspectorPane);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setSizes({10000, inspectorIdealWidth});
    // A width the user gives the inspector is the one it returns to.
    connect(m_split, &QSplitter::splitterMoved, this, [this] { m_inspectorWidth = m_split->sizes().value(1); });
    // The one-pixel handle is the line between the columns.
    QSplitterHandle* handle = m_split->handle(1);
    handle->setBackgroundRole(QPalette::Mid);
    handle->setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split);
}

void SurfaceEditorView::setOutlineWidth(double width)
{
    m_outlineWidth = width;
    m_outlineWidthChosen = true;
    fitColumns();
}

void SurfaceEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitColumns();
}

void SurfaceEditorView::showEvent(QShowEvent* event)
{
    // A size given before the editor showed arrived while it was hidden.
    QWidget::showEvent(event);
    fitColumns();
}

void SurfaceEditorView::fitColumns()
{
    int outline = int(std::lround(m_outlineWidth));
    int inspector = m_inspectorWidth;
    const int total = m_split->width();
    if (total > 0) {
        const int lines = m_split->handleWidth() + m_outlineDivider->sizeHint().width();
        int shortfall = pageViewPreferredWidth - (total - lines - inspector - outline);
        if (shortfall > 0) {
            const int given = std::clamp(inspector - inspectorMinimumWidth, 0, shortfall);
            inspector -= given;
            shortfall -= given;
        }
        if (shortfall > 0 && !m_outlineWidthChosen)
            outline -= std::clamp(outline - outlineGiveWayWidth, 0, shortfall);
        m_split->setSizes({total - m_split->handleWidth() - inspector, inspector});
    }
    m_shownOutlineWidth = outline;
    m_outline->setFixedWidth(outline);
    layoutMainRow();
}

void SurfaceEditorView::layoutMainRow()
{
    // Centred over the one-pixel divider that follows the outline.
    const int divider = m_shownOutlineWidth;
    m_resizeHandle->setGeometry(divider - resizeHandleWidth / 2, 0, resizeHandleWidth, m_mainRow->height());
    if (m_overlay)
        m_overlay->place();
}

void SurfaceEditorView::updatePalette()
{
    const bool shown = m_inputs.paletteVisible.get();
    if (shown && (!m_overlay || m_overlay->closing())) {
        m_overlay = new PaletteOverlay(this, paletteInputs(), m_mainRow);
        m_overlay->place();
        m_overlay->show();
        m_overlay->raise();
        m_overlay->enter();
    } else if (shown) {
        m_overlay->palette()->setInputs(paletteInputs());
    } else if (m_overlay && !m_overlay->closing()) {
        // Typing must not reach a palette on its way out.
        if (m_overlay->isAncestorOf(QApplication::focusWidget()))
            m_outline->setFocus();
        // Removed later: the close may come from inside the palette's own click.
        m_overlay->leave();
        m_overlay = nullptr;
    }
}

void SurfaceEditorView::refresh()
{
    m_refreshPending = false;
    ++m_redraws;
    m_title->setText(m_inputs.pageTitle);
    {
        const QSignalBlocker block(m_select);
        m_select->setChecked(m_inputs.isSelecting.get());
    }
    const bool paletteShown = m_inputs.paletteVisible.get();
    m_components->setChecked(paletteShown);
    // Drawn in the accent colour while the palette is shown; else the inherited colours.
    QPalette tinted;
    if (paletteShown)
        tinted.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    m_components->setPalette(tinted);
    SymbolIcon::apply(m_components, QStringLiteral("plus.square.dashed"),
                      paletteShown ? palette().color(QPalette::Highlight) : QColor());
    m_outline->setInputs(outlineInputs());
    configurePreview();
    m_inspector->setInputs(inspectorInputs());
    updatePalette();
}

PreviewWebView::Config SurfaceEditorView::previewConfig(const Inputs& inputs)
{
    PreviewWebView::Config config;
    config.url = inputs.previewURL;
    config.reloadID = inputs.reloadID;
    config.surfaceRefreshID = inputs.surfaceRefreshID;
    config.pageZoom = 1.0;
    config.selectionMode = inputs.isSelecting.get();
    // Several selected nodes mark none in the page: one outline per selection.
    const QSet<QString> selected = inputs.selectedIds.get();
    if (selected.size() == 1)
        config.selectedId = *selected.begin();
    config.hoveredId = inputs.hoveredNodeId.get();
    config.onSelect = inputs.onSelectInPreview;
    config.onTextEdited = inputs.onInlineTextEdited;
    config.onNavigate = inputs.onNavigate;
    return config;
}

bool SurfaceEditorView::eventFilter(QObject* watched, QEvent* event)
{
    QWebEngineView* web = m_preview->webView();
    if (event->type() == QEvent::ChildAdded && watched == web) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != web && !web->isAncestorOf(widget)))
        return false;
    const auto component = [](const QMimeData* data) {
        const std::optional<OutlineDragPayload> payload =
            data->hasText() ? OutlineDragPayload::decode(data->text()) : std::nullopt;
        return payload && payload->kind == OutlineDragPayload::Kind::component;
    };
    // Page coordinates: the view's pixels over its zoom.
    const auto pagePoint = [&](QPointF position) {
        return QPointF(widget->mapTo(web, position.toPoint())) / web->zoomFactor();
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Other drags (text, files) stay the page's own.
        if (!component(drag->mimeData()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        m_pageDragActive = true;
        // The outline shows where the drop would land; one hit test at a time.
        if (!m_pageHitTestRunning) {
            m_pageHitTestRunning = true;
            const int number = m_pageDragNumber;
            findPageDropTarget(pagePoint(drag->position()), [this, number](std::optional<OutlineDropTarget> target) {
                m_pageHitTestRunning = false;
                if (!m_pageDragActive || number != m_pageDragNumber)
                    return;
                m_outline->model().showDropTarget(target);
                m_outline->rowStack()->update();
            });
        }
        return true;
    }
    case QEvent::DragLeave:
        if (m_pageDragActive)
            endPageDrag();
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!component(drop->mimeData()))
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        endPageDrag();
        const QStringList texts{drop->mimeData()->text()};
        QPointer<SurfaceEditorView> view = this;
        findPageDropTarget(pagePoint(drop->position()), [view, texts](std::optional<OutlineDropTarget> target) {
            if (!view)
                return;
            view->m_outline->model().performDrop(texts, target ? std::optional(target->id) : std::nullopt,
                                                 target ? target->zone : OutlineDropZone::before);
        });
        return true;
    }
    default:
        return false;
    }
}

void SurfaceEditorView::endPageDrag()
{
    m_pageDragActive = false;
    ++m_pageDragNumber;
    m_outline->model().showDropTarget(std::nullopt);
    m_outline->rowStack()->update();
}

void SurfaceEditorView::findPageDropTarget(QPointF point, std::function<void(std::optional<OutlineDropTarget>)> done)
{
    // The innermost component under the point and how far down it the point lies.
    const QString script = QStringLiteral(
        "(() => { const hit = document.elementFromPoint(%1, %2);"
        " const node = hit && hit.closest('[data-corva-id]'); if (!node) return [];"
        " const r = node.getBoundingClientRect();"
        " return [node.getAttribute('data-corva-id'), (%2 - r.top) / Math.max(1, r.height)]; })()")
                               .arg(point.x())
                               .arg(point.y());
    QPointer<SurfaceEditorView> view = this;
    m_preview->webView()->page()->runJavaScript(script, [view, done = std::move(done)](const QVariant& result) {
        if (!view)
            return;
        const QVariantList hit = result.toList();
        std::optional<OutlineDropTarget> target;
        if (hit.size() == 2) {
            const QString id = hit[0].toString();
            const json document = view->m_inputs.surface.get();
            const std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, document);
            // The page's own root takes the component at its end.
            if (path && !path->empty())
                if (const std::optional<json> node = SurfaceTree::node(*path, document))
                    target = OutlineDropTarget{id, SurfaceOutlineModel::zoneAt(*node, hit[1].toDouble())};
        }
        done(target);
    });
}
