/*
 * Wraps a JinjaTemplate so that errors from both parsing at construction and rendering come out as
 * TokenizerError::templateFailed. render builds the context from the caller's variables plus the
 * message list and the generation-prompt flag, then hands it to renderContext.
 */
#include "llm/ChatTemplate.h"

#include "llm/JinjaTemplate.h"
#include "llm/JinjaValue.h"
#include "llm/TokenizerError.h"

#include <nlohmann/json.hpp>

namespace llm {

namespace {

TokenizerError templateError(const jinja::Error& e) {
    const std::string where = e.line() > 0 ? " on line " + std::to_string(e.line()) : std::string();
    return TokenizerError::templateFailed("Chat template error" + where + ": " + e.what());
}

}  // namespace

ChatTemplate::ChatTemplate(const std::string& source) {
    try {
        m_template = std::make_unique<JinjaTemplate>(source);
    } catch (const jinja::Error& e) {
        throw templateError(e);
    }
}

ChatTemplate::~ChatTemplate() = default;
ChatTemplate::ChatTemplate(ChatTemplate&&) noexcept = default;
ChatTemplate& ChatTemplate::operator=(ChatTemplate&&) noexcept = default;

std::string ChatTemplate::render(const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                                 const nlohmann::ordered_json& variables) const {
    // A variables value that is not an object is dropped rather than rejected. messages and
    // add_generation_prompt are written after the copy, so they replace any caller keys with the
    // same names.
    nlohmann::ordered_json context = variables.is_object() ? variables : nlohmann::ordered_json::object();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Each message becomes an object with exactly a role and a content key.
    for (const ChatMessage& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    context["messages"] = std::move(list);
    context["add_generation_prompt"] = addGenerationPrompt;
    return renderContext(context);
}

std::string ChatTemplate::renderContext(const nlohmann::ordered_json& context) const {
    try {
        return m_template->render(context);
    } catch (const jinja::Error& e) {
        throw templateError(e);
    }
}

}  // namespace llm
