/*
 * Tests that page designs save to assets/pages.json and per-page design rows save to
 * assets/page-rows.json inside a temporary project folder. Each test builds PageDesign values with
 * the local design helper and saves them through PageDesign's static functions. It then reads the
 * JSON back raw, to check key order and shape, and through the loaders, to check the round trip
 * and the RecordFile state they report. The cases cover an options object that is present but
 * empty, a file rejected whole when any one record is malformed, and a save that first copies an
 * unreadable file aside.
 */
#include "data/PageDesign.h"
#include "ProjectTestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

QString pagesFile(const TestSupport::TempDir& dir) { return dir.file(QStringLiteral("assets/pages.json")); }

// Builds a design from table and view type only, leaving both optional members unset, so the saved
// record carries just those two keys.
PageDesign design(const char* table, const char* viewType)
{
    return {QString::fromUtf8(table), QString::fromUtf8(viewType), std::nullopt, std::nullopt};
}

}  // namespace

TEST(PageDesign, SaveAndLoadBothFiles)
{
    TestSupport::TempDir dir;
    // The save must create the assets folder itself before writing pages.json.
    const AppProject project = projectAt(dir.path());  // no assets folder yet
    PageDesign withOptions = design("orders", "charts");
    withOptions.chartMark = QStringLiteral("bar");
    withOptions.options = ViewOptions{};
    withOptions.options->rowLimit = 25;
    const QMap<QString, PageDesign> designs{{QStringLiteral("sales"), withOptions},
                                            {QStringLiteral("index"), design("", "none")}};
    PageDesign::savePageDesigns(designs, project);
    const QByteArray text = TestSupport::readFile(pagesFile(dir));
    // Page keys come out sorted, so "index" is written before "sales".
    EXPECT_LT(text.indexOf("\"index\""), text.indexOf("\"sales\""));
    // Keys inside a record are sorted too: chartMark, then options, then table.
    EXPECT_LT(text.indexOf("\"chartMark\""), text.indexOf("\"options\""));
    EXPECT_LT(text.indexOf("\"options\""), text.indexOf("\"table\": \"orders\""));
    // Unset optional members are left out of the record, not written as null.
    EXPECT_EQ(readJsonFile(pagesFile(dir))["index"], (nlohmann::json{{"table", ""}, {"viewType", "none"}}));
    RecordFile::State state = RecordFile::State::missing;
    // The state starts as missing, so reading readable afterwards proves the loader set it.
    EXPECT_EQ(PageDesign::loadPageDesigns(project, &state), designs);
    EXPECT_EQ(state, RecordFile::State::readable);

    const QMap<QString, QList<PageDesign>> rows{{QStringLiteral("sales"), {design("a", "table"), design("b", "editor")}},
                                                {QStringLiteral("empty"), {}}};
    PageDesign::savePageRows(rows, project);
    // A page with no rows is written as an empty array and reloads as an empty list rather than
    // being dropped.
    EXPECT_EQ(readJsonFile(dir.file(QStringLiteral("assets/page-rows.json")))["empty"], nlohmann::json::array());
    EXPECT_EQ(PageDesign::loadPageRows(project), rows);

    // Saving no designs still writes the file, as an empty object.
    PageDesign::savePageDesigns({}, project);
    EXPECT_EQ(readJsonFile(pagesFile(dir)), nlohmann::json::object());
    EXPECT_TRUE(PageDesign::loadPageDesigns(project).isEmpty());
}

