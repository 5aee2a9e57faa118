/*
 * Builds addresses on the maker's site from the host chosen at each call, the test override
 * winning over the built-in one.
 */
#include "ui/common/MakerWebHost.h"

#ifndef VARNELITH_MAKER_WEB_HOST
#define VARNELITH_MAKER_WEB_HOST ""
#endif

namespace {

std::optional<QString>& hostOverride()
{
    static std::optional<QString> value;
    return value;
}

}  // namespace

namespace MakerWebHost {

QString host()
{
    if (hostOverride())
        return *hostOverride();
    return QStringLiteral(VARNELITH_MAKER_WEB_HOST);
}

void setHostOverride(const std::optional<QString>& host)
{
    hostOverride() = host;
}

QString address(const QString& path)
{
    return QStringLiteral("https://") + host() + path;
}

std::optional<QUrl> pageURL(const QString& path)
{
    const QUrl url(address(path), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

}  // namespace MakerWebHost
