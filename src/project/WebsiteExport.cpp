/*
 * Exports a project as a website in one of two forms: a copy of its PHP source, or a static HTML
 * snapshot made from pages fetched from a running server. Each export runs on a two-thread pool
 * through OffThread and keeps the same order: refuse a destination inside the project, list every
 * entry while checking for a stop, set the progress total, fill a hidden Staging folder, then
 * commit it into the destination. Copier carries the stop check and the running count through
 * listing, copying and page fetching, turning a stop into CancellationError. When an error or a
 * stop ends the export before commit, Staging's destructor takes the hidden folder away. Link
 * resolution and the exclusion rules keep every copy inside the project and leave the connection
 * settings behind.
 */
#include "project/WebsiteExport.h"

#include "common/JsonFile.h"
#include "common/OffThread.h"
#include "common/Text.h"
#include "project/AppProject.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace WebsiteExport {

namespace {

// The snapshot README's first line begins with this title, and holdsOurSnapshot recognises an
// earlier snapshot by it, so changing the text stops older snapshots from being recognised.
const QString staticReadmeTitle = QStringLiteral("Varnelith static export — ");

// What one fetched page weighs against a byte of copied assets in the progress.
constexpr qint64 pageWeight = 256 * 1024;

// cleanPath drops a trailing slash first, so "/out/site/" gives "site" rather than an empty name.
QString folderName(const QString& destination) { return QFileInfo(QDir::cleanPath(destination)).fileName(); }

QString plural(qsizetype n, const char* one, const char* many)
{
    // e.g. plural(1, "file", "files") gives "1 file" and plural(3, ...) "3 files"; zero takes the
    // plural form.
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The path with symbolic links resolved as far as it exists, the rest
// appended, so a folder that is still to be created compares correctly.
QString resolvedPath(const QString& path)
{
    // Walks up to the nearest existing ancestor, e.g. "/tmp/link/new/site" where only "/tmp/link"
    // exists collects ["new", "site"], resolves "/tmp/link" to wherever it points and appends them
    // again.
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    // canonicalFilePath is empty when even the existing part cannot be resolved; the cleaned path
    // is then used as it stands.
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    // The slash test keeps "/" from turning into "//" when the walk reached the root.
    for (const QString& part : rest)
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return resolved;
}

// Refused before anything is written: the PHP walk would meet its own copies,
// and the static export would delete the project's assets before copying them.
void refuseDestinationInsideProject(const AppProject& project, const QString& destination)
{
    // Both sides are resolved, so a destination reached through a link into the project still
    // counts as inside.
    const QString root = resolvedPath(project.path());
    const QString target = resolvedPath(destination);
    // The "/" suffix keeps a sibling such as "/p/site2" from matching the root "/p/site".
    if (target == root || target.startsWith(root + QLatin1Char('/')))
        throw WebsiteExportError::destinationInsideProject();
}

void makeFolder(const QString& path)
{
    // mkpath also succeeds when the folder already exists, so this throws only when the folder
    // cannot be made.
    if (!QDir().mkpath(path))
        throw WebsiteExportError::fileError(QStringLiteral("Could not create the folder “%1”.").arg(path));
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QString error;
    // The atomic writer's error text becomes the export's file error.
    if (!JsonFile::writeAtomically(path, bytes, &error))
        throw WebsiteExportError::fileError(error);
}

// lastIndexOf gives -1 when there is no slash, and mid(0) is then the whole text.
QString fileNameOf(const QString& relative) { return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1); }

// The copies the application keeps of a page it replaced.
bool isPageBackup(const QString& relative)
{
    const QString name = fileNameOf(relative);
    // Both backup forms are matched on the file name alone, so a backup is recognised in any
    // folder.
    return name.endsWith(QStringLiteral(".pre-surface")) || name.contains(QStringLiteral(".pre-dashboard-"));
}

// What the PHP export never copies: the MySQL settings, data other than the
// SQLite database, junk, the application's manifest and its page backups.
bool isExcluded(const QString& relative)
{
    static const QStringList names{QStringLiteral("config.php"), QStringLiteral("data/mysql-connection.json"),
                                   QStringLiteral(".DS_Store"), QStringLiteral("php_errors.log"),
                                   QStringLiteral("app.json")};
    // The listed names are compared with the whole relative path, so "config.php" and "app.json"
    // are left out only at the top while .DS_Store is caught at any depth; under data/ only paths
    // beginning "data/project.sqlite" pass, which also admits e.g. "data/project.sqlite-wal".
    return names.contains(relative)
        || (relative.startsWith(QStringLiteral("data/")) && !relative.startsWith(QStringLiteral("data/project.sqlite")))
        || relative.contains(QStringLiteral("/.DS_Store")) || isPageBackup(relative)
        // A crashed atomic write leaves a whole copy of its file (config.php too).
        || JsonFile::isTemporaryName(fileNameOf(relative));
}

// Records of the site that only its PHP reads: a snapshot has no use for them.
bool isInternalAsset(const QString& relativeToAssets)
{
    // e.g. "bindings" and "bindings/page.json" are internal, but "my-bindings/x" is not, since
    // only the exact name and the "bindings/" prefix match.
    return relativeToAssets == QStringLiteral("database.json") || relativeToAssets == QStringLiteral("bindings")
        || relativeToAssets.startsWith(QStringLiteral("bindings/")) || isPageBackup(relativeToAssets);
}

using FileIdentity = std::pair<dev_t, ino_t>;

// The device and inode of every excluded file: a hard link to one of them
// under another name is the same file, and stays behind with it.
std::set<FileIdentity> excludedFiles(const QString& root)
{
    // Symbolic links are skipped and lstat is used, so each recorded identity is that of a real
    // excluded file, never of a link's target.
    std::set<FileIdentity> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // The walk starts at `root`, so every path begins with it and the text after "root/" is
        // the relative path isExcluded expects.
        if (it.fileInfo().isFile() && !it.fileInfo().isSymLink() && isExcluded(path.mid(root.size() + 1))
            && ::lstat(QFile::encodeName(path).constData(), &st) == 0)
            files.insert({st.st_dev, st.st_ino});
    }
    return files;
}

