/*
 * Table-driven tests of SurfacePropertyRowModel, the model behind one inspector field: its hints,
 * placeholders, display text, the parsing of typed text by the property's kind, enumeration and
 * toggle writes, JSON editor drafts, and the timing of delayed commits. Most tests seed a
 * PropertyRowHost with one stored value and give the model the host's commit callback. They point
 * the host's onStored back at model.setValue, so a commit comes back into the model as the stored
 * value. Edits go through typeText or editJSON, which leave a commit pending, and finishEditing,
 * which applies at once. The checks compare host.commits, host.stored and the model's draft,
 * caption and display text.
 */
#include "PropertyRowHost.h"
#include "ui/common/GuiTest.h"
#include "ui/editor/inspector/SurfacePropertyRowModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Value = SurfacePropertyRowModel::Value;
using Kind = SurfacePropertySpec::Kind;
using Case = Kind::Case;
using nlohmann::json;

// An empty optional, used wherever a row has no lower or upper bound, both for numberHint and for
// Kind::number.
const std::optional<double> none;

// Every spec gets the same summary, and required defaults to false, so only the rows that need a
// required property say so; the id must be Latin-1 text.
SurfacePropertySpec spec(const char* id, Kind kind, bool required = false)
{
    return SurfacePropertySpec(QString::fromLatin1(id), std::move(kind), required, QStringLiteral("A summary."));
}

class SurfacePropertyRowModelTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any test, so every model below is built after
    // GuiTest::ensureApplication has set up the application.
    static void SetUpTestSuite() { GuiTest::ensureApplication("test_ui_editor_inspector"); }
};

// The rows pin the hint format. Two bounds join with an en dash, as in "1–12"; one bound uses ≥ or
// ≤. A bound whose magnitude is 1000 or more gains ".0": 1000 gives "1000.0", 1500 gives "1500.0"
// and -1000 gives "-1000.0", while 999 stays "999" and 0 stays "0". 1e21 prints in exponent form.
TEST_F(SurfacePropertyRowModelTest, NumberHints)
{
    // name only labels a failing row in the test output.
    struct Row {
        const char* name;
        std::optional<double> minimum;
        std::optional<double> maximum;
        QString hint;
    } rows[] = {
        {"no bounds", none, none, QStringLiteral("Number")},
        {"both", 1, 12, QStringLiteral("Number (1\u201312)")},
        {"maximum from 1000 on", none, 1500, QStringLiteral("Number (\u2264 1500.0)")},
        {"fraction", 0.5, none, QStringLiteral("Number (\u2265 0.5)")},
        {"negative", -5, none, QStringLiteral("Number (\u2265 -5)")},
        {"thousand", 1000, none, QStringLiteral("Number (\u2265 1000.0)")},
        {"just below a thousand", 999, none, QStringLiteral("Number (\u2265 999)")},
        {"minus a thousand", -1000, 0, QStringLiteral("Number (-1000.0\u20130)")},
        {"huge", none, 1e21, QStringLiteral("Number (\u2264 1e+21)")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SurfacePropertyRowModel::numberHint(row.minimum, row.maximum), row.hint) << row.name;
}

// A bounded number's placeholder is its numberHint. A required text shows "Required" when the
// value is missing or an empty string, but not when a non-string such as 0 is stored. An optional
// text with no value has none, and textOrNumber always names its kind.
TEST_F(SurfacePropertyRowModelTest, Placeholders)
{
    struct Row {
        const char* name;
        SurfacePropertySpec property;
        Value stored;
        QString placeholder;
    } rows[] = {
        {"number with bounds", spec("columns", Kind::number(1, 12)), json(3), QStringLiteral("Number (1\u201312)")},
        {"required text, missing", spec("text", Kind::of(Case::text), true), std::nullopt, QStringLiteral("Required")},
        {"required text, empty", spec("text", Kind::of(Case::text), true), json(""), QStringLiteral("Required")},
        {"required text, set", spec("text", Kind::of(Case::text), true), json("Hi"), QString()},
        {"required text, a number", spec("text", Kind::of(Case::text), true), json(0), QString()},
        {"optional text, missing", spec("text", Kind::of(Case::text)), std::nullopt, QString()},
        {"text or number", spec("value", Kind::of(Case::textOrNumber)), std::nullopt, QStringLiteral("Text or number")},
    };
    for (const Row& row : rows) {
        // No commit callback is given, because reading a placeholder never writes.
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), row.property, row.stored, {});
        EXPECT_EQ(model.placeholder(), row.placeholder) << row.name;
    }
}

