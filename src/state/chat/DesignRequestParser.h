#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Recognises a chat message that asks for a data page ("create a page with a
// downloads chart for the last 30 days") by keyword containment alone; no
// language model is involved. Pure; callable from any thread.
namespace DesignRequestParser {

struct Request {
    bool newPage = false;
    QString slug;      // "<table>-<viewType>" for a new page, else "current"
    QString table;     // spelled as passed in
    QString viewType;  // "dashboard", "charts" or "table"
    std::optional<QString> chartKind;  // "time"
    std::optional<qint64> timeRange;   // days, 1 to 3650
    std::optional<QString> splitBy;    // the word after "per "

    bool operator==(const Request&) const = default;
};

// `tables` in schema order; the first matching name wins.
std::optional<Request> parse(const QString& message, const QStringList& tables);

// The number of days after "last " or "past " in a lower-cased message.
std::optional<qint64> timeRange(const QString& lowercasedMessage);

}  // namespace DesignRequestParser