bool isExcludedFile(const QString& resolved, const std::set<FileIdentity>& excluded)
{
    struct stat st {};
    // stat follows links, so a link to an excluded file is judged by its target; a file that
    // cannot be stat'ed counts as excluded and is left out.
    if (::stat(QFile::encodeName(resolved).constData(), &st) != 0)
        return true;
    // Only a regular file with more than one link can be another name of an excluded file; one
    // with a single link is already judged by its own name.
    return S_ISREG(st.st_mode) && st.st_nlink > 1 && excluded.count({st.st_dev, st.st_ino}) > 0;
}

// Where a walked entry really is: its path with every link resolved, or
// nothing when it leads out of `root` (or nowhere). A FIFO or device is no
// file to copy (a FIFO would block the export).
std::optional<QString> resolvedInside(const QFileInfo& info, const QString& root)
{
    // A broken link gives an empty canonical path, which fails the prefix test; the "/" suffix
    // also keeps the root itself and its siblings out.
    const QString resolved = info.canonicalFilePath();
    if (!resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(resolved);
    if (!target.isDir() && !target.isFile())
        return std::nullopt;
    return resolved;
}

QString configExample()
{
    // Written into the copy as config.php.example, never as config.php, so the example does not
    // make the copied site choose MySQL.
    return QStringList{
        QStringLiteral("<?php"),
        QStringLiteral("// Rename this file to config.php and fill in your MySQL details to"),
        QStringLiteral("// serve this site from MySQL. Without a config.php the site runs on"),
        QStringLiteral("// the bundled SQLite database (data/project.sqlite) instead."),
        QStringLiteral("return ["),
        QStringLiteral("    'driver' => 'mysql',"),
        QStringLiteral("    'host' => '127.0.0.1',"),
        QStringLiteral("    'port' => 3306,"),
        QStringLiteral("    'database' => 'your_database',"),
        QStringLiteral("    'user' => 'your_user',"),
        QStringLiteral("    'password' => 'your_password',"),
        QStringLiteral("];"),
    }
        .join(QLatin1Char('\n'));
}

// Where the exported site reads its data, as db() decides it.
enum class DataSource { sqliteIncluded, sqliteFresh, mysql };

DataSource dataSourceOf(const QString& root)
{
    // Judged from the project folder, not the copy: either MySQL file outweighs an existing SQLite
    // database, and sqliteFresh is chosen only when neither exists nor does data/project.sqlite.
    if (QFileInfo::exists(root + QStringLiteral("/config.php"))
        || QFileInfo::exists(root + QStringLiteral("/data/mysql-connection.php")))
        return DataSource::mysql;
    return QFileInfo::exists(root + QStringLiteral("/data/project.sqlite")) ? DataSource::sqliteIncluded
                                                                             : DataSource::sqliteFresh;
}

QString phpReadme(const QString& projectName, DataSource source)
{
    // Only the paragraph on running the site depends on the data source; the serving notes and the
    // closing line are the same for all three.
    QStringList lines{
        QStringLiteral("Varnelith PHP export — ") + projectName,
        QString(),
        QStringLiteral("This folder is the complete website source: standard PHP plus the"),
        QStringLiteral("Corvanelle assets in assets/."),
        QString(),
    };
    switch (source) {
    case DataSource::sqliteIncluded:
        lines << QStringLiteral("Running it: any PHP 8.3+ host or local server works. As exported,")
              << QStringLiteral("the site runs on SQLite (data/project.sqlite, included). To use")
              << QStringLiteral("MySQL instead, rename config.php.example to config.php and fill in")
              << QStringLiteral("your database details.");
        break;
    case DataSource::sqliteFresh:
        lines << QStringLiteral("Running it: any PHP 8.3+ host or local server works. As exported,")
              << QStringLiteral("the site runs on SQLite (data/project.sqlite, created on the first")
              << QStringLiteral("visit). To use MySQL instead, rename config.php.example to")
              << QStringLiteral("config.php and fill in your database details.");
        break;
    case DataSource::mysql:
        lines << QStringLiteral("Running it: any PHP 8.3+ host or local server works. The site reads")
              << QStringLiteral("its data from MySQL, and the connection settings were not exported:")
              << QStringLiteral("rename config.php.example to config.php and fill in 'host', 'port',")
              << QStringLiteral("'database', 'user' and 'password' for your MySQL server before")
              << QStringLiteral("serving it. Without config.php the site starts on an empty SQLite")
              << QStringLiteral("database (data/project.sqlite) instead.");
        break;
    }
    lines << QString() << QStringLiteral("Serving it: with PHP's built-in server, start it with the router")
          << QStringLiteral("(php -S 127.0.0.1:8000 router.php), which refuses the site's")
          << QStringLiteral("internal files. Any other web server must deny visitors config.php,")
          << QStringLiteral("includes/, data/, assets/database.json and assets/bindings/.") << QString()
          << QStringLiteral("Your MySQL credentials are never exported.");
    return lines.join(QLatin1Char('\n'));
}

QString staticReadme(const QString& projectName)
{
    // The first line must begin with staticReadmeTitle for holdsOurSnapshot to recognise this
    // folder on a later export.
    return QStringList{
        staticReadmeTitle + projectName,
        QString(),
        QStringLiteral("This folder is a read-only snapshot of your website: every page as"),
        QStringLiteral("plain HTML, with the data as it was at export time."),
        QString(),
        QStringLiteral("Viewing: open index.html straight from this folder, or serve the"),
        QStringLiteral("folder with any static file server (for example `python3 -m"),
        QStringLiteral("http.server` here, or drop it on any web host). Links and assets"),
        QStringLiteral("are relative, so the snapshot works from any folder."),
        QString(),
        QStringLiteral("Not included: forms, search, edit/delete and the record drawer are"),
        QStringLiteral("live features of the PHP version and are inert in this snapshot."),
        QStringLiteral("Export the PHP version instead if you need them."),
    }
        .join(QLatin1Char('\n'));
}

// Whether `destination` holds an earlier snapshot of ours, whose assets may be replaced.
bool holdsOurSnapshot(const QString& destination)
{
    QFile readme(destination + QStringLiteral("/README.txt"));
    // Only the first line is read; a missing or unreadable README counts as no snapshot of ours,
    // so an assets folder there is refused.
    return readme.open(QIODevice::ReadOnly)
        && QString::fromUtf8(readme.readLine()).startsWith(staticReadmeTitle);
}

// Copies with a stop check between chunks and the running byte count.
class Copier {
public:
    // Keeps references to the stop check and the progress callback, so it must not outlive them;
    // both exports pass their own parameters, which live for the whole export.
    Copier(const StopCheck& stop, const ProgressReport& progress) : m_stop(stop), m_progress(progress) {}

    // Reports at once, so the caller learns the total before any copying starts.
    void setTotal(qint64 total) { m_total = total; report(); }
    void checkStop() const
    {
        // An empty StopCheck means the export cannot be stopped.
        if (m_stop && m_stop())
            throw CancellationError();
    }
    // Units are bytes for copied files and pageWeight for each fetched page, the same units as the
    // total.
    void advance(qint64 units)
    {
        m_done += units;
        report();
    }
    void copyFile(const QString& from, const QString& to, const QString& shownName)
    {
        QFile in(from);
        QFile out(to);
        // NewOnly refuses a target that already exists, so a copy never overwrites a file already
        // staged.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw WebsiteExportError::fileError(QStringLiteral("Could not copy “%1”.").arg(shownName));
        // One 1 MiB buffer per file; with the stop check before each read, at most one more chunk
        // is written after a stop is requested.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            checkStop();
            const qint64 read = in.read(chunk.data(), chunk.size());
            // A short write fails the copy; a read of zero is end of file, tested after the write
            // check so an empty file ends without error.
            if (read < 0 || (read > 0 && out.write(chunk.constData(), read) != read))
                throw WebsiteExportError::fileError(QStringLiteral("Could not copy “%1”.").arg(shownName));
            if (read == 0)
                break;
            advance(read);
        }
        // Permissions are copied after the data, so e.g. an executable script stays executable in
        // the export.
        out.setPermissions(in.permissions());
    }

private:
    void report() const
    {
        if (m_progress)
            m_progress(m_done, m_total);
    }

    const StopCheck& m_stop;
    const ProgressReport& m_progress;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

// A hidden folder inside the destination that the export fills; commit()
// moves its contents into the destination. Until then nothing of the export
// is visible there, and an export that ends early takes it away again, with
// the destination itself when the export made it.
class Staging {
public:
    // m_madeDestination is decided before makeFolder runs, so the destructor only ever tries to
    // remove a folder this export created.
    explicit Staging(const QString& destination)
        : m_destination(QDir::cleanPath(destination)), m_madeDestination(!QFileInfo::exists(m_destination))
    {
        makeFolder(m_destination);
        // QTemporaryDir replaces XXXXXX with a unique suffix, so two exports into one destination
        // get separate staging folders.
        m_dir.emplace(m_destination + QStringLiteral("/.varnelith-export-XXXXXX"));
        if (!m_dir->isValid())
            throw WebsiteExportError::fileError(
                QStringLiteral("Could not write into “%1”: %2").arg(folderName(m_destination), m_dir->errorString()));
    }
    ~Staging()
    {
        // Resetting deletes the staging folder first; rmdir then removes the destination only if
        // it is empty, so a destination that gained other files stays.
        m_dir.reset();
        if (!m_committed && m_madeDestination)
            QDir().rmdir(m_destination);
    }

    QString path() const { return m_dir->path(); }

    // Files of the destination that the export may replace: `replacedFolders`
    // (relative) are removed first; other files are replaced only when
    // `replaceFiles`, else one already there refuses the whole commit.
    void commit(bool replaceFiles, const QStringList& replacedFolders)
    {
        // Clashes are checked over the whole staged tree before anything moves, so a refused
        // commit leaves the destination untouched.
        if (!replaceFiles)
            refuseClashes(path(), m_destination);
        for (const QString& folder : replacedFolders) {
            const QString target = m_destination + QLatin1Char('/') + folder;
            // A symbolic link or a plain file in the way is removed itself and never followed, so
            // a link to a folder elsewhere does not have that folder emptied.
            if (QFileInfo(target).isSymLink() || !QFileInfo(target).isDir())
                QFile::remove(target);
            else
                QDir(target).removeRecursively();
        }
        moveInto(path(), m_destination);
        m_committed = true;
    }

private:
    // Real folders present on both sides are merged, so only a clashing file, link or
    // folder-against-file refuses; e.g. a staged "css/site.css" passes over an existing "css/"
    // that holds no site.css.
    void refuseClashes(const QString& from, const QString& to) const
    {
        const QDir staged(from);
        for (const QFileInfo& entry : staged.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QFileInfo target(to + QLatin1Char('/') + entry.fileName());
            // A dangling link does not exist but still takes the name, hence the isSymLink test.
            if (!target.exists() && !target.isSymLink())
                continue;
            if (entry.isDir() && !entry.isSymLink() && target.isDir() && !target.isSymLink()) {
                refuseClashes(entry.filePath(), target.filePath());
                continue;
            }
            // The message names the entry relative to the staging folder, e.g. "css/site.css".
            throw WebsiteExportError::fileError(
                QStringLiteral("Could not copy “%1” to “%2”.")
                    .arg(entry.filePath().mid(path().size() + 1), folderName(m_destination)));
        }
    }

    // Descends into real folders present on both sides and renames everything else; rename needs
    // one file system, which holds because the staging folder lies inside the destination.
    void moveInto(const QString& from, const QString& to) const
    {
        const QDir staged(from);
        for (const QFileInfo& entry : staged.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            const QFileInfo there(target);
            if (entry.isDir() && !entry.isSymLink() && there.isDir() && !there.isSymLink()) {
                moveInto(entry.filePath(), target);
                continue;
            }
            // rename() replaces a file in one step; a folder moves whole.
            if (::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) != 0)
                throw WebsiteExportError::fileError(
                    QStringLiteral("Could not copy “%1” to “%2”.")
                        .arg(entry.filePath().mid(path().size() + 1), folderName(m_destination)));
        }
    }

    QString m_destination;
    bool m_madeDestination;
    std::optional<QTemporaryDir> m_dir;
    bool m_committed = false;
};

