/*
 * Turns a symbol name into an icon or pixmap. The table maps each known name to a desktop theme
 * icon name. icon prefers that theme icon when the theme has it; otherwise it wraps an engine that
 * paints the bundled SVG, recoloured by replacing its currentColor text and cached per symbol,
 * size, colour and pixel ratio. The engine picks its colour at each paint, from a fixed tint or,
 * without one, from the application palette by icon mode. The apply helpers also record the symbol
 * in a widget property that symbolOf reads back.
 */
#include "ui/common/SymbolIcon.h"

#include "common/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// The drawing's text with every "currentColor" made `color`: the renderer
// has no notion of an inherited colour, and tinting by text keeps the holes
// of the filled symbols transparent.
QByteArray svgText(const QString& symbol, const QColor& color)
{
    // An unknown symbol or an unreadable file yields empty text, which the renderer in render then
    // rejects as invalid.
    const QString path = SymbolIcon::fallbackPath(symbol);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // The hex name carries no alpha, so a tint with alpha 102 still writes an opaque #rrggbb;
    // render applies the alpha afterwards.
    text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return text;
}

QPixmap render(const QString& symbol, const QSize& size, const QColor& color, qreal dpr)
{
    // An empty size or a name missing from the table gives a null pixmap before any file is
    // touched.
    if (size.isEmpty() || !SymbolIcon::isKnown(symbol))
        return {};
    // Icons are painted with every repaint of their widget: each drawing is
    // read and rendered once per size, colour and pixel density.
    const QString key = QStringLiteral("varnelith-symbol/%1/%2x%3/%4/%5")
                            .arg(symbol)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(dpr);
    // The cache is bounded, so an entry may be dropped and this path renders it again.
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // One renderer per miss; its text is already tinted, so the colour is baked into the pixmap.
    QSvgRenderer renderer(svgText(symbol, color));
    if (!renderer.isValid())
        return {};
    // The buffer is in device pixels: a 16x16 request at ratio 2 gets 32x32 pixels, drawn on a
    // 16x16 logical surface.
    pixmap = QPixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // Cleared to transparent first, since a new pixmap's contents are undefined.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square drawing, centred in whatever box is asked for.
    const int side = qMin(size.width(), size.height());
    // For a 20x16 box the side is 16, so the drawing goes at (2, 0), 16 wide.
    renderer.render(&painter, QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
    // The drawing was painted opaque; DestinationIn scales each pixel by the tint's alpha, so
    // alpha 102 leaves every painted pixel at 40% of its coverage.
    if (color.alphaF() < 1.0) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), QColor(0, 0, 0, color.alpha()));
    }
    painter.end();
    // Stored only after a successful render, so a drawing that fails to load is retried on each
    // call.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QColor paletteTint(QIcon::Mode mode)
{
    // The application palette, not the widget's, so a widget with its own palette still gets the
    // global colour.
    const QPalette palette = QApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    default:
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

// Paints our drawing in the colour of the moment, so an icon made once
// follows a switch between light and dark.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString symbol, QColor tint) : m_symbol(std::move(symbol)), m_tint(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The target's own ratio, so painting onto a high-density window gets a sharp pixmap;
        // without a device, ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(m_symbol, rect.size(), colorFor(mode), dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Always at ratio 1, so the size counts as both logical and device pixels.
        return render(m_symbol, size, colorFor(mode), 1.0);
    }
    // `size` arrives in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Back to logical size for the cache key: 32x32 at scale 2 becomes 16x16, rendered at
        // ratio 2 into 32x32 pixels again.
        const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
        return render(m_symbol, logical, colorFor(mode), scale);
    }
    // The copy keeps the same symbol and tint, an invalid tint included, so it still follows the
    // palette.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_tint); }
    QString key() const override { return QStringLiteral("varnelith-symbol"); }
    QString iconName() override { return m_symbol; }

