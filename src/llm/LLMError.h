#pragma once

#include <stdexcept>
#include <string>

namespace llm {

// The runtime's one error type; `what()` is the runtime's own description,
// which callers pass on as it is.
class LLMError : public std::runtime_error {
public:
    enum class Case {
        configInvalid,       // config.json missing, unreadable or damaged
        unsupportedModel,    // a setting the runtime cannot honour
        weightsInvalid,      // safetensors files missing, damaged or not matching the model
        tokenizerFailed,
        missingChatTemplate,
        contextOverflow,     // the session's context limit was reached
        invalidArgument,
        stopped,             // the caller's stop check fired; no reply
    };

    LLMError(Case c, const std::string& message) : std::runtime_error(message), m_case(c) {}

    static LLMError configInvalid(const std::string& message);
    static LLMError unsupportedModel(const std::string& message);
    static LLMError weightsInvalid(const std::string& message);
    static LLMError tokenizerFailed(const std::string& message);
    static LLMError missingChatTemplate(const std::string& message);
    static LLMError contextOverflow(const std::string& message);
    static LLMError invalidArgument(const std::string& message);
    static LLMError stopped(const std::string& message);

    Case kind() const { return m_case; }

private:
    Case m_case;
};

}  // namespace llm
