/*
 * Tests the update check: comparing version strings, reading a feed body into an outcome in its
 * pipe, colon and bare forms, carrying a published checksum and size, fetching the feed over HTTP,
 * and resolving the download address. DownloadSetting installs the maker endpoints for one scope
 * and clears them at its end. describe turns an outcome into one line, including its resolved
 * download address, so that each table case compares a single string.
 */
#include "services/MakerEndpoints.h"
#include "services/UpdateCheck.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

using Outcome = UpdateCheck::Outcome;
using Kind = Outcome::Kind;

// The cases expect this base plus Varnelith.tar.gz whenever the feed gives no usable address.
const QString kDownloads = QStringLiteral("https://downloads.example.test/");

// The download setting in force for the test.
class DownloadSetting {
public:
    explicit DownloadSetting(const QString& downloads, const QString& feed = {})
    {
        MakerEndpoints endpoints;
        endpoints.updateDownloadURL = downloads;
        endpoints.updateFeedURL = feed;
        MakerEndpoints::setForTesting(endpoints);
    }
    // Clearing the endpoints on destruction leaves no setting behind for later tests.
    ~DownloadSetting() { MakerEndpoints::setForTesting(std::nullopt); }
};

QString describe(const Outcome& outcome)
{
    switch (outcome.kind) {
    case Kind::upToDate: return QStringLiteral("up to date");
    case Kind::checkFailed: return QStringLiteral("failed: ") + outcome.message;
    case Kind::updateAvailable: {
        // The address is resolved against whatever setting is in force, so the url part depends on
        // the DownloadSetting alive at the time.
        const std::optional<QUrl> url = UpdateCheck::resolveDownloadURL(outcome.info);
        return QStringLiteral("update %1 %2 notes=%3 url=%4")
            .arg(outcome.info.version, rawValue(outcome.info.type),
                 outcome.info.releaseNotes ? QLatin1Char('[') + *outcome.info.releaseNotes + QLatin1Char(']')
                                           : QStringLiteral("none"),
                 url ? url->toString() : QStringLiteral("none"));
    }
    }
    // Reached only for a kind outside the three handled above.
    return {};
}

