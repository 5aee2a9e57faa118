// Decode and prefill speed of the language-model runtime on a random-weight
// model with the shapes of a 0.5-billion-parameter qwen2 model, against the
// machine's streaming-copy and streaming-read bandwidths. Usage: see `usage` below.

#include "llm/KVCache.h"
#include "llm/Kernels.h"
#include "llm/ModelContainer.h"
#include "llm/QwenModel.h"
#include "llm/ThreadPool.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: bench_llm_decode [--formats q4,q8,bf16] [--prompt 512] [--decode 32] [--threads N]\n"
    "       bench_llm_decode --peer BENCH --peer-models q4=A.gguf,q8=B.gguf,bf16=C.gguf\n"
    "                        [--thread-counts 1,2,4,8] [--rounds 3] [--repetitions 3]\n"
    "                        [--prompt 512] [--decode 128]\n"
    "\n"
    "Writes a random-weight model of each format (up to 1 GB) into a temporary\n"
    "folder under /tmp, then prints prefill and decode speed with one thread and\n"
    "with N threads (default: the CPUs this process may run on), against the\n"
    "streaming-copy and streaming-read bandwidths. Decode speed is the best of four rounds of\n"
    "--decode tokens. A full run takes a few minutes.\n"
    "\n"
    "Side by side (--peer): for each format with a peer model and each thread\n"
    "count, runs this runtime and the peer's benchmark program in turn, --rounds\n"
    "times (`BENCH -m MODEL -p PROMPT -n DECODE -t N -r REPETITIONS -o json`; this\n"
    "runtime averages as many prompt passes and decode runs), records the\n"
    "load average before each round, and prints the medians and their ratios.\n"
    "The peer models hold the same shapes (see bench/README.md); q4 pairs with\n"
    "the peer's 4-bit blocks, q8 with its 8-bit ones, bf16 with 16-bit floats.\n";

// Shapes of the generated model; writeModel writes them into the tensor list and config.json, and
// kVocab also bounds every token id the benchmark makes up.
constexpr int kHidden = 896, kLayers = 24, kHeads = 14, kKVHeads = 2, kInter = 4864, kVocab = 151936;
// 896 / 14 = 64 columns per head, so the q, k and v projections have 14 × 64 = 896 and 2 × 64 =
// 128 rows.
constexpr int kHeadDim = kHidden / kHeads;

// Elapsed time from a to b, as a double number of seconds.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// xorshift64 generator with a fixed starting state, so every run and every format writes the same
// stream of values; the state must stay nonzero, since a zero state would stay zero.
struct Rng {
    uint64_t s = 0x9e3779b97f4a7c15ull;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // next() >> 40 keeps the top 24 bits, and dividing by 2^24 gives a value in [0, 1); doubling
    // and subtracting 1 maps that to [-1, 1).
    float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 24) * 2.0f - 1.0f; }
};

// Truncates to bfloat16 by keeping the upper 16 bits of the float, with no rounding: 1.0f (bits
// 0x3F800000) becomes 0x3F80.
uint16_t bf16(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return static_cast<uint16_t>(b >> 16);
}

// One safetensors entry, with the way its bytes are filled. bytes() uses 4 bytes per element for
// U32 and F32 and 2 otherwise; the q4 embedding weight {151936, 112} in U32 is 151936 × 112 × 4 =
// 68,067,328 bytes.
struct Tensor {
    std::string name, dtype;
    std::vector<int64_t> shape;
    enum Fill { random, smallFloats, ones, zeros, scales, biases } fill;
    size_t bytes() const {
        size_t n = dtype == "U32" || dtype == "F32" ? 4 : 2;
        for (auto d : shape) n *= static_cast<size_t>(d);
        return n;
    }
};

// Appends the tensors of one rows × cols matrix. bf16 is a single matrix. Quantized formats pack
// cols × bits / 32 words per row, and carry one scale and one bias per 64 columns: with 896
// columns that is 112 words for q4 or 224 for q8, plus 14 scales and 14 biases. cols must
// therefore divide by 64.
void addMatrix(std::vector<Tensor>& t, const std::string& prefix, int64_t rows, int64_t cols, const std::string& format) {
    if (format == "bf16") {
        t.push_back({prefix + ".weight", "BF16", {rows, cols}, Tensor::smallFloats});
        return;
    }
    const int bits = format == "q4" ? 4 : 8;
    t.push_back({prefix + ".weight", "U32", {rows, cols * bits / 32}, Tensor::random});
    t.push_back({prefix + ".scales", "BF16", {rows, cols / 64}, Tensor::scales});
    t.push_back({prefix + ".biases", "BF16", {rows, cols / 64}, Tensor::biases});
}

