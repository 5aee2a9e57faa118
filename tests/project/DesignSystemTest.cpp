/*
 * Tests how DesignSystem is written to and read from JSON: in the project file
 * assets/design-system.json, through fromJson, and as global defaults in user settings. Each
 * project test saves into a fresh temporary project with the static save method. It then checks
 * the written text, the parsed file, or what loadProjectDesign gives back. Together the tests pin
 * the rules for colour normalisation, key order, how null and unknown values are read, how a
 * damaged file is kept, and the exact raw spellings of every enum.
 */
#include "project/DesignSystem.h"
#include "ProjectTestSupport.h"
#include "common/Platform.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Every project save and load in these tests goes through this single location inside the
// temporary project.
QString designFile(const TestSupport::TempDir& dir) { return dir.file(QStringLiteral("assets/design-system.json")); }

}  // namespace

TEST(DesignSystem, SaveNormalisesColoursInTheFileOnly)
{
    // color is assigned to every colour field of the design. written is what the file must then
    // hold for those fields, where empty means the save dropped the value.
    struct Case {
        const char* name;
        QString color;
        QString written;
    };
    // Only "#" followed by exactly six hex digits is written back, in the case it was typed. Short
    // and long forms, colour names, non-hex characters and any surrounding whitespace are all
    // rejected.
    const Case cases[] = {
        {"valid lower case", QStringLiteral("#a1b2c3"), QStringLiteral("#a1b2c3")},
        {"valid upper case", QStringLiteral("#A1B2C3"), QStringLiteral("#A1B2C3")},
        {"three digits", QStringLiteral("#abc"), QString()},
        {"leading space", QStringLiteral(" #aabbcc"), QString()},
        {"trailing space", QStringLiteral("#aabbcc "), QString()},
        {"trailing line break", QStringLiteral("#aabbcc\n"), QString()},
        {"colour name", QStringLiteral("red"), QString()},
        {"eight digits", QStringLiteral("#aabbccdd"), QString()},
        {"not hexadecimal", QStringLiteral("#aabbcg"), QString()},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        DesignSystem design;
        // The fields are taken by pointer so one loop sets every colour field except accent, which
        // falls back differently when rejected.
        for (QString* field : {&design.pageBackground, &design.cardBackground, &design.linkColor,
                               &design.headingColor, &design.headerBackground, &design.headerText,
                               &design.primaryButton.background, &design.primaryButton.text,
                               &design.secondaryButton.background, &design.secondaryButton.border})
            *field = c.color;
        design.accent = c.color;
        // The copy taken before saving shows that normalising touches only the file and leaves the
        // argument unchanged.
        const DesignSystem before = design;
        DesignSystem::saveProjectDesign(design, projectAt(dir.path()));
        EXPECT_EQ(design, before) << c.name;

        const auto file = readJsonFile(designFile(dir));
        const std::string expected = c.written.toStdString();
        // A rejected accent is replaced by a fixed default colour, while the other keys become
        // empty strings. For example "#abc" is written as accent "#5b5cf0" but as pageBackground
        // "".
        EXPECT_EQ(file["accent"], c.written.isEmpty() ? std::string("#5b5cf0") : expected) << c.name;
        for (const char* key : {"pageBackground", "cardBackground", "linkColor", "headingColor", "headerBackground",
                                "headerText"})
            EXPECT_EQ(file[key], expected) << c.name << " " << key;
        EXPECT_EQ(file["primaryButton"]["background"], expected) << c.name;
        EXPECT_EQ(file["primaryButton"]["text"], expected) << c.name;
        EXPECT_EQ(file["secondaryButton"]["background"], expected) << c.name;
        EXPECT_EQ(file["secondaryButton"]["border"], expected) << c.name;
    }
}

// normalized() keeps only the exact lower-case "none" as a border word. "None" and "NONE" become
// empty, a hex colour passes through, and corners are never altered.
TEST(DesignSystem, ButtonBorderNoneIsKeptOnlyInLowerCase)
{
    ButtonDesign button;
    button.corners = ButtonDesign::Corners::pill;
    for (const auto& [border, kept] : {std::pair{"none", "none"}, {"None", ""}, {"NONE", ""}, {"#112233", "#112233"}}) {
        button.border = QString::fromUtf8(border);
        EXPECT_EQ(button.normalized().border, QString::fromUtf8(kept)) << border;
        EXPECT_EQ(button.normalized().corners, ButtonDesign::Corners::pill);
    }
}

