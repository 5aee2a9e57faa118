/*
 * Assembles the component-library reference for the system prompt out of bundled resources,
 * rereading every resource on each call. resourceText finds and reads a file, and resourceObject
 * adds JSON parsing on top of it. Each public function turns one resource into lines or falls back
 * to a fixed sentence, and promptText joins the five parts under their headings.
 */
#include "ai/CorvanelleReference.h"

#include "common/Logging.h"
#include "common/Platform.h"
#include "common/Text.h"

#include <QRegularExpression>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

using nlohmann::json;

namespace {

// Fixed opening of the prompt. It ends in a blank line, so the playbook that follows starts a
// paragraph of its own.
const char kPreamble[] =
    "Corvanelle reference (use these real building blocks):\n"
    "Runtime in every project:\n"
    "<link rel=\"stylesheet\" href=\"/assets/corvanelle.css\">\n"
    "<link rel=\"stylesheet\" href=\"/assets/corvanelle-blocks.css\">\n"
    "<script src=\"/assets/corvanelle.js\" defer></script>\n"
    "For icons use <svg class=\"corva-icon\" aria-hidden=\"true\"><use "
    "href=\"/assets/corvanelle-icons.svg#corva-icon-NAME\"></use></svg>.\n"
    "Layout conventions: corva-stack for vertical rhythm, corva-cluster for wrapped inline controls,\n"
    "corva-grid corva-grid--cards for responsive peers, corva-split for separated row content,\n"
    "corva-card for contained content, corva-button and corva-button--primary for actions.\n"
    "Block recipes can use block-* classes because corvanelle-blocks.css is installed.\n"
    "\n";

// Given when the playbook file is missing or is not a JSON object, when it has no object under
// "sections", or when any section is not a string.
const char kPlaybookFallback[] =
    "Surface playbook unavailable; validate every node type and property against the catalog.";
const char kCatalogFallback[] = "Catalog unavailable; use the runtime conventions above.";
const char kBlocksFallback[] = "Block library unavailable; compose from the catalog components.";
const char kGuideFallback[] = "Use semantic HTML, the shared PHP shell, and no external dependencies.";

// The playbook and readme limits count grapheme clusters; the recipe limit counts lines.
constexpr qsizetype kPlaybookLimit = 3600;
constexpr qsizetype kGuideLimit = 600;
constexpr qsizetype kRecipeLimit = 12;

// An empty resource path means the resource was not found, which gives nothing.
std::optional<QString> resourceText(const QString& name)
{
    const QString path = Platform::resourcePath(name);
    if (path.isEmpty())
        return std::nullopt;
    return Text::readUtf8File(path);
}

// The resource parsed as a JSON object, or nothing.
std::optional<json> resourceObject(const QString& name)
{
    const auto text = resourceText(name);
    if (!text)
        return std::nullopt;
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // object, so broken JSON takes the warning branch as well.
    json value = json::parse(text->toStdString(), nullptr, false);
    if (!value.is_object()) {
        qCWarning(lcAI, "The resource %s is not a JSON object.", qUtf8Printable(name));
        return std::nullopt;
    }
    return value;
}

// Callers check is_string first, since nlohmann's get throws for any other kind of value.
QString fromJson(const json& value) { return QString::fromStdString(value.get<std::string>()); }

}  // namespace

QString CorvanelleReference::playbook(qsizetype limit)
{
    const auto top = resourceObject(QStringLiteral("varnelith-playbook.json"));
    if (!top || top->empty() || !top->contains("sections"))
        return QString::fromUtf8(kPlaybookFallback);
    const json& sections = (*top)["sections"];
    if (!sections.is_object())
        return QString::fromUtf8(kPlaybookFallback);
    // One value of another kind rejects the whole playbook.
    for (const auto& item : sections.items()) {
        if (!item.value().is_string())
            return QString::fromUtf8(kPlaybookFallback);
    }

    QString text;
    qsizetype count = 0;
    // Only these four keys are used, always in this order. Any other key in "sections" is ignored,
    // and a missing one is skipped.
    for (const char* key : {"contract", "conventions", "bindings", "example"}) {
        if (!sections.contains(key))
            continue;
        const QString section = QStringLiteral("SURFACE ") + QString::fromLatin1(key).toUpper() + QStringLiteral(": ")
            + fromJson(sections[key]);
        // The length counts the "SURFACE KEY: " header but not the blank-line separators. With
        // limit 3600, a 3,000-character contract and a 700-character conventions section add up to
        // 3,700, so only the contract is kept. A first section over the limit leaves the text
        // empty rather than giving the fallback.
        const qsizetype length = Text::graphemeCount(section);
        // The first section that does not fit ends the playbook; shorter later
        // ones are not tried, so the sections keep their order of importance.
        if (count + length > limit)
            break;
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += section;
        count += length;
    }
    return text;
}

QString CorvanelleReference::catalogLines()
{
    const auto catalog = resourceObject(QStringLiteral("corvanelle.catalog.json"));
    if (!catalog)
        return QString::fromUtf8(kCatalogFallback);
    QStringList lines;
    for (const char* key : {"layoutPrimitives", "components"}) {
        const auto entries = catalog->find(key);
        // A missing or non-array list is skipped, so a catalog with neither list gives an empty
        // string, not the fallback.
        if (entries == catalog->end() || !entries->is_array())
            continue;
        for (const json& entry : *entries) {
            if (!entry.is_object())
                continue;
            const auto name = entry.find("name");
            if (name == entry.end() || !name->is_string())
                continue;
            QString line = fromJson(*name);
            const auto intent = entry.find("intent");
            // The intent is added only when it is a non-empty string; otherwise the line is the
            // bare name.
            if (intent != entry.end() && intent->is_string() && !intent->get<std::string>().empty())
                line += QStringLiteral(" — ") + fromJson(*intent);
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString CorvanelleReference::blockRecipes()
{
    const auto text = resourceText(QStringLiteral("blocks.js"));
    if (!text)
        return QString::fromUtf8(kBlocksFallback);
    // Compiled once. It matches a call block("id", "category", "title", "recipe") whose first four
    // arguments are double-quoted strings without quotes inside; captures 1 to 4 are those strings
    // in order.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(block\("([^"]+)",\s*"([^"]+)",\s*"([^"]+)",\s*"([^"]+)")re"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList lines;
    auto matches = pattern.globalMatch(*text);
    // Recipes are taken in file order, and the loop stops at the twelfth. No matches give an empty
    // string rather than the fallback.
    while (matches.hasNext() && lines.size() < kRecipeLimit) {
        const auto match = matches.next();
        lines << match.captured(1) + QStringLiteral(" [") + match.captured(2) + QStringLiteral("] — ")
                + match.captured(3) + QStringLiteral(": ") + match.captured(4);
    }
    return lines.join(QLatin1Char('\n'));
}

QString CorvanelleReference::promptText()
{
    const auto readme = resourceText(QStringLiteral("README.md"));
    // The guide is the first 600 grapheme clusters of the readme.
    const QString guide = readme ? Text::graphemePrefix(*readme, kGuideLimit) : QString::fromUtf8(kGuideFallback);
    return QString::fromUtf8(kPreamble) + playbook(kPlaybookLimit) + QStringLiteral("\n\nCatalog components:\n")
        + catalogLines() + QStringLiteral("\n\nCopy-ready block recipes:\n") + blockRecipes()
        + QStringLiteral("\n\nCorvanelle implementation guide:\n") + guide;
}
