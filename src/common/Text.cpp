/*
 * Implements the Unicode text rules on top of Qt and ICU. Grapheme clusters come from
 * QTextBoundaryFinder, while case mapping, character properties, collation and accent-blind search
 * come from ICU. Three collators are opened lazily, once per process, from the current QLocale
 * name, with en_US used for the C or an empty locale name. Each collator carries its own mutex,
 * which every comparison and search holds while it calls into ICU. When a collator cannot be
 * opened, comparisons fall back to code-point order and searches to lower-cased substring tests.
 * normalizedIdentifier chains lowercasing, cluster splitting, property tests and graphemePrefix.
 */
#include "common/Text.h"

#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/ustring.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace Text {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool canonicallyEqual(const QString& a, const QString& b)
{
    // The direct comparison skips both normalisations when the texts are already identical code
    // unit for code unit.
    return a == b || nfc(a) == nfc(b);
}

QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the cluster that began at the previous one; the end > start test keeps
    // zero-length pieces out of the list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            clusters << text.mid(start, end - start);
        start = end;
    }
    return clusters;
}

qsizetype graphemeCount(const QString& text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // A boundary at position 0 only starts the text and closes no cluster, so only later
    // boundaries are counted; "ab" counts 2.
    while (finder.toNextBoundary() != -1)
        if (finder.position() > 0)
            ++count;
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // Cuts at the count-th boundary after the start, so a cluster is never split. A count above
    // the text's cluster count falls through to the whole text.
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > 0 && ++seen == count)
            return text.left(finder.position());
    }
    return text;
}

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full case mapping can lengthen the text ("ß" becomes "SS"), so the first try gets eight spare
// code units. On overflow ICU returns the needed length, and the buffer is resized to it before
// the mapping runs again. Any other failure returns the text unchanged.
QString mapCase(const QString& text, CaseMap map)
{
    if (text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    QString out(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), source,
                         int32_t(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), source,
                     int32_t(text.size()), "", &status);
    }
    if (U_FAILURE(status))
        return text;
    // length is the mapped size, which is shorter than the buffer whenever the text did not grow
    // by eight.
    out.resize(length);
    return out;
}

// One collator per kind for the process; ICU collators are not thread-safe
// for concurrent use, so comparisons take a lock.
struct Collator {
    std::mutex lock;
    UCollator* collator = nullptr;
};

