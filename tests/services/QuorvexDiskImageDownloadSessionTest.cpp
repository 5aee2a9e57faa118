/*
 * Exercises QuorvexDiskImageDownloadSession against a local HTTP server through a shared
 * NetworkDownloadBackend, along with its static helpers for the download address, the saved file
 * name and a free destination. Each fixture test gets its own Downloads folder from
 * DownloadsFolder, a session with the backend attached in SetUp, and a record of every phase and
 * progress announcement. A test starts a transfer, waits until the phase is finished, failed or
 * cancelled, then checks the announcements, the folder contents and the requests the server saw.
 * linger sends a probe through the same backend, so any report still queued from an earlier
 * transfer arrives before a test asserts that nothing more was heard.
 */
#include "services/NetworkDownloadBackend.h"
#include "services/MakerEndpoints.h"
#include "services/QuorvexDiskImageDownloadSession.h"
#include "support/EventMarks.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include "DownloadTesting.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Session = QuorvexDiskImageDownloadSession;
using Reply = LocalHttpServer::Reply;
using namespace DownloadTesting;

// Finished, failed and cancelled are the end phases; preparing and downloading still count as
// running.
bool settled(const Session& session)
{
    const auto kind = session.phase().kind();
    return kind == Session::Phase::Kind::finished || kind == Session::Phase::Kind::failed ||
           kind == Session::Phase::Kind::cancelled;
}

// Expected texts are built from the session's own Phase constructors, so the tests compare
// debugText without spelling out its format.
QString finishedText(const QString& path)
{
    return Session::Phase::finished(QUrl::fromLocalFile(path)).debugText();
}

QString failedText(const QString& message)
{
    return Session::Phase::failed(message).debugText();
}

// A session with the network backend, a Downloads folder and a download host on 127.0.0.1.
class DownloadSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        // Only the fixture's session gets the backend here. Sessions built inside tests attach it
        // themselves, and OnlySafeAddressesAreFetched makes one without it on purpose.
        session.attachBackend(backend);
    }

    // Polls for an end phase for up to 20 seconds by default; false means the session never
    // settled.
    bool waitSettled(int timeoutMs = 20000)
    {
        return TestSupport::waitUntil([this] { return settled(session); }, timeoutMs);
    }
    // Lets late reports arrive, if any would: a transfer of the test's own
    // through the same backend, answered. The backend's network thread hands
    // over its replies' reports in order, so whatever an earlier transfer
    // still had to report has been delivered by then.
    bool linger()
    {
        QNetworkReply* probe = backend->manager()->get(QNetworkRequest(QUrl(server.url(QStringLiteral("/probe")))));
        const bool answered = TestSupport::waitUntil([probe] { return probe->isFinished(); });
        // The probe reply is released whether or not it finished in time.
        probe->deleteLater();
        return answered;
    }

    LocalHttpServer server;
    DownloadsFolder downloads;
    // One backend is shared by the fixture session and by every session a test builds, so linger
    // always probes the manager those transfers used.
    std::shared_ptr<NetworkDownloadBackend> backend = std::make_shared<NetworkDownloadBackend>();
    Session session;
    // Declared after the session so it connects to an existing object and is destroyed before it.
    // The Downloads folder, declared earlier still, outlives both.
    Announcements announced{session};
};

