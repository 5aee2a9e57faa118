#pragma once

#include "llm/TokenizerInterface.h"

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace llm {

class JinjaTemplate;

// A model's chat template: a Jinja template rendered the way chat templates
// are (trim_blocks, lstrip_blocks, `raise_exception`, `tojson` without HTML
// escaping or key sorting). Parsing and rendering errors throw
// `TokenizerError::templateFailed` with the template line in the message.
class ChatTemplate {
public:
    explicit ChatTemplate(const std::string& source);
    ~ChatTemplate();
    ChatTemplate(ChatTemplate&&) noexcept;
    ChatTemplate& operator=(ChatTemplate&&) noexcept;

    // `variables` is a JSON object of further template variables (special
    // tokens, tools, caller extras); `messages` and `add_generation_prompt`
    // are set from the arguments.
    std::string render(const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                       const nlohmann::ordered_json& variables) const;
    // Renders with exactly these variables.
    std::string renderContext(const nlohmann::ordered_json& context) const;

private:
    std::unique_ptr<JinjaTemplate> m_template;
};

}  // namespace llm
