/*
 * Converts a design and its button styles to and from JSON, and stores it in two places: a
 * project's assets/design-system.json, and a user default holding compact JSON bytes. Each enum
 * has a rawValue switch for writing and an enumFromRawValue specialisation that scans its matching
 * all… array for reading, so a new enumerator needs both. Reading starts from the struct's
 * defaults and lets the read helpers overwrite them key by key. Saving a project first normalises
 * the colours, then writes through RecordFile with fromJson as the check on what is written.
 */
#include "project/DesignSystem.h"

#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/Platform.h"
#include "project/AppProject.h"

#include <QRegularExpression>
#include <QSettings>
#include <nlohmann/json.hpp>

namespace {

const char* const defaultsKey = "designSystemDefaults";
// The same literal as the struct's default accent. On save, an invalid accent is reset to it
// rather than cleared, unlike the other colours.
const QString defaultAccent = QStringLiteral("#5b5cf0");

QString designPath(const AppProject& project) { return project.path() + QStringLiteral("/assets/design-system.json"); }

// A linear scan that compares each case's raw value exactly, so "Auto" or "auto " finds nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> lookup(const std::array<Enum, N>& cases, const QString& text)
{
    for (Enum value : cases)
        if (rawValue(value) == text)
            return value;
    return std::nullopt;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Reads one optional key: absent or null keeps `out`; a wrong type fails.
bool readString(const nlohmann::json& object, const char* key, QString& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Like readString, but the text must also name an enumerator; an unknown or differently cased
// value, such as "Dark" for appearance, fails.
template <typename Enum>
bool readEnum(const nlohmann::json& object, const char* key, Enum& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    const auto value = enumFromRawValue<Enum>(QString::fromStdString(it->get<std::string>()));
    if (!value)
        return false;
    out = *value;
    return true;
}

// A present, non-null button must pass ButtonDesign::fromJson whole; an object without "border",
// for example, fails the entire design rather than keeping the default border.
bool readButton(const nlohmann::json& object, const char* key, ButtonDesign& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    const auto button = ButtonDesign::fromJson(*it);
    if (!button)
        return false;
    out = *button;
    return true;
}

// Anything isValidColor refuses, the empty string included, becomes empty, which leaves the
// library's own colour.
QString validOrEmpty(const QString& color) { return DesignSystem::isValidColor(color) ? color : QString(); }

}  // namespace

// Each switch names every enumerator, so the trailing empty return is reached only for a value
// outside the enum.
QString rawValue(DesignSystem::Appearance value)
{
    switch (value) {
    case DesignSystem::Appearance::automatic: return QStringLiteral("auto");
    case DesignSystem::Appearance::light: return QStringLiteral("light");
    case DesignSystem::Appearance::dark: return QStringLiteral("dark");
    }
    return {};
}

QString rawValue(DesignSystem::Corners value)
{
    switch (value) {
    case DesignSystem::Corners::small: return QStringLiteral("small");
    case DesignSystem::Corners::medium: return QStringLiteral("medium");
    case DesignSystem::Corners::large: return QStringLiteral("large");
    }
    return {};
}

QString rawValue(DesignSystem::Density value)
{
    switch (value) {
    case DesignSystem::Density::compact: return QStringLiteral("compact");
    case DesignSystem::Density::standard: return QStringLiteral("standard");
    case DesignSystem::Density::comfortable: return QStringLiteral("comfortable");
    }
    return {};
}

QString rawValue(DesignSystem::FontChoice value)
{
    switch (value) {
    case DesignSystem::FontChoice::system: return QStringLiteral("system");
    case DesignSystem::FontChoice::rounded: return QStringLiteral("rounded");
    case DesignSystem::FontChoice::serif: return QStringLiteral("serif");
    }
    return {};
}

QString rawValue(DesignSystem::Material value)
{
    switch (value) {
    case DesignSystem::Material::solid: return QStringLiteral("solid");
    case DesignSystem::Material::liquid: return QStringLiteral("liquid");
    case DesignSystem::Material::minimal: return QStringLiteral("minimal");
    case DesignSystem::Material::relief: return QStringLiteral("relief");
    }
    return {};
}

QString rawValue(ButtonDesign::Corners value)
{
    switch (value) {
    case ButtonDesign::Corners::inherit: return QStringLiteral("inherit");
    case ButtonDesign::Corners::small: return QStringLiteral("small");
    case ButtonDesign::Corners::medium: return QStringLiteral("medium");
    case ButtonDesign::Corners::large: return QStringLiteral("large");
    case ButtonDesign::Corners::pill: return QStringLiteral("pill");
    }
    return {};
}

// These specialisations tie each enum to its all… array; an enumerator left out of the array can
// be written but never read back.
template <>
std::optional<DesignSystem::Appearance> enumFromRawValue(const QString& text)
{
    return lookup(DesignSystem::allAppearances, text);
}
template <>
std::optional<DesignSystem::Corners> enumFromRawValue(const QString& text)
{
    return lookup(DesignSystem::allCorners, text);
}
template <>
std::optional<DesignSystem::Density> enumFromRawValue(const QString& text)
{
    return lookup(DesignSystem::allDensities, text);
}
template <>
std::optional<DesignSystem::FontChoice> enumFromRawValue(const QString& text)
{
    return lookup(DesignSystem::allFonts, text);
}
template <>
std::optional<DesignSystem::Material> enumFromRawValue(const QString& text)
{
    return lookup(DesignSystem::allMaterials, text);
}
template <>
std::optional<ButtonDesign::Corners> enumFromRawValue(const QString& text)
{
    return lookup(ButtonDesign::allCorners, text);
}

bool DesignSystem::isValidColor(const QString& color)
{
    // Compiled once, on first use. The length check beside it refuses "#5b5cf0\n", which is eight
    // characters long.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // "$" would also match before a final line break.
    return color.size() == 7 && pattern.match(color).hasMatch();
}

ButtonDesign ButtonDesign::normalized() const
{
    ButtonDesign copy = *this;
    copy.background = validOrEmpty(background);
    copy.text = validOrEmpty(text);
    // Compared exactly: "None" is not a colour either, so it is cleared like any other invalid
    // text, and an empty border stays empty.
    if (border != QStringLiteral("none"))
        copy.border = validOrEmpty(border);
    return copy;
}

nlohmann::json ButtonDesign::toJson() const
{
    return {{"background", utf8(background)},
            {"text", utf8(text)},
            {"corners", utf8(rawValue(corners))},
            {"border", utf8(border)}};
}

std::optional<ButtonDesign> ButtonDesign::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // Every key is checked before any is read, so the const operator[] below only looks up keys
    // that exist.
    for (const char* key : {"background", "text", "corners", "border"}) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
    }
    ButtonDesign button;
    button.background = QString::fromStdString(json["background"].get<std::string>());
    button.text = QString::fromStdString(json["text"].get<std::string>());
    button.border = QString::fromStdString(json["border"].get<std::string>());
    // Corners is decoded last; unknown text such as "round" fails the whole button.
    const auto corners = enumFromRawValue<Corners>(QString::fromStdString(json["corners"].get<std::string>()));
    if (!corners)
        return std::nullopt;
    button.corners = *corners;
    return button;
}

