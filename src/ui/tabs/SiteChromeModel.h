#pragma once

#include "project/AppProject.h"
#include "project/SiteChromeSettings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

class AppState;

// What the header or footer editor holds while it edits the open project's
// site chrome: the settings, whether they were loaded, the last save error,
// the live preview's reload identifier and the debounced save.
//
// The header and footer editors each rewrite the whole file, and a view may
// go away (tab switch, project switch) with its save still waiting. So every
// waiting save of the process is kept in one list: a load first writes all
// of them, each model's own settings into its own project, and a model that
// goes away writes its own at once. Neither ever writes one project's
// settings into another, nor reads a file a waiting save is about to replace.
class SiteChromeModel {
public:
    using Link = SiteChromeSettings::Link;

    static constexpr int saveDelayMs = 300;
    static constexpr qint64 minimumLogoSize = 16;
    static constexpr qint64 maximumLogoSize = 96;
    static constexpr qint64 logoSizeStep = 4;

    // `which` is "header" or "footer"; exactly "header" edits the header.
    SiteChromeModel(AppState& state, QString which);
    ~SiteChromeModel();
    SiteChromeModel(const SiteChromeModel&) = delete;
    SiteChromeModel& operator=(const SiteChromeModel&) = delete;

    const QString& which() const { return m_which; }
    bool editsHeader() const { return m_which == QLatin1String("header"); }

    const SiteChromeSettings& settings() const { return m_settings; }
    // An edit: stored at once; the change handling follows after the current event.
    void setSettings(const SiteChromeSettings& value);
    bool loaded() const { return m_loaded; }
    const std::optional<QString>& saveError() const { return m_saveError; }
    QUuid chromeReloadID() const { return m_chromeReloadID; }
    bool hasPendingSave() const { return m_saveTimer.isActive(); }

    // Writes every waiting save first, then reads the active project's file
    // (the project's name standing in for an empty brand).
    void loadSettings();
    // (Re)starts the save of the settings as they will be in saveDelayMs.
    void scheduleSave();
    // Runs every waiting chrome save of the process now.
    static void runPendingSaves();

    QUrl chromePreviewURL() const;
    // `base`, or the default local address, with corva_chrome=<which> and
    // r=<reload id> after any query it already carries.
    static QUrl chromePreviewURL(const std::optional<QUrl>& base, const QString& which, const QUuid& reloadID);

    // The edited part's links: the navigation for the header, the footer's otherwise.
    const QList<Link>& links() const;
    // A link as the user adds it: a page link to the first page, else "index".
    static Link newLink(const QStringList& pages);
    void addLink(const QStringList& pages);
    // Removes every link with this id.
    void removeLink(const QUuid& id);
    // Changes one link; the other fields stay as they are (a kind switch keeps
    // the page of an external link and the address of a page link).
    void editLink(const QUuid& id, const std::function<void(Link&)>& edit);

    // The logo size one step up or down, kept between the two ends.
    static qint64 steppedLogoSize(qint64 size, int direction);

    // What the view listens to.
    std::function<void()> onSettingsReplaced;  // a load replaced the settings
    std::function<void()> onReloadIDChanged;
    std::function<void()> onSaveErrorChanged;
    std::function<void()> onSaved;

private:
    void requestChangeHandling();
    void handleChange();
    void save();
    void renewReloadID();
    void setSaveError(const std::optional<QString>& value);
    static void notify(const std::function<void()>& callback);

    AppState& m_state;
    QString m_which;
    SiteChromeSettings m_settings;
    SiteChromeSettings m_handledSettings;
    bool m_loaded = false;
    std::optional<QString> m_saveError;
    QUuid m_chromeReloadID = QUuid::createUuid();
    QTimer m_saveTimer;
    std::optional<AppProject> m_saveProject;
    bool m_changeQueued = false;
    QObject m_context;  // queued change handling dies with the model
};
