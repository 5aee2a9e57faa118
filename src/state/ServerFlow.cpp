/*
 * Holds the PHP installation and the preview server's flags as signalled properties, and drives
 * the PHPRuntime child it creates. start wraps the runtime's future in its own promise, so a
 * cancel can be forwarded and the running and URL flags are updated on the main thread before the
 * caller's future settles. stop and pageURL return at once.
 */
#include "state/ServerFlow.h"

#include "project/AppProject.h"
#include "project/PHPRuntime.h"
#include "state/Observed.h"
#include "state/StateAsync.h"

#include <QPromise>
#include <memory>

ServerFlow::ServerFlow(QObject* parent) : QObject(parent), m_runtime(new PHPRuntime(this)) {}

void ServerFlow::setPhp(const std::optional<PHPInstallation>& value)
{
    assignIfChanged(this, m_php, value, &ServerFlow::phpChanged);
}

void ServerFlow::setPhpChecked(bool value)
{
    assignIfChanged(this, m_phpChecked, value, &ServerFlow::phpCheckedChanged);
}

void ServerFlow::setServerRunning(bool value)
{
    assignIfChanged(this, m_serverRunning, value, &ServerFlow::serverRunningChanged);
}

void ServerFlow::setPreviewURL(const std::optional<QUrl>& value)
{
    assignIfChanged(this, m_previewURL, value, &ServerFlow::previewURLChanged);
}

QFuture<QUrl> ServerFlow::start(const QString& phpPath, const AppProject& project)
{
    auto promise = std::make_shared<QPromise<QUrl>>();
    QFuture<QUrl> operation = promise->future();
    promise->start();
    const QFuture<QUrl> awaited = m_runtime->start(phpPath, project.url);
    StateAsync::forwardCancellation(this, operation, awaited);
    // whenSettled runs this on a later event-loop turn, so the flags change only after start has
    // returned.
    StateAsync::whenSettled(this, awaited, [this, promise](QFuture<QUrl> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            // The runtime has already stopped the server these flags described,
            // unless a later start for another folder runs one now.
            if (!m_runtime->baseURL()) {
                setServerRunning(false);
                setPreviewURL(std::nullopt);
            }
            // A caller that cancelled already sees its future cancelled; the
            // error is then dropped by the promise.
            promise->setException(error);
            promise->finish();
            return;
        }
        // The flags are set before the result is added, so whoever waits on the future already
        // sees serverRunning and previewURL.
        const QUrl url = finished.result();
        setServerRunning(true);
        setPreviewURL(url);
        promise->addResult(url);
        promise->finish();
    });
    return operation;
}

void ServerFlow::stop()
{
    m_runtime->stop();
    setServerRunning(false);
    setPreviewURL(std::nullopt);
}

std::optional<QUrl> ServerFlow::pageURL(const QString& slug, const std::optional<QUrl>& base)
{
    if (!base)
        return std::nullopt;
    if (slug == QLatin1String("index"))
        return base;
    if (!base->isValid())
        return std::nullopt;
    QUrl url = *base;
    url.setPath(QLatin1Char('/') + slug);
    // A slug that leaves the URL invalid gives none.
    if (!url.isValid())
        return std::nullopt;
    return url;
}
