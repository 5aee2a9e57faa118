#include "llm/ChatSession.h"

#include "llm/Generator.h"
#include "llm/KVCache.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "llm/ThreadPool.h"

#include <algorithm>

namespace llm {

namespace {

void checkSettings(const GenerationSettings& s) {
    if (s.maxTokens < 1) throw LLMError::invalidArgument("the reply must allow at least one token");
    if (s.prefillStepSize < 1) throw LLMError::invalidArgument("the prefill step must be at least one token");
    if (s.maxKVSize && *s.maxKVSize < 1) throw LLMError::invalidArgument("the cache size limit must be positive");
    // With temperature 0 the most likely token wins whatever top-p, top-k or
    // min-p say, so only a positive temperature asks for something we lack.
    if (s.temperature != 0.0f)
        throw LLMError::invalidArgument("sampling with a temperature is not supported; the runtime decodes greedily");
    if (s.repetitionPenalty || s.presencePenalty || s.frequencyPenalty)
        throw LLMError::invalidArgument("repetition, presence and frequency penalties are not supported");
    if (s.kvBits) throw LLMError::invalidArgument("a quantised key-value cache is not supported");
}

}  // namespace

ChatSession::ChatSession(std::shared_ptr<const ModelContainer> container, std::string systemText,
                         GenerationSettings settings, ThreadPool* pool)
    : m_container(std::move(container)), m_settings(settings), m_pool(pool ? pool : &ThreadPool::shared()) {
    if (!m_container) throw LLMError::invalidArgument("a chat session needs a loaded model");
    checkSettings(m_settings);
    if (!systemText.empty()) m_messages.push_back({"system", std::move(systemText)});
    m_cache = std::make_unique<KVCache>(m_container->configuration());
}

ChatSession::~ChatSession() = default;

std::string ChatSession::respond(const std::string& prompt, const std::function<bool()>& stopCheck) {
    const std::shared_ptr<const Tokenizer>& tokenizer = m_container->tokenizer();
    if (!tokenizer) throw LLMError::invalidArgument("the model was loaded without a tokenizer");
    std::vector<ChatMessage> messages = m_messages;
    messages.push_back({"user", prompt});
    ChatTemplateOptions options;
    options.addGenerationPrompt = true;
    const std::vector<TokenId> tokens = tokenizer->applyChatTemplate(messages, options);
    if (tokens.empty()) throw LLMError::invalidArgument("the chat template rendered an empty prompt");

    // Earlier turns are already in the cache; keep the longest shared prefix
    // (templates may rewrite earlier replies) and feed the rest. At least one
    // token is fed so that the model yields logits for this turn.
    const auto shared = std::mismatch(m_cachedTokens.begin(), m_cachedTokens.end(), tokens.begin(), tokens.end());
    size_t keep = static_cast<size_t>(shared.first - m_cachedTokens.begin());
    keep = std::min(keep, tokens.size() - 1);
    m_cache->truncate(static_cast<int64_t>(keep));
    m_cachedTokens.resize(keep);
    const std::vector<TokenId> fresh(tokens.begin() + static_cast<long>(keep), tokens.end());

    GenerationParameters parameters;
    parameters.maxTokens = m_settings.maxTokens;
    parameters.prefillStepSize = m_settings.prefillStepSize;
    if (m_settings.maxKVSize) parameters.contextLimit = *m_settings.maxKVSize;
    parameters.shouldStop = stopCheck;
    GenerationOutput output;
    try {
        output = generateGreedy(m_container->model(), *m_cache, fresh, m_container->endTokenIds(), parameters, *m_pool);
        // A cut-off reply must never pass for a whole one.
        if (output.stop == GenerationOutput::Stop::stopped)
            throw LLMError::stopped("The reply was stopped before it was complete.");
    } catch (...) {
        // The cache may hold part of the failed turn: start the next one afresh.
        m_cache->clear();
        m_cachedTokens.clear();
        throw;
    }
    m_cachedTokens = tokens;
    m_cachedTokens.insert(m_cachedTokens.end(), output.tokens.begin(), output.tokens.end());
    m_cachedTokens.resize(static_cast<size_t>(std::min<int64_t>(m_cache->length(), static_cast<int64_t>(m_cachedTokens.size()))));

    std::string reply = tokenizer->decode(output.tokens, false);
    m_messages = std::move(messages);
    m_messages.push_back({"assistant", reply});
    return reply;
}

}  // namespace llm
