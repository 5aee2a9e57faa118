#include "GuiTest.h"
#include "common/Platform.h"
#include "support/TestSupport.h"
#include "ui/common/SymbolIcon.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using SymbolIconTest = GuiTest::ShippedResourcesTest;

// Share of pixels of the image that are opaque, and whether every opaque one has `color`.
struct Ink {
    double coverage = 0;
    bool onlyColor = true;
};
Ink ink(const QImage& source, const QColor& color)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Ink result;
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (pixel.alpha() < 250)
                continue;
            ++opaque;
            if (qAbs(pixel.red() - color.red()) > 2 || qAbs(pixel.green() - color.green()) > 2 ||
                qAbs(pixel.blue() - color.blue()) > 2)
                result.onlyColor = false;
        }
    result.coverage = double(opaque) / (image.width() * image.height());
    return result;
}

// The names every window of the workspace asks for.
const QStringList usedSymbols = {
    "checkmark.circle.fill", "chevron.up.chevron.down", "doc.text", "doc.richtext",
    "exclamationmark.triangle.fill", "folder", "folder.badge.plus", "gearshape", "globe", "paintpalette",
    "pencil", "pencil.and.outline", "play.rectangle", "plus", "plus.circle", "plus.rectangle.on.folder",
    "questionmark.diamond", "slider.horizontal.3", "sparkles", "stop.circle", "tablecells", "trash",
    "wand.and.stars", "xmark.circle", "arrow.clockwise", "arrow.counterclockwise", "arrow.up.circle.fill",
    "chart.bar",
    // The inspector's property rows.
    "exclamationmark.triangle",
    // The design form's colour rows.
    "arrow.uturn.backward",
    // The settings tab's option and export rows.
    "largecircle.fill.circle", "circle", "square.and.arrow.up.on.square", "curlybraces.square",
    // The editor outline: its controls, its menu and every component type.
    "chevron.right", "chevron.down", "plus.square.on.square", "square.grid.2x2", "arrow.up", "arrow.down",
    "square.dashed", "rectangle.split.2x1", "rectangle.split.3x1", "textformat", "rectangle.and.hand.point.up.left",
    "star", "textbox", "checkmark.square", "switch.2", "rectangle.bottomthird.inset.filled",
    "tag", "sidebar.left", "chevron.down.square", "macwindow", "rectangle.leadinghalf.inset.filled",
    "chevron.down.circle", "questionmark.circle", "bell", "circle.dashed",
    "chevron.left.forwardslash.chevron.right", "exclamationmark.octagon", "arrow.triangle.branch", "tray",
    "person.crop.circle", "list.bullet", "capsule", "text.alignleft", "macwindow.on.rectangle",
    "rectangle.topthird.inset.filled", "circle.hexagongrid.circle", "command", "creditcard",
    "photo.on.rectangle.angled", "text.justify", "rectangle.grid.3x2", "bubble.left.and.bubble.right",
    "square.and.pencil", "map", "tablecells.badge.ellipsis", "scribble.variable", "flowchart",
    "rectangle.righthalf.inset.filled", "bell.badge",
    // The visual editor's toolbar.
    "plus.square.dashed", "cursorarrow.and.square.on.square.dashed",
    // The header and footer editor.
    "menubar.rectangle", "rectangle.dock", "minus.circle",
    // The database tab.
    "cylinder", "cylinder.fill", "arrow.triangle.2.circlepath", "bolt.slash",
    // The inspector's multi-selection form.
    "rectangle.on.rectangle",
    // The component palette.
    "shippingbox", "xmark.circle.fill"};

}  // namespace

