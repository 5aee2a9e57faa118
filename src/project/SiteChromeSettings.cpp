/*
 * Reads and writes a project's header and footer settings as JSON in assets/site-chrome.json. load
 * hands RecordFile::read a decoder that accepts either the wrapped {"settings": {...}} object or a
 * bare settings object. It returns default-constructed settings unless the read state is readable.
 * save always writes the wrapped form and passes the same decoder to RecordFile::write, turning a
 * failed write into a FileError. Decoding is strict about types: a present key of the wrong type
 * fails the whole decode rather than being skipped.
 */
#include "project/SiteChromeSettings.h"

#include "common/FileError.h"
#include "common/JsonDecode.h"
#include "common/JsonFile.h"
#include "project/AppProject.h"

#include <QDate>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace {

QString chromePath(const AppProject& project) { return project.path() + QStringLiteral("/assets/site-chrome.json"); }

// Hex digits may be upper or lower case, so ids written in either case still read; the size test
// rejects wrong lengths before the pattern runs.
std::optional<QUuid> uuidFromText(const QString& text)
{
    // Only the plain 36-character form; QUuid alone would also take braces.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (text.size() != 36 || !pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// The list's order is kept, so a round trip through readLinks gives the links back in the same
// order.
nlohmann::json linksJson(const QList<SiteChromeSettings::Link>& links)
{
    auto array = nlohmann::json::array();
    for (const auto& link : links)
        array.push_back(link.toJson());
    return array;
}

// Appends to `out` rather than replacing it, and stops with false at the first bad link while the
// earlier links stay appended; the caller must discard the result on failure, as fromJson does.
bool readLinks(const nlohmann::json& value, QList<SiteChromeSettings::Link>& out)
{
    if (!value.is_array())
        return false;
    for (const auto& item : value) {
        const auto link = SiteChromeSettings::Link::fromJson(item);
        if (!link)
            return false;
        out.append(*link);
    }
    return true;
}

// The object that holds the settings: the wrapped form's inner object, else the whole.
const nlohmann::json& settingsObject(const nlohmann::json& json)
{
    const auto it = json.find("settings");
    // A "settings" key that is not an object is ignored, e.g. {"settings": 5, ...} is decoded as a
    // bare object and so reads only when its top level holds all eight keys itself.
    return it != json.end() && it->is_object() ? *it : json;
}

// Used by both load and save, so what save writes is judged by the same rules that load reads
// with.
std::optional<SiteChromeSettings> decodeFile(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    return SiteChromeSettings::fromJson(settingsObject(json));
}

}  // namespace

