/*
 * Serves one SiteProject through a PHP server with router.php as the router, then requests paths
 * over HTTP and checks the status, body and content type. The project and the server are built
 * once and shared by every test, so any chrome or design file a test writes stays until that test
 * deletes it. Next to ordinary pages and assets, the setup plants config, data and include files,
 * the application's records, page backups and symlinks leading outside the project. Each of these
 * has a body marked SECRET, so the refusal test can look for that marker in any response.
 */
#include "project/SiteRuntimeFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <memory>

using TestSupport::httpGet;

namespace {

class SiteRuntimeRouter : public ::testing::Test {
protected:
    // Runs once before the suite. All files are written before the server starts, and the tests
    // later add chrome and design files without restarting it.
    static void SetUpTestSuite()
    {
        site = std::make_unique<SiteProject>();
        site->write(QStringLiteral("about.php"), "<?php echo 'ABOUT-PAGE';");
        site->write(QStringLiteral("sub/deep.php"), "<?php echo 'DEEP-PAGE';");
        site->write(QStringLiteral("assets/site.css"), "body{color:red}");
        site->write(QStringLiteral("assets/app.js"), "var a=1;");
        site->write(QStringLiteral("assets/icon.svg"), "<svg/>");
        site->write(QStringLiteral("assets/img/Logo.PNG"), "\x89PNG");
        site->write(QStringLiteral("assets/my logo.css"), "spaced{}");
        // Secrets the router must never hand out.
        site->write(QStringLiteral("config.php"), "<?php echo 'SECRET-CONFIG'; return [];");
        site->write(QStringLiteral("data/project.sqlite"), "SECRET-SQLITE");
        site->write(QStringLiteral("data/tool.php"), "<?php echo 'SECRET-DATA';");
        site->write(QStringLiteral("includes/tool.php"), "<?php echo 'SECRET-INCLUDE';");
        // The application's own records and the page backups it keeps.
        site->write(QStringLiteral("app.json"), "{\"SECRET-MANIFEST\": 1}");
        site->write(QStringLiteral("assets/database.json"), "{\"SECRET-SCHEMA\": 1}");
        site->write(QStringLiteral("assets/bindings/contact.json"), "{\"SECRET-BINDING\": 1}");
        site->write(QStringLiteral("contact.php.pre-surface"), "<?php echo 'SECRET-BACKUP';");
        site->write(QStringLiteral("contact.php.pre-dashboard-20260101-120000"), "<?php echo 'SECRET-BACKUP';");
        site->write(QStringLiteral("assets/site.css.pre-surface"), "SECRET-BACKUP");
        site->write(QStringLiteral("assets/notes.pre-dashboard-20260101-120000-2.php"), "<?php echo 'SECRET-BACKUP';");
        // A link inside the project that points at a record file, under an asset name with a .css
        // extension.
        QFile::link(site->file(QStringLiteral("assets/database.json")), site->file(QStringLiteral("assets/schema.css")));
        // These two files go straight into the parent folder, outside the project root.
        QFile out(site->outside() + QStringLiteral("/x.php"));
        out.open(QIODevice::WriteOnly);
        out.write("<?php echo 'SECRET-OUTSIDE';");
        out.close();
        QFile txt(site->outside() + QStringLiteral("/secret.css"));
        txt.open(QIODevice::WriteOnly);
        txt.write("SECRET-LINKED");
        txt.close();
        // Symlinks from inside the project to an outside file, to the parent folder itself and to
        // an outside PHP file.
        QFile::link(site->outside() + QStringLiteral("/secret.css"), site->file(QStringLiteral("assets/linked.css")));
        QFile::link(site->outside(), site->file(QStringLiteral("assets/outdir")));
        QFile::link(site->outside() + QStringLiteral("/x.php"), site->file(QStringLiteral("linked.php")));
        server = std::make_unique<TestSupport::PhpServer>(site->root(), QStringLiteral("router.php"));
    }
    static void TearDownTestSuite()
    {
        // The server is stopped before the project is destroyed, so the folder it serves is not
        // removed while it still runs.
        server.reset();
        site.reset();
    }

