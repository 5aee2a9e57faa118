// Reading a page's data declarations back from the `$corva…` PHP literals.
// The grammar is the writer's: single-quoted strings without escapes, decimal
// integers, and arrays that are maps when any element is keyed.
#include "surface/SurfacePageReaders.h"

#include <QRegularExpression>

#include <charconv>

using nlohmann::json;

namespace {

using namespace DashboardGenerator;

// Pages are user-editable text: nesting beyond this is refused, never recursed into.
constexpr int maxDepth = 64;

bool isName(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    return pattern.match(text).hasMatch();
}
bool isNodeId(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,80}$"));
    return pattern.match(text).hasMatch();
}
bool isFilterValue(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9 _.@:/()-]{1,64}$"));
    return pattern.match(text).hasMatch();
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

struct Scanner {
    const std::string& text;
    size_t pos = 0;

    void skipBlanks()
    {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
    }

    std::optional<json> value(int depth)
    {
        skipBlanks();
        if (pos >= text.size())
            return std::nullopt;
        if (text[pos] == '\'') {
            const size_t end = text.find('\'', pos + 1);
            if (end == std::string::npos)
                return std::nullopt;
            json string = text.substr(pos + 1, end - pos - 1);
            pos = end + 1;
            return string;
        }
        if (text[pos] == '[')
            return depth < maxDepth ? array(depth + 1) : std::nullopt;
        // A bare token ends at a comma, bracket, space or line feed only.
        const size_t end = text.find_first_of(",] \n", pos);
        const std::string token = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end;
        const size_t digits = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
        if (digits == token.size()
            || !std::all_of(token.begin() + digits, token.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const char* first = token.data() + (token[0] == '+' ? 1 : 0);
        const char* last = token.data() + token.size();
        qint64 number = 0;
        const auto [stop, error] = std::from_chars(first, last, number);
        if (error != std::errc() || stop != last)
            return std::nullopt;
        return json(number);
    }

    std::optional<json> array(int depth)
    {
        ++pos;  // "["
        json list = json::array();
        json map = json::object();
        bool keyed = false;
        skipBlanks();
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return list;
        }
        for (;;) {
            auto element = value(depth);
            if (!element)
                return std::nullopt;
            skipBlanks();
            if (text.compare(pos, 2, "=>") == 0) {
                pos += 2;
                if (!element->is_string())
                    return std::nullopt;
                auto second = value(depth);
                if (!second)
                    return std::nullopt;
                // As in PHP, a repeated key keeps its last value.
                map[element->get<std::string>()] = std::move(*second);
                keyed = true;
            } else {
                list.push_back(std::move(*element));
            }
            skipBlanks();
            if (pos >= text.size())
                return std::nullopt;
            if (text[pos] == ']') {
                ++pos;
                break;
            }
            if (text[pos] != ',')
                return std::nullopt;
            ++pos;
            skipBlanks();
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
                break;
            }
        }
        return keyed ? map : list;
    }
};

std::optional<json> literal(const char* name, const std::string& page)
{
    const std::string opening = std::string("$") + name + " = [";
    const size_t at = page.find(opening);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + opening.size();
    const size_t end = page.find("];", start);
    if (end == std::string::npos)
        return std::nullopt;
    const std::string wrapped = "[" + page.substr(start, end - start) + "]";
    Scanner scanner{wrapped};
    return scanner.value(0);
}

QString stringField(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<qint64> integerField(const json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? std::optional(it->get<qint64>()) : std::nullopt;
}

QStringList names(const json& entry, const char* key)
{
    QStringList kept;
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_array())
        return kept;
    for (const json& item : *it)
        if (!item.is_string())
            return {};
    for (const json& item : *it)
        if (const QString name = QString::fromStdString(item.get<std::string>()); isName(name))
            kept << name;
    return kept;
}

