/*
 * Picks the forward pass's vector routines for this processor and prepares quantised inputs for
 * the integer products. A generic set, built from the shared kernel body with one-float vectors,
 * is always available. available() probes the processor once and lists the sets narrowest first,
 * and kernels() fixes one of them for the life of the process. QuantizedInput::reset sizes the
 * buffers and clears the tiled padding. quantizeToken then rounds each token into its plain codes,
 * plus either the tiled layout or the paired and nibble-ordered ones.
 */
#include "llm/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace llm {

const KernelSet& kernelsAvx2();
const KernelSet& kernelsAvxVnni();
const KernelSet& kernelsAvx512();
const KernelSet& kernelsAvx512Vnni();

namespace {

// Plain C++ for processors without AVX2; W = 1 makes "vectors" single floats.
namespace generic {

// One float per vector and one token per block, so the shared body's loops run element by element.
constexpr int64_t W = 1;
constexpr int kTokenBlock = 1;
using V = float;

static inline V vzero() { return 0.0f; }
static inline V vset1(float f) { return f; }
static inline V vload(const float* p) { return *p; }
static inline V vloadBytes(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}
static inline void vstore(float* p, V v) { *p = v; }
static inline V vfma(V a, V b, V c) { return a * b + c; }
static inline V vadd(V a, V b) { return a + b; }
static inline float vsum(V v) { return v; }
static inline V vmul(V a, V b) { return a * b; }
static inline V vsub(V a, V b) { return a - b; }
static inline V vdiv(V a, V b) { return a / b; }
static inline float vmax(V v) { return v; }
static inline V vmin(V a, V b) { return std::min(a, b); }
static inline V vmaxOf(V a, V b) { return std::max(a, b); }
static inline V vround(V v) { return std::nearbyint(v); }
static inline V vscale2(V y, V n) { return std::ldexp(y, static_cast<int>(n)); }
static inline V loadF16(const uint8_t* p);
static inline V loadBF16(const uint8_t* p);
static inline V loadU8(const uint8_t* p) { return static_cast<float>(*p); }
// One byte gives two 4-bit codes: the low nibble goes in lo and the high nibble in hi.
static inline void load4(const uint8_t* p, V& lo, V& hi) {
    lo = static_cast<float>(*p & 0x0f);
    hi = static_cast<float>(*p >> 4);
}

static inline void load4Split(const uint8_t* p, V& lo, V& hi) { load4(p, lo, hi); }
static inline void load8Split(const uint8_t* p, V& lo, V& hi) {
    lo = static_cast<float>(p[0]);
    hi = static_cast<float>(p[1]);
}

#include "llm/KernelsBody.inc"

// Declared before the body include and defined here, because halfBitsToFloat and bf16BitsToFloat
// come from that body.
static inline V loadF16(const uint8_t* p) {
    uint16_t h;
    memcpy(&h, p, 2);
    return halfBitsToFloat(h);
}
static inline V loadBF16(const uint8_t* p) {
    uint16_t h;
    memcpy(&h, p, 2);
    return bf16BitsToFloat(h);
}

// This set has no integer product, tiled input or group quantiser. So quantizeToken uses
// quantizeGroupsPlain, products stay on floats, and tiles are W = 1 token wide.
const KernelSet kSet{"generic", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy, nullptr, false, nullptr, kAttend,
                    W,       kTileInputs,   kMatmulTiles, kSwiGLU};

}  // namespace generic

// Room for all five sets; count says how many are filled.
struct Available {
    const KernelSet* sets[5];
    int count = 0;
};

const Available& available() {
    // Probed once in a static initialiser. Every set past the generic one needs AVX2 and FMA, and
    // the 512-bit VNNI set also needs the AVX-512F check, so the array runs narrowest first.
    static const Available list = [] {
        Available a{};
        a.sets[a.count++] = &generic::kSet;
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2) a.sets[a.count++] = &kernelsAvx2();
        if (avx2 && __builtin_cpu_supports("avxvnni")) a.sets[a.count++] = &kernelsAvxVnni();
        const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
        if (avx512) a.sets[a.count++] = &kernelsAvx512();
        if (avx512 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512vnni"))
            a.sets[a.count++] = &kernelsAvx512Vnni();
        return a;
    }();
    return list;
}

}  // namespace

