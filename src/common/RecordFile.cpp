/*
 * Reads and writes project records so that a damaged file is reported and never overwritten
 * unseen. Both paths start from readBytes, which refuses links, and decodes, which parses with
 * JsonFile's depth limit and then runs the caller's decoder. read only classifies the file. write
 * first calls setAsideIfUnreadable, which keeps a damaged file or a link under a new timestamped
 * name, and only then replaces the original through JsonFile::write.
 */
#include "common/RecordFile.h"

#include "common/Logging.h"
#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordFile {

namespace {

// Keeps a missing file apart from one that is there but cannot be read, since only the second
// needs protecting.
enum class Raw { missing, unreadable, bytes };

// A record is the file itself: a link is unreadable, so nothing from
// elsewhere is read as the project's record.
Raw readBytes(const QString& path, QByteArray* bytes)
{
    RegularFile::Contents contents = RegularFile::read(path, RegularFile::Links::refuse);
    switch (contents.status) {
    case RegularFile::Status::missing:
        return Raw::missing;
    case RegularFile::Status::unreadable:
        return Raw::unreadable;
    case RegularFile::Status::read:
        break;
    }
    *bytes = std::move(contents.bytes);
    return Raw::bytes;
}

// Returns whether the bytes parse and decode; on failure `why` receives a short reason for the
// log.
bool decodes(const QByteArray& bytes, const Decoder& decode, QString* why = nullptr)
{
    const auto parsed = JsonFile::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed) {
        if (why)
            *why = QStringLiteral("it is not JSON");
        return false;
    }
    try {
        // A decoder may throw; its message then becomes the reason in place of the shape message.
        if (decode(*parsed))
            return true;
        if (why)
            *why = QStringLiteral("it is not the record's shape");
    } catch (const std::exception& error) {
        if (why)
            *why = QString::fromUtf8(error.what());
    }
    return false;
}

}  // namespace

State read(const QString& path, const Decoder& decode)
{
    QByteArray bytes;
    switch (readBytes(path, &bytes)) {
    case Raw::missing:
        return State::missing;
    case Raw::unreadable:
        // A failed open or something that is not a regular file, including a link, ends up here as
        // unreadable.
        qCWarning(lcCommon, "The record %s could not be read; it is read as missing.", qUtf8Printable(path));
        return State::unreadable;
    case Raw::bytes:
        break;
    }
    QString why;
    if (decodes(bytes, decode, &why))
        return State::readable;
    qCWarning(lcCommon, "The record %s is unreadable (%s); it is read as missing.", qUtf8Printable(path),
              qUtf8Printable(why));
    return State::unreadable;
}

QString setAsidePath(const QString& path, const QDateTime& when)
{
    const QFileInfo info(path);
    // The stamp is taken in UTC, so the name does not depend on the machine's time zone.
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix();
    // A file with no suffix keeps its whole name ("notes" → "notes.unreadable-<stamp>");
    // completeBaseName drops only the last suffix ("a.b.json" → "a.b.unreadable-<stamp>.json").
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = base + QStringLiteral(".unreadable-") + stamp;
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return info.absoluteDir().filePath(name);
}

bool setAsideIfUnreadable(const QString& path, const Decoder& decode, QString* copiedTo, QString* error)
{
    if (copiedTo)
        copiedTo->clear();
    QByteArray bytes;
    const Raw raw = readBytes(path, &bytes);
    // A missing file, or one that decodes, needs no copy, and copiedTo stays empty because it was
    // cleared above.
    if (raw == Raw::missing || (raw == Raw::bytes && decodes(bytes, decode)))
        return true;
    // Non-empty only for a link; readBytes refused the link as unreadable, so a link still goes on
    // to be kept aside here.
    const QByteArray link = RegularFile::linkText(path);
    // Unreadable and not a link (no permission, a folder, a FIFO) leaves no bytes to copy, so the
    // save is refused and the file stays as it is.
    if (raw == Raw::unreadable && link.isEmpty()) {
        qCWarning(lcCommon, "The record %s could not be read, so it was not replaced.", qUtf8Printable(path));
        if (error)
            *error = QStringLiteral("The file “%1” could not be read, so it was not replaced.").arg(path);
        return false;
    }

    // Two saves within one second must not overwrite the first copy.
    const QString first = setAsidePath(path, QDateTime::currentDateTimeUtc());
    QString target = first;
    // Example: if "db.unreadable-20260102-030405.json" is taken, the next names tried are
    // "...-030405-2.json" and then "-3", each built from the first name. isSymLink also catches a
    // dangling link, which exists() misses.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        const QFileInfo info(first);
        const QString suffix = info.suffix();
        target = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("-%1").arg(n)
                                             + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    }
    if (!link.isEmpty()) {
        // The link is kept as it stands; its target may lie outside the
        // project, and a copy of its bytes would then be served from here.
        if (::symlink(link.constData(), QFile::encodeName(target).constData()) != 0) {
            qCWarning(lcCommon, "The link %s could not be kept aside as %s: %s", qUtf8Printable(path),
                      qUtf8Printable(target), std::strerror(errno));
            if (error)
                *error = QStringLiteral("The link “%1” could not be kept aside, so it was not replaced.").arg(path);
            return false;
        }
        // The kept link's path goes to copiedTo; no bytes were copied for it.
        if (copiedTo)
            *copiedTo = target;
        return true;
    }
    struct stat st {};
    std::optional<unsigned> mode;
    // The copy takes the original's permission bits; if stat fails, mode stays empty and
    // writeAtomically's default applies.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        mode = unsigned(st.st_mode & 0777);
    // Writes the bytes read earlier rather than reading the file a second time; on failure
    // writeAtomically has already filled `error`.
    if (!JsonFile::writeAtomically(target, bytes, error, mode))
        return false;
    if (copiedTo)
        *copiedTo = target;
    return true;
}

bool write(const QString& path, const nlohmann::json& value, const Decoder& decode, QString* error,
           JsonFile::Style style, std::optional<unsigned> mode, QString* copiedTo)
{
    if (!setAsideIfUnreadable(path, decode, copiedTo, error))
        return false;
    // Reached only after any damaged file was kept aside; copiedTo already holds that copy's path
    // for the caller's notice.
    return JsonFile::write(path, value, error, style, mode);
}

}  // namespace RecordFile
