#pragma once

#include "llm/ChatTemplate.h"

#include <cstdint>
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
class TokenizerBPE {
public:
    using TokenId = int32_t;

    // Throws `TokenizerError` (unreadableFile, malformedFile, unsupported,
    // templateFailed). A folder without a chat template loads fine.
    static std::shared_ptr<const TokenizerBPE> fromFolder(const std::filesystem::path& folder);
    // `configJson` may be empty (no tokenizer_config.json); `chatTemplateFile`
    // is the text of chat_template.jinja, which wins over the configuration's.
    static std::shared_ptr<const TokenizerBPE> fromJSON(const std::string& tokenizerJson,
                                                        const std::string& configJson,
                                                        const std::optional<std::string>& chatTemplateFile = {});

    ~TokenizerBPE();
    TokenizerBPE(const TokenizerBPE&) = delete;
    TokenizerBPE& operator=(const TokenizerBPE&) = delete;

    // Ill-formed UTF-8 in `text` is read as U+FFFD.
    std::vector<TokenId> encode(const std::string& text, bool addSpecialTokens = true) const;
    // Ids the tokenizer does not know are skipped; byte sequences that do not
    // form UTF-8 come out as U+FFFD.
    std::string decode(const std::vector<TokenId>& ids, bool skipSpecialTokens = false) const;

    // Token texts in the vocabulary's own spelling (byte-level characters,
    // e.g. "Ġthe"); added tokens as written.
    std::optional<TokenId> tokenToId(const std::string& token) const;
    std::optional<std::string> idToToken(TokenId id) const;
    size_t vocabularySize() const;

    std::optional<std::string> bosToken() const;
    std::optional<std::string> eosToken() const;
    std::optional<std::string> padToken() const;
    std::optional<std::string> unknownToken() const;
    std::optional<TokenId> bosTokenId() const;
    std::optional<TokenId> eosTokenId() const;
    std::optional<TokenId> padTokenId() const;
    std::optional<TokenId> unknownTokenId() const;

    bool hasChatTemplate() const;
    // Renders the chat template with the messages, `add_generation_prompt`,
    // the special tokens and `extraContextJson` (a JSON object, may be empty).
    // Throws `TokenizerError::missingChatTemplate` when there is none.
    std::string applyChatTemplate(const std::vector<ChatTemplate::Message>& messages, bool addGenerationPrompt = true,
                                  const std::string& toolsJson = {}, const std::string& extraContextJson = {}) const;

private:
    struct Impl;
    explicit TokenizerBPE(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace llm
