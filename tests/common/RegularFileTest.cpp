/*
 * Tests the project-file readers against damaged files, links and deep nesting. DamagedFiles
 * supplies the shapes and the blocking check. Each shape is built at one path, and all four
 * readers (raw bytes, JSON, UTF-8 text and record) must return within that check. Raw and text
 * reads succeed only where a plain regular file stands, while the JSON and record readers refuse
 * every shape. Links are followed by default and refused with Links::refuse, and parsing refuses
 * documents nested past the bound.
 */
#include "common/JsonFile.h"
#include "common/RecordFile.h"
#include "common/RegularFile.h"
#include "common/Text.h"
#include "support/DamagedFiles.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using RegularFile::Links;
using TestSupport::TempDir;

namespace {
// Looser than a full decoder, since any object with "n" passes; a refusal here therefore comes
// from the reading, not the shape check.
bool decodesRecord(const json& j) { return j.is_object() && j.contains("n"); }
// The "outside" field marks content that must not reach a reader that should have refused the
// file.
const QByteArray soundRecord = R"({"n": 7, "outside": "not to be read"})";
}  // namespace

// Every reader of project files meets each damaged form: it comes back at
// once, and none of them reads through a link or takes a document too deep
// to walk.
TEST(RegularFile, DamagedFilesAreRefusedWithoutBlocking)
{
    for (const DamagedFiles::Case& shape : DamagedFiles::shapes()) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("project/assets/record.json"));
        shape.make(path, soundRecord, dir.path());
        // Only a regular file that is not a link may give bytes or text.
        const bool isFile = QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();

        RegularFile::Contents raw;
        // parsed and state start as if the reads had succeeded, so the checks below show that the
        // readers themselves set them.
        std::optional<json> parsed = json();
        std::optional<QString> text;
        RecordFile::State state = RecordFile::State::readable;
        EXPECT_TRUE(DamagedFiles::returnsWithoutBlocking(
            [&] {
                raw = RegularFile::read(path, Links::refuse);
                parsed = JsonFile::read(path, Links::refuse);
                text = Text::readUtf8File(path, Links::refuse);
                state = RecordFile::read(path, decodesRecord);
            },
            path));
        // Raw reads must report "read" for a plain file and "unreadable" for every other shape,
        // never "missing".
        EXPECT_EQ(raw.status, isFile ? RegularFile::Status::read : RegularFile::Status::unreadable);
        EXPECT_EQ(text.has_value(), isFile);
        EXPECT_FALSE(parsed.has_value());
        EXPECT_EQ(state, RecordFile::State::unreadable);
    }
}

TEST(RegularFile, LinksAreFollowedOnlyWhenAsked)
{
    TempDir dir;
    const QString target = dir.write(QStringLiteral("real.json"), soundRecord);
    const QString link = dir.file(QStringLiteral("link.json"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString dangling = dir.file(QStringLiteral("dangling.json"));
    ASSERT_EQ(::symlink("gone.json", QFile::encodeName(dangling).constData()), 0);

    // Without a Links argument, the link is followed and the target's bytes come back.
    EXPECT_EQ(RegularFile::read(link).bytes, soundRecord);
    EXPECT_EQ(RegularFile::read(link, Links::refuse).status, RegularFile::Status::unreadable);
    // A dangling link counts as unreadable, not missing.
    EXPECT_EQ(RegularFile::read(dangling).status, RegularFile::Status::unreadable);
    EXPECT_EQ(RegularFile::read(dir.file(QStringLiteral("none.json"))).status, RegularFile::Status::missing);
    EXPECT_EQ((*JsonFile::read(link))["n"], 7);
}

// Deep documents are refused when parsed, before any recursive walk sees
// them; the bound is the one the page's own json_decode uses.
TEST(RegularFile, NestingDepthIsBoundedWhenParsing)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool parses;
    };
    // Depth 512 passes and 513 fails. The bracket run sits inside a string, so that document is
    // one array holding one string.
    const Case cases[] = {
        {"512 arrays", DamagedFiles::nested(512), true},
        {"513 arrays", DamagedFiles::nested(513), false},
        {"a million arrays", DamagedFiles::nested(1000000), false},
        {"brackets inside strings do not count", "[\"" + QByteArray(2000, '[') + "\\\"[\"]", true},
        {"511 objects around an array", QByteArray().append(QByteArray("{\"a\":").repeated(511)).append("[]").append(QByteArray(511, '}')), true},
        {"objects and arrays alternating past the bound", QByteArray("{\"a\":[").repeated(300) + "1" + QByteArray("]}").repeated(300), false},
    };
    // "511 objects around an array" reaches exactly 512 levels, while 300 alternating object and
    // array pairs reach 600, past the bound.
    for (const Case& c : cases)
        EXPECT_EQ(JsonFile::parse(c.text.toStdString()).has_value(), c.parses) << c.name;
}