TEST(DownloadAddress, IsTheDownloadSettingPlusTheTrimmedNameAndTheArchiveExtension)
{
    struct Case {
        const char* label;
        QString setting;
        QString name;
        std::optional<QString> url;
    };
    const QString host = QStringLiteral("https://downloads.example.test/releases/");
    // The address is the download setting (https with a closing "/") followed by the trimmed name
    // and ".tar.gz". For example, " Varnelith\n" becomes host + "Varnelith.tar.gz". An empty or
    // blank name, no setting, a setting without the slash, plain http to another host, or a name
    // with a space all give nothing.
    const Case cases[] = {
        {"padded name", host, QStringLiteral(" Varnelith\n"), host + QStringLiteral("Varnelith.tar.gz")},
        {"empty name", host, QString(), std::nullopt},
        {"blank name", host, QStringLiteral("  "), std::nullopt},
        {"no download setting", QString(), QStringLiteral("Varnelith"), std::nullopt},
        {"setting without the final slash", QStringLiteral("https://downloads.example.test/releases"),
         QStringLiteral("Varnelith"), std::nullopt},
        {"plain http elsewhere", QStringLiteral("http://downloads.example.test/"), QStringLiteral("Varnelith"),
         std::nullopt},
        {"name that is no address", host, QStringLiteral("Var nelith"), std::nullopt},
    };
    for (const Case& c : cases) {
        MakerEndpoints endpoints;
        endpoints.updateDownloadURL = c.setting;
        MakerEndpoints::setForTesting(endpoints);
        const std::optional<QUrl> url = Session::diskImageURL(c.name);
        // The override is cleared before the assertions, so a failing ASSERT cannot leave it set
        // for the next case.
        MakerEndpoints::setForTesting(std::nullopt);
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.label;
        if (url) {
            EXPECT_EQ(url->toString(), *c.url) << c.label;
        }
    }
}

