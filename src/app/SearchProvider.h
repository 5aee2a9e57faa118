#pragma once

#include "state/PageIndexStore.h"
#include "state/SpotlightIndex.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

// One KRunner match: (id, text, icon, type, relevance, properties).
struct RunnerMatch {
    QString id;
    QString text;
    QString icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const RunnerMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerMatch& match);

// A KRunner action: (id, text, icon).
struct RunnerAction {
    QString id;
    QString text;
    QString icon;
};
QDBusArgument& operator<<(QDBusArgument& argument, const RunnerAction& action);
const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerAction& action);

// The page index offered to the desktop's search, in a process of its own
// that needs no window, state or php: every request looks at the index file
// (the application rewrites it at any time), reading it again when it has
// changed, and the process ends
// after a while without requests. Identifiers are only looked up; opening a
// result starts `varnelith --open-search-item`, which hands it to the
// running application or starts one.
class SearchProvider : public QObject {
    Q_OBJECT
public:
    static const QString serviceName;
    static const QString shellPath;
    static const QString runnerPath;
    static const QString iconName;
    static constexpr int defaultIdleMs = 30000;

    // The switch of the provider mode.
    static constexpr const char* modeSwitch = "--search-provider";

    SearchProvider(QString indexPath, int idleMs, QObject* parent = nullptr);

    // Publishes both interfaces and takes the name; false when that fails.
    bool registerOn(QDBusConnection bus);
    static void registerTypes();

    // Runs the provider mode under a QCoreApplication made by the caller.
    static int run();

    // The shell's interface.
    QStringList initialResultSet(const QStringList& terms);
    QStringList subsearchResultSet(const QStringList& previous, const QStringList& terms);
    QList<QVariantMap> resultMetas(const QStringList& identifiers);
    void activateResult(const QString& identifier);
    void launchSearch();

    // The runner's interface.
    QList<RunnerMatch> match(const QString& query);
    void runMatch(const QString& identifier);

private:
    const QList<SpotlightItem>& readItems();
    void idleTimeout();
    // Starts the application with `arguments`, detached.
    static void startApplication(const QStringList& arguments);

    PageIndexReader m_index;
    QTimer m_idle;
    std::optional<QDBusConnection> m_bus;
    bool m_nameReleased = false;
};
