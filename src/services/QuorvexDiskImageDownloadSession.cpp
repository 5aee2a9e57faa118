/*
 * Runs a download from start() to a final phase. The request goes to the attached backend, and a
 * transfer id filters its reports so that only the current transfer counts. On the first
 * successful response, an empty final file and a ".part" sibling are created exclusively in
 * Downloads. Received bytes go to the part file while a SHA-256 and a byte count are kept. At
 * finish these are checked against the published size and checksum, or else the server's length,
 * and then the part file is renamed over the reserved name. Failure, cancel and detach delete both
 * files.
 */
#include "services/QuorvexDiskImageDownloadSession.h"

#include "common/Logging.h"
#include "services/MakerEndpoints.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Passed to setTransferTimeout: Qt aborts a transfer once no data has moved for 60 000 ms.
constexpr int kTransferTimeoutMs = 60000;
const QString kArchiveExtension = QStringLiteral(".tar.gz");

// Only '/' separates components, so "a/b/c.tar.gz" gives "c.tar.gz", and a name without '/' comes
// back whole.
QString lastComponent(const QString& name)
{
    return name.section(QLatin1Char('/'), -1);
}

// A path is taken when anything is there, a dangling link included, so an
// exclusive create never fails on a name the search called free.
bool entryExists(const QString& path)
{
    // QFileInfo::exists follows links, so a link whose target is gone reports false, and isSymLink
    // catches that case.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Both names must be free because reserveDestination creates the final file and its ".part"
// sibling, each with NewOnly.
bool nameIsFree(const QString& path)
{
    return !entryExists(path) && !entryExists(path + QStringLiteral(".part"));
}

}  // namespace

QuorvexDiskImageDownloadSession::Phase QuorvexDiskImageDownloadSession::Phase::finished(const QUrl& file)
{
    Phase phase(Kind::finished);
    phase.m_file = file;
    return phase;
}

QuorvexDiskImageDownloadSession::Phase QuorvexDiskImageDownloadSession::Phase::failed(const QString& message)
{
    Phase phase(Kind::failed);
    phase.m_message = message;
    return phase;
}

bool QuorvexDiskImageDownloadSession::Phase::operator==(const Phase& other) const
{
    if (m_kind != other.m_kind)
        return false;
    if (m_kind == Kind::finished)
        return m_file == other.m_file;
    if (m_kind == Kind::failed)
        return m_message == other.m_message;
    return true;
}

