/*
 * Runs the command-line subcommands intent, entities and shortcuts, writing answers to stdout and
 * problems to stderr. Each parses its options with QCommandLineParser, then gets a Target: the
 * running application over the D-Bus session bus, an application started and waited for when a
 * display exists, or an AppState started inside this process. intent may first ask for a missing
 * parameter on the terminal or leave that to the application's dialog; entities prints matches
 * tab-separated; shortcuts prints its list without any target. Usage mistakes return
 * IntentCommand::usageError, runtime failures 1.
 */
#include "app/IntentCommand.h"

#include "app/IntentService.h"
#include "app/VarnelithIntents.h"
#include "state/AppState.h"
#include "state/ServerFlow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <functional>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString programName = QStringLiteral("varnelith");
const QString noBusMessage = QStringLiteral("Varnelith needs a D-Bus session bus for this command.");

// How long a started application may take to show up on the bus.
const int startTimeoutMs = 60000;
// A request waits for the application's start-up (php, the first server);
// one that asks the user waits for the user.
const int requestTimeoutMs = 180000;
const int askingTimeoutMs = 3600000;

QTextStream& out()
{
    // Made on first use; callers flush after each message because QTextStream buffers its output.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool hasDisplay()
{
    // Either an X11 or a Wayland display variable counts; a variable that is set but empty does
    // not.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

int usage(const QString& command, const QString& problem)
{
    // Writes the problem, e.g. "varnelith intent: unknown intent 'x'.", then a hint naming the
    // subcommand's --help, to stderr.
    err() << programName << ' ' << command << ": " << problem << "\nTry '" << programName << ' ' << command
          << " --help' for more.\n";
    err().flush();
    return IntentCommand::usageError;
}

int failed(const QString& message)
{
    err() << message << '\n';
    err().flush();
    return 1;
}

// Where a command is answered: the running application, or a state of the
// command's own.
class Target {
public:
    virtual ~Target() = default;
    virtual IntentService::Outcome perform(const QString& intent, const QVariantMap& parameters, bool interactive) = 0;
    virtual QList<EntityDisplay> entities(const QString& type, const QString& query, const QStringList& arguments,
                                          QString* error) = 0;
};

class InstanceTarget : public Target {
public:
    explicit InstanceTarget(QDBusConnection bus) : m_bus(std::move(bus)) {}

    IntentService::Outcome perform(const QString& intent, const QVariantMap& parameters, bool interactive) override
    {
        QVariantMap values = parameters;
        // The interactive flag travels inside the parameter map under the key interactive; it also
        // picks the one-hour timeout below.
        if (interactive)
            values.insert(QStringLiteral("interactive"), true);
        QDBusMessage call = QDBusMessage::createMethodCall(IntentService::serviceName, IntentService::objectPath,
                                                           IntentService::intentsInterface,
                                                           QStringLiteral("Perform"));
        call << intent << values;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, interactive ? askingTimeoutMs : requestTimeoutMs);
        // Timeouts and D-Bus errors both come back as non-reply messages; their error text becomes
        // the outcome's error.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {std::nullopt, reply.errorMessage()};
        // The reply's first argument is the dialog text; an empty or absent string means there is
        // nothing to print.
        const QString dialog = reply.arguments().value(0).toString();
        return {dialog.isEmpty() ? std::nullopt : std::optional<QString>(dialog), std::nullopt};
    }

    QList<EntityDisplay> entities(const QString& type, const QString& query, const QStringList& arguments,
                                  QString* error) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(IntentService::serviceName, IntentService::objectPath,
                                                           IntentService::intentsInterface,
                                                           QStringLiteral("Entities"));
        call << type << query << arguments;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, requestTimeoutMs);
        // A reply without arguments takes this branch as well.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            *error = reply.errorMessage();
            return {};
        }
        return qdbus_cast<QList<EntityDisplay>>(reply.arguments().constFirst());
    }

private:
    QDBusConnection m_bus;
};

// No display: the command's own state after the start-up, on no bus name;
// its php server stops with it.
class LocalTarget : public Target {
public:
    LocalTarget()
    {
        // The constructor blocks until the state's start-up future finishes, spinning a local
        // event loop so the state's queued work can run.
        m_state.start();
        const QFuture<void> started = m_state.startupFinished();
        if (started.isFinished())
            return;
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(started);
        // The second check covers a future that finished after the first one; the loop is entered
        // only while it is still running.
        if (!started.isFinished())
            loop.exec();
    }
    // The local state's php server is stopped with the target, so it does not outlive the command.
    ~LocalTarget() override { m_state.server().stop(); }

