#include "project/WebsiteExport.h"

#include "common/JsonFile.h"
#include "common/Text.h"
#include "project/AppProject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPromise>

#include <memory>
#include <optional>
#include <unistd.h>

namespace WebsiteExport {

namespace {

const QString staticReadmeTitle = QStringLiteral("Varnelith static export — ");

QString folderName(const QString& destination) { return QFileInfo(QDir::cleanPath(destination)).fileName(); }

QString plural(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The path with symbolic links resolved as far as it exists, the rest
// appended, so a folder that is still to be created compares correctly.
QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : rest)
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return resolved;
}

// Refused before anything is written: the PHP walk would meet its own copies,
// and the static export would delete the project's assets before copying them.
void refuseDestinationInsideProject(const AppProject& project, const QString& destination)
{
    const QString root = resolvedPath(project.path());
    const QString target = resolvedPath(destination);
    if (target == root || target.startsWith(root + QLatin1Char('/')))
        throw WebsiteExportError::destinationInsideProject();
}

void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw WebsiteExportError::fileError(QStringLiteral("Could not create the folder “%1”.").arg(path));
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!JsonFile::writeAtomically(path, bytes, &error))
        throw WebsiteExportError::fileError(error);
}

bool isExcluded(const QString& relative)
{
    static const QStringList names{QStringLiteral("config.php"), QStringLiteral("data/mysql-connection.json"),
                                   QStringLiteral(".DS_Store"), QStringLiteral("php_errors.log")};
    return names.contains(relative)
        || (relative.startsWith(QStringLiteral("data/")) && !relative.startsWith(QStringLiteral("data/project.sqlite")))
        || relative.contains(QStringLiteral("/.DS_Store"))
        // A crashed atomic write leaves a whole copy of its file (config.php too).
        || JsonFile::isTemporaryName(relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1));
}

// Where a walked entry really is: its path with every link resolved, or
// nothing when it leads out of `root` (or nowhere). A FIFO or device is no
// file to copy (a FIFO would block the export).
std::optional<QString> resolvedInside(const QFileInfo& info, const QString& root)
{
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

QString phpReadme(const QString& projectName)
{
    return QStringList{
        QStringLiteral("Varnelith PHP export — ") + projectName,
        QString(),
        QStringLiteral("This folder is the complete website source: standard PHP plus the"),
        QStringLiteral("Corvanelle assets in assets/."),
        QString(),
        QStringLiteral("Running it: any PHP 8.3+ host or local server works. As exported,"),
        QStringLiteral("the site runs on SQLite (data/project.sqlite, included). To use"),
        QStringLiteral("MySQL instead, rename config.php.example to config.php and fill in"),
        QStringLiteral("your database details."),
        QString(),
        QStringLiteral("Your MySQL credentials are never exported."),
    }
        .join(QLatin1Char('\n'));
}

QString staticReadme(const QString& projectName)
{
    return QStringList{
        staticReadmeTitle + projectName,
        QString(),
        QStringLiteral("This folder is a read-only snapshot of your website: every page as"),
        QStringLiteral("plain HTML, with the data as it was at export time."),
        QString(),
        QStringLiteral("Viewing: serve this folder with any static file server (for example"),
        QStringLiteral("`python3 -m http.server` here, or drop it on any web host) and open"),
        QStringLiteral("index.html. Pages reference /assets/... from this folder's root."),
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
    return readme.open(QIODevice::ReadOnly)
        && QString::fromUtf8(readme.readLine()).startsWith(staticReadmeTitle);
}

// The assets folder copied as a whole, as the router would serve it: only
// what resolves inside the assets folder, so a link never brings the
// project's other files or anything outside into the snapshot. A link to a
// file becomes a copy of it; a link to a folder a relative link inside the copy.
void copyAssets(const QString& source, const QString& target)
{
    const QString root = QFileInfo(source).canonicalFilePath();
    makeFolder(target);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const auto resolved = resolvedInside(info, root);
        if (!resolved || JsonFile::isTemporaryName(info.fileName()))
            continue;
        const QString to = target + path.mid(source.size());
        bool ok = true;
        if (info.isSymLink() && info.isDir()) {
            const QString inCopy = target + resolved->mid(root.size());
            ok = ::symlink(QFile::encodeName(QDir(QFileInfo(to).absolutePath()).relativeFilePath(inCopy)).constData(),
                           QFile::encodeName(to).constData())
                == 0;
        } else if (info.isDir()) {
            ok = QDir().mkpath(to);
        } else {
            ok = QFile::copy(*resolved, to);
        }
        if (!ok)
            throw WebsiteExportError::fileError(QStringLiteral("Could not copy “%1”.").arg(path));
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

// Fetches the pages one after the other on the event loop of the thread that
// made it, then settles the promise and deletes itself.
class StaticExportJob : public QObject {
public:
    StaticExportJob(QPromise<QString> promise, QStringList pages, QUrl baseUrl, QString destination, QString report,
                    QString readme)
        : m_promise(std::move(promise)), m_pages(std::move(pages)), m_baseUrl(std::move(baseUrl)),
          m_destination(std::move(destination)), m_report(std::move(report)), m_readme(std::move(readme))
    {
        // The preview server is always local; a proxy from the environment must not see it.
        m_network.setProxy(QNetworkProxy::NoProxy);
    }

    void next()
    {
        if (m_index == m_pages.size()) {
            finish([&] {
                writeText(m_destination + QStringLiteral("/README.txt"), m_readme.toUtf8());
                m_promise.addResult(m_report);
            });
            return;
        }
        QNetworkReply* reply = m_network.get(QNetworkRequest(pageUrl(m_baseUrl, m_pages[m_index])));
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            const QString slug = m_pages[m_index];
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                const QString error = reply->errorString();
                finish([&] { throw WebsiteExportError::transport(error); });
                return;
            }
            const int code = status.toInt();
            const QByteArray body = reply->readAll();
            if (code < 200 || code > 299) {
                finish([&] { throw WebsiteExportError::serverStatus(code, slug); });
                return;
            }
            QString error;
            if (!JsonFile::writeAtomically(m_destination + QLatin1Char('/') + slug + QStringLiteral(".html"), body,
                                           &error)) {
                finish([&] { throw WebsiteExportError::fileError(error); });
                return;
            }
            ++m_index;
            next();
        });
    }

private:
    template <typename Step>
    void finish(Step step)
    {
        try {
            step();
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
        deleteLater();
    }

    QPromise<QString> m_promise;
    QStringList m_pages;
    QUrl m_baseUrl;
    QString m_destination;
    QString m_report;
    QString m_readme;
    QNetworkAccessManager m_network;
    qsizetype m_index = 0;
};

}  // namespace

