/*
 * Gives each test private settings and temporary folders and, for live tests, a freshly named
 * database on a running MariaDB server. MySQLLive's SetUp and TearDown wrap the base ones, so the
 * database is dropped before the base checks that the temporary folder is empty. Set-up statements
 * go through a PHP PDO one-liner fed JSON on stdin, while queries go through MySQLSource.
 */
#include "support/MySQLLive.h"

#include "common/Text.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <nlohmann/json.hpp>

namespace TestSupport {

void MySQLTest::SetUp()
{
    ensureCoreApplication();
    // Both formats point at the private folder, so settings the code under test writes stay out of
    // the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    // Kept for TearDown; child processes started meanwhile inherit the private TMPDIR.
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
}

void MySQLTest::TearDown()
{
    // Hidden entries count as left behind too.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "temporary scripts or folders were left behind";
    qputenv("TMPDIR", m_oldTmp);
}

void MySQLLive::SetUp()
{
    MySQLTest::SetUp();
    const auto db = mariaDB();
    // The test is skipped here and m_database stays empty, so TearDown drops nothing.
    if (!db)
        GTEST_SKIP() << "*** MariaDB is not running: start the tests through scripts/test ***";
    // Eight lower-cased characters of a new UUID keep each test's database name distinct.
    m_database = QStringLiteral("vt_%1").arg(Text::newUUID().left(8).toLower());
    m_config = {db->host, db->port, db->user, db->password, m_database};
    // Run without selecting a database, as this one does not exist yet.
    execute({QStringLiteral("CREATE DATABASE `%1`").arg(m_database)}, false);
}

void MySQLLive::TearDown()
{
    if (!m_database.isEmpty())
        execute({QStringLiteral("DROP DATABASE `%1`").arg(m_database)}, false);
    MySQLTest::TearDown();
}

void MySQLLive::execute(const QStringList& statements, bool inDatabase)
{
    // An empty db leaves dbname out of the PDO connection string.
    nlohmann::json input{{"host", m_config.host.toStdString()}, {"port", m_config.port},
                         {"user", m_config.user.toStdString()}, {"password", m_config.password.toStdString()},
                         {"db", inDatabase ? m_database.toStdString() : std::string()}};
    for (const QString& s : statements)
        input["sql"].push_back(s.toStdString());
    const ProcessResult r = run(
        phpPath(),
        {QStringLiteral("-r"),
         QStringLiteral("$c = json_decode(stream_get_contents(STDIN), true);"
                        "$p = new PDO('mysql:charset=utf8mb4;host=' . $c['host'] . ';port=' . $c['port'] . ($c['db'] ? ';dbname=' "
                        ". $c['db'] : ''), $c['user'], $c['password'], [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);"
                        "foreach ($c['sql'] as $s) { $p->exec($s); }")},
        QByteArray::fromStdString(input.dump()));
    // In a void function ASSERT_EQ ends only execute, not the calling test.
    ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
}

MySQLSource::QueryResult MySQLLive::query(const QString& sql, int rowLimit, const QStringList& params)
{
    QFuture<MySQLSource::QueryResult> future =
        MySQLSource::query(m_config, sql, params, rowLimit, executableDirectory());
    // Blocks until the runner is done, so tests get a finished result.
    future.waitForFinished();
    return future.result();
}

QString MySQLLive::executableDirectory() { return QStringLiteral(VARNELITH_BINARY_DIR "/bin"); }

}  // namespace TestSupport
