// Sending one crash file to the maker's crash endpoint.

#include "services/CrashReporter.h"

#include "common/Logging.h"
#include "services/MakerEndpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// A crash file larger than this is not ours to send (the handler's files are
// far smaller); it is never read whole.
constexpr qint64 kMaxReportBytes = 1024 * 1024;
// reportIdentity looks for App, Version and OS only in this many leading lines, so later lines of
// the log cannot override them.
constexpr int kIdentityLines = 12;

// Header values come from a file anyone may have written: only printable
// ASCII may reach the User-Agent line.
QByteArray printableAscii(const QByteArray& bytes)
{
    // Every byte outside 0x20 to 0x7e is dropped, including each UTF-8 byte of a non-ASCII name:
    // "App\t/1.0" becomes "App/1.0".
    QByteArray kept;
    kept.reserve(bytes.size());
    for (const char c : bytes) {
        if (c >= 0x20 && c <= 0x7e)
            kept += c;
    }
    return kept;
}

// Shared by upload and its worker: the worker stores outcome and then releases the semaphore, and
// upload reads outcome only after acquiring in time. It is held through shared_ptr so that it
// outlives whichever side ends last.
struct Exchange {
    QSemaphore answered;
    std::atomic<CrashReporter::UploadOutcome> outcome{CrashReporter::UploadOutcome::failed};
};

}  // namespace

CrashReporter::Identity CrashReporter::currentIdentity()
{
    Identity identity;
    identity.app = QCoreApplication::applicationName();
    // Empty names and versions get fixed fallbacks, so a report never has a blank identity line.
    if (identity.app.isEmpty())
        identity.app = QStringLiteral("Varnelith");
    identity.version = QCoreApplication::applicationVersion();
    if (identity.version.isEmpty())
        identity.version = QStringLiteral("Unknown");
    identity.os = QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
    return identity;
}

CrashReporter::Identity CrashReporter::reportIdentity(const QString& text)
{
    // Starts from the running program's identity, so a line missing from the file keeps the
    // current value.
    Identity identity = currentIdentity();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && i < kIdentityLines; ++i) {
        const QString& line = lines[i];
        // Prefixes match case-sensitively with exactly one space, and the rest of the line is
        // taken as it stands; a later match within the first 12 lines replaces an earlier one.
        if (line.startsWith(QLatin1String("App: ")))
            identity.app = line.mid(5);
        else if (line.startsWith(QLatin1String("Version: ")))
            identity.version = line.mid(9);
        else if (line.startsWith(QLatin1String("OS: ")))
            identity.os = line.mid(4);
    }
    return identity;
}

CrashReporter::UploadOutcome CrashReporter::uploadOutcome(std::optional<int> status,
                                                          const std::optional<QByteArray>& body)
{
    // Anything but a 2xx status with a non-empty body is a failure, including the case of no HTTP
    // answer at all.
    if (!status || *status < 200 || *status > 299 || !body || body->isEmpty())
        return UploadOutcome::failed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return UploadOutcome::failed;
    const QJsonObject reply = document.object();
    // "ok" must be the JSON boolean true; a string "true" or the number 1 counts as failure.
    if (!reply.value(QLatin1String("ok")).isBool() || !reply.value(QLatin1String("ok")).toBool())
        return UploadOutcome::failed;
    const QJsonValue emailed = reply.value(QLatin1String("emailed"));
    // Only a boolean true for "emailed" gives emailed; anything else is plain stored.
    return emailed.isBool() && emailed.toBool() ? UploadOutcome::emailed : UploadOutcome::stored;
}

QString CrashReporter::withoutHomePath(const QString& text)
{
    const QString home = QDir::homePath();
    // An empty or root home is left alone, because replacing "/" would turn every path into "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return text;
    // Only the whole folder name: "/home/al" must not eat into "/home/alice".
    static thread_local QString pattern;
    static thread_local QRegularExpression expression;
    if (pattern != home) {
        pattern = home;
        // The lookahead allows only "/", white space, the listed punctuation or the end of text
        // after the match. With home "/home/al", "/home/al/x" becomes "~/x" while "/home/alice"
        // stays.
        expression.setPattern(QRegularExpression::escape(home) + QStringLiteral("(?![^/\\s:;'\"()\\[\\]])"));
    }
    QString result = text;
    return result.replace(expression, QStringLiteral("~"));
}

