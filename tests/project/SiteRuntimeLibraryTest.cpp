/*
 * Drives the project's router and support library through small PHP probe scripts and compares
 * what they print byte for byte. Each probe runs with the PHP command line inside a SiteProject,
 * with the library already loaded. Most tests write a record file under assets/ (chrome settings,
 * design system or database schema), run a probe that calls one library function, and check its
 * output. runOk is the shared gate: it fails the test on a non-zero exit and hands back stdout.
 * The fixture's renderer prints the node it is given as JSON, so header and footer expectations
 * are literal node trees. Database tests read the SQLite file back through columns().
 */
#include "project/SiteRuntimeFixture.h"
#include "support/DamagedFiles.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

namespace {

// Returns only stdout. A non-zero exit is recorded as a failure with stderr and stdout attached,
// but the output is still returned so the caller's comparison can show what was printed.
QByteArray runOk(const SiteProject& site, const QByteArray& body)
{
    const auto result = site.php(body);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData() << result.out.constData();
    return result.out;
}

TEST(SiteRuntimeLibrary, TemplatesAreValidPhpWithoutFinalLineBreak)
{
    // Each template is linted from its own temporary file because php -l needs a path, and neither
    // template may end in a line break.
    for (const QString& text : {ProjectManager::routerText(), ProjectManager::supportLibraryText()}) {
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
        TestSupport::TempDir dir;
        const auto lint = TestSupport::run(TestSupport::phpPath(),
                                           {QStringLiteral("-l"), dir.write(QStringLiteral("t.php"), text.toUtf8())});
        EXPECT_EQ(lint.exitCode, 0) << lint.out.constData();
    }
    // PHP only accepts declare(strict_types=1) as the first statement after the opening tag, so
    // the exact prefix is checked.
    EXPECT_TRUE(ProjectManager::supportLibraryText().startsWith(QStringLiteral("<?php\ndeclare(strict_types=1);")));
}

// The PHP pieces the program puts together into page files and MySQL
// scripts: each file carries its own "<?php" line (dropped when it is used)
// so that it lints alone.
TEST(SiteRuntimeLibrary, BundledPhpPiecesAreValidPhp)
{
    QStringList pieces;
    // Collects every .php file under the two bundled resource folders, subfolders included.
    for (const char* folder : {"site-runtime", "mysql"}) {
        QDirIterator it(TestSupport::resourcesDir() + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.php")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            pieces << it.next();
    }
    // The count is pinned so that a piece added or lost is noticed; without it, the loop below
    // would also pass on an empty list.
    EXPECT_EQ(pieces.size(), 13);
    for (const QString& path : pieces) {
        EXPECT_TRUE(TestSupport::readFile(path).startsWith("<?php\n")) << path.toStdString();
        // Each piece is linted in place by its path, so a piece that only parses once joined to
        // others fails here.
        const auto lint = TestSupport::run(TestSupport::phpPath(), {QStringLiteral("-l"), path});
        EXPECT_EQ(lint.exitCode, 0) << path.toStdString() << lint.out.constData();
    }
}

TEST(SiteRuntimeLibrary, EscapingAndNavigationItems)
{
    SiteProject site;
    // e(null) prints nothing. Both quote kinds and & are escaped, the single quote as &#039;, and
    // é passes through. The lone byte \xff is invalid UTF-8 and becomes U+FFFD, whose UTF-8 form
    // is EF BF BD.
    EXPECT_EQ(runOk(site, R"(echo e(null), '|', e('<a href="x">' . "'&é"), '|', e("\xff");)"),
              QByteArray("|&lt;a href=&quot;x&quot;&gt;&#039;&amp;é|\xEF\xBF\xBD"));

    // Each link prints one JSON line. A line reads null when the item is dropped.
    const QByteArray out = runOk(site, R"(
foreach ([
    ['label' => ' Home ', 'kind' => 'page', 'page' => 'index'],
    ['label' => 'Start', 'page' => ''],
    ['label' => 'About', 'page' => ' about '],
    ['label' => '   ', 'page' => 'x'],
    ['page' => 'x'],
    ['label' => 'Ext', 'kind' => 'external', 'href' => ' https://a.test/ ', 'openInNew' => true],
    ['label' => 'Same tab', 'kind' => 'external', 'href' => 'https://a.test/', 'openInNew' => false],
    ['label' => 'No href', 'kind' => 'external', 'href' => '  '],
    ['label' => 'New tab on a page', 'kind' => 'page', 'page' => 'x', 'openInNew' => true],
    ['label' => ['not text'], 'page' => 'x'],
] as $link) {
    echo json_encode(chrome_nav_item($link), JSON_UNESCAPED_SLASHES), "\n";
})");
    // In order: ' Home ' is trimmed, and the pages 'index' and '' both map to '/'. ' about '
    // becomes /about. A blank or missing label drops the item. An item with no kind is handled as
    // a page. An external href is trimmed, and openInNew adds target _blank only on external
    // links. A blank href drops the item, and so does a label that is not a string.
    EXPECT_EQ(out, QByteArray(R"({"label":"Home","href":"/"}
{"label":"Start","href":"/"}
{"label":"About","href":"/about"}
null
null
{"label":"Ext","href":"https://a.test/","target":"_blank"}
{"label":"Same tab","href":"https://a.test/"}
null
{"label":"New tab on a page","href":"/x"}
null
)"));
}

TEST(SiteRuntimeLibrary, SiteChromeNodes)
{
    SiteProject site;
    // The probe prints the header and then the footer, each followed by a newline, so an absent
    // part shows as an empty line.
    const QByteArray probe = R"(echo site_chrome('header'), "\n", site_chrome('footer'), "\n";)";
    EXPECT_EQ(runOk(site, probe), QByteArray("\n\n")) << "no settings file";

    // settings is written verbatim to assets/site-chrome.json. expected is the whole probe output,
    // both newlines included.
    struct Case {
        const char* name;
        const char* settings;
        const char* expected;
    } cases[] = {
        {"bare settings, relative logo",
         R"({"headerEnabled": true, "brand": "Shop", "logoUrl": " img/logo.png ", "navLinks": [], "footerEnabled": false})",
         R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"Shop","items":[],"logo":{"src":"./img/logo.png","alt":"Shop","size":28}}}</render>)"
         "\n\n"},
        {"wrapped settings, absolute logo and size",
         R"({"settings": {"headerEnabled": 1, "brand": "B", "logoUrl": "https://cdn.test/l.png", "logoSize": 40,
             "footerEnabled": true, "footerText": "Bye", "footerLinks": [{"label": "Home", "page": "index"}, 3]}})",
         R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"B","items":[],"logo":{"src":"https://cdn.test/l.png","alt":"B","size":40}}}</render>)"
         "\n"
         R"(<render>{"surface":"site-footer","root":{"type":"Footer","id":"site-footer","text":"Bye","links":[{"label":"Home","href":"/"}]}}</render>)"
         "\n"},
        {"whole-number logo size written as a float",
         R"({"headerEnabled": true, "brand": "F", "logoUrl": "/l.png", "logoSize": 36.0})",
         R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"F","items":[],"logo":{"src":"/l.png","alt":"F","size":36}}}</render>)"
         "\n\n"},
        {"kept logo prefixes", R"({"headerEnabled": true, "brand": "", "logoUrl": "../up.png"})",
         R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"","items":[],"logo":{"src":"../up.png","alt":"","size":28}}}</render>)"
         "\n\n"},
        {"disabled", R"({"headerEnabled": false, "footerEnabled": 0, "brand": "x"})", "\n\n"},
        {"renderer throws", R"({"headerEnabled": true, "brand": "THROW"})", "\n\n"},
        {"not an object", R"("text")", "\n\n"},
        {"broken JSON", R"({"headerEnabled": tr)", "\n\n"},
    };
    // All cases reuse one project and overwrite the same settings file. Traced: 'img/logo.png' is
    // trimmed and gets './' in front, while https, '/' and '../' sources stay as written. logoSize
    // defaults to 28, and 36.0 prints as 36. alt copies the brand, even when it is empty.
    // headerEnabled 1 counts as on and footerEnabled 0 as off, and the footer entry 3 is skipped.
    // A throwing renderer, a non-object document and broken JSON all leave both lines empty, and
    // the script still exits 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.write(QStringLiteral("assets/site-chrome.json"), c.settings);
        EXPECT_EQ(runOk(site, probe), QByteArray(c.expected));
    }
}

