/*
 * Factory functions for the widgets the workspace sheets share. Each one returns an unparented
 * widget that the caller places in a layout or parents. The labels use plain-text format, so
 * markup in the text is shown literally.
 */
#include "ui/workspace/SheetContent.h"

#include "ui/common/TabStyle.h"
#include "ui/common/TextStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace SheetContent {

QLabel* headline(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    TabStyle::apply(label, TabStyle::Kind::headline);
    return label;
}

QLabel* note(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TabStyle::apply(label, TabStyle::Kind::caption);
    TabStyle::makeSecondary(label);
    return label;
}

QLabel* warning(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TabStyle::apply(label, TabStyle::Kind::caption);
    QPalette palette = label->palette();
    // Only the WindowText role is set, for every colour group, so the label's text turns red while
    // the rest of its palette is unchanged.
    palette.setColor(QPalette::WindowText, red(palette));
    label->setPalette(palette);
    return label;
}

QPushButton* button(const QString& title, const QString& objectName)
{
    auto* pushButton = new QPushButton(title);
    pushButton->setObjectName(objectName);
    pushButton->setAutoDefault(false);
    pushButton->setDefault(false);
    return pushButton;
}

QColor red(const QPalette& palette) { return TextStyle::destructiveColor(palette); }

void makeDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    const QColor destructive = red(palette);
    // Only the active and inactive groups turn red, so a disabled button keeps the palette's
    // disabled text colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, destructive);
    button->setPalette(palette);
}

// Inserts U+2060 after each en dash (U+2013) that is followed by a non-space, e.g. "0–9" keeps its
// digits together. A dash at the end or before a space is left alone, so normal breaks remain.
QString keepingRangesTogether(const QString& text)
{
    static const QChar wordJoiner(0x2060);
    QString shown;
    shown.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown += text.at(i);
        if (text.at(i) == QChar(0x2013) && i + 1 < text.size() && !text.at(i + 1).isSpace())
            shown += wordJoiner;
    }
    return shown;
}

}  // namespace SheetContent
