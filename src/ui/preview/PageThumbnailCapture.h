#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

#include <QWebEnginePage>

// The store of page thumbnail images, one per key. Nothing produces
// thumbnails yet; the store and its clearing are what the application uses.
class PageThumbnailCapture : public QObject {
    Q_OBJECT
public:
    explicit PageThumbnailCapture(QObject* parent = nullptr);

    QHash<QString, QImage> images() const { return m_images; }
    // Notifies only when the new dictionary differs from the current one.
    void setImages(const QHash<QString, QImage>& images);
    // Always notifies, even when already empty.
    void clearImages();

    bool isCapturing() const { return m_isCapturing; }
    QWebEnginePage* webView() const { return m_webView; }
    QUuid sessionID() const { return m_sessionID; }

signals:
    void imagesChanged();

private:
    QHash<QString, QImage> m_images;
    bool m_isCapturing = false;
    QPointer<QWebEnginePage> m_webView;
    QUuid m_sessionID = QUuid::createUuid();
};

// Reports how one page load ended, exactly once: true when it finished, false
// when it failed. Delivery is queued, so it happens after the page's signal returns.
class NavigationWaiter : public QObject {
    Q_OBJECT
public:
    explicit NavigationWaiter(QObject* parent = nullptr) : QObject(parent) {}

    // Follows `page`'s load outcome.
    void attach(QWebEnginePage* page);
    // Called with the first outcome only.
    std::function<void(bool)> continuation;
    bool finished() const { return m_finished; }

    // Entry points of the three navigation events.
    void navigationFinished() { schedule(true); }
    void navigationFailed() { schedule(false); }
    void provisionalNavigationFailed() { schedule(false); }

private:
    void schedule(bool value);
    void deliver(bool value);

    bool m_finished = false;
};
