/*
 * Checks CrashReporter::upload against a local HTTP server. Each test queues server replies,
 * writes a crash file into a temporary folder, uploads it, and then inspects three things: the
 * outcome, whether the file still exists, and the requests the server recorded. SetUp points the
 * crash endpoint at that server before each test and TearDown clears the override, so no test
 * inherits another's address. Requests pile up in the server for the whole test, so looped cases
 * find theirs by position.
 */
#include "services/CrashReporter.h"
#include "services/MakerEndpoints.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using Outcome = CrashReporter::UploadOutcome;
using Reply = LocalHttpServer::Reply;

// Turns an outcome into text so that EXPECT_STREQ failures show a readable name. A value outside
// the three cases gives "?".
const char* name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::failed: return "failed";
    case Outcome::stored: return "stored";
    case Outcome::emailed: return "emailed";
    }
    return "?";
}

// A crash endpoint on 127.0.0.1 and a folder of crash files.
class CrashUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        MakerEndpoints endpoints;
        // The request test checks that the server saw exactly this path, so the two must stay in
        // step.
        endpoints.crashUploadURL = server.url(QStringLiteral("/crash_reports/crash_report.php"));
        MakerEndpoints::setForTesting(endpoints);
    }
    // Passing nullopt drops the override, so the next test starts without this server's address.
    void TearDown() override { MakerEndpoints::setForTesting(std::nullopt); }

    QString crashFile(const QByteArray& text, const QString& fileName = QStringLiteral("a.crash"))
    {
        return folder.write(fileName, text);
    }
    // QList::value returns a default request for an index past the end. Its empty body parses to
    // an empty object, so a missing request shows up as a failed comparison rather than a crash.
    QJsonObject sentObject(qsizetype index = 0) const
    {
        return QJsonDocument::fromJson(server.requests().value(index).body).object();
    }

    LocalHttpServer server;
    TestSupport::TempDir folder;
};

// The identity lines here feed the request test: Reporter, App, Version and OS are expected in the
// user agent and the JSON fields.
const QByteArray kHeader = "Crash Report\n============\nReporter: 2\nApp: A\nVersion: 1.2\nOS: TestOS 9\n"
                           "Timestamp: 2025-01-31T12:34:56Z\nSignal: 11\n";

// Only a 2xx reply whose JSON object has ok as the boolean true counts as success. emailed must
// itself be the boolean true to raise the outcome to emailed. So a string "true" for emailed still
// gives stored, and a string ok, a redirect, a 500, an array, HTML, an empty body or silence all
// fail.
TEST_F(CrashUploadTest, TheReplyDecidesTheOutcomeAndWhetherTheFileGoes)
{
    struct Case {
        const char* label;
        Reply reply;
        Outcome outcome;
    };
    Reply silent;
    // The server holds this connection open without replying, so only the upload's own limit ends
    // the wait.
    silent.neverAnswer = true;
    const Case cases[] = {
        {"ok", Reply::json(200, R"({"ok":true})"), Outcome::stored},
        {"ok and emailed", Reply::json(200, R"({"ok":true,"emailed":true})"), Outcome::emailed},
        {"emailed as text", Reply::json(200, R"({"ok":true,"emailed":"true"})"), Outcome::stored},
        {"created", Reply::json(201, R"({"ok":true})"), Outcome::stored},
        {"redirect", Reply::redirect(302, "/elsewhere"), Outcome::failed},
        {"server error", Reply::json(500, R"({"ok":true})"), Outcome::failed},
        {"ok as text", Reply::json(200, R"({"ok":"true"})"), Outcome::failed},
        {"ok false", Reply::json(200, R"({"ok":false,"emailed":true})"), Outcome::failed},
        {"no ok", Reply::json(200, R"({"emailed":true})"), Outcome::failed},
        {"array", Reply::json(200, R"([true])"), Outcome::failed},
        {"not json", Reply::json(200, "<html>ok</html>"), Outcome::failed},
        {"empty body", Reply::json(200, ""), Outcome::failed},
        {"no answer", silent, Outcome::failed},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        // Each case writes a fresh file under the same name, since the one from the previous round
        // is removed below.
        const QString file = crashFile(kHeader + "body\n");
        QElapsedTimer clock;
        clock.start();
        // The second argument bounds the wait; the silent case finishes only because of it.
        const Outcome outcome = CrashReporter::upload(file, 0.5);
        EXPECT_STREQ(name(outcome), name(c.outcome)) << c.label;
        // The file disappears exactly when the upload did not fail, and stays on every failure.
        EXPECT_EQ(QFile::exists(file), c.outcome == Outcome::failed) << c.label;
        // Bounded by the limit, with room for a loaded machine.
        EXPECT_LT(clock.elapsed(), 5000) << c.label;
        QFile::remove(file);
    }
    // The count equals the number of cases, so each case reached the server once, and the
    // redirect's target was never requested as an extra call.
    EXPECT_EQ(server.requests().size(), static_cast<qsizetype>(std::size(cases)));
}