// What a one-line field shows when nothing was typed.
TEST_F(SurfacePropertyRowModelTest, DisplayTextOfStoredValues)
{
    // Whole numbers print without a fraction, so 3.0 shows as "3". The largest unsigned 64-bit
    // value prints with all its digits, 1e21 prints in exponent form, and booleans print as 1 and
    // 0. Strings keep their spaces, and objects, arrays, null and a missing value show as empty.
    struct Row {
        const char* name;
        Value stored;
        QString text;
    } rows[] = {
        {"integer", json(3), QStringLiteral("3")},
        {"whole double", json(3.0), QStringLiteral("3")},
        {"fraction", json(2.5), QStringLiteral("2.5")},
        {"negative", json(-12), QStringLiteral("-12")},
        {"large unsigned", json(18446744073709551615ULL), QStringLiteral("18446744073709551615")},
        {"large double", json(1e21), QStringLiteral("1e+21")},
        {"true", json(true), QStringLiteral("1")},
        {"false", json(false), QStringLiteral("0")},
        {"string", json("Hello "), QStringLiteral("Hello ")},
        {"object", json{{"a", 1}}, QString()},
        {"array", json::array({1}), QString()},
        {"null", json(nullptr), QString()},
        {"missing", std::nullopt, QString()},
    };
    for (const Row& row : rows) {
        // Every row uses a text spec, so what is shown here depends only on the stored value.
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), spec("text", Kind::of(Case::text)),
                                      row.stored, {});
        EXPECT_EQ(model.displayText(), row.text) << row.name;
    }
}

