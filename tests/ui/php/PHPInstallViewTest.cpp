/*
 * Tests the PHP install flow. PHPInstallModel runs an install command, streams its output line by
 * line, and then decides success by detecting a php binary in its executable directory or at a
 * stored custom path. PHPInstallView shows the idle, installing, detected and manual-command
 * states around that model. Shell-script installers and FakeSystem's pkexec and apt-get, placed
 * first on the PATH, let the real command path run without privileges. The fixture points
 * user-scope QSettings at a temporary folder and restores PATH, and screenshots of each view state
 * are saved as artefacts.
 */
#include "common/Platform.h"
#include "support/NoPHPOnPath.h"
#include "support/TestSupport.h"
#include "ui/php/PHPInstallModel.h"
#include "ui/php/PHPInstallView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

// QApplication keeps a reference to argc and to the argv array, so both are static and outlive
// this call. The application object stays alive for the rest of the run, and a second call returns
// at once.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_ui_php";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Processes events in slices of up to 20 ms until the condition holds or the timeout passes, then
// checks once more, so a condition met right at the deadline still counts.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The box around a pixmap's drawn (not transparent) pixels, in device pixels,
// and the share of that box the drawn pixels fill.
struct Drawn {
    QRect box;
    double fill = 0;
};
// For example, an opaque 16 × 16 square gives a 16 × 16 box with fill 1.0, while thin spokes
// across the same box leave most of it clear and give a low fill.
Drawn drawn(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Drawn result;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 24) {
                result.box |= QRect(x, y, 1, 1);
                ++count;
            }
    // An empty box, as for a fully clear pixmap, leaves fill at 0 rather than dividing by zero.
    if (!result.box.isEmpty())
        result.fill = double(count) / (result.box.width() * result.box.height());
    return result;
}

// A stand-in installer: plain sh, so the stream and its end are real.
PHPInstallModel::InstallCommand standIn(const QString& script)
{
    // display becomes the $ line at the head of the output, and tool names the installer in a
    // start failure; the runs here execute program with arguments.
    PHPInstallModel::InstallCommand command;
    command.program = QStringLiteral("/bin/sh");
    command.arguments = {QStringLiteral("-c"), script};
    command.display = QStringLiteral("stand-in installer");
    command.tool = QStringLiteral("stand-in");
    command.manual = QStringLiteral("sudo apt-get install -y php-cli");
    return command;
}

class PHPInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Both formats point at the temporary folder, so settings written under user scope during
        // a test, such as customPHPPath, land there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        // PATH is saved because FakeSystem replaces it; TearDown puts it back.
        m_path = qgetenv("PATH");
    }
    void TearDown() override { qputenv("PATH", m_path); }
    QString customPHPPath() const
    {
        return Platform::userDefaults()->value(QStringLiteral("customPHPPath")).toString();
    }

    TempDir m_settings;
    TempDir m_exeDir;  // no php link here, so only customPHPPath counts
    TestSupport::NoPHPOnPath m_noPHPOnPath;
    // Each installation passed to an onInstalled callback is appended here, so tests can count and
    // compare the calls.
    std::vector<PHPInstallation> m_installed;
    QByteArray m_path;
};

// Stand-ins for pkexec and apt-get in a folder put first on the PATH. The fake
// pkexec clears the environment as the real one does (only its own PATH
// survives, so the fake apt-get is the one run); the fake apt-get logs the
// front end it sees and its arguments, and "installs" by linking php into the
// folder that detection looks at.
class FakeSystem {
public:
    enum class Pkexec { authorises, refuses, missing };

