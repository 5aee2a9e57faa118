#include "common/ModelText.h"

#include <QTextBoundaryFinder>

namespace ModelText {

namespace {

// A brace counts only when it is a character of its own: a grapheme boundary
// on both sides (a following combining mark, or a preceding prepended mark,
// joins it to another character).
bool standsAlone(QTextBoundaryFinder& finder, qsizetype at)
{
    finder.setPosition(at);
    if (!finder.isAtBoundary())
        return false;
    finder.setPosition(at + 1);
    return finder.isAtBoundary();
}

}  // namespace

std::optional<QString> bracedSpan(const QString& text)
{
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype open = trimmed.indexOf(u'{');
    while (open >= 0 && !standsAlone(finder, open))
        open = trimmed.indexOf(u'{', open + 1);
    qsizetype close = trimmed.lastIndexOf(u'}');
    while (close >= 0 && !standsAlone(finder, close))
        close = close == 0 ? -1 : trimmed.lastIndexOf(u'}', close - 1);
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    return trimmed.mid(open, close - open + 1);
}

}  // namespace ModelText
