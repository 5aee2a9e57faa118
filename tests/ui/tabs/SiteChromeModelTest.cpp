/*
 * Tests SiteChromeModel, the state behind the header and footer editors. The tests cover loading
 * the project's assets/site-chrome.json, folding a run of edits into one delayed save, and
 * reporting reloads and save errors through callbacks. They also cover building preview addresses,
 * editing links by id, stepping the logo size, and writing a waiting save into the project it was
 * made in. The fixture builds on EditorStateTest's state and projects. settle runs queued events
 * so each edit's change handling happens, and waitForSaves polls hasPendingSave to outlast the
 * save pause. Recorder turns the model's callbacks and the preview session's reload signal into an
 * ordered list of names that tests compare whole.
 */
#include "common/FileError.h"
#include "state/PreviewSession.h"
#include "state/EditorStateFixture.h"
#include "ui/common/GuiTest.h"
#include "ui/tabs/SiteChromeModel.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class SiteChromeModelTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        // The application must exist before the state fixture builds anything that uses Qt
        // objects.
        GuiTest::ensureApplication("test_ui_tabs");
        EditorStateTest::SetUp();
    }

    // Lets the queued change handling run.
    static void settle() { QCoreApplication::processEvents(); }

    // Waits until no chrome save is waiting anywhere.
    static bool waitForSaves(const QList<const SiteChromeModel*>& models)
    {
        // Polls for up to 10 seconds. It is true once none of the listed models has a save
        // pending, and false on timeout.
        return QTest::qWaitFor(
            [&] {
                for (const SiteChromeModel* model : models)
                    if (model->hasPendingSave())
                        return false;
                return true;
            },
            10000);
    }

    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        // Truncate makes the file hold exactly these bytes. An ASSERT failing here returns only
        // from this helper, so the calling test keeps running.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QString chromeFile(const AppProject& project) { return project.path() + QStringLiteral("/assets/site-chrome.json"); }

    // Records what a model tells its view, and the workspace preview's reloads.
    struct Recorder {
        Recorder(SiteChromeModel& model, AppState& state)
        {
            // Each callback appends its name, so events keeps the order in which the model fired
            // them.
            model.onReloadIDChanged = [this] { events << QStringLiteral("reload"); };
            model.onSaved = [this] { events << QStringLiteral("save"); };
            model.onSaveErrorChanged = [this, &model] {
                events << (model.saveError() ? QStringLiteral("error") : QStringLiteral("error cleared"));
            };
            // context is the receiver, so the connection is cut when the Recorder is destroyed and
            // a later reload cannot reach a destroyed recorder.
            QObject::connect(&state.preview(), &PreviewSession::reloadIDChanged, &context,
                             [this] { events << QStringLiteral("workspace"); });
        }
        QStringList events;
        QObject context;
    };

    // Takes the settings by value and returns the changed copy, so a test can pass
    // model.settings() with one field changed without touching the model.
    static SiteChromeSettings withBrand(SiteChromeSettings settings, const QString& brand)
    {
        settings.brand = brand;
        return settings;
    }
};

}  // namespace

TEST_F(SiteChromeModelTest, TypingSavesOnceAfterTheLastKey)
{
    const AppProject project = open(QStringLiteral("Corner"));
    SiteChromeModel model(*state, QStringLiteral("header"));
    model.loadSettings();
    settle();
    // Loading schedules a save of its own; it is waited out here so it does not appear among the
    // recorded events.
    ASSERT_TRUE(waitForSaves({&model}));  // the load's own save

    Recorder recorder(model, *state);
    const QUuid before = model.chromeReloadID();
    // Each prefix is a separate edit followed by settle, as typing would be; the single save stays
    // pending throughout.
    for (const QString& typed : {QStringLiteral("S"), QStringLiteral("Sh"), QStringLiteral("Sho"), QStringLiteral("Shop")}) {
        model.setSettings(withBrand(model.settings(), typed));
        settle();
        EXPECT_TRUE(model.hasPendingSave());
    }
    EXPECT_NE(model.chromeReloadID(), before);
    EXPECT_EQ(SiteChrome::load(project).brand, QStringLiteral("Corner"));  // nothing written yet
    ASSERT_TRUE(waitForSaves({&model}));
    // Four edits give four model reloads. After the pause, the one save brings a fifth reload,
    // then the workspace preview's reload, then onSaved, in that order.
    EXPECT_EQ(recorder.events, QStringList({"reload", "reload", "reload", "reload", "reload", "workspace", "save"}));
    EXPECT_EQ(SiteChrome::load(project).brand, QStringLiteral("Shop"));

    // Two writes in one event, the second undoing the first: no change at all.
    recorder.events.clear();
    model.setSettings(withBrand(model.settings(), QStringLiteral("Shops")));
    model.setSettings(withBrand(model.settings(), QStringLiteral("Shop")));
    settle();
    // Neither edit is acted on by itself: no save waits and no reload callback ran.
    EXPECT_FALSE(model.hasPendingSave());
    EXPECT_EQ(recorder.events, QStringList());
}

