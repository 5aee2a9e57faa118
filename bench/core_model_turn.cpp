// One generation turn through VarnelithCoreModel (session, chat template,
// tokenizer, stop check) on a random-weight model folder with the shapes of a
// 0.5-billion-parameter qwen2 model, beside the bare runtime's figures for the
// same container and threads, measured as bench_llm_decode measures them.
// Usage: see `usage` below.

#include "BenchModelKit.h"
#include "ai/VarnelithCoreModel.h"
#include "common/Platform.h"
#include "llm/KVCache.h"
#include "llm/Kernels.h"
#include "llm/ModelContainer.h"
#include "llm/QwenModel.h"
#include "llm/ThreadPool.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using BenchModelKit::Clock;

namespace {

using BenchModelKit::seconds;
using BenchModelKit::writeKitFolder;

// Printed to stdout after --help, and to stderr with exit status 2 after a bad argument.
const char* const usage =
    "usage: bench_core_model_turn [--formats q4,q8] [--decode 32]\n"
    "\n"
    "Writes a random-weight model folder of each format with the test model kit\n"
    "(python3 and numpy; a few hundred MB under /tmp), then prints the load time,\n"
    "the time to the first token after prompts of 512 and 2000 tokens, and the\n"
    "decode speed of a turn through VarnelithCoreModel, beside the bare runtime's\n"
    "prefill and decode figures for the same model and threads. Best of three.\n";

struct TurnFigures {
    // Starts at 1e9 so the first measured round always replaces it with min(). It stays at 1e9,
    // and decodeTps stays at 0, if no round produces two tokens.
    double firstToken = 1e9;  // seconds from the call to the first reply token
    double decodeTps = 0;
    int prompt = 0;
};

// Timestamps from the stop check: one call before each prefill step, one
// after each token; the turn is stopped after `decode` tokens.
TurnFigures timeTurn(const VarnelithCoreModel& model, const QString& prompt, int promptTokens, int decode)
{
    // Rounds up to whole 512-token steps: 512 tokens give 1 step and 2000 give (2000 + 511) / 512
    // = 4.
    const int prefillSteps = (promptTokens + 511) / 512;
    TurnFigures best;
    best.prompt = promptTokens;
    for (int round = 0; round < 3; ++round) {
        std::vector<Clock::time_point> calls;
        const auto t0 = Clock::now();
        try {
            // With 4 prefill steps and decode 32, the check returns true on its 36th call. The
            // CancellationError that follows ends the round normally.
            model.generate(prompt, [&] {
                calls.push_back(Clock::now());
                return static_cast<int>(calls.size()) >= prefillSteps + decode;
            });
        } catch (const CancellationError&) {
        }
        // For example, 36 calls minus 4 prefill steps leaves 32 tokens.
        const int tokens = static_cast<int>(calls.size()) - prefillSteps;
        if (tokens < 2)
            continue;  // the random model ended its reply at once
        // The first call after the prefill steps marks the first reply token.
        const auto& first = calls[static_cast<size_t>(prefillSteps)];
        best.firstToken = std::min(best.firstToken, seconds(t0, first));
        // The rate counts tokens − 1 intervals between the first and last timestamps, e.g. 31
        // intervals in 0.62 s gives 50 tok/s. The best of the three rounds is kept.
        best.decodeTps = std::max(best.decodeTps, (tokens - 1) / seconds(first, calls.back()));
    }
    return best;
}

// The bare runtime on the same tokens: one prefill pass in steps of 512 to the
// first token's logits, and single-token decode steps.
TurnFigures timeRuntime(const llm::ModelContainer& container, const std::vector<llm::TokenId>& tokens, int decode)
{
    const llm::QwenModel& model = container.model();
    llm::ThreadPool& pool = llm::ThreadPool::shared();
    TurnFigures best;
    best.prompt = static_cast<int>(tokens.size());
    std::vector<float> logits;
    for (int round = 0; round < 3; ++round) {
        // A fresh cache in each round makes every round prefill from empty.
        llm::KVCache cache(container.configuration());
        const auto t0 = Clock::now();
        // Feeds 2000 tokens as chunks of 512, 512, 512 and 464, and asks for logits only on the
        // last chunk.
        for (size_t at = 0; at < tokens.size(); at += 512) {
            const size_t n = std::min<size_t>(512, tokens.size() - at);
            model.forward(tokens.data() + at, static_cast<int64_t>(n), cache,
                          at + n == tokens.size() ? llm::QwenModel::Logits::last : llm::QwenModel::Logits::none, pool,
                          logits);
        }
        best.firstToken = std::min(best.firstToken, seconds(t0, Clock::now()));
        // Decode inputs follow a fixed sequence, next × 31 + 7 modulo the vocabulary size, instead
        // of being sampled from the logits. It is computed in 64 bits so the product cannot
        // overflow.
        llm::TokenId next = 1;
        const auto t1 = Clock::now();
        // Takes decode − 1 steps, which matches the decode − 1 intervals that timeTurn measures.
        for (int i = 0; i < decode - 1; ++i) {
            next = static_cast<llm::TokenId>((static_cast<int64_t>(next) * 31 + 7) % container.configuration().vocabSize);
            model.forward(&next, 1, cache, llm::QwenModel::Logits::last, pool, logits);
        }
        best.decodeTps = std::max(best.decodeTps, (decode - 1) / seconds(t1, Clock::now()));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> formats{"q4", "q8"};
    int decode = 32;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        // Every option needs a value. A key with no value after it, an unknown key or a help flag
        // ends the program with the usage text.
        if (k == "--help" || k == "-h" || i + 1 == argc || (k != "--formats" && k != "--decode")) {
            std::fputs(usage, k == "--help" || k == "-h" ? stdout : stderr);
            return k == "--help" || k == "-h" ? 0 : 2;
        }
        const std::string v = argv[++i];
        if (k == "--decode") {
            // atoi gives 0 for text that is not a number, so any value below 2 becomes 2, which
            // leaves at least one interval to time.
            decode = std::max(2, std::atoi(v.c_str()));
        } else {
            formats.clear();
            // Splits on commas, including an empty piece after a trailing comma: "q4," gives "q4"
            // and "", and the check below rejects the empty one.
            for (size_t at = 0; at <= v.size();) {
                const size_t comma = std::min(v.find(',', at), v.size());
                formats.push_back(v.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    // All formats are checked before the slow folder writing starts.
    for (const auto& format : formats) {
        if (format != "q4" && format != "q8") {
            std::fprintf(stderr, "bench_core_model_turn: unknown format '%s' (q4 or q8)\n", format.c_str());
            return 2;
        }
    }

    QTemporaryDir root(QStringLiteral("/tmp/varnelith-bench-XXXXXX"));
    if (!root.isValid())
        return 1;
    // The resources directory and XDG_DATA_HOME are both pointed into the scratch root before any
    // model is loaded.
    Platform::setResourcesDirectoryOverride(root.path());
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    const fs::path folder = fs::path(root.path().toStdString()) / "varnelithcore-mlx";
    std::printf("kernels: %s, threads: %d\n", llm::kernels().name, llm::ThreadPool::shared().size());

    for (const auto& format : formats) {
        // Removes the previous format's folder so each format is written fresh into the same path.
        fs::remove_all(folder);
        if (!writeKitFolder(folder, format))
            return 1;
        const auto t0 = Clock::now();
        const auto model = VarnelithCoreModel::init();
        std::printf("\n%s: load %.2f s\n", format.c_str(), seconds(t0, Clock::now()));
        const auto& tokenizer = *model->container->tokenizer();
        const std::string system = VarnelithCoreModel::builderSystemText().toStdString();
        // frame is the token count of the template with an empty user message. With a frame of 300
        // and a length of 512, the filler text is cut to 212 bytes.
        const size_t frame = tokenizer.applyChatTemplate({{"system", system}, {"user", ""}}).size();
        for (const int length : {512, 2000}) {
            // Plain ASCII is one token a byte in the kit's tokenizer.
            std::string text;
            while (text.size() + frame < static_cast<size_t>(length))
                text += "Make a page listing the orders of this week. ";
            text.resize(static_cast<size_t>(length) - frame);
            // The real token count is passed on, and timeTurn derives its prefill steps from it.
            const auto tokens = tokenizer.applyChatTemplate({{"system", system}, {"user", text}});
            const TurnFigures turn =
                timeTurn(*model, QString::fromStdString(text), static_cast<int>(tokens.size()), decode);
            const TurnFigures bare = timeRuntime(*model->container, tokens, decode);
            // The percentages are relative to the runtime's figures. For example, a first token at
            // 0.55 s against 0.50 s prints +10.0 %.
            std::printf("  prompt %4d tokens: first token %6.3f s (runtime %6.3f s, %+5.1f %%), "
                        "decode %6.1f tok/s (runtime %6.1f tok/s, %+5.1f %%)\n",
                        turn.prompt, turn.firstToken, bare.firstToken,
                        100.0 * (turn.firstToken - bare.firstToken) / bare.firstToken, turn.decodeTps, bare.decodeTps,
                        100.0 * (turn.decodeTps - bare.decodeTps) / bare.decodeTps);
            // Flushing shows each line as soon as it is measured, since one format can take a long
            // time.
            std::fflush(stdout);
        }
    }
    // Clears the override before the scratch root is deleted.
    Platform::setResourcesDirectoryOverride({});
    return 0;
}
