// The desktop's page search: the provider started by bus activation on a
// private bus, answering both search interfaces from the index file, and
// opening a result in the running application.
#include "ShellFixture.h"

#include "app/IntentService.h"
#include "app/SearchProvider.h"
#include "state/PageIndexStore.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSettings>

namespace {

// Also named in the activation service file, so the daemon starts this binary.
const QString program = QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith");

// A bus at a known address whose activation environment holds the test's
// folders: the provider is started from a service file naming the built
// program and reads the index file the test writes.
class SearchProviderTest : public ShellTest {
protected:
    // Sets up two projects with an about page each, plus a service file and a page index in the
    // test's data folder. The daemon gets a fixed socket path, and its environment points data
    // lookups at that folder and shortens the provider's idle time.
    void SetUp() override
    {
        ShellTest::SetUp();
        for (const char* name : {"Shop", "Blog"}) {
            const AppProject project = makeProject(QString::fromLatin1(name));
            ProjectManager::addPage(QStringLiteral("about"), project);
        }
        // The daemon looks for activatable services under dbus-1/services in XDG_DATA_DIRS, which
        // is set to this folder below. Calling the provider's name therefore runs the program with
        // --search-provider.
        data.write(QStringLiteral("dbus-1/services/org.varnelith.Varnelith.SearchProvider.service"),
                   "[D-BUS Service]\nName=org.varnelith.Varnelith.SearchProvider\nExec=" + program.toUtf8()
                       + " --search-provider\n");
        const QString indexPath = data.file(QStringLiteral("Varnelith/page-index.json"));
        // The index holds one about entry per project, with id project/about, title about, a
        // description naming the project, and keywords that include the project name.
        PageIndexStore index(indexPath);
        for (const char* project : {"Shop", "Blog"})
            index.addOrReplace(SpotlightItem{QString::fromLatin1(project) + QStringLiteral("/about"),
                                             QStringLiteral("com.varnelith.page/") + QString::fromLatin1(project),
                                             QStringLiteral("text/plain"), QStringLiteral("about"),
                                             QStringLiteral("Dynamic page in ") + QString::fromLatin1(project),
                                             {QStringLiteral("Varnelith"), QString::fromLatin1(project),
                                              QStringLiteral("about")}});

        // A fixed socket path is known before the daemon starts, so it can go into the environment
        // the daemon passes to the services it activates.
        address = QStringLiteral("unix:path=") + busFolder.file(QStringLiteral("bus"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_DATA_DIRS"), data.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // The provider quits after three idle seconds, well within the final wait of the first
        // test.
        env.insert(QStringLiteral("VARNELITH_SEARCH_PROVIDER_IDLE_MS"), QStringLiteral("3000"));
        busDaemon.setProcessEnvironment(env);
        busDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                        QStringLiteral("--print-address"),
                                                        QStringLiteral("--address=") + address});
        ASSERT_TRUE(busDaemon.waitForStarted());
        // The printed line is awaited only as a sign of readiness, since the address is already
        // known.
        ASSERT_TRUE(QTest::qWaitFor([&] { return busDaemon.canReadLine(); }, 20000));
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("search-test")));
        ASSERT_TRUE(bus->isConnected());
        // Registers the reply types that qdbus_cast reads below.
        SearchProvider::registerTypes();
        IntentService::registerTypes();
    }

    void TearDown() override
    {
        // Only the first test publishes an application; its connection is dropped after the
        // service.
        if (service) {
            delete service;
            QDBusConnection::disconnectFromBus(QStringLiteral("search-instance"));
        }
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("search-test"));
        // The provider ends by itself; the daemon's end takes any that did not.
        busDaemon.kill();
        busDaemon.waitForFinished();
        ShellTest::TearDown();
    }

    // Calls without blocking the event loop, so this process's application can answer calls it causes.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        // Returns an empty message when no reply comes within a minute, which then fails the
        // reply-type checks.
        QDBusMessage message =
            QDBusMessage::createMethodCall(SearchProvider::serviceName, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = bus->asyncCall(message, 60000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 60000))
            return {};
        return pending.reply();
    }
    // These two helpers address the provider's two objects, one per search interface.
    QDBusMessage shell(const QString& method, const QVariantList& arguments)
    {
        return call(SearchProvider::shellPath, QStringLiteral("org.gnome.Shell.SearchProvider2"), method, arguments);
    }
    QDBusMessage runner(const QString& method, const QVariantList& arguments)
    {
        return call(SearchProvider::runnerPath, QStringLiteral("org.kde.krunner1"), method, arguments);
    }

    // True while anything owns the provider's name on this bus.
    bool providerRunning() const { return bus->interface()->isServiceRegistered(SearchProvider::serviceName); }

    // The current page of this process's application, as its intents interface tells it.
    QString defaultPage()
    {
        // Reads the application's default page as the first entity's id; an error or a timeout
        // gives an empty string.
        QDBusMessage message = QDBusMessage::createMethodCall(IntentService::serviceName, IntentService::objectPath,
                                                              IntentService::intentsInterface,
                                                              QStringLiteral("Entities"));
        message << QStringLiteral("page") << QStringLiteral("default") << QStringList();
        QDBusPendingCall pending = bus->asyncCall(message, 60000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 60000) || pending.isError())
            return {};
        return qdbus_cast<QList<EntityDisplay>>(pending.reply().arguments().value(0)).value(0).id;
    }

    TestSupport::TempDir data;
    TestSupport::TempDir busFolder;
    QProcess busDaemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    IntentService* service = nullptr;
};

}  // namespace