TEST(DesignSystem, FileHasEveryKeySortedAndReadsBack)
{
    TestSupport::TempDir dir;
    DesignSystem design;
    design.appearance = DesignSystem::Appearance::dark;
    design.material = DesignSystem::Material::relief;
    design.primaryButton = {QStringLiteral("#000000"), QStringLiteral("#ffffff"), ButtonDesign::Corners::large,
                            QStringLiteral("none")};
    // The assets folder does not exist yet: the save creates it.
    DesignSystem::saveProjectDesign(design, projectAt(dir.path()));
    const QByteArray text = TestSupport::readFile(designFile(dir));
    // Top-level keys must come out in alphabetical order, and the nested keys of primaryButton
    // must be alphabetical too. That is why "corners" appears twice: once at the top level and
    // once inside the button.
    const char* order[] = {"\"accent\"",       "\"appearance\"",   "\"cardBackground\"", "\"corners\"",
                           "\"density\"",      "\"font\"",         "\"headerBackground\"", "\"headerText\"",
                           "\"headingColor\"", "\"linkColor\"",    "\"material\"",       "\"pageBackground\"",
                           "\"primaryButton\"", "\"background\"",  "\"border\"",         "\"corners\"",
                           "\"text\"",         "\"secondaryButton\""};
    qsizetype at = 0;
    for (const char* key : order) {
        // Each search starts at the previous match, so a key found earlier, or not found at all
        // (-1), fails the ASSERT_GE.
        const qsizetype next = text.indexOf(key, at);
        ASSERT_GE(next, at) << key << " out of order in\n" << text.toStdString();
        at = next;
    }
    // Enums are written as their raw values, and the test also relies on the ": " separator of the
    // written text.
    EXPECT_TRUE(text.contains("\"appearance\": \"dark\""));
    // The state starts as missing, so the readable result can only come from the load itself.
    RecordFile::State state = RecordFile::State::missing;
    EXPECT_EQ(DesignSystem::loadProjectDesign(projectAt(dir.path()), &state), design);
    EXPECT_EQ(state, RecordFile::State::readable);
}

TEST(DesignSystem, Reading)
{
    const ButtonDesign empty;
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::function<bool(const DesignSystem&)>> check;  // nothing: the reading fails
    };
    // Absent or null top-level keys take their defaults. Inside a button, all four keys must be
    // present, non-null and strings. Raw enum values are matched case-sensitively, and a top-level
    // value that is not an object fails.
    const Case cases[] = {
        {"empty object is the default design", "{}", [](const DesignSystem& d) { return d == DesignSystem{}; }},
        {"only accent and material", R"({"accent":"#010203","material":"liquid"})",
         [](const DesignSystem& d) {
             DesignSystem e;
             e.accent = QStringLiteral("#010203");
             e.material = DesignSystem::Material::liquid;
             return d == e;
         }},
        {"top-level nulls take defaults", R"({"accent":null,"corners":null,"primaryButton":null})",
         [](const DesignSystem& d) { return d == DesignSystem{}; }},
        {"null button is the empty button", R"({"primaryButton":null,"secondaryButton":{"background":"#111111","text":"","corners":"pill","border":"none"}})",
         [empty](const DesignSystem& d) {
             return d.primaryButton == empty && d.secondaryButton.corners == ButtonDesign::Corners::pill
                 && d.secondaryButton.border == QStringLiteral("none");
         }},
        {"colour name kept in memory", R"({"pageBackground":"red"})",
         [](const DesignSystem& d) { return d.pageBackground == QStringLiteral("red"); }},
        {"empty accent kept in memory", R"({"accent":""})", [](const DesignSystem& d) { return d.accent.isEmpty(); }},
        {"auto appearance", R"({"appearance":"auto"})",
         [](const DesignSystem& d) { return d.appearance == DesignSystem::Appearance::automatic; }},
        {"unknown keys ignored", R"({"future":[1,2]})", [](const DesignSystem& d) { return d == DesignSystem{}; }},
        {"appearance not a raw value", R"({"appearance":"Auto"})", std::nullopt},
        {"corners a number", R"({"corners":2})", std::nullopt},
        {"accent a number", R"({"accent":5})", std::nullopt},
        {"button without border", R"({"primaryButton":{"background":"","text":"","corners":"inherit"}})", std::nullopt},
        {"button border null", R"({"primaryButton":{"background":"","text":"","corners":"inherit","border":null}})", std::nullopt},
        {"button corners unknown", R"({"primaryButton":{"background":"","text":"","corners":"round","border":""}})", std::nullopt},
        {"button not an object", R"({"primaryButton":"big"})", std::nullopt},
        {"array", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto design = DesignSystem::fromJson(nlohmann::json::parse(c.json));
        // The ASSERT stops the case before a missing check would be dereferenced.
        ASSERT_EQ(design.has_value(), c.check.has_value()) << c.name;
        if (design) {
            EXPECT_TRUE((*c.check)(*design)) << c.name;
        }
    }
}