TEST(SiteRuntimeLibrary, PageShell)
{
    SiteProject site;
    // The title is escaped both in <title> and in the h1. The blank indented lines sit where the
    // later part of this test finds the design style in the head and the chrome around main.
    EXPECT_EQ(runOk(site, R"(page('A < "B"', function () { echo 'BODY'; });)"), QByteArray(R"(<!doctype html>
<html lang="en">
    <head>
        <meta charset="utf-8">
        <meta name="viewport" content="width=device-width, initial-scale=1">
        <title>A &lt; &quot;B&quot;</title>
        <link rel="stylesheet" href="/assets/corvanelle.css">
        <link rel="stylesheet" href="/assets/corvanelle-blocks.css">
        
    </head>
    <body>
        
        <main class="corva-container" style="padding-block: var(--corva-space-6);">
            <h1 class="corva-card__title" style="margin-block-end: var(--corva-space-4);">A &lt; &quot;B&quot;</h1>
BODY
        </main>
        
        <script src="/assets/corvanelle.js" defer></script>
    </body>
</html>)"));

    // With chrome and a dark design, the html tag gains data-theme and the head gains a style rule
    // built from pageBackground. The rendered header and footer then bracket the body.
    site.write(QStringLiteral("assets/site-chrome.json"),
               R"({"headerEnabled": true, "brand": "Top", "footerEnabled": true, "footerText": "Bottom"})");
    site.write(QStringLiteral("assets/design-system.json"), R"({"appearance": "dark", "pageBackground": "#101010"})");
    const QByteArray out = runOk(site, R"(page('T', function () { echo 'BODY'; });)");
    EXPECT_TRUE(out.contains("<html lang=\"en\" data-theme=\"dark\">\n"));
    EXPECT_TRUE(out.contains("        <style>:root{--corva-canvas:#101010;}"));
    const qsizetype header = out.indexOf("\"brand\":\"Top\"");
    const qsizetype body = out.indexOf("BODY");
    const qsizetype footer = out.indexOf("\"text\":\"Bottom\"");
    // header > 0 also fails when indexOf returns -1, so a missing header is caught as well as a
    // misplaced one.
    EXPECT_TRUE(header > 0 && body > header && footer > body) << out.constData();
}

// The records the library reads may be damaged by hand: a FIFO (which would
// block the page for ever), a folder, a document nested a million levels
// deep or a truncated one. The page still renders, without chrome or design.
TEST(SiteRuntimeLibrary, DamagedRecordFilesLeaveThePageStanding)
{
    // Every record file meets every damage shape in turn, each time in a fresh project so that no
    // earlier damage lingers. The shape gets a valid settings text and the folder outside the
    // project.
    for (const char* file : {"assets/site-chrome.json", "assets/design-system.json", "assets/database.json"}) {
        for (const DamagedFiles::Case& shape : DamagedFiles::shapes()) {
            SCOPED_TRACE(std::string(file) + ", " + shape.name);
            SiteProject site;
            shape.make(site.file(QString::fromUtf8(file)), R"({"settings": {"headerEnabled": true, "brand": "Top"}})",
                       site.outside());
            // ensure_schema() is called explicitly so that the database record is read as well as
            // the chrome and design records that page() uses.
            const auto result = site.php(R"(ensure_schema(); page('T', function () { echo 'BODY'; });)");
            // A clean exit with BODY in the output shows that the page finished despite the
            // damage.
            EXPECT_EQ(result.exitCode, 0) << result.err.constData();
            EXPECT_TRUE(result.out.contains("BODY"));
        }
    }
}

// The expected texts are written out by hand from the design rules (numbers as
// sprintf("%.3f") prints them: 0.2125 is 0.212 in binary floating point).
TEST(SiteRuntimeLibrary, DesignSystemText)
{
    // The accent block used when color-mix is supported. Worked number: 74% of 0x33 (51) plus 26%
    // of white (255) is 104.04, which rounds to 0x68, the first channel of the dark fallback
    // #688ed9 below.
    const QByteArray accentPart =
        "--corva-accent: light-dark(#3366CC, color-mix(in srgb, #3366CC 74%, white));"
        "--corva-accent-hover: light-dark(color-mix(in srgb, #3366CC 86%, black), color-mix(in srgb, #3366CC 84%, white));"
        "--corva-accent-strong: light-dark(color-mix(in srgb, #3366CC 74%, black), color-mix(in srgb, #3366CC 62%, white));"
        "--corva-on-accent: light-dark(#ffffff, #101014);";
    // The scale block for large corners, comfortable density and the rounded font. The compact,
    // small and serif case further down has its own numbers.
    const QByteArray scales =
        "--corva-radius-xs: 0.525rem;--corva-radius-sm: 0.875rem;--corva-radius-md: 1.225rem;"
        "--corva-radius-lg: 1.75rem;--corva-radius-xl: 2.45rem;"
        "--corva-space-0: 0rem;--corva-space-1: 0.3rem;--corva-space-2: 0.6rem;--corva-space-3: 0.9rem;"
        "--corva-space-4: 1.2rem;--corva-space-5: 1.5rem;--corva-space-6: 1.8rem;--corva-space-7: 2.4rem;"
        "--corva-space-8: 3rem;--corva-space-9: 3.6rem;--corva-space-10: 4.8rem;--corva-space-11: 6rem;"
        "--corva-space-12: 8.4rem;"
        R"(--corva-font-sans: ui-rounded, -apple-system, BlinkMacSystemFont, "SF Pro Rounded", "Segoe UI", sans-serif;)";
    // Plain hex values the fallback uses for dark mode, with the color-mix results worked out
    // ahead of time.
    const QByteArray accentDark = "--corva-accent: #688ed9;--corva-accent-hover: #547ed4;"
                                  "--corva-accent-strong: #81a0df;--corva-on-accent: #101014;";
    // Opens the block for browsers without color-mix. In these cases it repeats the settings as
    // plain values. For example, the light hover is 86% of each channel of #3366CC: 43.86, 87.72
    // and 175.44, rounded to #2c58af.
    const QByteArray fallbackOpen = "@supports not (color: color-mix(in srgb, red, blue)){";

    // The border value 'none' comes out as transparent. The same mixing gives the primary hover
    // fallbacks below: 86% of #112233 is #0f1d2c, and 84% of it plus 16% white is #374554.
    const QByteArray buttonRules =
        ".corva-button--primary{--_button-bg: #112233;--_button-border: transparent;--_button-color: #ffffff;"
        "--_button-border: transparent;}";
    const QByteArray headerRules = "h1,h2,h3,h4,h5,h6{color:#222222;}.corva-app-header{background:#000000;}"
                                   ".corva-app-header{color:#ffffff;}.corva-app-header .corva-app-header__brand,"
                                   ".corva-app-header .corva-app-header__link{color:#ffffff;}";

    // design holds the file text, or nullptr for no file. attr is what the library puts on <html>.
    // style is the whole <style> element, or empty.
    struct Case {
        const char* name;
        const char* design;
        QByteArray attr;
        QByteArray style;
    } cases[] = {
        {"no file", nullptr, "", ""},
        {"defaults only", "{}", "", ""},
        {"attributes without style",
         R"({"appearance": "light", "material": "liquid", "corners": "medium", "density": "standard", "accent": "#12345"})",
         R"( data-theme="light" data-material="liquid")", ""},
        {"solid material and auto appearance give no attributes", R"({"appearance": "auto", "material": "solid"})", "",
         ""},
        {"accent and scales",
         R"({"accent": "#3366CC", "corners": "large", "density": "comfortable", "font": "rounded", "material": "minimal"})",
         R"( data-material="minimal")",
         "<style>:root{" + accentPart + scales + "}" + fallbackOpen
             + ":root{--corva-accent: #3366CC;--corva-accent-hover: #2c58af;--corva-accent-strong: #264b97;"
               "--corva-on-accent: #ffffff;"
             + scales + "}" + R"(:root[data-theme="dark"]{)" + accentDark + "}"
             + R"(@media (prefers-color-scheme: dark){:root:not([data-theme="light"]){)" + accentDark + "}}}</style>"},
        {"buttons and colours",
         R"({"accent": "#36c", "appearance": "dark", "material": "relief",
             "primaryButton": {"background": "#112233", "text": "#ffffff", "border": "none", "corners": "pill"},
             "secondaryButton": {"background": "", "text": "blue", "border": "#abcdef", "corners": "inherit"},
             "pageBackground": "#fafafa", "cardBackground": "#EEEEEE", "linkColor": "red",
             "headingColor": "#222222", "headerBackground": "#000000", "headerText": "#ffffff"})",
         R"( data-theme="dark" data-material="relief")",
         "<style>:root{" + buttonRules
             + ".corva-button--primary:hover{background:light-dark(color-mix(in srgb, #112233 86%, black), "
               "color-mix(in srgb, #112233 84%, white));}"
               ".corva-button--primary{border-radius:999px;}"
               ".corva-button:not(.corva-button--primary){--_button-border: #abcdef;}"
               "--corva-canvas:#fafafa;.corva-card{background:#EEEEEE;}"
             + headerRules + "}" + fallbackOpen + ":root{--corva-canvas:#fafafa;}" + buttonRules
             + ".corva-button--primary:hover{background:#0f1d2c;}.corva-button--primary{border-radius:999px;}"
               ".corva-button:not(.corva-button--primary){--_button-border: #abcdef;}.corva-card{background:#EEEEEE;}"
             + headerRules
             + R"(:root[data-theme="dark"] .corva-button--primary:hover{background:#374554;})"
               R"(@media (prefers-color-scheme: dark){:root:not([data-theme="light"]) .corva-button--primary:hover{background:#374554;}}})"
               "</style>"},
        {"small corners, compact density, serif; odd values ignored",
         R"({"corners": "small", "density": "compact", "font": "serif", "primaryButton": "x",
             "secondaryButton": {"corners": "square", "border": "NONE"}, "appearance": "Dark"})",
         "",
         "<style>:root{--corva-radius-xs: 0.244rem;--corva-radius-sm: 0.406rem;--corva-radius-md: 0.569rem;"
         "--corva-radius-lg: 0.812rem;--corva-radius-xl: 1.137rem;--corva-space-0: 0rem;--corva-space-1: 0.212rem;"
         "--corva-space-2: 0.425rem;--corva-space-3: 0.637rem;--corva-space-4: 0.85rem;--corva-space-5: 1.062rem;"
         "--corva-space-6: 1.275rem;--corva-space-7: 1.7rem;--corva-space-8: 2.125rem;--corva-space-9: 2.55rem;"
         "--corva-space-10: 3.4rem;--corva-space-11: 4.25rem;--corva-space-12: 5.95rem;"
         R"(--corva-font-sans: ui-serif, "New York", Georgia, "Times New Roman", serif;})"},
    };
    SiteProject site;
    // These inputs are expected to have no effect: the five-digit accent '#12345', the three-digit
    // '#36c' (that case's style has no accent declarations), a primaryButton that is not an
    // object, an empty background, non-hex colours such as 'blue' and 'red', 'inherit', 'square'
    // and 'NONE' on the secondary button, and 'Dark' written with a capital letter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The design file is removed before every case because all cases share one project, so the
        // 'no file' case really has none.
        QFile::remove(site.file(QStringLiteral("assets/design-system.json")));
        if (c.design)
            site.write(QStringLiteral("assets/design-system.json"), c.design);
        // The probe prints the attribute text, a newline, then the style. The first newline
        // therefore splits the two parts, and neither part contains a newline of its own.
        const QByteArray out = runOk(site, R"(echo $designSystem['attr'], "\n", $designSystem['style'];)");
        const qsizetype split = out.indexOf('\n');
        EXPECT_EQ(out.left(split), c.attr);
        QByteArray style = c.style;
        // The small-scale case has no fallback rules beyond the plain declarations.
        if (style.endsWith("serif;}")) {
            // mid(13, size - 14) drops the 13 characters of '<style>:root{' and the final '}',
            // leaving just the declarations. The fallback block then repeats them inside :root and
            // closes the style element.
            const QByteArray declarations = style.mid(13, style.size() - 14);
            style += fallbackOpen + ":root{" + declarations + "}}</style>";
        }
        EXPECT_EQ(out.mid(split + 1), style);
    }
}

