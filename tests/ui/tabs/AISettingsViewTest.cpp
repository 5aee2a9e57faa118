/*
 * Drives the settings view as a user would, against a real editor state and project fixture. It
 * clicks option rows, answers folder questions through a scripted chooser instead of a dialog, and
 * runs real exports whose files it then checks. The fixture feeds the view an availability
 * function that reads `missing`, and collects every status line the state announces into `texts`.
 * Every view comes from makeView, so size and chooser script are shared, and widgets are found by
 * object name. The HTML export starts the state's server, so TearDown stops it and drops the
 * stored port before the base fixture cleans up.
 */
#include "ui/tabs/AISettingsView.h"

#include "state/EditorStateFixture.h"
#include "state/ServerFlow.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/tabs/FolderChooser.h"
#include "ui/tabs/SettingsOptionRow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

namespace {

// Answers as the test says: at once, or when the test calls answer().
class ScriptedChooser : public FolderChooser {
public:
    // The test and the chooser share one script, so the test can change its answers after the view
    // has taken ownership of the chooser.
    struct Script {
        // The folder handed back; nullopt acts as a cancelled chooser.
        std::optional<QString> folder;
        // When true, the callback is kept in `pending` until the test calls answer(), so the state
        // between click and answer can be checked.
        bool deferred = false;
        int asked = 0;
        QString suggested;
        Done pending;
        // Only valid after a deferred chooseFolder has stored a callback.
        void answer()
        {
            Done done = std::move(pending);
            // The slot is cleared before the call, so a callback that asks again can store its new
            // callback without it being wiped afterwards.
            pending = nullptr;
            done(folder);
        }
    };
    explicit ScriptedChooser(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // The parent widget is ignored. Without deferral the callback runs synchronously inside the
    // click, so an export can already be running when mouseClick returns.
    void chooseFolder(QWidget*, const QString& suggestedName, Done done) override
    {
        // Every request is counted, so a test can show that a click asked nothing.
        ++m_script->asked;
        m_script->suggested = suggestedName;
        if (m_script->deferred)
            m_script->pending = std::move(done);
        else
            done(m_script->folder);
    }

private:
    std::shared_ptr<Script> m_script;
};

const QString notReadyText = QStringLiteral(
    "The system language model isn’t installed yet — add a system model folder at "
    "~/.local/share/Varnelith/SystemModel. Everything else in Varnelith works in the meantime.");

class SettingsViewTest : public EditorStateTest {
protected:
    // The application comes first, then the base fixture, which provides `state`. The connection
    // records each status line so a test can prove none was announced.
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_tabs");
        EditorStateTest::SetUp();
        script = std::make_shared<ScriptedChooser::Script>();
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { texts << state->statusLine(); });
    }

    void TearDown() override
    {
        // A state may hold a running server, since the HTML export starts one.
        if (state)
            state->server().stop();
        // usePhp writes this key, and it would otherwise carry over into later tests.
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        EditorStateTest::TearDown();
    }

    std::unique_ptr<AISettingsView> makeView()
    {
        // Each view gets a new chooser over the same script, so script settings carry across the
        // views of one test.
        auto view = std::make_unique<AISettingsView>(
            *state, [this] { return missing; }, std::make_unique<ScriptedChooser>(script));
        // The view is sized and shown so that visibility checks and screenshots reflect a laid-out
        // window.
        view->resize(560, 520);
        view->show();
        return view;
    }

    void usePhp()
    {
        // A free port is stored as the preferred one, so a server the export starts has a port it
        // can bind. The PHP installation is recorded and marked as checked.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
        state->server().setPhpChecked(true);
    }