QString QuorvexDiskImageDownloadSession::Phase::debugText() const
{
    switch (m_kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::preparing: return QStringLiteral("preparing");
    case Kind::downloading: return QStringLiteral("downloading");
    case Kind::finished: return QStringLiteral("finished(%1)").arg(m_file.toString());
    case Kind::failed: return QStringLiteral("failed(%1)").arg(m_message);
    case Kind::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

QString QuorvexDiskImageDownloadSession::internalErrorText()
{
    return QStringLiteral("Download could not start (internal error).");
}

QString QuorvexDiskImageDownloadSession::noDownloadsFolderText()
{
    return QStringLiteral("Could not access your Downloads folder.");
}

QString QuorvexDiskImageDownloadSession::locationUnknownText()
{
    return QStringLiteral("Download finished but the file location is unknown.");
}

QString QuorvexDiskImageDownloadSession::mismatchText()
{
    return QStringLiteral("The downloaded file doesn\u2019t match the published update, so it was removed.");
}

QString QuorvexDiskImageDownloadSession::defaultFileName()
{
    return QStringLiteral("Varnelith.tar.gz");
}

QuorvexDiskImageDownloadSession::QuorvexDiskImageDownloadSession(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Phase>();
}

QuorvexDiskImageDownloadSession::~QuorvexDiskImageDownloadSession()
{
    // The sheet that owns the session is gone: nobody would see this download end.
    dropTransfer();
}

// Example: "  Foo " is trimmed to "Foo" and becomes the configured download base followed by
// "Foo.tar.gz". An empty name, no download setting, or an address StrictMode rejects all yield
// nullopt.
std::optional<QUrl> QuorvexDiskImageDownloadSession::diskImageURL(const QString& fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const MakerEndpoints endpoints = MakerEndpoints::current();
    if (!endpoints.updateDownload())
        return std::nullopt;
    const QUrl url(endpoints.updateDownloadURL + name + kArchiveExtension, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString QuorvexDiskImageDownloadSession::uniqueDestination(const QString& folder, const QString& suggestedFilename)
{
    const QString component = lastComponent(suggestedFilename);
    QString base = component;
    QString extension;
    // Example: "Varnelith.tar.gz" splits into base "Varnelith" and extension "tar.gz", so the
    // first candidate after a clash is "Varnelith (1).tar.gz". The size check keeps a bare
    // ".tar.gz" from giving an empty base.
    if (component.endsWith(kArchiveExtension) && component.size() > kArchiveExtension.size()) {
        base = component.chopped(kArchiveExtension.size());
        extension = kArchiveExtension.mid(1);
    } else if (const qsizetype dot = component.lastIndexOf(QLatin1Char('.')); dot > 0) {
        base = component.left(dot);
        extension = component.mid(dot + 1);
    }
    const QDir dir(folder);
    const QString first = dir.filePath(component);
    if (nameIsFree(first))
        return first;
    // The loop has no bound; it ends only when a numbered candidate and its part file are both
    // absent.
    for (int n = 1;; ++n) {
        QString name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = dir.filePath(name);
        if (nameIsFree(candidate))
            return candidate;
    }
}

QString QuorvexDiskImageDownloadSession::unverifiedText()
{
    return QStringLiteral("The download could not be verified.");
}

QString QuorvexDiskImageDownloadSession::savedFileName(const QString& suggestedFilename)
{
    // A name shows in file lists and terminals: control and format characters
    // (line breaks, escape sequences, a NUL that ends the name early, direction
    // overrides) never reach the folder.
    QString printable;
    // Example: "dir/x.tar.gz" is judged as "x.tar.gz". Each non-printable character is dropped on
    // its own, and the rest of the name is kept.
    for (const QChar c : lastComponent(suggestedFilename))
        if (c.isPrint())
            printable += c;
    const QString component = printable.trimmed();
    // Example: ".hidden.tar.gz" and "update.zip" both fall back to defaultFileName(), which then
    // goes through uniqueDestination like any other name.
    if (component.startsWith(QLatin1Char('.')) || !component.endsWith(kArchiveExtension))
        return defaultFileName();
    return component;
}

QNetworkRequest QuorvexDiskImageDownloadSession::downloadRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

void QuorvexDiskImageDownloadSession::start(const QUrl& url, const Expected& expected)
{
    // A transfer still running would otherwise keep reporting into this one.
    dropTransfer();
    // A failure here leaves m_lastRequestedURL and m_lastExpected at their earlier values, so the
    // logged address and a later retry refer to the previous start.
    if (!m_backend || !MakerEndpoints::usableAddress(url.toString(QUrl::FullyEncoded))) {
        setPhase(Phase::failed(internalErrorText()));
        return;
    }
    m_lastRequestedURL = url;
    m_lastExpected = expected;
    setPhase(Phase::preparing());
    setProgress(0.0);

    // The id is incremented before the backend starts, so each transfer has its own id and reports
    // from an earlier one fail the comparison.
    const quint64 id = ++m_transferId;
    QPointer<QuorvexDiskImageDownloadSession> self(this);
    // Every report names its transfer; one that is no longer current is ignored.
    auto current = [self, id] { return self && self->m_transfer && self->m_transferId == id; };
    TransferEvents events;
    events.responded = [self, current](const QString& name) { if (current()) self->onResponded(name); };
    events.received = [self, current](const QByteArray& bytes) { if (current()) self->onReceived(bytes); };
    events.progressed = [self, current](qint64 received, qint64 total) {
        if (current())
            self->onProgressed(received, total);
    };
    events.finished = [self, current] { if (current()) self->onFinished(); };
    events.failed = [self, current](const QString& message) { if (current()) self->onFailed(message); };
    // m_transfer is a QPointer, so it reads null if the transfer object is destroyed before the
    // session drops it.
    m_transfer = m_backend->start(downloadRequest(url), events);
    if (!m_transfer)
        setPhase(Phase::failed(internalErrorText()));
}

void QuorvexDiskImageDownloadSession::cancel()
{
    // Aborting completes before abort() returns, so the request is withdrawn
    // even before its headers came and nothing is adopted afterwards.
    dropTransfer();
    setPhase(Phase::cancelled());
}

void QuorvexDiskImageDownloadSession::attachBackend(std::shared_ptr<Backend> backend)
{
    m_backend = std::move(backend);
}

void QuorvexDiskImageDownloadSession::detachBackend()
{
    dropTransfer();
    m_backend.reset();
}

void QuorvexDiskImageDownloadSession::setPhase(const Phase& phase)
{
    // Every call emits, even when the phase equals the current one. Failures are also logged with
    // the last requested address.
    if (phase.kind() == Phase::Kind::failed)
        qCWarning(lcServices, "The download of %s failed: %s",
                  qUtf8Printable(m_lastRequestedURL ? m_lastRequestedURL->toString() : QString()),
                  qUtf8Printable(phase.message()));
    m_phase = phase;
    emit phaseChanged(m_phase);
}

void QuorvexDiskImageDownloadSession::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

void QuorvexDiskImageDownloadSession::dropTransfer()
{
    if (Transfer* transfer = m_transfer.data()) {
        // Clearing m_transfer before abort makes current() false, so any report that abort
        // triggers is ignored.
        m_transfer.clear();
        transfer->abort();
        // Reports may be running further up this stack.
        transfer->deleteLater();
    }
    discardFiles();
}

void QuorvexDiskImageDownloadSession::discardFiles()
{
    // Removes both the partial file and the reserved empty final name. On success, onFinished
    // clears these first, so a completed file is never removed here.
    if (m_partFile) {
        m_partFile->close();
        QFile::remove(m_partFile->fileName());
        m_partFile.reset();
    }
    if (!m_committedDestination.isEmpty()) {
        QFile::remove(m_committedDestination);
        m_committedDestination.clear();
    }
    m_hash.reset();
    m_written = 0;
    m_declaredLength.reset();
}

bool QuorvexDiskImageDownloadSession::reserveDestination(const QString& suggestedName, QString* error)
{
    // An empty, missing or unwritable Downloads folder fails before any name is searched.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isWritable()) {
        *error = noDownloadsFolderText();
        return false;
    }
    const QString name = savedFileName(suggestedName);
    // Another download may take the name between the search and the create;
    // the exclusive creates make the loser look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString destination = uniqueDestination(folder, name);
        QFile reserved(destination);
        // NewOnly fails if anything exists at the path, which is what makes the reservation
        // exclusive.
        if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = reserved.errorString();
            continue;
        }
        reserved.close();
        auto part = std::make_unique<QFile>(destination + QStringLiteral(".part"));
        if (!part->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = part->errorString();
            // The empty final file is removed so that the next search does not count this
            // attempt's leftover as taken.
            QFile::remove(destination);
            continue;
        }
        m_committedDestination = destination;
        m_partFile = std::move(part);
        return true;
    }
    return false;
}

void QuorvexDiskImageDownloadSession::onResponded(const QString& suggestedName)
{
    QString error;
    // The backend's suggested name is cleaned by savedFileName before any file is created.
    if (!reserveDestination(suggestedName, &error)) {
        // No destination stops the transfer.
        dropTransfer();
        setPhase(Phase::failed(error));
        return;
    }
    setPhase(Phase::downloading());
}

void QuorvexDiskImageDownloadSession::onReceived(const QByteArray& bytes)
{
    // Bytes that arrive before a destination is reserved, or after the files were discarded, are
    // dropped.
    if (!m_partFile)
        return;
    // A short write, for example on a full disk, fails the download and deletes both files.
    if (m_partFile->write(bytes) != bytes.size()) {
        const QString error = m_partFile->errorString();
        dropTransfer();
        setPhase(Phase::failed(error));
        return;
    }
    m_hash.addData(bytes);
    m_written += bytes.size();
    // More bytes than published can never match; stop filling the disk.
    if (m_lastExpected.size && m_written > *m_lastExpected.size) {
        dropTransfer();
        setPhase(Phase::failed(mismatchText()));
    }
}

void QuorvexDiskImageDownloadSession::onProgressed(qint64 received, qint64 total)
{
    // A positive server total is kept for isVerified; an unknown total arrives as -1.
    if (total > 0)
        m_declaredLength = total;
    // Example: server total -1, published size 2000 and 500 bytes received give 0.25. With neither
    // total known, progress stays 0, and qBound caps any overshoot at 1.
    if (total <= 0 && m_lastExpected.size)
        total = *m_lastExpected.size;
    if (total <= 0) {
        setProgress(0.0);
        return;
    }
    setProgress(qBound(0.0, double(received) / double(total), 1.0));
}

bool QuorvexDiskImageDownloadSession::matchesExpected() const
{
    // Each check applies only when the feed published that value. With neither published, this
    // returns true and isVerified decides.
    if (m_lastExpected.size && m_written != *m_lastExpected.size)
        return false;
    if (m_lastExpected.sha256 && m_hash.result() != *m_lastExpected.sha256)
        return false;
    return true;
}

bool QuorvexDiskImageDownloadSession::isVerified() const
{
    // A transfer that stops early ends like a whole one: only a size known
    // beforehand or the feed's checksum tells the two apart.
    if (m_lastExpected.sha256 || m_lastExpected.size)
        return true;
    // Example: the server declared 5000 bytes but 4000 were written. Without feed values, that
    // download is unverified and removed.
    return m_declaredLength && m_written == *m_declaredLength;
}

void QuorvexDiskImageDownloadSession::onFinished()
{
    // Clearing m_transfer first makes the finished transfer no longer current, so any later report
    // from it is ignored.
    Transfer* transfer = m_transfer.data();
    m_transfer.clear();
    if (transfer)
        transfer->deleteLater();
    // Reached, for example, when the transfer finishes without a response having been adopted;
    // progress is still set to 1 before the failure.
    if (m_committedDestination.isEmpty() || !m_partFile) {
        discardFiles();
        setProgress(1.0);
        setPhase(Phase::failed(locationUnknownText()));
        return;
    }
    // flush pushes buffered bytes to the file before close, and its failure becomes the download's
    // error.
    if (!m_partFile->flush()) {
        const QString error = m_partFile->errorString();
        discardFiles();
        setPhase(Phase::failed(error));
        return;
    }
    m_partFile->close();
    if (!matchesExpected()) {
        discardFiles();
        setPhase(Phase::failed(mismatchText()));
        return;
    }
    if (!isVerified()) {
        discardFiles();
        setPhase(Phase::failed(unverifiedText()));
        return;
    }
    // rename(2) replaces the reserved empty file in one step.
    const QString destination = m_committedDestination;
    if (std::rename(QFile::encodeName(m_partFile->fileName()).constData(), QFile::encodeName(destination).constData()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        discardFiles();
        setPhase(Phase::failed(error));
        return;
    }
    // The part file object is released without removal because it was renamed. Clearing
    // m_committedDestination keeps later discards from deleting the saved file.
    m_partFile.reset();
    m_committedDestination.clear();
    m_hash.reset();
    m_written = 0;
    m_declaredLength.reset();
    setProgress(1.0);
    setPhase(Phase::finished(QUrl::fromLocalFile(destination)));
}

void QuorvexDiskImageDownloadSession::onFailed(const QString& message)
{
    dropTransfer();
    setPhase(Phase::failed(message));
}
