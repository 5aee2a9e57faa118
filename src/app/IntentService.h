#pragma once

#include "app/VarnelithIntents.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class AppState;
class MainWindow;
class MyApp;
class QWidget;

// An entity as the bus carries it: (id, title, subtitle).
QDBusArgument& operator<<(QDBusArgument& argument, const EntityDisplay& entity);
const QDBusArgument& operator>>(const QDBusArgument& argument, EntityDisplay& entity);

// The running application's side of the intents: on the session bus it owns
// the application's name and answers the intents and entities of every
// caller, and the requests of a second start. Values callers send are only
// looked up in the state, never used as paths or commands.
class IntentService : public QObject {
    Q_OBJECT
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString intentsInterface;
    static const QString applicationInterface;
    static const QString failedError;

    explicit IntentService(MyApp& app, QObject* parent = nullptr);
    // Gives the name and the object up, so a next start can take them.
    ~IntentService() override;

    // Makes the bus's entity lists readable and writable in this process.
    static void registerTypes();

    // Publishes the object and takes the name. False when another process
    // owns the name (nothing stays published then) or the bus refuses.
    bool registerOn(QDBusConnection bus);

    using Outcome = VarnelithIntents::Outcome;
    using Done = std::function<void(const Outcome&)>;

    // Brings a main window forward (opening one when none is) and performs
    // the intent; every intent but "open" waits for the start-up to end.
    // `interactive` asks for a missing parameter in a small dialog and shows
    // the outcome in a message box.
    void perform(const QString& intent, const QVariantMap& parameters, bool interactive, Done done);
    // The entities of a query, after the start-up.
    void entities(const QString& type, const QString& query, const QStringList& arguments,
                  std::function<void(const QList<EntityDisplay>&, const std::optional<QString>& error)> done);

    void newWindow();
    // The page search continuation in the last active main window, or a new one.
    void openSearchItem(const QString& identifier);

private:
    MainWindow* frontWindow();
    void whenStartedUp(std::function<void()> then);
    void performNow(const VarnelithIntents::Intent& intent, const QVariantMap& parameters, bool interactive,
                    QWidget* window, const Done& done);

    MyApp& m_app;
    AppState& m_state;
    std::optional<QDBusConnection> m_bus;  // once registered
};
