#pragma once

#include "common/RecordFile.h"

#include <QString>
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct AppProject;

// The look of one kind of button. Empty colours leave the library's own.
struct ButtonDesign {
    enum class Corners { inherit, small, medium, large, pill };
    static constexpr std::array allCorners{Corners::inherit, Corners::small, Corners::medium, Corners::large,
                                           Corners::pill};

    QString background;
    QString text;
    Corners corners = Corners::inherit;
    QString border;  // a colour, "" or the literal "none"

    bool operator==(const ButtonDesign&) const = default;

    // Invalid colours cleared; a border of exactly "none" kept.
    ButtonDesign normalized() const;

    nlohmann::json toJson() const;
    // All four keys required, none null.
    static std::optional<ButtonDesign> fromJson(const nlohmann::json& json);
};

// A project's design: what the site runtime turns into CSS custom properties
// on every request. Also the global defaults new projects start from.
struct DesignSystem {
    enum class Appearance { automatic, light, dark };  // raw values "auto", "light", "dark"
    enum class Corners { small, medium, large };
    enum class Density { compact, standard, comfortable };
    enum class FontChoice { system, rounded, serif };
    enum class Material { solid, liquid, minimal, relief };

    static constexpr std::array allAppearances{Appearance::automatic, Appearance::light, Appearance::dark};
    static constexpr std::array allCorners{Corners::small, Corners::medium, Corners::large};
    static constexpr std::array allDensities{Density::compact, Density::standard, Density::comfortable};
    static constexpr std::array allFonts{FontChoice::system, FontChoice::rounded, FontChoice::serif};
    static constexpr std::array allMaterials{Material::solid, Material::liquid, Material::minimal, Material::relief};

    QString accent = QStringLiteral("#5b5cf0");
    Appearance appearance = Appearance::automatic;
    Corners corners = Corners::medium;
    Density density = Density::standard;
    FontChoice font = FontChoice::system;
    Material material = Material::solid;
    ButtonDesign primaryButton;
    ButtonDesign secondaryButton;
    QString pageBackground;
    QString cardBackground;
    QString linkColor;
    QString headingColor;
    QString headerBackground;
    QString headerText;

    bool operator==(const DesignSystem&) const = default;

    // "#" and exactly six hexadecimal digits, nothing around them.
    static bool isValidColor(const QString& color);

    // Every key written, values as they stand.
    nlohmann::json toJson() const;
    // Missing or null keys take their defaults; a wrong type or unknown enum
    // text fails the whole reading.
    static std::optional<DesignSystem> fromJson(const nlohmann::json& json);

    // Writes the normalised design to assets/design-system.json; the caller's
    // value is unchanged. Throws FileError. Returns a notice when an unreadable
    // file was kept aside first, else empty.
    static QString saveProjectDesign(const DesignSystem& design, const AppProject& project);
    // The project's design, or the default design for a missing or unreadable file.
    static DesignSystem loadProjectDesign(const AppProject& project, RecordFile::State* state = nullptr);

    // The user default "designSystemDefaults", stored without normalisation.
    static DesignSystem loadGlobalDefaults();
    static void saveGlobalDefaults(const DesignSystem& design);
};

// Raw values (the JSON texts and ids) and their exact, case-sensitive reverse.
QString rawValue(DesignSystem::Appearance value);
QString rawValue(DesignSystem::Corners value);
QString rawValue(DesignSystem::Density value);
QString rawValue(DesignSystem::FontChoice value);
QString rawValue(DesignSystem::Material value);
QString rawValue(ButtonDesign::Corners value);

template <typename Enum>
std::optional<Enum> enumFromRawValue(const QString& text);
