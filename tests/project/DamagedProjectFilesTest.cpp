/*
 * Checks that every loader of a project file takes damaged files as unreadable. The first test
 * builds each loader's sound file in a donor project, then lays each damaged form from
 * DamagedFiles at the same path in a fresh project and runs the loader under a no-blocking check.
 * Where the loader has a save, it then saves and inspects the copies kept aside. The second test
 * pins down how the site chrome's logo size and the connection's port read numbers written in
 * other forms.
 */
#include "ProjectStoreFixture.h"
#include "ProjectTestSupport.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "project/DesignSystem.h"
#include "data/PageDesign.h"
#include "project/SiteChromeSettings.h"
#include "support/DamagedFiles.h"
#include "support/QtPrinters.h"
#include "surface/SurfacePageReaders.h"

#include <QDirIterator>
#include <functional>

namespace {

// A page file in the writer's form around a surface document.
QByteArray pageWith(const QByteArray& surface)
{
    // The surface sits in a PHP nowdoc, so PHP takes it verbatim; the closing marker follows on
    // its own line, hence the line break after the surface.
    return "<?php\nrequire_once __DIR__ . '/includes/app.php';\n$surface = json_decode(<<<'VARNELITH_SURFACE'\n"
        + surface + "\nVARNELITH_SURFACE, true, 512, JSON_THROW_ON_ERROR);\n";
}

// Surface nodes nested `levels` deep through "children".
QByteArray deepSurface(int levels)
{
    // Opens `levels` Stack nodes, each starting a children list, puts one Text node at the bottom
    // and closes as many times; with levels 2 the root is Stack, Stack, Text.
    return "{\"surface\":\"deep\",\"root\":" + QByteArray("{\"type\":\"Stack\",\"id\":\"s\",\"children\":[").repeated(levels)
        + "{\"type\":\"Text\",\"id\":\"t\"}" + QByteArray("]}").repeated(levels) + "}";
}

// A full configuration whose save gives the connection loader its sound file; the damaged-file
// check saves it again.
MySQLConnectionConfig outsideConnection()
{
    MySQLConnectionConfig config;
    config.host = QStringLiteral("db.example");
    config.user = QStringLiteral("u");
    config.password = QStringLiteral("outside-password");
    config.database = QStringLiteral("shop");
    return config;
}

// One loader of a project file: how the sound file is made, what the loader
// makes of the file there (true when it took it as sound), and its save, if
// any, which must never copy an outside file's bytes into the project.
struct Loader {
    const char* name;
    const char* file;
    std::function<void(const AppProject&)> writeSound;
    std::function<bool(const AppProject&)> readsSound;
    std::function<void(const AppProject&)> save;
    // Bytes used in place of the shape's own file for the nested forms. The page file gives its
    // own, since a page wraps its JSON in PHP.
    QByteArray deep = DamagedFiles::nested(1000000);
};

// The RecordFile loaders report their outcome through a State out-parameter; only readable counts
// as taken.
bool readable(RecordFile::State state) { return state == RecordFile::State::readable; }

const std::vector<Loader>& loaders()
{
    // Built once on first use. Loaders without a save pass {}, which the test checks before
    // saving. Each readsSound is true only when its loader accepted the file: a readable state, a
    // loaded value, a present field or found text.
    static const std::vector<Loader> all{
        {"site chrome", "assets/site-chrome.json",
         [](const AppProject& p) { SiteChrome::save(SiteChromeSettings::defaults(QStringLiteral("Outside")), p); },
         [](const AppProject& p) { RecordFile::State s; SiteChrome::load(p, &s); return readable(s); },
         [](const AppProject& p) { SiteChrome::save(SiteChromeSettings::defaults(QStringLiteral("Mine")), p); }},
        {"project design", "assets/design-system.json",
         [](const AppProject& p) { DesignSystem::saveProjectDesign(DesignSystem{}, p); },
         [](const AppProject& p) { RecordFile::State s; DesignSystem::loadProjectDesign(p, &s); return readable(s); },
         [](const AppProject& p) { DesignSystem::saveProjectDesign(DesignSystem{}, p); }},
        {"page designs", "assets/pages.json",
         [](const AppProject& p) { PageDesign::savePageDesigns({{QStringLiteral("a"), {QStringLiteral("t"), QStringLiteral("table"), {}, {}}}}, p); },
         [](const AppProject& p) { RecordFile::State s; PageDesign::loadPageDesigns(p, &s); return readable(s); },
         [](const AppProject& p) { PageDesign::savePageDesigns({}, p); }},
        {"page rows", "assets/page-rows.json",
         [](const AppProject& p) { PageDesign::savePageRows({{QStringLiteral("a"), {{QStringLiteral("t"), QStringLiteral("table"), {}, {}}}}}, p); },
         [](const AppProject& p) { RecordFile::State s; PageDesign::loadPageRows(p, &s); return readable(s); },
         [](const AppProject& p) { PageDesign::savePageRows({}, p); }},
        {"connection settings", "data/mysql-connection.json",
         [](const AppProject& p) { MySQLSource::saveConnection(outsideConnection(), p); },
         [](const AppProject& p) { return MySQLSource::loadConnection(p).has_value(); },
         [](const AppProject& p) { MySQLSource::saveConnection(outsideConnection(), p); }},
        {"database schema", "assets/database.json",
         [](const AppProject& p) { DatabaseSchema{}.save(p); },
         [](const AppProject& p) { return !DatabaseSchema::load(p).unreadable; },
         [](const AppProject& p) { DatabaseSchema{}.save(p); }},
        {"manifest", "app.json",
         [](const AppProject& p) {
             // The sound manifest sets coreAIResourcePath, which readsSound looks for.
             DamagedFiles::writeBytes(p.path() + QStringLiteral("/app.json"),
                                      R"({"ai": {"provider": "foundation", "coreAIResourcePath": "/outside"}})");
         },
         [](const AppProject& p) { return ProjectManager::loadProject(p.path()).coreAIResourcePath.has_value(); },
         {}},
        {"page file", "about.php",
         [](const AppProject& p) {
             DamagedFiles::writeBytes(p.path() + QStringLiteral("/about.php"),
                                      pageWith(R"({"surface":"a","root":{"type":"Stack","id":"s"}})"));
         },
         [](const AppProject& p) {
             // Either a surface or a prompt read from the page counts as taking the page as sound.
             const bool surface = SurfacePage::readSurface(p, QStringLiteral("about")).has_value();
             const bool prompt = SurfacePage::currentSurfacePrompt(p, QStringLiteral("about")).has_value();
             // Results ignored: these readers are called only so that they too meet every damaged
             // page.
             SurfacePage::readBinding(p, QStringLiteral("about"));
             SurfacePage::readDataSpecs(p, QStringLiteral("about"));
             return surface || prompt;
         },
         {}, pageWith(deepSurface(100000))},
        {"prompt context", "index.php",
         [](const AppProject& p) { DamagedFiles::writeBytes(p.path() + QStringLiteral("/index.php"), "<?php echo 'context';"); },
         [](const AppProject& p) { return ProjectManager::contextDump(p).contains(QStringLiteral("echo 'context'")); },
         {}},
        {"bindings file", "assets/bindings/about.json",
         [](const AppProject& p) {
             // The bound id x is what readsSound looks for.
             DamagedFiles::writeBytes(p.path() + QStringLiteral("/assets/bindings/about.json"), R"({"into": ["x"]})");
         },
         [](const AppProject& p) { return SurfacePage::boundIds(p, QStringLiteral("about")).contains(QStringLiteral("x")); },
         {}},
    };
    return all;
}

// Entries below `folder` whose name says they are copies kept aside.
QStringList keptAside(const QString& folder)
{
    QStringList found;
    // Recurses into subfolders and takes in hidden and system entries, so copies kept aside
    // anywhere and of any kind are found.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString path = it.next(); path.contains(QStringLiteral(".unreadable-")))
            found << path;
    return found;
}

}  // namespace