// Typed text, applied when the field loses focus, by the property's kind. A
// number field refuses text that is no finite number: nothing reaches the
// surface, the caption says why and the text stays for the user to correct.
TEST_F(SurfacePropertyRowModelTest, ApplyingTypedText)
{
    // The caption the model reports when a number field refuses its text; it is compared exactly.
    const std::optional<QString> notANumber = QStringLiteral("Not a number \u2014 not applied");
    struct Row {
        const char* name;
        SurfacePropertySpec property;
        Value stored;
        QString typed;
        // What the host received, in order. An empty list means nothing was written, and a nullopt
        // entry means the key was removed.
        std::vector<Value> commits;
        QString shownAfter;  // once the field has lost focus and the host stored the value
        std::optional<QString> error;  // the caption under the field
    } rows[] = {
        {"number beyond its range", spec("columns", Kind::number(1, 12)), std::nullopt, "40", {json(40)}, "40"},
        {"fraction", spec("columns", Kind::number(1, 12)), std::nullopt, "2.5", {json(2.5)}, "2.5"},
        {"not a number", spec("columns", Kind::number(1, 12)), json(2), "abc", {}, "abc", notANumber},
        {"whole with a fraction part", spec("gap", Kind::number(none, none)), std::nullopt, "3.0", {json(3)}, "3"},
        {"leading zeros", spec("gap", Kind::number(none, none)), std::nullopt, "003", {json(3)}, "3"},
        {"leading zeros, seven", spec("gap", Kind::number(none, none)), std::nullopt, "007", {json(7)}, "7"},
        {"ten to the twelfth", spec("gap", Kind::number(none, none)), std::nullopt, "1e12", {json(1e12)}, "1e+12"},
        {"just below it", spec("gap", Kind::number(none, none)), std::nullopt, "999999999999", {json(999999999999LL)},
         "999999999999"},
        {"minus zero", spec("gap", Kind::number(none, none)), std::nullopt, "-0", {json(0)}, "0"},
        {"plus sign", spec("gap", Kind::number(none, none)), std::nullopt, "+3", {json(3)}, "3"},
        {"hexadecimal", spec("gap", Kind::number(none, none)), std::nullopt, "0x10", {json(16)}, "16"},
        {"hexadecimal float", spec("gap", Kind::number(none, none)), std::nullopt, "0x1.8p1", {json(3)}, "3"},
        {"exponent", spec("gap", Kind::number(none, none)), std::nullopt, "2.5e-3", {json(0.0025)}, "0.0025"},
        {"spaces around", spec("gap", Kind::number(none, none)), std::nullopt, " \t4 ", {json(4)}, "4"},
        {"infinity", spec("gap", Kind::number(none, none)), std::nullopt, "inf", {}, "inf", notANumber},
        {"spelled infinity", spec("gap", Kind::number(none, none)), std::nullopt, "-Infinity", {}, "-Infinity",
         notANumber},
        {"NaN", spec("gap", Kind::number(none, none)), std::nullopt, "NaN", {}, "NaN", notANumber},
        {"overflow", spec("gap", Kind::number(none, none)), std::nullopt, "1e400", {}, "1e400", notANumber},
        {"a line break stays", spec("gap", Kind::number(none, none)), std::nullopt, "4\n", {}, "4\n", notANumber},
        {"binding expression", spec("gap", Kind::number(none, none)), std::nullopt, "@row(gap)", {}, "@row(gap)",
         notANumber},
        {"digits after a number", spec("gap", Kind::number(none, none)), json(4), "12px", {}, "12px", notANumber},
        {"text or number, a number", spec("value", Kind::of(Case::textOrNumber)), std::nullopt, "2.5", {json(2.5)}, "2.5"},
        {"text or number, text", spec("value", Kind::of(Case::textOrNumber)), std::nullopt, "two", {json("two")}, "two"},
        {"text or number, infinity stays text", spec("value", Kind::of(Case::textOrNumber)), std::nullopt, "inf",
         {json("inf")}, "inf"},
        {"text stays text", spec("text", Kind::of(Case::text)), std::nullopt, "40", {json("40")}, "40"},
        {"text is trimmed", spec("text", Kind::of(Case::text)), std::nullopt, " x\t", {json("x")}, "x"},
        {"empty removes an optional one", spec("text", Kind::of(Case::text)), json("Hi"), "", {std::nullopt}, ""},
        {"blank removes an optional one", spec("gap", Kind::number(none, none)), json(4), " \t", {std::nullopt}, ""},
        {"empty leaves a required one", spec("text", Kind::of(Case::text), true), json("Hi"), "", {}, "Hi"},
    };
    // The rows show that range bounds are not enforced, since 40 is written for 1–12. Whole
    // results are written as integers, so "3.0", "003", "+3" and "-0" give 3 and 0. Hexadecimal
    // and hex floats are read: 0x1.8p1 is 1.5 × 2 = 3. Tabs and spaces around the text are
    // trimmed, but a trailing line break, "inf", NaN, 1e400 and "12px" are refused. Text kinds
    // keep digits as strings, and blank text removes an optional key.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The host starts with the row's stored value, so the last check can tell a write from no
        // write.
        PropertyRowHost host(row.property.id, row.stored);
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), row.property, row.stored,
                                      host.commitFor(row.property.id));
        // Routes what the host stores back into the model, which is how shownAfter comes from the
        // stored value, as when "003" is shown as "3".
        host.onStored = [&](const Value& value) { model.setValue(value); };
        model.typeText(row.typed);
        // Before focus is lost, the field echoes the raw typed text, surrounding spaces and tabs
        // included.
        EXPECT_EQ(model.displayText(), row.typed) << "the field shows what was typed, spaces included";
        // Applies at once: the commit count is checked straight after, with no wait for a timer.
        model.finishEditing();
        ASSERT_EQ(host.commits.size(), row.commits.size());
        for (size_t i = 0; i < row.commits.size(); ++i)
            EXPECT_TRUE(sameJSON(host.commits[i], row.commits[i]))
                << describe(host.commits[i]) << " instead of " << describe(row.commits[i]);
        // A draft survives finishEditing exactly when the text was refused; otherwise the field
        // falls back to the stored value.
        EXPECT_EQ(model.textDraft().has_value(), row.error.has_value());
        EXPECT_EQ(model.displayText(), row.shownAfter);
        EXPECT_EQ(model.textError(), row.error);
        // Whatever finishEditing did, no delayed commit may be left behind to fire later.
        EXPECT_FALSE(model.commitPending());
        // The host holds the last value written or, when nothing was written, the value it started
        // with.
        EXPECT_TRUE(sameJSON(host.stored(row.property.id), row.commits.empty() ? row.stored : row.commits.back()));
    }
}

