/*
 * Reads and writes the PHP array literals that declare a page's data: lists, values, charts,
 * mutations, searches and a form binding. The writers build each literal by string concatenation.
 * Every value passes through `quoted`, and names are checked against the DashboardGenerator
 * patterns; a value that fails throws the private Refused. `refusing` turns Refused into
 * SurfaceError::invalidOutput, and `refusedValue` returns the first offending text. The readers
 * find `$name = [ … ];` in page text, parse its body with a small recursive parser into
 * nlohmann::json, and decode each object entry into a declaration, dropping entries that fail the
 * same patterns and clamping numbers.
 */
#include "surface/PageDataLiterals.h"

#include "common/JsonDecode.h"
#include "common/Text.h"
#include "surface/SurfaceError.h"

#include <algorithm>
#include <limits>

using nlohmann::json;
using DashboardGenerator::isFilterValue;
using DashboardGenerator::isIdentifier;
using DashboardGenerator::isNodeId;

namespace PageDataLiterals {

namespace {

// Literals of our own pages nest three deep; the bound keeps hostile text
// from exhausting the stack.
constexpr int maxDepth = 64;

// What the writer refuses, carrying the value; the public writers turn it
// into the literal writer's refusal.
struct Refused {
    QString value;
};

// No escaping is done, so text with a quote or backslash is refused rather than ending or escaping
// the PHP string. "];" is refused too, because parsePHPArrayLiteral takes the first "];" as the
// literal's end. For example, "a];b" is refused and "ab" becomes 'ab'.
QString quoted(const QString& text)
{
    if (text.contains(u'\'') || text.contains(u'\\') || text.contains(QStringLiteral("];")))
        throw Refused{text};
    return u'\'' + text + u'\'';
}

// Each of these refuses what the reader would drop, so that a written page
// reads back with every declaration it was given.
QString checked(const QString& text, bool (*accepted)(const QString&))
{
    if (!accepted(text))
        throw Refused{text};
    return quoted(text);
}

QString identifier(const QString& text) { return checked(text, isIdentifier); }
QString nodeId(const QString& text) { return checked(text, isNodeId); }

// Only an exact spelling from `allowed` passes: a dateFormat of "Y-m-d" is refused, while "d/m/Y"
// is written as 'd/m/Y'.
QString oneOf(const QString& text, std::initializer_list<const char16_t*> allowed)
{
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char16_t* a) { return text == QStringView(a); }))
        throw Refused{text};
    return quoted(text);
}

// "<column>:<direction>" with the direction upper-cased, or nothing.
std::optional<QString> readOrder(const QString& text)
{
    // "price:desc" gives "price:DESC". A column that is not an identifier, or a direction such as
    // "up", gives nothing.
    const QStringList order = DashboardGenerator::splitOnce(text, u':');
    if (order.size() != 2 || !isIdentifier(order[0]))
        return std::nullopt;
    const QString direction = Text::uppercased(order[1]);
    if (direction != u"ASC" && direction != u"DESC")
        return std::nullopt;
    return order[0] + u':' + direction;
}

// A value or chart column: a name, unless the aggregate counts rows.
QString measured(const QString& column, const QString& aggregate)
{
    // For "count" the column only has to survive quoting, so an empty one is written as ''. Every
    // other aggregate needs an identifier.
    return aggregate == u"count" ? quoted(column) : identifier(column);
}

QString quotedList(const QStringList& items, QString (*quote)(const QString&) = quoted)
{
    QStringList parts;
    for (const QString& item : items)
        parts << quote(item);
    return parts.join(QStringLiteral(", "));
}

// Written only when both the range and a non-empty column are present. A range below 1 is raised
// to 1, so 0 or -5 is written as 1.
QString rangePiece(const std::optional<qint64>& range, const std::optional<QString>& rangeColumn)
{
    if (!range || !rangeColumn || rangeColumn->isEmpty())
        return {};
    return QStringLiteral(", 'range' => ") + QString::number(std::max<qint64>(*range, 1))
        + QStringLiteral(", 'rangeColumn' => ") + identifier(*rangeColumn);
}

