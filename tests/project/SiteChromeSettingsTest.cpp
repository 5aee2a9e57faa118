/*
 * Tests how site chrome settings, the header, footer and their links, are made for a new project,
 * saved to assets/site-chrome.json and loaded back. Each test writes JSON by hand into a temp
 * project and checks what SiteChrome::load returns and the RecordFile state it reports. The tests
 * fix the file format: a settings wrapper, keys sorted at every level, link ids in upper case, and
 * strict field types. A load that falls back returns default-constructed settings, and a save over
 * a file that cannot be read first keeps a copy of it aside.
 */
#include "project/SiteChromeSettings.h"
#include "ProjectTestSupport.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

namespace {

QString chromeFile(const TestSupport::TempDir& dir) { return dir.file(QStringLiteral("assets/site-chrome.json")); }

// Every field set, with one nav link whose id is UUID text in lower case; the other tests build
// variants from it by text replacement.
const char* const fullSettings = R"({"headerEnabled":false,"brand":"Shop","logoUrl":"/logo.png","logoSize":40,
  "navLinks":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"external","label":"Docs","page":"",
               "href":"https://example.org","openInNew":true}],
  "footerEnabled":true,"footerText":"Bye","footerLinks":[]})";

}  // namespace

TEST(SiteChrome, DefaultsOfANewProject)
{
    const auto settings = SiteChromeSettings::defaults(QStringLiteral("Café"));
    EXPECT_EQ(settings.brand, QStringLiteral("Café"));
    // The year comes from today's date; the comma check makes sure it is not written with a
    // digit-group separator.
    EXPECT_EQ(settings.footerText, QStringLiteral("© %1 · Café").arg(QDate::currentDate().year()));
    EXPECT_FALSE(settings.footerText.contains(QLatin1Char(',')));
    ASSERT_EQ(settings.navLinks.size(), 1);
    const auto& home = settings.navLinks.front();
    EXPECT_EQ(home.kind, QStringLiteral("page"));
    EXPECT_EQ(home.label, QStringLiteral("Home"));
    EXPECT_EQ(home.page, QStringLiteral("index"));
    EXPECT_TRUE(home.href.isEmpty());
    EXPECT_FALSE(home.openInNew);
    EXPECT_FALSE(home.id.isNull());
    EXPECT_TRUE(settings.headerEnabled && settings.footerEnabled);
    EXPECT_EQ(settings.logoSize, 28);
    EXPECT_TRUE(settings.logoUrl.isEmpty() && settings.footerLinks.isEmpty());
}

// Keys come out sorted at each level inside a settings wrapper.
TEST(SiteChrome, SaveWritesTheWrappedSortedFormAndReadsBack)
{
    TestSupport::TempDir dir;
    const AppProject project = projectAt(dir.path());
    auto settings = SiteChromeSettings::fromJson(nlohmann::json::parse(fullSettings));
    ASSERT_TRUE(settings);
    SiteChrome::save(*settings, project);  // assets/ is created
    const QByteArray text = TestSupport::readFile(chromeFile(dir));
    // The lower-case id read above is written in upper case.
    EXPECT_TRUE(text.contains("\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\"")) << text.toStdString();
    const char* order[] = {"\"settings\"", "\"brand\"", "\"footerEnabled\"", "\"footerLinks\"", "\"footerText\"",
                           "\"headerEnabled\"", "\"logoSize\"", "\"logoUrl\"", "\"navLinks\"", "\"href\"", "\"id\"",
                           "\"kind\"", "\"label\"", "\"openInNew\"", "\"page\""};
    // Each key must appear at or after the place where the previous one was found, which checks
    // order without depending on layout.
    qsizetype at = 0;
    for (const char* key : order) {
        const qsizetype next = text.indexOf(key, at);
        ASSERT_GE(next, at) << key;
        at = next;
    }
    RecordFile::State state = RecordFile::State::missing;
    // The round trip gives equal settings and reports the file readable.
    EXPECT_EQ(SiteChrome::load(project, &state), *settings);
    EXPECT_EQ(state, RecordFile::State::readable);
}

