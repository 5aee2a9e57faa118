/*
 * Serves the page index to the desktop's search over the session bus, through two adaptors that
 * forward every call to one SearchProvider. run builds the provider with an idle interval, and
 * registerOn exports the shell object at shellPath and the runner object at runnerPath and then
 * takes serviceName. Each request goes through readItems, which restarts the idle timer and
 * returns the index's items. When the timer fires, idleTimeout first gives up the name, then
 * allows a short drain before quitting. Opening a result or launching a search starts a detached
 * copy of this same executable.
 */
#include "app/SearchProvider.h"

#include "common/Logging.h"
#include "state/PageIndexSearch.h"
#include "state/PageIndexStore.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMetaType>
#include <QProcess>
#include <QTextStream>

// Writes the fields as one D-Bus structure in the order id, text, icon, type, relevance,
// properties; operator>> must read them in that same order, and registerTypes must have run before
// a RunnerMatch crosses the bus.
QDBusArgument& operator<<(QDBusArgument& argument, const RunnerMatch& match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.icon << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

// Mirror of the writer above, so a change to the field order has to be made in both.
const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerMatch& match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.icon >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

// An action is the three-string structure (id, text, icon), read back below in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const RunnerAction& action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.icon;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerAction& action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.icon;
    argument.endStructure();
    return argument;
}

namespace {

// The shell's search provider interface, version 2.
class ShellAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    // Holds the provider without owning it; the adaptor lives under an object that registerOn
    // parents to the provider.
    ShellAdaptor(QObject* object, SearchProvider* provider) : QDBusAbstractAdaptor(object), m_provider(provider) {}

public slots:
    // The slot names and signatures are the exported D-Bus methods, so renaming one changes the
    // interface callers see.
    QStringList GetInitialResultSet(const QStringList& terms) { return m_provider->initialResultSet(terms); }
    QStringList GetSubsearchResultSet(const QStringList& previous, const QStringList& terms)
    {
        return m_provider->subsearchResultSet(previous, terms);
    }
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers) { return m_provider->resultMetas(identifiers); }
    // The terms and timestamp arguments are accepted to fit the interface and are ignored.
    void ActivateResult(const QString& identifier, const QStringList&, uint) { m_provider->activateResult(identifier); }
    void LaunchSearch(const QStringList&, uint) { m_provider->launchSearch(); }

private:
    SearchProvider* m_provider;
};

class RunnerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    RunnerAdaptor(QObject* object, SearchProvider* provider) : QDBusAbstractAdaptor(object), m_provider(provider) {}

public slots:
    // Offers no actions: every call returns an empty list.
    QList<RunnerAction> Actions() { return {}; }
    QList<RunnerMatch> Match(const QString& query) { return m_provider->match(query); }
    // The second argument, an action id, is ignored since no actions are offered.
    void Run(const QString& identifier, const QString&) { m_provider->runMatch(identifier); }

private:
    SearchProvider* m_provider;
};

// The runner's match types and relevances.
const int exactMatch = 100;
const int possibleMatch = 30;

}  // namespace

const QString SearchProvider::serviceName = QStringLiteral("org.varnelith.Varnelith.SearchProvider");
const QString SearchProvider::shellPath = QStringLiteral("/org/varnelith/Varnelith/SearchProvider");
const QString SearchProvider::runnerPath = QStringLiteral("/runner");
const QString SearchProvider::iconName = QStringLiteral("org.varnelith.Varnelith");

// The single-shot timer starts counting at construction, so a provider that never gets a request
// still ends after idleMs; each request restarts it, so it fires only after idleMs without one.
SearchProvider::SearchProvider(QString indexPath, int idleMs, QObject* parent)
    : QObject(parent), m_index(std::move(indexPath))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    connect(&m_idle, &QTimer::timeout, this, &SearchProvider::idleTimeout);
    m_idle.start();
}

// The lists are what Match, Actions and GetResultMetas return, so they are registered alongside
// the structures; registerOn calls this before exporting anything.
void SearchProvider::registerTypes()
{
    qDBusRegisterMetaType<RunnerMatch>();
    qDBusRegisterMetaType<QList<RunnerMatch>>();
    qDBusRegisterMetaType<RunnerAction>();
    qDBusRegisterMetaType<QList<RunnerAction>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

// The name is requested last, after both paths are exported, so the chain stops at the first
// failure; paths already registered stay registered.
bool SearchProvider::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    registerTypes();
    // Stored before registration so idleTimeout can release the name; without a stored bus the
    // timeout quits at once.
    m_bus = bus;
    auto* shell = new QObject(this);
    new ShellAdaptor(shell, this);
    auto* runner = new QObject(this);
    new RunnerAdaptor(runner, this);
    return bus.registerObject(shellPath, shell, QDBusConnection::ExportAdaptors)
           && bus.registerObject(runnerPath, runner, QDBusConnection::ExportAdaptors)
           && bus.registerService(serviceName);
}

