#pragma once

#include "services/UpdateInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Asks the maker's update feed whether a newer version exists. One check is
// one GET; the outcome is read from the reply by the plain functions below.
class UpdateCheck {
public:
    struct Outcome {
        enum class Kind { updateAvailable, checkFailed, upToDate };
        Kind kind = Kind::upToDate;
        UpdateInfo info;   // updateAvailable
        QString message;   // checkFailed

        static Outcome available(const UpdateInfo& info) { return {Kind::updateAvailable, info, {}}; }
        static Outcome failed(const QString& message) { return {Kind::checkFailed, {}, message}; }
        static Outcome upToDate() { return {}; }
    };

    static QString invalidFeedURLText();
    static QString noResponseText();
    static QString serverErrorText(int status);
    static QString unreadableText();
    static QString invalidFormatText();
    static QString missingDownloadLinkText();
    static QString fallbackVersion();

    // The reply as the network gave it: its status when it was an HTTP
    // answer, the transport's error description when it failed without one.
    struct Reply {
        std::optional<int> status;
        QString transportError;  // empty when none
        QByteArray body;
    };
    static Outcome outcome(const Reply& reply, const QString& appVersion);
    // The feed's body (status already judged) against the running version.
    static Outcome outcomeOfFeed(const QByteArray& body, const QString& appVersion);
    static bool isNewerVersion(const QString& candidate, const QString& current);
    // The address the update sheet downloads from, or none.
    static std::optional<QUrl> resolveDownloadURL(const UpdateInfo& info);

    // Fetches the feed without blocking and calls `done` on the caller's
    // thread with the outcome; `context` going away drops the call.
    static void fetch(QObject* context, const QString& appVersion, std::function<void(const Outcome&)> done);
};
