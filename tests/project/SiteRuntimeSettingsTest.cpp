// The settings files a user may edit by hand: any value of the wrong JSON type
// must leave every page whole, as if the value were absent.
#include "project/SiteRuntimeFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

using nlohmann::json;

namespace {

// A design file with every key the page reads set to a valid value, including both button objects
// and their members, so each of those values becomes a pointer the big test replaces.
const json design = json::parse(R"({
  "appearance": "dark", "accent": "#3366ff", "corners": "large", "density": "compact", "font": "serif",
  "material": "liquid", "pageBackground": "#fafafa", "cardBackground": "#ffffff", "linkColor": "#0000ff",
  "headingColor": "#111111", "headerBackground": "#222222", "headerText": "#eeeeee",
  "primaryButton": {"background": "#112233", "text": "#ffffff", "border": "none", "corners": "pill"},
  "secondaryButton": {"background": "#445566", "text": "#000000", "border": "#999999", "corners": "small"}})");

// The chrome values sit under "settings" and hold one link of each kind, a page link and an
// external one, so pointers reach into both shapes.
const json chrome = json::parse(R"({"settings": {
  "headerEnabled": true, "brand": "Shop", "logoUrl": "img/logo.png", "logoSize": 32,
  "navLinks": [{"label": "Home", "kind": "page", "page": "index"},
               {"label": "Ext", "kind": "external", "href": "https://a.test/", "openInNew": true}],
  "footerEnabled": true, "footerText": "Bye", "footerLinks": [{"label": "About", "page": "about"}]}})");

const json database = json::parse(R"({"tables": [{"name": "notes", "fields": [
  {"name": "title", "type": "text", "required": true}, {"name": "n", "type": "number"}]}]})");

// Every value (and every object holding values) of each file, by JSON pointer.
std::vector<std::string> pointers(const json& document, const std::string& at = "")
{
    // The empty pointer comes first and names the whole document; below it every object member and
    // array element adds its own pointer, so the database file yields "", "/tables", "/tables/0",
    // "/tables/0/fields", "/tables/0/fields/0/name" and so on.
    std::vector<std::string> out{at};
    if (document.is_object())
        for (const auto& [key, value] : document.items())
            for (const auto& pointer : pointers(value, at + "/" + key))
                out.push_back(pointer);
    // Array elements use their index as the segment, e.g. "/settings/navLinks/1/href" for the
    // external link's address.
    if (document.is_array())
        for (std::size_t i = 0; i < document.size(); ++i)
            for (const auto& pointer : pointers(document[i], at + "/" + std::to_string(i)))
                out.push_back(pointer);
    return out;
}