    // The interactive flag is ignored: with no application there is no dialog to ask in.
    IntentService::Outcome perform(const QString& intent, const QVariantMap& parameters, bool) override
    {
        return VarnelithIntents::run(m_state, intent, parameters);
    }

    QList<EntityDisplay> entities(const QString& type, const QString& query, const QStringList& arguments,
                                  QString* error) override
    {
        // A VarnelithError becomes the error text; any other exception passes through.
        try {
            return VarnelithIntents::entities(m_state, type, query, arguments);
        } catch (const VarnelithError& failure) {
            *error = failure.message();
            return {};
        }
    }

private:
    AppState m_state;
};

bool instanceRunning(const QDBusConnection& bus)
{
    // True only when the bus is connected and some process owns the application's service name.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(IntentService::serviceName);
}

// The running application; with a display one is started and waited for
// when none runs (`mayStart`); otherwise the command's own state.
std::unique_ptr<Target> connectTarget(bool mayStart, QString* error)
{
    // Runs before any target exists, ahead of every bus call.
    IntentService::registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (instanceRunning(bus))
        return std::make_unique<InstanceTarget>(bus);
    // With no display, or when starting is not allowed as for entities, the command answers from
    // its own state; a missing bus does not matter then.
    if (!mayStart || !hasDisplay())
        return std::make_unique<LocalTarget>();
    if (!bus.isConnected()) {
        *error = noBusMessage;
        return nullptr;
    }
    // The application is this same executable with no arguments, detached and with all three
    // standard streams on the null device, so it outlives the command and writes nothing to the
    // terminal.
    QProcess application;
    application.setProgram(QCoreApplication::applicationFilePath());
    application.setStandardInputFile(QProcess::nullDevice());
    application.setStandardOutputFile(QProcess::nullDevice());
    application.setStandardErrorFile(QProcess::nullDevice());
    if (!application.startDetached()) {
        *error = QStringLiteral("Varnelith could not be started.");
        return nullptr;
    }
    // Checks the bus every 100 ms for up to 60 s until the started application registers its name.
    QDeadlineTimer deadline(startTimeoutMs);
    while (!instanceRunning(bus)) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("Varnelith did not start in time.");
            return nullptr;
        }
        QThread::msleep(100);
    }
    return std::make_unique<InstanceTarget>(bus);
}

// Asks on the terminal: the suggestions numbered, the default marked and
// taken by Enter. None at the end of the input.
std::optional<QString> askOnTerminal(const VarnelithIntents::Parameter& parameter, Target& target)
{
    QList<EntityDisplay> suggestions;
    std::optional<QString> fallback;
    if (!parameter.entityType.isEmpty()) {
        // Errors from both queries are dropped: a failed lookup just leaves no suggestions or no
        // default.
        QString ignored;
        suggestions = target.entities(parameter.entityType, QStringLiteral("suggested"), {}, &ignored);
        const QList<EntityDisplay> one = target.entities(parameter.entityType, QStringLiteral("default"), {}, &ignored);
        // Only the first entity of the default query becomes the answer Enter gives.
        if (!one.isEmpty())
            fallback = one.constFirst().id;
    }
    QTextStream in(stdin);
    // Loops only on an empty line with no default; any other answer, or end of input, returns.
    while (true) {
        // Prompts go to stderr so stdout carries only the command's answer.
        err() << parameter.title << '\n';
        qsizetype marked = -1;
        for (qsizetype i = 0; i < suggestions.size(); ++i) {
            const EntityDisplay& entity = suggestions.at(i);
            const bool isDefault = fallback && *fallback == entity.id;
            if (isDefault)
                marked = i + 1;
            err() << "  " << (i + 1) << ". " << entity.title
                  << (entity.subtitle.isEmpty() ? QString() : QStringLiteral(" — ") + entity.subtitle)
                  << (isDefault ? QStringLiteral(" (default)") : QString()) << '\n';
        }
        if (suggestions.isEmpty())
            err() << parameter.title << ": ";
        else
            err() << "Choose 1–" << suggestions.size() << " or type a value"
                  << (marked > 0 ? QStringLiteral(" [%1]").arg(marked) : QString()) << ": ";
        err().flush();
        const QString line = in.readLine();
        // readLine gives a null string only at end of input; an empty line is a plain Enter.
        if (line.isNull())
            return std::nullopt;
        if (line.isEmpty() && fallback)
            return fallback;
        bool isNumber = false;
        const qsizetype number = line.trimmed().toLongLong(&isNumber);
        // A number outside 1 to the count, e.g. 0 or 7 with five suggestions, is taken as a typed
        // value instead.
        if (isNumber && number >= 1 && number <= suggestions.size())
            return suggestions.at(number - 1).id;
        if (!line.isEmpty())
            return line;
    }
}