// Lists each column as 'name type notnull default;', with a NULL default printed as nothing, e.g.
// 'title TEXT 1 ;'. notnull is quoted because it is an SQLite keyword.
QByteArray columns(const SiteProject& site, const char* table)
{
    return runOk(site, QByteArray("foreach (db()->query(\"SELECT name, type, \\\"notnull\\\", dflt_value FROM pragma_table_info('")
                           + table + "')\") as $c) echo implode(' ', $c), ';';");
}

TEST(SiteRuntimeLibrary, EnsureSchemaOnSqlite)
{
    SiteProject site;
    site.write(QStringLiteral("assets/database.json"), R"({"tables": [
        {"name": "orders", "fields": [
            {"name": "title", "type": "text", "required": true},
            {"name": "amount", "type": "number", "required": false},
            {"name": "Bad Name", "type": "text", "required": false},
            {"name": "paid", "type": "boolean"},
            {"name": "kind", "type": "json", "required": false},
            {"name": "due"}]},
        {"name": "1bad", "fields": [{"name": "x", "type": "text", "required": false}]},
        {"name": "Upper", "fields": []},
        {"name": "notes", "fields": []},
        "junk"]})");
    // Types map as follows: text and json become TEXT, number becomes REAL, boolean becomes
    // INTEGER, and a field with no type becomes TEXT. Only required true sets notnull. 'Bad Name'
    // is left out, and id and created_at follow the declared fields.
    EXPECT_EQ(columns(site, "orders"),
              QByteArray("title TEXT 1 ;amount REAL 0 ;paid INTEGER 0 ;kind TEXT 0 ;due TEXT 0 ;"
                         "id INTEGER 0 ;created_at TEXT 1 datetime('now');"));
    EXPECT_EQ(columns(site, "notes"), QByteArray("id INTEGER 0 ;created_at TEXT 1 datetime('now');"));
    // Only orders and notes exist. '1bad', 'Upper' and the string entry make no table, while a
    // table with no fields still gets one. The sqlite% filter leaves out SQLite's internal tables.
    EXPECT_EQ(runOk(site, "echo db()->query(\"SELECT group_concat(name) FROM sqlite_master WHERE type = 'table' "
                          "AND name NOT LIKE 'sqlite%'\")->fetchColumn();"),
              QByteArray("orders,notes"));

    // New columns on a table that has rows: optional ones plainly, required
    // ones with a default so the existing rows stay valid.
    runOk(site, "db()->exec(\"INSERT INTO orders (title) VALUES ('first')\");");
    site.write(QStringLiteral("assets/database.json"), R"({"tables": [
        {"name": "orders", "fields": [
            {"name": "title", "type": "text", "required": true},
            {"name": "note", "type": "text", "required": false},
            {"name": "qty", "type": "number", "required": true},
            {"name": "ok", "type": "boolean", "required": true},
            {"name": "when_at", "type": "datetime", "required": true}]}]})");
    // Rendering a page applies the changed schema, with no explicit ensure_schema call.
    const QByteArray page = runOk(site, R"(page('P', function () {});)");
    EXPECT_FALSE(page.contains("corva-schema-error")) << page.constData();
    // New columns are appended after the old ones. amount, paid, kind and due are no longer listed
    // but are not dropped. The required qty and ok get the default 0, and when_at gets ''.
    EXPECT_EQ(columns(site, "orders"),
              QByteArray("title TEXT 1 ;amount REAL 0 ;paid INTEGER 0 ;kind TEXT 0 ;due TEXT 0 ;"
                         "id INTEGER 0 ;created_at TEXT 1 datetime('now');note TEXT 0 ;qty REAL 1 0;"
                         "ok INTEGER 1 0;when_at TEXT 1 '';"));
    // The row inserted before the change reads back with those defaults and a NULL for the
    // optional note.
    EXPECT_EQ(runOk(site, "echo json_encode(db()->query('SELECT title, note, qty, ok, when_at FROM orders')->fetch());"),
              QByteArray(R"({"title":"first","note":null,"qty":0,"ok":0,"when_at":""})"));
}

