/*
 * Tests the MySQL connection settings. MySQLSource::saveConnection writes
 * data/mysql-connection.json and a config.php that returns the same settings as a PHP array, gives
 * both mode 0600, and deletes data/mysql-connection.php. It returns a notice that is empty when
 * nothing had to be copied aside. loadConnection reads the JSON back and can report through an
 * optional out parameter whether the file was missing or unreadable. The PHP quoting is checked
 * directly and by running the php binary on the written file, and validation refuses a semicolon
 * in the host or database before any file or folder is written.
 */
#include "common/FileError.h"
#include "common/PhpLiteral.h"
#include "data/MySQLConnectionConfig.h"
#include "project/AppProject.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

// The project takes its name from the temp folder's last path component and its URL from the
// folder itself.
AppProject projectIn(const TestSupport::TempDir& dir)
{
    AppProject project;
    project.name = QFileInfo(dir.path()).fileName();
    project.url = QUrl::fromLocalFile(dir.path());
    return project;
}

// Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them set would also fail
// a 0600 comparison.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

MySQLConnectionConfig sample()
{
    // Fields in order: host, port, user, password, database.
    return {QStringLiteral("127.0.0.1"), 3306, QStringLiteral("u"), QStringLiteral("pw"), QStringLiteral("shop")};
}

}  // namespace

TEST(MySQLConnectionConfig, PhpQuoting)
{
    struct Case {
        const char* name;
        QString value;
        QString quoted;
    };
    // Quotes and backslashes get a backslash in front, so a\'b becomes 'a\\\'b'. A line break is
    // copied raw, and an empty string becomes ''.
    const Case cases[] = {
        {"plain", QStringLiteral("shop"), QStringLiteral("'shop'")},
        {"single quote", QStringLiteral("shop's"), QStringLiteral("'shop\\'s'")},
        {"trailing backslash", QStringLiteral("admin\\"), QStringLiteral("'admin\\\\'")},
        {"backslash before quote", QStringLiteral("a\\'b"), QStringLiteral("'a\\\\\\'b'")},
        {"line break kept", QStringLiteral("a\nb"), QStringLiteral("'a\nb'")},
        {"empty", QString(), QStringLiteral("''")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhpLiteral::singleQuoted(c.value), c.quoted) << c.name;
}

TEST(MySQLConnectionConfig, SavedFilesHaveTheirExactFormAndOwnerOnlyMode)
{
    TestSupport::TempDir dir;
    const AppProject project = projectIn(dir);
    // A stale legacy file is placed first so the test can check that save deletes it.
    dir.write(QStringLiteral("data/mysql-connection.php"), "<?php return [];");
    MySQLConnectionConfig config = sample();
    // A quote in the database name checks escaping in both outputs: it stays raw in the JSON and
    // becomes \' in the PHP.
    config.database = QStringLiteral("shop's");
    EXPECT_TRUE(MySQLSource::saveConnection(config, project).isEmpty());

    // Compact JSON with keys in alphabetical order, the port as a number, and no trailing newline.
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("data/mysql-connection.json"))),
              QByteArray(R"({"database":"shop's","host":"127.0.0.1","password":"pw","port":3306,"user":"u"})"));
    // The port is written as a bare integer, and every text value goes through the single-quote
    // escaping.
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("config.php"))),
              QByteArray("<?php\n"
                         "// Database connection for the live MySQL source. Managed by Varnelith\n"
                         "// (Database tab); delete this file to fall back to local SQLite.\n"
                         "return [\n"
                         "    'driver' => 'mysql',\n"
                         "    'host' => '127.0.0.1',\n"
                         "    'port' => 3306,\n"
                         "    'database' => 'shop\\'s',\n"
                         "    'user' => 'u',\n"
                         "    'password' => 'pw',\n"
                         "];\n"));
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("data/mysql-connection.json"))), 0600u);
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("config.php"))), 0600u);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("data/mysql-connection.php"))));
    EXPECT_EQ(MySQLSource::loadConnection(project), config);
}

TEST(MySQLConnectionConfig, PhpReadsConfigBackByteForByte)
{
    TestSupport::TempDir dir;
    const AppProject project = projectIn(dir);
    // Every value mixes quotes, backslashes, a line break, double quotes, an emoji and non-ASCII
    // letters, so any quoting slip would change what PHP reads back.
    const MySQLConnectionConfig config{QStringLiteral("db.example-host"), 3307,
                                       QStringLiteral("ad'min\\"), QStringLiteral("p\\'w\n\"x\" 😀 Ärger\\\\"),
                                       QStringLiteral("shop's_\\n_Café")};
    MySQLSource::saveConnection(config, project);
    // php -r runs the inline script with the config path as $argv[1], and json_encode turns what
    // require returns into output that nlohmann can parse and compare.
    const auto result = TestSupport::run(
        TestSupport::phpPath(),
        {QStringLiteral("-r"),
         QStringLiteral("$c = require $argv[1]; echo json_encode([$c['host'], $c['port'], $c['database'], "
                        "$c['user'], $c['password'], $c['driver']]);"),
         dir.file(QStringLiteral("config.php"))});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const auto back = nlohmann::json::parse(result.out.toStdString());
    EXPECT_EQ(QString::fromStdString(back[0].get<std::string>()), config.host);
    // The port must come back as a PHP integer, not a string.
    EXPECT_TRUE(back[1].is_number_integer());
    EXPECT_EQ(back[1].get<qint64>(), config.port);
    EXPECT_EQ(QString::fromStdString(back[2].get<std::string>()), config.database);
    EXPECT_EQ(QString::fromStdString(back[3].get<std::string>()), config.user);
    EXPECT_EQ(QString::fromStdString(back[4].get<std::string>()), config.password);
    EXPECT_EQ(back[5], "mysql");
}