// Writes model.safetensors, which holds an 8-byte header length, the JSON header, and then each
// tensor's bytes in list order. It also writes config.json. Each call starts a fresh Rng, so every
// format gets the same random stream.
void writeModel(const fs::path& folder, const std::string& format) {
    std::vector<Tensor> t;
    // Only the embedding matrix is written, with no separate output matrix; the config sets
    // tie_word_embeddings.
    addMatrix(t, "model.embed_tokens", kVocab, kHidden, format);
    for (int l = 0; l < kLayers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        // Norm weights are all ones and the q, k and v biases all zeros, so only the matrices
        // carry random values.
        t.push_back({p + "input_layernorm.weight", "BF16", {kHidden}, Tensor::ones});
        t.push_back({p + "post_attention_layernorm.weight", "BF16", {kHidden}, Tensor::ones});
        addMatrix(t, p + "self_attn.q_proj", kHeads * kHeadDim, kHidden, format);
        addMatrix(t, p + "self_attn.k_proj", kKVHeads * kHeadDim, kHidden, format);
        addMatrix(t, p + "self_attn.v_proj", kKVHeads * kHeadDim, kHidden, format);
        addMatrix(t, p + "self_attn.o_proj", kHidden, kHeads * kHeadDim, format);
        t.push_back({p + "self_attn.q_proj.bias", "BF16", {kHeads * kHeadDim}, Tensor::zeros});
        t.push_back({p + "self_attn.k_proj.bias", "BF16", {kKVHeads * kHeadDim}, Tensor::zeros});
        t.push_back({p + "self_attn.v_proj.bias", "BF16", {kKVHeads * kHeadDim}, Tensor::zeros});
        addMatrix(t, p + "mlp.gate_proj", kInter, kHidden, format);
        addMatrix(t, p + "mlp.up_proj", kInter, kHidden, format);
        addMatrix(t, p + "mlp.down_proj", kHidden, kInter, format);
    }
    t.push_back({"model.norm.weight", "BF16", {kHidden}, Tensor::ones});

    // nlohmann's default object keeps its keys sorted, so the header lists tensors in name order.
    // The data is written in list order, so each entry's data_offsets, and not its place in the
    // header, locate its bytes.
    nlohmann::json header = nlohmann::json::object();
    size_t offset = 0;
    for (const auto& x : t) {
        // Offsets count from the first byte after the header: the first tensor spans [0, bytes())
        // and each later one starts where the one before it ends.
        header[x.name] = {{"dtype", x.dtype}, {"shape", x.shape}, {"data_offsets", {offset, offset + x.bytes()}}};
        offset += x.bytes();
    }
    const std::string h = header.dump();
    std::ofstream out(folder / "model.safetensors", std::ios::binary);
    const uint64_t n = h.size();
    out.write(reinterpret_cast<const char*>(&n), 8);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    Rng rng;
    std::vector<uint16_t> buf;
    for (const auto& x : t) {
        // Every size is even, so the buffer holds bytes()/2 values of 16 bits. A 4-byte U32 word
        // is filled from two consecutive values.
        buf.resize(x.bytes() / 2);
        for (auto& v : buf) {
            switch (x.fill) {
            // The low 16 bits of each draw; the packed quantized codes end up arbitrary.
            case Tensor::random: v = static_cast<uint16_t>(rng.next()); break;
            // Values in [-0.05, 0.05), rounded toward zero to bf16.
            case Tensor::smallFloats: v = bf16(rng.uniform() * 0.05f); break;
            case Tensor::ones: v = bf16(1.0f); break;
            case Tensor::zeros: v = 0; break;
            // With scale 0.004, 4-bit codes 0–15 span 0 to 0.06 and 8-bit codes 0–255 span 0 to
            // 1.02; the two biases below are about half of each span, negated.
            case Tensor::scales: v = bf16(0.004f); break;
            case Tensor::biases: v = bf16(format == "q4" ? -0.03f : -0.5f); break;
            }
        }
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(x.bytes()));
    }
    // These fields repeat the shape constants. The eos id only gives the config a value; this
    // benchmark never stops on it.
    nlohmann::json config = {
        {"model_type", "qwen2"}, {"hidden_size", kHidden}, {"num_hidden_layers", kLayers},
        {"num_attention_heads", kHeads}, {"num_key_value_heads", kKVHeads}, {"intermediate_size", kInter},
        {"vocab_size", kVocab}, {"rms_norm_eps", 1e-6}, {"rope_theta", 1000000.0}, {"tie_word_embeddings", true},
        {"hidden_act", "silu"}, {"eos_token_id", 151645}};
    // group_size 64 must match the / 64 that addMatrix uses for scales and biases.
    if (format != "bf16") config["quantization"] = {{"group_size", 64}, {"bits", format == "q4" ? 4 : 8}};
    // The temporary stream is flushed and closed at the end of this statement, and the model file
    // closes when `out` leaves scope on return.
    std::ofstream(folder / "config.json") << config.dump(1);
}

