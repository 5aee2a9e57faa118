/*
 * Checks that ModelText::bracedSpan cuts a reply down to the text running from its first opening
 * brace to its last closing brace, and yields nullopt when no such pair exists. A brace followed
 * by a combining mark, or joined to a prepended mark before it, does not count as a brace. A
 * second test checks that the surface validator and the lenient reader accept or reject the same
 * replies.
 */
#include "common/ModelText.h"

#include "ai/VarnelithCoreModel.h"
#include "support/QtPrinters.h"
#include "surface/SurfaceValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The span is not balanced brace matching: in "x {"a": 1} and } y" it runs from the first { to the
// final }, so " and }" is taken along.
TEST(ModelText, BracedSpan)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> span;
    } cases[] = {
        {"prose around a document", q("Here you go:\n```json\n{\"a\": {\"b\": 1}}\n```\nAnything else?"),
         q("{\"a\": {\"b\": 1}}")},
        {"the last closing brace wins, even in prose", q("x {\"a\": 1} and } y"), q("{\"a\": 1} and }")},
        {"an opening brace with a combining mark is no brace", q("{\u0301 {\"a\": 1}"), q("{\"a\": 1}")},
        {"a closing brace with a combining mark is no brace", q("{\"a\": 1} }\u0301\u0302"), q("{\"a\": 1}")},
        {"a brace joined to a preceding prepended mark is no brace", q("\u0600{ {\"a\": 1}"), q("{\"a\": 1}")},
        {"only joined braces", q("{\u0301 }\u0301"), std::nullopt},
        {"a brace after a complete character still counts", q("\u00e9{\"a\": 1}\u00e9"), q("{\"a\": 1}")},
        {"reversed braces", q("} {"), std::nullopt},
        {"a single brace", q("{"), std::nullopt},
        {"no braces", q("no JSON here"), std::nullopt},
        {"the empty object", q("  {}  "), q("{}")},
        {"white space at both ends", q("\n\t {\"a\": 1}\n "), q("{\"a\": 1}")},
    };
    // std::optional compares equal when both sides are empty or both hold the same text; the name
    // labels any failing row.
    for (const Case& c : cases)
        EXPECT_EQ(ModelText::bracedSpan(c.text), c.span) << c.name;
}

// The validator and the lenient reader read the same span of a reply.
TEST(ModelText, ReadersAgreeOnTheSpan)
{
    struct Case {
        const char* name;
        QString text;
        bool readable;
    } cases[] = {
        {"combining mark on a trailing brace",
         q("{\"root\": {\"type\": \"Text\", \"id\": \"a\", \"text\": \"x\"}} }\u0301"), true},
        {"combining mark on a leading brace",
         q("{\u0301 {\"root\": {\"type\": \"Text\", \"id\": \"a\", \"text\": \"x\"}}"), true},
        {"a plain trailing brace spoils both", q("{\"root\": {\"type\": \"Text\", \"id\": \"a\"}} }"), false},
    };
    for (const Case& c : cases) {
        // Both readers see the same text, so a row passes only when they succeed or fail together;
        // a bare trailing brace stretches the span past the object for both.
        EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(c.text).has_value(), c.readable) << c.name;
        EXPECT_EQ(VarnelithCoreModel::lenientJSONObject(c.text).has_value(), c.readable) << c.name;
    }
}
