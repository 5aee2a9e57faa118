#pragma once

#include "common/CancellationError.h"
#include "common/Error.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

struct AppProject;

// How a project leaves the application: a copy of its PHP source, or a
// snapshot of every page as the running site renders it.
enum class WebsiteExportKind { html, php };

class WebsiteExportError : public VarnelithError {
public:
    enum class Case { destinationHoldsWebsite, destinationInsideProject, destinationHoldsAssets, fileError,
                      serverStatus, transport };

    static WebsiteExportError destinationHoldsWebsite()
    {
        return {Case::destinationHoldsWebsite,
                QStringLiteral("The chosen folder already contains a website. Pick an empty folder.")};
    }
    static WebsiteExportError destinationInsideProject()
    {
        return {Case::destinationInsideProject,
                QStringLiteral("The export can’t go into the project’s own folder. Pick a folder outside it.")};
    }
    static WebsiteExportError destinationHoldsAssets()
    {
        return {Case::destinationHoldsAssets,
                QStringLiteral("The chosen folder already has an “assets” folder that is not from a static export. "
                               "Pick an empty folder.")};
    }
    static WebsiteExportError fileError(const QString& detail) { return {Case::fileError, detail}; }
    static WebsiteExportError serverStatus(int status, const QString& slug)
    {
        return {Case::serverStatus, QStringLiteral("The server returned %1 for “%2”.").arg(status).arg(slug)};
    }
    static WebsiteExportError transport(const QString& detail) { return {Case::transport, detail}; }

    Case kind() const { return m_case; }

private:
    WebsiteExportError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}
    Case m_case;
};

// Both exports write into a staging folder inside the destination and move
// its contents into place only once everything is there: an export that
// fails or is stopped leaves the destination as it found it.
namespace WebsiteExport {

// Copies the project's source into `destination`, leaving out the MySQL
// settings (and every hard link to them), data other than the SQLite
// database, page backups, the manifest, and anything a symbolic link would
// bring in from outside the project. Blocks; polls `stop` (then throws
// CancellationError) and reports bytes copied. Returns the status-line
// report; throws WebsiteExportError.
QString exportPHPSourceNow(const AppProject& project, const QString& destination, const StopCheck& stop = {},
                           const ProgressReport& progress = {});

// Fetches each page from the running server at `baseUrl` in turn and writes
// the bodies, their links and asset references made relative so the
// snapshot works from any folder, with a copy of assets/ less the site's
// internal records. Blocks (on a local event loop for the requests).
QString exportStaticHTMLNow(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                            const QString& destination, const StopCheck& stop = {},
                            const ProgressReport& progress = {});

// The same on a thread of their own: cancelling the future stops the export,
// and its progress runs from 0 to 1000.
QFuture<QString> exportPHPSource(const AppProject& project, const QString& destination);
QFuture<QString> exportStaticHTML(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                                  const QString& destination);

// True when the text mentions website work: a plain substring test on the
// lower-cased text against fixed word lists, so "information" passes through "form".
bool isWebsiteWork(const QString& request);

}  // namespace WebsiteExport