// The CPUs this process may run on: a taskset or container limit counts, not
// the machine's core count.
int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's affinity mask.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The temporary model folder goes with the run also when the run is
// interrupted: the stop signals are taken by one thread, which removes the
// folder and ends the process. They are blocked before any other thread
// starts, so no other thread ever receives them.
class TemporaryFolderGuard {
public:
    TemporaryFolderGuard() {
        sigemptyset(&m_signals);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&m_signals, s);
        // This changes only the calling thread's mask. Threads created later inherit it, which is
        // why main builds the guard before any thread pool.
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        std::thread([this] {
            int received = 0;
            // Blocks until one of the three signals is pending, then stores its number in
            // received.
            sigwait(&m_signals, &received);
            // The same lock as create, so the folder path is either still empty or complete.
            std::lock_guard lock(m_mutex);
            if (!m_folder.empty()) {
                std::error_code ignored;
                // The run may still be writing into it; a few rounds catch what it adds.
                for (int round = 0; round < 3 && fs::exists(m_folder, ignored); ++round) fs::remove_all(m_folder, ignored);
            }
            std::fprintf(stderr, "\ninterrupted; temporary models removed\n");
            // _exit skips destructors and atexit handlers, so nothing is torn down under threads
            // that are still running. The status follows the shell's 128 + signal rule: SIGINT (2)
            // exits with 130.
            _exit(128 + received);
        }).detach();
    }
    // Creates the folder from a mkdtemp template; empty path on failure.
    fs::path create(std::string pattern) {
        std::lock_guard lock(m_mutex);
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is taken by
        // value and its buffer is passed. On failure the guard keeps no folder.
        if (!mkdtemp(pattern.data())) return {};
        m_folder = pattern;
        return m_folder;
    }

private:
    sigset_t m_signals;
    std::mutex m_mutex;
    fs::path m_folder;
};

// Streaming copy (bytes read + bytes written per second), best of a few runs.
double copyBandwidth(llm::ThreadPool& pool) {
    // Two 1 GiB buffers, 2 GiB in all, are written by their constructors before any timing starts.
    const size_t bytes = size_t{1} << 30;
    std::vector<char> a(bytes, 1), b(bytes, 2);
    double best = 0;
    for (int r = 0; r < 4; ++r) {
        const auto t0 = Clock::now();
        // 1 GiB >> 20 gives 1024 units of 1 MiB. Each call copies units [begin, end), and << 20
        // turns a unit index into a byte offset.
        pool.parallelFor(static_cast<int64_t>(bytes >> 20), 1, [&](int64_t begin, int64_t end) {
            std::memcpy(b.data() + (begin << 20), a.data() + (begin << 20), static_cast<size_t>(end - begin) << 20);
        });
        // Each byte is counted twice, once read and once written: copying 1 GiB in 0.1 s gives 2 ×
        // 1.074e9 / 0.1 / 1e9 ≈ 21.5 GB/s.
        const double gbps = 2.0 * static_cast<double>(bytes) / seconds(t0, Clock::now()) / 1e9;
        if (r > 0) best = std::max(best, gbps);  // the first run faults the pages in
    }
    return best;
}

