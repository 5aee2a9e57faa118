#include "surface/PageDataLiterals.h"
#include "surface/SurfacePageReaders.h"

std::optional<SurfacePage::DataSpecs> SurfacePage::readDataSpecs(const QString& page)
{
    const QStringView pageText = pageCode(page);
    DataSpecs specs;
    specs.lists = PageDataLiterals::readLists(pageText);
    specs.values = PageDataLiterals::readValues(pageText);
    specs.charts = PageDataLiterals::readCharts(pageText);
    specs.mutations = PageDataLiterals::readMutations(pageText);
    // Searches alone make no data page: the writer drops them without lists.
    if (specs.lists.isEmpty() && specs.values.isEmpty() && specs.charts.isEmpty() && specs.mutations.isEmpty())
        return std::nullopt;
    specs.searches = PageDataLiterals::readSearchDecls(pageText);
    return specs;
}

namespace {

using PageDataLiterals::Value;

QString textOf(const Value& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// A text or list of a hand-written entry that is lost when the entry is read
// and written again (`written` is the entry as the writer gives it back).
// Of a pair the reader drops together (filter column and value, date columns
// and format) the second, usually the culprit, is named. Numbers are left
// out: the reader clamps them by design.
std::optional<QString> lostField(const Value& entry, const Value& written)
{
    std::optional<QString> lost;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const Value& value = it.value();
        if (!(value.is_string() || value.is_array()) || value.empty() || value == Value(""))
            continue;
        const auto back = written.find(it.key());
        // The reader upper-cases the direction of an order.
        if (back == written.end()
            || (*back != value && !(it.key() == "order" && textOf(*back).toUpper() == textOf(value).toUpper())))
            lost = textOf(value);
    }
    return lost;
}

// The entry as the writer would write the declaration, parsed back; nothing
// when the writer refuses it (that refusal is reported on its own).
template <typename Decl>
std::optional<Value> rewritten(const Decl& decl)
{
    QString text;
    try {
        text = u'[' + PageDataLiterals::phpLiteral(decl) + u']';
    } catch (const std::exception&) {
        return std::nullopt;
    }
    qsizetype position = 0;
    auto parsed = PageDataLiterals::parsePHPValue(position, text);
    if (!parsed || parsed->empty())
        return std::nullopt;
    Value entry = parsed->is_array() ? (*parsed)[0] : parsed->begin().value();
    if (parsed->is_object())  // a search, keyed by its target
        entry["into"] = parsed->begin().key();
    return entry;
}

// The first declaration of one kind that the page's code holds but that does
// not come back whole: its target or lost value, else the variable's name.
template <typename Decl>
std::optional<QString> firstDropped(const char* name, QStringView code,
                                    std::optional<Decl> (*decode)(const Value&))
{
    const QString variable = QString::fromLatin1(name);
    if (!code.contains(u'$' + variable + QStringLiteral(" = [")))
        return std::nullopt;
    const auto literal = PageDataLiterals::parsePHPArrayLiteral(variable, code);
    if (!literal || !literal->is_array())
        return u'$' + variable;
    for (const auto& entry : *literal) {
        const auto decl = entry.is_object() ? decode(entry) : std::nullopt;
        if (!decl) {
            const QString into = PageDataLiterals::stringField("into", entry);
            return into.isEmpty() ? u'$' + variable : into;
        }
        if (const auto written = rewritten(*decl))
            if (auto lost = lostField(entry, *written))
                return lost;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> SurfacePage::unreadDeclaration(const QString& page, bool withBinding)
{
    using namespace PageDataLiterals;
    const QStringView code = pageCode(page);
    for (auto dropped : {firstDropped("corvaReads", code, decodeList), firstDropped("corvaValues", code, decodeValue),
                         firstDropped("corvaCharts", code, decodeChart),
                         firstDropped("corvaMutations", code, decodeMutation)})
        if (dropped)
            return dropped;
    if (code.contains(QStringLiteral("$corvaSearches = ["))) {
        const auto searches = readSearches(code);
        if (!searches)
            return QStringLiteral("$corvaSearches");
        for (const Value& entry : *searches) {
            const auto search = decodeSearch(stringField("into", entry), entry);
            if (!search)
                return stringField("into", entry);
            if (const auto written = rewritten(*search))
                if (auto lost = lostField(entry, *written))
                    return lost;
        }
    }
    if (!withBinding || !code.contains(QStringLiteral("$corvaBinding = [")))
        return std::nullopt;
    const auto binding = readBinding(page);
    const auto literal = parsePHPArrayLiteral(QStringLiteral("corvaBinding"), code);
    const auto map = literal && literal->is_object() ? literal->find("map") : Value::const_iterator();
    const bool hasMap = literal && literal->is_object() && map != literal->end();
    if (!binding) {
        // A binding without pairs inserts nothing: there is nothing to lose.
        if (hasMap && (map->is_array() || map->is_object()) && map->empty())
            return std::nullopt;
        return QStringLiteral("$corvaBinding");
    }
    // Pairs the reader skipped: the literal holds more than it read.
    if (hasMap && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            if (!binding->map.contains(QString::fromStdString(it.key())))
                return QString::fromStdString(it.key());
    return std::nullopt;
}