// One entry to copy: where it really is, and where it goes relative to the copy's root.
struct Entry {
    // For a folderLink this is the link's target relative to the assets root, not an absolute
    // path.
    QString resolved;
    QString relative;
    // folderLink is only produced by the static export's asset listing; the PHP export never
    // records links to folders.
    enum class Kind { folder, file, folderLink } kind;
    // Only files carry a size, so folders and links add nothing to the progress total.
    qint64 size = 0;
};

qint64 sizeOf(const QList<Entry>& entries)
{
    qint64 total = 0;
    for (const Entry& entry : entries)
        total += entry.size;
    return total;
}

// The assets folder as the router would serve it: only what resolves inside
// the assets folder and is no internal record, so a link never brings the
// project's other files or anything outside into the snapshot. A link to a
// file becomes a copy of it; a link to a folder a relative link inside the copy.
QList<Entry> assetEntries(const QString& source, const std::set<FileIdentity>& excluded, const Copier& copier)
{
    // The canonical root lets resolvedInside compare fully resolved paths even when the assets
    // path itself runs through a link.
    const QString root = QFileInfo(source).canonicalFilePath();
    QList<Entry> entries;
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        copier.checkStop();
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = path.mid(source.size() + 1);
        const auto resolved = resolvedInside(info, root);
        // Both the entry's own name and where it resolves must pass, so e.g. a link named
        // "theme.json" that points at database.json stays out.
        if (!resolved || JsonFile::isTemporaryName(info.fileName()) || isInternalAsset(relative)
            || isInternalAsset(resolved->mid(root.size() + 1)))
            continue;
        // The walk has no FollowSymlinks flag, so it does not descend into a linked folder; the
        // link is recorded and its target folder is copied under its own name.
        if (info.isSymLink() && info.isDir())
            entries.append({resolved->mid(root.size() + 1), relative, Entry::Kind::folderLink});
        else if (info.isDir())
            entries.append({*resolved, relative, Entry::Kind::folder});
        else if (!isExcludedFile(*resolved, excluded))
            entries.append({*resolved, relative, Entry::Kind::file, QFileInfo(*resolved).size()});
    }
    return entries;
}