// "sepia" is not an appearance, so the whole read fails and even the valid accent is lost. The
// load returns defaults, reports unreadable, and leaves the file's bytes untouched.
TEST(DesignSystem, DamagedProjectFileReadsAsDefaultAndIsKeptBeforeTheNextSave)
{
    TestSupport::TempDir dir;
    const QByteArray damaged = R"({"appearance":"sepia","accent":"#123456"})";
    dir.write(QStringLiteral("assets/design-system.json"), damaged);
    RecordFile::State state = RecordFile::State::missing;
    EXPECT_EQ(DesignSystem::loadProjectDesign(projectAt(dir.path()), &state), DesignSystem{});
    EXPECT_EQ(state, RecordFile::State::unreadable);
    EXPECT_EQ(TestSupport::readFile(designFile(dir)), damaged);

    // Saving over an unreadable file returns a non-empty notice and first keeps the old bytes in
    // exactly one design-system.unreadable-*.json copy beside it.
    const QString notice = DesignSystem::saveProjectDesign(DesignSystem{}, projectAt(dir.path()));
    EXPECT_FALSE(notice.isEmpty());
    const QStringList copies = QDir(dir.file(QStringLiteral("assets"))).entryList({QStringLiteral("design-system.unreadable-*.json")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("assets/") + copies.front())), damaged);
}

TEST(DesignSystem, GlobalDefaults)
{
    const QString key = QStringLiteral("designSystemDefaults");
    auto settings = Platform::userDefaults();
    // The key is removed and synced so the first load starts from an absent value, which must read
    // as the default design.
    settings->remove(key);
    settings->sync();
    EXPECT_EQ(DesignSystem::loadGlobalDefaults(), DesignSystem{});

    struct Stored {
        const char* name;
        QVariant value;
    };
    // Each stored value is unusable in its own way: bytes that are not JSON, valid JSON stored as
    // a QString instead of bytes, and JSON that fromJson rejects because "comic" is no font. Every
    // one of them reads as the default.
    const Stored unreadable[] = {
        {"bytes that are not JSON", QByteArray("not json")},
        {"text instead of data", QStringLiteral("{\"accent\":\"#000000\"}")},
        {"JSON that fails the reading", QByteArray(R"({"font":"comic"})")},
    };
    for (const Stored& s : unreadable) {
        Platform::userDefaults()->setValue(key, s.value);
        EXPECT_EQ(DesignSystem::loadGlobalDefaults(), DesignSystem{}) << s.name;
    }

    DesignSystem custom;
    // Global defaults are stored without normalisation, so "teal" here and "NONE" below come back
    // exactly as they were saved.
    custom.accent = QStringLiteral("teal");  // stored as it stands
    custom.density = DesignSystem::Density::compact;
    custom.secondaryButton.border = QStringLiteral("NONE");
    DesignSystem::saveGlobalDefaults(custom);
    EXPECT_EQ(DesignSystem::loadGlobalDefaults(), custom);
    Platform::userDefaults()->remove(key);
}

TEST(DesignSystem, EnumCasesInOrderWithExactRawValues)
{
    QStringList names;
    // Joining the cases of the all* arrays pins both their declaration order and their raw
    // spellings in a single comparison.
    for (auto v : DesignSystem::allAppearances)
        names << rawValue(v);
    for (auto v : DesignSystem::allMaterials)
        names << rawValue(v);
    for (auto v : ButtonDesign::allCorners)
        names << rawValue(v);
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("auto,light,dark,solid,liquid,minimal,relief,inherit,small,medium,large,pill"));
    // Raw-value lookup is case-sensitive, so "Compact" finds no Density.
    EXPECT_FALSE(enumFromRawValue<DesignSystem::Density>(QStringLiteral("Compact")));
    EXPECT_EQ(enumFromRawValue<DesignSystem::FontChoice>(QStringLiteral("serif")), DesignSystem::FontChoice::serif);
}
