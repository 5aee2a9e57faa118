/*
 * Builds the shared, read-only container for a model folder in a fixed order: configuration first,
 * then the weights checked against it, then the tokenizer when a loader is given. It also merges
 * the end-token ids of the configuration and the tokenizer.
 */
#include "llm/ModelContainer.h"

#include "llm/LLMError.h"
#include "llm/QwenModel.h"
#include "llm/Safetensors.h"

#include <algorithm>

namespace llm {

std::shared_ptr<const ModelContainer> ModelContainer::load(const std::filesystem::path& folder,
                                                           const TokenizerLoader& tokenizerLoader) {
    std::shared_ptr<ModelContainer> c(new ModelContainer());
    c->m_folder = folder;
    c->m_configuration = ModelConfig::load(folder);
    c->m_model = QwenModel::load(c->m_configuration, WeightStore::openFolder(folder));
    if (tokenizerLoader) {
        c->m_tokenizer = tokenizerLoader(folder);
        // A loader that returns null is an error; an empty loader is not.
        if (!c->m_tokenizer) throw LLMError::tokenizerFailed("the tokenizer loader returned no tokenizer");
    }
    return c;
}

// The configuration's ids come first; the tokenizer's end id is appended only when it is not
// already listed.
std::vector<TokenId> ModelContainer::endTokenIds() const {
    std::vector<TokenId> ids = m_configuration.eosTokenIds;
    if (m_tokenizer)
        if (auto eos = m_tokenizer->eosTokenId(); eos && std::find(ids.begin(), ids.end(), *eos) == ids.end())
            ids.push_back(*eos);
    return ids;
}

}  // namespace llm
