/*
 * Publishes IntentService on the session bus through two adaptors: one answers intents and entity
 * queries, the other takes the new-window and search-item requests of a second start. Perform and
 * Entities answer late: the slot marks its message for a delayed reply and hands the service a
 * callback holding copies of the bus and the message. The service calls it once the work ends,
 * which may be after start-up or after the user has answered a dialog. registerOn must succeed
 * before any request can arrive, and only then does the destructor give the name and object up.
 */
#include "app/IntentService.h"

#include "app/ContentView.h"
#include "app/IntentAskDialog.h"
#include "app/MainWindow.h"
#include "app/MyApp.h"
#include "common/Logging.h"
#include "state/AppState.h"
#include "state/StateAsync.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMessageBox>
#include <QPointer>

// Writes the three fields as one bus structure; operator>> reads them back in the same order, so
// both must change together.
QDBusArgument& operator<<(QDBusArgument& argument, const EntityDisplay& entity)
{
    argument.beginStructure();
    argument << entity.id << entity.title << entity.subtitle;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EntityDisplay& entity)
{
    argument.beginStructure();
    argument >> entity.id >> entity.title >> entity.subtitle;
    argument.endStructure();
    return argument;
}

namespace {

// The key of Perform's parameters that asks the application itself for a
// missing value.
const QString interactiveKey = QStringLiteral("interactive");

// Sends exactly one reply per message: an error named failedError carrying the outcome's message,
// or else a plain reply with the dialog text, which is empty when the outcome has none.
void replyTo(const QDBusConnection& bus, const QDBusMessage& message, const IntentService::Outcome& outcome)
{
    if (outcome.error)
        bus.send(message.createErrorReply(IntentService::failedError, *outcome.error));
    else
        bus.send(message.createReply(outcome.dialog.value_or(QString())));
}

class IntentsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnelith.Varnelith.Intents")
public:
    IntentsAdaptor(IntentService* service, const QDBusConnection& bus)
        : QDBusAbstractAdaptor(service), m_service(service), m_bus(bus)
    {
    }

public slots:
    // The dialog text; an empty text for the empty result.
    QString Perform(const QString& intent, const QVariantMap& parameters, const QDBusMessage& message)
    {
        // Once the reply is marked delayed, the bus ignores this slot's return value; the real
        // reply goes out from the callback.
        message.setDelayedReply(true);
        QVariantMap values = parameters;
        // take removes the key, so "interactive" never reaches the intent as a parameter; a
        // missing key reads as false.
        const bool interactive = values.take(interactiveKey).toBool();
        m_service->perform(intent, values, interactive,
                           [bus = m_bus, message](const IntentService::Outcome& outcome) {
                               replyTo(bus, message, outcome);
                           });
        return QString();
    }

    QList<EntityDisplay> Entities(const QString& type, const QString& query, const QStringList& arguments,
                                  const QDBusMessage& message)
    {
        // Delayed for the same reason as Perform: the entities are listed only after start-up
        // ends.
        message.setDelayedReply(true);
        m_service->entities(type, query, arguments,
                            [bus = m_bus, message](const QList<EntityDisplay>& found,
                                                   const std::optional<QString>& error) {
                                if (error)
                                    bus.send(message.createErrorReply(IntentService::failedError, *error));
                                else
                                    bus.send(message.createReply(QVariant::fromValue(found)));
                            });
        return {};
    }

private:
    IntentService* m_service;
    QDBusConnection m_bus;
};

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnelith.Varnelith.Application")
public:
    explicit ApplicationAdaptor(IntentService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

public slots:
    void NewWindow() { m_service->newWindow(); }
    void OpenSearchItem(const QString& identifier) { m_service->openSearchItem(identifier); }

private:
    IntentService* m_service;
};

}  // namespace

const QString IntentService::serviceName = QStringLiteral("org.varnelith.Varnelith");
const QString IntentService::objectPath = QStringLiteral("/org/varnelith/Varnelith");
const QString IntentService::intentsInterface = QStringLiteral("org.varnelith.Varnelith.Intents");
const QString IntentService::applicationInterface = QStringLiteral("org.varnelith.Varnelith.Application");
const QString IntentService::failedError = QStringLiteral("org.varnelith.Varnelith.Error.Failed");

IntentService::IntentService(MyApp& app, QObject* parent) : QObject(parent), m_app(app), m_state(app.appState()) {}

IntentService::~IntentService()
{
    // m_bus is set only after a successful registration, so a service that never registered
    // releases nothing.
    if (!m_bus)
        return;
    m_bus->unregisterService(serviceName);
    m_bus->unregisterObject(objectPath);
}

void IntentService::registerTypes()
{
    qDBusRegisterMetaType<EntityDisplay>();
    qDBusRegisterMetaType<QList<EntityDisplay>>();
}

bool IntentService::registerOn(QDBusConnection bus)
{
    // Returning here, before any adaptor exists, leaves a disconnected bus with nothing published.
    if (!bus.isConnected())
        return false;
    registerTypes();
    // Both adaptors are children of this service and are deleted with it; ExportAdaptors exports
    // only their interfaces, not the service's own slots.
    new IntentsAdaptor(this, bus);
    new ApplicationAdaptor(this);
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // The object first: a caller that sees the name finds it answering.
    if (!bus.registerService(serviceName)) {
        // Takes the object back down so a failed name claim leaves nothing published.
        bus.unregisterObject(objectPath);
        return false;
    }
    m_bus = bus;
    return true;
}