// A refused number is kept in the field with its caption until a number
// replaces it; the delayed commit refuses it the same way.
TEST_F(SurfacePropertyRowModelTest, RefusedNumberWaitsForACorrection)
{
    // The property's bounds are 1–12, and the host and model both start from 2.
    const auto property = spec("columns", Kind::number(1, 12));
    PropertyRowHost host(property.id, json(2));
    SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Grid"), property, json(2),
                                  host.commitFor(property.id));
    host.onStored = [&](const Value& value) { model.setValue(value); };
    int changes = 0;
    model.setOnChange([&] { ++changes; });
    model.typeText(QStringLiteral("abc"));
    // The delayed commit refuses "abc" just as finishEditing would, so the host receives nothing.
    letPendingCommitsFire();
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(model.textError(), std::optional<QString>(QStringLiteral("Not a number \u2014 not applied")));
    EXPECT_EQ(changes, 1) << "the view is told to show the caption";
    // A value stored meanwhile (another edit of the node) leaves the text alone.
    model.setValue(json(4));
    // Focus leaves with the refused text still in the field; neither this nor the stored 4
    // replaces "abc".
    model.finishEditing();
    EXPECT_EQ(model.displayText(), QStringLiteral("abc"));
    // A valid number replaces the draft; its delayed commit writes 3 and clears the caption.
    model.typeText(QStringLiteral("3"));
    letPendingCommitsFire();
    ASSERT_EQ(host.commits.size(), 1u);
    EXPECT_TRUE(sameJSON(host.stored(property.id), json(3)));
    EXPECT_EQ(model.textError(), std::nullopt);
    // Once the accepted text loses focus, the draft is dropped and the field shows the stored 3,
    // which came back through onStored.
    model.finishEditing();
    EXPECT_FALSE(model.textDraft().has_value());
    EXPECT_EQ(model.displayText(), QStringLiteral("3"));
}

// A required property emptied while its field keeps focus: the delayed commit
// ignores the empty text and the field shows the stored value again.
TEST_F(SurfacePropertyRowModelTest, EmptiedRequiredTextShowsTheStoredValueAgain)
{
    // No onStored is wired here, so the model's stored value stays "Hello" throughout.
    const auto property = spec("text", Kind::of(Case::text), true);
    PropertyRowHost host(property.id, json("Hello"));
    SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), property, json("Hello"),
                                  host.commitFor(property.id));
    int changes = 0;
    model.setOnChange([&] { ++changes; });
    // An empty draft shows as empty until the delayed commit runs.
    model.typeText(QString());
    EXPECT_EQ(model.displayText(), QString());
    // The commit skips the empty text of a required property; it discards the draft and notifies
    // the view once.
    letPendingCommitsFire();
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(model.displayText(), QStringLiteral("Hello"));
    EXPECT_EQ(changes, 1) << "the view is told to show the stored value";
    EXPECT_TRUE(sameJSON(host.stored(property.id), json("Hello")));
}

