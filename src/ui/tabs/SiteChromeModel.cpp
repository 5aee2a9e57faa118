/*
 * Holds the header or footer settings under edit and turns edits into a delayed save. setSettings
 * stores the value at once and queues handleChange on m_context. handleChange compares against the
 * last handled value and, when the model is loaded, restarts the single-shot save timer and renews
 * the reload id. save writes to the project captured when it was scheduled, then renews the id,
 * asks the preview to reload and reports through the optional callbacks. A list of live models at
 * file scope lets loadSettings and the destructor flush every waiting save first.
 */
#include "ui/tabs/SiteChromeModel.h"

#include "common/Logging.h"
#include "state/AppState.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/StatusText.h"

#include <QUrlQuery>
#include <algorithm>

namespace {

// Every live model; each one's own timer says whether its save is waiting.
QList<SiteChromeModel*>& liveModels()
{
    // Each constructor adds its model and each destructor removes it, so the list holds only
    // models not yet destroyed.
    static QList<SiteChromeModel*> models;
    return models;
}

const QString defaultPreviewBase = QStringLiteral("http://127.0.0.1:8010");

}  // namespace

SiteChromeModel::SiteChromeModel(AppState& state, QString which) : m_state(state), m_which(std::move(which))
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    // The timeout is bound to m_context, which is a member, so it cannot fire into a model that
    // has been destroyed.
    QObject::connect(&m_saveTimer, &QTimer::timeout, &m_context, [this] { save(); });
    liveModels().append(this);
}

SiteChromeModel::~SiteChromeModel()
{
    liveModels().removeOne(this);
    // The view is going away: nothing is left to tell, but the edit must land.
    onSettingsReplaced = nullptr;
    onReloadIDChanged = nullptr;
    onSaveErrorChanged = nullptr;
    onSaved = nullptr;
    // Only an active timer means an edit has not been written; the flush writes to m_saveProject,
    // not to whatever project is open now.
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
}

void SiteChromeModel::setSettings(const SiteChromeSettings& value)
{
    // Equal settings count as no edit: nothing is queued and nothing is saved.
    if (value == m_settings)
        return;
    m_settings = value;
    requestChangeHandling();
}

void SiteChromeModel::requestChangeHandling()
{
    // The flag lets a burst of setSettings calls within one event queue only a single
    // handleChange.
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    // The call is queued on m_context, so it is dropped if the model is destroyed before the event
    // loop reaches it.
    QMetaObject::invokeMethod(&m_context, [this] { handleChange(); }, Qt::QueuedConnection);
}

void SiteChromeModel::handleChange()
{
    m_changeQueued = false;
    // Several writes in one event count as one change; back to the old value is none.
    if (m_settings == m_handledSettings)
        return;
    m_handledSettings = m_settings;
    // m_loaded is read when the queued call runs, not when the edit was made.
    if (!m_loaded)
        return;
    // The save waits out the delay, but the reload id changes now, at each handled edit.
    scheduleSave();
    renewReloadID();
}

void SiteChromeModel::loadSettings()
{
    // Example: if the footer model still has an edit waiting when the header loads, that edit is
    // written to its own project before the file is read below.
    runPendingSaves();
    // Each load starts with no error shown.
    setSaveError(std::nullopt);
    const std::optional<AppProject>& project = m_state.activeProject();
    if (!project) {
        // With no project the model is emptied and marked unloaded; later edits are stored but
        // scheduleSave refuses them.
        m_loaded = false;
        setSettings(SiteChromeSettings{});
        notify(onSettingsReplaced);
        return;
    }
    m_loaded = false;
    SiteChromeSettings loaded = SiteChrome::load(*project);
    if (loaded.brand.isEmpty())  // blanks are a brand
        loaded.brand = project->name;
    setSettings(loaded);
    m_loaded = true;
    // A fresh id changes the preview URL together with the loaded values.
    renewReloadID();
    notify(onSettingsReplaced);
}

void SiteChromeModel::scheduleSave()
{
    // Nothing is saved before a load or while no project is open.
    if (!m_loaded || !m_state.activeProject())
        return;
    // The project is captured now, so a timer that fires after a project switch still writes to
    // the project the edit was made in.
    m_saveProject = m_state.activeProject();
    m_saveTimer.start();
}

