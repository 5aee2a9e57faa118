/*
 * Tests how SourceStore lists and reads a project's source files, using a fixture folder seeded
 * with a mix of cases. It holds pages, hidden files, data and settings, non-ASCII names, invalid
 * UTF-8, an empty folder, and links that lead outside the project or loop back into it. The
 * listing must skip data, the root config.php, .DS_Store, the .cache folder, empty folders and
 * both links, and must sort by code point. Opening a file yields its UTF-8 text, or an empty
 * string.
 */
#include "project/ProjectTestSupport.h"
#include "state/SourceStore.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

class SourceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        // Each file's content is "text of " followed by its path, which the tests compare against.
        const QByteArrayList files{
            "index.php",           "router.php",        "includes/app.php",
            "assets/app.css",      "assets/.DS_Store",  "assets/.cache/old.js",
            ".env",                ".vscode/settings.json",
            "data/app.sqlite",     "data/uploads/a.png",
            "config.php",          "assets/bindings/config.php",
        };
        for (const QByteArray& file : files)
            dir.write("Shop/" + QString::fromUtf8(file), "text of " + file);
        dir.write(QString::fromUtf8("Shop/assets/caf\u00e9.css"), "caf\u00e9 { }");
        // U+FF5E sorts before U+1D4B3 by code point, after it by UTF-16 unit.
        dir.write(QString::fromUtf8("Shop/assets/\uff5e.js"), "wave");
        dir.write(QString::fromUtf8("Shop/assets/\U0001d4b3.js"), "script x");
        // Bytes 0xFF and 0xFE never occur in valid UTF-8, so this file must read as empty.
        dir.write("Shop/notes.txt", QByteArray("bad \xff\xfe bytes"));
        QDir().mkpath(dir.file("Shop/empty/inner"));
        dir.write("Outside/secret.txt", "outside");
        // "Shop/linked" leads outside the project and "Shop/assets/loop" back to Shop itself;
        // neither may appear in the listing, and a walk that followed the loop would never end.
        QFile::link(dir.file("Outside"), dir.file("Shop/linked"));
        QFile::link(dir.file("Shop"), dir.file("Shop/assets/loop"));
        shop = projectAt(dir.file("Shop"));
    }

    TempDir dir;
    AppProject shop;
};

}  // namespace

TEST_F(SourceStoreTest, ListsTheProjectFilesInCodePointOrderAndShowsTheFirst)
{
    SourceStore store;
    store.open("router.php", shop);
    // reload lists the files again and selects the first entry of the sorted list.
    store.reload(shop);
    const QStringList expected{
        ".env",
        ".vscode/settings.json",
        "assets/app.css",
        "assets/bindings/config.php",  // only the project's own config.php holds the password
        QString::fromUtf8("assets/caf\u00e9.css"),
        QString::fromUtf8("assets/\uff5e.js"),
        QString::fromUtf8("assets/\U0001d4b3.js"),
        "includes/app.php",
        "index.php",
        "notes.txt",
        "router.php",
    };
    EXPECT_EQ(store.sourceFiles(), expected);
    // The earlier selection is not kept.
    EXPECT_EQ(store.selectedSource(), ".env");
    EXPECT_EQ(store.sourceContent(), "text of .env");
}

TEST_F(SourceStoreTest, OpensFilesAsUtf8TextOrNothing)
{
    struct Case {
        const char* name;
        QString path;
        QString content;
    };
    const Case cases[]{
        {"a page", "index.php", "text of index.php"},
        {"a non-ASCII name", QString::fromUtf8("assets/caf\u00e9.css"), QString::fromUtf8("caf\u00e9 { }")},
        {"invalid UTF-8", "notes.txt", ""},
        {"a missing file", "gone.php", ""},
        {"a folder", "includes", ""},
    };
    SourceStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first sets other text, so a case that left the text unchanged would fail.
        store.setSourceContent("previous");
        store.open(c.path, shop);
        // The path is selected even when it cannot be read.
        EXPECT_EQ(store.selectedSource(), c.path);
        EXPECT_EQ(store.sourceContent(), c.content);
    }
}

// With nothing to list, reload clears the selection but keeps the old text and emits no
// sourceContentChanged.
TEST_F(SourceStoreTest, AnEmptyListingSelectsNothingAndKeepsTheText)
{
    struct Case {
        const char* name;
        QString folder;
    };
    // Bare holds only files the listing skips, so its listing is empty.
    dir.write("Bare/config.php", "<?php $password = 'secret';");
    dir.write("Bare/data/app.sqlite", "rows");
    const Case cases[]{
        {"only data and settings", dir.file("Bare")},
        {"a folder that is not there", dir.file("Missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceStore store;
        store.open("index.php", shop);
        QSignalSpy content(&store, &SourceStore::sourceContentChanged);
        store.reload(projectAt(c.folder));
        EXPECT_EQ(store.sourceFiles(), QStringList{});
        EXPECT_EQ(store.selectedSource(), std::nullopt);
        EXPECT_EQ(store.sourceContent(), "text of index.php");
        EXPECT_EQ(content.count(), 0);
    }
}

// reloadIfSelected reads the file again only when the path matches the selection; a deleted
// selected file reads as empty.
TEST_F(SourceStoreTest, ReloadsTheTextOnlyForTheSelectedFile)
{
    SourceStore store;
    store.open("index.php", shop);
    dir.write("Shop/index.php", "changed page");
    dir.write("Shop/router.php", "changed router");
    store.reloadIfSelected("router.php", shop);
    EXPECT_EQ(store.sourceContent(), "text of index.php");
    EXPECT_EQ(store.selectedSource(), "index.php");
    store.reloadIfSelected("index.php", shop);
    EXPECT_EQ(store.sourceContent(), "changed page");
    QFile::remove(dir.file("Shop/index.php"));
    store.reloadIfSelected("index.php", shop);
    EXPECT_EQ(store.sourceContent(), "");
}