// Known keys map to fixed names. Any other key has its first character upper-cased: "ßize" becomes
// "SSize" because ß upper-cases to two letters, while digits, an empty key and an already
// upper-case first letter are unchanged.
TEST_F(SurfacePropertyRowModelTest, DisplayNames)
{
    const std::pair<const char*, const char*> table[] = {
        {"as", "Text style"},
        {"mark", "Chart type"},
        {"tone", "Tone"},
        {"variant", "Variant"},
        {"href", "Link URL"},
        {"brandHref", "Brand link URL"},
        {"control", "Control"},
        {"inputType", "Input kind"},
        {"name", "Field name"},
        {"placeholder", "Placeholder"},
        {"gap", "Spacing"},
        {"minimum", "Minimum columns"},
        {"x", "X axis label"},
        {"y", "Y axis label"},
        {"mediaType", "Media kind"},
        {"state", "State"},
        {"icon", "Icon"},
        {"selected", "Selected"},
        {"disabled", "Disabled"},
        {"interactive", "Interactive"},
        {"sticky", "Sticky"},
        {"indeterminate", "Indeterminate"},
        {"targetLabel", "Trigger label"},
        {"shortcut", "Shortcut"},
        {"orientation", "Orientation"},
        {"pages", "Pages"},
        // Any other key: its first character upper-cased, the rest unchanged.
        {"columns", "Columns"},
        {"maxWidth", "MaxWidth"},
        {"X", "X"},
        {"", ""},
        {"éclat", "Éclat"},
        {"ßize", "SSize"},
        {"1st", "1st"},
        {"Name", "Name"},
    };
    for (const auto& [key, name] : table)
        EXPECT_EQ(SurfacePropertyRowModel::propertyDisplayName(QString::fromUtf8(key)), QString::fromUtf8(name)) << key;
}

// The choices are the spec's list, plus a stored string the list lacks, appended at the end, as
// with "c". Only a string is selected; a missing value, an empty string, a number or a boolean
// selects "" and adds no choice.
TEST_F(SurfacePropertyRowModelTest, EnumerationChoices)
{
    struct Row {
        const char* name;
        Value stored;
        QStringList choices;
        QString selected;
    } rows[] = {
        {"a stored extra", json("c"), {"a", "b", "c"}, "c"},
        {"a stored value", json("b"), {"a", "b"}, "b"},
        {"missing", std::nullopt, {"a", "b"}, ""},
        {"empty string", json(""), {"a", "b"}, ""},
        {"a number", json(3), {"a", "b"}, ""},
        {"a boolean", json(true), {"a", "b"}, ""},
    };
    for (const Row& row : rows) {
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Button"),
                                      spec("variant", Kind::enumeration({"a", "b"})), row.stored, {});
        EXPECT_EQ(model.enumerationChoices(), row.choices) << row.name;
        EXPECT_EQ(model.selectedChoice(), row.selected) << row.name;
    }
}

// Choices and toggles write at once; "Default" and off remove the key.
TEST_F(SurfacePropertyRowModelTest, ChoicesAndTogglesCommitAtOnce)
{
    {
        // The stored "c" is outside the spec's list of a and b.
        const auto property = spec("variant", Kind::enumeration({"a", "b"}));
        PropertyRowHost host(property.id, json("c"));
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Button"), property, json("c"),
                                      host.commitFor(property.id));
        // A choice writes at once, with no pending commit and no finishEditing.
        model.choose(QStringLiteral("b"));
        EXPECT_TRUE(sameJSON(host.stored(property.id), json("b")));
        // A value the property cannot hold is never written.
        model.choose(QStringLiteral("c"));
        EXPECT_TRUE(sameJSON(host.stored(property.id), json("b")));
        // An empty choice removes the key; the host records that as a nullopt commit.
        model.choose(QString());
        EXPECT_FALSE(host.stored(property.id).has_value());
        // The two commits are "b" and the removal; the refused "c" left no entry.
        ASSERT_EQ(host.commits.size(), 2u);
        EXPECT_FALSE(model.commitPending());
    }
    {
        // The stored "yes" is a string, not the boolean true.
        const auto property = spec("disabled", Kind::of(Case::boolean));
        PropertyRowHost host(property.id, json("yes"));
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Button"), property, json("yes"),
                                      host.commitFor(property.id));
        host.onStored = [&](const Value& value) { model.setValue(value); };
        EXPECT_FALSE(model.isOn()) << "only true reads as on";
        // Writes true at once, and the value comes back through onStored so isOn then reads it.
        model.setOn(true);
        EXPECT_TRUE(sameJSON(host.stored(property.id), json(true)));
        EXPECT_TRUE(model.isOn());
        // Off is written as a removal, the nullopt in commits[1], so false is never stored.
        model.setOn(false);
        EXPECT_FALSE(host.stored(property.id).has_value()) << "off removes the key, never false";
        ASSERT_EQ(host.commits.size(), 2u);
        EXPECT_FALSE(host.commits[1].has_value());
    }
}