TEST_F(SearchProviderTest, AnswersBothSearchInterfacesAndOpensResults)
{
    // Nothing owns the name yet, so the first call has to go through activation.
    ASSERT_FALSE(providerRunning());
    // Activation: the first call starts the provider.
    QDBusMessage reply = shell(QStringLiteral("GetInitialResultSet"), {QStringList{QStringLiteral("abo")}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Both about pages match "abo", with Blog's listed before Shop's.
    EXPECT_EQ(reply.arguments().value(0).toStringList(), (QStringList{"Blog/about", "Shop/about"}));
    EXPECT_TRUE(providerRunning());

    // Every term must match, and "SHOP" matches Shop's entry regardless of case, which drops
    // Blog/about from the earlier results.
    reply = shell(QStringLiteral("GetSubsearchResultSet"),
                  {QStringList{"Blog/about", "Shop/about"}, QStringList{QStringLiteral("abo"), QStringLiteral("SHOP")}});
    EXPECT_EQ(reply.arguments().value(0).toStringList(), QStringList{"Shop/about"});

    // An unknown id is left out of the metas instead of failing the call.
    reply = shell(QStringLiteral("GetResultMetas"), {QStringList{"Shop/about", "Gone/page"}});
    const auto metas = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0));
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas.at(0).value(QStringLiteral("id")).toString(), QStringLiteral("Shop/about"));
    EXPECT_EQ(metas.at(0).value(QStringLiteral("name")).toString(), QStringLiteral("about"));
    EXPECT_EQ(metas.at(0).value(QStringLiteral("description")).toString(), QStringLiteral("Dynamic page in Shop"));
    EXPECT_EQ(metas.at(0).value(QStringLiteral("gicon")).toString(), QStringLiteral("org.varnelith.Varnelith"));

    struct MatchCase {
        const char* query;
        QStringList ids;
        int type;
        double relevance;
    };
    // An exact title match gets type 100 and relevance 1.0, a prefix gets 30 and 0.5, and an empty
    // query gets no matches.
    const MatchCase matches[] = {
        {"about", {"Blog/about", "Shop/about"}, 100, 1.0},
        {"abo", {"Blog/about", "Shop/about"}, 30, 0.5},
        {"", {}, 0, 0},
    };
    for (const MatchCase& c : matches) {
        SCOPED_TRACE(c.query);
        reply = runner(QStringLiteral("Match"), {QString::fromLatin1(c.query)});
        const auto found = qdbus_cast<QList<RunnerMatch>>(reply.arguments().value(0));
        QStringList ids;
        for (const RunnerMatch& match : found) {
            ids << match.id;
            EXPECT_EQ(match.text, QStringLiteral("about"));
            EXPECT_EQ(match.type, c.type);
            EXPECT_EQ(match.relevance, c.relevance);
            // The subtext is the description, which for these entries names the project found in
            // the id before the slash.
            EXPECT_EQ(match.properties.value(QStringLiteral("subtext")).toString(),
                      QStringLiteral("Dynamic page in ") + match.id.section(QLatin1Char('/'), 0, 0));
        }
        EXPECT_EQ(ids, c.ids);
    }
    // Only the reply type is checked; the content is not.
    reply = runner(QStringLiteral("Actions"), {});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);

    // The application of this process, on the same bus: a picked result opens its page there.
    service = new IntentService(*app);
    // The application gets its own connection, so the provider reaches it on the same bus.
    ASSERT_TRUE(service->registerOn(QDBusConnection::connectToBus(address, QStringLiteral("search-instance"))));
    app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    // Before any result is activated, the application's page is Blog/index.
    ASSERT_EQ(defaultPage(), QStringLiteral("Blog/index"));
    // ActivateResult takes the id, the search terms and an unsigned timestamp. Run below takes a
    // match id and an empty action id.
    shell(QStringLiteral("ActivateResult"), {QStringLiteral("Shop/about"), QStringList(), 0u});
    EXPECT_TRUE(QTest::qWaitFor([&] { return defaultPage() == QStringLiteral("Shop/about"); }, 60000));
    runner(QStringLiteral("Run"), {QStringLiteral("Blog/about"), QString()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return defaultPage() == QStringLiteral("Blog/about"); }, 60000));

    // Without requests the provider ends by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !providerRunning(); }, 30000));
}