TEST(SiteRuntimeLibrary, FailingSchemaStepIsShownNotFatal)
{
    SiteProject site;
    // A view takes the name report, so the schema step for that table fails.
    runOk(site, "db()->exec('CREATE VIEW report AS SELECT 1 AS a');");
    site.write(QStringLiteral("assets/database.json"), R"({"tables": [
        {"name": "report", "fields": [{"name": "b<i>", "type": "text", "required": false},
                                      {"name": "extra", "type": "text", "required": false}]},
        {"name": "later", "fields": [{"name": "x", "type": "text", "required": false}]}]})");
    const QByteArray page = runOk(site, R"(page('P', function () { echo 'STILL-HERE'; });)");
    // Only the fixed start of the message is checked. The database error text after it is left
    // open.
    EXPECT_TRUE(page.contains("<p class=\"corva-schema-error\" role=\"alert\">The database could not be prepared: "))
        << page.constData();
    // The body callback still runs after the alert, and runOk has already checked that the script
    // exited 0.
    EXPECT_TRUE(page.contains("STILL-HERE"));
    // The failure on report does not stop the run: 'later', listed after it, is still created.
    EXPECT_EQ(columns(site, "later"), QByteArray("x TEXT 0 ;id INTEGER 0 ;created_at TEXT 1 datetime('now');"))
        << "later tables are still created";
}

