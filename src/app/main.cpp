#include "ai/AIWorker.h"
#include "app/MyApp.h"
#include "common/Platform.h"
#include "state/AppState.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QTextStream>

#include <cstring>
#include <optional>

namespace {

// Exit status of a command line that cannot be understood, as shells and
// command-line tools use it.
const int usageError = 2;

// Answers --help and --version and refuses what it does not know. Returns the
// exit status when the program should end here.
std::optional<int> handleCommandLine(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds small PHP websites on your own machine."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(app.arguments())) {
        QTextStream(stderr) << QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1) << ": "
                            << parser.errorText() << "\nTry --help for the options.\n";
        return usageError;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
                            << '\n';
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1)
                            << ": unexpected argument '" << parser.positionalArguments().constFirst()
                            << "'.\nTry --help for the options.\n";
        return usageError;
    }
    return std::nullopt;
}

bool platformChosen(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

int runApplication(int argc, char* argv[])
{
    // Without a display the program still runs (the command-line uses need
    // no window), drawing off screen.
    if (!platformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varnelith"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnelith"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNELITH_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varnelith.Varnelith"));
    if (const std::optional<int> status = handleCommandLine(app))
        return *status;
    QApplication::setWindowIcon(QIcon(Platform::resourcePath(QStringLiteral("images/LogoAlone.svg"))));
    MyApp application(AppState::shared());
    return application.run();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Worker mode runs none of the application's start-up, so it is chosen
    // before any Qt object exists.
    if (argc >= 4 && std::strcmp(argv[1], AIWorker::workerSwitch) == 0)
        AIWorker::runWorker(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    return runApplication(argc, argv);
}