    static QWidget* part(const AISettingsView& view, const char* name)
    {
        // Returns null when no child has that object name, which `shown` turns into false.
        return view.findChild<QWidget*>(QString::fromLatin1(name));
    }
    static bool shown(const AISettingsView& view, const char* name)
    {
        const QWidget* widget = part(view, name);
        // Visibility is judged relative to the view, so it reflects the view's layout choices and
        // not whether the window is on screen.
        return widget && widget->isVisibleTo(&view);
    }
    static QColor symbolColour(const SettingsOptionRow* row)
    {
        // A point on the symbol's ring, drawn in the row's tint.
        const QImage image = row->symbolLabel()->pixmap().toImage();
        // Integer arithmetic picks the middle column and three twenty-fourths of the height. For a
        // 48 by 48 image that is pixel (24, 6).
        return image.pixelColor(image.width() / 2, image.height() * 3 / 24);
    }
    static bool settles(const AISettingsView& view)
    {
        // A real export can take long, so the wait for isExporting to go false lasts up to 60
        // seconds.
        return QTest::qWaitFor([&] { return !view.isExporting(); }, 60000);
    }
    static QString manifestProvider(const AppProject& project)
    {
        const auto json = nlohmann::json::parse(TestSupport::readFile(project.path() + QStringLiteral("/app.json")).toStdString());
        // Yields an empty string when the ai object has no provider key.
        return QString::fromStdString(json["ai"].value("provider", std::string()));
    }
    static void setManifestProvider(const AppProject& project, const char* provider)
    {
        const QString path = project.path() + QStringLiteral("/app.json");
        auto json = nlohmann::json::parse(TestSupport::readFile(path).toStdString());
        // Changes only ai.provider on disk, behind the state's back, so a test can prove the view
        // writes the file again.
        json["ai"]["provider"] = provider;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump()));
    }

    std::optional<SystemModels::UnavailableReason> missing;
    std::shared_ptr<ScriptedChooser::Script> script;
    QStringList texts;
};

}  // namespace

