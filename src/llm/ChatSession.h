#pragma once

#include "llm/TokenizerInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace llm {

class KVCache;
class ModelContainer;
class ThreadPool;

// How a session generates. The defaults are greedy decoding with no limits
// beyond 8192 reply tokens. The runtime decodes greedily only: settings that
// ask for sampling, penalties or a quantised cache are refused with
// `LLMError::invalidArgument` rather than silently ignored.
struct GenerationSettings {
    int maxTokens = 8192;
    std::optional<int> maxKVSize;  // positions the session may hold; none: no limit
    std::optional<int> kvBits;     // cache quantisation: none means off
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    float temperature = 0.0f;
    float topP = 1.0f;
    int topK = 0;
    float minP = 0.0f;
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    int prefillStepSize = 512;
    std::optional<uint64_t> seed;  // greedy decoding draws nothing, so it has no effect
};

// A conversation with a loaded model: the system text, then user prompts and
// the model's replies. Each call to `respond` renders the whole conversation
// through the tokenizer's chat template and feeds only what the session's
// cache does not hold yet. One session is used by one thread at a time;
// sessions over the same container may run side by side.
class ChatSession {
public:
    // An empty system text sends no system message.
    ChatSession(std::shared_ptr<const ModelContainer> container, std::string systemText,
                GenerationSettings settings = {}, ThreadPool* pool = nullptr);
    ~ChatSession();
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;

    // Sends `prompt` as the next user message and returns the whole reply
    // (without the end token). Throws `LLMError`: the tokenizer's errors
    // (missingChatTemplate among them) unchanged, contextOverflow,
    // invalidArgument, and `stopped` when `stopCheck` (optional; asked
    // between prefill steps and after every token) answers true. A failed or
    // stopped turn leaves the conversation as it was.
    std::string respond(const std::string& prompt, const std::function<bool()>& stopCheck = {});

    const std::vector<ChatMessage>& messages() const { return m_messages; }

private:
    std::shared_ptr<const ModelContainer> m_container;
    GenerationSettings m_settings;
    ThreadPool* m_pool;
    std::vector<ChatMessage> m_messages;
    std::unique_ptr<KVCache> m_cache;
    std::vector<TokenId> m_cachedTokens;  // the tokens whose keys and values the cache holds
};

}  // namespace llm
