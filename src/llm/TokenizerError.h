#pragma once

#include "llm/LLMError.h"

#include <string>

namespace llm {

// Errors of the tokenizer library (tokenizer files and chat templates). They
// are runtime errors of case `tokenizerFailed`, except the missing chat
// template, which is the runtime's own `missingChatTemplate`; `reason()`
// tells the finer cause. The message is complete on its own.
class TokenizerError : public LLMError {
public:
    enum class Reason {
        unreadableFile,       // a tokenizer file is missing, too large or unreadable
        malformedFile,        // a tokenizer file is not what its format promises
        unsupported,          // a tokenizer type or setting we do not implement
        missingChatTemplate,  // the model folder has no chat template
        templateFailed,       // the chat template failed to parse or render
    };

    TokenizerError(Reason r, const std::string& message)
        : LLMError(r == Reason::missingChatTemplate ? Case::missingChatTemplate : Case::tokenizerFailed, message),
          m_reason(r) {}

    static TokenizerError unreadableFile(const std::string& message) { return {Reason::unreadableFile, message}; }
    static TokenizerError malformedFile(const std::string& message) { return {Reason::malformedFile, message}; }
    static TokenizerError unsupported(const std::string& message) { return {Reason::unsupported, message}; }
    static TokenizerError missingChatTemplate() {
        return {Reason::missingChatTemplate,
                "The tokenizer has no chat template: the model folder provides none in tokenizer_config.json "
                "or chat_template.jinja."};
    }
    static TokenizerError templateFailed(const std::string& message) { return {Reason::templateFailed, message}; }

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

}  // namespace llm
