/*
 * Checks how VarnelithGenerator::decodeProjectEdit turns a model reply into a
 * GeneratedProjectEdit, and how that record round-trips through its JSON form. One table pairs
 * each reply with either the edit it must decode to or the VarnelithAIError case it must throw,
 * and a single loop runs every row. aboutEdit and aboutJson describe the same edit. That lets the
 * decode rows expect aboutEdit back from text built on aboutJson, and lets the JSON test compare
 * what toJson writes with what the parser reads. withAbout surrounds aboutJson with chatter or a
 * code fence to test the brace span.
 */
#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithAIError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <variant>

// Found by argument lookup, so it lives beside the record's own namespace.
static void PrintTo(const GeneratedProjectEdit& edit, std::ostream* out) { *out << edit.toJson().dump(); }

namespace {

using Case = VarnelithAIError::Case;

// The first file's contents hold a non-ASCII character, an escaped quote, braces inside a string
// value and a trailing newline. The brace span and the JSON parser must both leave these contents
// intact.
const GeneratedProjectEdit aboutEdit{
    QStringLiteral("Add an about page"),
    {{QStringLiteral("about.php"), QStringLiteral("<?php echo \"Café — {ok}\"; ?>\n")},
     {QStringLiteral("css/site.css"), QStringLiteral("body { margin: 0; }")}}};

// Must stay the exact JSON of aboutEdit. EditJsonForm compares it with aboutEdit.toJson(), and the
// decode rows expect aboutEdit back from it. The adjacent raw literals join into one string.
const char* const aboutJson =
    R"({"summary": "Add an about page", "files": [)"
    R"({"path": "about.php", "contents": "<?php echo \"Café — {ok}\"; ?>\n"}, )"
    R"({"path": "css/site.css", "contents": "body { margin: 0; }"}]})";

// Builds a reply with the given text before and after aboutJson. Two empty strings give the edit
// alone.
QString withAbout(const char* before, const char* after)
{
    return QString::fromUtf8(before) + QString::fromUtf8(aboutJson) + QString::fromUtf8(after);
}

}  // namespace

