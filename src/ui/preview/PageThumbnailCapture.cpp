/*
 * Holds thumbnail images by key and signals when they change, and turns a web page's load outcome
 * into one deferred call of a continuation.
 */
#include "ui/preview/PageThumbnailCapture.h"

#include <QTimer>
#include <QWebEnginePage>

PageThumbnailCapture::PageThumbnailCapture(QObject* parent) : QObject(parent) {}

void PageThumbnailCapture::setImages(const QHash<QString, QImage>& images)
{
    // An equal hash leaves the store untouched and emits nothing.
    if (images == m_images)
        return;
    m_images = images;
    emit imagesChanged();
}

void PageThumbnailCapture::clearImages()
{
    m_images.clear();
    emit imagesChanged();
}

void NavigationWaiter::attach(QWebEnginePage* page)
{
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) { ok ? navigationFinished() : navigationFailed(); });
}

void NavigationWaiter::schedule(bool value)
{
    // Every event queues its own delivery with zero delay; deliver keeps only the first that
    // arrives.
    QTimer::singleShot(0, this, [this, value] { deliver(value); });
}

void NavigationWaiter::deliver(bool value)
{
    if (m_finished)
        return;
    m_finished = true;
    // Moved out and cleared before it runs, so a reentrant delivery finds nothing to call.
    auto resume = std::move(continuation);
    continuation = nullptr;
    if (resume)
        resume(value);
}