TEST_F(SiteChromeModelTest, LoadFillsTheBrandAndSavesWhatItShows)
{
    // The rows cover a missing file and a stored empty brand, which both fall back to the project
    // name, and a brand of two blanks, which is kept as stored. An unparsable file falls back to
    // defaults and is set aside as a copy.
    enum class File { missing, emptyBrand, blankBrand, unreadable };
    const struct Case {
        const char* name;
        File file;
        QString brand;
        bool keptCopy;
    } cases[] = {
        {"no file", File::missing, QStringLiteral("Corner"), false},
        {"stored empty brand", File::emptyBrand, QStringLiteral("Corner"), false},
        {"brand of two blanks", File::blankBrand, QStringLiteral("  "), false},
        {"unreadable file", File::unreadable, QStringLiteral("Corner"), true},
    };
    const AppProject project = open(QStringLiteral("Corner"));
    const QString file = chromeFile(project);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared each row so the status check at the end sees only this row's notice.
        state->setStatusLine(QString());
        // Removes copies set aside by earlier rows, so the count below sees only this row's.
        for (const QString& kept : QDir(project.path() + QStringLiteral("/assets"))
                                       .entryList({QStringLiteral("site-chrome.unreadable-*")}, QDir::Files))
            QFile::remove(project.path() + QStringLiteral("/assets/") + kept);
        SiteChromeSettings stored = SiteChromeSettings::defaults(QStringLiteral("Corner"));
        switch (row.file) {
        case File::missing:
            QFile::remove(file);
            break;
        case File::emptyBrand:
        case File::blankBrand:
            // The stored settings differ from the defaults only in their brand.
            stored.brand = row.file == File::emptyBrand ? QString() : QStringLiteral("  ");
            SiteChrome::save(stored, project);
            break;
        case File::unreadable:
            // Writes a JSON object cut off after its first key, which the loader cannot parse.
            writeBytes(file, "{\"settings\": ");
            break;
        }
        // Only the two stored-brand rows leave a readable file; in the others the model starts
        // from default-constructed settings.
        const bool storedIsRead = row.file == File::emptyBrand || row.file == File::blankBrand;

        SiteChromeModel model(*state, QStringLiteral("header"));
        model.loadSettings();
        EXPECT_TRUE(model.loaded());
        // For "brand of two blanks" the expected value is the stored settings with brand "  ", so
        // blanks are not replaced by the project name. For "no file" it is SiteChromeSettings{}
        // with brand "Corner".
        SiteChromeSettings expected = storedIsRead ? stored : SiteChromeSettings{};
        expected.brand = row.brand;
        EXPECT_EQ(model.settings(), expected);
        if (!storedIsRead) {
            // Default-constructed settings have the header on, a logo size of 28 and no nav links.
            EXPECT_TRUE(model.settings().headerEnabled);
            EXPECT_EQ(model.settings().logoSize, 28);
            EXPECT_TRUE(model.settings().navLinks.isEmpty());
        }
        settle();
        // The load's own save writes what the model shows, so even after an unreadable file the
        // file reads back as expected and readable.
        ASSERT_TRUE(waitForSaves({&model}));
        RecordFile::State found;
        EXPECT_EQ(SiteChrome::load(project, &found), expected);
        EXPECT_EQ(found, RecordFile::State::readable);

        const QStringList keptFiles = QDir(project.path() + QStringLiteral("/assets"))
                                          .entryList({QStringLiteral("site-chrome.unreadable-*.json")}, QDir::Files);
        // A copy is kept only for the unreadable row. It holds the original bytes, and the status
        // line names both files through keptCopyNotice.
        ASSERT_EQ(keptFiles.size(), row.keptCopy ? 1 : 0);
        if (row.keptCopy) {
            EXPECT_EQ(TestSupport::readFile(project.path() + QStringLiteral("/assets/") + keptFiles.first()),
                      QByteArray("{\"settings\": "));
            EXPECT_EQ(state->statusLine(), keptCopyNotice(file, keptFiles.first()));
        } else {
            EXPECT_EQ(state->statusLine(), QString());
        }
    }
}

