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
#include <QSvgRenderer>

namespace {

// The drawing's text with every "currentColor" made `color`: the renderer
// has no notion of an inherited colour, and tinting by text keeps the holes
// of the filled symbols transparent.
QByteArray svgText(const QString& symbol, const QColor& color)
{
    const QString path = SymbolIcon::fallbackPath(symbol);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return text;
}

QPixmap render(const QString& symbol, const QSize& size, const QColor& color, qreal dpr)
{
    QSvgRenderer renderer(svgText(symbol, color));
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square drawing, centred in whatever box is asked for.
    const int side = qMin(size.width(), size.height());
    renderer.render(&painter, QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
    if (color.alphaF() < 1.0) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), QColor(0, 0, 0, color.alpha()));
    }
    return pixmap;
}

QColor paletteTint(QIcon::Mode mode)
{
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
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(m_symbol, rect.size(), colorFor(mode), dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return render(m_symbol, size, colorFor(mode), 1.0);
    }
    // `size` arrives in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
        return render(m_symbol, logical, colorFor(mode), scale);
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_tint); }
    QString key() const override { return QStringLiteral("varnelith-symbol"); }
    QString iconName() override { return m_symbol; }

private:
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
        {QStringLiteral("plus.square.dashed"), QStringLiteral("insert-object")},
        {QStringLiteral("cursorarrow.and.square.on.square.dashed"), QStringLiteral("edit-select")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("view-restore")},
        {QStringLiteral("rectangle.dock"), QStringLiteral("view-split-top-bottom")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
    };
    return table;
}

bool SymbolIcon::isKnown(const QString& symbol) { return !themeName(symbol).isEmpty(); }

QString SymbolIcon::themeName(const QString& symbol)
{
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
    return Platform::resourcePath(QStringLiteral("icons/") + symbol + QStringLiteral(".svg"));
}

QIcon SymbolIcon::icon(const QString& symbol, const QColor& tint)
{
    if (!isKnown(symbol))
        return {};
    if (QIcon::hasThemeIcon(themeName(symbol)))
        return QIcon::fromTheme(themeName(symbol));
    return QIcon(new SymbolIconEngine(symbol, tint));
}

QPixmap SymbolIcon::pixmap(const QString& symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    return render(symbol, QSize(size, size), tint.isValid() ? tint : paletteTint(QIcon::Normal), devicePixelRatio);
}

void SymbolIcon::apply(QAbstractButton* button, const QString& symbol, const QColor& tint)
{
    button->setProperty(propertyName, symbol);
    button->setIcon(icon(symbol, tint));
}

void SymbolIcon::apply(QLabel* label, const QString& symbol, int size, const QColor& tint)
{
    label->setProperty(propertyName, symbol);
    label->setPixmap(icon(symbol, tint).pixmap(QSize(size, size), label->devicePixelRatioF()));
}

QString SymbolIcon::symbolOf(const QWidget* widget)
{
    return widget ? widget->property(propertyName).toString() : QString();
}
