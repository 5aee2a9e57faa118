#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

// The symbols the windows name ("doc.text", "gearshape", …), drawn from the
// desktop theme's icon of the same meaning, else from our own monochrome SVG
// in resources/icons/<symbol>.svg, tinted with the palette's text colour (or
// a colour the caller gives). Widgets that show a symbol carry its name in
// the `symbolName` property, so tests can check what is shown without pixels.
class SymbolIcon {
public:
    static constexpr const char* propertyName = "symbolName";

    struct Symbol {
        QString name;       // the symbol's own name
        QString themeName;  // freedesktop icon name of the same meaning
    };

    // Every symbol the windows use, each once.
    static const QList<Symbol>& symbols();
    static bool isKnown(const QString& symbol);
    // The freedesktop name, or empty for an unknown symbol.
    static QString themeName(const QString& symbol);
    // Our own drawing of the symbol; empty when it is unknown or the file is missing.
    static QString fallbackPath(const QString& symbol);

    // The theme's icon when the theme has it (and no tint is asked for),
    // else our drawing, tinted at paint time so it follows palette changes.
    // Empty for an unknown symbol.
    static QIcon icon(const QString& symbol, const QColor& tint = {});
    // Our drawing at `size` logical pixels, tinted (palette text colour by default).
    static QPixmap pixmap(const QString& symbol, int size, const QColor& tint = {}, qreal devicePixelRatio = 1.0);

    // Shows the symbol on a button or label and records its name.
    static void apply(QAbstractButton* button, const QString& symbol, const QColor& tint = {});
    static void apply(QLabel* label, const QString& symbol, int size, const QColor& tint = {});
    // The symbol a widget shows (its `symbolName` property); empty when none.
    static QString symbolOf(const QWidget* widget);
};
