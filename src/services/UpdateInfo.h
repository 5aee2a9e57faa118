#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// The kind of release the update feed names; carried, never shown.
enum class UpdateType { major, minor, patch };

// "Major", "Minor", "Patch".
QString rawValue(UpdateType type);
// Only an exact, case-sensitive match.
std::optional<UpdateType> updateTypeFromRawValue(const QString& text);

// One update as read from the feed.
struct UpdateInfo {
    QString version;
    UpdateType type = UpdateType::minor;
    std::optional<QString> releaseNotes;
    QString downloadURL;  // as written in the feed (trimmed); empty when none
    // What the pipe form's fifth and sixth fields publish about the archive,
    // checked by the download; absent when missing or malformed.
    std::optional<QByteArray> sha256;  // the 32-byte digest
    std::optional<qint64> size;

    bool operator==(const UpdateInfo&) const = default;
};

// What the About view keeps while the update sheet is shown.
struct UpdateDownloadPresentation {
    QUuid id;
    UpdateInfo info;
    QUrl fileURL;
};