TEST(DownloadNames, AreFreeInTheFolderAndAlwaysArchivesOfOurs)
{
    TestSupport::TempDir folder;
    struct Unique {
        const char* label;
        QStringList present;
        QString suggested;
        QString expected;
    };
    // uniqueDestination counts up " (n)" before the extension, treating ".tar.gz" as one
    // extension. With Varnelith.tar.gz and Varnelith (1).tar.gz present, the answer is Varnelith
    // (2).tar.gz. Folder parts of the suggestion are dropped, and a leftover ".part" file also
    // holds the plain name.
    const Unique unique[] = {
        {"free", {}, QStringLiteral("Varnelith.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {"two taken", {QStringLiteral("Varnelith.tar.gz"), QStringLiteral("Varnelith (1).tar.gz")},
         QStringLiteral("Varnelith.tar.gz"), QStringLiteral("Varnelith (2).tar.gz")},
        {"no extension", {QStringLiteral("notes")}, QStringLiteral("notes"), QStringLiteral("notes (1)")},
        {"single extension", {QStringLiteral("a.zip")}, QStringLiteral("a.zip"), QStringLiteral("a (1).zip")},
        {"folder parts dropped", {}, QStringLiteral("a/b/../Varnelith.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {"a partial file holds the name", {QStringLiteral("Varnelith.tar.gz.part")}, QStringLiteral("Varnelith.tar.gz"),
         QStringLiteral("Varnelith (1).tar.gz")},
    };
    for (const Unique& c : unique) {
        // A fresh directory per case keeps names written by earlier cases from counting as taken.
        TestSupport::TempDir dir;
        for (const QString& name : c.present)
            dir.write(name, "x");
        EXPECT_EQ(Session::uniqueDestination(dir.path(), c.suggested), dir.file(c.expected)) << c.label;
    }

    // A dangling link is a taken name: creating a file there would fail, or follow it.
    QFile::link(folder.file(QStringLiteral("nowhere")), folder.file(QStringLiteral("Varnelith.tar.gz")));
    EXPECT_EQ(Session::uniqueDestination(folder.path(), QStringLiteral("Varnelith.tar.gz")),
              folder.file(QStringLiteral("Varnelith (1).tar.gz")));

    struct Saved {
        QString suggested;
        QString expected;
    };
    // savedFileName keeps a suggestion only if, after dropping folder parts, non-printable
    // characters and outer spaces, it is a plain name ending in ".tar.gz" with a visible stem.
    // Anything else becomes Varnelith.tar.gz. For example, "\r\n.tar.gz" shrinks to the hidden
    // ".tar.gz" and is replaced, while accented and CJK letters survive.
    const Saved saved[] = {
        {QStringLiteral("a/b/../Varnelith.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("Varnelith-6.1.tar.gz"), QStringLiteral("Varnelith-6.1.tar.gz")},
        {QStringLiteral("evil.sh"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral(".tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral(".hidden.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("setup.tar.gz.sh"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("dir/"), QStringLiteral("Varnelith.tar.gz")},
        {QString(), QStringLiteral("Varnelith.tar.gz")},
        // Only printable characters are kept: a terminal or a file list shows the name as it is.
        {QStringLiteral("x\n\x1b[31m.tar.gz"), QStringLiteral("x[31m.tar.gz")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral(".tar.gz"), QStringLiteral("x.tar.gz")},
        {QStringLiteral("Update\u202Ezg.rat.tar.gz"), QStringLiteral("Updatezg.rat.tar.gz")},
        {QStringLiteral(" Varnelith 6.tar.gz "), QStringLiteral("Varnelith 6.tar.gz")},
        {QStringLiteral("\r\n.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("\x7f.hidden.tar.gz"), QStringLiteral("Varnelith.tar.gz")},
        {QStringLiteral("a\u00e9\u4e2d.tar.gz"), QStringLiteral("a\u00e9\u4e2d.tar.gz")},
    };
    for (const Saved& c : saved)
        EXPECT_EQ(Session::savedFileName(c.suggested), c.expected) << c.suggested.toStdString();
}

TEST_F(DownloadSessionTest, ASlowArchiveArrivesWholeAndChecked)
{
    const QByteArray body = archiveBytes(2 * 1024 * 1024);
    // 2 MiB sent in 64 KiB chunks 15 ms apart, 32 chunks in all, with no declared length.
    server.enqueue(slowReply(body, 64 * 1024, 15));
    // The expected hash and size let the session check the archive; the size also gives the
    // progress fraction.
    session.start(QUrl(server.url(QStringLiteral("/releases/Varnelith.tar.gz"))), {sha256(body), body.size()});
    ASSERT_TRUE(waitSettled());

    const QString saved = downloads.file(QStringLiteral("Varnelith.tar.gz"));
    EXPECT_EQ(announced.phases(), (QStringList{QStringLiteral("preparing"), QStringLiteral("downloading"),
                                               finishedText(saved)}));
    const QList<double> progress = announced.progress();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    // Progress never moves backwards and ends exactly at 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << progress.size();
    // The feed's size gives a fraction while the total is unknown.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0.2 && p < 0.8; }));
    EXPECT_EQ(TestSupport::readFile(saved), body);
    // Only the final file remains; no partial file is left next to it.
    EXPECT_EQ(downloads.entries(), QStringList{QStringLiteral("Varnelith.tar.gz")});
    // The saved archive has no execute bit for anyone.
    EXPECT_EQ(QFileInfo(saved).permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther), 0);
}

TEST_F(DownloadSessionTest, AnArchiveThatDiffersFromTheFeedIsRemoved)
{
    const QByteArray body = archiveBytes(256 * 1024);
    QByteArray wrongHash = sha256(body);
    // Flipping the lowest bit of the first byte makes a hash that differs from the real one by a
    // single bit.
    wrongHash[0] = char(wrongHash[0] ^ 1);
    struct Case {
        const char* label;
        Session::Expected expected;
        bool kept;
        bool declaredLength;  // Content-Length sent, else chunked without a length
        const char* failure;  // none: the mismatch text
    };
    const char* unverified = "The download could not be verified.";
    const Case cases[] = {
        {"wrong hash", {wrongHash, body.size()}, false, false, nullptr},
        {"hash only, wrong", {wrongHash, std::nullopt}, false, false, nullptr},
        {"size one byte short", {sha256(body), body.size() - 1}, false, false, nullptr},
        {"size larger than sent", {std::nullopt, body.size() * 2}, false, false, nullptr},
        {"right hash only", {sha256(body), std::nullopt}, true, false, nullptr},
        {"right size only", {std::nullopt, body.size()}, true, false, nullptr},
        // Without a checksum, a length is all that tells a whole archive from a cut-off one.
        {"nothing published, no declared length", {}, false, false, unverified},
        {"nothing published, declared length", {}, true, true, nullptr},
        {"right hash, declared length", {sha256(body), std::nullopt}, true, true, nullptr},
    };
    for (const Case& c : cases) {
        // A folder per case, declared before the session so the session is destroyed first. Every
        // case saves under the same name, so sharing one folder would push later cases to numbered
        // names.
        DownloadsFolder folder;
        Session checked;
        checked.attachBackend(backend);
        Announcements heard(checked);
        // declaredLength picks a whole reply with a known length; otherwise the body arrives in 32
        // KiB chunks with no length.
        server.enqueue(c.declaredLength ? wholeReply(body) : slowReply(body, 32 * 1024, 5));
        checked.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))), c.expected);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return settled(checked); })) << c.label;
        if (c.kept) {
            EXPECT_EQ(checked.phase(), Session::Phase::finished(QUrl::fromLocalFile(folder.file(QStringLiteral("Varnelith.tar.gz")))))
                << c.label;
            EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Varnelith.tar.gz")}) << c.label;
            continue;
        }
        // Mismatches report mismatchText(). The one case with nothing published and no length
        // fails with the unverified text instead, and in every failing case the file is removed.
        EXPECT_EQ(heard.phases().last(), failedText(c.failure ? QString::fromUtf8(c.failure) : Session::mismatchText()))
            << c.label;
        EXPECT_EQ(folder.entries(), QStringList()) << c.label;
        // A failure leaves the progress where it was.
        EXPECT_EQ(heard.events().last(), QStringLiteral("phase")) << c.label;
        // The session's progress equals the last value it announced, or 0.0 if it announced none.
        EXPECT_EQ(checked.progress(), heard.progress().value(heard.progress().size() - 1, 0.0)) << c.label;
    }
}

TEST_F(DownloadSessionTest, SuggestedNamesLandInsideDownloadsWithoutReplacingAnything)
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Case {
        const char* label;
        QString path;
        Headers headers;
        QStringList present;  // files (or, with "->", dangling links) already there
        QString saved;
    };
    // The name comes from Content-Disposition (filename, or the percent-decoded filename*), else
    // from the last address segment, and is then cleaned like savedFileName. For example,
    // "Varnelith%206.1%2F.tar.gz" decodes to a name whose last part after the slash is ".tar.gz",
    // which is hidden and so replaced by Varnelith.tar.gz.
    const Case cases[] = {
        {"disposition name", QStringLiteral("/dl"), {{"Content-Disposition", R"(attachment; filename="Varnelith-6.1.tar.gz")"}},
         {}, QStringLiteral("Varnelith-6.1.tar.gz")},
        {"folder parts", QStringLiteral("/dl"),
         {{"Content-Disposition", R"(attachment; filename="../../Varnelith-6.1.tar.gz")"}}, {},
         QStringLiteral("Varnelith-6.1.tar.gz")},
        {"encoded name", QStringLiteral("/dl"),
         {{"Content-Disposition", "attachment; filename*=UTF-8''Varnelith%206.1%2F.tar.gz"}}, {},
         QStringLiteral("Varnelith.tar.gz")},
        {"encoded spaces", QStringLiteral("/dl"),
         {{"Content-Disposition", "attachment; filename*=UTF-8''Varnelith%20%C3%A9.tar.gz"}}, {},
         QStringLiteral("Varnelith \u00e9.tar.gz")},
        {"a script", QStringLiteral("/dl"), {{"Content-Disposition", R"(attachment; filename="install.sh")"}}, {},
         QStringLiteral("Varnelith.tar.gz")},
        {"hidden name", QStringLiteral("/dl"), {{"Content-Disposition", "attachment; filename=.tar.gz"}}, {},
         QStringLiteral("Varnelith.tar.gz")},
        {"address segment", QStringLiteral("/files/Varnelith-7.tar.gz"), {}, {}, QStringLiteral("Varnelith-7.tar.gz")},
        {"encoded slashes in the address", QStringLiteral("/files/..%2F..%2Fx.tar.gz"), {}, {},
         QStringLiteral("x.tar.gz")},
        {"existing file", QStringLiteral("/Varnelith.tar.gz"), {}, {QStringLiteral("Varnelith.tar.gz")},
         QStringLiteral("Varnelith (1).tar.gz")},
        {"dangling link", QStringLiteral("/Varnelith.tar.gz"), {}, {QStringLiteral("Varnelith.tar.gz->")},
         QStringLiteral("Varnelith (1).tar.gz")},
        {"line feed and escape sequence", QStringLiteral("/dl"),
         {{"Content-Disposition", "attachment; filename*=UTF-8''x%0A%1B%5B31m.tar.gz"}}, {},
         QStringLiteral("x[31m.tar.gz")},
        {"NUL inside", QStringLiteral("/dl"), {{"Content-Disposition", "attachment; filename*=UTF-8''x%00y.tar.gz"}},
         {}, QStringLiteral("xy.tar.gz")},
        {"nothing printable", QStringLiteral("/dl"),
         {{"Content-Disposition", "attachment; filename*=UTF-8''%0A%09%E2%80%AE.tar.gz"}}, {},
         QStringLiteral("Varnelith.tar.gz")},
    };
    const QByteArray body = archiveBytes(4096, 3);
    for (const Case& c : cases) {
        DownloadsFolder folder;
        // The folder above Downloads is listed first, so any name escaping upwards would show up
        // as a new entry there.
        const QStringList homeBefore = folder.homeEntries();
        QStringList present;
        for (const QString& entry : c.present) {
            // An entry ending in "->" stands for a dangling link of that name; the others are real
            // files holding "mine".
            const QString name = entry.section(QStringLiteral("->"), 0, 0);
            present.append(name);
            if (entry.contains(QStringLiteral("->"))) {
                QFile::link(folder.file(QStringLiteral("missing-target")), folder.file(name));
                continue;
            }
            QFile file(folder.file(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }
        Session named;
        named.attachBackend(backend);
        server.enqueue(wholeReply(body, c.headers));
        named.start(QUrl(server.url(c.path)));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return settled(named); })) << c.label;
        const QString saved = folder.file(c.saved);
        EXPECT_EQ(named.phase().debugText(), finishedText(saved)) << c.label;
        EXPECT_EQ(TestSupport::readFile(saved), body) << c.label;
        // The folder must hold exactly what was there before plus the saved name, sorted the way
        // entries() sorts, and no partial file.
        QStringList expected = present;
        expected.append(c.saved);
        expected.sort();
        EXPECT_EQ(folder.entries(), expected) << c.label;
        EXPECT_EQ(folder.homeEntries(), homeBefore) << c.label;
        // Files already present still hold "mine", so none was replaced.
        for (const QString& entry : c.present) {
            if (!entry.contains(QStringLiteral("->"))) {
                EXPECT_EQ(TestSupport::readFile(folder.file(entry)), "mine") << c.label;
            }
        }
    }
}

