/*
 * Builds the component palette: a filter row above either a notice, when the catalog is empty, or
 * a scroll area holding each section's header followed by its column of type rows. Typing in the
 * filter sets the model's filter and rebuilds every section widget from scratch. Clicking a header
 * toggles the section in the model and animates only those sections whose row visibility changed.
 * Type rows insert through the view on click, or start a copy drag that carries the model's drag
 * text. Headers and rows reach the model through a back pointer to the view, which keeps one
 * SectionWidgets entry per built section.
 */
#include "ui/editor/SurfacePaletteView.h"

#include "surface/SurfaceCatalog.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TabStyle.h"
#include "ui/common/TextStyle.h"
#include "ui/editor/SurfaceDragPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Length of the height animation in milliseconds when a section's rows open or close.
constexpr int sectionAnimationMs = 500;

// The placeholder-text colour serves for the header titles, the chevrons and the filter symbol.
QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// A third step of emphasis, lighter than the secondary text.
QColor tertiary(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(0.7);
    return colour;
}

}  // namespace

// A section's title with its chevron; the whole width takes the click.
class SurfacePaletteView::SectionHeader : public QAbstractButton {
public:
    static constexpr int topPadding = 6;
    static constexpr int spacing = 4;

    // NoFocus means clicking a header does not take keyboard focus away from the filter field.
    SectionHeader(SurfacePaletteView* view, const QString& title) : m_view(view), m_title(title)
    {
        setObjectName(QStringLiteral("paletteSectionHeader"));
        setProperty(namePropertyName, title);
        setFocusPolicy(Qt::NoFocus);
        setFont(TextStyle::semibold(TextStyle::caption(font())));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        updateSymbol();
    }

    const QString& title() const { return m_title; }
    // Re-reads the chevron name from the model after a toggle, keeping the property in step with
    // what paintEvent draws, and repaints.
    void updateSymbol()
    {
        setProperty(SymbolIcon::propertyName, m_view->m_model.chevronSymbol(m_title));
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Width is the chevron plus spacing plus the title's advance; height is topPadding plus
        // one line.
        return {chevronSize() + spacing + metrics.horizontalAdvance(m_title), topPadding + metrics.height()};
    }
    // A zero minimum width lets the layout squeeze the header; paintEvent then elides the title to
    // fit.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor colour = secondary(palette());
        const QRect content = rect().adjusted(0, topPadding, 0, 0);
        const int size = chevronSize();
        // The chevron is centred vertically in the area below topPadding.
        const QRect chevron(0, content.top() + (content.height() - size) / 2, size, size);
        SymbolIcon::icon(m_view->m_model.chevronSymbol(m_title), colour).paint(&painter, chevron);
        painter.setPen(colour);
        painter.setFont(font());
        const QRect text = content.adjusted(size + spacing, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_title, Qt::ElideRight, text.width()));
    }

private:
    // The chevron is two pixels shorter than a caption2 line; for example, a 13-pixel line gives
    // an 11-pixel chevron.
    int chevronSize() const { return QFontMetrics(TabStyle::font(TabStyle::Kind::caption2, font())).height() - 2; }

    SurfacePaletteView* m_view;
    QString m_title;
};

// One component type: its symbol and name. A click inserts it; a drag
// hands "component:<type>" to whatever takes it.
class SurfacePaletteView::TypeRow : public QWidget {
public:
    static constexpr int verticalPadding = 2;
    static constexpr int horizontalPadding = 6;