TEST_F(SettingsViewTest, LayoutFollowsTheModelAndTheProject)
{
    struct Case {
        bool available;
        bool project;
    };
    // All four combinations of model availability and an active project.
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.available ? "available" : "folder missing") + (c.project ? ", project" : ""));
        // nullopt means the model is available.
        missing = c.available ? std::nullopt
                              : std::optional<SystemModels::UnavailableReason>(
                                    SystemModels::UnavailableReason::modelNotReady);
        if (c.project)
            activate(shop);
        else
            state->setActiveProject(std::nullopt);
        // A non-empty status line is set before the view exists, so the status label's visibility
        // depends only on whether a project is active.
        state->setStatusLine(QStringLiteral("Running at http://127.0.0.1:8961"));
        const auto view = makeView();

        EXPECT_EQ(shown(*view, "aiModelSection"), c.available);
        EXPECT_EQ(shown(*view, "intelligenceNotice"), !c.available);
        EXPECT_EQ(shown(*view, "noticeDivider"), !c.available);
        if (!c.available) {
            const auto* notice = part(*view, "intelligenceNotice");
            EXPECT_EQ(SymbolIcon::symbolOf(notice->findChild<QLabel*>(QStringLiteral("symbol"))),
                      QStringLiteral("sparkles"));
            EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("title"))->text(),
                      QStringLiteral("The Assistant needs the system language model"));
            const auto* reason = notice->findChild<QLabel*>(QStringLiteral("description"));
            EXPECT_EQ(reason->text(), notReadyText);
            EXPECT_TRUE(reason->wordWrap());
            // The notice offers no button, only text.
            EXPECT_TRUE(notice->findChildren<QPushButton*>().isEmpty());
        } else {
            EXPECT_EQ(static_cast<QGroupBox*>(part(*view, "aiModelSection"))->title(), QStringLiteral("AI model"));
            EXPECT_EQ(view->foundationRow()->title(), QStringLiteral("System language model"));
            EXPECT_EQ(view->foundationRow()->subtitle(), QStringLiteral("On device, private, works offline."));
            EXPECT_EQ(SymbolIcon::symbolOf(view->foundationRow()->symbolLabel()),
                      QStringLiteral("largecircle.fill.circle"));
            EXPECT_EQ(view->varnelithCoreRow()->title(), QStringLiteral("VarnelithCore"));
            EXPECT_EQ(view->varnelithCoreRow()->subtitle(), QStringLiteral("Coming in a future version."));
            EXPECT_EQ(SymbolIcon::symbolOf(view->varnelithCoreRow()->symbolLabel()), QStringLiteral("circle"));
            // The core row is shown but disabled.
            EXPECT_FALSE(view->varnelithCoreRow()->isEnabled());
        }

        // The export part is there in every case; without a project it holds one line.
        EXPECT_EQ(static_cast<QGroupBox*>(part(*view, "exportSection"))->title(), QStringLiteral("Export website"));
        // The export section is shown in every case. Only its contents change with the project.
        EXPECT_TRUE(shown(*view, "exportSection"));
        EXPECT_EQ(shown(*view, "noProject"), !c.project);
        EXPECT_EQ(static_cast<QLabel*>(part(*view, "noProject"))->text(),
                  QStringLiteral("Create or select a project first."));
        EXPECT_EQ(view->htmlExportRow()->isVisibleTo(view.get()), c.project);
        EXPECT_EQ(view->phpExportRow()->isVisibleTo(view.get()), c.project);
        EXPECT_EQ(view->statusLabel()->isVisibleTo(view.get()), c.project);
        // Nothing is exporting, so the progress part stays hidden.
        EXPECT_FALSE(shown(*view, "exportStatus"));
    }
    // Row texts and symbols are checked once, with a project active.
    activate(shop);
    const auto view = makeView();
    EXPECT_EQ(view->htmlExportRow()->title(), QStringLiteral("Export HTML Version…"));
    EXPECT_EQ(view->htmlExportRow()->subtitle(),
              QStringLiteral("A read-only snapshot of every page — open it anywhere, no server needed."));
    EXPECT_EQ(SymbolIcon::symbolOf(view->htmlExportRow()->symbolLabel()),
              QStringLiteral("square.and.arrow.up.on.square"));
    EXPECT_EQ(view->phpExportRow()->title(), QStringLiteral("Export PHP Version…"));
    EXPECT_EQ(view->phpExportRow()->subtitle(),
              QStringLiteral("The complete site source for any PHP host (MySQL credentials are never exported)."));
    EXPECT_EQ(SymbolIcon::symbolOf(view->phpExportRow()->symbolLabel()), QStringLiteral("curlybraces.square"));
    // The status line shows when there is one, in full.
    const QString longLine = QStringLiteral("Exported 12 files as PHP source to “a folder with a rather long name”. ")
                                 .repeated(4);
    // The line is repeated four times, so it is far wider than the view. The label must show all
    // of it, wrapped, with no cut.
    state->setStatusLine(longLine);
    EXPECT_EQ(view->statusLabel()->text(), longLine);
    EXPECT_TRUE(view->statusLabel()->wordWrap());
    EXPECT_TRUE(view->statusLabel()->isVisible());
    // An empty status line hides the label altogether.
    state->setStatusLine(QString());
    EXPECT_FALSE(view->statusLabel()->isVisible());
}

