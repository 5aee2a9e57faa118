/*
 * Sends a URL to the handler given to setHandler when there is one, otherwise to the desktop's
 * opener, and logs a warning when that fails.
 */
#include "ui/common/UrlOpener.h"

#include "common/Logging.h"

#include <QDesktopServices>

namespace {

std::function<void(const QUrl&)>& handler()
{
    static std::function<void(const QUrl&)> value;
    return value;
}

}  // namespace

namespace UrlOpener {

void open(const QUrl& url)
{
    // An empty std::function tests false, so clearing the handler falls back to the desktop.
    if (handler()) {
        handler()(url);
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qCWarning(lcApp, "Could not open %s.", qUtf8Printable(url.toDisplayString()));
}

void setHandler(std::function<void(const QUrl&)> value)
{
    handler() = std::move(value);
}

}  // namespace UrlOpener