int SearchProvider::run()
{
    bool ok = false;
    // A missing, unparsable, zero or negative value falls back to defaultIdleMs; e.g. 5000 ends
    // the provider 5 s after its last request, plus the drain.
    int idleMs = qEnvironmentVariableIntValue("VARNELITH_SEARCH_PROVIDER_IDLE_MS", &ok);
    if (!ok || idleMs <= 0)
        idleMs = defaultIdleMs;
    // The provider lives on this frame for the whole event loop; exec returns once idleTimeout
    // calls quit.
    SearchProvider provider(PageIndexStore::defaultPath(), idleMs);
    if (!provider.registerOn(QDBusConnection::sessionBus())) {
        QTextStream(stderr) << "varnelith: the search provider could not take its name on the session bus.\n";
        return 1;
    }
    return QCoreApplication::exec();
}

void SearchProvider::idleTimeout()
{
    // The name goes first, so that a call made from now on starts a new
    // provider instead of reaching this one as it ends and being lost; calls
    // already on their way here are answered in the short while left.
    constexpr int kDrainMs = 500;
    // The first timeout releases the name and re-arms the timer; the second, with m_nameReleased
    // set, quits.
    if (m_nameReleased || !m_bus) {
        QCoreApplication::quit();
        return;
    }
    m_bus->unregisterService(serviceName);
    m_nameReleased = true;
    // start(ms) also sets the interval, so during the drain each request restarts a 500 ms wait
    // rather than the full idle time, and the next timeout quits.
    m_idle.start(kDrainMs);
}

// Restarts the timer with its current interval and returns the reader's items by reference.
const QList<SpotlightItem>& SearchProvider::readItems()
{
    // Every request keeps the provider alive a while longer.
    m_idle.start();
    return m_index.items();
}

QStringList SearchProvider::initialResultSet(const QStringList& terms)
{
    return PageIndexSearch::search(readItems(), terms);
}

// Keeps only the items whose identifiers the shell returned before, in index order, then searches
// them again; e.g. if previous holds "a/x" and "b/y" and "b/y" has left the index, only "a/x" is
// searched.
QStringList SearchProvider::subsearchResultSet(const QStringList& previous, const QStringList& terms)
{
    QList<SpotlightItem> narrowed;
    for (const SpotlightItem& item : readItems())
        if (previous.contains(item.uniqueIdentifier))
            narrowed << item;
    return PageIndexSearch::search(narrowed, terms);
}

// Yields one map per requested identifier still in the index, in the order asked; unknown
// identifiers are skipped, so the result can be shorter than the request, and the break keeps one
// entry per identifier.
QList<QVariantMap> SearchProvider::resultMetas(const QStringList& identifiers)
{
    const QList<SpotlightItem> items = readItems();
    QList<QVariantMap> metas;
    for (const QString& identifier : identifiers)
        for (const SpotlightItem& item : items)
            if (item.uniqueIdentifier == identifier) {
                // Every result carries the same gicon, the provider's iconName.
                metas << QVariantMap{{QStringLiteral("id"), item.uniqueIdentifier},
                                     {QStringLiteral("name"), item.title},
                                     {QStringLiteral("description"), item.contentDescription},
                                     {QStringLiteral("gicon"), iconName}};
                break;
            }
    return metas;
}

// Activation goes through the same index check as the runner's Run.
void SearchProvider::activateResult(const QString& identifier)
{
    runMatch(identifier);
}

// Restarts the timer itself because it does not read the index; the application starts with no
// arguments.
void SearchProvider::launchSearch()
{
    m_idle.start();
    startApplication({});
}

// Searches the query's terms, then maps each hit back to its item in search order. A title equal
// to the whole query gets exactMatch and relevance 1.0, any other possibleMatch and 0.5; e.g. for
// "About", a hit titled "About" is exact and one titled "About us" is possible.
QList<RunnerMatch> SearchProvider::match(const QString& query)
{
    const QList<SpotlightItem> items = readItems();
    QList<RunnerMatch> matches;
    for (const QString& identifier : PageIndexSearch::search(items, PageIndexSearch::terms(query)))
        for (const SpotlightItem& item : items)
            if (item.uniqueIdentifier == identifier) {
                const bool exact = item.title == query;
                matches << RunnerMatch{item.uniqueIdentifier,
                                       item.title,
                                       iconName,
                                       exact ? exactMatch : possibleMatch,
                                       exact ? 1.0 : 0.5,
                                       {{QStringLiteral("subtext"), item.contentDescription}}};
                break;
            }
    return matches;
}

void SearchProvider::runMatch(const QString& identifier)
{
    // Only an item of the index is opened; the identifier is passed on as
    // one argument, never through a shell.
    for (const SpotlightItem& item : readItems())
        if (item.uniqueIdentifier == identifier) {
            // An identifier not found in the index falls through the loop and starts nothing.
            startApplication({QStringLiteral("--open-search-item"), identifier});
            return;
        }
}

// Starts this same executable with its standard streams on the null device; startDetached lets it
// outlive the provider, which may quit soon after. A failure to start is only logged.
void SearchProvider::startApplication(const QStringList& arguments)
{
    QProcess application;
    application.setProgram(QCoreApplication::applicationFilePath());
    application.setArguments(arguments);
    application.setStandardInputFile(QProcess::nullDevice());
    application.setStandardOutputFile(QProcess::nullDevice());
    application.setStandardErrorFile(QProcess::nullDevice());
    if (!application.startDetached())
        qCWarning(lcApp, "Could not start %s: %s", qUtf8Printable(application.program()),
                  qUtf8Printable(application.errorString()));
}

#include "SearchProvider.moc"
