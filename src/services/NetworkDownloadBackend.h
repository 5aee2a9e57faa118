#pragma once

#include "services/QuorvexDiskImageDownloadSession.h"

class QNetworkAccessManager;
class QNetworkReply;

// Downloads through Qt's network stack: no cookies kept, no cache, redirects
// only where they do not lower the transport's safety.
class NetworkDownloadBackend : public QObject, public QuorvexDiskImageDownloadSession::Backend {
    Q_OBJECT
public:
    explicit NetworkDownloadBackend(QObject* parent = nullptr);
    ~NetworkDownloadBackend() override;

    QuorvexDiskImageDownloadSession::Transfer* start(const QNetworkRequest& request,
                                                     const QuorvexDiskImageDownloadSession::TransferEvents& events) override;

    // The file name a reply suggests: its Content-Disposition name, else the
    // last segment of its final address (folder parts are left to the caller).
    static QString suggestedFileName(const QByteArray& contentDisposition, const QUrl& finalUrl);

    QNetworkAccessManager* manager() const { return m_manager; }

private:
    QNetworkAccessManager* m_manager = nullptr;
};