// Reads `count` floats the way the decode kernels read weights (wide loads,
// lines asked for 16 KB ahead); the sum keeps the loads from being dropped.
__attribute__((target_clones("avx512f", "avx2", "default"))) float readStream(const float* p, size_t count) {
    float lanes[16] = {};
    // A tail of fewer than 16 floats is skipped. Callers pass whole 2^18-float chunks, so nothing
    // is lost.
    for (size_t i = 0; i + 16 <= count; i += 16) {
        __builtin_prefetch(p + i + 4096);
        // Sixteen separate sums let the inner loop become one 512-bit or two 256-bit vector adds
        // without reordering any single sum.
        for (int j = 0; j < 16; ++j) lanes[j] += p[i + j];
    }
    float sum = 0;
    for (float lane : lanes) sum += lane;
    return sum;
}

// Streaming read (bytes read per second), best of a few runs: the ceiling of
// decoding, which only reads. Copying can beat it on machines whose writes
// stream beside the reads, so it is the fairer measure of a decode's efficiency.
double readBandwidth(llm::ThreadPool& pool) {
    // 2^30 / 4 = 2^28 floats, or 1 GiB, divided into 2^28 / 2^18 = 1024 chunks of 1 MB.
    const size_t count = (size_t{1} << 30) / sizeof(float);
    std::vector<float> a(count, 1.0f);
    constexpr int64_t kChunk = 1 << 18;  // floats: 1 MB
    double best = 0;
    // Each call's sum is stored so the reads have a visible result. The last store wins, and
    // relaxed order is enough because nothing reads it back.
    std::atomic<float> sink{0};
    for (int r = 0; r < 4; ++r) {
        const auto t0 = Clock::now();
        pool.parallelFor(static_cast<int64_t>(count) / kChunk, 1, [&](int64_t begin, int64_t end) {
            sink.store(readStream(a.data() + begin * kChunk, static_cast<size_t>((end - begin) * kChunk)),
                       std::memory_order_relaxed);
        });
        // Only reads are counted here, so there is no factor of 2 as in copyBandwidth.
        const double gbps = static_cast<double>(count * sizeof(float)) / seconds(t0, Clock::now()) / 1e9;
        if (r > 0) best = std::max(best, gbps);
    }
    return best;
}

// The one-minute load average, to show how busy the machine was.
double loadAverage() {
    // -1 stands for unknown, for instance where /proc/loadavg does not exist, and it prints as
    // -1.0.
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// Takes v by value so that sorting leaves the caller's vector alone. Empty gives 0, and an even
// count averages the two middle values: {3, 1, 4, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Splits on commas and drops empty pieces: "q4,,q8," gives {q4, q8}.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

struct Speed {
    double prefill = 0, decode = 0;  // tokens per second
};

std::vector<llm::TokenId> benchTokens(int count) {
    // At least 16 tokens, because the decode setup in main always feeds 16 and the warm-ups feed
    // 8.
    std::vector<llm::TokenId> tokens(static_cast<size_t>(std::max(count, 16)));
    // Ids step by 7919 modulo the vocabulary: i = 20 gives 158380 − 151936 = 6444.
    for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<llm::TokenId>((i * 7919) % kVocab);
    return tokens;
}

// The peer program's way of measuring: `reps` prompt passes from an empty
// cache and `reps` runs of `decode` single-token steps from an empty cache,
// each averaged over its repetitions.
Speed measureLikePeer(const llm::QwenModel& model, llm::ThreadPool& pool, int prompt, int decode, int reps) {
    const auto tokens = benchTokens(prompt);
    std::vector<float> logits;
    llm::KVCache cache(model.config());
    // An untimed pass of 8 tokens, so the first timed pass does not pay one-time costs.
    model.forward(tokens.data(), 8, cache, llm::QwenModel::Logits::last, pool, logits);  // warm-up
    Speed s;
    for (int r = 0; r < reps; ++r) {
        cache.clear();
        const auto t0 = Clock::now();
        model.forward(tokens.data(), prompt, cache, llm::QwenModel::Logits::last, pool, logits);
        // Adds each pass's rate divided by reps, which averages the rates and not total tokens
        // over total time: 100 and 300 tok/s over 2 reps give 200.
        s.prefill += prompt / seconds(t0, Clock::now()) / reps;
    }
    for (int r = 0; r < reps; ++r) {
        cache.clear();
        // Each decode run starts from an empty cache and the same first token, so every run covers
        // positions 0 to decode − 1.
        llm::TokenId next = 1;
        const auto t0 = Clock::now();
        for (int i = 0; i < decode; ++i) {
            model.forward(&next, 1, cache, llm::QwenModel::Logits::last, pool, logits);
            // The next id comes from arithmetic, not from the logits, so the sequence is the same
            // on every run: 1, 38, 1185, …
            next = static_cast<llm::TokenId>((static_cast<int64_t>(next) * 31 + 7) % kVocab);
        }
        s.decode += decode / seconds(t0, Clock::now()) / reps;
    }
    return s;
}

// Wraps text in single quotes for the shell and turns each ' into '\'' (close, escaped quote,
// reopen): it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One run of the peer's benchmark program; zero speeds when it fails.
Speed runPeer(const std::string& program, const std::string& modelFile, int prompt, int decode, int threads, int reps) {
    const std::string command = shellQuoted(program) + " -m " + shellQuoted(modelFile) + " -p " +
                                std::to_string(prompt) + " -n " + std::to_string(decode) + " -t " +
                                std::to_string(threads) + " -r " + std::to_string(reps) + " -o json 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        // A nonzero exit status clears the output. The parse below then yields no array, and the
        // run counts as zero speeds.
        if (pclose(pipe) != 0) output.clear();
    }
    Speed s;
    // With exceptions off, bad input gives a discarded value rather than a throw, and that value
    // is not an array.
    const auto results = nlohmann::json::parse(output, nullptr, false);
    if (!results.is_array()) {
        std::fprintf(stderr, "bench_llm_decode: the peer program gave no results for %s\n", modelFile.c_str());
        return s;
    }
    for (const auto& r : results) {
        const double tps = r.value("avg_ts", 0.0);
        // A row with only prompt tokens is prefill and a row with only generated tokens is decode.
        // Rows with both are ignored, a later matching row overwrites an earlier one, and a
        // missing avg_ts reads as 0.
        if (r.value("n_prompt", 0) > 0 && r.value("n_gen", 0) == 0) s.prefill = tps;
        if (r.value("n_gen", 0) > 0 && r.value("n_prompt", 0) == 0) s.decode = tps;
    }
    return s;
}

