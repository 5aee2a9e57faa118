#pragma once

#include "llm/TokenizerInterface.h"

#include <filesystem>
#include <memory>

// The tokenizer loader handed to the runtime when the local model is loaded:
// the byte-level BPE tokenizer built from the folder's own files. Nothing is
// downloaded; its errors (and a missing chat template, when a turn applies
// it) reach the caller as the runtime's `llm::LLMError`, unchanged.
struct TransformersLoader {
    std::shared_ptr<const llm::Tokenizer> operator()(const std::filesystem::path& folder) const;
};
