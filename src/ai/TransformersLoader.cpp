/*
 * Builds the runtime's tokenizer from the model folder's own files, nothing more.
 */
#include "ai/TransformersLoader.h"

#include "llm/TokenizerBPE.h"

std::shared_ptr<const llm::Tokenizer> TransformersLoader::operator()(const std::filesystem::path& folder) const
{
    return llm::TokenizerBPE::fromFolder(folder);
}