TEST(MySQLConnectionConfig, Decoding)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // The port must be a whole number: 3306.0 is accepted but 3306.5 and "3306" are not. A null
    // password, a missing database and a top-level array are all refused, while extra keys are
    // ignored.
    const Case cases[] = {
        {"complete", R"({"host":"h","port":3306,"user":"u","password":"p","database":"d","extra":1})", true},
        {"without database", R"({"host":"h","port":3306,"user":"u","password":"p"})", false},
        {"port as text", R"({"host":"h","port":"3306","user":"u","password":"p","database":"d"})", false},
        {"port with fraction", R"({"host":"h","port":3306.5,"user":"u","password":"p","database":"d"})", false},
        {"port written as a whole-number float", R"({"host":"h","port":3306.0,"user":"u","password":"p","database":"d"})", true},
        {"port beyond 64 bits", R"({"host":"h","port":18446744073709551615,"user":"u","password":"p","database":"d"})", false},
        {"null password", R"({"host":"h","port":3306,"user":"u","password":null,"database":"d"})", false},
        {"array", R"([])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MySQLConnectionConfig::fromJson(nlohmann::json::parse(c.json)).has_value(), c.decodes) << c.name;
}

TEST(MySQLConnectionConfig, SecondSaveReplacesTheFirstAndRemoveLeavesTheLegacyFile)
{
    TestSupport::TempDir dir;
    const AppProject project = projectIn(dir);
    MySQLSource::saveConnection(sample(), project);
    MySQLConnectionConfig second = sample();
    second.host = QStringLiteral("10.0.0.9");
    second.port = 3310;
    MySQLSource::saveConnection(second, project);
    EXPECT_EQ(MySQLSource::loadConnection(project), second);
    const QByteArray php = TestSupport::readFile(dir.file(QStringLiteral("config.php")));
    // The second save fully replaces config.php, so nothing of the first host remains.
    EXPECT_TRUE(php.contains("'host' => '10.0.0.9',"));
    EXPECT_FALSE(php.contains("127.0.0.1"));

    // The legacy file is written again to show that removing the connection files leaves it alone.
    dir.write(QStringLiteral("data/mysql-connection.php"), "legacy");
    MySQLSource::removeConnectionFiles(project);
    // An exception here would fail the test, so the second call also checks that already-missing
    // files are tolerated.
    MySQLSource::removeConnectionFiles(project);  // nothing left: still quiet
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("data/mysql-connection.json"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config.php"))));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("data/mysql-connection.php"))));
    // State is preset to readable so the check sees loadConnection overwrite it with missing.
    RecordFile::State state = RecordFile::State::readable;
    EXPECT_FALSE(MySQLSource::loadConnection(project, &state));
    EXPECT_EQ(state, RecordFile::State::missing);
}

TEST(MySQLConnectionConfig, SemicolonInHostOrDatabaseIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        QString host;
        QString database;
        bool refused;
    };
    // The password contains a semicolon in every case and the third case still saves, so only the
    // host and database are checked.
    const Case cases[] = {
        {"host option injection", QStringLiteral("db;unix_socket=/tmp/x"), QStringLiteral("shop"), true},
        {"database option injection", QStringLiteral("db"), QStringLiteral("shop;charset=latin1"), true},
        {"semicolon elsewhere is fine", QStringLiteral("db"), QStringLiteral("shop"), false},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        MySQLConnectionConfig config = sample();
        config.host = c.host;
        config.database = c.database;
        config.password = QStringLiteral("pass;word");
        EXPECT_EQ(config.validationError().has_value(), c.refused) << c.name;
        if (c.refused) {
            try {
                MySQLSource::saveConnection(config, projectIn(dir));
                // Reached only if saveConnection returns instead of throwing.
                ADD_FAILURE() << c.name << ": saved";
            } catch (const VarnelithError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("The host and database name cannot contain “;”."));
            }
            // The temp folder must still be empty, so the refusal comes before any file or folder
            // is created.
            EXPECT_TRUE(QDir(dir.path()).isEmpty()) << c.name;
        } else {
            EXPECT_NO_THROW(MySQLSource::saveConnection(config, projectIn(dir))) << c.name;
        }
    }
}

TEST(MySQLConnectionConfig, DamagedSettingsFileIsKeptOwnerOnlyBeforeTheNextSave)
{
    TestSupport::TempDir dir;
    const AppProject project = projectIn(dir);
    // This JSON lacks port, user and database, so it fails to decode while still holding a
    // password value.
    const QString path = dir.write(QStringLiteral("data/mysql-connection.json"), R"({"host":"h","password":"secret"})");
    ::chmod(QFile::encodeName(path).constData(), 0600);
    RecordFile::State state = RecordFile::State::readable;
    EXPECT_FALSE(MySQLSource::loadConnection(project, &state));
    EXPECT_EQ(state, RecordFile::State::unreadable);

    // The notice names the copy but must not echo the damaged file's contents, and the copy keeps
    // the original's owner-only mode.
    const QString notice = MySQLSource::saveConnection(sample(), project);
    EXPECT_TRUE(notice.contains(QStringLiteral("mysql-connection.unreadable-"))) << notice.toStdString();
    const QStringList copies = QDir(dir.file(QStringLiteral("data"))).entryList({QStringLiteral("*.unreadable-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("data/") + copies.front())), 0600u);
    EXPECT_FALSE(notice.contains(QStringLiteral("secret")));
}