// Chosen once. An unset variable, or a name matching no available set, falls back to the last and
// widest entry.
const KernelSet& kernels() {
    static const KernelSet* chosen = [] {
        const Available& a = available();
        // VARNELITH_LLM_KERNELS=generic|avx2|avxvnni|avx512|avx512vnni narrows the choice (for
        // measuring); a set the processor lacks is never chosen.
        if (const char* want = std::getenv("VARNELITH_LLM_KERNELS"))
            for (int i = 0; i < a.count; ++i)
                if (std::strcmp(a.sets[i]->name, want) == 0) return a.sets[i];
        return a.sets[a.count - 1];
    }();
    return *chosen;
}

int availableKernelCount() { return available().count; }
const KernelSet& availableKernel(int index) { return *available().sets[index]; }

float halfToFloat(uint16_t h) { return generic::halfBitsToFloat(h); }
float bf16ToFloat(uint16_t h) { return generic::bf16BitsToFloat(h); }

void QuantizedInput::reset(int tokenCount, int64_t columns, int group, bool tileInputs) {
    tokens = tokenCount;
    // Tiling needs both the caller's consent and at least kTiledTokens tokens, so a 5-token step
    // stays untiled.
    tiledLayout = tileInputs && tokenCount >= kTiledTokens;
    cols = columns;
    groupSize = group;
    const size_t n = static_cast<size_t>(tokens) * static_cast<size_t>(cols);
    const size_t g = static_cast<size_t>(tokens) * static_cast<size_t>(groups());
    codes.resize(n);
    // The paired and nibble-ordered copies exist only untiled; the tiled form replaces them.
    paired.resize(isTiled() ? 0 : n);
    // Assigned, not resized: the padding past `cols` must stay zero.
    nibbleOrder.assign(isTiled() ? 0 : static_cast<size_t>(tokens) * static_cast<size_t>(nibbleStride()), 0);
    scales.resize(g);
    sums.resize(g);
    codeSums.resize(g);
    if (isTiled()) {
        const size_t padded = static_cast<size_t>(tiles()) * kInputTile;
        tiled.resize(padded * static_cast<size_t>(cols));
        tiledScales.resize(padded * static_cast<size_t>(groups()));
        tiledSums.resize(padded * static_cast<size_t>(groups()));
        tiledCodeSums.resize(padded * static_cast<size_t>(groups()));
        // Padding tokens must multiply to zero: only the last tile has any,
        // and only their lanes are cleared (the caller fills the rest, and
        // clearing all of a long prompt's codes would keep the workers waiting).
        const int last = tiles() - 1, used = tokens - last * kInputTile;
        // Example: 20 tokens make 2 tiles, so last = 1 and used = 4, and lanes 4 to 15 of the
        // second tile are zeroed.
        if (used < kInputTile) {
            int8_t* base = tiled.data() + static_cast<int64_t>(last) * cols * kInputTile;
            // Each 4-column word holds kInputTile lanes of 4 bytes each; only the bytes of lanes
            // from used on are cleared.
            for (int64_t k = 0; k < cols; k += 4)
                std::memset(base + k * kInputTile + used * 4, 0, static_cast<size_t>(kInputTile - used) * 4);
            for (int64_t g = 0; g < groups(); ++g) {
                const size_t at = static_cast<size_t>((last * groups() + g) * kInputTile);
                std::fill_n(tiledScales.begin() + static_cast<long>(at) + used, kInputTile - used, 0.0f);
                std::fill_n(tiledSums.begin() + static_cast<long>(at) + used, kInputTile - used, 0.0f);
                std::fill_n(tiledCodeSums.begin() + static_cast<long>(at) + used, kInputTile - used, 0);
            }
        }
    }
}

