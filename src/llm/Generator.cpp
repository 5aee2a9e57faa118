/*
 * Greedy decoding over a QwenModel. The prompt is pushed through the model in chunks, and only the
 * last chunk asks for logits. After that, each reply token is the argmax of the latest logits and
 * is fed back one at a time. The KV cache passed in gains every fed token, so its length is what
 * checkRoom compares with the context limit. Generation ends on an end token, on the token cap or
 * on a stop request, or by throwing on a context overflow.
 */
#include "llm/Generator.h"

#include "llm/KVCache.h"
#include "llm/LLMError.h"
#include "llm/QwenModel.h"

#include <algorithm>

namespace llm {

TokenId argmax(const float* logits, int64_t count) {
    int64_t best = 0;
    // The comparison is strict, so ties keep the earlier index: {1, 3, 3} gives 1. A count of zero
    // or less returns 0 without reading the array.
    for (int64_t i = 1; i < count; ++i)
        if (logits[i] > logits[best]) best = i;
    return static_cast<TokenId>(best);
}

GenerationOutput generateGreedy(const QwenModel& model, KVCache& cache, const std::vector<TokenId>& prompt,
                                const std::vector<TokenId>& endTokenIds, const GenerationParameters& p,
                                ThreadPool& pool, const std::function<bool(TokenId)>& onToken) {
    if (prompt.empty()) throw LLMError::invalidArgument("the prompt holds no tokens");
    if (p.prefillStepSize <= 0) throw LLMError::invalidArgument("the prefill step must be positive");
    // Checks before feeding. With a limit of 100, a cache holding 95 and 6 more tokens, 101 > 100
    // throws before the forward pass runs.
    auto checkRoom = [&](int64_t more) {
        if (p.contextLimit && cache.length() + more > *p.contextLimit)
            throw LLMError::contextOverflow("the context limit of " + std::to_string(*p.contextLimit) +
                                            " tokens was reached");
    };
    // The whole prompt is checked up front, so a prompt that is too long fails before prefill
    // touches the cache. Reply tokens are checked one by one before each is fed.
    checkRoom(static_cast<int64_t>(prompt.size()));

    const int64_t vocab = model.config().vocabSize;
    std::vector<float> logits;
    GenerationOutput out;
    const auto stopRequested = [&] { return p.shouldStop && p.shouldStop(); };
    // With 1200 prompt tokens and a step of 512, the chunks are 512, 512 and 176, and only the
    // third asks for logits at the last position.
    for (size_t at = 0; at < prompt.size(); at += static_cast<size_t>(p.prefillStepSize)) {
        if (stopRequested()) {
            out.stop = GenerationOutput::Stop::stopped;
            return out;
        }
        const size_t n = std::min(prompt.size() - at, static_cast<size_t>(p.prefillStepSize));
        const bool lastStep = at + n == prompt.size();
        model.forward(prompt.data() + at, static_cast<int64_t>(n), cache,
                      lastStep ? QwenModel::Logits::last : QwenModel::Logits::none, pool, logits);
    }

    // Each pass reads the logits of the previous forward. An end token is neither stored nor fed.
    for (int i = 0; i < p.maxTokens; ++i) {
        const TokenId next = argmax(logits.data(), vocab);
        if (std::find(endTokenIds.begin(), endTokenIds.end(), next) != endTokenIds.end()) {
            out.stop = GenerationOutput::Stop::endToken;
            return out;
        }
        out.tokens.push_back(next);
        // A stop is reported with the chosen token already in out.tokens, but that token has not
        // been fed to the cache.
        if ((onToken && !onToken(next)) || stopRequested()) {
            out.stop = GenerationOutput::Stop::stopped;
            return out;
        }
        // Skips a forward pass whose logits would never be read. After maxTokens tokens the cache
        // therefore holds the prompt plus maxTokens - 1 reply tokens.
        if (i + 1 == p.maxTokens) break;
        checkRoom(1);
        model.forward(&next, 1, cache, QwenModel::Logits::last, pool, logits);
    }
    // Also reached with no tokens at all when maxTokens is below 1, because the loop never runs.
    out.stop = GenerationOutput::Stop::tokenLimit;
    return out;
}

}  // namespace llm