// The draft is the stored value pretty-printed with two-space indents and keys in sorted order, so
// b then a prints as a then b. A scalar is wrapped by jsonContainer as {"value": …}, even in an
// array property. A missing value and a string that is not valid UTF-8 both leave the draft empty.
TEST_F(SurfacePropertyRowModelTest, JSONEditorStartsFromTheStoredValue)
{
    struct Row {
        const char* name;
        Case kind;
        Value stored;
        QString draft;
    } rows[] = {
        {"array holding an object", Case::array, json{{"b", 1}, {"a", "x"}}, "{\n  \"a\": \"x\",\n  \"b\": 1\n}"},
        {"array holding a string", Case::array, json("Hi"), "{\n  \"value\": \"Hi\"\n}"},
        {"array holding a number", Case::array, json(2.5), "{\n  \"value\": 2.5\n}"},
        {"array", Case::array, json::array({1, "two"}), "[\n  1,\n  \"two\"\n]"},
        {"object", Case::object, json{{"k", json::array()}}, "{\n  \"k\": []\n}"},
        {"missing", Case::object, std::nullopt, ""},
        {"a string that is no UTF-8", Case::array, json(std::string("\xff")), ""},
    };
    for (const Row& row : rows) {
        // No commit callback is given, because seeding a draft writes nothing.
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Table"), spec("rows", Kind::of(row.kind)),
                                      row.stored, {});
        model.seedJSONDraft();
        EXPECT_EQ(model.jsonDraft(), row.draft) << row.name;
    }
    // jsonContainer wraps a scalar in an object under "value" and passes an array through
    // unchanged.
    EXPECT_EQ(SurfacePropertyRowModel::jsonContainer(json("s")), (json{{"value", "s"}}));
    EXPECT_EQ(SurfacePropertyRowModel::jsonContainer(json::array({1})), json::array({1}));
}

