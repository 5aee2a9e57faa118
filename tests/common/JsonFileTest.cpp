/*
 * Tests JsonFile's encoding, reading and atomic writing. Writes are checked for leaving no
 * temporary file, for keeping the old bytes or folder when the replacement fails, and for the
 * permission bits of new and replaced files. One failure case relies on folder permissions, so it
 * runs on a thread with the override capabilities dropped. The other uses a non-empty folder as
 * the target, which no one can replace.
 */
#include "common/JsonFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using TestSupport::TempDir;
using TestSupport::readFile;

namespace {
// Runs `body` on a thread without the permission-override capabilities, so
// folder permissions bind even when the tests run as root (capabilities are per thread).
template <typename F>
void withoutFileCapabilities(F body)
{
    // The lambda captures body by reference, and join() keeps the call waiting until the thread
    // ends, so that reference stays valid.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) == 0) {
            // All three capability numbers are below 32, so they sit in the first of the two
            // 32-bit words; only the effective set is cleared, and the permitted set stays as it
            // was.
            const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
            data[0].effective &= ~drop;
            syscall(SYS_capset, &header, data);
        }
        body();
    }).join();
}

unsigned modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
    return st.st_mode & 07777;
}
}  // namespace

TEST(JsonFile, EncodesWithSortedKeysInBothStyles)
{
    // Keys sort by their UTF-8 bytes: "A" (0x41), then "z" (0x7A), then "é" (0xC3 0xA9), and
    // nested objects are sorted too.
    const json value = json::parse(R"({"b":1,"a":{"z":true,"é":null,"A":[1,"x"]}})");
    EXPECT_EQ(JsonFile::encode(value, JsonFile::Style::compact),
              QByteArray(R"({"a":{"A":[1,"x"],"z":true,"é":null},"b":1})"));
    // The default style is pretty, with a two-space indent and no final newline.
    EXPECT_EQ(JsonFile::encode(json{{"b", 1}, {"a", 2}}),
              QByteArray("{\n  \"a\": 2,\n  \"b\": 1\n}"));
}

TEST(JsonFile, WritesAtomicallyCreatingFoldersAndReadsBack)
{
    TempDir dir;
    const QString path = dir.file("deep/er/file.json");
    QString error;
    ASSERT_TRUE(JsonFile::write(path, json{{"k", "v"}}, &error)) << error.toStdString();
    EXPECT_EQ(JsonFile::read(path), json({{"k", "v"}}));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.file("deep/er")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(JsonFile::read(dir.file("missing.json")));
    dir.write("bad.json", "{not json");
    EXPECT_FALSE(JsonFile::read(dir.file("bad.json")));
}

TEST(JsonFile, FailedWriteKeepsTheOldBytes)
{
    TempDir dir;
    const QString path = dir.write("ro/file.json", "old");
    // A 0555 folder allows reading the old file but forbids creating or renaming entries in it, so
    // no temporary file can be made beside the target.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file("ro")).constData(), 0555), 0);
    QString error;
    bool written = true;
    // Without the override capabilities, the folder's 0555 binds even when the tests run as root.
    withoutFileCapabilities([&] { written = JsonFile::write(path, json{{"new", 1}}, &error); });
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), "old");
    ::chmod(QFile::encodeName(dir.file("ro")).constData(), 0755);
}

TEST(JsonFile, FailedWriteOverAFolderKeepsIt)
{
    // A target that cannot be replaced (a non-empty folder) fails even for root.
    TempDir dir;
    dir.write("target.json/inner", "keep");
    QString error;
    // writeAtomically takes raw bytes; the non-empty folder at the target path must survive the
    // failed replacement.
    EXPECT_FALSE(JsonFile::writeAtomically(dir.file("target.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(dir.file("target.json/inner")), "keep");
    // Counts plain and hidden files in the top folder; zero means no temporary file was left
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(JsonFile, FileModes)
{
    TempDir dir;
    // With umask 022, a new file gets 0666 & ~022 = 0644; the old mask is put back at the end.
    const mode_t old = ::umask(022);
    const QString fresh = dir.file("fresh.json");
    ASSERT_TRUE(JsonFile::writeAtomically(fresh, "1"));
    EXPECT_EQ(modeOf(fresh), 0644u);

    const QString kept = dir.write("kept.json", "1");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    // Replacing an existing file keeps its 0640 instead of taking the umask default.
    ASSERT_TRUE(JsonFile::writeAtomically(kept, "2"));
    EXPECT_EQ(modeOf(kept), 0640u);

    const QString secret = dir.file("secret.json");
    // An explicit mode decides the bits of a new file, here 0600.
    ASSERT_TRUE(JsonFile::writeAtomically(secret, "pw", nullptr, 0600u));
    EXPECT_EQ(modeOf(secret), 0600u);
    ::umask(old);
}