TEST_F(SettingsViewTest, TheFirstRowChoosesTheSystemModelOnEveryClick)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const auto view = makeView();
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor secondary = view->palette().color(QPalette::Active, QPalette::PlaceholderText);
    // The tint checks below could not tell the states apart if the two roles shared a colour.
    ASSERT_NE(highlight, secondary);

    // Setting the provider through the state also writes it into the project's manifest, as the
    // next check shows.
    state->setAiProvider(AIProviderOption::varnelithCore);
    EXPECT_EQ(symbolColour(view->foundationRow()), secondary);
    EXPECT_EQ(manifestProvider(shop), QStringLiteral("varnelithCore"));

    // The core row is disabled: a click changes and writes nothing.
    const QByteArray before = TestSupport::readFile(shop.path() + QStringLiteral("/app.json"));
    // The manifest bytes are snapshotted first, so this click on the disabled row is shown to
    // write nothing.
    QTest::mouseClick(view->varnelithCoreRow(), Qt::LeftButton);
    EXPECT_EQ(state->aiProvider(), AIProviderOption::varnelithCore);
    EXPECT_EQ(TestSupport::readFile(shop.path() + QStringLiteral("/app.json")), before);
    EXPECT_EQ(symbolColour(view->varnelithCoreRow()), secondary);

    // A click on the first row chooses foundation, tints its symbol with Highlight and writes
    // "foundation" to the manifest.
    QTest::mouseClick(view->foundationRow(), Qt::LeftButton);
    EXPECT_EQ(state->aiProvider(), AIProviderOption::foundation);
    EXPECT_EQ(symbolColour(view->foundationRow()), highlight);
    EXPECT_EQ(manifestProvider(shop), QStringLiteral("foundation"));

    // Already chosen, and written again: the file said otherwise in between.
    setManifestProvider(shop, "varnelithCore");
    // The file was changed to another provider behind the view's back. Clicking the already chosen
    // row must write "foundation" again.
    QTest::mouseClick(view->foundationRow(), Qt::LeftButton);
    EXPECT_EQ(manifestProvider(shop), QStringLiteral("foundation"));
    EXPECT_EQ(symbolColour(view->foundationRow()), highlight);
}