// The filter appears only with a non-empty column. Its value, taken as empty when absent, must
// pass isFilterValue or the whole declaration is refused.
QString filterPiece(const std::optional<QString>& column, const std::optional<QString>& value)
{
    if (!column || column->isEmpty())
        return {};
    return QStringLiteral(", 'filterColumn' => ") + identifier(*column) + QStringLiteral(", 'filterValue' => ")
        + checked(value.value_or(QString()), isFilterValue);
}

// The whitespace that skipWhitespace passes over between values.
bool isBlank(QChar c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; }

std::optional<Value> parseValue(qsizetype& pos, QStringView text, int depth);

// Returns a JSON array for a plain list and an object once any element is keyed. For example, "[1,
// 2,]" gives [1,2] and "['a' => 1, 2]" gives {"a":1}. Keys must be quoted strings, so "[1 => 2]"
// fails. Any failure anywhere fails the whole literal.
std::optional<Value> parseArray(qsizetype& pos, QStringView text, int depth)
{
    // Each nested array adds one to `depth`, so at most 64 levels of brackets are entered before
    // parsing gives up.
    if (depth >= maxDepth)
        return std::nullopt;
    ++pos;  // "["
    skipWhitespace(pos, text);
    if (pos >= text.size())
        return std::nullopt;
    json list = json::array();
    json map = json::object();
    bool keyed = false;
    if (text[pos] == u']') {
        ++pos;
        return list;
    }
    for (;;) {
        auto first = parseValue(pos, text, depth + 1);
        if (!first)
            return std::nullopt;
        skipWhitespace(pos, text);
        // The separator after the first value decides whether this element is a key/value pair or
        // a plain list item.
        if (text.mid(pos).startsWith(u"=>")) {
            pos += 2;
            auto second = parseValue(pos, text, depth + 1);
            if (!second || !first->is_string())
                return std::nullopt;
            // Repeated keys: the last wins, as in PHP.
            map[first->get<std::string>()] = std::move(*second);
            keyed = true;
        } else {
            list.push_back(std::move(*first));
        }
        // After each element only "]" or "," may follow; anything else, or the end of the text,
        // makes the literal unreadable.
        skipWhitespace(pos, text);
        if (pos >= text.size())
            return std::nullopt;
        if (text[pos] == u']') {
            ++pos;
            break;
        }
        if (text[pos] != u',')
            return std::nullopt;
        ++pos;
        skipWhitespace(pos, text);
        if (pos >= text.size())
            return std::nullopt;
        if (text[pos] == u']') {  // trailing comma
            ++pos;
            break;
        }
    }
    // Unkeyed elements of a keyed array are dropped.
    return keyed ? map : list;
}