Collator& collator(bool standard)
{
    // Both collators are opened in the same call_once, so later calls only pick one. A failed
    // ucol_open leaves that collator null, which collate treats as the cue to fall back.
    static Collator plain, numeric;
    static std::once_flag once;
    std::call_once(once, [] {
        QString name = QLocale().name();
        if (name == QLatin1String("C") || name.isEmpty())
            name = QStringLiteral("en_US");
        const QByteArray locale = name.toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        plain.collator = ucol_open(locale.constData(), &status);
        status = U_ZERO_ERROR;
        numeric.collator = ucol_open(locale.constData(), &status);
        if (numeric.collator) {
            status = U_ZERO_ERROR;
            // Numeric collation orders digit runs by value ("file2" before "file10"). Secondary
            // strength ignores case but still tells accents apart.
            ucol_setAttribute(numeric.collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
            ucol_setAttribute(numeric.collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        }
    });
    return standard ? numeric : plain;
}

// Base letters only: case and accents do not count.
Collator& primaryCollator()
{
    static Collator primary;
    static std::once_flag once;
    // Kept apart from the other two and opened on its first use, from StandardSearch.
    std::call_once(once, [] {
        QString name = QLocale().name();
        if (name == QLatin1String("C") || name.isEmpty())
            name = QStringLiteral("en_US");
        UErrorCode status = U_ZERO_ERROR;
        primary.collator = ucol_open(name.toLatin1().constData(), &status);
        // Primary strength makes "cafe" and "Café" compare equal, which the accent-blind search
        // relies on.
        if (primary.collator)
            ucol_setStrength(primary.collator, UCOL_PRIMARY);
    });
    return primary;
}

int collate(bool standard, const QString& a, const QString& b)
{
    Collator& c = collator(standard);
    // Without a collator the order is by code point, so "B" sorts before "a".
    if (!c.collator)
        return codePointCompare(a, b);
    std::lock_guard guard(c.lock);
    const UCollationResult r = ucol_strcoll(
        c.collator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
    // ICU's three-way result is mapped to -1, 0 or 1.
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

QString lowercased(const QString& text) { return mapCase(text, u_strToLower); }
QString uppercased(const QString& text) { return mapCase(text, u_strToUpper); }

bool isAlphabetic(char32_t codePoint)
{
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_ALPHABETIC);
}

bool hasNumericType(char32_t codePoint)
{
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<double> numericValue(char32_t codePoint)
{
    const double value = u_getNumericValue(UChar32(codePoint));
    // ICU marks a code point without a numeric value by a sentinel, which becomes nullopt: '5'
    // gives 5.0, 'a' gives nothing.
    if (value == U_NO_NUMERIC_VALUE)
        return std::nullopt;
    return value;
}

char32_t firstCodePoint(const QString& text)
{
    // An empty text yields 0.
    if (text.isEmpty())
        return 0;
    const QChar first = text.at(0);
    // A surrogate pair is joined into one scalar; an unpaired surrogate is returned as its own
    // code unit.
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

int localizedStandardCompare(const QString& a, const QString& b) { return collate(true, a, b); }
int localizedCompare(const QString& a, const QString& b) { return collate(false, a, b); }

bool localizedStandardContains(const QString& text, const QString& part) { return StandardSearch(part).foundIn(text); }

StandardSearch::StandardSearch(const QString& part) : m_part(part)
{
    // An empty part leaves m_search null and m_part empty, so foundIn returns false at once.
    if (part.isEmpty())
        return;
    Collator& c = primaryCollator();
    // Without the primary collator m_search stays null, and foundIn falls back to lower-cased
    // substring tests.
    if (!c.collator)
        return;
    // The search is built on the shared collator, so its creation and every later use hold that
    // collator's lock.
    std::lock_guard guard(c.lock);
    UErrorCode status = U_ZERO_ERROR;
    // The search needs some text to start with; the part itself will do.
    m_search = usearch_openFromCollator(reinterpret_cast<const UChar*>(m_part.utf16()), int32_t(m_part.size()),
                                        reinterpret_cast<const UChar*>(m_part.utf16()), int32_t(m_part.size()),
                                        c.collator, nullptr, &status);
    if (U_FAILURE(status)) {
        if (m_search)
            usearch_close(m_search);
        m_search = nullptr;
        m_part.clear();  // as before: a part the search cannot take is found nowhere
    }
}

StandardSearch::~StandardSearch()
{
    if (m_search)
        usearch_close(m_search);
}

bool StandardSearch::foundIn(const QString& text) const
{
    if (m_part.isEmpty() || text.isEmpty())
        return false;
    // The fallback ignores case only: "cafe" is not found in "Café" here.
    if (!m_search)
        return lowercased(text).contains(lowercased(m_part));
    Collator& c = primaryCollator();
    std::lock_guard guard(c.lock);
    UErrorCode status = U_ZERO_ERROR;
    // Each call points the search at the new text, so one StandardSearch serves many texts in
    // turn. usearch_first gives the first match offset, or USEARCH_DONE when there is none.
    usearch_setText(m_search, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return false;
    const int32_t found = usearch_first(m_search, &status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

int codePointCompare(const QString& a, const QString& b)
{
    // toUcs4 joins surrogate pairs, so U+1F600 sorts above U+E000–U+FFFF, where its UTF-16
    // surrogate units would sort below them.
    const auto ua = a.toUcs4();
    const auto ub = b.toUcs4();
    const qsizetype n = std::min(ua.size(), ub.size());
    for (qsizetype i = 0; i < n; ++i)
        if (ua[i] != ub[i])
            return ua[i] < ub[i] ? -1 : 1;
    // When one text is a prefix of the other, the shorter comes first: "ab" < "abc".
    return ua.size() == ub.size() ? 0 : (ua.size() < ub.size() ? -1 : 1);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless: nothing is carried between calls, so an incomplete sequence at the end is not
    // held back waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readUtf8File(const QString& path, RegularFile::Links links)
{
    const RegularFile::Contents contents = RegularFile::read(path, links);
    // Any status other than read gives nothing before decoding is tried.
    if (contents.status != RegularFile::Status::read)
        return std::nullopt;
    return decodeUtf8(contents.bytes);
}

QString shortestDecimal(double value)
{
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double; 64
    // bytes hold any such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole numbers contain no '.', 'e' or 'n', so they gain ".0": 1 gives "1.0", while 0.5 and
    // 1e+21 stay as they are. The 'n' test also leaves "inf", "-inf" and "nan" unchanged.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QLatin1String(".0");
    return text;
}

QString newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString normalizedIdentifier(const QString& text)
{
    QString out;
    bool afterSeparator = true;  // so leading separators vanish
    // The text is lower-cased before it is split, since full case mapping can change the clusters.
    // Each cluster is kept or dropped by its first code point: letters and numbers stay, and any
    // run of other clusters becomes one "_". Example: "  Hello, World!" gives "hello_world". The
    // leading spaces vanish, ", " becomes one "_", and the "_" from "!" is trimmed.
    for (const QString& cluster : graphemeClusters(lowercased(text))) {
        const char32_t first = firstCodePoint(cluster);
        if (isAlphabetic(first) || hasNumericType(first)) {
            out += cluster;
            afterSeparator = false;
        } else if (!afterSeparator) {
            out += QLatin1Char('_');
            afterSeparator = true;
        }
    }
    // Trim before the cut: a cut can leave a trailing "_" that then stays.
    if (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    // The limit counts user-perceived characters, not UTF-16 code units.
    return graphemePrefix(out, 64);
}

}  // namespace Text
