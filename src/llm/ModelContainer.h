#pragma once

#include "llm/ModelConfig.h"
#include "llm/TokenizerInterface.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace llm {

class QwenModel;

// A loaded model folder: configuration, weights and tokenizer together.
// Read-only after loading and shared by every session; each session keeps its
// own `KVCache`, so sessions may run at the same time.
class ModelContainer {
public:
    // Reads config.json, maps the weights and calls `tokenizerLoader` with the
    // folder (an empty loader leaves the container without a tokenizer). Throws
    // `LLMError`; the loader's own errors pass through unchanged.
    static std::shared_ptr<const ModelContainer> load(const std::filesystem::path& folder,
                                                      const TokenizerLoader& tokenizerLoader);

    const ModelConfig& configuration() const { return m_configuration; }
    const QwenModel& model() const { return *m_model; }
    const std::shared_ptr<const Tokenizer>& tokenizer() const { return m_tokenizer; }
    const std::filesystem::path& folder() const { return m_folder; }

    // Generation stops at any of these: the configuration's end ids and the
    // tokenizer's end token.
    std::vector<TokenId> endTokenIds() const;

private:
    ModelContainer() = default;

    std::filesystem::path m_folder;
    ModelConfig m_configuration;
    std::shared_ptr<const QwenModel> m_model;
    std::shared_ptr<const Tokenizer> m_tokenizer;
};

}  // namespace llm
