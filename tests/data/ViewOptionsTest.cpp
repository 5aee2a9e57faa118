/*
 * Checks that ViewOptions writes only the fields that are set into a JSON object and reads them
 * back to an equal value. It also checks that decoding rejects the whole document when any one
 * known key has the wrong type. Equality compares visibleColumns in order and tells a value set to
 * false apart from an unset one.
 */
#include "data/ViewOptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(ViewOptions, RoundTripKeepsEveryFieldAndOmitsUnset)
{
    ViewOptions full;
    full.rowLimit = 50;
    full.sortOrder = "amount:DESC";
    full.measure = "sum:amount";
    full.timeBucket = "week";
    full.topN = 5;
    full.kpiMode = "count";
    full.chartHidden = false;
    full.kpiMeasure = "avg:amount";
    full.timeRange = 30;
    full.visibleColumns = QStringList{"b", "a"};
    full.dateFormat = "dmy";
    full.timeMark = "line";
    full.categoryMark = "donut";
    full.chartKind = "category";
    full.filterColumn = "status";
    full.filterValue = "open";
    full.splitBy = "region";
    const json encoded = full.toJson();
    // All 17 fields are set and each becomes one key, so a count of 17 shows that none were
    // dropped or merged.
    EXPECT_EQ(encoded.size(), 17u);
    // Integers and booleans must come out as JSON numbers and booleans, not as text.
    EXPECT_TRUE(encoded["rowLimit"].is_number_integer());
    EXPECT_TRUE(encoded["chartHidden"].is_boolean());
    EXPECT_EQ(ViewOptions::fromJson(encoded), full);

    const ViewOptions none;
    // A default ViewOptions has every field unset, so it encodes to an empty object and not to a
    // list of nulls.
    EXPECT_EQ(none.toJson(), json::object());
    EXPECT_EQ(ViewOptions::fromJson(json::object()), none);
}

TEST(ViewOptions, DecodeIsStrictPerKey)
{
    struct Case {
        const char* name;
        const char* document;
        bool decodes;
    };
    // Each case flips exactly one key, so a failing row points to the rule it breaks; a single bad
    // key turns the whole result into nullopt.
    const Case cases[] = {
        {"null reads as unset", R"({"rowLimit":null,"sortOrder":null})", true},
        {"unknown keys ignored", R"({"colour":"red"})", true},
        {"integral float is an integer", R"({"rowLimit":5.0})", true},
        {"fraction is no integer", R"({"rowLimit":5.5})", false},
        {"integer as text", R"({"topN":"5"})", false},
        {"integer past 64 bits", R"({"timeRange":18446744073709551615})", false},
        {"boolean as number", R"({"chartHidden":1})", false},
        {"text as number", R"({"measure":3})", false},
        {"list with a number", R"({"visibleColumns":["a",2]})", false},
        {"list as text", R"({"visibleColumns":"a"})", false},
        {"not an object", R"([])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewOptions::fromJson(json::parse(c.document)).has_value(), c.decodes) << c.name;
    // An integral float is accepted and stored as the plain integer 5.
    EXPECT_EQ(ViewOptions::fromJson(json::parse(R"({"rowLimit":5.0})"))->rowLimit, 5);
}

TEST(ViewOptions, EqualityComparesListsInOrder)
{
    ViewOptions a, b;
    a.visibleColumns = QStringList{"a", "b"};
    b.visibleColumns = QStringList{"b", "a"};
    EXPECT_NE(a, b);
    b.visibleColumns = QStringList{"a", "b"};
    EXPECT_EQ(a, b);
    b.chartHidden = false;  // set to false differs from unset
    EXPECT_NE(a, b);
}
