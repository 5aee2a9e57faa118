/*
 * Recognises a chat request for a data page by plain substring tests on the lower-cased message. A
 * verb, a table name from the given list, a page word and a view keyword must all appear, or there
 * is no request. The first matching table wins, and the view type follows fixed keyword
 * priorities. An optional day count, split word and time chart kind are read from the same text,
 * with Text helpers measuring numbers and words in whole grapheme clusters rather than code units.
 */
#include "state/chat/DesignRequestParser.h"

#include "common/Text.h"

namespace DesignRequestParser {

namespace {

// These are plain substrings, so "add" also matches inside longer words. "new " keeps its trailing
// space.
const QStringList verbs{QStringLiteral("create"), QStringLiteral("make"),     QStringLiteral("add"),
                        QStringLiteral("build"),  QStringLiteral("generate"), QStringLiteral("new "),
                        QStringLiteral("update"), QStringLiteral("change"),   QStringLiteral("show"),
                        QStringLiteral("put")};
const QStringList pageWords{QStringLiteral("page"), QStringLiteral("dashboard"), QStringLiteral("view")};
const QStringList newPagePhrases{QStringLiteral("new page"), QStringLiteral("create a page"),
                                 QStringLiteral("add a page"), QStringLiteral("another page"),
                                 QStringLiteral("second page")};
const QStringList timeRangeWords{QStringLiteral("last "), QStringLiteral("past ")};
const QStringList timeChartPhrases{QStringLiteral("over time"), QStringLiteral("trend"), QStringLiteral("timeline")};
const QStringList perPeriodPhrases{QStringLiteral("per day"), QStringLiteral("per week"), QStringLiteral("per month")};

bool containsAny(const QString& text, const QStringList& words)
{
    for (const QString& word : words)
        if (text.contains(word))
            return true;
    return false;
}

// The order decides the type. "dashboard" wins over everything. "table" counts only without
// "view", since "view" means charts. For example, "table view" gives charts, and "grid" gives
// table only when no earlier keyword is present.
std::optional<QString> viewTypeOf(const QString& text)
{
    if (text.contains(QStringLiteral("dashboard")))
        return QStringLiteral("dashboard");
    if (text.contains(QStringLiteral("table")) && !text.contains(QStringLiteral("view")))
        return QStringLiteral("table");
    if (text.contains(QStringLiteral("chart")) || text.contains(QStringLiteral("view")))
        return QStringLiteral("charts");
    if (text.contains(QStringLiteral("grid")))
        return QStringLiteral("table");
    return std::nullopt;
}

// Only ASCII digits read as a number; other numerals end the attempt.
std::optional<qint64> asciiDecimal(const QString& digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Overflow is checked before multiplying, so value*10+digit never passes the qint64
        // maximum. A run of twenty nines returns nothing instead of wrapping.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QString> splitOf(const QString& text)
{
    const qsizetype at = text.indexOf(QStringLiteral("per "), 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // Only the first 24 characters after "per " are examined. The first space-separated word must
    // be at least 3 characters long, so "per us" gives nothing and "per region" gives "region".
    const QString window = Text::graphemePrefix(text.mid(at + 4), 24);
    const QStringList pieces = window.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || Text::graphemeCount(pieces.front()) < 3)
        return std::nullopt;
    return pieces.front();
}

}  // namespace

std::optional<qint64> timeRange(const QString& lowercasedMessage)
{
    for (const QString& word : timeRangeWords) {
        const qsizetype at = lowercasedMessage.indexOf(word, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // The run counts whole characters whose first code point has a numeric value.
        QString run;
        // Collects the run of numeric characters right after the word. Digits of other scripts
        // join the run, but asciiDecimal then rejects the whole run and the next word is tried.
        for (const QString& cluster : Text::graphemeClusters(lowercasedMessage.mid(at + word.size()))) {
            if (!Text::hasNumericType(Text::firstCodePoint(cluster)))
                break;
            run += cluster;
        }
        const auto number = asciiDecimal(run);
        // A zero or unreadable count moves on to "past ". For example, "last 0 days, past 7 days"
        // gives 7.
        if (!number || *number < 1)
            continue;
        // The count is capped, so "last 99999 days" gives 3650.
        return std::min<qint64>(*number, 3650);
    }
    return std::nullopt;
}

std::optional<Request> parse(const QString& message, const QStringList& tables)
{
    const QString text = Text::lowercased(message);
    if (!containsAny(text, verbs))
        return std::nullopt;

    std::optional<QString> table;
    for (const QString& name : tables) {
        const QString t = Text::lowercased(name);
        if (t.isEmpty())
            continue;
        // A one-letter "s" table has no singular: an empty one would match anything.
        if (text.contains(t) || (t.size() > 1 && t.endsWith(QLatin1Char('s')) && text.contains(t.chopped(1)))) {
            table = name;
            break;
        }
    }
    if (!table || !containsAny(text, pageWords))
        return std::nullopt;
    const auto viewType = viewTypeOf(text);
    if (!viewType)
        return std::nullopt;

    Request request;
    request.table = *table;
    request.viewType = *viewType;
    request.newPage = containsAny(text, newPagePhrases);
    // For example, table "Orders" with view "charts" gives slug "orders-charts". Without a
    // new-page phrase the slug is "current".
    request.slug = request.newPage ? Text::lowercased(*table) + QLatin1Char('-') + *viewType : QStringLiteral("current");
    request.timeRange = timeRange(text);
    request.splitBy = splitOf(text);
    // A time chart is chosen by a time phrase, a recognised day count or a per-day/week/month
    // phrase, so "last 30 days" alone is enough.
    if (containsAny(text, timeChartPhrases) || request.timeRange || containsAny(text, perPeriodPhrases))
        request.chartKind = QStringLiteral("time");
    return request;
}

}  // namespace DesignRequestParser