void copyAssets(const QList<Entry>& entries, const QString& target, Copier& copier)
{
    makeFolder(target);
    for (const Entry& entry : entries) {
        const QString to = target + QLatin1Char('/') + entry.relative;
        switch (entry.kind) {
        case Entry::Kind::folderLink: {
            const QString inCopy = target + QLatin1Char('/') + entry.resolved;
            // e.g. a link "img/current" resolving to "img/v2" gives inCopy "<target>/img/v2" and
            // the link text "v2", relative to "<target>/img".
            if (::symlink(QFile::encodeName(QDir(QFileInfo(to).absolutePath()).relativeFilePath(inCopy)).constData(),
                          QFile::encodeName(to).constData())
                != 0)
                throw WebsiteExportError::fileError(QStringLiteral("Could not copy “assets/%1”.").arg(entry.relative));
            break;
        }
        case Entry::Kind::folder:
            makeFolder(to);
            break;
        case Entry::Kind::file:
            copier.copyFile(entry.resolved, to, QStringLiteral("assets/") + entry.relative);
            break;
        }
    }
}

QUrl pageUrl(const QUrl& baseUrl, const QString& slug)
{
    if (slug == QStringLiteral("index"))
        return baseUrl;
    QUrl url = baseUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + slug);
    return url;
}