    // The tooltip is the catalog's intent, which is empty for a type the catalog lacks.
    TypeRow(SurfacePaletteView* view, const QString& type) : m_view(view), m_type(type)
    {
        setObjectName(QStringLiteral("paletteRow"));
        setProperty(namePropertyName, type);
        setProperty(SymbolIcon::propertyName, SurfaceComponentSpec::symbolName(type));
        setFont(TabStyle::font(TabStyle::Kind::callout, font()));
        setToolTip(view->m_model.intent(type));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The height is the taller of the symbol and one text line, plus padding; for example, a
        // symbolWidth of 16 and a 14-pixel line give 4 + 16 = 20.
        const int content = qMax(symbolWidth, fontMetrics().height());
        return {horizontalPadding * 2 + symbolWidth + rowSpacing + fontMetrics().horizontalAdvance(m_type),
                verticalPadding * 2 + content};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        const QRect symbol(content.left(), content.top() + (content.height() - symbolWidth) / 2, symbolWidth,
                           symbolWidth);
        SymbolIcon::icon(SurfaceComponentSpec::symbolName(m_type), palette().color(QPalette::Highlight))
            .paint(&painter, symbol);
        const QRect text = content.adjusted(symbolWidth + rowSpacing, 0, 0, 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_type, Qt::ElideRight, text.width()));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button arms the press; other buttons go to QWidget.
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_pressPos = event->position().toPoint();
        m_pressed = true;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The drag starts only after the pointer has moved startDragDistance (as a Manhattan
        // length) with the left button still down; smaller moves keep the press armed, so a
        // release can still insert.
        if (!m_pressed || !event->buttons().testFlag(Qt::LeftButton) ||
            (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return QWidget::mouseMoveEvent(event);
        // Disarming before exec means the release that ends the drag does not insert.
        m_pressed = false;
        auto* drag = new QDrag(this);
        drag->setMimeData(m_view->dragData(m_type));
        const QPixmap preview = m_view->dragPreview(m_type);
        drag->setPixmap(preview);
        // The hot spot is 12 pixels in from the left, at half the preview's device-independent
        // height, so a high-DPI pixmap sits beside the pointer.
        drag->setHotSpot(QPoint(12, preview.deviceIndependentSize().toSize().height() / 2));
        // The drop may rebuild the palette, and this row with it.
        const QPointer<SurfacePaletteView> view = m_view;
        emit view->dragStarted();
        // exec blocks in a nested event loop until a drop or a cancel; copy is both the only
        // action offered and the default.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        if (view)
            emit view->dragEnded();
    }

    // On release, so a press that became a drag inserts nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // std::exchange reads the flag and clears it in one step, so a release without an armed
        // press, or after a drag has disarmed it, falls through.
        if (event->button() != Qt::LeftButton || !std::exchange(m_pressed, false))
            return QWidget::mouseReleaseEvent(event);
        // Releasing outside the row cancels the click.
        if (rect().contains(event->position().toPoint()))
            m_view->insert(m_type);
    }

private:
    SurfacePaletteView* m_view;
    QString m_type;
    QPoint m_pressPos;
    bool m_pressed = false;
};

SurfacePaletteView::SurfacePaletteView(SurfacePaletteModel::Inputs inputs, QWidget* parent)
    : SurfacePaletteView(std::move(inputs), SurfaceCatalog::shared(), parent)
{
}

SurfacePaletteView::SurfacePaletteView(SurfacePaletteModel::Inputs inputs, const SurfaceCatalog& catalog,
                                       QWidget* parent)
    : QWidget(parent), m_model(std::move(inputs), catalog)
{
    setObjectName(QStringLiteral("surfacePalette"));
    build();
}

// Only the model takes the new inputs; the sections are not rebuilt, so a new allowedComponents
// shows after the next filter edit.
void SurfacePaletteView::setInputs(SurfacePaletteModel::Inputs inputs) { m_model.setInputs(std::move(inputs)); }

void SurfacePaletteView::build()
{
    auto* filterRow = new QWidget;
    filterRow->setObjectName(QStringLiteral("paletteFilterRow"));
    auto* row = new QHBoxLayout(filterRow);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("paletteFilterSymbol"));
    SymbolIcon::apply(symbol, QStringLiteral("plus.square.dashed"), symbolWidth, secondary(palette()));
    row->addWidget(symbol);

    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("paletteFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Insert component…"));
    m_filter->setFrame(false);
    m_filter->setFont(TabStyle::font(TabStyle::Kind::callout, m_filter->font()));
    // Plain: the field sits on the panel without a well of its own.
    QPalette plain = m_filter->palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    m_filter->setPalette(plain);
    row->addWidget(m_filter, 1);

    m_clear = new QToolButton;
    m_clear->setObjectName(QStringLiteral("paletteClearFilter"));
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setIconSize(QSize(14, 14));
    SymbolIcon::apply(m_clear, QStringLiteral("xmark.circle.fill"), tertiary(palette()));
    // Hidden while the filter is empty; the textChanged handler keeps it in step.
    m_clear->setVisible(false);
    row->addWidget(m_clear);

    // Every keystroke rebuilds all section widgets, which replaces the rows and any running
    // animations parented to them.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setFilter(text);
        m_clear->setVisible(!text.isEmpty());
        rebuildSections();
    });
    // Clearing emits textChanged, which resets the model's filter and hides this button.
    connect(m_clear, &QToolButton::clicked, m_filter, &QLineEdit::clear);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(filterRow);
    column->addWidget(makeDivider());

    // With an empty catalog, m_scroll stays null, and rebuildSections then returns at once; the
    // filter field still exists but lists nothing.
    if (!m_model.catalogAvailable()) {
        m_unavailable = new ContentUnavailableWidget(QStringLiteral("Library unavailable"),
                                                     QStringLiteral("shippingbox"),
                                                     QStringLiteral("The Corvanelle catalog could not be loaded."));
        column->addWidget(m_unavailable, 1);
        return;
    }
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("paletteScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the section list take the viewport's width, and the horizontal bar
    // is never needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel behind shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    rebuildSections();
}

