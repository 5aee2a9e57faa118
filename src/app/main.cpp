#include "ai/AIWorker.h"
#include "app/IntentCommand.h"
#include "app/IntentService.h"
#include "app/MyApp.h"
#include "app/SearchProvider.h"
#include "common/Platform.h"
#include "state/AppState.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QIcon>
#include <QTextStream>
#include <QTimer>

#include <cstring>
#include <optional>

namespace {

// Exit status of a command line that cannot be understood, as shells and
// command-line tools use it.
const int usageError = 2;

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Varnelith"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnelith"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNELITH_VERSION));
}

// Answers --help and --version and refuses what it does not know. Returns the
// exit status when the program should end here; `searchItem` receives the
// picked search item, when one is given.
std::optional<int> handleCommandLine(const QCoreApplication& app, std::optional<QString>& searchItem)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Builds small PHP websites on your own machine.\n\n"
                       "Commands:\n"
                       "  intent NAME …    runs an action (see 'varnelith intent --help')\n"
                       "  entities KIND …  lists projects, pages or tables\n"
                       "  shortcuts        lists the ready-made shortcuts"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption searchItemOption(QStringLiteral("open-search-item"),
                                              QStringLiteral("Opens the page of a picked search item."),
                                              QStringLiteral("ID"));
    parser.addOption(searchItemOption);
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
    if (parser.isSet(searchItemOption))
        searchItem = parser.value(searchItemOption);
    return std::nullopt;
}

// Hands this start's request to the application that owns the bus name.
int forwardToRunningApplication(const QDBusConnection& bus, const std::optional<QString>& searchItem)
{
    QDBusMessage call = QDBusMessage::createMethodCall(IntentService::serviceName, IntentService::objectPath,
                                                       IntentService::applicationInterface,
                                                       searchItem ? QStringLiteral("OpenSearchItem")
                                                                  : QStringLiteral("NewWindow"));
    if (searchItem)
        call << *searchItem;
    const QDBusMessage reply = bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QTextStream(stderr) << "varnelith: " << reply.errorMessage() << '\n';
        return 1;
    }
    return 0;
}

// The desktop search's provider: no window, no state, no php.
int runSearchProvider(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    nameApplication();
    return SearchProvider::run();
}

int runCommand(int argc, char* argv[])
{
    // Commands print and end; without a display they answer from a state of
    // their own, so they need no GUI.
    QCoreApplication app(argc, argv);
    nameApplication();
    return IntentCommand::run(app.arguments());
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
    MyApp::prepareProcess();
    QApplication app(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varnelith.Varnelith"));
    std::optional<QString> searchItem;
    if (const std::optional<int> status = handleCommandLine(app, searchItem))
        return *status;
    MyApp application(AppState::shared());
    // One application per session: a second start hands its request to the
    // first and ends. Without a session bus the application runs alone.
    IntentService service(application);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !service.registerOn(bus) && bus.interface()
        && bus.interface()->isServiceRegistered(IntentService::serviceName))
        return forwardToRunningApplication(bus, searchItem);
    QApplication::setWindowIcon(QIcon(Platform::resourcePath(QStringLiteral("images/LogoAlone.svg"))));
    if (searchItem)
        QTimer::singleShot(0, &service, [&service, item = *searchItem] { service.openSearchItem(item); });
    return application.run();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Worker mode runs none of the application's start-up, so it is chosen
    // before any Qt object exists; the worker's own small program takes over.
    if (argc >= 4 && std::strcmp(argv[1], AIWorker::workerSwitch) == 0)
        AIWorker::handOver(argv);
    if (argc == 2 && std::strcmp(argv[1], SearchProvider::modeSwitch) == 0)
        return runSearchProvider(argc, argv);
    if (argc >= 2 && IntentCommand::handles(argv[1]))
        return runCommand(argc, argv);
    return runApplication(argc, argv);
}
