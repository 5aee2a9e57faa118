/*
 * Tests RecordFile's three-way read, its set-aside names, and how writing treats a damaged or
 * linked record. read() takes a decoder and reports missing, readable or unreadable. write()
 * copies an unreadable file aside before replacing it and reports the copy's path through its last
 * argument, which is left empty when no copy was made. The link test checks that a symbolic link
 * in the record's place is moved aside unread and replaced by a file of its own.
 */
#include "common/RecordFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using TestSupport::TempDir;

namespace {
// A record that needs an integer "n".
bool decodesRecord(const json& j) { return j.is_object() && j.contains("n") && j["n"].is_number_integer(); }
}  // namespace

TEST(RecordFile, ReadTellsMissingReadableAndUnreadableApart)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<QByteArray> contents;
        RecordFile::State state;
    };
    // "wrong shape" parses as JSON but fails decodesRecord because "n" is a string, so parsing
    // alone does not make a record readable.
    const Case cases[] = {
        {"missing", std::nullopt, RecordFile::State::missing},
        {"valid", QByteArray(R"({"n": 3})"), RecordFile::State::readable},
        {"not JSON", QByteArray("{\"n\": "), RecordFile::State::unreadable},
        {"empty file", QByteArray(""), RecordFile::State::unreadable},
        {"wrong shape", QByteArray(R"({"n": "3"})"), RecordFile::State::unreadable},
    };
    // Each case gets its own name (r0.json, r1.json and so on), so the "missing" case never sees
    // another case's file.
    int i = 0;
    for (const Case& c : cases) {
        const QString path = dir.file(QStringLiteral("r%1.json").arg(i++));
        if (c.contents)
            dir.write(QFileInfo(path).fileName(), *c.contents);
        EXPECT_EQ(RecordFile::read(path, decodesRecord), c.state) << c.name;
    }
    // A folder where the record should be counts as unreadable, not missing.
    QDir(dir.path()).mkdir(QStringLiteral("folder.json"));
    EXPECT_EQ(RecordFile::read(dir.file("folder.json"), decodesRecord), RecordFile::State::unreadable);
}

TEST(RecordFile, SetAsideNameKeepsTheSuffixLast)
{
    // A fixed UTC time makes the stamp predictable: date digits, a hyphen, then time digits.
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The stamp goes before the last suffix, so ".json" stays at the end; a name with no suffix
    // gets the stamp appended.
    EXPECT_EQ(QFileInfo(RecordFile::setAsidePath("/p/assets/database.json", when)).fileName(),
              QStringLiteral("database.unreadable-20260102-030405.json"));
    EXPECT_EQ(QFileInfo(RecordFile::setAsidePath("/p/data/mysql-connection.json", when)).fileName(),
              QStringLiteral("mysql-connection.unreadable-20260102-030405.json"));
    EXPECT_EQ(QFileInfo(RecordFile::setAsidePath("/p/LICENSE", when)).fileName(),
              QStringLiteral("LICENSE.unreadable-20260102-030405"));
}

TEST(RecordFile, WriteCopiesEachDamagedVersionAsideWithItsMode)
{
    TempDir dir;
    // The damaged file gets mode 0600 so the test can check that the copy set aside keeps the same
    // permission bits.
    const QString path = dir.write("rec.json", "damaged one");
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QString copied;
    ASSERT_TRUE(RecordFile::write(path, json{{"n", 1}}, decodesRecord, nullptr, JsonFile::Style::pretty,
                                  std::nullopt, &copied));
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(TestSupport::readFile(copied), QByteArray("damaged one"));
    struct stat st {};
    ::stat(QFile::encodeName(copied).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A sound file is replaced without a copy.
    ASSERT_TRUE(RecordFile::write(path, json{{"n", 2}}, decodesRecord, nullptr, JsonFile::Style::pretty,
                                  std::nullopt, &copied));
    // The out-parameter is cleared when the existing file was sound, so the path from the earlier
    // call does not linger.
    EXPECT_TRUE(copied.isEmpty());

    // Damaged again within the same second: a second copy, the first kept.
    dir.write("rec.json", "damaged two");
    // In the same second the stamp repeats; two copies, with the first untouched, show that the
    // second name does not overwrite the first.
    ASSERT_TRUE(RecordFile::write(path, json{{"n", 3}}, decodesRecord, nullptr, JsonFile::Style::pretty,
                                  std::nullopt, &copied));
    const QStringList files = QDir(dir.path()).entryList({"rec.unreadable-*"}, QDir::Files);
    EXPECT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_EQ(TestSupport::readFile(copied), QByteArray("damaged two"));
    // After the third write, the record itself decodes again.
    EXPECT_EQ(RecordFile::read(path, decodesRecord), RecordFile::State::readable);
}

// A record that is a link is never read through; the save keeps the link
// aside as a link and writes the record as a file of its own, so the file
// outside is neither read, copied nor changed.
TEST(RecordFile, LinkIsKeptAsideAsALink)
{
    TempDir outside;
    const QString target = outside.write("theirs.json", R"({"n": 1, "secret": "outside"})");
    TempDir dir;
    const QString path = dir.file("rec.json");
    // rec.json becomes a symbolic link to a valid record in another folder.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    // It reads as unreadable even though the target decodes, because read() does not go through
    // the link.
    EXPECT_EQ(RecordFile::read(path, decodesRecord), RecordFile::State::unreadable);

    QString copied;
    ASSERT_TRUE(RecordFile::write(path, json{{"n", 2}}, decodesRecord, nullptr, JsonFile::Style::pretty,
                                  std::nullopt, &copied));
    ASSERT_FALSE(copied.isEmpty());
    // The copy kept aside is the link itself, still pointing at the outside file.
    EXPECT_TRUE(QFileInfo(copied).isSymLink());
    EXPECT_EQ(QFileInfo(copied).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(RecordFile::read(path, decodesRecord), RecordFile::State::readable);
    // The outside file keeps its exact bytes, so the write never went through the link.
    EXPECT_EQ(TestSupport::readFile(target), QByteArray(R"({"n": 1, "secret": "outside"})"));
}