TEST_F(SettingsViewTest, TheProgramsAvailabilityIsReadOnEveryShow)
{
    // No availability function is passed here, so the view uses its own check. XDG_DATA_HOME
    // points to a temporary folder that holds the system model folder.
    TestSupport::TempDir dataHome;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString folder = dataHome.file(QStringLiteral("Varnelith/SystemModel"));
    dataHome.write(QStringLiteral("Varnelith/SystemModel/config.json"), "{}");

    AISettingsView view(*state);
    view.show();
    EXPECT_TRUE(shown(view, "aiModelSection"));
    EXPECT_FALSE(shown(view, "intelligenceNotice"));

    // The view is hidden and shown again after each change of the folder, which makes it read
    // availability afresh.
    QDir(folder).removeRecursively();
    view.hide();
    view.show();
    EXPECT_FALSE(shown(view, "aiModelSection"));
    EXPECT_TRUE(shown(view, "intelligenceNotice"));

    dataHome.write(QStringLiteral("Varnelith/SystemModel/config.json"), "{}");
    view.hide();
    view.show();
    EXPECT_TRUE(shown(view, "aiModelSection"));
    EXPECT_FALSE(shown(view, "intelligenceNotice"));

    // The earlier value is restored, or the variable is unset if it had none, so later tests see
    // the original environment.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST_F(SettingsViewTest, ACancelledChooserExportsNothing)
{
    open(QStringLiteral("Shop"));
    const auto view = makeView();
    // Lines announced while the view was built are dropped, so only lines caused by the click are
    // counted.
    texts.clear();
    // The script's folder is still nullopt, so the chooser answers at once as cancelled.
    QTest::mouseClick(view->phpExportRow(), Qt::LeftButton);
    EXPECT_EQ(script->asked, 1);
    EXPECT_FALSE(view->isExporting());
    EXPECT_FALSE(view->model().presentExport());
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(view->phpExportRow()->isEnabled());
}

TEST_F(SettingsViewTest, ExportsReportTheirOutcomeWhenTheyEnd)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    // The project now has two pages, which the status line later reports as "2 pages".
    addPage(shop, QStringLiteral("about"));
    usePhp();
    TestSupport::TempDir out;
    const auto view = makeView();

    // The snapshot: the server is not running, so the export starts it and
    // renders every page; meanwhile the rows are off and "Exporting…" shows.
    ASSERT_FALSE(state->server().serverRunning());
    // The chooser's answer is deferred so the test can see the chooser open with no export running
    // yet.
    script->deferred = true;
    script->folder = out.file(QStringLiteral("static"));
    QTest::mouseClick(view->htmlExportRow(), Qt::LeftButton);
    EXPECT_TRUE(view->model().presentExport());
    EXPECT_FALSE(view->isExporting());
    // Answering the chooser starts the export: both rows turn off and the progress part appears.
    script->answer();
    EXPECT_TRUE(view->isExporting());
    EXPECT_FALSE(view->htmlExportRow()->isEnabled());
    EXPECT_FALSE(view->phpExportRow()->isEnabled());
    EXPECT_TRUE(shown(*view, "exportStatus"));
    EXPECT_EQ(static_cast<QLabel*>(part(*view, "exportingText"))->text(), QStringLiteral("Exporting…"));
    // The progress bar runs from 0 to 1000.
    EXPECT_EQ(static_cast<QProgressBar*>(part(*view, "exportProgress"))->maximum(), 1000);
    // The chooser is offered the project's name followed by " HTML".
    EXPECT_EQ(script->suggested, QStringLiteral("Shop HTML"));
    EXPECT_FALSE(view->statusLabel()->isVisibleTo(view.get()));
    // A second click while one runs asks nothing.
    QTest::mouseClick(view->phpExportRow(), Qt::LeftButton);
    // The count stays at 1: the click on the PHP row during the export started no second chooser.
    EXPECT_EQ(script->asked, 1);
    ASSERT_TRUE(settles(*view));
    EXPECT_TRUE(state->server().serverRunning());
    // The status line names the target folder only by its last path part.
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Exported 2 pages as HTML to “static”."));
    EXPECT_TRUE(view->statusLabel()->isVisible());
    EXPECT_FALSE(shown(*view, "exportStatus"));
    EXPECT_TRUE(view->htmlExportRow()->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("static/index.html"))));
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("static/about.html"))));

    // The source copy into an empty folder, and into the project's own folder.
    struct Case {
        QString folder;
        QRegularExpression text;
    };
    // The first case copies into an empty folder and reports a file count. The second targets a
    // folder inside the project and must be refused. escape makes that expected message match
    // literally.
    const Case cases[] = {
        {out.file(QStringLiteral("source")),
         QRegularExpression(QStringLiteral("^Exported \\d+ files as PHP source to “source”\\.$"))},
        {shop.path() + QStringLiteral("/export"),
         QRegularExpression(QRegularExpression::escape(QStringLiteral(
             "Export failed: The export can’t go into the project’s own folder. Pick a folder outside it.")))},
    };
    // From now on the chooser answers at once, so each click starts its export straight away.
    script->deferred = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        script->folder = c.folder;
        QTest::mouseClick(view->phpExportRow(), Qt::LeftButton);
        ASSERT_TRUE(settles(*view));
        EXPECT_TRUE(c.text.match(view->statusLabel()->text()).hasMatch()) << view->statusLabel()->text().toStdString();
        EXPECT_TRUE(view->statusLabel()->isVisible());
        EXPECT_TRUE(view->phpExportRow()->isEnabled());
    }
    // The successful PHP copy contains the page added at the start.
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("source/about.php"))));
}

