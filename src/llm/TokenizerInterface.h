#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace llm {

using TokenId = int32_t;

struct ChatMessage {
    std::string role;  // "system", "user", "assistant" or "tool"
    std::string content;
};

// Inputs of the chat template besides the messages. JSON travels as text so
// that this header stays light for everything that includes it.
struct ChatTemplateOptions {
    bool addGenerationPrompt = true;
    std::optional<std::string> toolsJson;              // a JSON array of tool descriptions
    std::optional<std::string> additionalContextJson;  // a JSON object merged into the template context
};

// What the runtime needs of a tokenizer. The runtime never builds one itself:
// the program hands a `TokenizerLoader` to `ModelContainer::load`, which calls
// it with the model folder. Implementations must be safe to call from several
// threads at once (the container is shared by concurrent sessions).
class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    virtual std::vector<TokenId> encode(const std::string& text, bool addSpecialTokens = true) const = 0;
    virtual std::string decode(const std::vector<TokenId>& ids, bool skipSpecialTokens = false) const = 0;

    virtual std::optional<TokenId> tokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> idToToken(TokenId id) const = 0;

    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<TokenId> bosTokenId() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    // Generation stops at this id as well as at the model configuration's end ids.
    virtual std::optional<TokenId> eosTokenId() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    virtual std::optional<TokenId> unknownTokenId() const = 0;

    // Renders the chat template and encodes the result. Throws
    // `LLMError` with case `missingChatTemplate` when the folder has none;
    // other failures throw `LLMError` with case `tokenizerFailed`.
    virtual std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                   const ChatTemplateOptions& options = {}) const = 0;
};

// Called by the loader with the model folder; throws on failure (the error
// passes through `ModelContainer::load` unchanged).
using TokenizerLoader =
    std::function<std::shared_ptr<const Tokenizer>(const std::filesystem::path& modelFolder)>;

}  // namespace llm
