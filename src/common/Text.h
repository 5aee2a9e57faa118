#pragma once

#include "common/RegularFile.h"

#include <QString>
#include <QStringList>
#include <optional>

// Unicode text rules shared by every subsystem. Counts are in user-perceived
// characters (grapheme clusters) and comparisons never depend on the process
// locale unless the name says "localized".
struct UStringSearch;  // the text search of the Unicode library

namespace Text {

// Canonical equivalence: equal after NFC normalisation.
bool canonicallyEqual(const QString& a, const QString& b);
QString nfc(const QString& text);

QStringList graphemeClusters(const QString& text);
qsizetype graphemeCount(const QString& text);
QString graphemePrefix(const QString& text, qsizetype count);

// Full, locale-independent case mappings ("ß" upper-cases to "SS").
QString lowercased(const QString& text);
QString uppercased(const QString& text);

// Per-code-point Unicode properties.
bool isAlphabetic(char32_t codePoint);
bool hasNumericType(char32_t codePoint);  // any numeric type: decimal, digit or numeric
std::optional<double> numericValue(char32_t codePoint);
char32_t firstCodePoint(const QString& text);

// Case-blind, digit runs compared by value ("file2" < "file10"), as a file
// browser sorts. Negative, zero or positive.
int localizedStandardCompare(const QString& a, const QString& b);
// Whether `part` occurs in `text` by the user's language, ignoring case and
// accents ("cafe" in "Café"). Nothing is contained in an empty text and an
// empty part is contained nowhere.
bool localizedStandardContains(const QString& text, const QString& part);
// `localizedStandardContains` for one part tried against many texts: the
// search is prepared once, which is most of the cost of a single test.
class StandardSearch {
public:
    explicit StandardSearch(const QString& part);
    ~StandardSearch();
    StandardSearch(const StandardSearch&) = delete;
    StandardSearch& operator=(const StandardSearch&) = delete;
    // Whether the part occurs in `text`, as localizedStandardContains(text, part).
    bool foundIn(const QString& text) const;

private:
    QString m_part;
    ::UStringSearch* m_search = nullptr;  // none without a collator: plain case folding then
};
// Plain collation in the user's language.
int localizedCompare(const QString& a, const QString& b);
// Unicode scalar order (UTF-16 order differs above the BMP).
int codePointCompare(const QString& a, const QString& b);

// Strict UTF-8: nothing when the bytes are not valid UTF-8 (QString::fromUtf8
// would quietly substitute U+FFFD).
std::optional<QString> decodeUtf8(const QByteArray& bytes);
// A regular file's text, or nothing when it cannot be read, is no regular
// file or is not valid UTF-8 (see RegularFile for `links`).
std::optional<QString> readUtf8File(const QString& path, RegularFile::Links links = RegularFile::Links::follow);

// The shortest text that reads back as the same double, with ".0" added to
// whole numbers ("1.0", "0.5", "1000.0", "1e+21"): a script and a reader both
// see a floating-point number.
QString shortestDecimal(double value);

// Free text → identifier such as a page slug or a table name. May be empty,
// may start with a digit and may hold non-ASCII letters: callers check the
// pattern.
QString normalizedIdentifier(const QString& text);

// A new random UUID in upper-case text, e.g. "0F8FAD5B-D9CB-469F-A165-70867728950E".
QString newUUID();

}  // namespace Text