private:
    // Without a tint the colour follows the palette by mode. With one, only the disabled mode
    // changes it, to 40% of its alpha, so an opaque tint becomes alpha 0.4 (102 of 255).
    QColor colorFor(QIcon::Mode mode) const
    {
        if (!m_tint.isValid())
            return paletteTint(mode);
        if (mode != QIcon::Disabled)
            return m_tint;
        QColor faded = m_tint;
        faded.setAlphaF(faded.alphaF() * 0.4);
        return faded;
    }

    QString m_symbol;
    QColor m_tint;
};

}  // namespace

// Each entry pairs a symbol name with a desktop theme icon name; several symbols share one theme
// name, as "plus" and "plus.circle" both map to "list-add".
const QList<SymbolIcon::Symbol>& SymbolIcon::symbols()
{
    static const QList<Symbol> table = {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("bolt.slash"), QStringLiteral("network-offline")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-presentation")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("pan-down")},
        {QStringLiteral("circle"), QStringLiteral("radio")},
        {QStringLiteral("curlybraces.square"), QStringLiteral("text-x-script")},
        {QStringLiteral("cylinder"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("cylinder.fill"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("globe"), QStringLiteral("web-browser")},
        {QStringLiteral("largecircle.fill.circle"), QStringLiteral("radio-checked")},
        {QStringLiteral("paintpalette"), QStringLiteral("preferences-desktop-theme")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("pencil.and.outline"), QStringLiteral("accessories-text-editor")},
        {QStringLiteral("play.rectangle"), QStringLiteral("media-playback-start")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add")},
        {QStringLiteral("plus.rectangle.on.folder"), QStringLiteral("document-new")},
        {QStringLiteral("questionmark.diamond"), QStringLiteral("dialog-question")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other")},
        {QStringLiteral("sparkles"), QStringLiteral("emblem-favorite")},
        {QStringLiteral("square.and.arrow.up.on.square"), QStringLiteral("document-send")},
        {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("tablecells"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("system-run")},
        {QStringLiteral("xmark.circle"), QStringLiteral("edit-clear")},
        // The editor outline: its controls, menu and every component type.
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("edit-copy")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        {QStringLiteral("arrow.down"), QStringLiteral("go-down")},
        {QStringLiteral("square.dashed"), QStringLiteral("insert-object")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-split-left-right")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("view-list-icons")},
        {QStringLiteral("textformat"), QStringLiteral("format-text-bold")},
        {QStringLiteral("rectangle.and.hand.point.up.left"), QStringLiteral("input-mouse")},
        {QStringLiteral("star"), QStringLiteral("starred")},
        {QStringLiteral("textbox"), QStringLiteral("insert-text")},
        {QStringLiteral("checkmark.square"), QStringLiteral("checkbox")},
        {QStringLiteral("switch.2"), QStringLiteral("preferences-system-toggle")},
        {QStringLiteral("rectangle.bottomthird.inset.filled"), QStringLiteral("view-restore")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("sidebar.left"), QStringLiteral("view-left-pane")},
        {QStringLiteral("chevron.down.square"), QStringLiteral("view-list-tree")},
        {QStringLiteral("macwindow"), QStringLiteral("window")},
        {QStringLiteral("rectangle.leadinghalf.inset.filled"), QStringLiteral("view-left-close")},
        {QStringLiteral("chevron.down.circle"), QStringLiteral("arrow-down")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
        {QStringLiteral("bell"), QStringLiteral("preferences-desktop-notification")},
        {QStringLiteral("circle.dashed"), QStringLiteral("process-working")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("text-html")},
        {QStringLiteral("exclamationmark.octagon"), QStringLiteral("dialog-error")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("go-jump")},
        {QStringLiteral("tray"), QStringLiteral("mail-folder-inbox")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default")},
        {QStringLiteral("list.bullet"), QStringLiteral("format-list-unordered")},
        {QStringLiteral("capsule"), QStringLiteral("tag-new")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("macwindow.on.rectangle"), QStringLiteral("window-new")},
        {QStringLiteral("rectangle.topthird.inset.filled"), QStringLiteral("go-top")},
        {QStringLiteral("circle.hexagongrid.circle"), QStringLiteral("view-more")},
        {QStringLiteral("command"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("creditcard"), QStringLiteral("wallet-open")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("image-x-generic")},
        {QStringLiteral("text.justify"), QStringLiteral("format-justify-fill")},
        {QStringLiteral("rectangle.grid.3x2"), QStringLiteral("view-app-grid")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("user-available")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit-sign")},
        {QStringLiteral("map"), QStringLiteral("find-location")},
        {QStringLiteral("tablecells.badge.ellipsis"), QStringLiteral("view-form-table")},
        {QStringLiteral("scribble.variable"), QStringLiteral("draw-freehand")},
        {QStringLiteral("flowchart"), QStringLiteral("network-workgroup")},
        {QStringLiteral("rectangle.righthalf.inset.filled"), QStringLiteral("view-right-close")},
        {QStringLiteral("bell.badge"), QStringLiteral("notification-new")},
        {QStringLiteral("plus.square.dashed"), QStringLiteral("insert-object")},
        {QStringLiteral("cursorarrow.and.square.on.square.dashed"), QStringLiteral("edit-select")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("view-restore")},
        {QStringLiteral("rectangle.dock"), QStringLiteral("view-split-top-bottom")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        // The inspector's multi-selection form.
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("edit-select-all")},
        // The component palette.
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
    };
    return table;
}

// Known means present in the table, since every entry there has a non-empty theme name.
bool SymbolIcon::isKnown(const QString& symbol) { return !themeName(symbol).isEmpty(); }

QString SymbolIcon::themeName(const QString& symbol)
{
    // Built from the table on the first call and kept; if a name were listed twice, the later
    // entry would win.
    static const QHash<QString, QString> byName = [] {
        QHash<QString, QString> map;
        for (const Symbol& entry : symbols())
            map.insert(entry.name, entry.themeName);
        return map;
    }();
    return byName.value(symbol);
}

QString SymbolIcon::fallbackPath(const QString& symbol)
{
    if (!isKnown(symbol))
        return {};
    // The bundled drawing sits at icons/<name>.svg under the resource path; only names in the
    // table get a path.
    return Platform::resourcePath(QStringLiteral("icons/") + symbol + QStringLiteral(".svg"));
}

QIcon SymbolIcon::icon(const QString& symbol, const QColor& tint)
{
    if (!isKnown(symbol))
        return {};
    // A theme icon wins when the desktop theme has one, and then the tint is not applied; the
    // engine and its tint serve only when the theme lacks the name.
    if (QIcon::hasThemeIcon(themeName(symbol)))
        return QIcon::fromTheme(themeName(symbol));
    // QIcon takes the engine; each paint asks it for a pixmap in the colour of that moment.
    return QIcon(new SymbolIconEngine(symbol, tint));
}

QPixmap SymbolIcon::pixmap(const QString& symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    // Skips the theme and always renders the bundled drawing; with no valid tint it uses the
    // palette's normal text colour at the moment of the call.
    return render(symbol, QSize(size, size), tint.isValid() ? tint : paletteTint(QIcon::Normal), devicePixelRatio);
}

void SymbolIcon::apply(QAbstractButton* button, const QString& symbol, const QColor& tint)
{
    // The property records the symbol for symbolOf, whatever icon the theme ends up supplying.
    button->setProperty(propertyName, symbol);
    button->setIcon(icon(symbol, tint));
}

void SymbolIcon::apply(QLabel* label, const QString& symbol, int size, const QColor& tint)
{
    label->setProperty(propertyName, symbol);
    // The label holds a fixed pixmap, size by size at the label's own ratio, so it does not follow
    // later palette changes by itself. To pick up a new palette, a caller must call apply again,
    // as ContentUnavailableWidget and MenuLabelButton do on palette change.
    label->setPixmap(icon(symbol, tint).pixmap(QSize(size, size), label->devicePixelRatioF()));
}

QString SymbolIcon::symbolOf(const QWidget* widget)
{
    // A null widget, or one never given a symbol, yields an empty string.
    return widget ? widget->property(propertyName).toString() : QString();
}