TEST(PageDesign, OptionsPresentButEmptyStayPresent)
{
    TestSupport::TempDir dir;
    const AppProject project = projectAt(dir.path());
    PageDesign empty = design("orders", "dashboard");
    empty.options = ViewOptions{};
    PageDesign::savePageDesigns({{QStringLiteral("p"), empty}}, project);
    // Options that are present but hold no values are written as an empty object rather than
    // omitted.
    EXPECT_EQ(readJsonFile(pagesFile(dir))["p"]["options"], nlohmann::json::object());
    const auto loaded = PageDesign::loadPageDesigns(project);
    ASSERT_TRUE(loaded.value(QStringLiteral("p")).options);
    // After reload the options stay present, so this design differs from one with no options at
    // all.
    EXPECT_NE(loaded.value(QStringLiteral("p")), design("orders", "dashboard"));

    PageDesign other = empty;
    // Equality compares the option fields, so changing one makes the designs unequal.
    other.options->topN = 5;
    EXPECT_NE(other, empty);
}

TEST(PageDesign, OneBadRecordDiscardsTheFile)
{
    struct Case {
        const char* name;
        const char* pages;
        std::optional<qsizetype> count;  // nothing: unreadable
    };
    // A null optional member reads as absent and unknown keys are ignored. Any single malformed
    // record, or a top level that is not an object, makes the whole file unreadable with no
    // designs.
    const Case cases[] = {
        {"null chart mark", R"({"a":{"table":"t","viewType":"table","chartMark":null,"options":null}})", 1},
        {"extra keys ignored", R"({"a":{"table":"t","viewType":"table","extra":1}})", 1},
        {"one record lacks viewType", R"({"a":{"table":"t","viewType":"table"},"b":{"table":"t"}})", std::nullopt},
        {"null table", R"({"a":{"table":null,"viewType":"table"}})", std::nullopt},
        {"chart mark a number", R"({"a":{"table":"t","viewType":"table","chartMark":3}})", std::nullopt},
        {"options not an object", R"({"a":{"table":"t","viewType":"table","options":[]}})", std::nullopt},
        {"options field of the wrong type", R"({"a":{"table":"t","viewType":"table","options":{"rowLimit":"x"}}})",
         std::nullopt},
        {"array", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        dir.write(QStringLiteral("assets/pages.json"), c.pages);
        RecordFile::State state = RecordFile::State::missing;
        const auto designs = PageDesign::loadPageDesigns(projectAt(dir.path()), &state);
        EXPECT_EQ(state, c.count ? RecordFile::State::readable : RecordFile::State::unreadable) << c.name;
        EXPECT_EQ(designs.size(), c.count.value_or(0)) << c.name;
        // In every readable case the one record has no chartMark, even where it was given as
        // explicit null.
        if (c.count && !designs.isEmpty()) {
            EXPECT_FALSE(designs.first().chartMark) << c.name;
        }
    }
    TestSupport::TempDir rows;
    // Record "a" is well formed but "b" is an object instead of an array, so the whole rows file
    // is rejected.
    rows.write(QStringLiteral("assets/page-rows.json"), R"({"a":[{"table":"t","viewType":"table"}],"b":{"table":"t","viewType":"x"}})");
    RecordFile::State state = RecordFile::State::missing;
    EXPECT_TRUE(PageDesign::loadPageRows(projectAt(rows.path()), &state).isEmpty());
    EXPECT_EQ(state, RecordFile::State::unreadable);
}

TEST(PageDesign, AnUnreadableFileIsKeptBeforeTheSaveReplacesIt)
{
    TestSupport::TempDir dir;
    // This record lacks viewType, so the existing file is unreadable.
    const QByteArray hand = R"({"a":{"table":"t"}})";
    dir.write(QStringLiteral("assets/pages.json"), hand);
    // The save reports that it set the unreadable file aside by returning a non-empty notice.
    const QString notice = PageDesign::savePageDesigns({{QStringLiteral("b"), design("t", "table")}}, projectAt(dir.path()));
    EXPECT_FALSE(notice.isEmpty());
    // Exactly one copy matching pages.unreadable-* must exist, and it must hold the original bytes
    // unchanged.
    const QStringList copies = QDir(dir.file(QStringLiteral("assets"))).entryList({QStringLiteral("pages.unreadable-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("assets/") + copies.front())), hand);
}
