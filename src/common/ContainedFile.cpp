/*
 * Writes a file inside a given folder without following symbolic links below it, replacing the
 * file atomically. writeAtomically walks the relative path one folder at a time with openat and
 * O_NOFOLLOW, creating missing folders, and answers leavesFolder instead of writing when it meets
 * a link or "..". writeInFolder writes into a random temporary next to the target, syncs it and
 * renames it over the name. linkOnTheWay runs the same walk without creating or writing anything,
 * to tell whether a path would be refused. Messages go into an optional QString.
 */
#include "common/ContainedFile.h"

#include "common/Logging.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ContainedFile {

namespace {

// Stores the message only when the caller asked for one, and returns false so callers can return
// its result directly.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Loops over short writes and retries EINTR; any other error returns false with errno left for the
// caller.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// mkstemp's ".<name>.XXXXXX" for a folder given as a descriptor.
int createTemporary(int dirFd, const QByteArray& name, QByteArray* temp)
{
    // 62 letters; sizeof counts the terminating NUL, hence the -1 below.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Up to 100 names are tried; only EEXIST retries, any other error returns at once. O_EXCL and
    // O_NOFOLLOW keep an existing file or link from being reused, and 0600 holds until fchmod.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = '.' + name + '.';
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::openat(dirFd, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            *temp = candidate;
            return fd;
        }
    }
    // After 100 taken names the failure is reported as EEXIST.
    errno = EEXIST;
    return -1;
}

}  // namespace

bool writeInFolder(int dirFd, const QByteArray& name, const QString& path, const QByteArray& bytes, QString* error,
                   std::optional<unsigned> mode)
{
    // Default is 0666 less the umask, e.g. umask 022 gives 0644; an existing regular file keeps
    // its bits, 07777 included; an explicit mode overrides both. fstatat does not follow a link at
    // the name.
    mode_t targetMode = 0666 & ~currentUmask();
    struct stat existing {};
    if (::fstatat(dirFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
        targetMode = existing.st_mode & 07777;
    if (mode)
        targetMode = mode_t(*mode);

    QByteArray temp;
    const int fd = createTemporary(dirFd, name, &temp);
    if (fd < 0)
        return fail(error, QStringLiteral("Could not write “%1”: %2").arg(path, errnoText(errno)));

    // The mode is set before any byte is written, so a secret is never readable by others.
    bool ok = ::fchmod(fd, targetMode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is taken right after the first failing step, before close can change it.
    int code = errno;
    // A close error counts only when every earlier step succeeded, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // renameat swaps the name in one step, so readers see the old content or the new, and a link
    // at the name is replaced, not followed.
    if (ok && ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0) {
        ok = false;
        code = errno;
    }
    // On any failure only the temporary is removed; the target stays as it was.
    if (!ok) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return fail(error, QStringLiteral("Could not write “%1”: %2").arg(path, errnoText(code)));
    }
    ::fsync(dirFd);
    return true;
}

namespace {

// The folders of a relative path and its file name, "." and empty parts dropped.
QList<QByteArray> segmentsOf(const QString& relative)
{
    // Example: "a//./b/c.php" gives a, b, c.php; ".." parts are kept for the callers to refuse.
    QList<QByteArray> segments;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QStringLiteral("."))
            segments << QFile::encodeName(part);
    return segments;
}

enum class Step { opened, missing, link, failed };

// Opens folder `name` inside `dirFd` without following a link; `fd` receives it.
Step openFolderAt(int dirFd, const QByteArray& name, int* fd)
{
    // Going up counts as leaving the folder, like a link.
    if (name == "..")
        return Step::link;
    *fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (*fd >= 0)
        return Step::opened;
    // A link makes the O_NOFOLLOW open fail, so fstatat tells a link from other errors; errno is
    // restored so callers see the open's failure.
    const int code = errno;
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Step::link;
    errno = code;
    return code == ENOENT ? Step::missing : Step::failed;
}

Outcome writeContained(const QString& folder, const QString& relative, const QByteArray& bytes, QString* error)
{
    const QList<QByteArray> segments = segmentsOf(relative);
    const QString path = folder + QLatin1Char('/') + relative;
    // An empty path is a plain failure; a last part ".." would leave the folder.
    if (segments.isEmpty() || segments.back() == "..") {
        fail(error, QStringLiteral("Could not write “%1”.").arg(path));
        return segments.isEmpty() ? Outcome::failed : Outcome::leavesFolder;
    }
    // The top folder is opened normally; only the parts below it are guarded.
    int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        fail(error, QStringLiteral("Could not write “%1”: %2").arg(path, errnoText(errno)));
        return Outcome::failed;
    }
    QString reached = folder;
    // Every part but the last is a folder; each step closes the parent's descriptor and descends.
    // Example: "a/b/c.php" opens a, then b, and writes c.php in b.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        reached += QLatin1Char('/') + QFile::decodeName(segments[i]);
        int next = -1;
        Step step = openFolderAt(dirFd, segments[i], &next);
        if (step == Step::missing) {
            // Another writer may make it first: opening it is all that matters.
            if (::mkdirat(dirFd, segments[i].constData(), 0777) != 0 && errno != EEXIST)
                step = Step::failed;
            else
                step = openFolderAt(dirFd, segments[i], &next);
        }
        ::close(dirFd);
        // A link on the way sets no message, so writeAtomically leaves the caller's error
        // untouched.
        if (step == Step::link)
            return Outcome::leavesFolder;
        if (step != Step::opened) {
            fail(error, QStringLiteral("Could not create the folder “%1”.").arg(reached));
            return Outcome::failed;
        }
        dirFd = next;
    }
    // No mode is passed, so an existing file keeps its mode and a new one gets the umask default.
    const bool ok = writeInFolder(dirFd, segments.back(), path, bytes, error, std::nullopt);
    ::close(dirFd);
    return ok ? Outcome::written : Outcome::failed;
}

}  // namespace

Outcome writeAtomically(const QString& folder, const QString& relative, const QByteArray& bytes, QString* error)
{
    // A link on the way is a refusal the caller reports; only failures are logged.
    QString why;
    const Outcome outcome = writeContained(folder, relative, bytes, &why);
    if (outcome == Outcome::failed)
        qCWarning(lcCommon, "%s", qUtf8Printable(why));
    // error is changed only when nothing was written and a message exists.
    if (error && outcome != Outcome::written && !why.isEmpty())
        *error = why;
    return outcome;
}

bool linkOnTheWay(const QString& folder, const QString& relative)
{
    const QList<QByteArray> segments = segmentsOf(relative);
    // Only the folder parts are walked; the file name itself is not checked for being a link.
    if (!segments.isEmpty() && segments.back() == "..")
        return true;
    int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that is missing or cannot be opened ends the walk, and the answer is false.
    for (qsizetype i = 0; dirFd >= 0 && i + 1 < segments.size(); ++i) {
        int next = -1;
        const Step step = openFolderAt(dirFd, segments[i], &next);
        ::close(dirFd);
        if (step == Step::link)
            return true;
        dirFd = step == Step::opened ? next : -1;
    }
    if (dirFd >= 0)
        ::close(dirFd);
    return false;
}

}  // namespace ContainedFile
