/*
 * Checks a Qwen-style model's tensors against its configuration and runs the decoder's forward
 * pass. The pass takes each token's embedding row, then for every layer applies RMS norm, the
 * q/k/v products, the optional biases and per-head norms, rotary rotation, a write into the
 * `KVCache`, causal attention, the output product with the residual add, a post norm, gate/up,
 * SwiGLU and down. A final norm and the head then produce logits. Every matrix product goes
 * through `matmul`, which picks a tiled float, 8-bit integer or row-wise kernel from `kernels()`,
 * and all work is split with `ThreadPool::parallelFor`. Work buffers are `thread_local` and
 * reused, so their addresses are taken on the calling thread before workers see them. The cache is
 * reserved before any rows are written and committed only after the last layer.
 */
#include "llm/QwenModel.h"

#include "llm/KVCache.h"
#include "llm/Kernels.h"
#include "llm/LLMError.h"
#include "llm/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace llm {

namespace {

// Formats a shape for error messages, e.g. {2, 3} as "[2, 3]".
std::string shapeText(const std::vector<int64_t>& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

// Prefixes an error with the tensor's file and name.
std::string where(const WeightStore& w, const std::string& tensor) {
    return w.fileOf(tensor) + ": tensor \"" + tensor + "\": ";
}

// The rank must match as well as every size.
void expectShape(const WeightStore& w, const TensorInfo& t, std::vector<int64_t> shape) {
    if (t.shape != shape)
        throw LLMError::weightsInvalid(where(w, t.name) + "shape " + shapeText(t.shape) + " where " +
                                       shapeText(shape) + " was expected");
}

// Reads element i as float. Any type other than F32 and F16 is read as BF16, so callers check
// `isFloatType` first.
float readScalar(DType type, const uint8_t* p, size_t i) {
    switch (type) {
    case DType::F32: {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    }
    case DType::F16: {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        return halfToFloat(h);
    }
    default: {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        return bf16ToFloat(h);
    }
    }
}

// Query tokens per block of the prompt's attention.
constexpr int kAttendBlock = 16;

bool isFloatType(DType t) { return t == DType::F32 || t == DType::F16 || t == DType::BF16; }

// Per-thread work buffers; sized on demand, reused across calls.
std::vector<float>& threadScratch(size_t floats) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < floats) scratch.resize(floats);
    return scratch;
}

// Eleven fixed slots indexed by `forward`. `sized` sets the exact length for this call; vectors
// keep their capacity when shrunk.
struct Workspace {
    std::vector<float> buffers[11];
    std::vector<float>& sized(int index, int64_t floats) {
        auto& b = buffers[index];
        b.resize(static_cast<size_t>(floats));
        return b;
    }
};

// One weight matrix and the buffer its products go to.
struct MatmulJob {
    const Matrix* w;
    float* out;
};

// Steps of this many tokens or more run their float products in tiles.
constexpr int kTiledFloatTokens = 16;
// A work item of the tiled float product: this many rows (a multiple of every
// kernel set's rows per register block) against up to kItemTokens tokens, whose
// tiled inputs stay in the near caches while the item's rows pass over them.
constexpr int64_t kItemRows = 48;
constexpr int kItemTokens = 128;