// Each loader of a project file meets each damaged form of its file: it comes
// back at once with the file taken as unreadable, never reads through a link
// to outside, and a save keeps a link aside as a link, never its target's bytes.
TEST(DamagedProjectFiles, EveryLoaderRefusesEveryDamagedForm)
{
    // Each loader gets a donor project for its sound file and a fresh project for each damaged
    // form, so forms never see one another's leftovers.
    for (const Loader& loader : loaders()) {
        TestSupport::TempDir donor;
        const AppProject sound = projectAt(donor.path());
        loader.writeSound(sound);
        const QString soundPath = donor.file(QString::fromUtf8(loader.file));
        // A loader that refused even the sound file would pass every check below, so this must
        // hold first.
        ASSERT_TRUE(loader.readsSound(sound)) << loader.name;
        // The sound bytes let the shapes build damaged forms out of a real file of this kind.
        const QByteArray soundBytes = TestSupport::readFile(soundPath);

        for (const DamagedFiles::Case& shape : DamagedFiles::shapes()) {
            SCOPED_TRACE(std::string(loader.name) + ", " + shape.name);
            TestSupport::TempDir dir;
            const QString folder = dir.file(QStringLiteral("project"));
            QDir().mkpath(folder);
            const AppProject project = projectAt(folder);
            const QString path = folder + QLatin1Char('/') + QString::fromUtf8(loader.file);
            // Nested forms use the loader's own deep bytes; every other form is made by the shape
            // from the sound bytes at `path`, with the temporary folder given for what lies
            // outside the project.
            if (QByteArray(shape.name).startsWith("nested"))
                DamagedFiles::writeBytes(path, loader.deep);
            else
                shape.make(path, soundBytes, dir.path());

            // Starts true, so it only becomes false when the read finished and refused the file.
            bool tookAsSound = true;
            EXPECT_TRUE(DamagedFiles::returnsWithoutBlocking([&] { tookAsSound = loader.readsSound(project); }, path));
            EXPECT_FALSE(tookAsSound);
            if (!loader.save)
                continue;
            // A save may throw on a damaged file; that is allowed, as only what lands on disk is
            // checked.
            try {
                loader.save(project);
            } catch (const VarnelithError&) {
            }
            const QString outsideFile = DamagedFiles::outsideFile(dir.path(), path);
            for (const QString& copy : keptAside(folder))
                EXPECT_EQ(QFileInfo(copy).isSymLink(), QFileInfo::exists(outsideFile)) << copy.toStdString();
        }
    }
}