// Any missing field or wrong type makes the whole file unreadable. load then returns
// default-constructed settings, not the defaults for a named project, and reports unreadable. Both
// the bare form and the wrapped form are read.
TEST(SiteChrome, LoadFallsBackForUnreadableFiles)
{
    struct Case {
        const char* name;
        QByteArray contents;
        bool fallback;
    };
    QByteArray withoutLogoSize = QByteArray(fullSettings).replace("\"logoSize\":40,", "");
    QByteArray badId = QByteArray(fullSettings).replace("0f8fad5b-d9cb-469f-a165-70867728950e", "not-a-uuid");
    // UUID text in braces is refused too, so ids must be the plain hyphenated form.
    QByteArray bracedId = QByteArray(fullSettings).replace("0f8fad5b-d9cb-469f-a165-70867728950e",
                                                           "{0f8fad5b-d9cb-469f-a165-70867728950e}");
    QByteArray nullBrand = QByteArray(fullSettings).replace("\"Shop\"", "null");
    QByteArray stringLogoSize = QByteArray(fullSettings).replace("40", "\"40\"");
    QByteArray linkOpenAsText = QByteArray(fullSettings).replace("\"openInNew\":true", "\"openInNew\":\"yes\"");
    const Case cases[] = {
        {"bare settings object", fullSettings, false},
        {"wrapped settings", "{\"settings\":" + QByteArray(fullSettings) + "}", false},
        {"settings key holding a string", R"({"settings":"x"})", true},
        {"missing logoSize", withoutLogoSize, true},
        {"null brand", nullBrand, true},
        {"logoSize as text", stringLogoSize, true},
        {"link id not UUID text", badId, true},
        {"link id in braces", bracedId, true},
        {"link openInNew as text", linkOpenAsText, true},
        {"empty file", "", true},
        {"JSON array", "[]", true},
        {"invalid JSON", "{\"settings\":", true},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        dir.write(QStringLiteral("assets/site-chrome.json"), c.contents);
        RecordFile::State state = RecordFile::State::missing;
        const auto settings = SiteChrome::load(projectAt(dir.path()), &state);
        EXPECT_EQ(state, c.fallback ? RecordFile::State::unreadable : RecordFile::State::readable) << c.name;
        if (c.fallback)
            EXPECT_EQ(settings, SiteChromeSettings{}) << c.name;
        else
            EXPECT_EQ(settings.brand, QStringLiteral("Shop")) << c.name;
    }
    // With no file at all, state becomes missing, overwriting the readable value it was given.
    TestSupport::TempDir none;
    RecordFile::State state = RecordFile::State::readable;
    EXPECT_EQ(SiteChrome::load(projectAt(none.path()), &state), SiteChromeSettings{});
    EXPECT_EQ(state, RecordFile::State::missing);
}

// An empty link object is not an error: missing link fields take defaults (kind page, empty text,
// openInNew false), and a missing id is made fresh on each load, so two loads of one file give
// different ids. A footer link with a null label and an unknown key is kept too, unlike a null
// brand at the top level.
TEST(SiteChrome, EmptyLinkObjectTakesDefaultsWithAFreshIdEachRead)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("assets/site-chrome.json"),
              R"({"headerEnabled":true,"brand":"","logoUrl":"","logoSize":28,"navLinks":[{}],
                  "footerEnabled":true,"footerText":"","footerLinks":[{"label":null,"extra":1}]})");
    const auto first = SiteChrome::load(projectAt(dir.path()));
    const auto second = SiteChrome::load(projectAt(dir.path()));
    ASSERT_EQ(first.navLinks.size(), 1);
    const auto& link = first.navLinks.front();
    EXPECT_EQ(link.kind, QStringLiteral("page"));
    EXPECT_TRUE(link.label.isEmpty() && link.page.isEmpty() && link.href.isEmpty());
    EXPECT_FALSE(link.openInNew);
    EXPECT_FALSE(link.id.isNull());
    EXPECT_NE(link.id, second.navLinks.front().id);
    EXPECT_EQ(first.footerLinks.size(), 1);
}

// Saving over a bare file rewrites it in wrapped form, and save returns nothing. Saving over a
// wrapped file that lacks required fields returns something and first copies the old file to a
// site-chrome.unreadable-*.json beside it.
TEST(SiteChrome, BareFileIsRewrittenWrappedAndADamagedOneIsKeptAside)
{
    TestSupport::TempDir dir;
    const AppProject project = projectAt(dir.path());
    dir.write(QStringLiteral("assets/site-chrome.json"), fullSettings);
    EXPECT_TRUE(SiteChrome::save(SiteChrome::load(project), project).isEmpty());
    EXPECT_TRUE(readJsonFile(chromeFile(dir)).contains("settings"));

    dir.write(QStringLiteral("assets/site-chrome.json"), R"({"settings":{"brand":"hand edited"}})");
    EXPECT_FALSE(SiteChrome::save(SiteChromeSettings::defaults(QStringLiteral("P")), project).isEmpty());
    const QStringList copies =
        QDir(dir.file(QStringLiteral("assets"))).entryList({QStringLiteral("site-chrome.unreadable-*.json")});
    // Exactly one copy is kept, and it still holds the hand-edited text.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(TestSupport::readFile(dir.file(QStringLiteral("assets/") + copies.front())).contains("hand edited"));
}