// The tiled float product of every job; the jobs share one input.
void matmulTiled(const std::vector<MatmulJob>& jobs, const float* x, int tokens, ThreadPool& pool) {
    const KernelSet& k = kernels();
    const int64_t cols = jobs[0].w->cols;
    // Rounds up: if `tileTokens` were 8, 20 tokens would need 3 tiles.
    const int tiles = (tokens + k.tileTokens - 1) / k.tileTokens;
    thread_local std::vector<float> tiledInput;
    tiledInput.resize(static_cast<size_t>(tiles) * static_cast<size_t>(k.tileTokens) * static_cast<size_t>(cols));
    float* tiled = tiledInput.data();  // this thread's own: the workers get its address
    pool.parallelFor(tiles, 4, [&](int64_t begin, int64_t end) {
        k.tileInputs(x, tokens, cols, static_cast<int>(begin), static_cast<int>(end), tiled);
    });
    struct Item {
        const MatmulJob* job;
        int64_t r0, r1;
        int t0, t1;
    };
    thread_local std::vector<Item> items;
    items.clear();
    // One item per row band and token band of each job: 1000 rows and 300 tokens give 21 × 3 = 63
    // items.
    for (const auto& j : jobs)
        for (int64_t r = 0; r < j.w->rows; r += kItemRows)
            for (int t = 0; t < tokens; t += kItemTokens)
                items.push_back({&j, r, std::min(j.w->rows, r + kItemRows), t, std::min(tokens, t + kItemTokens)});
    // `items` is thread_local, so workers would see their own empty vector; they get this thread's
    // array instead.
    const Item* list = items.data();
    pool.parallelFor(static_cast<int64_t>(items.size()), 1, [&](int64_t begin, int64_t end) {
        float* scratch = threadScratch(static_cast<size_t>(kMatmulTilesScratch)).data();
        for (int64_t i = begin; i < end; ++i) {
            const Item& it = list[i];
            k.matmulTiles(*it.job->w, tiled, it.t0, it.t1, it.job->out, it.job->w->rows, it.r0, it.r1, scratch);
        }
    });
}

// Runs several matrices that share one input as a single parallel region.
void matmul(std::initializer_list<MatmulJob> jobList, const float* x, int tokens, ThreadPool& pool) {
    const std::vector<MatmulJob> jobs(jobList);
    const int64_t cols = jobs[0].w->cols;
    const KernelSet& k = kernels();
    // Quantised weights meet 8-bit inputs where the kernel set has an integer
    // product; the inputs are rounded once here, by all threads.
    int integerGroup = 0;
    bool floatQuantised = false;
    const bool integerStep = k.matmulQuantRows != nullptr;
    // The integer path takes quantised matrices only when the kernel set has an integer product
    // and the group size is a multiple of 32. All of them must share the first such group size:
    // with groups 64 and 128, the 64 matrices use integers and the 128 ones fall to the float
    // path.
    for (const auto& j : jobs) {
        if (j.w->groupSize == 0) continue;
        if (integerStep && j.w->groupSize % 32 == 0 && (integerGroup == 0 || integerGroup == j.w->groupSize))
            integerGroup = j.w->groupSize;
        else
            floatQuantised = true;
    }
    auto usesIntegers = [&](const Matrix& w) { return integerGroup > 0 && w.groupSize == integerGroup; };
    // With 16 or more tokens and no integer path, the whole call goes to the tiled product.
    if (tokens >= kTiledFloatTokens && integerGroup == 0) {
        matmulTiled(jobs, x, tokens, pool);
        return;
    }
    thread_local QuantizedInput quantized;
    // Each token's inputs are quantised once, in parallel over tokens, before any row needs them.
    if (integerGroup > 0) {
        quantized.reset(tokens, cols, integerGroup, k.tiledInput);
        QuantizedInput* q = &quantized;  // the workers' own thread_local copies are empty
        pool.parallelFor(tokens, 1, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) q->quantizeToken(x + t * cols, static_cast<int>(t));
        });
    }
    // The float path reads the group sums and permuted inputs only below 4 tokens.
    thread_local std::vector<float> groupSums, xPermuted;
    groupSums.clear();
    xPermuted.clear();
    // The group size is taken from the last quantised job not on the integer path. `loadMatrix`
    // guarantees that `cols` divides evenly by it.
    if (floatQuantised && tokens < 4) {
        int groupSize = 0;
        for (const auto& j : jobs)
            if (j.w->groupSize > 0 && !usesIntegers(*j.w)) groupSize = j.w->groupSize;
        const int64_t groups = cols / groupSize;
        groupSums.assign(static_cast<size_t>(tokens * groups), 0.0f);
        for (int t = 0; t < tokens; ++t)
            for (int64_t g = 0; g < groups; ++g) {
                float s = 0;
                for (int64_t i = 0; i < groupSize; ++i) s += x[t * cols + g * groupSize + i];
                groupSums[static_cast<size_t>(t * groups + g)] = s;
            }
        xPermuted.resize(static_cast<size_t>(tokens * cols));
        for (int t = 0; t < tokens; ++t) k.permuteInput(x + t * cols, cols, xPermuted.data() + t * cols);
    }
    // The rows of all jobs form one range, so a single parallel region covers them. Each chunk is
    // mapped back to job-local rows `lo - base` to `hi - base`, and may span two jobs.
    int64_t totalRows = 0;
    for (const auto& j : jobs) totalRows += j.w->rows;
    // Chunks of roughly 32k weights per token: smaller ones cost more in
    // hand-over than they save.
    const int64_t grain = std::max<int64_t>(4, 32768 / (cols * tokens));
    // The buffers above are this thread's own: hand their addresses to the
    // workers, which would otherwise see their own (empty) copies.
    const float* sumsData = groupSums.data();
    const float* xPermutedData = xPermuted.data();
    const QuantizedInput* quantizedInput = &quantized;
    pool.parallelFor(totalRows, grain, [&](int64_t begin, int64_t end) {
        float* scratch = threadScratch(static_cast<size_t>(4 * cols)).data();
        int64_t base = 0;
        for (const auto& j : jobs) {
            const int64_t lo = std::max(begin, base), hi = std::min(end, base + j.w->rows);
            if (lo < hi) {
                if (usesIntegers(*j.w)) {
                    k.matmulQuantRows(*j.w, *quantizedInput, j.out, j.w->rows, lo - base, hi - base, scratch);
                } else {
                    const float* sums = j.w->groupSize > 0 ? sumsData : nullptr;
                    k.matmulRows(*j.w, x, xPermutedData, sums, tokens, j.out, j.w->rows, lo - base, hi - base,
                                 scratch);
                }
            }
            base += j.w->rows;
        }
    });
}