    FakeSystem(Pkexec pkexec, const QString& phpLink)
    {
        // The fake apt-get appends one log line per call, holding DEBIAN_FRONTEND (or interactive
        // when it is unset) followed by its arguments. update prints two lines; install prints one
        // and makes the php link.
        const QString aptGet = QStringLiteral(
            "#!/bin/sh\n"
            "echo \"${DEBIAN_FRONTEND:-interactive} $*\" >> '%1'\n"
            "case \"$1\" in\n"
            "  update) printf 'Hit:1 http://deb.debian.org/debian bookworm InRelease\\nReading package lists...\\n' ;;\n"
            "  install) printf 'Setting up php8.2-cli (8.2.0-1) ...\\n'; ln -s '%2' '%3' ;;\n"
            "esac\n")
                                   .arg(log(), TestSupport::phpPath(), phpLink);
        install(QStringLiteral("apt-get"), aptGet);
        // The authorising pkexec runs the command under env -i, so only the PATH it sets reaches
        // apt-get, and DEBIAN_FRONTEND is logged only if the command sets it itself. The refusing
        // one prints an authorisation error and exits 127; missing installs no pkexec at all.
        if (pkexec == Pkexec::authorises)
            install(QStringLiteral("pkexec"),
                    QStringLiteral("#!/bin/sh\nexec /usr/bin/env -i PATH='%1:/usr/bin:/bin' \"$@\"\n").arg(m_bin.path()));
        else if (pkexec == Pkexec::refuses)
            install(QStringLiteral("pkexec"),
                    QStringLiteral("#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\n"
                                   "exit 127\n"));
        // Only the fake folder: a real pkexec elsewhere on the PATH must not be found.
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    // The log sits in the fake bin folder next to the scripts.
    QString log() const { return m_bin.file(QStringLiteral("apt-get.log")); }
    // The refused case expects this text to be empty, since apt-get was never run.
    QString loggedCalls() const { return QString::fromUtf8(TestSupport::readFile(log())); }

private:
    void install(const QString& name, const QString& script)
    {
        const QString path = m_bin.write(name, script.toUtf8());
        // Adds the owner execute bit so the PATH lookup can run the script.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    TempDir m_bin;
};

// Each splitRead call works on one read alone, so a piece without a line feed comes back as a line
// of its own and is not held for the next read.
TEST(PHPInstallSplit, EachReadSplitsOnItsOwn)
{
    struct Case {
        const char* name;
        QByteArray read;
        QStringList expected;
    };
    // The cases make only a bare line feed end a line: one preceded by a carriage return stays
    // inside, so one\r\ntwo\n gives a single line. A lone carriage return is kept, empty lines are
    // dropped, and bytes that are not valid UTF-8 become U+FFFD.
    const Case cases[] = {
        {"two lines", "one\ntwo\n", {"one", "two"}},
        {"empty line dropped", "one\n\ntwo", {"one", "two"}},
        {"crlf stays inside", "one\r\ntwo\n", {"one\r\ntwo"}},
        {"lone cr kept", "50%\r60%\n", {"50%\r60%"}},
        {"unterminated piece kept", "half a li", {"half a li"}},
        {"only line feeds", "\n\n\n", {}},
        {"nothing", "", {}},
        {"invalid utf-8 replaced", "caf\xc3\n\xff ok\n", {QStringLiteral("caf\uFFFD"), QStringLiteral("\uFFFD ok")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PHPInstallModel::splitRead(c.read), c.expected);
    }
}

TEST_F(PHPInstall, PackageManagerInstallThroughPkexec)
{
    // The first output line is the command as shown to the user: pkexec around env
    // DEBIAN_FRONTEND=noninteractive and one shell running update and then install.
    const QString shown = QStringLiteral(
        "$ pkexec env DEBIAN_FRONTEND=noninteractive /bin/sh -c "
        "'apt-get update && apt-get install -y php-cli php-sqlite3 php-mysql php-mbstring'");
    struct Case {
        const char* name;
        FakeSystem::Pkexec pkexec;
        QStringList output;
        QString aptGetCalls;
        bool installsPHP;
    };
    const Case cases[] = {
        {"authorised", FakeSystem::Pkexec::authorises,
         {shown, QStringLiteral("Hit:1 http://deb.debian.org/debian bookworm InRelease"),
          QStringLiteral("Reading package lists..."), QStringLiteral("Setting up php8.2-cli (8.2.0-1) ...")},
         QStringLiteral("noninteractive update\nnoninteractive install -y php-cli php-sqlite3 php-mysql php-mbstring\n"),
         true},
        {"refused", FakeSystem::Pkexec::refuses,
         {shown, QStringLiteral("Error executing command as another user: Not authorized")}, QString(), false},
    };
    // Each case gets its own executable folder, so the link made by the authorised case cannot be
    // detected in the refused one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir exeDir;
        const QString link = exeDir.file(QStringLiteral("php"));
        // FakeSystem replaces PATH for the rest of the case; the fixture restores it at TearDown.
        FakeSystem system(c.pkexec, link);
        m_installed.clear();
        PHPInstallView view;
        view.model()->setExecutableDirectory(exeDir.path());
        view.setOnInstalled([this](const PHPInstallation& i) { m_installed.push_back(i); });
        view.show();
        QPushButton* install = nullptr;
        // Keeps the last visible button with exactly this label.
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (!b->isHidden() && b->text() == QStringLiteral("Install PHP with apt-get"))
                install = b;
        ASSERT_NE(install, nullptr);
        install->click();
        // The install runs asynchronously after the click, so the test waits until installing()
        // turns false.
        ASSERT_TRUE(waitUntil([&] { return !view.model()->installing(); }));
        EXPECT_EQ(view.model()->output(), c.output);
        EXPECT_EQ(system.loggedCalls(), c.aptGetCalls);
        // The detected line follows detection, not the exit status of the command.
        EXPECT_EQ(view.detectedShown(), c.installsPHP);
        if (c.installsPHP) {
            // onInstalled can arrive after installing() turns false, so it is waited for
            // separately.
            ASSERT_TRUE(waitUntil([&] { return !m_installed.empty(); }));
            EXPECT_EQ(m_installed.front().path, link);
        } else {
            // One event pass gives a late callback the chance to arrive before the empty check.
            QCoreApplication::processEvents();
            EXPECT_TRUE(m_installed.empty());
            EXPECT_TRUE(install->isEnabled());  // back to idle, ready to try again
        }
    }
}

TEST_F(PHPInstall, ChoosingABinary)
{
    PHPInstallModel model;
    model.setExecutableDirectory(m_exeDir.path());
    model.setOnInstalled([this](const PHPInstallation& i) { m_installed.push_back(i); });
    // appear() runs detection; m_exeDir has no php link and no custom path is stored, so nothing
    // is found.
    model.appear();
    EXPECT_FALSE(model.detected().has_value());

    // An empty path stands for a cancelled choice and stores nothing.
    model.chooseBinary(QString());  // cancelled panel
    EXPECT_TRUE(customPHPPath().isEmpty());

    const QString notPHP = m_exeDir.write(QStringLiteral("notes.txt"), "hello");
    // Any chosen file is stored as customPHPPath, but a file that is not PHP is not detected.
    model.chooseBinary(notPHP);
    EXPECT_EQ(customPHPPath(), notPHP);  // stored all the same
    EXPECT_FALSE(model.detected().has_value());

    // A real php binary is stored, detected at that path, and handed to onInstalled.
    model.chooseBinary(TestSupport::phpPath());
    EXPECT_EQ(customPHPPath(), TestSupport::phpPath());
    ASSERT_TRUE(model.detected().has_value());
    EXPECT_EQ(model.detected()->path, TestSupport::phpPath());
    ASSERT_FALSE(m_installed.empty());
    EXPECT_EQ(m_installed.front(), *model.detected());
    // The confirmation line calls again once shown; repeated calls carry the same installation.
    QCoreApplication::processEvents();
    // Every recorded call must equal the detected installation, however many calls there were.
    for (const PHPInstallation& i : m_installed)
        EXPECT_EQ(i, *model.detected());
}

TEST_F(PHPInstall, InstallerOutputIsStreamedAndDetectionDecides)
{
    struct Case {
        const char* name;
        QString script;
        QStringList expectedOutput;  // after the "$ …" line
        bool installsPHP;
    };
    // The link goes into m_exeDir, where the model looks for php.
    const QString link = m_exeDir.file(QStringLiteral("php"));
    // The first case writes to stderr and exits 100; the second exits with the status of ln.
    // Stderr lines join the output like stdout lines, and success is decided by finding php
    // afterwards.
    const Case cases[] = {
        {"failing installer", QStringLiteral("printf 'E: Unable to locate package\\n' >&2; exit 100"),
         {QStringLiteral("E: Unable to locate package")}, false},
        {"installer that installs php",
         QStringLiteral("printf 'Setting up php-cli\\n'; ln -s %1 '%2'").arg(TestSupport::phpPath(), link),
         {QStringLiteral("Setting up php-cli")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_installed.clear();
        PHPInstallModel model;
        model.setExecutableDirectory(m_exeDir.path());
        model.setInstallCommand(standIn(c.script));
        model.setOnInstalled([this](const PHPInstallation& i) { m_installed.push_back(i); });
        // runInstall returns at once with installing() true; output and detection arrive while
        // events are processed.
        model.runInstall();
        EXPECT_TRUE(model.installing());
        ASSERT_TRUE(waitUntil([&] { return !model.installing(); }));
        QStringList expected{QStringLiteral("$ stand-in installer")};
        expected += c.expectedOutput;
        EXPECT_EQ(model.output(), expected);
        EXPECT_EQ(model.detected().has_value(), c.installsPHP);
        EXPECT_EQ(!m_installed.empty(), c.installsPHP);
        if (c.installsPHP) {
            EXPECT_EQ(model.detected()->path, link);
        }
    }
}

TEST_F(PHPInstall, InstallerThatCannotStart)
{
    PHPInstallModel model;
    model.setExecutableDirectory(m_exeDir.path());
    // The empty script matters only for the display and tool names; the program is a file that
    // does not exist.
    PHPInstallModel::InstallCommand command = standIn({});
    command.program = m_exeDir.file(QStringLiteral("missing-installer"));
    model.setInstallCommand(command);
    model.runInstall();
    // A start failure is reported synchronously: installing() is already false, and the output
    // holds the $ line plus Could not start with the tool name and the system error.
    EXPECT_FALSE(model.installing());
    EXPECT_EQ(model.output(), (QStringList{QStringLiteral("$ stand-in installer"),
                                           QStringLiteral("Could not start stand-in: No such file or directory")}));
}

class PHPInstallViewStates : public PHPInstall {
protected:
    void screenshot(QWidget& view, const char* state)
    {
        // The folder is created on every call; the file name carries the state, so each run saves
        // over the previous image of that state.
        const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/php-install-%1.png").arg(QLatin1String(state));
        EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
    }
    // Returns the first visible button whose label starts with textStart, or null. The prefix
    // match lets Install PHP also find Install PHP with apt-get.
    QPushButton* button(QWidget& view, const QString& textStart)
    {
        for (QPushButton* b : view.findChildren<QPushButton*>())
            if (!b->isHidden() && b->text().startsWith(textStart))
                return b;
        return nullptr;
    }
};

TEST_F(PHPInstallViewStates, NotInstallingInstallingAndDetected)
{
    PHPInstallView view;
    view.resize(720, 560);
    view.model()->setExecutableDirectory(m_exeDir.path());
    view.setOnInstalled([this](const PHPInstallation& i) { m_installed.push_back(i); });
    // Streams two lines, then waits for the test's go-ahead before "installing" php.
    const QString go = m_exeDir.file(QStringLiteral("go"));
    // The script polls every 0.05 s until the go file exists, which holds the view in its
    // installing state for inspection.
    view.model()->setInstallCommand(standIn(
        QStringLiteral("printf 'Reading package lists...\\nSetting up php-cli\\n'; "
                       "while [ ! -e '%1' ]; do sleep 0.05; done; ln -s %2 '%3'")
            .arg(go, TestSupport::phpPath(), m_exeDir.file(QStringLiteral("php")))));
    view.show();
    QCoreApplication::processEvents();

    {
        SCOPED_TRACE("not installing");
        EXPECT_FALSE(view.detectedShown());
        QPushButton* install = button(view, QStringLiteral("Install PHP with apt-get"));
        ASSERT_NE(install, nullptr);
        EXPECT_TRUE(install->isEnabled());
        // The terminal symbol is drawn 44 pixels tall, not a small icon in a large frame.
        const QLabel* symbol = nullptr;
        // The symbol is taken to be the label with the widest pixmap.
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (!label->pixmap().isNull() && (!symbol || label->pixmap().width() > symbol->pixmap().width()))
                symbol = label;
        ASSERT_NE(symbol, nullptr);
        // 44 × 44 is the logical size. The drawn-box minimums of 38 × 30 are in device pixels, so
        // they hold at any device ratio of 1 or more.
        EXPECT_EQ(symbol->pixmap().deviceIndependentSize(), QSizeF(44, 44));
        const Drawn terminal = drawn(symbol->pixmap());
        EXPECT_GE(terminal.box.width(), 38);
        EXPECT_GE(terminal.box.height(), 30);
        // The output box stays hidden until an install starts.
        EXPECT_TRUE(view.findChild<QPlainTextEdit*>()->isHidden());
        screenshot(view, "idle");
        // The click leaves this block with the script started and waiting for the go file.
        install->click();
    }
    {
        SCOPED_TRACE("installing");
        // Three lines are the $ line and the script's two printed lines.
        ASSERT_TRUE(waitUntil([&] { return view.model()->output().size() >= 3; }));
        EXPECT_TRUE(view.model()->installing());
        EXPECT_NE(button(view, QStringLiteral("Installing PHP…")), nullptr);
        // Choosing a binary is disabled while an install runs.
        EXPECT_FALSE(button(view, QStringLiteral("Choose a PHP binary…"))->isEnabled());
        const QPlainTextEdit* box = view.findChild<QPlainTextEdit*>();
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(box->toPlainText(),
                  QStringLiteral("$ stand-in installer\nReading package lists...\nSetting up php-cli"));
        // A small indicator turns in the button's label: its frames change, and
        // it is spokes, not a filled square.
        QPushButton* installing = button(view, QStringLiteral("Installing PHP…"));
        ASSERT_NE(installing, nullptr);
        const QPixmap first = installing->icon().pixmap(installing->iconSize(), QIcon::Disabled);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.deviceIndependentSize(), QSizeF(16, 16));
        const Drawn spinner = drawn(first);
        EXPECT_GE(spinner.box.width(), 12);
        // A fill under 0.6 rules out a filled square, which would give about 1.0.
        EXPECT_LT(spinner.fill, 0.6);
        // Waits up to 2 s for a frame that differs from the first, showing that the indicator
        // turns.
        EXPECT_TRUE(waitUntil([&] {
            return installing->icon().pixmap(installing->iconSize(), QIcon::Disabled).toImage() != first.toImage();
        }, 2000));
        screenshot(view, "installing");
        // Creating the go file lets the script make the php link and exit.
        QFile(go).open(QIODevice::WriteOnly);
    }
    {
        SCOPED_TRACE("detected");
        // The detected state comes only after the installer exits and detection finds the new
        // link.
        ASSERT_TRUE(waitUntil([&] { return view.detectedShown(); }));
        EXPECT_FALSE(view.model()->installing());
        // The label starts with the detected version and ends with the continuing note; the middle
        // depends on the php in use.
        EXPECT_TRUE(view.detectedLabel()->text().startsWith(QStringLiteral("PHP 8")));
        EXPECT_TRUE(view.detectedLabel()->text().endsWith(QStringLiteral(" detected — continuing.")));
        ASSERT_TRUE(waitUntil([&] { return !m_installed.empty(); }));
        EXPECT_EQ(m_installed.front(), *view.model()->detected());
        screenshot(view, "detected");
    }
}

TEST_F(PHPInstallViewStates, AppearingWithPHPAvailableContinuesAtOnce)
{
    // customPHPPath is set before the view exists, so detection on show finds php at once.
    Platform::userDefaults()->setValue(QStringLiteral("customPHPPath"), TestSupport::phpPath());
    PHPInstallView view;
    view.model()->setExecutableDirectory(m_exeDir.path());
    view.setOnInstalled([this](const PHPInstallation& i) { m_installed.push_back(i); });
    view.show();
    // detectedShown is true straight after show(), with no event processing in between.
    EXPECT_TRUE(view.detectedShown());
    ASSERT_TRUE(waitUntil([&] { return !m_installed.empty(); }));
    EXPECT_EQ(m_installed.front().path, TestSupport::phpPath());
}

TEST_F(PHPInstallViewStates, WithoutPackageManagerTheCommandIsShown)
{
    // With pkexec missing from a PATH that holds only the fake folder, the model offers no
    // package-manager install.
    FakeSystem noPkexec(FakeSystem::Pkexec::missing, m_exeDir.file(QStringLiteral("php")));
    PHPInstallView view;
    view.resize(720, 480);
    view.model()->setExecutableDirectory(m_exeDir.path());
    const PHPInstallModel::InstallCommand command = view.model()->installCommand();
    // Without pkexec, the manual command puts sudo before both apt-get steps.
    EXPECT_EQ(command.manual,
              QStringLiteral("sudo apt-get update && sudo apt-get install -y php-cli php-sqlite3 php-mysql php-mbstring"));
    // The chooser returns an empty path, as a cancelled dialog would.
    view.setBinaryChooser([](QWidget*) { return QString(); });
    view.show();
    QCoreApplication::processEvents();
    // The prefix Install PHP matches no visible button, so neither the install button nor the
    // installing button is present.
    EXPECT_EQ(button(view, QStringLiteral("Install PHP")), nullptr);
    bool shown = false;
    for (QLabel* label : view.findChildren<QLabel*>())
        shown = shown || (!label->isHidden() && label->text() == QStringLiteral("$ ") + command.manual);
    EXPECT_TRUE(shown);
    button(view, QStringLiteral("Choose a PHP binary…"))->click();  // cancelled: nothing changes
    EXPECT_TRUE(customPHPPath().isEmpty());
    EXPECT_FALSE(view.detectedShown());
    screenshot(view, "manual-command");
}

TEST_F(PHPInstallViewStates, FailedInstallReturnsToIdleWithTheOutputKept)
{
    PHPInstallView view;
    view.resize(720, 560);
    view.model()->setExecutableDirectory(m_exeDir.path());
    view.model()->setInstallCommand(
        standIn(QStringLiteral("printf 'Reading package lists...\\nE: Unable to locate package php-cli\\n' >&2; exit 100")));
    view.show();
    QCoreApplication::processEvents();
    button(view, QStringLiteral("Install PHP with apt-get"))->click();
    ASSERT_TRUE(waitUntil([&] { return !view.model()->installing(); }));
    // One more pass lets the view react to the end of the install before the buttons are read.
    QCoreApplication::processEvents();
    QPushButton* install = button(view, QStringLiteral("Install PHP with apt-get"));
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->isEnabled());
    EXPECT_TRUE(button(view, QStringLiteral("Choose a PHP binary…"))->isEnabled());
    EXPECT_FALSE(view.detectedShown());
    // The failed run's output stays on screen in full.
    EXPECT_EQ(view.findChild<QPlainTextEdit*>()->toPlainText(),
              QStringLiteral("$ stand-in installer\nReading package lists...\nE: Unable to locate package php-cli"));
    screenshot(view, "failed");
}

// The desktop can switch between light and dark while the view is open: the
// symbol, the busy indicator and the output panel follow the new palette.
TEST_F(PHPInstallViewStates, FollowsASwitchToADarkPalette)
{
    PHPInstallView view;
    view.resize(720, 560);
    view.model()->setExecutableDirectory(m_exeDir.path());
    // Streams a line, then waits for the test's go-ahead and fails.
    const QString go = m_exeDir.file(QStringLiteral("go"));
    // The script fails only after the go file exists, so the palette switch happens mid-install.
    view.model()->setInstallCommand(standIn(
        QStringLiteral("printf 'Reading package lists...\\n'; while [ ! -e '%1' ]; do sleep 0.05; done; exit 1").arg(go)));
    view.show();
    QCoreApplication::processEvents();
    button(view, QStringLiteral("Install PHP with apt-get"))->click();
    // Two lines are the $ line and the one printed line.
    ASSERT_TRUE(waitUntil([&] { return view.model()->output().size() >= 2; }));

    // Button and window colours derive the bevels and the disabled texts.
    QPalette dark(QColor(0x33, 0x33, 0x33), QColor(0x24, 0x24, 0x24));
    // Text roles are set for the active and inactive groups; disabled button text gets its own
    // grey.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(group, QPalette::Text, QColor(0xee, 0xee, 0xee));
        dark.setColor(group, QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    }
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Highlight, QColor(0x62, 0xa0, 0xea));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    // The palette is set on the view itself, and the event pass after it lets the view redraw its
    // symbol and rebuild its stylesheet.
    view.setPalette(dark);
    QCoreApplication::processEvents();

    // The terminal symbol is drawn in the dark palette's highlight colour.
    const QLabel* symbol = nullptr;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (!label->pixmap().isNull() && (!symbol || label->pixmap().width() > symbol->pixmap().width()))
            symbol = label;
    ASSERT_NE(symbol, nullptr);
    const QImage image = symbol->pixmap().toImage();
    // Keeps the last fully opaque pixel in row order; it must carry the highlight colour.
    QColor strongest;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() == 255)
                strongest = c;
    ASSERT_TRUE(strongest.isValid());
    EXPECT_EQ(strongest.rgb(), QColor(0x62, 0xa0, 0xea).rgb());

    // The output panel is a faint veil of the new (light) text colour, not the
    // old dark one, and its lines are written in that colour.
    const QString sheet = view.findChild<QPlainTextEdit*>()->styleSheet();
    // #0feeeeee is in #AARRGGBB form: the new text colour eeeeee at alpha 0x0f, about 6 percent.
    EXPECT_TRUE(sheet.contains(QStringLiteral("background-color: #0feeeeee;"))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("color: #eeeeee;"))) << sheet.toStdString();
    screenshot(view, "installing-dark");
    // Creating the go file lets the script exit 1, and the final wait keeps the process from
    // outliving the view.
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([&] { return !view.model()->installing(); }));
}

}  // namespace
