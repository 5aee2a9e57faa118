/*
 * Runs disk image downloads over a QNetworkAccessManager that follows no redirect that lowers
 * security, and turns each reply's signals into the session's transfer events. NetworkTransfer
 * reports responded once, on the first successful headers, then received and progressed for each
 * chunk, and ends with at most one of failed or finished. m_stopped keeps any event from following
 * an abort or the end. suggestedFileName picks the file name from Content-Disposition or from the
 * final URL.
 */
#include "services/NetworkDownloadBackend.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

namespace {

using Events = QuorvexDiskImageDownloadSession::TransferEvents;

class NetworkTransfer : public QuorvexDiskImageDownloadSession::Transfer {
public:
    NetworkTransfer(QNetworkReply* reply, const Events& events) : m_reply(reply), m_events(events)
    {
        // Connections use this object as context, so they end when the transfer is destroyed.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] { respondIfReady(); });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this] { deliver(); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this] { complete(); });
    }
    ~NetworkTransfer() override
    {
        // Destruction aborts the reply first; deleteLater then frees it from the event loop
        // instead of in the middle of one of its own signals.
        abort();
        if (m_reply)
            m_reply->deleteLater();
    }

    void abort() override
    {
        // A second abort, or an abort after finish or failure, does nothing.
        if (m_stopped)
            return;
        m_stopped = true;
        if (m_reply)
            m_reply->abort();
    }

private:
    // A missing status attribute reads as 0, which counts as unsuccessful.
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    bool successful() const { return status() >= 200 && status() < 300; }

    // Headers of a redirect hop or an error page hand nothing over.
    bool respondIfReady()
    {
        if (m_stopped)
            return false;
        // responded fires once only; the headers of a 3xx hop or a 4xx or 5xx page never fire it.
        if (!m_responded && successful() && m_reply->error() == QNetworkReply::NoError) {
            m_responded = true;
            m_events.responded(NetworkDownloadBackend::suggestedFileName(
                m_reply->rawHeader("Content-Disposition"), m_reply->url()));
        }
        // False after any stop, including one made inside the responded callback.
        return m_responded && !m_stopped;
    }

    void deliver()
    {
        if (!respondIfReady())
            return;
        const QByteArray bytes = m_reply->readAll();
        if (bytes.isEmpty())
            return;
        m_events.received(bytes);
        // The received callback may abort the transfer; progress is then not reported.
        if (m_stopped)
            return;
        // Counted here rather than taken from downloadProgress, which Qt
        // throttles: a pause right after a chunk would hide that chunk.
        m_delivered += bytes.size();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // A total of -1 means no Content-Length is known.
        m_events.progressed(m_delivered, length.isValid() ? length.toLongLong() : -1);
    }

    void complete()
    {
        if (m_stopped)
            return;
        // A network error is checked before the status; either one ends the transfer with failed.
        if (m_reply->error() != QNetworkReply::NoError) {
            m_stopped = true;
            m_events.failed(m_reply->errorString());
            return;
        }
        if (!successful()) {
            m_stopped = true;
            m_events.failed(QStringLiteral("The server answered with status %1.").arg(status()));
            return;
        }
        // Reads what is left before finishing, so the last chunk is delivered and counted.
        deliver();
        // A callback inside deliver may have stopped the transfer; finished is then not sent.
        if (m_stopped)
            return;
        m_stopped = true;
        m_events.finished();
    }

    // The manager owns its replies and may go first (the host view went away).
    QPointer<QNetworkReply> m_reply;
    Events m_events;
    qint64 m_delivered = 0;
    bool m_responded = false;
    bool m_stopped = false;
};

}  // namespace

NetworkDownloadBackend::NetworkDownloadBackend(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Redirects are followed only when they do not lower security; for example, https to http is
    // refused.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkDownloadBackend::~NetworkDownloadBackend() = default;

QuorvexDiskImageDownloadSession::Transfer* NetworkDownloadBackend::start(const QNetworkRequest& request,
                                                                         const Events& events)
{
    // Works on a copy, so the caller's request is unchanged, and turns off the cache and cookies
    // for the download.
    QNetworkRequest sent = request;
    sent.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    sent.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    sent.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    sent.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The caller owns the returned transfer; deleting it aborts the download.
    return new NetworkTransfer(m_manager->get(sent), events);
}

QString NetworkDownloadBackend::suggestedFileName(const QByteArray& contentDisposition, const QUrl& finalUrl)
{
    // filename*=UTF-8''name (percent-encoded) wins over filename="name".
    static const QRegularExpression extended(QStringLiteral(R"(filename\*\s*=\s*UTF-8''([^;\s]+))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral(R"re((?:^|;)\s*filename\s*=\s*"((?:[^"\\]|\\.)*)")re"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(QStringLiteral(R"((?:^|;)\s*filename\s*=\s*([^;"\s]+))"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString header = QString::fromLatin1(contentDisposition);
    // The extended form is percent-decoded as UTF-8: "my%20disk.img" gives "my disk.img".
    if (const auto match = extended.match(header); match.hasMatch())
        return QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(1).toLatin1()));
    if (const auto match = quoted.match(header); match.hasMatch()) {
        static const QRegularExpression escape(QStringLiteral(R"(\\(.))"));
        // Each backslash pair keeps only its second character, so an escaped quote becomes a plain
        // quote.
        return match.captured(1).replace(escape, QStringLiteral("\\1"));
    }
    if (const auto match = plain.match(header); match.hasMatch())
        return match.captured(1);
    // With no filename in the header, the name is the last path segment of the final URL after
    // redirects, which may be empty.
    return finalUrl.fileName();
}