// Sums the squares in double. `out` may be the same array as `x`, since each element is read
// before it is written; the per-head norms rely on this. For x = [3, 4] with tiny eps, the mean
// square is 12.5 and the scale about 0.283.
void rmsNorm(const float* x, const float* weight, float* out, int64_t n, double eps) {
    double ss = 0;
    for (int64_t i = 0; i < n; ++i) ss += static_cast<double>(x[i]) * x[i];
    const float scale = static_cast<float>(1.0 / std::sqrt(ss / static_cast<double>(n) + eps));
    for (int64_t i = 0; i < n; ++i) out[i] = x[i] * scale * weight[i];
}

void addTo(float* x, const float* y, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] += y[i];
}

}  // namespace

// A `.scales` tensor marks the matrix as quantised. Its U32 words must hold `cols * bits / 32` per
// row: 4096 columns at 4 bits give 512 words (2048 bytes). The scales and biases need one entry
// per group, 4096 / 64 = 64 per row, in one shared float type. Either way, the `Matrix` points
// into the store's memory, which the model keeps alive.
Matrix QwenModel::loadMatrix(const std::string& prefix, int64_t rows, int64_t cols) const {
    const std::string name = prefix + ".weight";
    const TensorInfo& t = m_weights.require(name);
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.data = t.data;
    if (const TensorInfo* scales = m_weights.find(prefix + ".scales")) {
        if (!m_config.quantization)
            throw LLMError::weightsInvalid(where(m_weights, name) +
                                           "is quantised but config.json has no quantization settings");
        const int bits = m_config.quantization->bits;
        const int gs = m_config.quantization->groupSize;
        if (cols % gs != 0)
            throw LLMError::weightsInvalid(where(m_weights, name) + "input size " + std::to_string(cols) +
                                           " is not a multiple of the group size");
        if (t.dtype != DType::U32)
            throw LLMError::weightsInvalid(where(m_weights, name) + "quantised weights must be U32, not " +
                                           dtypeName(t.dtype));
        expectShape(m_weights, t, {rows, cols * bits / 32});
        const TensorInfo& biases = m_weights.require(prefix + ".biases");
        // The biases must use the same float type as the scales.
        for (const TensorInfo* s : {scales, &biases}) {
            if (!isFloatType(s->dtype) || s->dtype != scales->dtype)
                throw LLMError::weightsInvalid(where(m_weights, s->name) + "dtype " + dtypeName(s->dtype) +
                                               " is not supported for scales and biases");
            expectShape(m_weights, *s, {rows, cols / gs});
        }
        m.type = bits == 4 ? WeightType::Q4 : WeightType::Q8;
        m.rowBytes = static_cast<size_t>(cols * bits / 8);
        m.groupSize = gs;
        m.scaleType = scales->dtype == DType::F32 ? ScaleType::F32
                      : scales->dtype == DType::F16 ? ScaleType::F16
                                                    : ScaleType::BF16;
        m.scales = scales->data;
        m.biases = biases.data;
        return m;
    }
    if (!isFloatType(t.dtype))
        throw LLMError::weightsInvalid(where(m_weights, name) + "dtype " + dtypeName(t.dtype) +
                                       " is not supported (F32, F16, BF16 or quantised U32)");
    expectShape(m_weights, t, {rows, cols});
    m.type = t.dtype == DType::F32 ? WeightType::F32 : t.dtype == DType::F16 ? WeightType::F16 : WeightType::BF16;
    m.rowBytes = static_cast<size_t>(cols) * dtypeSize(t.dtype);
    return m;
}