// Whole numbers written as floats (by hand or by another tool) read as the
// integers they are; a fraction, a value out of range or a string does not.
TEST(DamagedProjectFiles, IntegersFollowOneRule)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray text;
        std::optional<qint64> expected;  // nothing: the file is unreadable
    };
    // %1 marks where each case's value goes; the rest is a complete, sound file.
    const QByteArray chrome = R"({"settings": {"headerEnabled": true, "footerEnabled": true, "brand": "B",
        "logoUrl": "", "footerText": "", "navLinks": [], "footerLinks": [], "logoSize": %1}})";
    const QByteArray connection = R"({"host": "h", "user": "u", "password": "p", "database": "d", "port": %1})";
    // `form` is taken by value, so replace edits a copy and the shared forms stay intact for later
    // cases.
    const auto with = [](QByteArray form, const char* value) { return form.replace("%1", value); };
    // 28.0 and 2.8e1 are whole and read as 28; 28.5 is a fraction, 1e300 and 18446744073709551615
    // are out of range, and the string and the boolean are the wrong type.
    const Case cases[] = {
        {"logo size 28", "assets/site-chrome.json", with(chrome, "28"), 28},
        {"logo size 28.0", "assets/site-chrome.json", with(chrome, "28.0"), 28},
        {"logo size 2.8e1", "assets/site-chrome.json", with(chrome, "2.8e1"), 28},
        {"logo size 28.5", "assets/site-chrome.json", with(chrome, "28.5"), std::nullopt},
        {"logo size 1e300", "assets/site-chrome.json", with(chrome, "1e300"), std::nullopt},
        {"logo size \"28\"", "assets/site-chrome.json", with(chrome, "\"28\""), std::nullopt},
        {"port 3306", "data/mysql-connection.json", with(connection, "3306"), 3306},
        {"port 3306.0", "data/mysql-connection.json", with(connection, "3306.0"), 3306},
        {"port 3306.5", "data/mysql-connection.json", with(connection, "3306.5"), std::nullopt},
        {"port 18446744073709551615", "data/mysql-connection.json", with(connection, "18446744073709551615"), std::nullopt},
        {"port true", "data/mysql-connection.json", with(connection, "true"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const AppProject project = projectAt(dir.path());
        dir.write(QString::fromUtf8(c.file), c.text);
        std::optional<qint64> read;
        // The file path picks the reader: site chrome under assets, the connection otherwise.
        if (QByteArray(c.file).startsWith("assets")) {
            RecordFile::State state;
            const auto settings = SiteChrome::load(project, &state);
            // An unreadable state leaves `read` empty, which is what the refused cases expect.
            if (readable(state))
                read = settings.logoSize;
        } else if (const auto config = MySQLSource::loadConnection(project)) {
            // loadConnection gives nothing for an unreadable file, so `read` stays empty then.
            read = config->port;
        }
        EXPECT_EQ(read, c.expected);
    }
}