// A reply becomes an edit from its first "{" to its last "}": text around it
// is dropped, and whatever the span holds must be an edit, strictly typed.
TEST(VarnelithGeneratorEdits, DecodeProjectEdit)
{
    // expected holds either the edit the reply must decode to or the error case it must throw. The
    // loop tells the two apart with holds_alternative.
    struct Row {
        const char* name;
        QString reply;
        std::variant<GeneratedProjectEdit, Case> expected;
    } rows[] = {
        {"greeting and remark around a valid edit",
         withAbout("Hello! Here is the change you asked for:\n", "\nLet me know if you want more."), aboutEdit},
        {"code fence", withAbout("```json\n", "\n```"), aboutEdit},
        {"the edit alone", withAbout("", ""), aboutEdit},
        {"empty files", QStringLiteral(R"({"summary": "Nothing to do", "files": []})"),
         GeneratedProjectEdit{QStringLiteral("Nothing to do"), {}}},
        {"unknown keys ignored",
         QStringLiteral(R"({"summary": "s", "mood": 3, "files": [{"path": "a.php", "contents": "", "mode": 420}]})"),
         GeneratedProjectEdit{QStringLiteral("s"), {{QStringLiteral("a.php"), QString()}}}},
        {"paths as the model wrote them",
         QStringLiteral(R"({"summary": "s", "files": [{"path": " ../x.php ", "contents": "a"}, )"
                        R"({"path": " ../x.php ", "contents": "b"}]})"),
         GeneratedProjectEdit{QStringLiteral("s"),
                              {{QStringLiteral(" ../x.php "), QStringLiteral("a")},
                               {QStringLiteral(" ../x.php "), QStringLiteral("b")}}}},
        {"no braces", QStringLiteral("I could not work out what to change."), Case::noSafeChanges},
        {"empty reply", QString(), Case::noSafeChanges},
        {"only an opening brace", QStringLiteral("Here it comes: {"), Case::noSafeChanges},
        {"reversed braces", QStringLiteral("} nothing here {"), Case::noSafeChanges},
        // A brace that carries a combining mark is a different character.
        {"braces joined with combining marks", QStringLiteral("{\u0301\"summary\": \"s\", \"files\": []}\u0301"),
         Case::noSafeChanges},
        {"summary without files", QStringLiteral(R"(Sure: {"summary": "Add a page"})"),
         Case::varnelithCoreInvalidOutput},
        {"files without summary", QStringLiteral(R"({"files": []})"), Case::varnelithCoreInvalidOutput},
        {"two objects", QStringLiteral(R"({"summary": "a", "files": []} {"summary": "b", "files": []})"),
         Case::varnelithCoreInvalidOutput},
        {"a number as path", QStringLiteral(R"({"summary": "s", "files": [{"path": 5, "contents": "x"}]})"),
         Case::varnelithCoreInvalidOutput},
        {"a file without path", QStringLiteral(R"({"summary": "s", "files": [{"contents": "x"}]})"),
         Case::varnelithCoreInvalidOutput},
        {"contents as null", QStringLiteral(R"({"summary": "s", "files": [{"path": "a", "contents": null}]})"),
         Case::varnelithCoreInvalidOutput},
        {"summary as a list", QStringLiteral(R"({"summary": ["s"], "files": []})"), Case::varnelithCoreInvalidOutput},
        {"files as an object", QStringLiteral(R"({"summary": "s", "files": {"path": "a", "contents": "b"}})"),
         Case::varnelithCoreInvalidOutput},
        {"a file as text", QStringLiteral(R"({"summary": "s", "files": ["index.php"]})"),
         Case::varnelithCoreInvalidOutput},
        {"lenient JSON is not read", QStringLiteral(R"({"summary": 's', "files": [],})"),
         Case::varnelithCoreInvalidOutput},
        {"cut off", QStringLiteral(R"({"summary": "s", "files": [{"path": "a", "contents": "}"})"),
         Case::varnelithCoreInvalidOutput},
    };
    // A row passes only through the branch that matches its expected alternative. A reply that
    // decodes when it should have failed trips the first ASSERT. An error on a row that expects an
    // edit trips the second ASSERT, which prints the error's message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const GeneratedProjectEdit edit = VarnelithGenerator::decodeProjectEdit(row.reply);
            ASSERT_TRUE(std::holds_alternative<GeneratedProjectEdit>(row.expected)) << "decoded";
            EXPECT_EQ(edit, std::get<GeneratedProjectEdit>(row.expected));
        } catch (const VarnelithAIError& e) {
            ASSERT_TRUE(std::holds_alternative<Case>(row.expected)) << e.message().toStdString();
            EXPECT_EQ(e.kind(), std::get<Case>(row.expected));
        }
    }
}

// The record's JSON form: the field names as keys, all strings; what it
// writes reads back as the same edit.
TEST(VarnelithGeneratorEdits, EditJsonForm)
{
    // Comparing parsed JSON values checks key names and value types, not spacing or key order in
    // the text.
    const nlohmann::json written = aboutEdit.toJson();
    EXPECT_EQ(written, nlohmann::json::parse(aboutJson));
    EXPECT_EQ(GeneratedProjectEdit::fromJson(written), aboutEdit);
    const GeneratedProjectEdit empty{QString(), {}};
    // nlohmann::json keeps object keys sorted, so files is dumped before summary. An empty edit
    // still writes both keys, with an empty array and an empty string.
    EXPECT_EQ(empty.toJson().dump(), R"({"files":[],"summary":""})");
    EXPECT_EQ(GeneratedProjectEdit::fromJson(empty.toJson()), empty);
    // fromJson reports these shapes with nullopt rather than an exception: a list, null, files
    // given as null, and a bare file object that has neither summary nor files.
    for (const char* text : {"[]", "null", R"({"summary": "s", "files": null})", R"({"path": "a", "contents": "b"})"})
        EXPECT_EQ(GeneratedProjectEdit::fromJson(nlohmann::json::parse(text)), std::nullopt) << text;
}