TEST_F(SymbolIconTest, EveryUsedSymbolHasAThemeNameAndADrawingOfItsOwn)
{
    const QRegularExpression freedesktopName(QStringLiteral("^[a-z]+(-[a-z]+)*$"));
    const QColor tint(200, 30, 40);
    for (const QString& symbol : usedSymbols) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(SymbolIcon::isKnown(symbol));
        EXPECT_TRUE(freedesktopName.match(SymbolIcon::themeName(symbol)).hasMatch()) << SymbolIcon::themeName(symbol).toStdString();
        const QString path = SymbolIcon::fallbackPath(symbol);
        ASSERT_EQ(path, TestSupport::resourcesDir() + "/icons/" + symbol + ".svg");
        EXPECT_TRUE(QSvgRenderer(path).isValid());
        // Drawn in the tint alone and neither blank nor a filled square.
        const Ink drawn = ink(SymbolIcon::pixmap(symbol, 48, tint).toImage(), tint);
        EXPECT_TRUE(drawn.onlyColor);
        EXPECT_GT(drawn.coverage, 0.04);
        EXPECT_LT(drawn.coverage, 0.7);
    }
    // Nothing in the table that no window uses.
    QStringList tableNames;
    for (const SymbolIcon::Symbol& entry : SymbolIcon::symbols())
        tableNames << entry.name;
    tableNames.sort();
    QStringList expected = usedSymbols;
    expected.sort();
    EXPECT_EQ(tableNames, expected);
}

TEST_F(SymbolIconTest, UnknownNamesGiveNothing)
{
    for (const QString& name : {QString(), QStringLiteral("Doc.text"), QStringLiteral("doc.text "),
                                QStringLiteral("../icons/doc.text"), QStringLiteral("gear")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(SymbolIcon::isKnown(name));
        EXPECT_TRUE(SymbolIcon::fallbackPath(name).isEmpty());
        EXPECT_TRUE(SymbolIcon::icon(name).isNull());
        EXPECT_TRUE(SymbolIcon::pixmap(name, 24).isNull());
    }
}

TEST_F(SymbolIconTest, FilledSymbolsKeepTheirMarksOpen)
{
    // The mark inside a filled symbol is a hole, so it shows the background in
    // light and dark alike; the ring around it is ink.
    struct Case {
        const char* symbol;
        QPointF hole;  // in the 24-unit drawing
        QPointF ink;
    };
    const Case cases[] = {
        {"checkmark.circle.fill", {10.8, 14.6}, {12, 3.5}},
        {"exclamationmark.triangle.fill", {12, 17.2}, {12, 5.5}},
        {"arrow.up.circle.fill", {12, 15}, {12, 3.5}},
        {"xmark.circle.fill", {12, 12}, {12, 3.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const QImage image = SymbolIcon::pixmap(c.symbol, 96, Qt::black).toImage();
        const auto at = [&](QPointF p) { return qAlpha(image.pixel(int(p.x() * 4), int(p.y() * 4))); };
        EXPECT_EQ(at(c.hole), 0);
        EXPECT_EQ(at(c.ink), 255);
    }
}

TEST_F(SymbolIconTest, ButtonsAndLabelsCarryTheNameAndIconsFollowThePalette)
{
    QToolButton button;
    SymbolIcon::apply(&button, QStringLiteral("trash"));
    EXPECT_EQ(SymbolIcon::symbolOf(&button), QStringLiteral("trash"));
    EXPECT_FALSE(button.icon().isNull());
    QLabel label;
    SymbolIcon::apply(&label, QStringLiteral("globe"), 32);
    EXPECT_EQ(SymbolIcon::symbolOf(&label), QStringLiteral("globe"));
    EXPECT_FALSE(label.pixmap().isNull());
    EXPECT_LE(label.pixmap().width(), 32 * label.devicePixelRatioF());
    EXPECT_EQ(SymbolIcon::symbolOf(nullptr), QString());

    // Our own drawing, made once, paints in the text colour of the moment.
    QString drawnByUs;
    for (const SymbolIcon::Symbol& entry : SymbolIcon::symbols())
        if (!QIcon::hasThemeIcon(entry.themeName)) {
            drawnByUs = entry.name;
            break;
        }
    if (drawnByUs.isEmpty())
        GTEST_SKIP() << "the desktop theme has every icon";
    const QIcon icon = SymbolIcon::icon(drawnByUs);
    for (const QColor& text : {QColor(10, 160, 20), QColor(230, 230, 235)}) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, text);
        GuiTest::PaletteScope scope(palette);
        EXPECT_TRUE(ink(icon.pixmap(48).toImage(), text).onlyColor) << text.name().toStdString();
    }
    // Sharp on a high-density screen: twice the pixels, not twice the size.
    const QPixmap dense = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(dense.size(), QSize(32, 32));
    EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(16, 16));

    // An asked-for tint wins over the palette and fades when disabled.
    const QImage tinted = SymbolIcon::icon(drawnByUs, QColor(0, 0, 255)).pixmap(QSize(48, 48), QIcon::Disabled).toImage();
    int maxAlpha = 0;
    for (int y = 0; y < tinted.height(); ++y)
        for (int x = 0; x < tinted.width(); ++x)
            maxAlpha = qMax(maxAlpha, qAlpha(tinted.pixel(x, y)));
    EXPECT_GT(maxAlpha, 60);
    EXPECT_LT(maxAlpha, 140);
}

