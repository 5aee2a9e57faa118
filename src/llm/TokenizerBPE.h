#pragma once

#include "llm/ChatTemplate.h"
#include "llm/TokenizerInterface.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace llm {

// A byte-level BPE tokenizer built from a model folder's tokenizer.json and
// tokenizer_config.json (and chat_template.jinja when present). Every
// operation is const and safe to call from several threads at once.
//
// Encoding: added tokens are cut out first (longest match), the rest is
// normalised (NFC when the file asks for it), split by the pre-tokeniser's
// pattern, and each piece is merged by rank over its UTF-8 bytes.
class TokenizerBPE : public Tokenizer {
public:
    // Throws `TokenizerError` (unreadableFile, malformedFile, unsupported).
    // A folder without a chat template, or with a broken one, loads fine;
    // the template's absence or fault shows when it is applied.
    static std::shared_ptr<const TokenizerBPE> fromFolder(const std::filesystem::path& folder);
    // `configJson` may be empty (no tokenizer_config.json); `chatTemplateFile`
    // is the text of chat_template.jinja, which wins over the configuration's.
    static std::shared_ptr<const TokenizerBPE> fromJSON(const std::string& tokenizerJson,
                                                        const std::string& configJson,
                                                        const std::optional<std::string>& chatTemplateFile = {});

    ~TokenizerBPE() override;
    TokenizerBPE(const TokenizerBPE&) = delete;
    TokenizerBPE& operator=(const TokenizerBPE&) = delete;

    // Ill-formed UTF-8 in `text` is read as U+FFFD.
    std::vector<TokenId> encode(const std::string& text, bool addSpecialTokens = true) const override;
    // Ids the tokenizer does not know are skipped; byte sequences that do not
    // form UTF-8 come out as U+FFFD.
    std::string decode(const std::vector<TokenId>& ids, bool skipSpecialTokens = false) const override;

    // Token texts in the vocabulary's own spelling (byte-level characters,
    // e.g. "Ġthe"); added tokens as written.
    std::optional<TokenId> tokenToId(const std::string& token) const override;
    std::optional<std::string> idToToken(TokenId id) const override;
    size_t vocabularySize() const;

    std::optional<std::string> bosToken() const override;
    std::optional<TokenId> bosTokenId() const override;
    std::optional<std::string> eosToken() const override;
    std::optional<TokenId> eosTokenId() const override;
    std::optional<std::string> unknownToken() const override;
    std::optional<TokenId> unknownTokenId() const override;
    std::optional<std::string> padToken() const;
    std::optional<TokenId> padTokenId() const;

    bool hasChatTemplate() const;
    // Renders the chat template with the messages, `add_generation_prompt`,
    // the special tokens, the tools and the additional context. Throws
    // `TokenizerError::missingChatTemplate` when there is none and
    // `templateFailed` (naming the template line) when it fails.
    std::string renderChatTemplate(const std::vector<ChatMessage>& messages,
                                   const ChatTemplateOptions& options = {}) const;
    // The rendered conversation, encoded without further special tokens.
    std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                           const ChatTemplateOptions& options = {}) const override;

private:
    struct Impl;
    explicit TokenizerBPE(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace llm
