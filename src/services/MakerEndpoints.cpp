/*
 * Builds the maker's addresses from compile-time definitions, each empty when not defined, unless
 * tests have set values of their own under a mutex. usableAddress then accepts only https with a
 * host, or http on 127.0.0.1.
 */
#include "services/MakerEndpoints.h"

#include <mutex>

#ifndef VARNELITH_CRASH_UPLOAD_URL
#define VARNELITH_CRASH_UPLOAD_URL ""
#endif
#ifndef VARNELITH_UPDATE_FEED_URL
#define VARNELITH_UPDATE_FEED_URL ""
#endif
#ifndef VARNELITH_UPDATE_DOWNLOAD_URL
#define VARNELITH_UPDATE_DOWNLOAD_URL ""
#endif
#ifndef VARNELITH_SUPPORT_EMAIL
#define VARNELITH_SUPPORT_EMAIL ""
#endif

namespace {

// Read from the crash upload's worker threads as well as the main thread.
std::mutex& overrideLock()
{
    static std::mutex lock;
    return lock;
}

std::optional<MakerEndpoints>& testValues()
{
    static std::optional<MakerEndpoints> values;
    return values;
}

}  // namespace

MakerEndpoints MakerEndpoints::current()
{
    {
        std::lock_guard guard(overrideLock());
        // The test values are returned by value, so a caller's copy is not changed by a later
        // setForTesting.
        if (testValues())
            return *testValues();
    }
    MakerEndpoints built;
    built.crashUploadURL = QStringLiteral(VARNELITH_CRASH_UPLOAD_URL);
    built.updateFeedURL = QStringLiteral(VARNELITH_UPDATE_FEED_URL);
    built.updateDownloadURL = QStringLiteral(VARNELITH_UPDATE_DOWNLOAD_URL);
    built.supportEmail = QStringLiteral(VARNELITH_SUPPORT_EMAIL);
    return built;
}

void MakerEndpoints::setForTesting(const std::optional<MakerEndpoints>& endpoints)
{
    std::lock_guard guard(overrideLock());
    testValues() = endpoints;
}

std::optional<QUrl> MakerEndpoints::usableAddress(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // StrictMode refuses malformed text instead of repairing it, and an address without a host is
    // refused.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"))
        return url;
    return std::nullopt;
}

std::optional<QUrl> MakerEndpoints::updateDownload() const
{
    // A download address must end with "/"; without it there is no address, even when the scheme
    // is fine.
    if (!updateDownloadURL.endsWith(QLatin1Char('/')))
        return std::nullopt;
    return usableAddress(updateDownloadURL);
}
