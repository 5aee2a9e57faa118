#include "llm/Generator.h"
#include "llm/KVCache.h"
#include "llm/Kernels.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "llm/QwenModel.h"
#include "llm/ThreadPool.h"
#include "ReferenceModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>

using namespace llm;

namespace {

// Logits of the tiny models are of order 1-100. Float formats differ from the
// float64 reference only by float32 rounding (at most 7e-6 of each logit
// measured), so a fault of 0.05 % shows.
constexpr double kFloatTolerance = 2e-4;
// Where the kernels have an integer product, quantised formats also round
// each group of inputs to 8 bits: an input moves by up to half a step of
// 1/127 of its group's largest magnitude (2.5 to 3.5 standard deviations for
// groups of 32 to 128), uniformly, so each product is off by about
// 3/127/sqrt(12) = 0.7 % of its typical size. Seven products follow one
// another (two layers of attention and MLP, then the head), adding up to
// about 0.7 % * sqrt(7) = 1.8 % of the row's largest logit (1.0-2.1 %
// measured); this bound is against that largest logit, not each one.
constexpr double kQuantisedTolerance = 3.5e-2;

// Against the reference that rounds the inputs as the integer kernels do, the
// quantised path differs only by float32 arithmetic, as the float formats do,
// until the first rounding that float32 may take the other way.
constexpr double kRoundedTolerance = 1e-5;
// Scaled inputs this close to a rounding boundary (in codes) may round the
// other way in float32 (seen: flips at margins of 2e-6 to 1.2e-4 codes, the
// widest at the head of the 128-wide model); the positions before the first
// such one differ from the reference by 1e-7 to 6e-6 of the largest logit.
constexpr double kFlipMargin = 2e-4;

bool isQuantised(const std::string& caseName) { return caseName.find("-q") != std::string::npos; }

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Largest |a - b| / max(1, |b|) over a row.
double maxError(const float* got, const std::vector<double>& want) {
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - want[i]) / std::max(1.0, std::abs(want[i])));
    return worst;
}

double maxError(const float* got, const float* want, size_t n) {
    double worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, static_cast<double>(std::abs(got[i] - want[i])));
    return worst;
}

// Largest |a - b| over a row, against max(1, largest |b|) of the row.
double scaledError(const float* got, const std::vector<double>& want) {
    double worst = 0, largest = 1;
    for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(got[i] - want[i]));
        largest = std::max(largest, std::abs(want[i]));
    }
    return worst / largest;
}

}  // namespace

