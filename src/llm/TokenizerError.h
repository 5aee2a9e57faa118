#pragma once

#include <stdexcept>
#include <string>

namespace llm {

// Errors of the tokenizer library (tokenizer files and chat templates). The
// message is complete on its own: callers pass `what()` on unchanged.
class TokenizerError : public std::runtime_error {
public:
    enum class Case {
        unreadableFile,       // a tokenizer file is missing, too large or unreadable
        malformedFile,        // a tokenizer file is not what its format promises
        unsupported,          // a tokenizer type or setting we do not implement
        missingChatTemplate,  // the model folder has no chat template
        templateFailed,       // the chat template failed to parse or render
    };

    TokenizerError(Case c, const std::string& message) : std::runtime_error(message), m_case(c) {}

    static TokenizerError unreadableFile(const std::string& message) { return {Case::unreadableFile, message}; }
    static TokenizerError malformedFile(const std::string& message) { return {Case::malformedFile, message}; }
    static TokenizerError unsupported(const std::string& message) { return {Case::unsupported, message}; }
    static TokenizerError missingChatTemplate() {
        return {Case::missingChatTemplate,
                "The tokenizer has no chat template: the model folder provides none in tokenizer_config.json "
                "or chat_template.jinja."};
    }
    static TokenizerError templateFailed(const std::string& message) { return {Case::templateFailed, message}; }

    Case kind() const { return m_case; }

private:
    Case m_case;
};

}  // namespace llm