// Each row: a text in the editor, applied; then the message shown and what was written.
TEST_F(SurfacePropertyRowModelTest, ApplyingJSON)
{
    // The three captions the JSON editor can show, compared exactly.
    const QString invalid = QStringLiteral("Invalid JSON \u2014 not applied");
    const QString expectedArray = QStringLiteral("Expected a JSON array");
    const QString expectedObject = QStringLiteral("Expected a JSON object");
    struct Row {
        const char* name;
        Case kind;
        bool required;
        Value stored;
        // Each text is followed by finishEditing, so the row's last text decides the outcome.
        QStringList texts;  // applied one after the other
        std::optional<QString> error;
        std::vector<Value> commits;
    } rows[] = {
        {"an object edited in an array property", Case::array, false, json{{"a", 1}}, {"{\"a\": 2}"}, expectedArray, {}},
        {"an array", Case::array, false, std::nullopt, {" \n[1, {\"b\": true}]\n "}, std::nullopt,
         {json::array({1, {{"b", true}}})}},
        {"an array in an object property", Case::object, false, std::nullopt, {"[1]"}, expectedObject, {}},
        {"an object", Case::object, false, std::nullopt, {"{\"k\": \"v\"}"}, std::nullopt, {json{{"k", "v"}}}},
        {"a bare number", Case::array, false, std::nullopt, {"42"}, invalid, {}},
        {"a bare string", Case::object, false, std::nullopt, {"\"s\""}, invalid, {}},
        {"unfinished", Case::array, false, std::nullopt, {"[1,"}, invalid, {}},
        {"two values", Case::array, false, std::nullopt, {"[1] [2]"}, invalid, {}},
        {"an accepted text clears the message", Case::array, false, std::nullopt, {"[1,", "[1]"}, std::nullopt,
         {json::array({1})}},
        {"emptied required keeps the message", Case::array, true, json::array({1}), {"[1,", " \n"}, invalid, {}},
        {"emptied optional removes the key", Case::array, false, json::array({1}), {"[1,", "\n"}, std::nullopt,
         {std::nullopt}},
    };
    // The text must parse to the kind's container: an object in an array property gives "Expected
    // a JSON array", and the reverse gives "Expected a JSON object". A bare number or string,
    // unfinished text, or two values give the invalid caption, while surrounding whitespace is
    // allowed. Blank text removes an optional key, but for a required one it keeps the earlier
    // caption and writes nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto property = spec("rows", Kind::of(row.kind), row.required);
        PropertyRowHost host(property.id, row.stored);
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Table"), property, row.stored,
                                      host.commitFor(property.id));
        for (const QString& text : row.texts) {
            model.editJSON(text);
            model.finishEditing();
        }
        EXPECT_EQ(model.jsonError(), row.error);
        ASSERT_EQ(host.commits.size(), row.commits.size());
        for (size_t i = 0; i < row.commits.size(); ++i)
            EXPECT_TRUE(sameJSON(host.commits[i], row.commits[i])) << describe(host.commits[i]);
        // A refused or blank required text leaves the host's stored value untouched.
        if (row.commits.empty()) {
            EXPECT_TRUE(sameJSON(host.stored(property.id), row.stored)) << "a rejected text writes nothing";
        }
    }
}

// Real timers: a burst of edits gives one commit, of the last text.
TEST_F(SurfacePropertyRowModelTest, BurstOfEditsCommitsOnce)
{
    // Three quick edits of each kind; only the last is expected to reach the host.
    struct Row {
        const char* name;
        SurfacePropertySpec property;
        QStringList edits;
        Value commit;
    } rows[] = {
        {"text", spec("text", Kind::of(Case::text)), {"1", "12", "123"}, json("123")},
        {"number", spec("gap", Kind::number(none, none)), {"1", "12", "123"}, json(123)},
        {"json", spec("rows", Kind::of(Case::array)), {"[", "[1", "[1]"}, json::array({1})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PropertyRowHost host(row.property.id, std::nullopt);
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), row.property, std::nullopt,
                                      host.commitFor(row.property.id));
        host.onStored = [&](const Value& value) { model.setValue(value); };
        for (const QString& edit : row.edits) {
            // Collections, here an array property, are edited through the JSON editor, and the
            // other kinds through the one-line field.
            if (row.property.kind.isCollection())
                model.editJSON(edit);
            else
                model.typeText(edit);
        }
        // Right after the edits nothing has been written; the commit waits on its timer.
        EXPECT_TRUE(host.commits.empty());
        // Waits for the real timer to deliver the commit.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !host.commits.empty(); }));
        // Lets any further pending commit fire, so the count below proves the earlier edits did
        // not queue commits of their own.
        letPendingCommitsFire();
        ASSERT_EQ(host.commits.size(), 1u);
        EXPECT_TRUE(sameJSON(host.commits[0], row.commit)) << describe(host.commits[0]);
        // The unfinished "[" and "[1" never leave a caption, because only the last text is
        // applied.
        EXPECT_FALSE(model.jsonError().has_value());
        if (!row.property.kind.isCollection()) {
            // The delayed commit does not end editing: the one-line field still shows the last
            // typed text.
            EXPECT_EQ(model.displayText(), row.edits.last()) << "the draft stays while the field has focus";
        }
    }
}

