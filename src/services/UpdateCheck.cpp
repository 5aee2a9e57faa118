/*
 * Turns the maker's update feed into an outcome. fetch sends one uncached GET through a network
 * manager made for that check alone, packs the HTTP status, the transport error and the body into
 * a Reply, and hands it to outcome. outcome judges the status first; only a 2xx reply reaches
 * outcomeOfFeed, which parses the body. The body takes one of three shapes: pipe-separated fields
 * (version, type, notes, address, then an optional SHA-256 and size), "version:notes", or a bare
 * version. isNewerVersion compares dotted numeric parts, and resolveDownloadURL picks the feed's
 * address or falls back to the session's disk-image address.
 */
#include "services/UpdateCheck.h"

#include "common/Logging.h"
#include "common/Text.h"
#include "services/MakerEndpoints.h"
#include "services/QuorvexDiskImageDownloadSession.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

namespace {

// The request is aborted when no bytes move for this many milliseconds (60 s), not when the whole
// transfer takes longer.
constexpr int kTransferTimeoutMs = 60000;

// Each part a signed 64-bit number written with digits only; others are dropped.
QList<qint64> versionParts(const QString& version)
{
    // A part must be only digits with an optional sign, so "1.2.0-beta" yields [1, 2] because
    // "0-beta" fails the pattern.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        // A dropped part shifts the later parts left: "1.x.3" gives [1, 3] and so compares equal
        // to "1.3".
        if (!number.match(part).hasMatch())
            continue;
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        // toLongLong clears ok for digits beyond qint64's range, so an overflowing part is dropped
        // as well.
        if (ok)
            parts.append(value);
    }
    return parts;
}

// Accepts exactly 64 hex digits in either case and returns the 32 decoded bytes. An empty, shorter
// or longer field gives none.
std::optional<QByteArray> publishedHash(const QString& field)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(field).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(field.toLatin1());
}

// Only plain decimal digits count, so "+5" and "-1" give none even though toLongLong alone would
// accept them. A number beyond qint64 gives none through ok, and an empty field gives none.
std::optional<qint64> publishedSize(const QString& field)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    if (!digits.match(field).hasMatch() || !ok)
        return std::nullopt;
    return value;
}

}  // namespace

QString UpdateCheck::invalidFeedURLText() { return QStringLiteral("Invalid update feed URL."); }
QString UpdateCheck::noResponseText() { return QStringLiteral("No response from the update server."); }
QString UpdateCheck::serverErrorText(int status)
{
    return QStringLiteral("The update server returned an error (code %1).").arg(status);
}
QString UpdateCheck::unreadableText() { return QStringLiteral("Could not read the update information."); }
QString UpdateCheck::invalidFormatText() { return QStringLiteral("Invalid update feed format."); }
QString UpdateCheck::missingDownloadLinkText()
{
    return QStringLiteral("The download link for this update is missing or invalid.");
}
// outcomeOfFeed compares against this when the caller passes an empty version.
QString UpdateCheck::fallbackVersion() { return QStringLiteral("5.0.0"); }

UpdateCheck::Outcome UpdateCheck::outcome(const Reply& reply, const QString& appVersion)
{
    // A reply with a status is judged by it, although Qt reports 4xx and 5xx
    // as transport errors too.
    if (reply.status) {
        // Any status outside 200–299, such as 404 or 503, fails with that code in the text, even
        // when the reply carried a body.
        if (*reply.status < 200 || *reply.status > 299)
            return Outcome::failed(serverErrorText(*reply.status));
        return outcomeOfFeed(reply.body, appVersion);
    }
    // Without a status, the transport's own description becomes the message. A reply with neither
    // gets the no-response text.
    if (!reply.transportError.isEmpty())
        return Outcome::failed(reply.transportError);
    return Outcome::failed(noResponseText());
}