    // inline static members give the suite one shared instance of each without a separate
    // definition.
    static inline std::unique_ptr<SiteProject> site;
    static inline std::unique_ptr<TestSupport::PhpServer> server;
};

// Finds the Content-Type header case-insensitively and returns the media type without parameters.
// For example, 'Content-Type: text/html; charset=utf-8' gives 'text/html', because mid(13) skips
// 'content-type:'. Returns empty when there is no such header.
QByteArray contentType(const QByteArray& headers)
{
    for (const QByteArray& line : headers.split('\n'))
        if (line.toLower().startsWith("content-type:"))
            return line.mid(13).trimmed().split(';').first().trimmed();
    return {};
}

TEST_F(SiteRuntimeRouter, RouteTable)
{
    // ASSERT stops the test if the server did not start, instead of reporting every case as a
    // failed request.
    ASSERT_TRUE(server->isRunning());
    struct Case {
        const char* name;
        const char* path;
        int status;
        const char* body;
        const char* type;
    } cases[] = {
        {"root", "/", 200, "HOME-PAGE", "text/html"},
        {"double slash", "//", 200, "HOME-PAGE", "text/html"},
        {"index by name", "/index", 200, "HOME-PAGE", "text/html"},
        {"page", "/about", 200, "ABOUT-PAGE", "text/html"},
        {"page trailing slash", "/about/", 200, "ABOUT-PAGE", "text/html"},
        {"page repeated slashes", "//about///", 200, "ABOUT-PAGE", "text/html"},
        {"page in a folder", "/sub/deep", 200, "DEEP-PAGE", "text/html"},
        {"php suffix is not a page", "/about.php", 404, "HOME-PAGE", "text/html"},
        {"unknown page", "/nowhere", 404, "HOME-PAGE", "text/html"},
        {"query is not part of the path", "/about?x=1", 200, "ABOUT-PAGE", "text/html"},
        {"stylesheet", "/assets/site.css", 200, "body{color:red}", "text/css"},
        {"script", "/assets/app.js", 200, "var a=1;", "application/javascript"},
        {"svg", "/assets/icon.svg", 200, "<svg/>", "image/svg+xml"},
        {"other extension, upper case", "/assets/img/Logo.PNG", 200, "\x89PNG", "application/octet-stream"},
        {"encoded space in an asset name", "/assets/my%20logo.css", 200, "spaced{}", "text/css"},
        {"missing asset", "/assets/missing.css", 404, "HOME-PAGE", "text/html"},
    };
    // Unknown pages, '/about.php' and missing assets all answer 404 with the home page as body.
    // Repeated and trailing slashes collapse, and the query string is ignored. The upper-case
    // '.PNG' gets application/octet-stream, and '%20' is decoded before the asset is found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = httpGet(server->port(), QString::fromUtf8(c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_TRUE(response.body.contains(c.body)) << response.body.left(300).constData();
        EXPECT_EQ(contentType(response.headers), QByteArray(c.type));
    }
}