TEST(UpdateVersions, CompareNumberByNumber)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // The cases fix the rules: numbers compare as numbers (5.10 is newer than 5.9), 5.1 equals
    // 5.1.0, an extra non-zero part is newer, and a leading word, a minus sign, an inner blank or
    // a part too big for its number never counts as newer.
    const Case cases[] = {
        {"5.10", "5.9", true},         {"5.9", "5.10", false},     {"5.1", "5.1.0", false},
        {"5.1.0.1", "5.1.0", true},    {"6.0-beta", "5.9.9", true}, {"release6.0", "5.0.0", false},
        {"+6.0", "5.0", true},         {"", "", false},            {"5.0", "5.0", false},
        {"-1.0", "0.0", false},        {"5. 1", "5.0", false},      {"99999999999999999999.0", "1.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheck::isNewerVersion(QString::fromUtf8(c.candidate), QString::fromUtf8(c.current)), c.newer)
            << c.candidate << " vs " << c.current;
}

TEST(UpdateFeed, IsReadInItsThreeForms)
{
    DownloadSetting setting(kDownloads);
    // The address a feed gets when it has no address field or gives one other than https.
    const QString fallback = QStringLiteral("url=") + kDownloads + QStringLiteral("Varnelith.tar.gz");
    struct Case {
        const char* label;
        QByteArray body;
        QString appVersion;
        QString outcome;
    };
    // The pipe form needs at least four fields, trimmed of blanks; a type other than exactly Major
    // or Patch reads as Minor. The colon form splits at the first colon after leading colons. With
    // an empty app version, 5.0.1 counts as newer and 4.9 does not.
    const Case cases[] = {
        {"no dot", "6", "5.0", "failed: Invalid update feed format."},
        {"three fields", "6.0|Major|x", "5.0", "failed: Invalid update feed format."},
        {"empty fields", "6.0|||", "5.0", "update 6.0 Minor notes=none " + fallback},
        {"lower-case type", "6.0|major|n|", "5.0", "update 6.0 Minor notes=[n] " + fallback},
        {"patch", " 6.0 | Patch | Fixes |https://dl.example.test/x.tar.gz", "5.0",
         "update 6.0 Patch notes=[Fixes] url=https://dl.example.test/x.tar.gz"},
        {"colon", "6.0: Bug fixes", "5.0", "update 6.0 Minor notes=[Bug fixes] " + fallback},
        {"colon, no notes", "6.0:", "5.0", "update 6.0 Minor notes=none " + fallback},
        {"leading colons", "::6.0:a:b", "5.0", "update 6.0 Minor notes=[a:b] " + fallback},
        {"only colons", ":::", "5.0", "failed: Invalid update feed format."},
        {"upper-case scheme", "6.0|Major|n|HTTPS://h/x", "5.0", "update 6.0 Major notes=[n] " + fallback},
        {"ftp", "6.0|Major|n|ftp://h/x", "5.0", "update 6.0 Major notes=[n] " + fallback},
        {"plain http elsewhere", "6.0|Major|n|http://example.com/x", "5.0", "update 6.0 Major notes=[n] " + fallback},
        {"no address at all", "6.0|Major|n|not an address", "5.0", "update 6.0 Major notes=[n] " + fallback},
        {"same version", "5.2.0", "5.2", "up to date"},
        {"empty", "", "5.0", "failed: Invalid update feed format."},
        {"blanks", " \n\t ", "5.0", "failed: Invalid update feed format."},
        {"notes over lines", "6.0|Minor|line one\nline two|", "5.0",
         "update 6.0 Minor notes=[line one\nline two] " + fallback},
        {"no app version", "5.0.1", "", "update 5.0.1 Minor notes=none " + fallback},
        {"no app version, older", "4.9", "", "up to date"},
        {"invalid UTF-8", "6.0|Major|\xff|", "5.0", "failed: Could not read the update information."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(UpdateCheck::outcomeOfFeed(c.body, c.appVersion)), c.outcome) << c.label;
}

TEST(UpdateFeed, CarriesThePublishedChecksumAndSize)
{
    // The digest is built from mixed-case hex, as in the feed bodies, which must read to the same
    // bytes.
    const QByteArray digest = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
    struct Case {
        const char* label;
        QByteArray body;
        std::optional<QByteArray> sha256;
        std::optional<qint64> size;
    };
    // The checksum is the fifth pipe field and the size the sixth, both trimmed. A size that is
    // not a valid number drops only the size, a blank hash field means no checksum, and the colon
    // form carries neither.
    const Case cases[] = {
        {"both", "6.0|Major||| 00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF | 2097152", digest,
         2097152},
        {"size not a number", "6.0|Major|||00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF|-3",
         digest, std::nullopt},
        {"absent", "6.0|Major||", std::nullopt, std::nullopt},
        {"empty hash field", "6.0|Major||| |12", std::nullopt, 12},
        {"colon form", "6.0:00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Outcome outcome = UpdateCheck::outcomeOfFeed(c.body, QStringLiteral("5.0"));
        ASSERT_EQ(outcome.kind, Kind::updateAvailable) << c.label;
        EXPECT_EQ(outcome.info.sha256, c.sha256) << c.label;
        EXPECT_EQ(outcome.info.size, c.size) << c.label;
    }
}

// A checksum field that is there but no SHA-256 is a broken feed, not a feed without one.
TEST(UpdateFeed, AMalformedChecksumIsAnError)
{
    // Too few digits, a prefixed value, one digit short and one non-hex digit each fail the whole
    // check with the invalid format text.
    for (const char* body : {"6.0|Major|||0011|12", "6.0|Major|||sha256-deadbeef",
                             "6.0|Major|||00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEF",
                             "6.0|Major|||00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFG|1"}) {
        const Outcome outcome = UpdateCheck::outcomeOfFeed(body, QStringLiteral("5.0"));
        EXPECT_EQ(outcome.kind, Kind::checkFailed) << body;
        EXPECT_EQ(outcome.message, UpdateCheck::invalidFormatText()) << body;
    }
}

TEST(UpdateFeed, ReplyTable)
{
    TestSupport::ensureCoreApplication();
    LocalHttpServer server;
    // A port nothing listens on, so the fetch ends in a refused connection.
    const int closedPort = TestSupport::freePort();
    struct Case {
        const char* label;
        QString feed;
        std::optional<LocalHttpServer::Reply> reply;
        QString appVersion;
        QString outcome;
    };
    const QString feed = server.url(QStringLiteral("/updates/varnelith.txt"));
    const auto text = [](int status, const QByteArray& body) {
        LocalHttpServer::Reply reply;
        reply.status = status;
        reply.headers = {{"Content-Type", "text/plain"}};
        reply.body = body;
        return reply;
    };
    const Case cases[] = {
        {"not found", feed, text(404, "6.0"), "5.0", "failed: The update server returned an error (code 404)."},
        {"invalid UTF-8", feed, text(200, "6.0:\xc3\x28"), "5.0", "failed: Could not read the update information."},
        {"closed port", QStringLiteral("http://127.0.0.1:%1/updates/varnelith.txt").arg(closedPort), std::nullopt,
         "5.0", "failed: Connection refused"},
        {"no app version", feed, text(200, "5.0.0"), "", "up to date"},
        {"update", feed, text(200, "6.1|Major|Notes|"), "5.0",
         "update 6.1 Major notes=[Notes] url=" + kDownloads + "Varnelith.tar.gz"},
        {"no feed setting", QString(), std::nullopt, "5.0", "failed: Invalid update feed URL."},
        {"feed setting not https", QStringLiteral("http://example.com/updates/varnelith.txt"), std::nullopt, "5.0",
         "failed: Invalid update feed URL."},
    };
    for (const Case& c : cases) {
        DownloadSetting setting(kDownloads, c.feed);
        // Only cases that reach the server queue a reply; the closed port and the bad feed
        // settings send nothing to it.
        if (c.reply)
            server.enqueue(*c.reply);
        std::optional<Outcome> result;
        // The callback's context lives only for this iteration.
        QObject context;
        UpdateCheck::fetch(&context, c.appVersion, [&result](const Outcome& outcome) { result = outcome; });
        // Checked right after fetch returns, before the event loop runs, so the outcome must
        // arrive later.
        EXPECT_FALSE(result.has_value()) << c.label << ": the check must not block its caller";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); })) << c.label;
        EXPECT_EQ(describe(*result), c.outcome) << c.label;
    }
    const QList<LocalHttpServer::Request> requests = server.requests();
    // Four cases reach the server: not found, invalid UTF-8, no app version and update.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.first().method, "GET");
    EXPECT_EQ(requests.first().path, "/updates/varnelith.txt");
}

TEST(UpdateFeed, WithoutADownloadSettingOnlyAFeedAddressResolves)
{
    DownloadSetting none{QString()};
    UpdateInfo info;
    info.version = QStringLiteral("6.0");
    EXPECT_EQ(UpdateCheck::resolveDownloadURL(info), std::nullopt);
    // Blanks and a newline around the feed's address are trimmed, and an https address resolves
    // even with no download setting.
    info.downloadURL = QStringLiteral(" https://dl.example.test/Varnelith-6.0.tar.gz\n");
    EXPECT_EQ(UpdateCheck::resolveDownloadURL(info), QUrl(QStringLiteral("https://dl.example.test/Varnelith-6.0.tar.gz")));
}

}  // namespace