// All six keys are always written, empty strings included.
nlohmann::json SiteChromeSettings::Link::toJson() const
{
    return {{"id", id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
            {"kind", kind.toStdString()},
            {"label", label.toStdString()},
            {"page", page.toStdString()},
            {"href", href.toStdString()},
            {"openInNew", openInNew}};
}

std::optional<SiteChromeSettings::Link> SiteChromeSettings::Link::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    Link link;
    // Returns false only for a present, non-null value that is not a string; a missing or null key
    // leaves `out` at its default and still succeeds.
    const auto text = [&](const char* key, QString& out) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    QString idText;
    // The id is first checked as text by the lambda and parsed below, so both a wrong type and a
    // wrong format fail the link.
    if (!text("id", idText) || !text("kind", link.kind) || !text("label", link.label) || !text("page", link.page)
        || !text("href", link.href))
        return std::nullopt;
    // Only a present, non-null id is parsed; otherwise link.id keeps the fresh UUID from its
    // member initializer, so a link stored without an id gets a new one on every read.
    if (json.contains("id") && !json["id"].is_null()) {
        const auto id = uuidFromText(idText);
        if (!id)
            return std::nullopt;
        link.id = *id;
    }
    // openInNew must be a real JSON boolean; 1 or "true" fail the link rather than being coerced.
    if (const auto it = json.find("openInNew"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        link.openInNew = it->get<bool>();
    }
    return link;
}

SiteChromeSettings SiteChromeSettings::defaults(const QString& projectName)
{
    SiteChromeSettings settings;
    settings.brand = projectName;
    Link home;
    home.label = QStringLiteral("Home");
    home.page = QStringLiteral("index");
    settings.navLinks = {home};
    // The year comes from the local clock at the moment of the call, so defaults made in a later
    // year carry that year.
    settings.footerText = QStringLiteral("© %1 · %2").arg(QString::number(QDate::currentDate().year()), projectName);
    return settings;
}

nlohmann::json SiteChromeSettings::toJson() const
{
    // Writes exactly the eight keys that fromJson requires.
    return {{"headerEnabled", headerEnabled},      {"brand", brand.toStdString()},
            {"logoUrl", logoUrl.toStdString()},    {"logoSize", logoSize},
            {"navLinks", linksJson(navLinks)},     {"footerEnabled", footerEnabled},
            {"footerText", footerText.toStdString()}, {"footerLinks", linksJson(footerLinks)}};
}

std::optional<SiteChromeSettings> SiteChromeSettings::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // Yields null for a missing key, so the presence test stays apart from the type tests below.
    const auto get = [&](const char* key) -> const nlohmann::json* {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    const auto* headerEnabled = get("headerEnabled");
    const auto* footerEnabled = get("footerEnabled");
    const auto* brand = get("brand");
    const auto* logoUrl = get("logoUrl");
    const auto* footerText = get("footerText");
    const auto* logoSize = get("logoSize");
    const auto* navLinks = get("navLinks");
    const auto* footerLinks = get("footerLinks");
    // Unlike Link::fromJson nothing here has a default: a missing key fails, and a null fails too
    // because null is neither boolean, string nor array.
    if (!headerEnabled || !headerEnabled->is_boolean() || !footerEnabled || !footerEnabled->is_boolean())
        return std::nullopt;
    for (const auto* text : {brand, logoUrl, footerText})
        if (!text || !text->is_string())
            return std::nullopt;
    // JsonDecode::integer decides what counts as an integer; a missing logoSize fails the same way
    // as one it rejects.
    const auto size = logoSize ? JsonDecode::integer(*logoSize) : std::nullopt;
    if (!size)
        return std::nullopt;
    // The link lists are only checked for presence here; readLinks checks their type and every
    // link after the scalar fields are filled.
    if (!navLinks || !footerLinks)
        return std::nullopt;

    SiteChromeSettings settings;
    settings.headerEnabled = headerEnabled->get<bool>();
    settings.footerEnabled = footerEnabled->get<bool>();
    settings.brand = QString::fromStdString(brand->get<std::string>());
    settings.logoUrl = QString::fromStdString(logoUrl->get<std::string>());
    settings.footerText = QString::fromStdString(footerText->get<std::string>());
    settings.logoSize = *size;
    // One bad link in either list fails the whole settings, so load then gives the fallback rather
    // than a partial list.
    if (!readLinks(*navLinks, settings.navLinks) || !readLinks(*footerLinks, settings.footerLinks))
        return std::nullopt;
    return settings;
}

namespace SiteChrome {

SiteChromeSettings load(const AppProject& project, RecordFile::State* state)
{
    std::optional<SiteChromeSettings> settings;
    const auto found = RecordFile::read(chromePath(project), [&](const nlohmann::json& json) {
        settings = decodeFile(json);
        return settings.has_value();
    });
    if (state)
        *state = found;
    // *settings is taken only in the readable state, which this code treats as the decoder having
    // accepted the file; any other state gives default-constructed settings, not defaults(name).
    return found == RecordFile::State::readable ? *settings : SiteChromeSettings{};
}

QString save(const SiteChromeSettings& settings, const AppProject& project)
{
    const nlohmann::json file = {{"settings", settings.toJson()}};
    QString error;
    QString kept;
    if (!RecordFile::write(chromePath(project), file, [](const nlohmann::json& json) { return decodeFile(json).has_value(); },
                           &error, JsonFile::Style::pretty, std::nullopt, &kept))
        throw FileError::writeFailed(error);
    // `error` is read only when the write fails, where the throw leaves `kept` unused; on success
    // keptCopyNotice turns `kept` into the returned notice.
    return keptCopyNotice(chromePath(project), kept);
}

}  // namespace SiteChrome