TEST_F(CrashUploadTest, TheRequestCarriesFiveStringsAndAnIdentityFromTheHeader)
{
    // The home path is encoded the way file names are, so the crash text matches how paths appear
    // on disk.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    // Two path lines: one inside the home folder, and one whose name is the home path followed by
    // "x", which lies outside it.
    const QByteArray text = kHeader + "0x1000 " + home + "/lib/libfoo.so\n" + home + "x/other\n";
    ASSERT_EQ(CrashReporter::upload(crashFile(text), 5), Outcome::stored);
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/crash_reports/crash_report.php");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("user-agent"), "A/1.2 CrashReporter/2");
    EXPECT_FALSE(request.headers.contains("cookie"));

    const QJsonObject sent = sentObject();
    // QJsonObject returns its keys sorted, so this equality also proves no other field is sent.
    EXPECT_EQ(sent.keys(), (QStringList{"app", "crashlog", "os", "reporter", "version"}));
    // Every value is a JSON string, the reporter number included.
    for (const QString& key : sent.keys())
        EXPECT_TRUE(sent.value(key).isString()) << key.toStdString();
    EXPECT_EQ(sent.value("reporter").toString(), QStringLiteral("2"));
    EXPECT_EQ(sent.value("app").toString(), QStringLiteral("A"));
    EXPECT_EQ(sent.value("version").toString(), QStringLiteral("1.2"));
    EXPECT_EQ(sent.value("os").toString(), QStringLiteral("TestOS 9"));
    // The home folder leaves as "~"; a longer name that merely starts like it stays.
    const QString expected = QString::fromUtf8(kHeader) + QStringLiteral("0x1000 ~/lib/libfoo.so\n")
        + QDir::homePath() + QStringLiteral("x/other\n");
    EXPECT_EQ(sent.value("crashlog").toString(), expected);
}

TEST_F(CrashUploadTest, HeaderLinesAreReadOnlyAtTheTopAndNeverCarryControlCharacters)
{
    struct Case {
        const char* label;
        QByteArray text;
        QByteArray agent;  // empty: the running program's name starts it
        QString app;
    };
    const CrashReporter::Identity own = CrashReporter::currentIdentity();
    const QByteArray lowApp = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nApp: Late\nVersion: 3\n";
    const Case cases[] = {
        {"empty name", "Crash Report\nApp: \nVersion: 1.2\n", "/1.2 CrashReporter/2", QString()},
        {"below line 12", lowApp, "", own.app},
        {"carriage return", "App: A\nVersion: 1.2\r\nOS: x\n", "A/1.2 CrashReporter/2", QStringLiteral("A")},
        {"later line wins", "App: A\nApp: B\nVersion: 2\n", "B/2 CrashReporter/2", QStringLiteral("B")},
    };
    for (const Case& c : cases) {
        // Marks where this case's request will sit in the server's list, since earlier cases'
        // requests stay there.
        const qsizetype before = server.requests().size();
        ASSERT_EQ(CrashReporter::upload(crashFile(c.text), 5), Outcome::stored) << c.label;
        ASSERT_EQ(server.requests().size(), before + 1) << c.label;
        const QByteArray agent = server.requests().last().headers.value("user-agent");
        // An empty expected agent means the one built from currentIdentity(). The empty-name case
        // spells its agent out instead, because the App line is present but blank, giving "/1.2
        // CrashReporter/2" and an empty app field.
        if (c.agent.isEmpty())
            EXPECT_EQ(agent, (own.app + "/" + own.version + " CrashReporter/2").toUtf8()) << c.label;
        else
            EXPECT_EQ(agent, c.agent) << c.label;
        EXPECT_EQ(sentObject(before).value("app").toString(), c.app) << c.label;
    }
}

// None of these uploads may reach the server; the final check proves it over all of them.
TEST_F(CrashUploadTest, UnusableFilesAndMissingEndpointsSendNothingAndKeepTheFile)
{
    const QString empty = crashFile("", QStringLiteral("empty.crash"));
    EXPECT_EQ(CrashReporter::upload(empty, 0.5), Outcome::failed);
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(CrashReporter::upload(folder.file(QStringLiteral("missing.crash")), 0.5), Outcome::failed);
    // The header plus 1 MiB of filler is more than upload accepts, and the file is still kept.
    const QString huge = crashFile(kHeader + QByteArray(1024 * 1024, 'x'), QStringLiteral("huge.crash"));
    EXPECT_EQ(CrashReporter::upload(huge, 0.5), Outcome::failed);
    EXPECT_TRUE(QFile::exists(huge));

    const QString kept = crashFile(kHeader);
    for (const char* address : {"", "http://example.org/crash"}) {
        MakerEndpoints endpoints;
        endpoints.crashUploadURL = QString::fromUtf8(address);
        MakerEndpoints::setForTesting(endpoints);
        EXPECT_EQ(CrashReporter::upload(kept, 0.5), Outcome::failed) << address;
        EXPECT_TRUE(QFile::exists(kept)) << address;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