std::optional<QString> nonEmpty(const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

struct Scope {
    std::optional<qint64> range;
    std::optional<QString> rangeColumn;
    std::optional<QString> filterColumn;
    std::optional<QString> filterValue;
};

Scope scope(const json& entry)
{
    Scope s;
    if (const auto range = integerField(entry, "range"); range && *range > 0) {
        s.range = std::min<qint64>(*range, 3650);
        s.rangeColumn = nonEmpty(stringField(entry, "rangeColumn"));
    }
    const QString column = stringField(entry, "filterColumn");
    const QString value = stringField(entry, "filterValue");
    if (isName(column) && isFilterValue(value)) {
        s.filterColumn = column;
        s.filterValue = value;
    }
    return s;
}

template <typename Decl>
void applyScope(Decl& d, const json& entry)
{
    const Scope s = scope(entry);
    d.range = s.range;
    d.rangeColumn = s.rangeColumn;
    d.filterColumn = s.filterColumn;
    d.filterValue = s.filterValue;
}

std::optional<ListDecl> decodeList(const json& entry)
{
    ListDecl d;
    d.into = stringField(entry, "into");
    d.table = stringField(entry, "table");
    if (!isNodeId(d.into) || !isName(d.table))
        return std::nullopt;
    if (const auto limit = integerField(entry, "limit"); limit && *limit >= 1)
        d.limit = std::min<qint64>(*limit, 500);
    const QString order = stringField(entry, "order");
    if (const qsizetype colon = order.indexOf(QLatin1Char(':')); colon >= 0) {
        const QString column = order.left(colon);
        const QString direction = order.mid(colon + 1).toUpper();
        if (isName(column) && (direction == QLatin1String("ASC") || direction == QLatin1String("DESC")))
            d.order = column + QLatin1Char(':') + direction;
    }
    applyScope(d, entry);
    d.dateColumns = names(entry, "dateColumns");
    const QString format = stringField(entry, "dateFormat");
    if (format == QLatin1String("d/m/Y") || format == QLatin1String("m/d/Y") || format == QLatin1String("j M Y"))
        d.dateFormat = format;
    return d;
}

std::optional<ValueDecl> decodeValue(const json& entry)
{
    static const QStringList aggregates{"count", "sum", "avg", "min", "max"};
    ValueDecl d;
    d.into = stringField(entry, "into");
    d.table = stringField(entry, "table");
    d.aggregate = stringField(entry, "aggregate");
    const QString column = stringField(entry, "column");
    if (!isNodeId(d.into) || !isName(d.table) || !aggregates.contains(d.aggregate))
        return std::nullopt;
    if (d.aggregate != QLatin1String("count") && !isName(column))
        return std::nullopt;
    d.column = nonEmpty(column);
    applyScope(d, entry);
    return d;
}

std::optional<ChartDecl> decodeChart(const json& entry)
{
    static const QStringList aggregates{"count", "sum", "avg"};
    static const QStringList buckets{"date", "week", "month"};
    ChartDecl d;
    d.into = stringField(entry, "into");
    d.table = stringField(entry, "table");
    d.labelColumn = stringField(entry, "labelColumn");
    d.aggregate = stringField(entry, "aggregate");
    const QString valueColumn = stringField(entry, "valueColumn");
    if (!isNodeId(d.into) || !isName(d.table) || !isName(d.labelColumn) || !aggregates.contains(d.aggregate))
        return std::nullopt;
    if (d.aggregate != QLatin1String("count") && !isName(valueColumn))
        return std::nullopt;
    d.valueColumn = nonEmpty(valueColumn);
    if (const QString bucket = stringField(entry, "bucket"); buckets.contains(bucket))
        d.bucket = bucket;
    if (const auto top = integerField(entry, "top"); top && *top >= 1)
        d.top = top;
    if (const QString split = stringField(entry, "split"); isName(split))
        d.split = split;
    applyScope(d, entry);
    return d;
}

std::optional<MutationDecl> decodeMutation(const json& entry)
{
    MutationDecl d;
    d.into = stringField(entry, "into");
    d.table = stringField(entry, "table");
    if (!isNodeId(d.into) || !isName(d.table))
        return std::nullopt;
    d.allowDelete = stringField(entry, "delete") == QLatin1String("1");
    d.allowUpdate = stringField(entry, "update") == QLatin1String("1");
    return d;
}

std::optional<SearchDecl> decodeSearch(const json& entry)
{
    SearchDecl d;
    d.into = stringField(entry, "into");
    d.table = stringField(entry, "table");
    d.columns = names(entry, "columns");
    if (!isNodeId(d.into) || !isName(d.table) || d.columns.isEmpty())
        return std::nullopt;
    return d;
}

template <typename Decl>
QList<Decl> decodeAll(const char* name, const std::string& page, std::optional<Decl> (*decode)(const json&))
{
    QList<Decl> decls;
    const auto parsed = literal(name, page);
    if (!parsed || !parsed->is_array()
        || !std::all_of(parsed->begin(), parsed->end(), [](const json& entry) { return entry.is_object(); }))
        return decls;
    for (const json& entry : *parsed)
        if (auto decl = decode(entry))
            decls << *decl;
    return decls;
}

QList<SearchDecl> readSearches(const std::string& page)
{
    QList<SearchDecl> searches;
    const auto parsed = literal("corvaSearches", page);
    if (!parsed)
        return searches;
    if (parsed->is_object()) {
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            if (!it->is_object())
                continue;
            json entry = *it;
            entry["into"] = it.key();
            if (auto decl = decodeSearch(entry))
                searches << *decl;
        }
    } else if (parsed->is_array()
               && std::all_of(parsed->begin(), parsed->end(), [](const json& entry) { return entry.is_object(); })) {
        for (const json& entry : *parsed)
            if (auto decl = decodeSearch(entry))
                searches << *decl;
    }
    return searches;
}

}  // namespace

std::optional<SurfacePage::DataSpecs> SurfacePage::readDataSpecs(const QString& pageText)
{
    const std::string page = pageText.toStdString();
    DataSpecs specs;
    specs.lists = decodeAll<ListDecl>("corvaReads", page, decodeList);
    specs.values = decodeAll<ValueDecl>("corvaValues", page, decodeValue);
    specs.charts = decodeAll<ChartDecl>("corvaCharts", page, decodeChart);
    specs.mutations = decodeAll<MutationDecl>("corvaMutations", page, decodeMutation);
    // Searches alone make no data page: the writer drops them without lists.
    if (specs.lists.isEmpty() && specs.values.isEmpty() && specs.charts.isEmpty() && specs.mutations.isEmpty())
        return std::nullopt;
    specs.searches = readSearches(page);
    return specs;
}
