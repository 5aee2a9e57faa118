#pragma once

#include "llm/TokenizerInterface.h"

#include <functional>
#include <optional>
#include <vector>

namespace llm {

class KVCache;
class QwenModel;
class ThreadPool;

struct GenerationParameters {
    int maxTokens = 8192;
    int prefillStepSize = 512;
    // Positions the session may hold (prompt and reply); none means no limit.
    // Going past it throws `LLMError` with case `contextOverflow`.
    std::optional<int64_t> contextLimit;
    // Asked before every prefill step and after every reply token; true ends
    // generation with `Stop::stopped`. A long prompt or reply would otherwise
    // keep every core busy after the caller gave up.
    std::function<bool()> shouldStop;
};

struct GenerationOutput {
    enum class Stop { endToken, tokenLimit, stopped };
    std::vector<TokenId> tokens;  // the reply, without the end token
    Stop stop = Stop::tokenLimit;
};

// Greedy decoding: always the most likely token, no sampling, no penalties.
// The prompt is fed in steps of `prefillStepSize` tokens after whatever
// `cache` already holds. `onToken` (optional) sees each new reply token and
// returns false to stop early. A stop during prefill leaves the cache holding
// part of the prompt.
GenerationOutput generateGreedy(const QwenModel& model, KVCache& cache, const std::vector<TokenId>& prompt,
                                const std::vector<TokenId>& endTokenIds, const GenerationParameters& parameters,
                                ThreadPool& pool, const std::function<bool(TokenId)>& onToken = {});

// Index of the largest logit (the first of equals).
TokenId argmax(const float* logits, int64_t count);

}  // namespace llm