TEST_F(DownloadSessionTest, ServerAndTransportFailuresSaveNothing)
{
    // The request as sent: redirects never lower the transport's safety; a minute's time-out.
    QList<QNetworkRequest> sent;
    // Records each finished reply's request to check the redirect policy and time-out actually
    // sent.
    QObject::connect(backend->manager(), &QNetworkAccessManager::finished, backend->manager(),
                     [&sent](QNetworkReply* reply) { sent.append(reply->request()); });

    // A port nothing listens on, giving the refused-connection case.
    const int closedPort = TestSupport::freePort();
    struct Case {
        const char* label;
        std::optional<Reply> reply;  // none: nothing listens
        QString url;
        QString message;
    };
    const QString missing = server.url(QStringLiteral("/missing.tar.gz"));
    const QString broken = server.url(QStringLiteral("/broken.tar.gz"));
    const QString closed = QStringLiteral("http://127.0.0.1:%1/Varnelith.tar.gz").arg(closedPort);
    const Case cases[] = {
        {"not found", Reply::json(404, "<html>not here</html>"), missing,
         QStringLiteral("Error transferring %1 - server replied: Not Found").arg(missing)},
        {"server error", Reply::json(500, "oops"), broken,
         QStringLiteral("Error transferring %1 - server replied: Internal Server Error").arg(broken)},
        {"refused connection", std::nullopt, closed, QStringLiteral("Connection refused")},
    };
    for (const Case& c : cases) {
        if (c.reply)
            server.enqueue(*c.reply);
        // The fixture's session is reused: each start after a failure begins a new transfer.
        session.start(QUrl(c.url));
        ASSERT_TRUE(waitSettled()) << c.label;
        EXPECT_EQ(session.phase().debugText(), failedText(c.message)) << c.label;
        EXPECT_EQ(downloads.entries(), QStringList()) << c.label;
        // Failures before any body leave progress at 0 and never announce downloading.
        EXPECT_EQ(session.progress(), 0.0) << c.label;
    }
    EXPECT_EQ(announced.phases().count(QStringLiteral("downloading")), 0);
    // One request per case, the refused connection included.
    ASSERT_EQ(sent.size(), 3);
    for (const QNetworkRequest& request : sent) {
        EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                  int(QNetworkRequest::NoLessSafeRedirectPolicy));
        EXPECT_EQ(request.transferTimeout(), 60000);
    }
}