TEST_F(SiteRuntimeRouter, NothingOutsideThePagesAndAssetsIsServed)
{
    // The list covers climbing out of assets with plain, percent-encoded and mixed '..' forms, and
    // direct paths to data, includes, config and router. It also covers symlinks leading outside,
    // absolute system paths, an encoded NUL before '.php', the application's records, the symlink
    // to a record, and files with either backup suffix.
    const char* paths[] = {
        "/assets/../config.php",
        "/assets/../config",
        "/assets/%2e%2e/config.php",
        "/assets/%2E%2E/config",
        "/assets/..%2fconfig",
        "/assets/..%2Fconfig.php",
        "/assets/....//config.php",
        "/assets/./../data/project.sqlite",
        "/assets/../data/project.sqlite",
        "/data/project.sqlite",
        "/data/tool",
        "/includes/tool",
        "/includes/app",
        "/config",
        "/router",
        "/../x",
        "/../x.php",
        "/assets/../../x",
        "/assets/%2e%2e/%2e%2e/x",
        "/assets/linked.css",
        "/assets/outdir/secret.css",
        "/assets/outdir/x",
        "/linked",
        "/etc/passwd",
        "//etc/passwd",
        "/assets/site.css%00.php",
        "/tmp/x",
        "/app.json",
        "/assets/../app.json",
        "/assets/database.json",
        "/assets//database.json",
        "/assets/schema.css",
        "/assets/bindings/contact.json",
        "/assets/bindings/../bindings/contact.json",
        "/contact.php.pre-surface",
        "/contact.php.pre-dashboard-20260101-120000",
        "/assets/../contact.php.pre-surface",
        "/assets/site.css.pre-surface",
        "/assets/notes.pre-dashboard-20260101-120000-2",
        "/assets/notes.pre-dashboard-20260101-120000-2.php",
    };
    // Every refused path must look exactly like an unknown page: 404 with the home page body.
    // 'root:' is checked because it begins the usual first line of /etc/passwd.
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const auto response = httpGet(server->port(), QString::fromUtf8(path));
        EXPECT_EQ(response.status, 404);
        EXPECT_TRUE(response.body.contains("HOME-PAGE"));
        EXPECT_FALSE(response.body.contains("SECRET")) << response.body.left(200).constData();
        EXPECT_FALSE(response.body.contains("root:")) << response.body.left(200).constData();
    }
}

TEST_F(SiteRuntimeRouter, ChromeFragment)
{
    // This settings file is written into the shared project, so it stays in force for later
    // requests until it is removed.
    site->write(QStringLiteral("assets/site-chrome.json"), R"({"settings": {
        "headerEnabled": true, "brand": "Shop", "logoUrl": "", "logoSize": 40,
        "navLinks": [{"label": "Home", "kind": "page", "page": "index"}, "junk",
                     {"label": "", "kind": "page", "page": "x"}],
        "footerEnabled": false, "footerText": "Bye", "footerLinks": []}})");
    // The fragment is a bare document: the stylesheets in head, a body with no margin, the
    // rendered part, then the script.
    const QByteArray frame = R"(<!doctype html><html><head><meta charset="utf-8">)"
                             R"(<link rel="stylesheet" href="/assets/corvanelle.css">)"
                             R"(<link rel="stylesheet" href="/assets/corvanelle-blocks.css">)"
                             R"(</head><body style="margin:0">)";
    const QByteArray end = R"(<script src="/assets/corvanelle.js" defer></script></body></html>)";
    // Only the first nav link survives, since 'junk' and the empty label are dropped. The empty
    // logoUrl leaves no logo key.
    const QByteArray header =
        R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"Shop",)"
        R"("items":[{"label":"Home","href":"/"}]}}</render>)";

    struct Case {
        const char* name;
        const char* query;
        QByteArray body;
    } cases[] = {
        {"header", "/?corva_chrome=header", frame + header + end},
        {"any other value is the header", "/about?corva_chrome=1", frame + header + end},
        {"empty value is the header", "/assets/site.css?corva_chrome", frame + header + end},
        {"disabled footer is only the frame", "/?corva_chrome=footer", frame + end},
    };
    // Any corva_chrome value other than 'footer', even an empty one, selects the header. The path
    // in front of the query makes no difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = httpGet(server->port(), QString::fromUtf8(c.query));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
        // The fragment is always sent as UTF-8 HTML, whichever path carried the query.
        EXPECT_TRUE(response.headers.contains("Content-Type: text/html; charset=utf-8"));
    }

    // Bare settings this time. The header renderer throws, and the footer carries raw markup in
    // its text plus two external links.
    site->write(QStringLiteral("assets/site-chrome.json"), R"({"headerEnabled": true, "brand": "THROW",
        "footerEnabled": 1, "footerText": "<b>Bye</b>", "footerLinks": [
        {"label": "Docs", "kind": "external", "href": " https://x.test ", "openInNew": true},
        {"label": "Blog", "kind": "external", "href": "https://blog.test"}]})");
    EXPECT_EQ(httpGet(server->port(), QStringLiteral("/?corva_chrome=header")).body, frame + end)
        << "a failing renderer still gives the frame";
    // footerText reaches the renderer as given, with '<b>Bye</b>' unescaped. The external hrefs
    // are trimmed, and target _blank appears only where openInNew is set.
    EXPECT_EQ(httpGet(server->port(), QStringLiteral("/?corva_chrome=footer")).body,
              frame
                  + R"(<render>{"surface":"site-footer","root":{"type":"Footer","id":"site-footer","text":"<b>Bye</b>",)"
                    R"("links":[{"label":"Docs","href":"https://x.test","target":"_blank"},)"
                    R"({"label":"Blog","href":"https://blog.test"}]}}</render>)"
                  + end);

    // Removing the file also leaves the later tests with no chrome settings, and the fragment is
    // then just the frame.
    QFile::remove(site->file(QStringLiteral("assets/site-chrome.json")));
    EXPECT_EQ(httpGet(server->port(), QStringLiteral("/?corva_chrome=header")).body, frame + end);
}