// The plain form of KernelSet::quantizeGroups.
static void quantizeGroupsPlain(const float* x, int64_t cols, int groupSize, int8_t* codes, float* scales, float* sums,
                                int32_t* codeSums) {
    // Each group's scale maps its largest magnitude to 127. For example, amax 2.54 gives scale
    // 0.02, and 1.0 becomes code 50; an all-zero group gets scale 0 and all codes 0.
    for (int64_t g = 0; g < cols / groupSize; ++g) {
        const float* xg = x + g * groupSize;
        int8_t* qg = codes + g * groupSize;
        float amax = 0.0f, sum = 0.0f;
        for (int i = 0; i < groupSize; ++i) {
            amax = std::max(amax, std::fabs(xg[i]));
            sum += xg[i];
        }
        const float scale = amax / 127.0f;
        const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
        int32_t codeSum = 0;
        for (int i = 0; i < groupSize; ++i) {
            qg[i] = static_cast<int8_t>(std::clamp(std::nearbyint(xg[i] * inverse), -127.0f, 127.0f));
            codeSum += qg[i];
        }
        scales[g] = scale;
        sums[g] = sum;
        codeSums[g] = codeSum;
    }
}

void QuantizedInput::quantizeToken(const float* x, int t) {
    const int64_t nGroups = groups();
    int8_t* q = codes.data() + static_cast<int64_t>(t) * cols;
    const int tile = t / kInputTile, lane = t % kInputTile;
    const size_t first = static_cast<size_t>(t * nGroups);
    const auto vectorised = kernels().quantizeGroups;
    (vectorised && groupSize % 16 == 0 ? vectorised : quantizeGroupsPlain)(
        x, cols, groupSize, q, scales.data() + first, sums.data() + first, codeSums.data() + first);
    if (isTiled())
        for (int64_t g = 0; g < nGroups; ++g) {
            // Copied from token-major [tokens][groups] into [tiles][groups][kInputTile], so a
            // tile's values for one group sit together.
            const size_t tiledAt = static_cast<size_t>((tile * nGroups + g) * kInputTile + lane);
            tiledScales[tiledAt] = scales[first + static_cast<size_t>(g)];
            tiledSums[tiledAt] = sums[first + static_cast<size_t>(g)];
            tiledCodeSums[tiledAt] = codeSums[first + static_cast<size_t>(g)];
        }
    if (!isTiled()) {
        int8_t* n = nibbleOrder.data() + static_cast<int64_t>(t) * nibbleStride();
        for (int64_t k = 0; k < cols; k += 2) {
            // Example: k = 130 gives block 128 and j = 1, so n[129] = q[130] and n[193] = q[131].
            const int64_t block = k / 128 * 128, j = (k - block) / 2;
            n[block + j] = q[k];
            n[block + 64 + j] = q[k + 1];
        }
        int8_t* p = paired.data() + static_cast<int64_t>(t) * cols;
        for (int64_t k = 0; k < cols; k += 64) {
            const int64_t half = std::min<int64_t>(32, (cols - k) / 2);  // 32, or 16 in a last block of 32
            for (int64_t j = 0; j < half; ++j) {
                // part picks the first or the second 32 inputs of the block. With half = 32, j =
                // 17 gives i = k + 34, so p[k + 17] = q[k + 34] and p[k + 49] = q[k + 35].
                const int64_t part = j / 16, i = k + part * 32 + 2 * (j % 16);
                p[k + j] = q[i];
                p[k + half + j] = q[i + 1];
            }
        }
        return;
    }
    // Token t fills lane t % 16 of tile t / 16. The column word for columns k to k + 3 starts at k
    // * kInputTile bytes, and each lane takes 4 consecutive codes.
    int8_t* base = tiled.data() + static_cast<int64_t>(tile) * cols * kInputTile + lane * 4;
    for (int64_t k = 0; k < cols; k += 4) std::memcpy(base + k * kInputTile, q + k, 4);
}

size_t Matrix::byteSize() const {
    size_t bytes = static_cast<size_t>(rows) * rowBytes;
    // Quantised matrices also carry two per-group values for every row, 4 or 2 bytes each. For
    // example, 4096 × 4096 in groups of 32 with 2-byte scales adds 2,097,152 bytes.
    if (type == WeightType::Q4 || type == WeightType::Q8) {
        const size_t scaleBytes = scaleType == ScaleType::F32 ? 4 : 2;
        bytes += 2 * static_cast<size_t>(rows) * static_cast<size_t>(cols / groupSize) * scaleBytes;
    }
    return bytes;
}

}  // namespace llm
