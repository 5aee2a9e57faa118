#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// What the visual editor works on, and the debounced save of its surface.
class EditorSession : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 500;

    explicit EditorSession(QObject* parent = nullptr);

    const std::optional<nlohmann::json>& surface() const { return m_surface; }
    void setSurface(const std::optional<nlohmann::json>& value);  // notifies on every assignment
    std::optional<QString> surfacePage() const { return m_surfacePage; }
    void setSurfacePage(const std::optional<QString>& value);
    QSet<QString> boundIds() const { return m_boundIds; }
    void setBoundIds(const QSet<QString>& value);
    std::optional<QString> pendingPage() const { return m_pendingPage; }
    bool hasPendingSave() const { return m_hasPendingSave; }
    bool hasScheduledSave() const { return m_saveDebounce != nullptr; }

    using FlushHandler = std::function<void(const QString& page)>;
    void setOnFlush(FlushHandler handler);  // notifies on every assignment
    bool hasOnFlush() const { return bool(m_onFlush); }

    // Saves 0.5 s after the last call, for the page of the last call.
    void scheduleSave(const QString& page);
    // Withdraws the scheduled save; the page it was for, if one was pending.
    std::optional<QString> takePendingSave();
    // Forgets everything but the flush handler.
    void reset();

signals:
    void surfaceChanged();
    void surfacePageChanged();
    void boundIdsChanged();
    void pendingPageChanged();
    void hasPendingSaveChanged();
    void saveDebounceChanged();
    void onFlushChanged();

private:
    void setPendingPage(const std::optional<QString>& value);
    void setHasPendingSave(bool value);
    void cancelDebounce();

    std::optional<nlohmann::json> m_surface;
    std::optional<QString> m_surfacePage;
    QSet<QString> m_boundIds;
    std::optional<QString> m_pendingPage;
    bool m_hasPendingSave = false;
    QTimer* m_saveDebounce = nullptr;  // the running debounce, owned by this session
    FlushHandler m_onFlush;
};