// Copies the vector out of the store, converted to float.
std::vector<float> QwenModel::loadVector(const std::string& name, int64_t size) const {
    const TensorInfo& t = m_weights.require(name);
    if (!isFloatType(t.dtype))
        throw LLMError::weightsInvalid(where(m_weights, name) + "dtype " + dtypeName(t.dtype) + " is not supported");
    expectShape(m_weights, t, {size});
    std::vector<float> v(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) v[static_cast<size_t>(i)] = readScalar(t.dtype, t.data, static_cast<size_t>(i));
    return v;
}

// The store is moved into the model before any matrix is loaded, so every pointer refers to memory
// the model owns. With tied embeddings, the head is a second view of the embedding data. Bias and
// q/k-norm vectors stay empty unless the configuration asks for them, and `forward` tests for that
// emptiness.
std::shared_ptr<const QwenModel> QwenModel::load(const ModelConfig& config, WeightStore weights) {
    std::shared_ptr<QwenModel> m(new QwenModel());
    m->m_config = config;
    m->m_weights = std::move(weights);
    const int64_t H = config.hiddenSize, I = config.intermediateSize, V = config.vocabSize, hd = config.headDim;
    const int64_t qDim = config.numHeads * hd, kvDim = config.numKVHeads * hd;
    m->m_embed = m->loadMatrix("model.embed_tokens", V, H);
    m->m_head = config.tieWordEmbeddings ? m->m_embed : m->loadMatrix("lm_head", V, H);
    m->m_finalNorm = m->loadVector("model.norm.weight", H);
    for (int l = 0; l < config.numLayers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        Layer L;
        L.inputNorm = m->loadVector(p + "input_layernorm.weight", H);
        L.postNorm = m->loadVector(p + "post_attention_layernorm.weight", H);
        L.q = m->loadMatrix(p + "self_attn.q_proj", qDim, H);
        L.k = m->loadMatrix(p + "self_attn.k_proj", kvDim, H);
        L.v = m->loadMatrix(p + "self_attn.v_proj", kvDim, H);
        L.o = m->loadMatrix(p + "self_attn.o_proj", H, qDim);
        if (config.attentionBias) {
            L.qBias = m->loadVector(p + "self_attn.q_proj.bias", qDim);
            L.kBias = m->loadVector(p + "self_attn.k_proj.bias", kvDim);
            L.vBias = m->loadVector(p + "self_attn.v_proj.bias", kvDim);
        }
        if (config.qkNorm) {
            L.qNorm = m->loadVector(p + "self_attn.q_norm.weight", hd);
            L.kNorm = m->loadVector(p + "self_attn.k_norm.weight", hd);
        }
        L.gate = m->loadMatrix(p + "mlp.gate_proj", I, H);
        L.up = m->loadMatrix(p + "mlp.up_proj", I, H);
        L.down = m->loadMatrix(p + "mlp.down_proj", H, I);
        m->m_layers.push_back(std::move(L));
    }
    return m;
}

