/*
 * Lists scripted local-model replies, each with the text the output pipeline must accept or the
 * error it must fail with. Each row holds a first reply, optional answers to the completion and
 * fix prompts, and exactly one of an accepted text or an error. The rows pin the expected path: a
 * valid reply passes unchanged and salvage may rewrite a flagged one. A truncated reply goes to
 * completion, and an invalid one that salvage cannot clear goes to the fix prompt.
 */
#pragma once

// Local-model replies with the repair turns' replies and what the output
// pipeline makes of them. The pipeline test runs each through a model folder
// that answers the exact repair prompts; the catalog cross-check validates
// every accepted text, since the page writer renders it as it stands.

#include "ai/VarnelithAIError.h"

#include <optional>
#include <string>
#include <vector>

namespace PipelineCases {

// Rows fill these fields by position, so reordering them would shift every row's values into the
// wrong members.
struct Case {
    // Streamed with each failing expectation to identify the row.
    const char* name;
    // The first reply as raw text; it may be truncated, wrapped in prose, or carry properties the
    // validator flags.
    std::string reply;
    // What the model answers to the completion prompt, and to the fix prompt
    // with the validator's problems of `reply`, when the case scripts them.
    std::optional<std::string> completion;
    // A fix is accepted only when it validates and keeps at least half the reply's nodes. The
    // Gallery reply has four nodes, a Stack and three Texts, and its two-node fix is accepted. The
    // Album fix keeps only the Stack, one node, and is refused.
    std::optional<std::string> fix;
    // The accepted text, or the error the pipeline fails with.
    std::optional<std::string> accepted;
    // Set only when accepted is empty. varnelithCoreUnparseable covers completions that are prose,
    // that parse only leniently because of a trailing comma, or whose problems salvage leaves in
    // place. varnelithCoreInvalidOutput covers refused fixes.
    std::optional<VarnelithAIError::Case> error;
};

// Text nested deeper than the lenient reader follows, inside a property the
// validator merely flags: the strict parse reads the reply, the lenient one does not.
inline std::string deeplyNested()
{
    // Three hundred opening brackets followed by three hundred closing ones: valid JSON of nested
    // empty arrays, placed under the Stack's layout key by the last row.
    return std::string(300, '[') + std::string(300, ']');
}

// The table is a function-local static, built once on the first call and shared by const reference
// for the rest of the run.
inline const std::vector<Case>& cases()
{
    using Error = VarnelithAIError::Case;
    // In the first two rows the completion and fix answers are scripted but never reach the
    // result. A valid reply is returned byte for byte. A reply whose flagged onClick and color
    // salvage can drop comes back as compact JSON with sorted keys, as nlohmann::json's default
    // ordered map prints it, and theme is kept.
    static const std::vector<Case> table = {
        {"valid first reply comes back byte for byte",
         "{\n  \"surface\": \"Orders\",\n  \"root\": {\"type\": \"Stack\", \"id\": \"page\", \"children\": [\n"
         "    {\"type\": \"Text\", \"id\": \"hello\", \"text\": \"Hello\"}\n  ]}\n}",
         R"({"surface": "Repaired", "root": {"type": "Text", "id": "completed"}})",
         R"({"surface": "Fixed", "root": {"type": "Text", "id": "fixed"}})",
         "{\n  \"surface\": \"Orders\",\n  \"root\": {\"type\": \"Stack\", \"id\": \"page\", \"children\": [\n"
         "    {\"type\": \"Text\", \"id\": \"hello\", \"text\": \"Hello\"}\n  ]}\n}",
         std::nullopt},
        {"salvage clears the problems: compact sorted text, every top-level member kept",
         "{\n  \"surface\": \"Menu\",\n  \"theme\": {\"accent\": \"teal\"},\n"
         "  \"root\": {\"type\": \"Stack\", \"id\": \"menu\", \"onClick\": \"go()\", \"children\": [\n"
         "    {\"type\": \"Text\", \"id\": \"dish\", \"text\": \"Soup\", \"color\": \"red\"}\n  ]}\n}",
         std::nullopt, R"({"surface": "Menu fixed", "root": {"type": "Text", "id": "menu"}})",
         R"({"root":{"children":[{"id":"dish","text":"Soup","type":"Text"}],"id":"menu","type":"Stack"},)"
         R"("surface":"Menu","theme":{"accent":"teal"}})",
         std::nullopt},
        {"completion yields nothing",
         R"(Here is the page: {"surface": "Quiet", "root": {"type": "Stack", "id": "quiet")",
         "I could not finish that page.", std::nullopt, std::nullopt, Error::varnelithCoreUnparseable},
        {"completion gives a valid text",
         R"({"surface": "Team", "root": {"type": "Stack", "id": "team", "children": [{"type": "Text", "id": "lead", "text": "Our)",
         R"({"surface": "Team", "root": {"type": "Stack", "id": "team", "children": [{"type": "Text", "id": "lead", "text": "Our people"}]}})",
         std::nullopt,
         R"({"surface": "Team", "root": {"type": "Stack", "id": "team", "children": [{"type": "Text", "id": "lead", "text": "Our people"}]}})",
         std::nullopt},
        {"completion whose problems salvage clears",
         R"({"surface": "Prices", "root": {"type": "Stack", "id": "prices", "children": [{"type": "Card", "id": "basic", "title": "Basic")",
         R"({"surface": "Prices", "root": {"type": "Stack", "id": "prices", "children": [{"type": "Card", "id": "basic", "title": "Basic", "tone": "purple"}]}, "notes": "cards"})",
         std::nullopt,
         R"({"notes":"cards","root":{"children":[{"id":"basic","title":"Basic","type":"Card"}],"id":"prices","type":"Stack"},"surface":"Prices"})",
         std::nullopt},
        {"completion whose problems salvage leaves",
         R"({"surface": "Blog", "root": {"type": "Stack", "id": "blog", "children": [{"type": "Text")",
         R"({"surface": "Blog", "root": {"type": "Stack", "id": "blog", "children": [{"type": "Text", "text": "First post"}]}})",
         std::nullopt, std::nullopt, Error::varnelithCoreUnparseable},
        {"completion that only the lenient reader reads",
         R"({"surface": "Hours", "root": {"type": "Stack", "id": "hours")",
         R"({"surface": "Hours", "root": {"type": "Stack", "id": "hours",}})", std::nullopt, std::nullopt,
         Error::varnelithCoreUnparseable},
        {"fix keeping exactly half of the nodes is accepted",
         R"({"surface": "Gallery", "root": {"type": "Stack", "id": "gallery", "children": [)"
         R"({"type": "Text", "id": "g1", "text": "One"}, {"type": "Text", "id": "g2", "text": "Two"}, )"
         R"({"type": "Text", "text": "Three"}]}})",
         R"({"surface": "Gallery completed", "root": {"type": "Text", "id": "gallery"}})",
         R"({"surface": "Gallery", "root": {"type": "Stack", "id": "gallery", "children": [{"type": "Text", "id": "g1", "text": "One"}]}})",
         R"({"surface": "Gallery", "root": {"type": "Stack", "id": "gallery", "children": [{"type": "Text", "id": "g1", "text": "One"}]}})",
         std::nullopt},
        {"fix keeping one node less than half is refused",
         R"({"surface": "Album", "root": {"type": "Stack", "id": "album", "children": [)"
         R"({"type": "Text", "id": "a1", "text": "One"}, {"type": "Text", "id": "a2", "text": "Two"}, )"
         R"({"type": "Text", "text": "Three"}]}})",
         std::nullopt, R"({"surface": "Album", "root": {"type": "Stack", "id": "album"}})", std::nullopt,
         Error::varnelithCoreInvalidOutput},
        {"fix that is still invalid",
         R"({"surface": "Contact", "root": {"type": "Stack", "id": "contact", "children": [{"type": "Text", "text": "Mail us"}]}})",
         std::nullopt,
         R"({"surface": "Contact", "root": {"type": "Stack", "id": "contact", "children": [{"type": "Text", "text": "Write to us"}]}})",
         std::nullopt, Error::varnelithCoreInvalidOutput},
        {"fix in prose",
         R"({"surface": "Events", "root": {"type": "Stack", "id": "events", "children": [{"type": "Card", "title": "Fair"}]}})",
         std::nullopt, "The page looks fine to me.", std::nullopt, Error::varnelithCoreInvalidOutput},
        {"reply the lenient reader cannot read while the fix is valid",
         R"({"surface": "Deep", "root": {"type": "Stack", "id": "deep", "layout": )" + deeplyNested() + "}}",
         std::nullopt, R"({"surface": "Deep", "root": {"type": "Stack", "id": "deep"}})", std::nullopt,
         Error::varnelithCoreInvalidOutput},
    };
    return table;
}

}  // namespace PipelineCases