// A long export shows how far it is, and its Cancel stops it and takes back
// what it wrote; meanwhile the window goes on answering.
TEST_F(SettingsViewTest, ALongExportShowsItsProgressAndCancelTakesItBack)
{
    // The project gets a file large enough that the copy is still running when the test looks at
    // it.
    const AppProject shop = open(QStringLiteral("Shop"));
    {
        // Sparse: it reads as 4 GiB of zeros and takes no room.
        QFile film(shop.path() + QStringLiteral("/assets/film.mp4"));
        ASSERT_TRUE(film.open(QIODevice::WriteOnly));
        // 4 shifted left by 30 is 4,294,967,296 bytes.
        ASSERT_TRUE(film.resize(qint64(4) << 30));
    }
    TestSupport::TempDir out;
    const QString folder = out.file(QStringLiteral("source"));
    // Each palette's suffix keeps the screenshots of the two themes apart.
    const std::pair<QPalette, const char*> themes[] = {{GuiTest::lightPalette(), ""},
                                                       {GuiTest::darkPalette(), "-dark"}};
    for (const auto& [palette, suffix] : themes) {
        SCOPED_TRACE(suffix);
        GuiTest::PaletteScope scope(palette);
        // The view is built inside the palette scope, so it is drawn in that theme.
        const auto view = makeView();
        script->folder = folder;
        QTest::mouseClick(view->phpExportRow(), Qt::LeftButton);
        ASSERT_TRUE(view->isExporting());
        auto* bar = static_cast<QProgressBar*>(part(*view, "exportProgress"));
        auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelExport"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_EQ(bar->maximum(), 1000);
        // A value above 0 proves that progress is reported while the copy runs, not only at its
        // end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 60000)) << "no progress shown";
        EXPECT_EQ(static_cast<QLabel*>(part(*view, "exportingText"))->text(), QStringLiteral("Exporting…"));
        EXPECT_TRUE(GuiTest::saveScreenshot(*view, QStringLiteral("settings-export-progress%1.png").arg(QLatin1String(suffix))));
        // Both rounds use the same target folder, so the second round relies on Cancel having
        // removed what the first one made.
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(settles(*view));
        EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Export cancelled."));
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the export made the folder and takes it back";
        EXPECT_TRUE(view->phpExportRow()->isEnabled());
        EXPECT_TRUE(GuiTest::saveScreenshot(*view, QStringLiteral("settings-export-cancelled%1.png").arg(QLatin1String(suffix))));
    }
}

TEST_F(SettingsViewTest, Screenshots)
{
    open(QStringLiteral("Shop"));
    usePhp();
    TestSupport::TempDir out;
    const std::pair<QPalette, const char*> themes[] = {{GuiTest::lightPalette(), ""},
                                                       {GuiTest::darkPalette(), "-dark"}};
    // The three screenshots per theme are: model available, notice shown, and an export under way.
    for (const auto& [palette, suffix] : themes) {
        GuiTest::PaletteScope scope(palette);
        // The server is stopped so that each round's HTML export starts it afresh, as in the first
        // round.
        state->server().stop();
        // A status line is set so the status label appears in the screenshots.
        state->setStatusLine(QStringLiteral("Exported 14 files as PHP source to “shop-site”."));

        missing.reset();
        auto view = makeView();
        EXPECT_TRUE(GuiTest::saveScreenshot(*view, QStringLiteral("settings-model%1.png").arg(QLatin1String(suffix))));

        missing = SystemModels::UnavailableReason::modelNotReady;
        view = makeView();
        // The notice needs more height than the default 560 by 520.
        view->resize(560, 620);
        EXPECT_TRUE(
            GuiTest::saveScreenshot(*view, QStringLiteral("settings-unavailable%1.png").arg(QLatin1String(suffix))));

        missing.reset();
        view = makeView();
        script->deferred = true;
        script->folder = out.file(QStringLiteral("static%1").arg(QLatin1String(suffix)));
        QTest::mouseClick(view->htmlExportRow(), Qt::LeftButton);
        script->answer();
        ASSERT_TRUE(view->isExporting());
        EXPECT_TRUE(
            GuiTest::saveScreenshot(*view, QStringLiteral("settings-exporting%1.png").arg(QLatin1String(suffix))));
        // The round waits for the export to end, so it never overlaps the next theme or teardown.
        ASSERT_TRUE(settles(*view));
    }
}