QString exportPHPSource(const AppProject& project, const QString& destination)
{
    refuseDestinationInsideProject(project, destination);
    if (QFileInfo::exists(destination + QStringLiteral("/index.php")))
        throw WebsiteExportError::destinationHoldsWebsite();
    makeFolder(destination);

    const QString root = QFileInfo(project.path()).canonicalFilePath();
    if (root.isEmpty())
        throw WebsiteExportError::fileError(QStringLiteral("The project folder “%1” is missing.").arg(project.path()));
    qsizetype copied = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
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
        const QString target = destination + QLatin1Char('/') + relative;
        if (info.isDir()) {
            // A linked folder inside the project is not descended into; its real folder is walked.
            if (!info.isSymLink())
                makeFolder(target);
            continue;
        }
        makeFolder(QFileInfo(target).absolutePath());
        if (!QFile::copy(*resolved, target))
            throw WebsiteExportError::fileError(
                QStringLiteral("Could not copy “%1” to “%2”.").arg(relative, folderName(destination)));
        ++copied;
    }
    writeText(destination + QStringLiteral("/config.php.example"), configExample().toUtf8());
    writeText(destination + QStringLiteral("/README.txt"), phpReadme(project.name).toUtf8());
    return QStringLiteral("Exported %1 as PHP source to “%2”.")
        .arg(plural(copied, "file", "files"), folderName(destination));
}

QFuture<QString> exportStaticHTML(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                                  const QString& destination)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    try {
        refuseDestinationInsideProject(project, destination);
        const QString assets = project.path() + QStringLiteral("/assets");
        const QString targetAssets = destination + QStringLiteral("/assets");
        // An assets folder that is a link out of the project is not the project's.
        const QString root = QFileInfo(project.path()).canonicalFilePath();
        const bool hasAssets = QFileInfo(assets).isDir() && resolvedInside(QFileInfo(assets), root).has_value();
        const bool replaceAssets = hasAssets && (QFileInfo::exists(targetAssets) || QFileInfo(targetAssets).isSymLink());
        if (replaceAssets && !holdsOurSnapshot(destination))
            throw WebsiteExportError::destinationHoldsAssets();
        makeFolder(destination);
        if (hasAssets) {
            if (QFileInfo(targetAssets).isSymLink())
                QFile::remove(targetAssets);
            else
                QDir(targetAssets).removeRecursively();
            copyAssets(assets, targetAssets);
        }
    } catch (...) {
        promise.setException(std::current_exception());
        promise.finish();
        return future;
    }
    auto* job = new StaticExportJob(
        std::move(promise), pages, baseUrl, destination,
        QStringLiteral("Exported %1 as HTML to “%2”.").arg(plural(pages.size(), "page", "pages"), folderName(destination)),
        staticReadme(project.name));
    job->next();
    return future;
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
    const QString text = Text::lowercased(request);
    for (const QStringList* list : {&websiteWords, &workVerbs})
        for (const QString& word : *list)
            if (text.contains(word))
                return true;
    return false;
}

}  // namespace WebsiteExport
