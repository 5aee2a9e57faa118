#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Every address of the maker the program may contact, fixed when the program
// is built (CMake cache variables, all empty by default, so a default build
// contacts nothing). Tests put their own in with setForTesting; nothing in
// the environment changes them.
struct MakerEndpoints {
    QString crashUploadURL;     // VARNELITH_CRASH_UPLOAD_URL
    QString updateFeedURL;      // VARNELITH_UPDATE_FEED_URL
    QString updateDownloadURL;  // VARNELITH_UPDATE_DOWNLOAD_URL, ends in "/"
    QString supportEmail;       // VARNELITH_SUPPORT_EMAIL

    // The values in force: the test values when set, else the built-in ones.
    static MakerEndpoints current();
    // Tests only; none restores the built-in values.
    static void setForTesting(const std::optional<MakerEndpoints>& endpoints);

    // An address counts only as "https" with a host, or as "http" on
    // 127.0.0.1 (the tests' local server); anything else is none.
    static std::optional<QUrl> usableAddress(const QString& text);

    std::optional<QUrl> crashUpload() const { return usableAddress(crashUploadURL); }
    std::optional<QUrl> updateFeed() const { return usableAddress(updateFeedURL); }
    std::optional<QUrl> updateDownload() const;
};