TEST(SiteRuntimeLibrary, SchemaStandsDownForMySql)
{
    // A config file in either location is enough for the library to leave SQLite alone.
    for (const char* file : {"config.php", "data/mysql-connection.php"}) {
        SCOPED_TRACE(file);
        SiteProject site;
        site.write(QString::fromLatin1(file), "<?php return ['host' => '127.0.0.1', 'port' => 1];");
        site.write(QStringLiteral("assets/database.json"),
                   R"({"tables": [{"name": "orders", "fields": [{"name": "a", "type": "text", "required": false}]}]})");
        // This probe only loads the library. A clean exit plus the absent SQLite file shows that
        // no SQLite database was set up.
        runOk(site, "echo 'loaded';");
        EXPECT_FALSE(QFile::exists(site.file(QStringLiteral("data/project.sqlite"))));
    }
}

TEST(SiteRuntimeLibrary, DbConnectsToMySqlThroughConfig)
{
    REQUIRE_MARIADB(db);
    const auto quote = [](QString v) {
        return "'" + v.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'")).toUtf8()
            + "'";
    };
    const QByteArray config = "<?php\nreturn [\n    'driver' => 'mysql',\n    'host' => " + quote(db.host)
        + ",\n    'port' => " + QByteArray::number(db.port) + ",\n    'database' => " + quote(db.database)
        + ",\n    'user' => " + quote(db.user) + ",\n    'password' => " + quote(db.password) + ",\n];\n";
    // The probe prints the driver name, the current database, and whether two db() calls give the
    // identical object; 'same' is expected.
    const QByteArray probe =
        "echo db()->getAttribute(PDO::ATTR_DRIVER_NAME), ' ', db()->query('SELECT DATABASE()')->fetchColumn(), ' ',"
        " db() === db() ? 'same' : 'new';";
    const QByteArray expected = "mysql " + db.database.toUtf8() + " same";
    // The same config text is tried in both locations, each time in a fresh project.
    for (const char* file : {"config.php", "data/mysql-connection.php"}) {
        SCOPED_TRACE(file);
        SiteProject site;
        site.write(QString::fromLatin1(file), config);
        EXPECT_EQ(runOk(site, probe), expected);
    }

    // Without any config, the connection is SQLite and the database file is created under data/.
    SiteProject sqlite;
    EXPECT_EQ(runOk(sqlite, "echo db()->getAttribute(PDO::ATTR_DRIVER_NAME);"), QByteArray("sqlite"));
    EXPECT_TRUE(QFile::exists(sqlite.file(QStringLiteral("data/project.sqlite"))));
}

}  // namespace