TEST_F(DownloadSessionTest, OnlySafeAddressesAreFetched)
{
    const QString port = QString::number(server.port());
    const QString refused[] = {
        QStringLiteral("http://example.com/Varnelith.tar.gz"),
        QStringLiteral("http://localhost:%1/Varnelith.tar.gz").arg(port),
        QStringLiteral("ftp://127.0.0.1:%1/Varnelith.tar.gz").arg(port),
        QStringLiteral("file:///etc/hostname"),
        QString(),
    };
    for (const QString& url : refused) {
        session.start(QUrl(url));
        // Refusal is immediate: the phase is already failed when start returns, and no address is
        // recorded as requested.
        EXPECT_EQ(session.phase(), Session::Phase::failed(Session::internalErrorText())) << url.toStdString();
        EXPECT_FALSE(session.lastRequestedURL().has_value()) << url.toStdString();
    }

    // Without its backend (the host view gone) nothing starts either.
    Session detached;
    detached.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))));
    EXPECT_EQ(detached.phase(), Session::Phase::failed(Session::internalErrorText()));

    // A transfer started, even from a queued call, would be a reply of the backend's.
    ASSERT_TRUE(TestSupport::drainQueue());
    EXPECT_TRUE(backend->manager()->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(DownloadSessionTest, ARedirectOnTheSameHostIsFollowed)
{
    const QByteArray body = archiveBytes(10000);
    // Two replies are queued: the redirect, then the archive at its target.
    server.enqueue(Reply::redirect(302, "/files/Varnelith-6.2.tar.gz"));
    server.enqueue(wholeReply(body));
    session.start(QUrl(server.url(QStringLiteral("/latest"))));
    ASSERT_TRUE(waitSettled());
    // The file is named after the redirect target's last segment, not after "/latest".
    const QString saved = downloads.file(QStringLiteral("Varnelith-6.2.tar.gz"));
    EXPECT_EQ(session.phase().debugText(), finishedText(saved));
    EXPECT_EQ(TestSupport::readFile(saved), body);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).path, "/files/Varnelith-6.2.tar.gz");
}