TEST_F(SearchProviderTest, GivesItsNameUpBeforeItEnds)
{
    // Idle, the provider lets go of its name first: a call made while it ends
    // starts a new provider instead of going to the ending one and being lost.
    SearchProvider provider(data.file(QStringLiteral("Varnelith/page-index.json")), 300);
    ASSERT_TRUE(provider.registerOn(QDBusConnection::connectToBus(address, QStringLiteral("ending-provider"))));
    EXPECT_TRUE(providerRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !providerRunning(); }, 20000));
    // The connection is dropped only after the name has gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("ending-provider"));
}

TEST_F(SearchProviderTest, RegistrationFilesNameWhatTheProviderServes)
{
    // The registration files are read from the source tree, and each must name the provider's bus
    // name and object path.
    const QString folder = TestSupport::sourceDir() + QStringLiteral("/resources/desktop/");
    QSettings shellFile(folder + QStringLiteral("org.varnelith.Varnelith.search-provider.ini"), QSettings::IniFormat);
    shellFile.beginGroup(QStringLiteral("Shell Search Provider"));
    EXPECT_EQ(shellFile.value(QStringLiteral("DesktopId")).toString(), QStringLiteral("org.varnelith.Varnelith.desktop"));
    EXPECT_EQ(shellFile.value(QStringLiteral("BusName")).toString(), SearchProvider::serviceName);
    EXPECT_EQ(shellFile.value(QStringLiteral("ObjectPath")).toString(), SearchProvider::shellPath);
    EXPECT_EQ(shellFile.value(QStringLiteral("Version")).toString(), QStringLiteral("2"));

    QSettings runnerFile(folder + QStringLiteral("org.varnelith.Varnelith.krunner.desktop"), QSettings::IniFormat);
    runnerFile.beginGroup(QStringLiteral("Desktop Entry"));
    // The runner file must also declare the bus API and be enabled by default.
    EXPECT_EQ(runnerFile.value(QStringLiteral("X-Plasma-API")).toString(), QStringLiteral("DBus"));
    EXPECT_EQ(runnerFile.value(QStringLiteral("X-Plasma-DBusRunner-Service")).toString(), SearchProvider::serviceName);
    EXPECT_EQ(runnerFile.value(QStringLiteral("X-Plasma-DBusRunner-Path")).toString(), SearchProvider::runnerPath);
    EXPECT_EQ(runnerFile.value(QStringLiteral("X-KDE-PluginInfo-EnabledByDefault")).toString(), QStringLiteral("true"));
}