// A later stored value never replaces what is being typed; once the field has
// lost focus, values written elsewhere show.
TEST_F(SurfacePropertyRowModelTest, StoredValuesAndDrafts)
{
    const auto property = spec("text", Kind::of(Case::text));
    PropertyRowHost host(property.id, json("Hello"));
    SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), property, json("Hello"),
                                  host.commitFor(property.id));
    host.onStored = [&](const Value& value) { model.setValue(value); };
    model.typeText(QStringLiteral("Hel"));
    // A value stored while a draft exists does not replace the draft.
    model.setValue(json("Changed elsewhere"));
    EXPECT_EQ(model.displayText(), QStringLiteral("Hel"));
    // An emptied draft is still a draft, so the stored value stays hidden.
    model.typeText(QString());
    EXPECT_EQ(model.displayText(), QString()) << "an empty draft shows as empty, not as the stored value";
    model.typeText(QStringLiteral("X"));
    // Losing focus writes the draft "X" once and drops it.
    model.finishEditing();
    ASSERT_EQ(host.commits.size(), 1u);
    EXPECT_TRUE(sameJSON(host.commits[0], json("X")));
    // With no draft left, a value written elsewhere shows at once.
    model.setValue(json("Inline edit"));
    EXPECT_EQ(model.displayText(), QStringLiteral("Inline edit"));
    model.finishEditing();
    EXPECT_EQ(host.commits.size(), 1u) << "losing focus with nothing pending writes nothing";
}

// A row that goes away with a commit pending writes nothing later; the host
// may already show another page by then.
TEST_F(SurfacePropertyRowModelTest, PendingCommitDiesWithTheRow)
{
    const auto property = spec("text", Kind::of(Case::text));
    PropertyRowHost host(property.id, json("Hello"));
    {
        SurfacePropertyRowModel model(QStringLiteral("n1"), QStringLiteral("Text"), property, json("Hello"),
                                      host.commitFor(property.id));
        model.typeText(QStringLiteral("abc"));
        EXPECT_TRUE(model.commitPending());
    }
    // Any timer the destroyed model left behind must not reach the host.
    letPendingCommitsFire();
    EXPECT_TRUE(host.commits.empty());
    EXPECT_TRUE(sameJSON(host.stored(property.id), json("Hello")));
}

// The host may drop the row from inside its commit (the inspector rebuilding
// its sections); the row must not touch itself afterwards.
TEST_F(SurfacePropertyRowModelTest, CommitThatDestroysTheRow)
{
    const auto property = spec("text", Kind::of(Case::text));
    PropertyRowHost host(property.id, std::nullopt);
    auto model = std::make_unique<SurfacePropertyRowModel>(QStringLiteral("n1"), QStringLiteral("Text"), property,
                                                           std::nullopt, host.commitFor(property.id));
    // The host destroys the model from inside onStored, so the model's own call is still running
    // when it is freed.
    host.onStored = [&](const Value&) { model.reset(); };
    model->typeText(QStringLiteral("abc"));
    // The commit runs synchronously here, so the model is gone before finishEditing returns.
    model->finishEditing();
    EXPECT_EQ(model, nullptr);
    ASSERT_EQ(host.commits.size(), 1u);

    // The same case through the delayed path: the timer's commit destroys the model, and the wait
    // ends once the pointer is null.
    model = std::make_unique<SurfacePropertyRowModel>(QStringLiteral("n1"), QStringLiteral("Text"), property,
                                                      std::nullopt, host.commitFor(property.id));
    model->typeText(QStringLiteral("def"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model == nullptr; }));
    // Each model wrote exactly once, the synchronous commit and the timed one.
    EXPECT_EQ(host.commits.size(), 2u);
}

}  // namespace