TEST_F(SiteChromeModelTest, PreviewAddressCarriesThePartAndTheReloadID)
{
    // A fixed id lets each expected address be written out in full.
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8e2c34-5a6b-4c7d-8e9f-a0b1c2d3e4f5}"));
    const struct Case {
        const char* name;
        std::optional<QUrl> base;
        QString which;
        QString expected;
    } cases[] = {
        {"running server", QUrl(QStringLiteral("http://127.0.0.1:8961")), QStringLiteral("header"),
         QStringLiteral("http://127.0.0.1:8961?corva_chrome=header&r=0F8E2C34-5A6B-4C7D-8E9F-A0B1C2D3E4F5")},
        {"base with a query", QUrl(QStringLiteral("http://127.0.0.1:8961/?a=1")), QStringLiteral("header"),
         QStringLiteral("http://127.0.0.1:8961/?a=1&corva_chrome=header&r=0F8E2C34-5A6B-4C7D-8E9F-A0B1C2D3E4F5")},
        {"no address", std::nullopt, QStringLiteral("header"),
         QStringLiteral("http://127.0.0.1:8010?corva_chrome=header&r=0F8E2C34-5A6B-4C7D-8E9F-A0B1C2D3E4F5")},
        {"footer", QUrl(QStringLiteral("http://127.0.0.1:8961")), QStringLiteral("footer"),
         QStringLiteral("http://127.0.0.1:8961?corva_chrome=footer&r=0F8E2C34-5A6B-4C7D-8E9F-A0B1C2D3E4F5")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SiteChromeModel::chromePreviewURL(row.base, row.which, id).toString(), row.expected);
    }

    // The model's own address follows its reload id and the state's server.
    SiteChromeModel model(*state, QStringLiteral("footer"));
    // Called without arguments, it uses the state's server address (none here, so the fallback)
    // and the model's current reload id, in the same form.
    EXPECT_EQ(model.chromePreviewURL().toString(),
              QStringLiteral("http://127.0.0.1:8010?corva_chrome=footer&r=")
                  + model.chromeReloadID().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(SiteChromeModelTest, LinksAreAddedSwitchedAndRemovedByID)
{
    const struct Case {
        const char* name;
        QStringList pages;
        QString page;
    } cases[] = {
        {"home page first", {QStringLiteral("index"), QStringLiteral("about")}, QStringLiteral("index")},
        {"other page first", {QStringLiteral("menu"), QStringLiteral("index")}, QStringLiteral("menu")},
        {"no pages", {}, QStringLiteral("index")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // newLink chooses the first listed page, or "index" when the list is empty. It leaves
        // label, href and openInNew empty and gives the link a fresh id.
        const SiteChromeModel::Link link = SiteChromeModel::newLink(row.pages);
        EXPECT_EQ(link.kind, QStringLiteral("page"));
        EXPECT_EQ(link.page, row.page);
        EXPECT_EQ(link.label, QString());
        EXPECT_EQ(link.href, QString());
        EXPECT_FALSE(link.openInNew);
        EXPECT_FALSE(link.id.isNull());
    }
    // Two calls on the same input give different ids, so links with equal fields can still be told
    // apart.
    EXPECT_NE(SiteChromeModel::newLink({}).id, SiteChromeModel::newLink({}).id);

    for (const QString& which : {QStringLiteral("header"), QStringLiteral("footer")}) {
        SCOPED_TRACE(which.toStdString());
        SiteChromeModel model(*state, which);
        // addLink appends to the list of the model's own part: navLinks for the header and
        // footerLinks for the footer. The other list stays empty.
        for (int i = 0; i < 3; ++i)
            model.addLink({QStringLiteral("about")});
        ASSERT_EQ(model.links().size(), 3);
        EXPECT_EQ((which == QLatin1String("header") ? model.settings().footerLinks : model.settings().navLinks).size(), 0);
        const QUuid middle = model.links()[1].id;

        // editLink finds the link by id and changes it in place through the callback.
        model.editLink(middle, [](SiteChromeModel::Link& link) {
            link.kind = QStringLiteral("external");
            link.href = QStringLiteral("https://example.com/");
            link.openInNew = true;
        });
        // Switching the kind back to page keeps the href, the new-tab flag and the page chosen
        // earlier, so toggling loses nothing typed.
        model.editLink(middle, [](SiteChromeModel::Link& link) { link.kind = QStringLiteral("page"); });
        EXPECT_EQ(model.links()[1].page, QStringLiteral("about"));
        EXPECT_EQ(model.links()[1].href, QStringLiteral("https://example.com/"));
        EXPECT_TRUE(model.links()[1].openInNew);

        const QList<SiteChromeModel::Link> before = model.links();
        // Only the link with that id goes; the other two keep their order.
        model.removeLink(middle);
        EXPECT_EQ(model.links(), QList<SiteChromeModel::Link>({before[0], before[2]}));
    }
}

TEST_F(SiteChromeModelTest, LogoSizeStepsByFourAndStopsAtTheEnds)
{
    const struct Case {
        qint64 size;
        int direction;
        qint64 expected;
    } cases[] = {
        {28, 1, 32}, {28, -1, 24}, {16, -1, 16}, {20, -1, 16}, {96, 1, 96}, {92, 1, 96},
        {30, 1, 34}, {30, -1, 26}, {94, 1, 96}, {18, -1, 16},
    };
    // Sizes stay within 16 to 96 and move by 4 without rounding to a multiple: 30 up gives 34, 94
    // up clamps to 96, 18 down clamps to 16, and 96 up stays 96.
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.size << " by " << row.direction);
        EXPECT_EQ(SiteChromeModel::steppedLogoSize(row.size, row.direction), row.expected);
    }
}