// Picks the last active window in the list, otherwise the last one opened, otherwise a new one;
// with windows A and B open and neither active, B is brought forward. It never returns null.
MainWindow* IntentService::frontWindow()
{
    const QList<MainWindow*> windows = m_app.mainWindows();
    MainWindow* window = nullptr;
    for (MainWindow* candidate : windows)
        if (candidate->isActiveWindow())
            window = candidate;
    if (!window && !windows.isEmpty())
        window = windows.constLast();
    if (!window)
        return m_app.openMainWindow();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void IntentService::whenStartedUp(std::function<void()> then)
{
    // The callback runs once the start-up future settles; the QPointer check skips `then` if the
    // service has been destroyed by then.
    StateAsync::whenSettled(&m_state, m_state.startupFinished(),
                            [self = QPointer<IntentService>(this), then = std::move(then)](QFuture<void>) {
                                if (self)
                                    then();
                            });
}

void IntentService::perform(const QString& intent, const QVariantMap& parameters, bool interactive, Done done)
{
    const VarnelithIntents::Intent* found = VarnelithIntents::intent(intent);
    if (!found) {
        // An unknown name fails at once, before any window is brought forward.
        done({std::nullopt, QStringLiteral("There is no intent “%1”.").arg(intent)});
        return;
    }
    // The window comes forward now, even when the intent waits; the QPointer lets the waiting call
    // see null if that window closes meanwhile.
    QPointer<QWidget> window = frontWindow();
    // The open kind runs without waiting for start-up and is never interactive.
    if (found->kind == VarnelithIntents::Kind::openVarnelith) {
        performNow(*found, parameters, false, window, done);
        return;
    }
    // A request sent at launch meets the state as the start-up leaves it.
    whenStartedUp([this, found, parameters, interactive, window, done] {
        performNow(*found, parameters, interactive, window, done);
    });
}

void IntentService::performNow(const VarnelithIntents::Intent& intent, const QVariantMap& parameters,
                               bool interactive, QWidget* window, const Done& done)
{
    // finish runs the command, then, if interactive, shows the error or dialog text in a message
    // box. The box is opened window-modal with open(), so done is called without waiting for the
    // user to dismiss it.
    const auto finish = [this, &intent, interactive, window = QPointer<QWidget>(window), done](
                            const QVariantMap& values) {
        const Outcome outcome = VarnelithIntents::run(m_state, intent.command, values);
        if (interactive && (outcome.error || outcome.dialog)) {
            auto* box = new QMessageBox(outcome.error ? QMessageBox::Warning : QMessageBox::Information,
                                        intent.title, outcome.error ? *outcome.error : *outcome.dialog,
                                        QMessageBox::Ok, window);
            box->setObjectName(QStringLiteral("IntentOutcome"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        done(outcome);
    };
    // Asks only when all three hold. For example, an intent whose parameter is "site", called
    // interactively with no "site" value, opens the dialog; the same call given a "site" value
    // runs at once.
    if (!interactive || !intent.parameter || parameters.contains(intent.parameter->name)) {
        finish(parameters);
        return;
    }
    QList<EntityDisplay> suggestions;
    std::optional<EntityDisplay> preselected;
    const QString& type = intent.parameter->entityType;
    if (!type.isEmpty()) {
        // Suggestions come from the "suggested" query, and the first result of the "default" query
        // is preselected. An empty entity type skips both, so the dialog opens with no
        // suggestions.
        suggestions = VarnelithIntents::entities(m_state, type, QStringLiteral("suggested"), {});
        const QList<EntityDisplay> fallback = VarnelithIntents::entities(m_state, type, QStringLiteral("default"), {});
        if (!fallback.isEmpty())
            preselected = fallback.constFirst();
    }
    auto* dialog = new IntentAskDialog(intent, suggestions, preselected, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [dialog, parameters, name = intent.parameter->name, finish, done](int result) {
        // Any result but Accepted ends the request with a cancellation error, and the command
        // never runs.
        if (result != QDialog::Accepted) {
            done({std::nullopt, QStringLiteral("The request was cancelled.")});
            return;
        }
        QVariantMap values = parameters;
        // The answer is added to a copy of the caller's parameters under the parameter's name,
        // then the command runs as if the caller had sent it.
        values.insert(name, dialog->value());
        finish(values);
    });
    dialog->open();
}

void IntentService::entities(const QString& type, const QString& query, const QStringList& arguments,
                             std::function<void(const QList<EntityDisplay>&, const std::optional<QString>&)> done)
{
    whenStartedUp([this, type, query, arguments, done] {
        // Only VarnelithError is caught; it is logged and answered with an empty list plus its
        // message, which the adaptor turns into an error reply.
        try {
            done(VarnelithIntents::entities(m_state, type, query, arguments), std::nullopt);
        } catch (const VarnelithError& error) {
            qCWarning(lcApp, "Could not list the %s entities: %s", qUtf8Printable(type),
                      qUtf8Printable(error.message()));
            done({}, error.message());
        }
    });
}

void IntentService::newWindow()
{
    m_app.openMainWindow();
}

void IntentService::openSearchItem(const QString& identifier)
{
    // Safe to dereference: frontWindow opens a main window when none exists.
    frontWindow()->contentView()->openSpotlightPage(identifier);
}

#include "IntentService.moc"
