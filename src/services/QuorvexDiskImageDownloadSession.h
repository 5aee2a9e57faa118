#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkRequest;

// Downloads one update archive at a time into the user's Downloads folder,
// under a name that never overwrites a file there, and publishes its phase
// and progress. The bytes arrive through a backend (the network one, attached
// by the host view); the session alone decides where they land, checks them
// against what the feed published, and nothing it saves is unpacked or run.
class QuorvexDiskImageDownloadSession : public QObject {
    Q_OBJECT
public:
    class Phase {
    public:
        enum class Kind { idle, preparing, downloading, finished, failed, cancelled };

        Phase() = default;
        static Phase idle() { return Phase(Kind::idle); }
        static Phase preparing() { return Phase(Kind::preparing); }
        static Phase downloading() { return Phase(Kind::downloading); }
        static Phase cancelled() { return Phase(Kind::cancelled); }
        static Phase finished(const QUrl& file);
        static Phase failed(const QString& message);

        Kind kind() const { return m_kind; }
        QUrl file() const { return m_file; }           // finished only
        QString message() const { return m_message; }  // failed only
        // Equal cases, and for finished/failed equal payloads.
        bool operator==(const Phase& other) const;
        bool operator!=(const Phase& other) const { return !(*this == other); }
        QString debugText() const;

    private:
        explicit Phase(Kind kind) : m_kind(kind) {}
        Kind m_kind = Kind::idle;
        QUrl m_file;
        QString m_message;
    };

    // What the feed published about the archive; a download that differs is removed.
    struct Expected {
        std::optional<QByteArray> sha256;  // the 32-byte digest
        std::optional<qint64> size;        // in bytes
    };

    // One running transfer. After abort() (or destruction) it calls nothing
    // more; an abort is complete when abort() returns.
    class Transfer : public QObject {
    public:
        virtual void abort() = 0;
    };
    // What a backend reports for a transfer, always on the session's thread.
    struct TransferEvents {
        // The reply's headers arrived with a success status (the transfer is handed over).
        std::function<void(const QString& suggestedName)> responded;
        std::function<void(const QByteArray& bytes)> received;
        std::function<void(qint64 received, qint64 total)> progressed;  // total -1 when unknown
        std::function<void()> finished;
        std::function<void(const QString& message)> failed;
    };
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual Transfer* start(const QNetworkRequest& request, const TransferEvents& events) = 0;
    };

    // The messages a download can end with.
    static QString internalErrorText();
    static QString noDownloadsFolderText();
    static QString locationUnknownText();
    static QString mismatchText();
    // Neither a size known beforehand (the feed's or the server's) nor the feed's checksum.
    static QString unverifiedText();
    // The name used when the server suggests none that passes.
    static QString defaultFileName();

    explicit QuorvexDiskImageDownloadSession(QObject* parent = nullptr);
    ~QuorvexDiskImageDownloadSession() override;

    // The download host's address for an archive name, or none without a download setting.
    static std::optional<QUrl> diskImageURL(const QString& fileName);
    // The first path in `folder` for the last component of `suggestedFilename`
    // that is free: neither it nor its ".part" file exists (links count, even
    // dangling ones). ".tar.gz" counts as one extension.
    static QString uniqueDestination(const QString& folder, const QString& suggestedFilename);
    // The name a download is saved under: the printable characters of the
    // suggestion's last component, trimmed, when they make an archive name,
    // else defaultFileName().
    static QString savedFileName(const QString& suggestedFilename);
    // The request a download sends.
    static QNetworkRequest downloadRequest(const QUrl& url);

    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    std::optional<QUrl> lastRequestedURL() const { return m_lastRequestedURL; }
    Expected lastExpected() const { return m_lastExpected; }

    // Aborts a running transfer, then starts `url` (https, or http on 127.0.0.1).
    void start(const QUrl& url, const Expected& expected = {});
    void cancel();

    // The host view gives the session its backend while it exists; detaching
    // aborts a running transfer and removes its partial file.
    void attachBackend(std::shared_ptr<Backend> backend);
    void detachBackend();
    bool hasBackend() const { return m_backend != nullptr; }

signals:
    void phaseChanged(const QuorvexDiskImageDownloadSession::Phase& phase);
    void progressChanged(double progress);

private:
    void setPhase(const Phase& phase);
    void setProgress(double progress);
    // Stops the running transfer so that nothing it reports counts any more,
    // and removes what it wrote.
    void dropTransfer();
    void discardFiles();

    void onResponded(const QString& suggestedName);
    void onReceived(const QByteArray& bytes);
    void onProgressed(qint64 received, qint64 total);
    void onFinished();
    void onFailed(const QString& message);
    bool reserveDestination(const QString& suggestedName, QString* error);
    bool matchesExpected() const;
    // Whether the size or the content was checked against something known beforehand.
    bool isVerified() const;

    Phase m_phase;
    double m_progress = 0.0;
    std::optional<QUrl> m_lastRequestedURL;
    Expected m_lastExpected;
    std::shared_ptr<Backend> m_backend;

    QPointer<Transfer> m_transfer;
    quint64 m_transferId = 0;
    // The reserved final name and the file the bytes go to until they are complete.
    QString m_committedDestination;
    std::unique_ptr<QFile> m_partFile;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_written = 0;
    std::optional<qint64> m_declaredLength;  // the server's Content-Length
};

Q_DECLARE_METATYPE(QuorvexDiskImageDownloadSession::Phase)
