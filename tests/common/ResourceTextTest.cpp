/*
 * Tests ResourceText against a resources folder that the fixture sets as Platform's override.
 * text() returns a file's bytes decoded as UTF-8. phpPiece() also drops a first line that holds
 * only the PHP opening tag.
 */
#include "common/Platform.h"
#include "common/ResourceText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A resources folder of the test's own; names are unique to this file, since
// what has been read stays for the process.
class ResourceTextTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setResourcesDirectoryOverride(resources.path()); }
    // An empty path clears the override, so later tests see the normal resources folder.
    void TearDown() override { Platform::setResourcesDirectoryOverride({}); }

    TestSupport::TempDir resources;
};

}  // namespace

TEST_F(ResourceTextTest, TextsAreTheFilesBytesAndPhpPiecesLoseOnlyTheirTag)
{
    struct Case {
        const char* name;
        QByteArray file;
        QString text;
        QString piece;
    } cases[] = {
        {"rt-test/plain.js", "\n(function () {})();\n", QStringLiteral("\n(function () {})();\n"),
         QStringLiteral("\n(function () {})();\n")},
        {"rt-test/no-final-break.js", "a\xc3\xa9 %1", QStringLiteral("aé %1"), QStringLiteral("aé %1")},
        {"rt-test/piece.php", "<?php\n\nfunction f(): void {}\n", QStringLiteral("<?php\n\nfunction f(): void {}\n"),
         QStringLiteral("\nfunction f(): void {}\n")},
        {"rt-test/tag-not-alone.php", "<?php echo 1;\n", QStringLiteral("<?php echo 1;\n"), QStringLiteral("<?php echo 1;\n")},
    };
    // "no-final-break" shows that "%1" stays as written and that UTF-8 bytes decode to "é";
    // "tag-not-alone" keeps its tag because code follows it on the same line.
    for (const auto& c : cases) {
        resources.write(QString::fromUtf8(c.name), c.file);
        EXPECT_EQ(ResourceText::text(QString::fromUtf8(c.name)), c.text) << c.name;
        EXPECT_EQ(ResourceText::phpPiece(QString::fromUtf8(c.name)), c.piece) << c.name;
    }
}

TEST_F(ResourceTextTest, AMissingFileIsLookedForAgainAndAReadOneIsKept)
{
    const QString name = QStringLiteral("rt-test/late.php");
    // A missing file gives an empty string and is not remembered, so the next call looks again.
    EXPECT_EQ(ResourceText::text(name), QString());
    resources.write(name, "<?php\nfirst\n");
    EXPECT_EQ(ResourceText::phpPiece(name), QStringLiteral("first\n"));
    resources.write(name, "<?php\nsecond\n");
    // The rewrite goes unseen, because the first read is kept for the rest of the process.
    EXPECT_EQ(ResourceText::phpPiece(name), QStringLiteral("first\n"));
}