// A token runs to the next comma, bracket, space or newline. Only an optional sign followed by
// decimal digits is accepted, so true, null, 1.5 or a double-quoted string fails the literal.
std::optional<Value> parseToken(qsizetype& pos, QStringView text)
{
    const qsizetype start = pos;
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c == u',' || c == u']' || c == u' ' || c == u'\n')
            break;
        ++pos;
    }
    const QStringView token = text.mid(start, pos - start);
    qsizetype i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) {
        negative = token[i] == u'-';
        ++i;
    }
    if (i >= token.size())
        return std::nullopt;
    // Accumulate towards the negative side so that the lowest value fits too.
    qint64 value = 0;
    for (; i < token.size(); ++i) {
        const QChar c = token[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Truncating division of a negative number rounds towards zero, which makes this exactly
        // the test that value * 10 - digit stays at or above the minimum.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The minimum has no positive counterpart: "-9223372036854775808" is returned as it is, while
    // "9223372036854775808" also reaches the minimum and is refused here.
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return json(value);
}

// Dispatches on the first character. A quote starts a string, which has no escapes. A bracket
// starts an array. Anything else is read as an integer token.
std::optional<Value> parseValue(qsizetype& pos, QStringView text, int depth)
{
    skipWhitespace(pos, text);
    if (pos >= text.size())
        return std::nullopt;
    if (text[pos] == u'\'') {
        auto string = parseQuotedString(pos, text);
        if (!string)
            return std::nullopt;
        return json(string->toStdString());
    }
    if (text[pos] == u'[')
        return parseArray(pos, text, depth);
    return parseToken(pos, text);
}

// Null both when the entry is not an object and when the key is missing, so callers treat the two
// alike.
const json* field(const Value& entry, const char* key)
{
    if (!entry.is_object())
        return nullptr;
    const auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

// Only JSON integers count; a quoted number such as '5' reads as absent.
std::optional<qint64> integerField(const Value& entry, const char* key)
{
    const json* value = field(entry, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return JsonDecode::integer(*value);
}

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// range, rangeColumn and the filter, shared by lists, values and charts.
template <typename Decl>
void decodeRangeAndFilter(Decl& decl, const Value& entry)
{
    if (const auto range = integerField(entry, "range"); range && *range > 0) {
        decl.range = std::min<qint64>(*range, 3650);
        decl.rangeColumn = stringField("rangeColumn", entry);
    }
    if (const auto filter = validatedFilter(entry)) {
        decl.filterColumn = filter->column;
        decl.filterValue = filter->value;
    }
}

// All or nothing: a keyed literal, or a single element that is not an array of pairs, yields no
// entries at all.
std::optional<QList<Value>> entriesOf(const QString& name, QStringView text)
{
    const auto literal = parsePHPArrayLiteral(name, text);
    if (!literal || !literal->is_array())
        return std::nullopt;
    QList<Value> entries;
    for (const auto& element : *literal) {
        if (!element.is_object())
            return std::nullopt;
        entries << element;
    }
    return entries;
}

// "into" and "table" of an entry, when they pass the node-id and name patterns.
template <typename Decl>
bool readTarget(Decl& decl, const Value& entry)
{
    decl.into = stringField("into", entry);
    decl.table = stringField("table", entry);
    return isNodeId(decl.into) && isIdentifier(decl.table);
}

// The strings of a list-of-strings field that are identifiers; none otherwise.
QStringList identifiersIn(const Value& entry, const char* key)
{
    QStringList out;
    if (const json* value = field(entry, key))
        if (const auto names = JsonDecode::stringList(*value))
            for (const QString& name : *names)
                if (isIdentifier(name))
                    out << name;
    return out;
}

// Unlike entriesOf, this drops entries one at a time: an entry that fails `decode` is skipped and
// the others are kept.
template <typename Decl>
QList<Decl> readAll(const QString& name, QStringView text, std::optional<Decl> (*decode)(const Value&))
{
    QList<Decl> decls;
    for (const Value& entry : entriesOf(name, text).value_or(QList<Value>{}))
        if (auto decl = decode(entry))
            decls << *decl;
    return decls;
}

}  // namespace

namespace {

// The limit is clamped to 1…500 to match decodeList. An order without a colon is left out
// silently, while one with a colon that readOrder rejects is refused. The order is written as
// given, and the reader upper-cases it. dateColumns and dateFormat are written only together.
QString listText(const ListDecl& list)
{
    QString out = QStringLiteral("['into' => ") + nodeId(list.into) + QStringLiteral(", 'table' => ")
        + identifier(list.table);
    if (list.limit)
        out += QStringLiteral(", 'limit' => ") + QString::number(std::clamp<qint64>(*list.limit, 1, 500));
    if (list.order && list.order->contains(u':')) {
        if (!readOrder(*list.order))
            throw Refused{*list.order};
        out += QStringLiteral(", 'order' => ") + quoted(*list.order);
    }
    out += rangePiece(list.range, list.rangeColumn);
    out += filterPiece(list.filterColumn, list.filterValue);
    if (!list.dateColumns.isEmpty() && !list.dateFormat.isEmpty())
        out += QStringLiteral(", 'dateColumns' => [") + quotedList(list.dateColumns, identifier)
            + QStringLiteral("], 'dateFormat' => ") + oneOf(list.dateFormat, {u"d/m/Y", u"m/d/Y", u"j M Y"});
    return out + u']';
}

// Written in the keyed form "'into' => [...]" that readSearches accepts. Empty columns are refused
// because decodeSearch would drop the entry.
QString searchText(const SearchDecl& search)
{
    if (search.columns.isEmpty())
        throw Refused{search.into};
    return nodeId(search.into) + QStringLiteral(" => ['table' => ") + identifier(search.table)
        + QStringLiteral(", 'columns' => [") + quotedList(search.columns, identifier) + QStringLiteral("]]");
}

// The column is left out only for a count with no column, which decodeValue reads back as an
// absent column.
QString valueText(const ValueDecl& value)
{
    QString out = QStringLiteral("['into' => ") + nodeId(value.into) + QStringLiteral(", 'table' => ")
        + identifier(value.table) + QStringLiteral(", 'aggregate' => ")
        + oneOf(value.aggregate, {u"count", u"sum", u"avg", u"min", u"max"});
    const QString column = value.column.value_or(QString());
    if (!column.isEmpty() || value.aggregate != u"count")
        out += QStringLiteral(", 'column' => ") + measured(column, value.aggregate);
    out += rangePiece(value.range, value.rangeColumn);
    out += filterPiece(value.filterColumn, value.filterValue);
    return out + u']';
}

// An absent top is written as 0, which decodeChart ignores because it keeps only top ≥ 1. An empty
// bucket or split is written as ''.
QString chartText(const ChartDecl& chart)
{
    if (chart.top && *chart.top < 1)
        throw Refused{QString::number(*chart.top)};
    QString out = QStringLiteral("['into' => ") + nodeId(chart.into) + QStringLiteral(", 'table' => ")
        + identifier(chart.table) + QStringLiteral(", 'labelColumn' => ") + identifier(chart.labelColumn)
        + QStringLiteral(", 'valueColumn' => ") + measured(chart.valueColumn.value_or(QString()), chart.aggregate)
        + QStringLiteral(", 'aggregate' => ") + oneOf(chart.aggregate, {u"count", u"sum", u"avg"})
        + QStringLiteral(", 'bucket' => ")
        + (chart.bucket.isEmpty() ? quoted(chart.bucket) : oneOf(chart.bucket, {u"date", u"week", u"month"}))
        + QStringLiteral(", 'top' => ") + QString::number(chart.top.value_or(0));
    out += rangePiece(chart.range, chart.rangeColumn);
    out += filterPiece(chart.filterColumn, chart.filterValue);
    return out + QStringLiteral(", 'split' => ") + (chart.split.isEmpty() ? quoted(chart.split) : identifier(chart.split))
        + u']';
}

// The flags are written as the strings '1' and '0', which decodeMutation compares against "1".
QString mutationText(const MutationDecl& mutation)
{
    return QStringLiteral("['into' => ") + nodeId(mutation.into) + QStringLiteral(", 'table' => ")
        + identifier(mutation.table) + QStringLiteral(", 'delete' => '") + (mutation.allowDelete ? u'1' : u'0')
        + QStringLiteral("', 'update' => '") + (mutation.allowUpdate ? u'1' : u'0') + QStringLiteral("']");
}

// Produces the whole assignment statement. The required inputs are sorted so the same binding
// always gives the same text.
QString bindingText(const FormBinding& binding)
{
    // The reader takes a binding without pairs for none at all.
    if (binding.map.isEmpty())
        throw Refused{binding.table};
    QStringList pairs;
    for (auto it = binding.map.begin(); it != binding.map.end(); ++it)  // QMap: sorted by input name
        pairs << identifier(it.key()) + QStringLiteral(" => ") + identifier(it.value());
    QStringList required = binding.requiredInputs;
    std::sort(required.begin(), required.end());
    return QStringLiteral("$corvaBinding = ['table' => ") + identifier(binding.table) + QStringLiteral(", 'map' => [")
        + pairs.join(QStringLiteral(", ")) + QStringLiteral("], 'required' => [") + quotedList(required, identifier)
        + QStringLiteral("]];");
}

// Public writers go through this helper, so callers see only SurfaceError::invalidOutput and never
// the Refused value.
template <typename Decl>
QString refusing(QString (*write)(const Decl&), const Decl& decl)
{
    try {
        return write(decl);
    } catch (const Refused&) {
        throw SurfaceError::invalidOutput();
    }
}

// Writes each declaration and discards the text, only to learn which value, if any, would be
// refused first.
template <typename Decl>
std::optional<QString> firstRefused(QString (*write)(const Decl&), const QList<Decl>& decls)
{
    try {
        for (const Decl& decl : decls)
            write(decl);
    } catch (const Refused& refused) {
        return refused.value;
    }
    return std::nullopt;
}

}  // namespace

QString phpLiteral(const ListDecl& list) { return refusing(listText, list); }
QString phpLiteral(const SearchDecl& search) { return refusing(searchText, search); }
QString phpLiteral(const ValueDecl& value) { return refusing(valueText, value); }
QString phpLiteral(const ChartDecl& chart) { return refusing(chartText, chart); }
QString phpLiteral(const MutationDecl& mutation) { return refusing(mutationText, mutation); }
QString bindingStatement(const FormBinding& binding) { return refusing(bindingText, binding); }

// The binding is checked first, then lists, values, charts, mutations and searches in that order.
// All five list checks run before any result is looked at.
std::optional<QString> refusedValue(const std::optional<FormBinding>& binding, const QList<ListDecl>& lists,
                                    const QList<ValueDecl>& values, const QList<ChartDecl>& charts,
                                    const QList<MutationDecl>& mutations, const QList<SearchDecl>& searches)
{
    if (binding)
        if (auto value = firstRefused(bindingText, QList<FormBinding>{*binding}))
            return value;
    for (auto value : {firstRefused(listText, lists), firstRefused(valueText, values), firstRefused(chartText, charts),
                       firstRefused(mutationText, mutations), firstRefused(searchText, searches)})
        if (value)
            return value;
    return std::nullopt;
}

void skipWhitespace(qsizetype& position, QStringView text)
{
    while (position < text.size() && isBlank(text[position]))
        ++position;
}

// The string ends at the next quote and has no escapes. Position moves past the closing quote, and
// a missing close leaves position where it was.
std::optional<QString> parseQuotedString(qsizetype& position, QStringView text)
{
    if (position >= text.size() || text[position] != u'\'')
        return std::nullopt;
    const qsizetype close = text.indexOf(u'\'', position + 1);
    if (close < 0)
        return std::nullopt;
    QString value = text.mid(position + 1, close - position - 1).toString();
    position = close + 1;
    return value;
}

std::optional<Value> parsePHPValue(qsizetype& position, QStringView text)
{
    return parseValue(position, text, 0);
}

// Matches the first "$name = [" exactly, with single spaces, and ends at the first "];" after it.
// The body is rewrapped in brackets so parseArray sees a complete list; that search for "];" is
// why `quoted` refuses the sequence.
std::optional<Value> parsePHPArrayLiteral(const QString& name, QStringView text)
{
    const QString opening = u'$' + name + QStringLiteral(" = [");
    const qsizetype start = text.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    const qsizetype bodyStart = start + opening.size();
    const qsizetype end = text.indexOf(u"];", bodyStart);
    if (end < 0)
        return std::nullopt;
    const QString wrapped = u'[' + text.mid(bodyStart, end - bodyStart).toString() + u']';
    qsizetype position = 0;
    return parsePHPValue(position, wrapped);
}

QString stringField(const char* key, const Value& entry)
{
    const json* value = field(entry, key);
    if (!value || !value->is_string())
        return {};
    return QString::fromStdString(value->get<std::string>());
}

// A missing field reads as empty, and the filter is kept only when both the column and the value
// pass their patterns.
std::optional<Filter> validatedFilter(const Value& entry)
{
    const QString column = stringField("filterColumn", entry);
    const QString value = stringField("filterValue", entry);
    if (!isIdentifier(column) || !isFilterValue(value))
        return std::nullopt;
    return Filter{column, value};
}

// A limit below 1 is dropped and one above 500 becomes 500. An unreadable order, or a format
// outside the three accepted ones, is left unset rather than dropping the list.
std::optional<ListDecl> decodeList(const Value& entry)
{
    ListDecl list;
    if (!readTarget(list, entry))
        return std::nullopt;
    if (const auto limit = integerField(entry, "limit"); limit && *limit >= 1)
        list.limit = std::min<qint64>(*limit, 500);
    list.order = readOrder(stringField("order", entry));
    decodeRangeAndFilter(list, entry);
    list.dateColumns = identifiersIn(entry, "dateColumns");
    const QString format = stringField("dateFormat", entry);
    if (format == u"d/m/Y" || format == u"m/d/Y" || format == u"j M Y")
        list.dateFormat = format;
    return list;
}

// "count" accepts any column text, and an empty one is stored as absent. The other aggregates need
// an identifier.
std::optional<ValueDecl> decodeValue(const Value& entry)
{
    static const QStringList aggregates{"count", "sum", "avg", "min", "max"};
    ValueDecl value;
    value.aggregate = stringField("aggregate", entry);
    if (!readTarget(value, entry) || !aggregates.contains(value.aggregate))
        return std::nullopt;
    const QString column = stringField("column", entry);
    if (value.aggregate != u"count" && !isIdentifier(column))
        return std::nullopt;
    value.column = nonEmpty(column);
    decodeRangeAndFilter(value, entry);
    return value;
}

// The target, label, aggregate and value column decide whether the chart is kept. An unknown
// bucket, an invalid split or a top below 1 is just left unset.
std::optional<ChartDecl> decodeChart(const Value& entry)
{
    static const QStringList aggregates{"count", "sum", "avg"};
    static const QStringList buckets{"date", "week", "month"};
    ChartDecl chart;
    const bool target = readTarget(chart, entry);
    chart.labelColumn = stringField("labelColumn", entry);
    chart.aggregate = stringField("aggregate", entry);
    const QString valueColumn = stringField("valueColumn", entry);
    if (!target || !isIdentifier(chart.labelColumn)
        || !aggregates.contains(chart.aggregate) || (chart.aggregate != u"count" && !isIdentifier(valueColumn)))
        return std::nullopt;
    chart.valueColumn = nonEmpty(valueColumn);
    const QString bucket = stringField("bucket", entry);
    if (buckets.contains(bucket))
        chart.bucket = bucket;
    if (const auto top = integerField(entry, "top"); top && *top >= 1)
        chart.top = *top;
    const QString split = stringField("split", entry);
    if (isIdentifier(split))
        chart.split = split;
    decodeRangeAndFilter(chart, entry);
    return chart;
}

// `into` comes from the caller, either the literal's key or the entry's own field.
std::optional<SearchDecl> decodeSearch(const QString& into, const Value& entry)
{
    SearchDecl search{into, stringField("table", entry), identifiersIn(entry, "columns")};
    if (!isNodeId(search.into) || !isIdentifier(search.table) || search.columns.isEmpty())
        return std::nullopt;
    return search;
}

// Any value other than the string "1", including a missing one or the integer 1, reads as false.
std::optional<MutationDecl> decodeMutation(const Value& entry)
{
    MutationDecl mutation;
    if (!readTarget(mutation, entry))
        return std::nullopt;
    mutation.allowDelete = stringField("delete", entry) == u"1";
    mutation.allowUpdate = stringField("update", entry) == u"1";
    return mutation;
}

// In the keyed form, each key becomes the entry's "into", overriding any "into" field, and values
// that are not objects are skipped. A list form goes through entriesOf, which searches the text
// again.
std::optional<QList<Value>> readSearches(QStringView text)
{
    const auto literal = parsePHPArrayLiteral(QStringLiteral("corvaSearches"), text);
    if (!literal)
        return std::nullopt;
    QList<Value> entries;
    if (literal->is_object()) {
        for (auto it = literal->begin(); it != literal->end(); ++it) {
            if (!it->is_object())
                continue;
            Value entry = *it;
            entry["into"] = it.key();
            entries << entry;
        }
        return entries;
    }
    return entriesOf(QStringLiteral("corvaSearches"), text);
}

QList<ListDecl> readLists(QStringView text) { return readAll<ListDecl>(QStringLiteral("corvaReads"), text, decodeList); }
QList<ValueDecl> readValues(QStringView text)
{
    return readAll<ValueDecl>(QStringLiteral("corvaValues"), text, decodeValue);
}
QList<ChartDecl> readCharts(QStringView text)
{
    return readAll<ChartDecl>(QStringLiteral("corvaCharts"), text, decodeChart);
}
QList<MutationDecl> readMutations(QStringView text)
{
    return readAll<MutationDecl>(QStringLiteral("corvaMutations"), text, decodeMutation);
}

QList<SearchDecl> readSearchDecls(QStringView text)
{
    QList<SearchDecl> searches;
    for (const Value& entry : readSearches(text).value_or(QList<Value>{}))
        if (auto search = decodeSearch(stringField("into", entry), entry))
            searches << *search;
    return searches;
}

// A pair passes only when both its input and its column are among the given names.
bool bindingPairAllowed(const QString& input, const QString& column, const QSet<QString>& inputs,
                        const QSet<QString>& columns)
{
    return inputs.contains(input) && columns.contains(column);
}

}  // namespace PageDataLiterals