TEST_F(DownloadSessionTest, ADownloadsFolderThatIsMissingStopsTheTransfer)
{
    // Declared after the fixture's folder, so its setting overrides that one and its destructor
    // restores it. The named folder is never created.
    DownloadsFolder missing(false);
    server.enqueue(slowReply(archiveBytes(64 * 1024), 8 * 1024, 20));
    session.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))));
    ASSERT_TRUE(waitSettled());
    // The failure comes right after preparing, with no downloading phase.
    EXPECT_EQ(announced.phases(), (QStringList{QStringLiteral("preparing"), failedText(Session::noDownloadsFolderText())}));
    ASSERT_TRUE(linger());
    // Even after late reports have had time to arrive, the session has not created the missing
    // folder, nor announced anything more.
    EXPECT_FALSE(QFileInfo::exists(missing.path()));
    EXPECT_EQ(announced.phases().size(), 2);
}

TEST_F(DownloadSessionTest, CancelStopsAtOnceAndLeavesNothing)
{
    struct Case {
        const char* label;
        bool afterBytes;
        QStringList phases;
    };
    const Case cases[] = {
        {"before the headers", false, {QStringLiteral("preparing"), QStringLiteral("cancelled")}},
        {"mid-way", true, {QStringLiteral("preparing"), QStringLiteral("downloading"), QStringLiteral("cancelled")}},
    };
    const QByteArray body = archiveBytes(512 * 1024);
    for (const Case& c : cases) {
        Session cancelled;
        cancelled.attachBackend(backend);
        Announcements heard(cancelled);
        Reply reply = slowReply(body, 16 * 1024, 40);
        // Holding the reply back 1.5 s lets cancel land after the request reached the server but
        // before any headers.
        if (!c.afterBytes)
            reply.delayMs = 1500;
        server.enqueue(reply);
        cancelled.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))), {std::nullopt, body.size()});
        if (c.afterBytes)
            ASSERT_TRUE(TestSupport::waitUntil([&] { return cancelled.progress() > 0.0; })) << c.label;
        else
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !server.requests().isEmpty(); })) << c.label;
        // Taken before cancel to show that cancelling leaves progress where it was.
        const double progress = cancelled.progress();
        cancelled.cancel();
        // Cancel acts synchronously: the phase and the empty folder hold as soon as it returns.
        EXPECT_EQ(cancelled.phase(), Session::Phase::cancelled()) << c.label;
        EXPECT_EQ(downloads.entries(), QStringList()) << c.label;
        // The server goes on answering; nothing of it is adopted.
        ASSERT_TRUE(linger()) << c.label;
        EXPECT_EQ(heard.phases(), c.phases) << c.label;
        EXPECT_EQ(cancelled.progress(), progress) << c.label;
        EXPECT_EQ(downloads.entries(), QStringList()) << c.label;
    }
}

