#include "common/FileError.h"
#include "common/RecordFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QStringList keptCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files | QDir::Hidden);
}

const RecordFile::Decodes needsName = [](const nlohmann::json& j) {
    return j.is_object() && j.contains("name") && j["name"].is_string();
};

}  // namespace

TEST(RecordFile, ReadStates)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* name;
        std::optional<QByteArray> contents;  // nothing: no file
        RecordFile::State state;
        bool hasValue;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, RecordFile::State::missing, false},
        {"valid json", QByteArray(R"({"name":"x"})"), RecordFile::State::readable, true},
        {"empty file", QByteArray(), RecordFile::State::damaged, false},
        {"broken json", QByteArray("{\"name\":"), RecordFile::State::damaged, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.name) + QStringLiteral(".json"));
        if (c.contents)
            dir.write(QFileInfo(path).fileName(), *c.contents);
        RecordFile::State state = RecordFile::State::readable;
        const auto value = RecordFile::readJson(path, &state);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(value.has_value(), c.hasValue) << c.name;
    }
}

TEST(RecordFile, SaveKeepsADamagedFileAsideWithItsMode)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        bool kept;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"readable record", QByteArray(R"({"name":"old"})"), false},
        {"not json", QByteArray("{oops"), true},
        {"json the record rejects", QByteArray(R"({"name":7})"), true},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        const QString path = dir.file(QStringLiteral("assets/record.json"));
        if (c.before) {
            dir.write(QStringLiteral("assets/record.json"), *c.before);
            ::chmod(QFile::encodeName(path).constData(), 0640);
        }
        const QString notice = RecordFile::save(path, R"({"name":"new"})", needsName);
        EXPECT_EQ(TestSupport::readFile(path), QByteArray(R"({"name":"new"})")) << c.name;
        const QStringList copies = keptCopies(dir.file(QStringLiteral("assets")));
        ASSERT_EQ(copies.size(), c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(notice.isEmpty(), !c.kept) << c.name;
        if (c.kept) {
            const QString copy = dir.file(QStringLiteral("assets/") + copies.front());
            EXPECT_TRUE(copies.front().startsWith(QStringLiteral("record.json.unreadable-"))) << c.name;
            EXPECT_EQ(TestSupport::readFile(copy), *c.before) << c.name;
            EXPECT_EQ(modeOf(copy), 0640u) << c.name;
            EXPECT_TRUE(notice.contains(copies.front())) << c.name;
        }
    }
}

TEST(RecordFile, RepeatedSavesOfDamagedFilesNeverOverwriteAnEarlierCopy)
{
    TestSupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("r.json"), "first damage");
    RecordFile::save(path, R"({"name":"a"})", needsName);
    dir.write(QStringLiteral("r.json"), "second damage");
    RecordFile::save(path, R"({"name":"b"})", needsName);
    const QStringList copies = keptCopies(dir.path());
    ASSERT_EQ(copies.size(), 2);
    QSet<QByteArray> contents;
    for (const QString& copy : copies)
        contents.insert(TestSupport::readFile(dir.file(copy)));
    EXPECT_EQ(contents, (QSet<QByteArray>{"first damage", "second damage"}));
}

TEST(RecordFile, AFailedCopyLeavesTheDamagedFileInPlace)
{
    TestSupport::TempDir dir;
    // A folder where the record should be cannot be read or copied.
    QDir().mkpath(dir.file(QStringLiteral("r.json")));
    EXPECT_THROW(RecordFile::save(dir.file(QStringLiteral("r.json")), "{}", needsName), FileError);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("r.json"))).isDir());
}