// The fragment wears the project's design exactly as a page does: the same
// attributes on <html> and the same style in its head.
TEST_F(SiteRuntimeRouter, ChromeFragmentWearsTheDesignOfThePages)
{
    site->write(QStringLiteral("assets/site-chrome.json"), R"({"headerEnabled": true, "brand": "Shop", "navLinks": []})");
    site->write(QStringLiteral("assets/design-system.json"),
                R"({"appearance": "dark", "font": "serif", "headerBackground": "#123456", "accent": "#0f7449"})");
    // The attributes and style are read from the home page first. The fragment is then expected to
    // carry the same bytes.
    const QByteArray page = httpGet(server->port(), QStringLiteral("/")).body;
    const QByteArray htmlTag = R"(<html lang="en")";
    const qsizetype attrStart = page.indexOf(htmlTag) + htmlTag.size();
    // attr is the text between '<html lang="en"' and the next '>', here ' data-theme="dark"'.
    const QByteArray attr = page.mid(attrStart, page.indexOf('>', attrStart) - attrStart);
    const qsizetype styleStart = page.indexOf("<style>");
    // The + 8 keeps the closing '</style>', which is eight characters long.
    const QByteArray style = page.mid(styleStart, page.indexOf("</style>") + 8 - styleStart);
    EXPECT_EQ(attr, R"( data-theme="dark")");
    EXPECT_TRUE(style.contains("--corva-font-sans: ui-serif")) << style.constData();
    EXPECT_TRUE(style.contains(".corva-app-header{background:#123456;}")) << style.constData();

    // Unlike the plain frame in ChromeFragment, html gets the page's attributes and head gets the
    // page's style element after the stylesheets.
    const QByteArray expected = "<!doctype html><html" + attr + R"(><head><meta charset="utf-8">)"
        R"(<link rel="stylesheet" href="/assets/corvanelle.css">)"
        R"(<link rel="stylesheet" href="/assets/corvanelle-blocks.css">)"
        + style + R"(</head><body style="margin:0">)"
        R"(<render>{"surface":"site-header","root":{"type":"AppHeader","id":"site-header","brand":"Shop","items":[]}}</render>)"
        R"(<script src="/assets/corvanelle.js" defer></script></body></html>)";
    EXPECT_EQ(httpGet(server->port(), QStringLiteral("/?corva_chrome=header")).body, expected);

    // Both files are removed because the project is shared by all tests in the suite.
    QFile::remove(site->file(QStringLiteral("assets/design-system.json")));
    QFile::remove(site->file(QStringLiteral("assets/site-chrome.json")));
}

}  // namespace