TEST(SiteRuntimeSettings, WronglyTypedValuesNeverBreakAPage)
{
    SiteProject site;
    // QFile::copy does not replace an existing file, so the project's copy is removed before the
    // one from the test resources is put in its place.
    QFile::remove(site.file(QStringLiteral("assets/corvanelle-surface.php")));
    ASSERT_TRUE(QFile::copy(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle-surface.php"),
                            site.file(QStringLiteral("assets/corvanelle-surface.php"))));
    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    const struct {
        const char* file;
        const json& valid;
    } files[] = {{"assets/design-system.json", design}, {"assets/site-chrome.json", chrome},
                 {"assets/database.json", database}};
    // One value of each JSON type except boolean; every pointer receives all six, so where a
    // pointer already holds a string or a number a value of that same type is tried too.
    const json wrong[] = {json::array({1}), json::object({{"x", 1}}), 5, 1.5, "text", nullptr};

    // Each case is the three files as written before one request of the home page.
    json cases = json::array();
    std::vector<std::string> names;
    // Serialises all three files into one object keyed by path; only the file named by `changed`
    // gets `document`, so an empty name yields the all-valid case and the json() argument goes
    // unused.
    const auto addCase = [&](const char* changed, const json& document) {
        json contents = json::object();
        for (const auto& f : files)
            contents[f.file] = (std::string(f.file) == changed ? document : f.valid).dump();
        cases.push_back(contents);
    };
    // Case 0 is the untouched project, and `names` is pushed alongside `cases` so index i of each
    // refers to the same case and output line.
    addCase("", json());
    names.push_back("valid files");
    for (const auto& f : files)
        for (const std::string& pointer : pointers(f.valid))
            for (const json& value : wrong) {
                json document = f.valid;
                // An empty pointer replaces the whole file, so design-system.json becomes [1] or
                // null; any other pointer overwrites just that value, which exists because the
                // pointer was taken from this same document.
                if (pointer.empty())
                    document = value;
                else
                    document[json::json_pointer(pointer)] = value;
                addCase(f.file, document);
                // A name reads like assets/site-chrome.json /settings/logoSize = "text", since
                // dump() keeps a string's quotes.
                names.push_back(std::string(f.file) + " " + pointer + " = " + value.dump());
            }
    // One client process walks the cases against the server, so the run stays short under load.
    const QByteArray client = "<?php\n"
        "foreach (json_decode(stream_get_contents(STDIN), true) as $case) {\n"
        "  foreach ($case as $file => $text) file_put_contents($argv[1] . '/' . $file, $text);\n"
        "  $body = @file_get_contents('http://127.0.0.1:' . $argv[2] . '/', false,\n"
        "    stream_context_create(['http' => ['ignore_errors' => true]]));\n"
        "  echo json_encode(['status' => $http_response_header[0] ?? '', 'end' => substr((string) $body, -7),\n"
        "    'body' => $body], JSON_INVALID_UTF8_SUBSTITUTE), \"\\n\";\n"
        "}\n";
    TestSupport::TempDir scripts;
    // The client gets the script, the site root and the server port as arguments and the case list
    // on stdin; for each case it rewrites the three files, fetches "/" with ignore_errors so an
    // error status still returns a body, and prints one JSON line with the status line, the last
    // seven bytes and the body, JSON_INVALID_UTF8_SUBSTITUTE keeping bad bytes from emptying that
    // line.
    const auto run = TestSupport::run(TestSupport::phpPath(),
                                      {scripts.write(QStringLiteral("client.php"), client), site.root(),
                                       QString::number(server.port())},
                                      QByteArray::fromStdString(cases.dump()));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    // One line per case; fewer lines means the client stopped early, and the names would no longer
    // match the answers.
    ASSERT_EQ(lines.size(), qsizetype(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const json answer = json::parse(lines[qsizetype(i)].toStdString());
        EXPECT_EQ(answer["status"], "HTTP/1.1 200 OK");
        // A page whose output stops partway fails here even when its status was already sent as
        // 200.
        EXPECT_EQ(answer["end"], "</html>");
        // Only the all-valid case checks content, showing that the settings reach the page, so the
        // changed cases test values that are really read.
        if (i == 0) {
            const std::string body = answer["body"];
            EXPECT_NE(body.find("--corva-radius-xs: 0.525rem;"), std::string::npos) << "the valid files take effect";
            EXPECT_NE(body.find("corva-app-header"), std::string::npos);
        }
    }
}

// A wrong type counts as absent: the defaults and the other values still apply.
TEST(SiteRuntimeSettings, AWrongTypeReadsAsAbsent)
{
    SiteProject site;
    const struct {
        const char* name;
        const char* file;
        const char* contents;
        const char* probe;
        const char* expected;
    } cases[] = {
        {"corners as a list", "design-system.json", R"({"corners": [], "density": "compact"})",
         "echo $GLOBALS['designSystem']['style'];", "--corva-space-4: 0.85rem;"},
        {"density as an object", "design-system.json", R"({"density": {"a": 1}, "corners": "large"})",
         "echo $GLOBALS['designSystem']['style'];", "--corva-radius-xs: 0.525rem;"},
        {"accent as a number", "design-system.json", R"({"accent": 336699, "appearance": ["dark"], "font": "serif"})",
         "echo $GLOBALS['designSystem']['attr'], '|', $GLOBALS['designSystem']['style'];", "|<style>:root{--corva-font-sans: ui-serif"},
        {"logo size as text", "site-chrome.json",
         R"({"headerEnabled": true, "brand": "B", "logoUrl": "/l.png", "logoSize": "big"})", "echo site_chrome('header');",
         "\"size\":28"},
        {"brand as a list", "site-chrome.json", R"({"headerEnabled": true, "brand": ["B"], "navLinks": {"a": 1}})",
         "echo site_chrome('header');", "\"brand\":\"\",\"items\":[]"},
        {"required as text", "database.json",
         R"({"tables": [{"name": "notes", "fields": [{"name": "title", "required": "no"}, {"name": 5}]}]})",
         "echo implode(',', array_column(db()->query('PRAGMA table_info(notes)')->fetchAll(), 'notnull', 'name'));",
         "0,0,1"},
    };
    // Each case starts with no settings files and no database, writes only its own file and runs
    // its probe in PHP; the expected text comes from the valid value written beside the wrong one,
    // or, as with logo size 28 which the file never gives, from a fallback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the SQLite file keeps a table made in an earlier case from deciding this case's
        // column flags.
        QFile::remove(site.file(QStringLiteral("data/project.sqlite")));
        for (const char* file : {"design-system.json", "site-chrome.json", "database.json"})
            QFile::remove(site.file(QStringLiteral("assets/") + QString::fromLatin1(file)));
        site.write(QStringLiteral("assets/") + QString::fromLatin1(c.file), c.contents);
        const auto result = site.php(c.probe);
        EXPECT_EQ(result.exitCode, 0) << result.err.constData();
        EXPECT_TRUE(result.out.contains(c.expected)) << result.out.constData();
    }
}

}  // namespace
