#pragma once

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <optional>

// Tells every preview when to reload, when to swap the surface in place, and
// which generated view it must find after a data page was written.
class PreviewSession : public QObject {
    Q_OBJECT
public:
    struct ExpectationOutcome {
        enum class Kind { nothing, reload, message };
        Kind kind = Kind::nothing;
        QString text;  // the message, for Kind::message
        bool operator==(const ExpectationOutcome&) const = default;
    };

    explicit PreviewSession(QObject* parent = nullptr);

    QUuid reloadID() const { return m_reloadID; }
    void setReloadID(const QUuid& value);
    QUuid surfaceRefreshID() const { return m_surfaceRefreshID; }
    void setSurfaceRefreshID(const QUuid& value);
    std::optional<QString> expectSlug() const { return m_expectSlug; }
    void setExpectSlug(const std::optional<QString>& value);
    QStringList expectSelectors() const { return m_expectSelectors; }
    void setExpectSelectors(const QStringList& value);
    bool expectRefreshed() const { return m_expectRefreshed; }
    void setExpectRefreshed(bool value);

    // Shorthands for the common writes.
    void requestReload() { setReloadID(QUuid::createUuid()); }
    void requestSurfaceRefresh() { setSurfaceRefreshID(QUuid::createUuid()); }

    // Called with the page a preview shows after its selector check failed.
    ExpectationOutcome checkExpectation(const QString& page);

signals:
    void reloadIDChanged();
    void surfaceRefreshIDChanged();
    void expectSlugChanged();
    void expectSelectorsChanged();
    void expectRefreshedChanged();

private:
    QUuid m_reloadID = QUuid::createUuid();
    QUuid m_surfaceRefreshID = QUuid::createUuid();
    std::optional<QString> m_expectSlug;
    QStringList m_expectSelectors;
    bool m_expectRefreshed = false;
};
