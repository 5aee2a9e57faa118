/*
 * Holds what the visual editor works on (the surface, its page and the bound ids) and debounces
 * saves of it. scheduleSave records the page, sets the pending flag and restarts a single-shot
 * timer. When that timer fires, it clears the flag and passes the page to the flush handler.
 * takePendingSave cancels the timer and hands the pending page to the caller instead. Most setters
 * notify only on a real change; setSurface and setOnFlush notify on every call.
 */
#include "state/EditorSession.h"

EditorSession::EditorSession(QObject* parent) : QObject(parent) {}

void EditorSession::setSurface(const std::optional<nlohmann::json>& value)
{
    m_surface = value;
    emit surfaceChanged();
}

void EditorSession::setSurfacePage(const std::optional<QString>& value)
{
    if (m_surfacePage == value)
        return;
    m_surfacePage = value;
    emit surfacePageChanged();
}

void EditorSession::setBoundIds(const QSet<QString>& value)
{
    if (m_boundIds == value)
        return;
    m_boundIds = value;
    emit boundIdsChanged();
}

void EditorSession::setPendingPage(const std::optional<QString>& value)
{
    if (m_pendingPage == value)
        return;
    m_pendingPage = value;
    emit pendingPageChanged();
}

void EditorSession::setHasPendingSave(bool value)
{
    if (m_hasPendingSave == value)
        return;
    m_hasPendingSave = value;
    emit hasPendingSaveChanged();
}

void EditorSession::setOnFlush(FlushHandler handler)
{
    m_onFlush = std::move(handler);
    emit onFlushChanged();
}

void EditorSession::cancelDebounce()
{
    if (!m_saveDebounce)
        return;
    m_saveDebounce->stop();
    // The timer is stopped at once, so it cannot fire, but it is freed later through the event
    // loop.
    m_saveDebounce->deleteLater();
    m_saveDebounce = nullptr;
    emit saveDebounceChanged();
}

void EditorSession::scheduleSave(const QString& page)
{
    setPendingPage(page);
    setHasPendingSave(true);
    cancelDebounce();
    // A child timer dies with the session, so a fired save never outlives it.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer, page] {
        // A timer that a newer call has replaced, or a save that takePendingSave already withdrew,
        // does nothing.
        if (m_saveDebounce != timer || !m_hasPendingSave)
            return;
        m_saveDebounce = nullptr;
        timer->deleteLater();
        emit saveDebounceChanged();
        setHasPendingSave(false);
        if (m_onFlush)
            m_onFlush(m_pendingPage.value_or(page));
    });
    m_saveDebounce = timer;
    emit saveDebounceChanged();
    timer->start(saveDelayMs);
}

std::optional<QString> EditorSession::takePendingSave()
{
    cancelDebounce();
    if (!m_hasPendingSave)
        return std::nullopt;
    setHasPendingSave(false);
    // The pending page is returned but not cleared; only the flag is.
    return m_pendingPage;
}

void EditorSession::reset()
{
    setSurface(std::nullopt);
    setSurfacePage(std::nullopt);
    setBoundIds({});
    cancelDebounce();
    setPendingPage(std::nullopt);
    setHasPendingSave(false);
}
