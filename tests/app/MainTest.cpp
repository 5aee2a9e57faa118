/*
 * Runs the built program as a separate process and checks what it does from the outside:
 * command-line answers and exit codes first, then two windowed starts. Each windowed start strips
 * the display variables, waits until the project's server answers on the preferred port, checks
 * that the program still runs, and terminates it. The second start copies the binary into a
 * temporary tree that has a linked share folder and no php beside it, so PHP has to come from the
 * PATH.
 */
#include "ShellFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The real program, run as a user runs it from a shell.
TestSupport::ProcessResult varnelith(const QStringList& arguments)
{
    // Runs the program to completion and collects the exit code and both output streams for the
    // table below.
    return TestSupport::run(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"), arguments);
}

}  // namespace

TEST(CommandLine, AnswersAsCommandLineProgramsDo)
{
    // A version answer is exactly one line: the name, a version of two or three numbers, and a
    // newline.
    const QRegularExpression versionLine(QStringLiteral("^Varnelith \\d+\\.\\d+(\\.\\d+)?\\n$"));
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString outStart;  // what standard output begins with
        QString errStart;  // what standard error begins with
    };
    // Usage answers exit with 0 and write to standard output. Rejected arguments exit with 2 and
    // write a message to standard error that starts with the program name.
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage: ", ""},
        {"short help", {"-h"}, 0, "Usage: ", ""},
        {"version", {"--version"}, 0, "Varnelith ", ""},
        {"short version", {"-v"}, 0, "Varnelith ", ""},
        {"unknown option", {"--bogus"}, 2, "", "varnelith: Unknown option 'bogus'."},
        {"unknown short option", {"-x"}, 2, "", "varnelith: Unknown option 'x'."},
        {"unexpected argument", {"site"}, 2, "", "varnelith: unexpected argument 'site'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::ProcessResult result = varnelith(c.arguments);
        const QString out = QString::fromUtf8(result.out);
        const QString err = QString::fromUtf8(result.err);
        EXPECT_EQ(result.exitCode, c.exitCode) << err.toStdString();
        // An empty expected start means the stream must be empty, not that it goes unchecked.
        if (c.outStart.isEmpty()) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        } else {
            EXPECT_TRUE(out.startsWith(c.outStart)) << out.toStdString();
        }
        if (c.errStart.isEmpty()) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        } else {
            EXPECT_TRUE(err.startsWith(c.errStart)) << err.toStdString();
            // Every rejection must point the user to --help.
            EXPECT_TRUE(err.contains(QStringLiteral("--help"))) << err.toStdString();
        }
        // Only the version cases start with the name, so only they are held to the one-line
        // pattern; help output, which starts with "Usage: ", is not.
        if (c.outStart.startsWith(QStringLiteral("Varnelith"))) {
            EXPECT_TRUE(versionLine.match(out).hasMatch()) << out.toStdString();
        }
    }

    const QString help = QString::fromUtf8(varnelith({"--help"}).out);
    // The help text must name both options with their short forms and carry the description line.
    for (const char* line : {"-h, --help", "-v, --version", "Builds small PHP websites on your own machine."})
        EXPECT_TRUE(help.contains(QLatin1String(line))) << line;
}

namespace {

// Adds nothing to ShellTest; it only gives these tests their own fixture name.
class WindowedEntry : public ShellTest {};

}  // namespace

// No arguments and no display: the program opens its window off screen, and
// the window's progress face starts the start-up, which serves the project.
TEST_F(WindowedEntry, NoArgumentsOpensTheWindowThatStartsTheStartUp)
{
    const AppProject blog = makeProject(QStringLiteral("Blog"));
    const QString chrome = blog.path() + QStringLiteral("/assets/site-chrome.json");
    // The chrome file is removed so that its reappearance shows that the start-up ran for this
    // project.
    ASSERT_TRUE(QFile::remove(chrome));
    const int port = Platform::userDefaults()->value(QStringLiteral("preferredServerPort")).toInt();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display or platform variable set, the program must find a way to open its window by
    // itself.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"), {});
    ASSERT_TRUE(program.waitForStarted());

    // This wait also ends when the program stops, so a crash is reported at once, with its
    // standard error, instead of after the full minute.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(chrome) || program.state() == QProcess::NotRunning; },
                                60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TestSupport::httpGet(port, QStringLiteral("/")).status == 200; }, 60000));
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().constData();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    // The server went with the program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TestSupport::httpGet(port, QStringLiteral("/")).status == 0; }, 30000));
}

// A copied (or installed) program has no php link beside it: it finds the
// system's php on the PATH, and the window goes on to serve the project
// rather than asking for PHP.
TEST_F(WindowedEntry, ACopyWithoutThePHPLinkServesWithThePHPOnThePath)
{
    makeProject(QStringLiteral("Blog"));
    const int port = Platform::userDefaults()->value(QStringLiteral("preferredServerPort")).toInt();
    TestSupport::TempDir copy;
    ASSERT_TRUE(QDir().mkpath(copy.file(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(copy.file(QStringLiteral("share"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"), copy.file(QStringLiteral("bin/varnelith"))));
    // The share folder is a link to the test resources. Because VARNELITH_RESOURCES is removed
    // below, the copy gets no resources path from the environment and has only this folder.
    ASSERT_TRUE(QFile::link(TestSupport::resourcesDir(), copy.file(QStringLiteral("share/varnelith"))));
    // Precondition: the copy has no php beside it.
    ASSERT_FALSE(QFileInfo::exists(copy.file(QStringLiteral("bin/php"))));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VARNELITH_RESOURCES"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(copy.file(QStringLiteral("bin/varnelith")), {});
    ASSERT_TRUE(program.waitForStarted());

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TestSupport::httpGet(port, QStringLiteral("/")).status == 200 || program.state() == QProcess::NotRunning; },
        60000));
    // The wait also ends if the program stopped, so the status is checked again on its own.
    EXPECT_EQ(TestSupport::httpGet(port, QStringLiteral("/")).status, 200);
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().constData();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
}
