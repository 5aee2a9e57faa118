/*
 * Reads back what a page file holds: the surface JSON embedded between nowdoc markers, the form
 * binding declaration, the data specs and the ids of bound nodes. Files are read as strict UTF-8
 * through `readText`. Declaration searches run only on `pageCode`, the text before the app-name
 * and surface lines, so the user's text there cannot pose as a declaration. JSON is parsed through
 * `objectOf`, and node trees are walked recursively through `walkNodeIds` with a visit callback.
 * Malformed or missing pieces give nullopt or an empty set.
 */
#include "surface/SurfacePageReaders.h"

#include "common/JsonFile.h"
#include "project/AppProject.h"

#include <QFile>
#include <QRegularExpression>
#include "common/Text.h"


using nlohmann::json;

namespace {

// The opening marker ends with the label's closing quote and newline, and the closing marker
// starts with a newline and ends with the comma, so surfaceText keeps only the body between them.
const QString openingMarker = QStringLiteral("VARNELITH_SURFACE'\n");
const QString closingMarker = QStringLiteral("\nVARNELITH_SURFACE,");
// The first lines the writer emits after the declarations: the app name and
// the surface hold the user's text, which may look like a declaration.
const QString appNameLine = QStringLiteral("\n$appName = '");
const QString surfaceLine = QStringLiteral("$surface = json_decode(<<<'VARNELITH_SURFACE'\n");

bool isName(const QString& text)
{
    // One lowercase letter, then up to 63 lowercase letters, digits or underscores (1 to 64
    // characters); "Email" and "2fa" fail.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    return pattern.match(text).hasMatch();
}

bool isBlank(QChar c)
{
    // Only these four characters count as blank; any other whitespace ends a blank run and then
    // stops the map reading.
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Invalid UTF-8 counts as unreadable: a replacement character could turn
// into a different surface on the next save. A link is unreadable too: a
// page's files are the project's own.
std::optional<QString> readText(const QString& path) { return Text::readUtf8File(path, RegularFile::Links::refuse); }

std::optional<QString> readPage(const AppProject& project, const QString& page)
{
    return readText(project.path() + QLatin1Char('/') + SurfacePage::pageFileName(page));
}

// Bounded in depth, so the recursive walks below never meet a document deep
// enough to exhaust the stack.
std::optional<json> objectOf(const QString& text)
{
    // A valid document whose top level is not an object, such as an array, counts as no document.
    auto parsed = JsonFile::parse(text.toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// The map of a binding, pair by pair from just after "'map' => [". A pair
// whose names fail the pattern is skipped, not the end of the map, so one odd
// pair never costs the ones after it; the map ends at its "]" and reading
// never runs on into the required list or later literals. Anything that is
// not a complete pair stops reading with the pairs found so far.
QMap<QString, QString> bindingMap(const QString& text, qsizetype pos)
{
    QMap<QString, QString> map;
    const auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
    };
    const auto quoted = [&]() -> std::optional<QString> {
        if (pos >= text.size() || text[pos] != QLatin1Char('\''))
            return std::nullopt;
        // A quoted value is the text up to the next single quote, which the position then moves
        // past.
        const qsizetype end = text.indexOf(QLatin1Char('\''), pos + 1);
        if (end < 0)
            return std::nullopt;
        QString value = text.mid(pos + 1, end - pos - 1);
        pos = end + 1;
        return value;
    };
    for (;;) {
        skipBlanks();
        // Both the closing "]" and the end of the text end the map with the pairs read so far.
        if (pos >= text.size() || text[pos] == QLatin1Char(']'))
            return map;
        const auto input = quoted();
        if (!input)
            return map;
        skipBlanks();
        if (!QStringView(text).mid(pos).startsWith(QLatin1String("=>")))
            return map;
        pos += 2;
        skipBlanks();
        const auto column = quoted();
        if (!column)
            return map;
        // For "'email' => 'email_address', 'Name' => 'name']" the map gets only email →
        // email_address; the 'Name' pair fails the pattern, but reading still goes on to the "]".
        if (isName(*input) && isName(*column))
            map.insert(*input, *column);
        skipBlanks();
        // A comma leads on to the next pair; a "]" ends the map at the loop's top, so a trailing
        // comma before "]" is accepted; anything else stops.
        if (pos < text.size() && text[pos] == QLatin1Char(','))
            ++pos;
        else if (pos >= text.size() || text[pos] != QLatin1Char(']'))
            return map;
    }
}

}  // namespace

QString SurfacePage::pageFileName(const QString& page)
{
    return page == QLatin1String("index") ? QStringLiteral("index.php") : page + QStringLiteral(".php");
}

QString SurfacePage::bindingsFileName(const QString& page)
{
    // The path is relative to the project folder, e.g. page "about" gives
    // assets/bindings/about.json.
    return QStringLiteral("assets/bindings/") + page + QStringLiteral(".json");
}

QStringView SurfacePage::pageCode(QStringView pageText)
{
    // The code ends at the earlier of the two lines: app name at 1200 and surface at 1300 keeps
    // the first 1200 characters; with neither line found, the whole text is code.
    qsizetype end = pageText.size();
    for (const QString& marker : {appNameLine, surfaceLine})
        if (const qsizetype at = pageText.indexOf(marker); at >= 0)
            end = std::min(end, at);
    return pageText.left(end);
}

std::optional<QString> SurfacePage::surfaceText(const QString& pageText)
{
    // Only the first opening marker counts, and the closing marker is searched for only after it;
    // a missing closing marker gives nothing.
    const qsizetype open = pageText.indexOf(openingMarker);
    if (open < 0)
        return std::nullopt;
    const qsizetype start = open + openingMarker.size();
    const qsizetype close = pageText.indexOf(closingMarker, start);
    if (close < 0)
        return std::nullopt;
    return pageText.mid(start, close - start).trimmed();
}

std::optional<SurfacePage::SurfacePrompt> SurfacePage::currentSurfacePrompt(const AppProject& project,
                                                                            const QString& page)
{
    const auto pageText = readPage(project, page);
    const auto text = pageText ? surfaceText(*pageText) : std::nullopt;
    // After trimming, the body must start with "{", which is checked before any parsing.
    if (!text || !text->startsWith(QLatin1Char('{')))
        return std::nullopt;
    const auto document = objectOf(*text);
    if (!document)
        return std::nullopt;
    const auto root = document->find("root");
    if (root == document->end() || !root->is_object())
        return std::nullopt;
    SurfacePrompt prompt;
    collectNodeIds(*root, prompt.ids);
    // A root whose tree holds no string id gives no prompt.
    if (prompt.ids.isEmpty())
        return std::nullopt;
    // The block carries the surface text as it stands in the file, trimmed, not a re-serialization
    // of the parsed document.
    prompt.block = QStringLiteral("\nCurrent surface (return the complete updated surface JSON):\n\n") + *text
        + QLatin1Char('\n');
    return prompt;
}

std::optional<json> SurfacePage::readSurface(const AppProject& project, const QString& page)
{
    const auto pageText = readPage(project, page);
    const auto text = pageText ? surfaceText(*pageText) : std::nullopt;
    return text ? objectOf(*text) : std::nullopt;
}

std::optional<SurfacePage::Binding> SurfacePage::readBinding(const AppProject& project, const QString& page)
{
    const auto pageText = readPage(project, page);
    return pageText ? readBinding(*pageText) : std::nullopt;
}

std::optional<SurfacePage::Binding> SurfacePage::readBinding(const QString& page)
{
    const QString pageText = pageCode(page).toString();
    // The pattern admits a table name that starts with a digit; isName below rejects it.
    static const QRegularExpression opening(QStringLiteral(R"(\$corvaBinding = \['table' => '([a-z0-9_]+)')"));
    const QRegularExpressionMatch match = opening.match(pageText);
    if (!match.hasMatch())
        return std::nullopt;
    // Splitting the match on quotes with empty parts dropped gives four pieces: the text before
    // the first quote, "table", " => " and the table name, e.g. "orders".
    const QStringList pieces = match.captured(0).split(QLatin1Char('\''), Qt::SkipEmptyParts);
    if (pieces.size() < 4 || !isName(pieces[3]))
        return std::nullopt;

    Binding binding;
    binding.table = pieces[3];
    const QString mapOpening = QStringLiteral("'map' => [");
    // The first map opening anywhere after the table is taken.
    const qsizetype mapAt = pageText.indexOf(mapOpening, match.capturedEnd(0));
    if (mapAt >= 0)
        binding.map = bindingMap(pageText, mapAt + mapOpening.size());
    // A binding without one readable pair counts as no binding.
    if (binding.map.isEmpty())
        return std::nullopt;

    // The first required list anywhere in the page code is taken, up to its first "]".
    static const QRegularExpression requiredList(QStringLiteral(R"('required' => \[([^\]]*)\])"));
    const QRegularExpressionMatch required = requiredList.match(pageText);
    if (required.hasMatch()) {
        QString list = required.captured(0);
        // "'required' => ['email', 'name']" is cut to "'email', 'name'", giving email and name; an
        // empty "[]" yields one empty piece, which is skipped.
        list = list.mid(list.indexOf(QLatin1Char('[')) + 1);
        list.chop(1);
        for (const QString& piece : list.split(QLatin1Char(','))) {
            QString name = piece.trimmed();
            // Quotes are stripped from both ends however many there are; required names are not
            // checked against the name pattern.
            while (name.startsWith(QLatin1Char('\'')))
                name.remove(0, 1);
            while (name.endsWith(QLatin1Char('\'')))
                name.chop(1);
            if (!name.isEmpty())
                binding.requiredInputs << name;
        }
    }
    return binding;
}

std::optional<SurfacePage::DataSpecs> SurfacePage::readDataSpecs(const AppProject& project, const QString& page)
{
    const auto pageText = readPage(project, page);
    return pageText ? readDataSpecs(*pageText) : std::nullopt;
}

QSet<QString> SurfacePage::boundIds(const AppProject& project, const QString& page)
{
    if (const auto bindings = readText(project.path() + QLatin1Char('/') + bindingsFileName(page))) {
        const auto document = objectOf(*bindings);
        const auto into = document ? document->find("into") : json::const_iterator();
        // One non-string entry makes the file count as absent, and the page is scanned instead; an
        // empty "into" array passes all_of and returns an empty set, with no scan.
        if (document && into != document->end() && into->is_array()
            && std::all_of(into->begin(), into->end(), [](const json& id) { return id.is_string(); })) {
            QSet<QString> ids;
            for (const json& id : *into)
                ids.insert(QString::fromStdString(id.get<std::string>()));
            return ids;
        }
    }
    QSet<QString> ids;
    const auto pageText = readPage(project, page);
    if (!pageText)
        return ids;
    // Every match counts across all declarations in the page code; ids may hold letters, digits,
    // underscores and hyphens.
    static const QRegularExpression target(QStringLiteral("'into' => '([A-Za-z0-9_-]+)'"));
    const QString code = pageCode(*pageText).toString();
    for (auto it = target.globalMatch(code); it.hasNext();)
        ids.insert(it.next().captured(1));
    return ids;
}

void SurfacePage::walkNodeIds(const json& node, QSet<QString>& ids, const Visit& visit)
{
    // Only `children` arrays and the `content` arrays inside `items` entries are walked;
    // non-object entries are skipped, and the visit callback decides whether to go deeper.
    if (!node.is_object())
        return;
    if (const auto children = node.find("children"); children != node.end() && children->is_array())
        for (const json& child : *children)
            if (child.is_object())
                visit(child, ids);
    if (const auto items = node.find("items"); items != node.end() && items->is_array())
        for (const json& item : *items) {
            if (!item.is_object())
                continue;
            if (const auto content = item.find("content"); content != item.end() && content->is_array())
                for (const json& inner : *content)
                    if (inner.is_object())
                        visit(inner, ids);
        }
}

void SurfacePage::collectNodeIds(const json& node, QSet<QString>& ids)
{
    if (!node.is_object())
        return;
    // The node's own id goes in before its subtree's, and duplicate ids collapse in the set.
    if (const auto id = node.find("id"); id != node.end() && id->is_string())
        ids.insert(QString::fromStdString(id->get<std::string>()));
    walkNodeIds(node, ids, [](const json& child, QSet<QString>& set) { collectNodeIds(child, set); });
}

void SurfacePage::collectIds(const QString& type, const json& node, QSet<QString>& ids)
{
    if (!node.is_object())
        return;
    const auto nodeType = node.find("type");
    const auto id = node.find("id");
    // Matching is exact and case-sensitive, and the walk goes on into the children whether or not
    // this node matched.
    if (nodeType != node.end() && nodeType->is_string() && id != node.end() && id->is_string()
        && QString::fromStdString(nodeType->get<std::string>()) == type)
        ids.insert(QString::fromStdString(id->get<std::string>()));
    walkNodeIds(node, ids, [&type](const json& child, QSet<QString>& set) { collectIds(type, child, set); });
}