// A page body from the server, or the export's error for it.
QByteArray fetchPage(QNetworkAccessManager& network, const QUrl& baseUrl, const QString& slug, const Copier& copier)
{
    QNetworkReply* reply = network.get(QNetworkRequest(pageUrl(baseUrl, slug)));
    // Owned at once, so the reply is deleted on every exit, thrown errors included.
    std::unique_ptr<QNetworkReply> owned(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    bool stopped = false;
    // The 50 ms timer polls the stop check from inside the local loop, since a stop is a callback
    // to ask, not a signal the loop could wait on.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        try {
            copier.checkStop();
        } catch (const CancellationError&) {
            stopped = true;
            // abort() finishes the reply, which quits the loop through the finished connection.
            reply->abort();
        }
    });
    poll.start(50);
    // A reply that has already finished never emits finished again, so the loop is only entered
    // while one is still pending.
    if (!reply->isFinished())
        loop.exec();
    if (stopped)
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came at all and is a transport error; any answer outside 2xx,
    // redirects included, fails the export for that slug.
    if (!status.isValid())
        throw WebsiteExportError::transport(reply->errorString());
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw WebsiteExportError::serverStatus(code, slug);
    return reply->readAll();
}

// A root-relative address of the site as the snapshot names it: pages by
// their file, assets relative to the page (every page lies at the top).
// Anything else, another site's address included, stays as written.
QString snapshotAddress(QString url, const QStringList& pages, const QString& origin)
{
    if (!origin.isEmpty() && url.startsWith(origin + QLatin1Char('/')))
        url = url.mid(origin.size());
    // Relative addresses and protocol-relative ones such as "//cdn.example/x.js" are returned
    // unchanged.
    if (!url.startsWith(QLatin1Char('/')) || url.startsWith(QStringLiteral("//")))
        return url;
    // Query and fragment are set apart and added back unchanged, so "/about#team" becomes
    // "about.html#team".
    const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    QString path = cut < 0 ? url : url.left(cut);
    const QString rest = cut < 0 ? QString() : url.mid(cut);
    static const QRegularExpression slashes(QStringLiteral("/+"));
    path.replace(slashes, QStringLiteral("/"));
    if (path.startsWith(QStringLiteral("/assets/")))
        return path.mid(1) + rest;
    // Trailing slashes are dropped but a lone "/" is kept, and it maps to index.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString slug = path == QStringLiteral("/") ? QStringLiteral("index") : path.mid(1);
    if (slug == QStringLiteral("index") || pages.contains(slug))
        return slug + QStringLiteral(".html") + rest;
    // A path that names no exported page is returned as written, query and fragment included.
    return url;
}