TEST_F(DownloadSessionTest, ASecondStartAbortsTheFirstTransfer)
{
    const QByteArray first = archiveBytes(512 * 1024, 1);
    const QByteArray second = archiveBytes(100 * 1024, 2);
    server.enqueue(slowReply(first, 16 * 1024, 40));
    server.enqueue(wholeReply(second));
    // The first transfer has a known size, so its progress rises above 0 while bytes are still
    // coming.
    session.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))), {std::nullopt, first.size()});
    ASSERT_TRUE(TestSupport::waitUntil([this] { return session.progress() > 0.0; }));
    // A second start while bytes are arriving; the first transfer's remaining data must not reach
    // the saved file.
    session.start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))));
    ASSERT_TRUE(waitSettled());
    ASSERT_TRUE(linger());
    const QString saved = downloads.file(QStringLiteral("Varnelith.tar.gz"));
    // Two preparing and downloading pairs and a single finish, which belongs to the second
    // transfer.
    EXPECT_EQ(announced.phases(), (QStringList{QStringLiteral("preparing"), QStringLiteral("downloading"),
                                               QStringLiteral("preparing"), QStringLiteral("downloading"),
                                               finishedText(saved)}));
    EXPECT_EQ(downloads.entries(), QStringList{QStringLiteral("Varnelith.tar.gz")});
    // The saved bytes are the second archive's, and no partial file remains.
    EXPECT_EQ(TestSupport::readFile(saved), second);
}

TEST_F(DownloadSessionTest, LosingItsHostOrOwnerEndsTheTransferAndItsFile)
{
    const QByteArray body = archiveBytes(512 * 1024);
    // false detaches the backend from a live session; true destroys the session outright.
    for (const bool destroyed : {false, true}) {
        auto owned = std::make_unique<Session>();
        owned->attachBackend(backend);
        Announcements heard(*owned);
        server.enqueue(slowReply(body, 16 * 1024, 40));
        owned->start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))), {std::nullopt, body.size()});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return owned->progress() > 0.0; }));
        // While bytes arrive, the final name is held by an entry of its own beside the ".part"
        // file.
        EXPECT_EQ(downloads.entries(), (QStringList{QStringLiteral("Varnelith.tar.gz"),
                                                    QStringLiteral("Varnelith.tar.gz.part")}));
        if (destroyed) {
            owned.reset();
        } else {
            owned->detachBackend();
            // Detaching leaves the phase at downloading rather than moving to an end phase.
            EXPECT_EQ(owned->phase(), Session::Phase::downloading());
        }
        // Both ways of ending remove the files at once, and late reports bring nothing back.
        EXPECT_EQ(downloads.entries(), QStringList()) << destroyed;
        ASSERT_TRUE(linger()) << destroyed;
        EXPECT_EQ(downloads.entries(), QStringList()) << destroyed;
        // Only the detached session still exists to have its phases checked; it announced nothing
        // after downloading.
        if (owned) {
            EXPECT_EQ(heard.phases(), (QStringList{QStringLiteral("preparing"), QStringLiteral("downloading")}));
        }
    }
}

}  // namespace