TEST(QwenModelTest, MatchesNumPyReference) {
    ThreadPool pool(3);
    for (const auto& name : referenceCases()) {
        SCOPED_TRACE(name);
        const bool quantised = isQuantised(name);
        const double tolerance = quantised ? kQuantisedTolerance : kFloatTolerance;
        auto error = [&](const float* got, const std::vector<double>& want) {
            return quantised ? scaledError(got, want) : maxError(got, want);
        };
        const std::string folder = referenceRoot() + "/" + name;
        const auto ref = readJson(folder + "/reference.json");
        auto container = ModelContainer::load(folder, {});
        const QwenModel& model = container->model();
        const int64_t vocab = model.config().vocabSize;
        EXPECT_EQ(container->endTokenIds(), (std::vector<TokenId>{7, 9}));

        const auto tokens = ref["tokens"].get<std::vector<TokenId>>();
        const auto want = ref["logits"].get<std::vector<std::vector<double>>>();

        // Prefill of five tokens, then one token at a time through the cache.
        KVCache cache(model.config());
        std::vector<float> step = model.forward(tokens.data(), 5, cache, QwenModel::Logits::all, pool);
        std::vector<float> incremental = step;
        for (size_t t = 5; t < tokens.size(); ++t) {
            step = model.forward(&tokens[t], 1, cache, QwenModel::Logits::last, pool);
            incremental.insert(incremental.end(), step.begin(), step.end());
        }
        for (size_t t = 0; t < tokens.size(); ++t)
            EXPECT_LT(error(incremental.data() + t * vocab, want[t]), tolerance) << "position " << t;

        // The cached steps equal one pass over the whole sequence (which takes
        // the many-token paths). Rounded inputs may round differently after a
        // float-rounding difference, so quantised formats get their own bound.
        KVCache fresh(model.config());
        auto full = model.forward(tokens.data(), static_cast<int64_t>(tokens.size()), fresh, QwenModel::Logits::all, pool);
        for (size_t t = 0; t < tokens.size(); ++t)
            EXPECT_LT(quantised ? error(full.data() + t * vocab, want[t])
                                : maxError(incremental.data() + t * vocab, full.data() + t * vocab, vocab),
                      quantised ? tolerance : 1e-4)
                << "position " << t;

        // Greedy continuation picks the reference's tokens at every step (the
        // smallest margins, down to 0.008, were checked to stay clear of the
        // errors above on these prompts).
        const auto prompt = ref["greedy"]["prompt"].get<std::vector<TokenId>>();
        const auto greedy = ref["greedy"]["tokens"].get<std::vector<TokenId>>();
        KVCache genCache(model.config());
        GenerationParameters params;
        params.maxTokens = static_cast<int>(greedy.size());
        auto out = generateGreedy(model, genCache, prompt, {}, params, pool);
        EXPECT_EQ(out.stop, GenerationOutput::Stop::tokenLimit);
        EXPECT_EQ(out.tokens, greedy);

        if (ref.contains("long")) {
            const auto longTokens = ref["long"]["tokens"].get<std::vector<TokenId>>();
            const auto lastWant = ref["long"]["last_logits"].get<std::vector<double>>();
            KVCache stepped(model.config()), onePass(model.config());
            std::vector<float> last;
            for (size_t at = 0; at < longTokens.size(); at += 512) {
                const int64_t n = std::min<int64_t>(512, static_cast<int64_t>(longTokens.size() - at));
                last = model.forward(longTokens.data() + at, n, stepped, QwenModel::Logits::last, pool);
            }
            auto whole = model.forward(longTokens.data(), static_cast<int64_t>(longTokens.size()), onePass,
                                       QwenModel::Logits::last, pool);
            EXPECT_EQ(stepped.length(), 1100);
            if (!quantised) {
                EXPECT_LT(maxError(last.data(), whole.data(), whole.size()), 1e-4);
            }
            EXPECT_LT(error(whole.data(), lastWant), tolerance);
            EXPECT_LT(error(last.data(), lastWant), tolerance);
        }
    }
}

TEST(QwenModelTest, QuantisedMatchesRoundedReferenceBeforeFirstFlip) {
    if (kernels().matmulQuantRows == nullptr) GTEST_SKIP() << "no integer product on this processor";
    ThreadPool pool(3);
    int compared = 0;
    for (const auto& name : referenceCases()) {
        if (!isQuantised(name)) continue;
        SCOPED_TRACE(name);
        const std::string folder = referenceRoot() + "/" + name;
        const auto ref = readJson(folder + "/reference.json");
        auto container = ModelContainer::load(folder, {});
        const QwenModel& model = container->model();
        const int64_t vocab = model.config().vocabSize;
        const auto tokens = ref["tokens"].get<std::vector<TokenId>>();
        const auto want = ref["rounded"]["logits"].get<std::vector<std::vector<double>>>();
        const auto margins = ref["rounded"]["margins"].get<std::vector<double>>();
        size_t firstFlip = 0;
        while (firstFlip < margins.size() && margins[firstFlip] >= kFlipMargin) ++firstFlip;

        // Both the few-token path (a prefill of five, then single steps) and
        // the many-token one (the whole sequence at once).
        KVCache cache(model.config()), fresh(model.config());
        std::vector<float> stepped = model.forward(tokens.data(), 5, cache, QwenModel::Logits::all, pool);
        for (size_t t = 5; t < tokens.size(); ++t) {
            auto step = model.forward(&tokens[t], 1, cache, QwenModel::Logits::last, pool);
            stepped.insert(stepped.end(), step.begin(), step.end());
        }
        auto full = model.forward(tokens.data(), static_cast<int64_t>(tokens.size()), fresh, QwenModel::Logits::all, pool);
        for (size_t t = 0; t < firstFlip; ++t) {
            EXPECT_LT(scaledError(stepped.data() + t * vocab, want[t]), kRoundedTolerance) << "stepped, position " << t;
            EXPECT_LT(scaledError(full.data() + t * vocab, want[t]), kRoundedTolerance) << "one pass, position " << t;
            ++compared;
        }
    }
    // Enough positions clear of every boundary that the bound means something.
    EXPECT_GE(compared, 24);
}