// The symbols of the icon sprite, for pages opened from disk: there a
// browser refuses <use> references into another file.
QString inlineSprite(const QString& assets)
{
    QFile file(assets + QStringLiteral("/corvanelle-icons.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString sprite = QString::fromUtf8(file.readAll());
    const qsizetype start = sprite.indexOf(QStringLiteral("<svg"));
    // Anything before the first "<svg", such as an XML prolog, is dropped so the sprite can sit
    // inside the body; a missing file gives an empty string, which snapshotPage takes as nothing
    // to inline.
    return start < 0 ? QString() : sprite.mid(start).trimmed();
}

QByteArray snapshotPage(const QByteArray& body, const QStringList& pages, const QUrl& baseUrl, const QString& sprite)
{
    const QString origin = baseUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString(QUrl::StripTrailingSlash);
    QString html = QString::fromUtf8(body);
    // Only quoted values preceded by whitespace are rewritten; an unquoted href=... is left as it
    // is.
    static const QRegularExpression attribute(
        QStringLiteral(R"((\s(?:href|src|action|poster|xlink:href)\s*=\s*)(["'])([^"']*)\2)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssUrl(QStringLiteral(R"(url\(\s*(["']?)([^"')]*)\1\s*\))"));
    QString out;
    qsizetype at = 0;
    for (auto it = attribute.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(html).mid(at, match.capturedStart() - at);
        // Text between matches is copied unchanged, and each value is rewritten in place between
        // its own quote characters.
        out += match.captured(1) + match.captured(2) + snapshotAddress(match.captured(3), pages, origin)
            + match.captured(2);
        at = match.capturedEnd();
    }
    out += QStringView(html).mid(at);
    html = std::move(out);
    out.clear();
    at = 0;
    // A second pass over the already rewritten HTML handles CSS url(...), quoted or not, in style
    // attributes and blocks alike.
    for (auto it = cssUrl.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(html).mid(at, match.capturedStart() - at);
        out += QStringLiteral("url(") + match.captured(1) + snapshotAddress(match.captured(2), pages, origin)
            + match.captured(1) + QLatin1Char(')');
        at = match.capturedEnd();
    }
    out += QStringView(html).mid(at);
    if (!sprite.isEmpty() && out.contains(QStringLiteral("assets/corvanelle-icons.svg#"))) {
        // Icon references become in-page fragments, and the sprite is inserted once right after
        // the opening body tag.
        out.replace(QStringLiteral("assets/corvanelle-icons.svg#"), QStringLiteral("#"));
        static const QRegularExpression bodyTag(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
        const auto match = bodyTag.match(out);
        if (match.hasMatch())
            out.insert(match.capturedEnd(), sprite);
    }
    return out.toUtf8();
}

