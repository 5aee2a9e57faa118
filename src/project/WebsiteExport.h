#pragma once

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

namespace WebsiteExport {

// Copies the project's source into `destination`, leaving out the MySQL
// settings, data other than the SQLite database, and anything a symbolic link
// would bring in from outside the project. Returns the status-line report.
// Throws WebsiteExportError.
QString exportPHPSource(const AppProject& project, const QString& destination);

// Fetches each page from the running server at `baseUrl` in turn, on the
// calling thread's event loop, and writes the bodies with a copy of assets/.
// The future holds the report, or a WebsiteExportError.
QFuture<QString> exportStaticHTML(const AppProject& project, const QStringList& pages, const QUrl& baseUrl,
                                  const QString& destination);

// True when the text mentions website work: a plain substring test on the
// lower-cased text against fixed word lists, so "information" passes through "form".
bool isWebsiteWork(const QString& request);

}  // namespace WebsiteExport