UpdateCheck::Outcome UpdateCheck::outcomeOfFeed(const QByteArray& body, const QString& appVersion)
{
    // A body that decodeUtf8 cannot decode fails here, before any format check.
    const std::optional<QString> decoded = Text::decodeUtf8(body);
    if (!decoded)
        return Outcome::failed(unreadableText());
    const QString feed = decoded->trimmed();
    // With an empty appVersion, only a feed version above 5.0.0 counts as newer.
    const QString current = appVersion.isEmpty() ? fallbackVersion() : appVersion;

    QString version, typeText, notes, address;
    std::optional<QByteArray> hash;
    std::optional<qint64> size;
    // The pipe test comes first, so a pipe feed whose notes contain colons is still split on the
    // pipes.
    if (feed.contains(QLatin1Char('|'))) {
        const QStringList fields = feed.split(QLatin1Char('|'));
        // "2.0|Major|notes" has three fields and fails. The fifth and sixth fields are optional,
        // and any fields after them are ignored.
        if (fields.size() < 4)
            return Outcome::failed(invalidFormatText());
        version = fields[0].trimmed();
        typeText = fields[1].trimmed();
        notes = fields[2].trimmed();
        address = fields[3].trimmed();
        // A checksum field that is there must be one: ignoring it would skip the check.
        const QString hashField = fields.value(4).trimmed();
        hash = publishedHash(hashField);
        if (!hashField.isEmpty() && !hash)
            return Outcome::failed(invalidFormatText());
        // fields.value gives an empty string for a missing index, so a missing or malformed size
        // leaves size absent instead of failing the feed.
        size = publishedSize(fields.value(5).trimmed());
    } else if (feed.contains(QLatin1Char(':'))) {
        // Leading colons are skipped: "::1.2:notes" gives version "1.2" and notes "notes". A feed
        // made only of colons fails.
        qsizetype start = 0;
        while (start < feed.size() && feed[start] == QLatin1Char(':'))
            ++start;
        if (start == feed.size())
            return Outcome::failed(invalidFormatText());
        const qsizetype split = feed.indexOf(QLatin1Char(':'), start);
        // Without a further colon, the rest of the feed is the version and the notes stay empty.
        version = (split < 0 ? feed.mid(start) : feed.mid(start, split - start)).trimmed();
        if (split >= 0)
            notes = feed.mid(split + 1).trimmed();
    } else {
        // A bare feed is taken whole as the version. The dot check below rejects a word with no
        // dot.
        version = feed;
    }
    // A version needs at least one dot, so "2" fails as an invalid format instead of being
    // compared.
    if (version.isEmpty() || !version.contains(QLatin1Char('.')))
        return Outcome::failed(invalidFormatText());
    // Equal and older versions are up to date. For example, "1.2" against a running "1.2.0"
    // compares equal.
    if (!isNewerVersion(version, current))
        return Outcome::upToDate();

    UpdateInfo info;
    info.version = version;
    // Any type text other than exactly "Major" or "Patch", an empty one included, becomes minor.
    info.type = typeText == QLatin1String("Major") ? UpdateType::major
        : typeText == QLatin1String("Patch")       ? UpdateType::patch
                                                   : UpdateType::minor;
    // Empty notes leave releaseNotes absent.
    if (!notes.isEmpty())
        info.releaseNotes = notes;
    // The colon and bare forms leave the address empty. Whether an address is usable is decided
    // later, by resolveDownloadURL.
    info.downloadURL = address;
    info.sha256 = hash;
    info.size = size;
    return Outcome::available(info);
}

// Pads the shorter list with zeros and compares numbers, not text. "1.10" is newer than "1.9"
// because 10 > 9, while "1.2" against "1.2.0" is equal and so not newer.
bool UpdateCheck::isNewerVersion(const QString& candidate, const QString& current)
{
    QList<qint64> a = versionParts(candidate);
    QList<qint64> b = versionParts(current);
    while (a.size() < b.size())
        a.append(0);
    while (b.size() < a.size())
        b.append(0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

std::optional<QUrl> UpdateCheck::resolveDownloadURL(const UpdateInfo& info)
{
    const QString text = info.downloadURL.trimmed();
    // The scheme must be written exactly so (QUrl would lower-case it), and
    // only addresses the download may fetch count.
    if (text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://"))) {
        if (const std::optional<QUrl> url = MakerEndpoints::usableAddress(text))
            return url;
    }
    // Any other text, including the empty address of the colon and bare forms or an http(s)
    // address that usableAddress rejects, falls back to the disk-image address for "Varnelith".
    return QuorvexDiskImageDownloadSession::diskImageURL(QStringLiteral("Varnelith"));
}

void UpdateCheck::fetch(QObject* context, const QString& appVersion, std::function<void(const Outcome&)> done)
{
    // Even without a usable feed address, done is queued through context's event loop, so it never
    // runs before fetch returns.
    const std::optional<QUrl> feed = MakerEndpoints::current().updateFeed();
    if (!feed) {
        QMetaObject::invokeMethod(context, [done] { done(Outcome::failed(invalidFeedURLText())); },
                                  Qt::QueuedConnection);
        return;
    }
    // Each check has a manager of its own: two checks share nothing.
    auto* manager = new QNetworkAccessManager(context);
    QNetworkRequest request(*feed);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The cache is bypassed for both loading and saving, so every check reaches the server and
    // stores nothing.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = manager->get(request);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, manager, appVersion, done] {
        Reply answer;
        // A transport failure such as a timeout has no HTTP status, which leaves answer.status
        // empty and sends outcome to the transport error.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            answer.status = status.toInt();
        if (reply->error() != QNetworkReply::NoError)
            answer.transportError = reply->errorString();
        answer.body = reply->readAll();
        // deleteLater, not delete, because the reply is still emitting finished. The reply is the
        // manager's child and goes with it.
        manager->deleteLater();
        const Outcome result = outcome(answer, appVersion);
        // Only failures are logged; available and upToDate outcomes reach done without a log line.
        if (result.kind == Outcome::Kind::checkFailed)
            qCWarning(lcServices, "The update check failed: %s", qUtf8Printable(result.message));
        done(result);
    });
}
