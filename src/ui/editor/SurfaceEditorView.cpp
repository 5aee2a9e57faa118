#include "ui/editor/SurfaceEditorView.h"

#include "ui/common/Divider.h"
#include "ui/common/SymbolIcon.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/SurfaceSelection.h"
#include "ui/preview/PreviewWebView.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

const QSet<QString>& SurfaceEditorView::pageComponentTypes()
{
    static const QSet<QString> types{QStringLiteral("Stack"), QStringLiteral("Cluster"), QStringLiteral("Grid"),
                                     QStringLiteral("Text"), QStringLiteral("Card")};
    return types;
}

QStringList SurfaceEditorView::selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface)
{
    return SurfaceSelection::selectedIdsInDocumentOrder(ids, surface);
}

SurfaceOutlineModel::Inputs SurfaceEditorView::outlineInputs() const
{
    return {m_inputs.surface, m_inputs.selectedIds, m_inputs.hoveredNodeId, m_inputs.isSelecting.get(),
            m_inputs.onCommit};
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

namespace {

// Writes through a copy: the host may hand over new inputs, replacing the
// binding being called, while the write is still running.
template <typename T>
void write(Binding<T> binding, const T& value)
{
    binding.set(value);
}

}  // namespace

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

void SurfaceEditorView::build()
{
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("editorToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 6, 12, 6);
    bar->setSpacing(10);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    bar->addWidget(m_title);
    bar->addStretch(1);

    m_components = new QToolButton;
    m_components->setObjectName(QStringLiteral("componentsButton"));
    m_components->setText(tr("Components"));
    m_components->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_components->setCheckable(true);
    m_components->setToolTip(tr("Toggle the component library (⇧⌘L) — click to insert, or drag onto the outline"));
    SymbolIcon::apply(m_components, QStringLiteral("plus.square.dashed"));
    connect(m_components, &QToolButton::clicked, this, [this] { togglePalette(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { togglePalette(); });
    bar->addWidget(m_components);

    auto* rule = makeDivider(QFrame::VLine);
    rule->setFixedHeight(16);
    bar->addWidget(rule);

    m_select = new QToolButton;
    m_select->setObjectName(QStringLiteral("selectButton"));
    m_select->setText(tr("Select"));
    m_select->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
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

    auto* mainRow = new QWidget;
    mainRow->setObjectName(QStringLiteral("mainRow"));
    auto* row = new QHBoxLayout(mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_outline = new SurfaceOutlineView(outlineInputs());
    m_outline->setFixedWidth(int(m_outlineWidth));
    row->addWidget(m_outline);
    row->addWidget(makeDivider(QFrame::VLine));
    m_preview = new PreviewWebView(previewConfig(m_inputs));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_preview, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(makeDivider());
    layout->addWidget(mainRow, 1);
}

void SurfaceEditorView::refresh()
{
    m_title->setText(m_inputs.pageTitle);
    {
        const QSignalBlocker block(m_select);
        m_select->setChecked(m_inputs.isSelecting.get());
    }
    m_components->setChecked(m_inputs.paletteVisible.get());
    m_outline->setInputs(outlineInputs());

    m_preview->updateWebView(previewConfig(m_inputs));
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