std::string ratio(double ours, double peer) {
    char text[32];
    // A zero peer rate (a failed run) prints a dash instead of dividing by zero; 150 over 100
    // prints 1.50×.
    if (peer > 0)
        std::snprintf(text, sizeof text, "%.2f×", ours / peer);
    else
        std::snprintf(text, sizeof text, "–");
    return text;
}

// Our runs and the peer's in turn (the order swapped every round, so that a
// change in the machine's load meets both alike); prints one table row per
// format and thread count.
int sideBySide(const std::string& peer, const std::vector<std::pair<std::string, std::string>>& peerModels,
               const std::vector<int>& threadCounts, int rounds, int reps, int prompt, int decode,
               TemporaryFolderGuard& guard) {
    // Made through the guard, so an interrupt removes it.
    const fs::path root = guard.create("/tmp/varnelith-bench-XXXXXX");
    if (root.empty()) return 1;
    std::printf("kernels: %s; prompt %d, decode %d, %d round(s) of %d repetitions, medians\n\n", llm::kernels().name,
                prompt, decode, rounds, reps);
    std::printf("| format (ours vs peer) | threads | prefill ours / peer (tok/s) | ratio | decode ours / peer | ratio "
                "| load average before each round |\n|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const auto& [format, modelFile] : peerModels) {
        const fs::path folder = root / format;
        fs::create_directories(folder);
        writeModel(folder, format);
        // The model reference below is used only while container is in scope.
        auto container = llm::ModelContainer::load(folder, {});
        const llm::QwenModel& model = container->model();
        for (int threads : threadCounts) {
            // A fresh pool for each thread count; the peer program gets the same count through -t.
            llm::ThreadPool pool(threads);
            std::vector<double> ourPrefill, ourDecode, peerPrefill, peerDecode;
            std::string loads;
            for (int round = 0; round < rounds; ++round) {
                char load[16];
                // Appends the load with ", " before every value after the first, for example "0.8,
                // 1.2, 0.9".
                std::snprintf(load, sizeof load, "%s%.1f", round ? ", " : "", loadAverage());
                loads += load;
                Speed ours, theirs;
                // Even rounds run ours first and odd rounds run the peer first.
                if (round % 2 == 0) {
                    ours = measureLikePeer(model, pool, prompt, decode, reps);
                    theirs = runPeer(peer, modelFile, prompt, decode, threads, reps);
                } else {
                    theirs = runPeer(peer, modelFile, prompt, decode, threads, reps);
                    ours = measureLikePeer(model, pool, prompt, decode, reps);
                }
                ourPrefill.push_back(ours.prefill);
                ourDecode.push_back(ours.decode);
                peerPrefill.push_back(theirs.prefill);
                peerDecode.push_back(theirs.decode);
            }
            // Zero speeds from failed peer runs go into these medians like any other round.
            const double op = median(ourPrefill), pp = median(peerPrefill);
            const double od = median(ourDecode), pd = median(peerDecode);
            std::printf("| %s | %d | %.1f / %.1f | %s | %.1f / %.1f | %s | %s |\n", format.c_str(), threads, op, pp,
                        ratio(op, pp).c_str(), od, pd, ratio(od, pd).c_str(), loads.c_str());
            std::fflush(stdout);
        }
        // Removing each format's folder once its rows are printed keeps at most one generated
        // model on disk.
        fs::remove_all(folder);
    }
    fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> formats{"q4", "q8", "bf16"};
    // decode 0 means not given: peer mode later uses 128 and the plain run 32. threadsArg 0 means
    // every CPU this process may run on.
    int prompt = 512, decode = 0, threadsArg = 0, rounds = 3, repetitions = 3;
    std::string peer;
    std::vector<std::pair<std::string, std::string>> peerModels;
    std::vector<int> threadCounts{1, 2, 4, 8};
    auto isFormat = [](const std::string& f) { return f == "q4" || f == "q8" || f == "bf16"; };
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        const bool known = k == "--formats" || k == "--prompt" || k == "--decode" || k == "--threads" ||
                           k == "--peer" || k == "--peer-models" || k == "--thread-counts" || k == "--rounds" ||
                           k == "--repetitions";
        // Every known option takes exactly one value. An unknown option, or a known one in last
        // place, exits with status 2 and the usage text.
        if (!known || i + 1 == argc) {
            std::fprintf(stderr, "bench_llm_decode: %s '%s'\n%s", known ? "no value for" : "unknown option", k.c_str(),
                         usage);
            return 2;
        }
        const std::string v = argv[++i];
        try {
            if (k == "--formats") {
                formats = splitList(v);
            } else if (k == "--peer") {
                peer = v;
            } else if (k == "--peer-models") {
                peerModels.clear();
                for (const auto& item : splitList(v)) {
                    const size_t eq = item.find('=');
                    const std::string format = item.substr(0, eq);
                    // Without '=', eq is npos and substr takes the whole item, so the npos check
                    // has to come first. A format named twice gives two table rows.
                    if (eq == std::string::npos || !isFormat(format)) {
                        std::fprintf(stderr, "bench_llm_decode: '%s' is not FORMAT=FILE (q4, q8 or bf16)\n",
                                     item.c_str());
                        return 2;
                    }
                    peerModels.emplace_back(format, item.substr(eq + 1));
                }
            } else if (k == "--thread-counts") {
                threadCounts.clear();
                // Counts below 1 become 1. stoi reads a leading number, so "4x" counts as 4.
                for (const auto& n : splitList(v)) threadCounts.push_back(std::max(1, std::stoi(n)));
            } else if (k == "--rounds") {
                rounds = std::max(1, std::stoi(v));
            } else if (k == "--repetitions") {
                repetitions = std::max(1, std::stoi(v));
            } else if (k == "--prompt") {
                prompt = std::stoi(v);
            } else if (k == "--decode") {
                decode = std::stoi(v);
            } else {
                // Only --threads is left among the known options.
                threadsArg = std::stoi(v);
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "bench_llm_decode: '%s' is no number for %s\n", v.c_str(), k.c_str());
            return 2;
        }
    }
    for (const auto& format : formats) {
        if (!isFormat(format)) {
            std::fprintf(stderr, "bench_llm_decode: unknown format '%s' (q4, q8 or bf16)\n", format.c_str());
            return 2;
        }
    }
    // Both options or neither; one alone exits with status 2.
    if (peer.empty() != peerModels.empty()) {
        std::fprintf(stderr, "bench_llm_decode: --peer and --peer-models go together\n%s", usage);
        return 2;
    }
    // Peer mode takes its formats from --peer-models and its threads from --thread-counts;
    // --formats and --threads are not used.
    if (!peer.empty()) {
        TemporaryFolderGuard guard;
        return sideBySide(peer, peerModels, threadCounts, rounds, repetitions, prompt, decode > 0 ? decode : 128,
                          guard);
    }
    if (decode <= 0) decode = 32;
    if (threadsArg <= 0) threadsArg = availableCpus();

    // Built before the pools, so any threads they start inherit the blocked stop signals.
    TemporaryFolderGuard guard;
    llm::ThreadPool all(threadsArg);
    llm::ThreadPool one(1);
    std::printf("kernels: %s, threads: 1 and %d\n", llm::kernels().name, all.size());
    std::fflush(stdout);
    // Bandwidth is measured before any model is written, with each pool that decoding will use.
    const double bw1 = copyBandwidth(one), bwAll = copyBandwidth(all);
    std::printf("streaming copy bandwidth: %.1f GB/s (1 thread), %.1f GB/s (%d threads)\n", bw1, bwAll, all.size());
    const double read1 = readBandwidth(one), readAll = readBandwidth(all);
    std::printf("streaming read bandwidth: %.1f GB/s (1 thread), %.1f GB/s (%d threads)\n", read1, readAll, all.size());

    const fs::path root = guard.create("/tmp/varnelith-bench-XXXXXX");
    if (root.empty()) return 1;
    for (const auto& format : formats) {
        const fs::path folder = root / format;
        fs::create_directories(folder);
        writeModel(folder, format);
        auto container = llm::ModelContainer::load(folder, {});
        const llm::QwenModel& model = container->model();
        // The bytes one decode step reads; used below to turn tokens per second into bandwidth.
        const double weightBytes = static_cast<double>(model.weightBytesPerToken());
        std::printf("\n%s: %.0f MB of weights read per decoded token\n", format.c_str(), weightBytes / 1e6);
        const auto tokens = benchTokens(prompt);
        for (llm::ThreadPool* pool : {&one, &all}) {
            const double bw = pool == &one ? bw1 : bwAll;
            const double readBw = pool == &one ? read1 : readAll;
            // Prefill: one step over the whole prompt.
            llm::KVCache cache(model.config());
            model.forward(tokens.data(), 8, cache, llm::QwenModel::Logits::last, *pool);  // warm-up
            cache.clear();
            auto t0 = Clock::now();
            // A timed prefill of prompt tokens from an emptied cache. tokens holds max(prompt, 16)
            // ids, so the pointer covers them.
            model.forward(tokens.data(), prompt, cache, llm::QwenModel::Logits::last, *pool);
            const double prefillTps = prompt / seconds(t0, Clock::now());
            // Decode after a short prompt, one token at a time.
            llm::KVCache dcache(model.config());
            // A separate cache primed with 16 tokens, so decoding attends to a short context and
            // not to the prompt.
            model.forward(tokens.data(), 16, dcache, llm::QwenModel::Logits::last, *pool);
            llm::TokenId next = 1;
            std::vector<float> logits;
            // One untimed single-token step before the timed rounds.
            model.forward(&next, 1, dcache, llm::QwenModel::Logits::last, *pool, logits);
            // Best of a few rounds: other programs on the machine only ever slow a round down.
            double decodeTps = 0;
            // The cache keeps every round's tokens, so later rounds attend to a longer context:
            // with decode 32 it ends with 16 + 1 + 4 × 32 = 145 positions.
            for (int round = 0; round < 4; ++round) {
                t0 = Clock::now();
                for (int i = 0; i < decode; ++i) {
                    next = static_cast<llm::TokenId>((static_cast<int64_t>(next) * 31 + 7) % kVocab);
                    model.forward(&next, 1, dcache, llm::QwenModel::Logits::last, *pool, logits);
                }
                decodeTps = std::max(decodeTps, decode / seconds(t0, Clock::now()));
            }
            std::printf("  %2d thread(s): prefill %7.1f tok/s, decode %6.1f tok/s, decode efficiency %.0f %%"
                        " (%.0f %% of read)\n",
                        pool->size(), prefillTps, decodeTps, 100.0 * weightBytes * decodeTps / (bw * 1e9),
                        100.0 * weightBytes * decodeTps / (readBw * 1e9));
            std::fflush(stdout);
        }
        fs::remove_all(folder);
    }
    fs::remove_all(root);
    return 0;
}