// Parses a command's arguments and answers --help. The exit status when the
// command ends here.
std::optional<int> parseCommand(QCommandLineParser& parser, const QString& command, const QStringList& arguments,
                                const std::function<QString()>& helpText)
{
    // ParseAsOptions lets options follow the intent name, as in intent NAME --page ID.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    // The parser treats the first entry as the program name, so "varnelith intent" fills that
    // slot.
    if (!parser.parse(QStringList{programName + ' ' + command} + arguments))
        return usage(command, parser.errorText());
    if (parser.isSet(help)) {
        out() << helpText();
        out().flush();
        return 0;
    }
    return std::nullopt;
}

QString intentHelp()
{
    QString text;
    QTextStream help(&text);
    help << "Usage: " << programName << " intent NAME [--website-name TEXT] [--page ID-OR-SLUG] [--table NAME] "
         << "[--interactive]\n"
         << "Runs one of Varnelith's actions, in the running application when there is one, and prints its "
            "answer.\n\nIntents:\n";
    for (const VarnelithIntents::Intent& intent : VarnelithIntents::intents()) {
        // Each intent gets its command padded to 20 columns and its title; one with a parameter
        // adds its summary line and its option line.
        help << "  " << intent.command.leftJustified(20) << intent.title << '\n';
        if (!intent.parameter)
            continue;
        help << "  " << QString().leftJustified(20) << intent.summary << '<' << intent.parameter->title << ">\n";
        help << "      --" << (intent.parameter->option + ' ' + intent.parameter->valueName).leftJustified(24)
             << intent.parameter->title << '\n';
    }
    help << "\nA page is its id (project/slug) or a slug of the active project; a table is its name.\n"
         << "A missing value is asked for on a terminal; with --interactive the application asks in a dialog\n"
         << "and shows the outcome.\n";
    return text;
}

int runIntent(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption interactive(QStringLiteral("interactive"), QString());
    QList<QCommandLineOption> valueOptions;
    // The parser accepts every intent's parameter option; the loop below refuses those the chosen
    // intent does not take.
    for (const VarnelithIntents::Intent& intent : VarnelithIntents::intents())
        if (intent.parameter)
            valueOptions << QCommandLineOption(intent.parameter->option, QString(), intent.parameter->valueName);
    parser.addOption(interactive);
    parser.addOptions(valueOptions);
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("intent"), arguments, intentHelp))
        return *status;
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1)
        return usage(QStringLiteral("intent"), names.isEmpty() ? QStringLiteral("name the intent to run.")
                                                               : QStringLiteral("unexpected argument '%1'.").arg(names.at(1)));
    const VarnelithIntents::Intent* intent = VarnelithIntents::intent(names.constFirst());
    if (!intent)
        return usage(QStringLiteral("intent"), QStringLiteral("unknown intent '%1'.").arg(names.constFirst()));
    for (const QCommandLineOption& option : std::as_const(valueOptions))
        if (parser.isSet(option) && (!intent->parameter || intent->parameter->option != option.names().constFirst()))
            return usage(QStringLiteral("intent"), QStringLiteral("'%1' takes no --%2.")
                                                       .arg(intent->command, option.names().constFirst()));

    QVariantMap parameters;
    bool missing = false;
    if (intent->parameter) {
        const QString option = intent->parameter->option;
        if (parser.isSet(option))
            parameters.insert(intent->parameter->name, parser.value(option));
        else
            missing = true;
    }
    // Only an application on a display can ask; otherwise a terminal asks or
    // the request is refused.
    const bool asksInApplication = missing && parser.isSet(interactive)
                                   && (hasDisplay() || instanceRunning(QDBusConnection::sessionBus()));
    // Without a terminal no one can answer, so a missing value with no application dialog is a
    // usage error before any target is started.
    if (missing && !asksInApplication && !stdinIsTerminal())
        return usage(QStringLiteral("intent"), QStringLiteral("'%1' needs a value for “%2”: give --%3 %4.")
                                                   .arg(intent->command, intent->parameter->title,
                                                        intent->parameter->option, intent->parameter->valueName));

    QString error;
    // Connected only after the usage checks, since connecting may start the application or a local
    // state.
    const std::unique_ptr<Target> target = connectTarget(true, &error);
    if (!target)
        return failed(error);
    // The terminal question comes after connecting because its suggestions come from the target.
    if (missing && !asksInApplication) {
        const std::optional<QString> value = askOnTerminal(*intent->parameter, *target);
        if (!value)
            return failed(QStringLiteral("No value was given for “%1”.").arg(intent->parameter->title));
        parameters.insert(intent->parameter->name, *value);
    }
    // --interactive is passed on even when no value was missing.
    const IntentService::Outcome outcome = target->perform(intent->command, parameters, parser.isSet(interactive));
    // An error wins over any dialog text; a success with no dialog prints nothing.
    if (outcome.error)
        return failed(*outcome.error);
    if (outcome.dialog) {
        out() << *outcome.dialog << '\n';
        out().flush();
    }
    return 0;
}