TEST_F(SiteChromeModelTest, AFailedSaveKeepsTheEditsAndIsRetriedByTheNextEdit)
{
    const AppProject project = open(QStringLiteral("Corner"));
    SiteChromeModel model(*state, QStringLiteral("header"));
    model.loadSettings();
    settle();
    ASSERT_TRUE(waitForSaves({&model}));

    // A file where the folder should be: tests run as root, so permissions would not stop the write.
    const QString assets = project.path() + QStringLiteral("/assets");
    // Replacing the assets folder with a plain file makes writing assets/site-chrome.json fail.
    ASSERT_TRUE(QDir().rename(assets, assets + QStringLiteral(".moved")));
    writeBytes(assets, "not a folder");
    Recorder recorder(model, *state);
    model.setSettings(withBrand(model.settings(), QStringLiteral("Shop")));
    settle();
    ASSERT_TRUE(waitForSaves({&model}));
    // The failed save leaves a non-empty message and keeps the edit in the model's settings.
    ASSERT_TRUE(model.saveError().has_value());
    EXPECT_FALSE(model.saveError()->isEmpty());
    EXPECT_EQ(model.settings().brand, QStringLiteral("Shop"));
    EXPECT_EQ(recorder.events, QStringList({"reload", "error"}));  // no reload after the failed write

    ASSERT_TRUE(QFile::remove(assets));
    // Puts the real folder back so the next save can succeed.
    ASSERT_TRUE(QDir().rename(assets + QStringLiteral(".moved"), assets));
    recorder.events.clear();
    model.setSettings(withBrand(model.settings(), QStringLiteral("Shop!")));
    settle();
    ASSERT_TRUE(waitForSaves({&model}));
    EXPECT_FALSE(model.saveError().has_value());
    // The edit's own reload comes first, then the error clears. The successful save then brings
    // its reload, the workspace reload and onSaved.
    EXPECT_EQ(recorder.events, QStringList({"reload", "error cleared", "reload", "workspace", "save"}));
    EXPECT_EQ(SiteChrome::load(project).brand, QStringLiteral("Shop!"));
}