void SurfacePaletteView::rebuildSections()
{
    if (!m_scroll)
        return;
    // Cleared before the old list is replaced, because its entries point at widgets that setWidget
    // will delete.
    m_sections.clear();
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("paletteSections"));
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(8, 6, 8, 6);
    list->setSpacing(4);
    for (const SurfacePaletteModel::FilteredSection& entry : m_model.filteredSections()) {
        const QString title = entry.section.title;
        auto* header = new SectionHeader(this, title);
        connect(header, &QAbstractButton::clicked, this, [this, title] {
            m_model.toggle(title);
            applyExpansion();
        });
        auto* rows = new QWidget;
        rows->setObjectName(QStringLiteral("paletteSectionRows"));
        rows->setProperty(namePropertyName, title);
        auto* rowLayout = new QVBoxLayout(rows);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        for (const QString& type : entry.names)
            rowLayout->addWidget(new TypeRow(this, type));
        list->addWidget(header);
        list->addWidget(rows);
        // Only once it has a parent: a parentless widget shown is a window of its own.
        rows->setVisible(m_model.showsRows(title));
        // shown records the state the widgets start in, which is the baseline applyExpansion
        // compares against; the animation slot starts empty.
        m_sections.append({title, header, rows, m_model.showsRows(title), {}});
    }
    // The stretch keeps the sections packed at the top when they are shorter than the viewport.
    list->addStretch(1);
    m_scroll->setWidget(m_list);
    // setWidget turns the fill on; the panel's rounded body shows through instead.
    m_list->setAutoFillBackground(false);
}

void SurfacePaletteView::applyExpansion()
{
    // Every header refreshes its chevron even when its rows do not change, because opening a first
    // section from the untouched state turns its chevron down while its rows stay shown.
    for (SectionWidgets& section : m_sections) {
        section.header->updateSymbol();
        const bool shown = m_model.showsRows(section.title);
        if (shown == section.shown)
            continue;
        section.shown = shown;
        if (section.animation)
            section.animation->stop();  // deletes it
        QWidget* rows = section.rows;
        // Starting from the current height lets a toggle made mid-animation continue from where
        // the rows are; hidden rows start from 0.
        const int from = rows->isHidden() ? 0 : rows->height();
        auto* animation = new QPropertyAnimation(rows, "maximumHeight", rows);
        animation->setDuration(sectionAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(from);
        // Opening ends at the rows' size hint; closing ends at 0.
        animation->setEndValue(shown ? rows->sizeHint().height() : 0);
        // The height is clamped before the rows are shown so they do not appear at full height
        // first, and closing rows stay visible until the collapse ends.
        rows->setMaximumHeight(from);
        rows->setVisible(true);
        // Lifting the cap lets the rows grow later, and closed rows are hidden at the end. An
        // animation stopped by a newer toggle does not emit finished, so the newer animation's
        // handler settles the rows.
        connect(animation, &QPropertyAnimation::finished, rows, [rows, shown] {
            rows->setMaximumHeight(QWIDGETSIZE_MAX);
            rows->setVisible(shown);
        });
        section.animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void SurfacePaletteView::keyPressEvent(QKeyEvent* event)
{
    // Return in the filter field does nothing, here or further up.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reached from a TypeRow's release; everything after the click is left to the model.
void SurfacePaletteView::insert(const QString& type) { m_model.insert(type); }

QList<QWidget*> SurfacePaletteView::sectionHeaders() const
{
    QList<QWidget*> result;
    for (const SectionWidgets& section : m_sections)
        result << section.header;
    return result;
}

QList<QWidget*> SurfacePaletteView::rows() const
{
    // Empty before the first rebuild and whenever the catalog is unavailable.
    return m_list ? m_list->findChildren<QWidget*>(QStringLiteral("paletteRow")) : QList<QWidget*>{};
}

QWidget* SurfacePaletteView::header(const QString& title) const
{
    for (const SectionWidgets& section : m_sections)
        if (section.title == title)
            return section.header;
    return nullptr;
}

QWidget* SurfacePaletteView::row(const QString& type) const
{
    // A linear search by the name property; the first match wins.
    for (QWidget* candidate : rows())
        if (candidate->property(namePropertyName).toString() == type)
            return candidate;
    return nullptr;
}

QMimeData* SurfacePaletteView::dragData(const QString& type) const
{
    // Returned to the caller; TypeRow hands it to QDrag, which takes ownership.
    auto* data = new QMimeData;
    data->setText(SurfacePaletteModel::dragText(type));
    return data;
}

QPixmap SurfacePaletteView::dragPreview(const QString& type) const
{
    // The type name doubles as the label shown in the preview, next to the type's symbol.
    return surfaceDragPreview(type, SurfaceComponentSpec::symbolName(type), *this);
}