nlohmann::json DesignSystem::toJson() const
{
    return {{"accent", utf8(accent)},
            {"appearance", utf8(rawValue(appearance))},
            {"corners", utf8(rawValue(corners))},
            {"density", utf8(rawValue(density))},
            {"font", utf8(rawValue(font))},
            {"material", utf8(rawValue(material))},
            {"primaryButton", primaryButton.toJson()},
            {"secondaryButton", secondaryButton.toJson()},
            {"pageBackground", utf8(pageBackground)},
            {"cardBackground", utf8(cardBackground)},
            {"linkColor", utf8(linkColor)},
            {"headingColor", utf8(headingColor)},
            {"headerBackground", utf8(headerBackground)},
            {"headerText", utf8(headerText)}};
}

std::optional<DesignSystem> DesignSystem::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // Starts from the defaults, so {} decodes to DesignSystem{}, and keys not listed below are
    // ignored.
    DesignSystem design;
    // The && chain stops at the first failing key. Since any failure returns nothing, the order of
    // the reads changes no result.
    const bool ok = readString(json, "accent", design.accent) && readEnum(json, "appearance", design.appearance)
        && readEnum(json, "corners", design.corners) && readEnum(json, "density", design.density)
        && readEnum(json, "font", design.font) && readEnum(json, "material", design.material)
        && readButton(json, "primaryButton", design.primaryButton)
        && readButton(json, "secondaryButton", design.secondaryButton)
        && readString(json, "pageBackground", design.pageBackground)
        && readString(json, "cardBackground", design.cardBackground)
        && readString(json, "linkColor", design.linkColor)
        && readString(json, "headingColor", design.headingColor)
        && readString(json, "headerBackground", design.headerBackground)
        && readString(json, "headerText", design.headerText);
    if (!ok)
        return std::nullopt;
    return design;
}