// The header and footer editors each rewrite the whole file. A save still
// waiting when the other part loads, or when the view goes away, or when
// another project opens, must land in its own project with its own values.
TEST_F(SiteChromeModelTest, WaitingSavesLandBeforeAnyLoadAndWhenTheirModelGoesAway)
{
    const AppProject first = open(QStringLiteral("Corner"));
    {
        SCOPED_TRACE("header edit, then the footer loads and its model outlives the header's");
        auto header = std::make_unique<SiteChromeModel>(*state, QStringLiteral("header"));
        header->loadSettings();
        settle();
        ASSERT_TRUE(waitForSaves({header.get()}));
        header->setSettings(withBrand(header->settings(), QStringLiteral("Fresh")));
        settle();
        ASSERT_TRUE(header->hasPendingSave());

        SiteChromeModel footer(*state, QStringLiteral("footer"));
        // Loading the footer first writes the header's waiting edit, so the footer reads "Fresh"
        // from the file.
        footer.loadSettings();
        EXPECT_EQ(footer.settings().brand, QStringLiteral("Fresh"));
        // After the header model goes, the footer's own load save writes what it read, so "Fresh"
        // stays in the file.
        header.reset();
        settle();
        ASSERT_TRUE(waitForSaves({&footer}));
        EXPECT_EQ(SiteChrome::load(first).brand, QStringLiteral("Fresh"));
    }
    {
        SCOPED_TRACE("footer edit, then its model goes away before anything loads");
        auto footer = std::make_unique<SiteChromeModel>(*state, QStringLiteral("footer"));
        footer->loadSettings();
        settle();
        ASSERT_TRUE(waitForSaves({footer.get()}));
        footer->setSettings([&] {
            SiteChromeSettings s = footer->settings();
            s.footerText = QStringLiteral("Open daily");
            return s;
        }());
        settle();
        // Destroying a model with a waiting save writes it at once: the text is in the file right
        // after reset, with no wait.
        footer.reset();
        EXPECT_EQ(SiteChrome::load(first).footerText, QStringLiteral("Open daily"));
    }
    {
        SCOPED_TRACE("edit, then another project opens");
        const AppProject second = makeProject(QStringLiteral("Bakery"));
        const QByteArray secondBytes = TestSupport::readFile(chromeFile(second));
        SiteChromeModel header(*state, QStringLiteral("header"));
        header.loadSettings();
        settle();
        ASSERT_TRUE(waitForSaves({&header}));
        header.setSettings(withBrand(header.settings(), QStringLiteral("Corner Shop")));
        settle();
        // Switches the state's active project while the header's edit is still waiting.
        activate(second);
        // Loading again first writes the edit into the first project, where it was made, then
        // reads the second project. The second project's file stays byte-for-byte unchanged.
        header.loadSettings();
        EXPECT_EQ(SiteChrome::load(first).brand, QStringLiteral("Corner Shop"));
        EXPECT_EQ(TestSupport::readFile(chromeFile(second)), secondBytes);
        EXPECT_EQ(header.settings().brand, QStringLiteral("Bakery"));
        settle();
        // The reload schedules its own save, which goes to the second project and leaves the first
        // project's brand as edited.
        ASSERT_TRUE(waitForSaves({&header}));
        EXPECT_EQ(SiteChrome::load(first).brand, QStringLiteral("Corner Shop"));
        EXPECT_EQ(SiteChrome::load(second).brand, QStringLiteral("Bakery"));
    }
}