void SiteChromeModel::runPendingSaves()
{
    // The loop walks a copy, so a save's callbacks cannot change what is iterated; the contains
    // check skips any model removed since the copy was taken.
    const QList<SiteChromeModel*> models = liveModels();
    for (SiteChromeModel* model : models) {
        if (!liveModels().contains(model) || !model->m_saveTimer.isActive())
            continue;
        model->m_saveTimer.stop();
        model->save();
    }
}

void SiteChromeModel::save()
{
    if (!m_saveProject)
        return;
    QString notice;
    try {
        // Failures arrive as exceptions; a non-empty return is a notice that goes to the status
        // line below.
        notice = SiteChrome::save(m_settings, *m_saveProject);
    } catch (const std::exception& error) {
        const QString message = StatusText::errorDescription(error);
        qCWarning(lcUI, "Could not save the site settings of %s: %s", qUtf8Printable(m_saveProject->path()),
                  qUtf8Printable(message));
        // The error stays set, and the view shows it, until a later save succeeds or a load clears
        // it.
        setSaveError(message);
        return;
    }
    setSaveError(std::nullopt);
    renewReloadID();
    // After a successful write the chrome preview gets a new id, and the app's shared preview is
    // asked to reload as well.
    m_state.preview().requestReload();
    if (!notice.isEmpty())
        m_state.setStatusLine(StatusText::withNotice(QString(), notice));
    notify(onSaved);
}

void SiteChromeModel::renewReloadID()
{
    m_chromeReloadID = QUuid::createUuid();
    notify(onReloadIDChanged);
}

void SiteChromeModel::setSaveError(const std::optional<QString>& value)
{
    if (value == m_saveError)
        return;
    m_saveError = value;
    notify(onSaveErrorChanged);
}

void SiteChromeModel::notify(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

QUrl SiteChromeModel::chromePreviewURL() const
{
    return chromePreviewURL(m_state.server().previewURL(), m_which, m_chromeReloadID);
}

QUrl SiteChromeModel::chromePreviewURL(const std::optional<QUrl>& base, const QString& which, const QUuid& reloadID)
{
    QUrl url = base.value_or(QUrl(defaultPreviewBase));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("corva_chrome"), which);
    query.addQueryItem(QStringLiteral("r"), reloadID.toString(QUuid::WithoutBraces).toUpper());
    url.setQuery(query);
    return url;
}

const QList<SiteChromeModel::Link>& SiteChromeModel::links() const
{
    return editsHeader() ? m_settings.navLinks : m_settings.footerLinks;
}

SiteChromeModel::Link SiteChromeModel::newLink(const QStringList& pages)
{
    Link link;
    link.id = QUuid::createUuid();
    link.kind = QStringLiteral("page");
    link.page = pages.isEmpty() ? QStringLiteral("index") : pages.first();
    return link;
}

void SiteChromeModel::addLink(const QStringList& pages)
{
    // Link edits work on a copy and go through setSettings, so they are compared, queued and saved
    // like any other edit.
    SiteChromeSettings next = m_settings;
    (editsHeader() ? next.navLinks : next.footerLinks).append(newLink(pages));
    setSettings(next);
}

void SiteChromeModel::removeLink(const QUuid& id)
{
    SiteChromeSettings next = m_settings;
    (editsHeader() ? next.navLinks : next.footerLinks).removeIf([&](const Link& link) { return link.id == id; });
    setSettings(next);
}

void SiteChromeModel::editLink(const QUuid& id, const std::function<void(Link&)>& edit)
{
    SiteChromeSettings next = m_settings;
    for (Link& link : editsHeader() ? next.navLinks : next.footerLinks) {
        // Every link with the id is edited; when none matches, the copy is unchanged and no save
        // follows.
        if (link.id == id)
            edit(link);
    }
    setSettings(next);
}

qint64 SiteChromeModel::steppedLogoSize(qint64 size, int direction)
{
    // Example: size 94 stepped up gives 98, which is clamped to 96; size 16 stepped down stays at
    // 16.
    return std::clamp(size + direction * logoSizeStep, minimumLogoSize, maximumLogoSize);
}