// Counts the bytes one decode step reads: the whole head, a single embedding row and every layer
// matrix. Norm and bias vectors are left out.
size_t QwenModel::weightBytesPerToken() const {
    size_t bytes = m_head.byteSize() + m_embed.byteSize() / static_cast<size_t>(m_embed.rows);
    for (const auto& L : m_layers)
        for (const Matrix* w : {&L.q, &L.k, &L.v, &L.o, &L.gate, &L.up, &L.down}) bytes += w->byteSize();
    return bytes;
}

std::vector<float> QwenModel::forward(const TokenId* tokens, int64_t count, KVCache& cache, Logits which,
                                      ThreadPool& pool) const {
    std::vector<float> logits;
    forward(tokens, count, cache, which, pool, logits);
    return logits;
}

// Appends `count` tokens at the cache's current length. Bad ids throw before anything is computed
// or written. A count of 0 or less returns with empty logits and leaves the cache unchanged.
void QwenModel::forward(const TokenId* tokens, int64_t count, KVCache& cache, Logits which, ThreadPool& pool,
                        std::vector<float>& logits) const {
    const ModelConfig& c = m_config;
    logits.clear();
    if (count <= 0) return;
    for (int64_t t = 0; t < count; ++t)
        if (tokens[t] < 0 || tokens[t] >= c.vocabSize)
            throw LLMError::invalidArgument("token id " + std::to_string(tokens[t]) + " is outside the vocabulary");
    const int T = static_cast<int>(count);
    const int64_t H = c.hiddenSize, I = c.intermediateSize, hd = c.headDim, half = hd / 2;
    const int64_t nH = c.numHeads, nKV = c.numKVHeads;
    const int64_t qDim = nH * hd, kvDim = nKV * hd;
    const int64_t start = cache.length();
    const KernelSet& k = kernels();

    // Buffers live on per thread: fresh large allocations each decode step
    // would cost page faults on every token.
    thread_local Workspace ws;
    // Buffers are laid out token by token, e.g. token t's hidden state starts at `t * H`.
    auto& x = ws.sized(0, T * H);
    auto& xn = ws.sized(1, T * H);
    auto& tmp = ws.sized(2, T * H);
    auto& q = ws.sized(3, T * qDim);
    auto& attn = ws.sized(4, T * qDim);
    auto& kk = ws.sized(5, T * kvDim);
    auto& vv = ws.sized(6, T * kvDim);
    auto& gate = ws.sized(7, T * I);
    auto& up = ws.sized(8, T * I);

    // Per-token work runs on all threads too: with a long prompt, a serial
    // pass over every token would leave the workers waiting.
    pool.parallelFor(T, 16, [&](int64_t begin, int64_t end) {
        // Each token's embedding row is expanded to floats, whatever the weight type.
        for (int64_t t = begin; t < end; ++t) k.dequantizeRow(m_embed, tokens[t], x.data() + t * H);
    });

    // Angles in double: positions reach the thousands, where float angles
    // would already be off by more than the test tolerance.
    auto& cosT = ws.sized(9, T * half);
    auto& sinT = ws.sized(10, T * half);
    pool.parallelFor(T, 16, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t)
            for (int64_t i = 0; i < half; ++i) {
                // For head size 128 and theta 10000, i = 32 gives 10000^-0.5 = 0.01, so position
                // 500 turns by 5 radians.
                const double invFreq = std::pow(c.ropeTheta, -2.0 * static_cast<double>(i) / static_cast<double>(hd));
                const double angle = static_cast<double>(start + t) * invFreq;
                cosT[static_cast<size_t>(t * half + i)] = static_cast<float>(std::cos(angle));
                sinT[static_cast<size_t>(t * half + i)] = static_cast<float>(std::sin(angle));
            }
    });
    // Rotates in place, pairing element i with i + half, using the angles of token t's absolute
    // position.
    auto rotate = [&](float* v, int64_t t) {
        const float* cs = cosT.data() + t * half;
        const float* sn = sinT.data() + t * half;
        for (int64_t i = 0; i < half; ++i) {
            const float a = v[i], b = v[i + half];
            v[i] = a * cs[i] - b * sn[i];
            v[i + half] = b * cs[i] + a * sn[i];
        }
    };

    // Room for T rows must exist before any layer writes at positions `start` to `start + T - 1`.
    cache.reserve(T);
    const int64_t row = cache.rowSize();
    const float attnScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(hd)));
    // E.g. 32 query heads over 8 key/value heads: heads 0 to 3 read key/value head 0.
    const int64_t groupHeads = nH / nKV;

    for (size_t l = 0; l < m_layers.size(); ++l) {
        const Layer& L = m_layers[l];
        // The previous layer's MLP output joins the residual stream here, in
        // the same pass as the norm.
        pool.parallelFor(T, 8, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                // Before the first layer, `tmp` holds nothing of this call, so nothing is added.
                if (l > 0) addTo(x.data() + t * H, tmp.data() + t * H, H);
                rmsNorm(x.data() + t * H, L.inputNorm.data(), xn.data() + t * H, H, c.rmsNormEps);
            }
        });
        matmul({{&L.q, q.data()}, {&L.k, kk.data()}, {&L.v, vv.data()}}, xn.data(), T, pool);

        float* keys = cache.keys(static_cast<int>(l));
        float* values = cache.values(static_cast<int>(l));
        pool.parallelFor(T, 8, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                float* qt = q.data() + t * qDim;
                float* kt = kk.data() + t * kvDim;
                float* vt = vv.data() + t * kvDim;
                if (!L.qBias.empty()) {
                    for (int64_t i = 0; i < qDim; ++i) qt[i] += L.qBias[static_cast<size_t>(i)];
                    for (int64_t i = 0; i < kvDim; ++i) kt[i] += L.kBias[static_cast<size_t>(i)];
                    for (int64_t i = 0; i < kvDim; ++i) vt[i] += L.vBias[static_cast<size_t>(i)];
                }
                // Order matters: bias, then the per-head norm, then the rotation, as in the
                // model's definition.
                for (int64_t h = 0; h < nH; ++h) {
                    if (!L.qNorm.empty()) rmsNorm(qt + h * hd, L.qNorm.data(), qt + h * hd, hd, c.rmsNormEps);
                    rotate(qt + h * hd, t);
                }
                for (int64_t h = 0; h < nKV; ++h) {
                    if (!L.kNorm.empty()) rmsNorm(kt + h * hd, L.kNorm.data(), kt + h * hd, hd, c.rmsNormEps);
                    rotate(kt + h * hd, t);
                }
                // Writes at the absolute position `start + t`, so later tokens of this step can
                // attend to earlier ones.
                std::memcpy(keys + (start + t) * row, kt, static_cast<size_t>(kvDim) * sizeof(float));
                std::memcpy(values + (start + t) * row, vt, static_cast<size_t>(kvDim) * sizeof(float));
            }
        });

        // Four or more tokens use the blocked kernel; fewer use the per-head loop below.
        if (T >= 4) {
            // Prompts: blocks of query tokens, all heads of a key/value head
            // together, so each key and value is read once per block.
            const int64_t blocks = (T + kAttendBlock - 1) / kAttendBlock;
            pool.parallelFor(nKV * blocks, 1, [&](int64_t begin, int64_t end) {
                for (int64_t idx = begin; idx < end; ++idx) {
                    const int64_t kvh = idx % nKV;
                    // The last blocks, which attend to the most keys, go first,
                    // so that no thread is left with a long one at the end.
                    const int t0 = static_cast<int>(blocks - 1 - idx / nKV) * kAttendBlock;
                    const int n = std::min(kAttendBlock, T - t0);
                    // Token t0's queries for the heads of key/value head `kvh` start at `kvh *
                    // groupHeads * hd` in that token's row.
                    const int64_t offset = t0 * qDim + kvh * groupHeads * hd;
                    float* scratch =
                        threadScratch(static_cast<size_t>(attendScratch(hd, static_cast<int>(groupHeads), n))).data();
                    k.attend(q.data() + offset, qDim, keys + kvh * hd, values + kvh * hd, row, hd,
                             static_cast<int>(groupHeads), start + t0, n, attnScale, attn.data() + offset, qDim, scratch);
                }
            });
        } else {
            // Aims at about 16k multiply-adds per chunk: with no history, one token and head size
            // 128, that is 128 heads. Long histories round down to the floor of 1.
            const int64_t attnGrain = std::max<int64_t>(1, 16384 / ((start + T) * hd));
            pool.parallelFor(T * nH, attnGrain, [&](int64_t begin, int64_t end) {
                for (int64_t idx = begin; idx < end; ++idx) {
                    const int64_t t = idx / nH, h = idx % nH, kvh = h / groupHeads;
                    const int64_t n = start + t + 1;  // causal: this token and all before it
                    std::vector<float>& scores = threadScratch(static_cast<size_t>(n));
                    const float* qv = q.data() + t * qDim + h * hd;
                    // Subtracting the largest score keeps `exp` from overflowing; the sum is kept
                    // in double.
                    float maxScore = -INFINITY;
                    for (int64_t j = 0; j < n; ++j) {
                        const float s = k.dot(qv, keys + j * row + kvh * hd, hd) * attnScale;
                        scores[static_cast<size_t>(j)] = s;
                        maxScore = std::max(maxScore, s);
                    }
                    double sum = 0;
                    for (int64_t j = 0; j < n; ++j) {
                        const float e = std::exp(scores[static_cast<size_t>(j)] - maxScore);
                        scores[static_cast<size_t>(j)] = e;
                        sum += e;
                    }
                    const float inv = static_cast<float>(1.0 / sum);
                    float* out = attn.data() + t * qDim + h * hd;
                    std::fill(out, out + hd, 0.0f);
                    for (int64_t j = 0; j < n; ++j)
                        k.axpy(scores[static_cast<size_t>(j)] * inv, values + j * row + kvh * hd, out, hd);
                }
            });
        }

        // The output product reuses `tmp`, which is then added to the residual before the post
        // norm.
        matmul({{&L.o, tmp.data()}}, attn.data(), T, pool);
        pool.parallelFor(T, 8, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                addTo(x.data() + t * H, tmp.data() + t * H, H);
                rmsNorm(x.data() + t * H, L.postNorm.data(), xn.data() + t * H, H, c.rmsNormEps);
            }
        });
        matmul({{&L.gate, gate.data()}, {&L.up, up.data()}}, xn.data(), T, pool);
        // The down product reads `gate`, so this step leaves its result there.
        pool.parallelFor(static_cast<int64_t>(gate.size()), 16384, [&](int64_t begin, int64_t end) {
            k.swiglu(gate.data() + begin, up.data() + begin, end - begin);
        });
        // This output is joined to the residual at the start of the next layer, or before the
        // final norm.
        matmul({{&L.down, tmp.data()}}, gate.data(), T, pool);
    }
    cache.commit(T);

    // With `none`, only the cache is advanced.
    if (which == Logits::none) return;
    // `last` keeps only the last token's logits (T = 5 gives first = 4 and one row). Any other
    // value keeps every token.
    const int first = which == Logits::last ? T - 1 : 0;
    const int outTokens = T - first;
    pool.parallelFor(outTokens, 8, [&](int64_t begin, int64_t end) {
        for (int64_t t = first + begin; t < first + end; ++t) {
            // The last layer's MLP output has not yet joined the residual; with no layers, `tmp`
            // holds nothing to add.
            if (!m_layers.empty()) addTo(x.data() + t * H, tmp.data() + t * H, H);
            rmsNorm(x.data() + t * H, m_finalNorm.data(), xn.data() + (t - first) * H, H, c.rmsNormEps);
        }
    });
    // Logits are laid out as `outTokens` rows of `vocabSize` each, with the first kept token at
    // row 0.
    logits.resize(static_cast<size_t>(outTokens) * static_cast<size_t>(c.vocabSize));
    matmul({{&m_head, logits.data()}}, xn.data(), outTokens, pool);
}

}  // namespace llm