QThreadPool* exportPool()
{
    // Never deleted: at exit nobody waits for an export.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Two threads at most, so no more than two exports run at once and later ones wait in the
        // pool's queue.
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

}  // namespace

QString exportPHPSourceNow(const AppProject& project, const QString& destination, const StopCheck& stop,
                           const ProgressReport& progress)
{
    // Refusals come first: a destination inside the project, then one that already holds an
    // index.php, both before any staging folder is made.
    refuseDestinationInsideProject(project, destination);
    if (QFileInfo::exists(destination + QStringLiteral("/index.php")))
        throw WebsiteExportError::destinationHoldsWebsite();
    // This canonical root is what resolvedInside compares against, so the project path may itself
    // be reached through a link.
    const QString root = QFileInfo(project.path()).canonicalFilePath();
    if (root.isEmpty())
        throw WebsiteExportError::fileError(QStringLiteral("The project folder “%1” is missing.").arg(project.path()));

    Copier copier(stop, progress);
    // Identities of excluded files are gathered before the walk, so hard links met during it can
    // be matched.
    const std::set<FileIdentity> excluded = excludedFiles(root);
    QList<Entry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        copier.checkStop();
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A link is kept only when it stays inside the project; it is copied
        // under its own path, as the file it points at. Both its own path and
        // the one it resolves to must pass the exclusions, so no link carries
        // the connection settings out under another name.
        const auto resolved = resolvedInside(info, root);
        if (!resolved)
            continue;
        const QString relative = path.mid(root.size() + 1);
        if (relative.isEmpty() || isExcluded(relative) || isExcluded(resolved->mid(root.size() + 1)))
            continue;
        if (info.isDir()) {
            // A linked folder inside the project is not descended into; its real folder is walked.
            if (!info.isSymLink())
                entries.append({*resolved, relative, Entry::Kind::folder});
        } else if (!isExcludedFile(*resolved, excluded)) {
            entries.append({*resolved, relative, Entry::Kind::file, QFileInfo(*resolved).size()});
        }
    }
    // The total counts copied file bytes only; the README and the config example are not counted.
    copier.setTotal(sizeOf(entries));

    Staging staging(destination);
    qsizetype copied = 0;
    for (const Entry& entry : entries) {
        const QString target = staging.path() + QLatin1Char('/') + entry.relative;
        if (entry.kind == Entry::Kind::folder) {
            makeFolder(target);
            continue;
        }
        // mkpath also makes any missing parent, so a file never depends on its folder's entry
        // having been handled first.
        makeFolder(QFileInfo(target).absolutePath());
        copier.copyFile(entry.resolved, target, entry.relative);
        ++copied;
    }
    writeText(staging.path() + QStringLiteral("/config.php.example"), configExample().toUtf8());
    // The data source is read from the project, where config.php still exists, not from the copy,
    // which left it out.
    writeText(staging.path() + QStringLiteral("/README.txt"), phpReadme(project.name, dataSourceOf(root)).toUtf8());
    // Last stop check: once commit starts, the export lands in the destination even if a stop
    // arrives.
    copier.checkStop();
    // No file is replaced here: any existing file the export would write refuses the whole commit.
    staging.commit(false, {});
    return QStringLiteral("Exported %1 as PHP source to “%2”.")
        .arg(plural(copied, "file", "files"), folderName(destination));
}