CrashReporter::UploadOutcome CrashReporter::upload(const QString& filePath, double timeoutSeconds)
{
    const std::optional<QUrl> endpoint = MakerEndpoints::current().crashUpload();
    // With no usable endpoint nothing is sent, and the file stays where it is.
    if (!endpoint)
        return UploadOutcome::failed;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxReportBytes)
        return UploadOutcome::failed;
    // Reads one byte past the limit, so a file that grew after the size check is still refused.
    const QByteArray bytes = file.read(kMaxReportBytes + 1);
    file.close();
    // An empty file is never sent and is not deleted.
    if (bytes.isEmpty() || bytes.size() > kMaxReportBytes)
        return UploadOutcome::failed;

    const QString text = QString::fromUtf8(bytes);
    const Identity identity = reportIdentity(text);
    QJsonObject members;
    members.insert(QStringLiteral("reporter"), QStringLiteral("2"));
    members.insert(QStringLiteral("app"), withoutHomePath(identity.app));
    members.insert(QStringLiteral("version"), withoutHomePath(identity.version));
    members.insert(QStringLiteral("os"), withoutHomePath(identity.os));
    // The home path is masked in every field that leaves the machine, the log text included.
    members.insert(QStringLiteral("crashlog"), withoutHomePath(text));
    const QByteArray body = QJsonDocument(members).toJson(QJsonDocument::Compact);
    const QByteArray agent = printableAscii(
        (withoutHomePath(identity.app) + QLatin1Char('/') + withoutHomePath(identity.version)).toUtf8()
        + " CrashReporter/2");

    // At least 1 ms. For example, 12.0 seconds becomes 12000 ms, which serves as the transfer
    // timeout, the worker's timer and the caller's wait.
    const int limitMs = std::max(1, static_cast<int>(timeoutSeconds * 1000));
    auto exchange = std::make_shared<Exchange>();
    const QUrl url = *endpoint;
    // The exchange has its own thread and event loop, so the caller (the
    // launch scan, or a thread that is going down with an exception) only
    // blocks and never re-enters an event loop of its own.
    std::unique_ptr<QThread> worker(QThread::create([exchange, url, body, agent, limitMs] {
        QNetworkAccessManager network;
        // A redirect is not a confirmation; the crash log goes nowhere else.
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("User-Agent", agent);
        // No cache and no cookies in either direction, so each report goes straight to the network
        // and leaves nothing stored.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(limitMs);
        QEventLoop loop;
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The timer fired first: the reply is aborted and the semaphore is never released, so the
        // caller sees no answer.
        if (!reply->isFinished()) {
            reply->abort();
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const std::optional<int> code = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
        // The outcome is stored before the release, so the caller reads it only after a successful
        // acquire.
        exchange->outcome = uploadOutcome(code, reply->readAll());
        exchange->answered.release();
    }));
    worker->setObjectName(QStringLiteral("Crash upload"));
    worker->start();
    const bool answered = exchange->answered.tryAcquire(1, limitMs);
    // The worker ends by itself at the same limit; a late answer is not read.
    worker->wait();
    if (!answered) {
        qCWarning(lcServices, "The crash report %s got no answer in time.", qUtf8Printable(filePath));
        return UploadOutcome::failed;
    }
    const UploadOutcome outcome = exchange->outcome;
    if (outcome == UploadOutcome::failed)
        qCWarning(lcServices, "The crash report %s was not accepted.", qUtf8Printable(filePath));
    // Only an accepted file is removed; a failed one stays for the next launch scan.
    if (outcome != UploadOutcome::failed)
        QFile::remove(filePath);
    return outcome;
}