QString entitiesHelp()
{
    return QStringLiteral("Usage: %1 entities project|page|table [--id ID]… | --matching TEXT | --suggested | "
                          "--default\n"
                          "Lists Varnelith's website projects, the active project's pages or its tables: one per "
                          "line,\nid, title and subtitle separated by tabs.\n")
        .arg(programName);
}

int runEntities(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("ID"));
    const QCommandLineOption matching(QStringLiteral("matching"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption suggested(QStringLiteral("suggested"), QString());
    const QCommandLineOption fallback(QStringLiteral("default"), QString());
    parser.addOptions({id, matching, suggested, fallback});
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("entities"), arguments, entitiesHelp))
        return *status;
    const QStringList types{QStringLiteral("project"), QStringLiteral("page"), QStringLiteral("table")};
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || !types.contains(positional.constFirst()))
        return usage(QStringLiteral("entities"), QStringLiteral("name the kind: project, page or table."));
    QString query;
    QStringList values;
    // Counts the query options given; each later one overwrites query, but any count other than
    // one is refused.
    int chosen = 0;
    if (parser.isSet(id)) {
        query = QStringLiteral("ids");
        // --id may repeat and all its values are passed, e.g. --id a --id b gives two ids.
        values = parser.values(id);
        ++chosen;
    }
    if (parser.isSet(matching)) {
        query = QStringLiteral("matching");
        values = {parser.value(matching)};
        ++chosen;
    }
    if (parser.isSet(suggested)) {
        query = QStringLiteral("suggested");
        ++chosen;
    }
    if (parser.isSet(fallback)) {
        query = QStringLiteral("default");
        ++chosen;
    }
    if (chosen != 1)
        return usage(QStringLiteral("entities"),
                     QStringLiteral("choose one of --id, --matching, --suggested and --default."));

    QString error;
    // Listing never starts the application: without a running one the command's own state answers.
    const std::unique_ptr<Target> target = connectTarget(false, &error);
    if (!target)
        return failed(error);
    const QList<EntityDisplay> found = target->entities(positional.constFirst(), query, values, &error);
    // Failure is judged by the error text alone; an empty result prints nothing and returns 0.
    if (!error.isEmpty())
        return failed(error);
    for (const EntityDisplay& entity : found)
        out() << entity.id << '\t' << entity.title << '\t' << entity.subtitle << '\n';
    out().flush();
    return 0;
}

int runShortcuts(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return usage(QStringLiteral("shortcuts"), QStringLiteral("unexpected argument '%1'.").arg(arguments.constFirst()));
    const QString appName = QStringLiteral("Varnelith");
    // Each line holds the intent's command, both phrases each followed by the app name, the short
    // title, the symbol and the tile colour, tab-separated.
    for (const VarnelithShortcuts::Shortcut& shortcut : VarnelithShortcuts::appShortcuts())
        out() << VarnelithIntents::intent(shortcut.intent).command << '\t' << shortcut.phrase1 << appName << '\t'
              << shortcut.phrase2 << appName << '\t' << shortcut.shortTitle << '\t' << shortcut.symbol << '\t'
              << VarnelithShortcuts::shortcutTileColor() << '\n';
    out().flush();
    return 0;
}

}  // namespace

bool IntentCommand::handles(const char* firstArgument)
{
    // Only the three exact subcommand names count; the comparison is case-sensitive.
    const QLatin1String command(firstArgument);
    return command == QLatin1String("intent") || command == QLatin1String("entities")
           || command == QLatin1String("shortcuts");
}

int IntentCommand::run(const QStringList& arguments)
{
    // arguments holds the program at 0 and the subcommand at 1; the rest go to the subcommand's
    // parser.
    const QString command = arguments.value(1);
    const QStringList rest = arguments.mid(2);
    if (command == QLatin1String("intent"))
        return runIntent(rest);
    if (command == QLatin1String("entities"))
        return runEntities(rest);
    // Any other name falls through to shortcuts, so callers check handles first.
    return runShortcuts(rest);
}