QString exportStaticHTMLNow(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                            const QString& destination, const StopCheck& stop, const ProgressReport& progress)
{
    refuseDestinationInsideProject(project, destination);
    const QString assets = project.path() + QStringLiteral("/assets");
    const QString targetAssets = destination + QStringLiteral("/assets");
    // An assets folder that is a link out of the project is not the project's.
    const QString root = QFileInfo(project.path()).canonicalFilePath();
    // hasAssets is false for a missing assets folder or one that resolves outside the project, and
    // the snapshot then has no assets folder at all.
    const bool hasAssets = QFileInfo(assets).isDir() && resolvedInside(QFileInfo(assets), root).has_value();
    // A dangling link named assets in the destination also counts as assets to replace.
    const bool replaceAssets = hasAssets && (QFileInfo::exists(targetAssets) || QFileInfo(targetAssets).isSymLink());
    // Assets there are replaced only when the README shows an earlier snapshot of ours; any other
    // assets folder refuses the export before anything is written.
    if (replaceAssets && !holdsOurSnapshot(destination))
        throw WebsiteExportError::destinationHoldsAssets();

    Copier copier(stop, progress);
    const QList<Entry> entries = hasAssets ? assetEntries(assets, excludedFiles(root), copier) : QList<Entry>();
    // e.g. 3,145,728 bytes of assets and 4 pages give a total of 3,145,728 + 4 × 262,144 =
    // 4,194,304.
    copier.setTotal(sizeOf(entries) + pages.size() * pageWeight);
    Staging staging(destination);
    if (hasAssets)
        copyAssets(entries, staging.path() + QStringLiteral("/assets"), copier);

    QNetworkAccessManager network;
    // The preview server is always local; a proxy from the environment must not see it.
    network.setProxy(QNetworkProxy::NoProxy);
    const QString sprite = hasAssets ? inlineSprite(assets) : QString();
    for (const QString& slug : pages) {
        // Pages are fetched one after another, each blocking this worker until its reply, a stop
        // or an error.
        const QByteArray body = fetchPage(network, baseUrl, slug, copier);
        // The slug is the file name unchanged, matching the "<slug>.html" addresses that
        // snapshotAddress writes into the pages.
        writeText(staging.path() + QLatin1Char('/') + slug + QStringLiteral(".html"),
                  snapshotPage(body, pages, baseUrl, sprite));
        copier.advance(pageWeight);
    }
    writeText(staging.path() + QStringLiteral("/README.txt"), staticReadme(project.name).toUtf8());
    copier.checkStop();
    // Existing files are replaced, and the old assets folder is removed whole before the new one
    // moves in, so no stale asset survives.
    staging.commit(true, hasAssets ? QStringList{QStringLiteral("assets")} : QStringList());
    return QStringLiteral("Exported %1 as HTML to “%2”.").arg(plural(pages.size(), "page", "pages"), folderName(destination));
}

QFuture<QString> exportPHPSource(const AppProject& project, const QString& destination)
{
    // project and destination are captured by value, so the job keeps its own copies after the
    // caller returns.
    return OffThread::run<QString>(exportPool(), [project, destination](const StopCheck& stop, const ProgressReport& progress) {
        return exportPHPSourceNow(project, destination, stop, progress);
    });
}

QFuture<QString> exportStaticHTML(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                                  const QString& destination)
{
    return OffThread::run<QString>(
        exportPool(), [project, pages, baseUrl, destination](const StopCheck& stop, const ProgressReport& progress) {
            return exportStaticHTMLNow(project, pages, baseUrl, destination, stop, progress);
        });
}

bool isWebsiteWork(const QString& request)
{
    static const QStringList websiteWords{
        QStringLiteral("website"),   QStringLiteral("web site"),     QStringLiteral("webpage"),
        QStringLiteral("web page"),  QStringLiteral("landing page"), QStringLiteral("page"),
        QStringLiteral("site"),      QStringLiteral("html"),         QStringLiteral("css"),
        QStringLiteral("php"),       QStringLiteral("javascript"),   QStringLiteral("ui"),
        QStringLiteral("interface"), QStringLiteral("form"),         QStringLiteral("dashboard"),
        QStringLiteral("table"),     QStringLiteral("layout"),       QStringLiteral("hero"),
        QStringLiteral("section"),   QStringLiteral("navigation"),   QStringLiteral("button"),
        QStringLiteral("component"), QStringLiteral("responsive"),   QStringLiteral("accessibility"),
        QStringLiteral("app")};
    static const QStringList workVerbs{
        QStringLiteral("build"), QStringLiteral("create"), QStringLiteral("make"),   QStringLiteral("design"),
        QStringLiteral("edit"),  QStringLiteral("update"), QStringLiteral("change"), QStringLiteral("add"),
        QStringLiteral("remove"), QStringLiteral("fix"),   QStringLiteral("style"),  QStringLiteral("implement"),
        QStringLiteral("code"),  QStringLiteral("debug")};
    // A plain substring test on the lower-cased text, so one word from either list is enough:
    // "update my resume" matches through "update", and "ui" matches inside words such as "build"
    // or "quick".
    const QString text = Text::lowercased(request);
    for (const QStringList* list : {&websiteWords, &workVerbs})
        for (const QString& word : *list)
            if (text.contains(word))
                return true;
    return false;
}

}  // namespace WebsiteExport