QString DesignSystem::saveProjectDesign(const DesignSystem& design, const AppProject& project)
{
    // Works on a copy so the caller's design stays as given; for example, an accent "#abc" is
    // saved as "#5b5cf0".
    DesignSystem copy = design;
    if (!isValidColor(copy.accent))
        copy.accent = defaultAccent;
    copy.primaryButton = copy.primaryButton.normalized();
    copy.secondaryButton = copy.secondaryButton.normalized();
    // These six colours are cleared, not defaulted, when invalid.
    for (QString* color : {&copy.pageBackground, &copy.cardBackground, &copy.linkColor, &copy.headingColor,
                           &copy.headerBackground, &copy.headerText})
        *color = validOrEmpty(*color);
    QString error;
    QString kept;
    // The lambda gives fromJson to the write as the test the data must pass; a failed write throws
    // with the error text it reported.
    if (!RecordFile::write(designPath(project), copy.toJson(),
                           [](const nlohmann::json& json) { return fromJson(json).has_value(); }, &error,
                           JsonFile::Style::pretty, std::nullopt, &kept))
        throw FileError::writeFailed(error);
    return keptCopyNotice(designPath(project), kept);
}

DesignSystem DesignSystem::loadProjectDesign(const AppProject& project, RecordFile::State* state)
{
    std::optional<DesignSystem> design;
    // The check both decodes and keeps the result, so the file is parsed once and the decoded
    // design is reused below.
    const auto found = RecordFile::read(designPath(project), [&](const nlohmann::json& json) {
        design = fromJson(json);
        return design.has_value();
    });
    if (state)
        *state = found;
    // The decoded design is used only in the readable state; every other state returns the
    // built-in defaults.
    return found == RecordFile::State::readable ? *design : DesignSystem{};
}

DesignSystem DesignSystem::loadGlobalDefaults()
{
    const QVariant stored = Platform::userDefaults()->value(QLatin1String(defaultsKey));
    // An absent key gives an invalid QVariant and falls back silently; any other stored type that
    // is not a byte array is warned about.
    if (stored.typeId() != QMetaType::QByteArray) {
        if (stored.isValid())
            qCWarning(lcProject, "The stored %s are not data; the built-in design is used.", defaultsKey);
        return {};
    }
    const QByteArray bytes = stored.toByteArray();
    const auto json = JsonFile::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    // A parse failure and a decoding failure end the same way: one warning and the built-in
    // design.
    const std::optional<DesignSystem> design = json ? fromJson(*json) : std::nullopt;
    if (!design)
        qCWarning(lcProject, "The stored %s are unreadable; the built-in design is used.", defaultsKey);
    return design.value_or(DesignSystem{});
}

void DesignSystem::saveGlobalDefaults(const DesignSystem& design)
{
    // Compact JSON bytes, the only form loadGlobalDefaults accepts, since it refuses anything not
    // stored as a byte array.
    const QByteArray bytes = JsonFile::encode(design.toJson(), JsonFile::Style::compact);
    Platform::userDefaults()->setValue(QLatin1String(defaultsKey), bytes);
}