TEST(QwenModelTest, GenerationStopsAtEndTokensLimitsAndContext) {
    ThreadPool pool(2);
    // Tied embeddings make tiny random models repeat their input; the untied
    // head gives a varied continuation to stop in.
    const std::string folder = referenceRoot() + "/qwen3-q4-untied";
    const auto ref = readJson(folder + "/reference.json");
    auto container = ModelContainer::load(folder, {});
    const QwenModel& model = container->model();
    const auto prompt = ref["greedy"]["prompt"].get<std::vector<TokenId>>();
    const auto greedy = ref["greedy"]["tokens"].get<std::vector<TokenId>>();

    {
        SCOPED_TRACE("end token: excluded from the reply");
        size_t stopAt = 1;
        while (stopAt < greedy.size() &&
               std::find(greedy.begin(), greedy.begin() + static_cast<long>(stopAt), greedy[stopAt]) !=
                   greedy.begin() + static_cast<long>(stopAt))
            ++stopAt;
        ASSERT_LT(stopAt, greedy.size());
        KVCache cache(model.config());
        auto out = generateGreedy(model, cache, prompt, {greedy[stopAt]}, {}, pool);
        EXPECT_EQ(out.stop, GenerationOutput::Stop::endToken);
        EXPECT_EQ(out.tokens, std::vector<TokenId>(greedy.begin(), greedy.begin() + static_cast<long>(stopAt)));
    }
    {
        SCOPED_TRACE("token limit, fed in prefill steps of two");
        KVCache cache(model.config());
        GenerationParameters p;
        p.maxTokens = 4;
        p.prefillStepSize = 2;
        auto out = generateGreedy(model, cache, prompt, {}, p, pool);
        EXPECT_EQ(out.stop, GenerationOutput::Stop::tokenLimit);
        EXPECT_EQ(out.tokens, std::vector<TokenId>(greedy.begin(), greedy.begin() + 4));
        EXPECT_EQ(cache.length(), static_cast<int64_t>(prompt.size()) + 3);  // the last token is never fed
    }
    struct Overflow {
        const char* name;
        int64_t limit;
    } overflows[] = {{"prompt longer than the limit", 4}, {"limit reached while replying", 7}};
    for (const auto& o : overflows) {
        SCOPED_TRACE(o.name);
        KVCache cache(model.config());
        GenerationParameters p;
        p.contextLimit = o.limit;
        try {
            generateGreedy(model, cache, prompt, {}, p, pool);
            ADD_FAILURE() << "no error";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), LLMError::Case::contextOverflow);
            EXPECT_LE(cache.length(), o.limit);
        }
    }
    {
        SCOPED_TRACE("token outside the vocabulary");
        KVCache cache(model.config());
        const TokenId bad = model.config().vocabSize;
        EXPECT_THROW(model.forward(&bad, 1, cache, QwenModel::Logits::last, pool), LLMError);
    }
}

TEST(QwenModelTest, SessionsShareOneModelConcurrently) {
    const std::string folder = referenceRoot() + "/qwen2-q8-tied";
    const auto ref = readJson(folder + "/reference.json");
    auto container = ModelContainer::load(folder, {});
    const auto prompt = ref["greedy"]["prompt"].get<std::vector<TokenId>>();
    GenerationParameters p;
    p.maxTokens = 8;
    KVCache cache(container->model().config());
    const auto expected = generateGreedy(container->model(), cache, prompt, {}, p, ThreadPool::shared()).tokens;
    std::vector<std::vector<TokenId>> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            KVCache own(container->model().config());
            results[i] = generateGreedy(container->model(), own, prompt, {}, p, ThreadPool::shared()).tokens;
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}