TEST_F(SymbolIconTest, EachDrawingIsMadeOncePerSizeColourAndDensity)
{
    // Icons are painted again with every repaint of their widget: the drawing
    // is read and rendered once for each size, colour and pixel density. A
    // drawing changed on disk shows where nothing was drawn before, so a
    // repeat that still shows the old one came from the cache.
    TestSupport::TempDir resources;
    const QString file = resources.write(QStringLiteral("icons/trash.svg"),
                                         TestSupport::readFile(SymbolIcon::fallbackPath(QStringLiteral("trash"))));
    Platform::setResourcesDirectoryOverride(resources.path());
    const QColor tint(3, 90, 170);
    const QImage first = SymbolIcon::pixmap(QStringLiteral("trash"), 40, tint).toImage();
    ASSERT_LT(ink(first, tint).coverage, 0.7);
    resources.write(QStringLiteral("icons/trash.svg"),
                    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                    R"(<rect width="24" height="24" fill="currentColor"/></svg>)");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(SymbolIcon::pixmap(QStringLiteral("trash"), 40, tint).toImage(), first);

    struct Case {
        const char* name;
        int size;
        QColor tint;
        qreal dpr;
    };
    const Case others[] = {
        {"another size", 41, tint, 1.0},
        {"another colour", 40, QColor(3, 90, 171), 1.0},
        {"another opacity", 40, QColor(3, 90, 170, 128), 1.0},
        {"another density", 40, tint, 2.0},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        const QPixmap drawn = SymbolIcon::pixmap(QStringLiteral("trash"), c.size, c.tint, c.dpr);
        EXPECT_EQ(drawn.deviceIndependentSize(), QSizeF(c.size, c.size));
        EXPECT_EQ(drawn.devicePixelRatio(), c.dpr);
        // The square of the new drawing, edge to edge.
        EXPECT_EQ(qAlpha(drawn.toImage().pixel(0, 0)), c.tint.alpha());
    }
}

TEST_F(SymbolIconTest, GalleryScreenshots)
{
    for (const bool dark : {false, true}) {
        GuiTest::PaletteScope scope(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        QWidget gallery;
        gallery.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&gallery);
        int index = 0;
        for (const SymbolIcon::Symbol& entry : SymbolIcon::symbols()) {
            auto* icon = new QLabel;
            SymbolIcon::apply(icon, entry.name, 32);
            auto* name = new QLabel(entry.name);
            grid->addWidget(icon, index / 4, (index % 4) * 2);
            grid->addWidget(name, index / 4, (index % 4) * 2 + 1);
            ++index;
        }
        gallery.resize(gallery.sizeHint());
        EXPECT_TRUE(GuiTest::saveScreenshot(gallery, dark ? "symbol-icons-dark.png" : "symbol-icons-light.png"));
    }
}
