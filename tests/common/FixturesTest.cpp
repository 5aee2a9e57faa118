/*
 * Checks two fixtures other suites rely on: a PHP server over a temporary folder that answers
 * until stopped, and a MariaDB that a PHP process reaches through PDO over TCP.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

TEST(Fixtures, PhpServerServesAndStops)
{
    TempDir dir;
    dir.write("index.php", "<?php echo 'hi ' . PHP_VERSION;");
    PhpServer server(dir.path());
    ASSERT_TRUE(server.isRunning());
    const auto response = httpGet(server.port(), "/index.php");
    EXPECT_EQ(response.status, 200);
    // The body goes to the failure output, so a different PHP major version or an error page is
    // visible.
    EXPECT_TRUE(response.body.startsWith("hi 8.")) << response.body.constData();
    server.stop();
    // After stop() the same port must no longer answer, which httpGet reports as status 0.
    EXPECT_EQ(httpGet(server.port(), "/").status, 0);
}

TEST(Fixtures, MariaDBAcceptsPdoOverTcp)
{
    REQUIRE_MARIADB(db);
    const QString script = QStringLiteral(
        "$c = json_decode(stream_get_contents(STDIN), true);"
        "$pdo = new PDO('mysql:host=' . $c['host'] . ';port=' . $c['port'] . ';dbname=' . $c['db'], $c['user'], $c['pw']);"
        "echo $pdo->query('SELECT 40 + 2')->fetchColumn();");
    // The connection details reach the script as JSON on standard input, not as command-line
    // arguments.
    const QByteArray input = QStringLiteral(R"({"host":"%1","port":%2,"db":"%3","user":"%4","pw":"%5"})")
                                 .arg(db.host).arg(db.port).arg(db.database, db.user, db.password).toUtf8();
    const auto r = run(phpPath(), {"-r", script}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, "42");
}
