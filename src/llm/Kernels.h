#pragma once

#include "llm/Tensor.h"

#include <cstdint>
#include <vector>

namespace llm {

// Tokens per tile of the many-token integer product.
constexpr int kInputTile = 16;

// The inputs of a product with quantised weights, rounded once per token to
// 8 bits per group of the weights' group size: x ≈ code * scale, with the
// largest magnitude of a group at ±127. `sums` keeps each group's exact float
// sum, which the weights' per-group bias multiplies, and `codeSums` the sum
// of its codes: the kernels centre the weight codes (q - 8 for 4 bits, q - 128
// for 8) with it, so the input rounding meets s * (q - centre) rather than
// s * q, a third to a half the error. From `kTiledTokens`
// tokens on, the codes are also laid out in tiles of kInputTile tokens,
// [tile][cols / 4][kInputTile][4], so that one 4-byte word of weight codes
// meets a whole tile in one instruction; padding tokens are zero.
struct QuantizedInput {
    static constexpr int kTiledTokens = 12;
    int tokens = 0;
    int64_t cols = 0;
    int groupSize = 0;
    bool tiledLayout = false;
    std::vector<int8_t> codes;        // [tokens][cols]
    // Untiled, the codes again in the order in which 4-bit
    // weights unpack fastest: each block of 64 inputs as the even inputs of
    // its first 32, of its second 32, then the odd ones of each (a last block
    // of 32: its even inputs, then its odd ones).
    std::vector<int8_t> paired;       // [tokens][cols]
    // Untiled, the codes once more for the widest sets' row products: each
    // block of 128 inputs as its 64 even inputs, then its 64 odd ones, so that
    // 64 bytes of 4-bit weights meet them as their low and their high nibbles
    // (zero past `cols`; a token's codes start every nibbleStride() values).
    std::vector<int8_t> nibbleOrder;  // [tokens][nibbleStride()]
    std::vector<float> scales, sums;  // [tokens][groups]
    std::vector<int32_t> codeSums;    // [tokens][groups]
    std::vector<int8_t> tiled;                  // [tiles][cols / 4][kInputTile][4]
    std::vector<float> tiledScales, tiledSums;  // [tiles][groups][kInputTile]
    std::vector<int32_t> tiledCodeSums;         // [tiles][groups][kInputTile]

    int64_t groups() const { return cols / groupSize; }
    bool isTiled() const { return tiledLayout; }
    int tiles() const { return (tokens + kInputTile - 1) / kInputTile; }
    int64_t nibbleStride() const { return (cols + 127) / 128 * 128; }
    // Sizes the buffers; `cols` a multiple of `groupSize`, itself of 32.
    // `tileInputs`: lay out steps of kTiledTokens or more tokens in tiles (for
    // the kernel sets whose KernelSet::tiledInput says so).
    void reset(int tokens, int64_t cols, int groupSize, bool tileInputs = true);
    // Rounds token `t` (cols floats); tokens may be filled in parallel.
    void quantizeToken(const float* x, int t);
};

// The vector routines of the forward pass, one set per instruction set; the
// widest set the processor supports is picked once at start.
struct KernelSet {
    const char* name;
    // out[t * outStride + r] = row r of `w` · x[t * w.cols ...] for r in [r0, r1)
    // and t in [0, tokens). For quantised weights `xPermuted` holds the same
    // inputs reordered by `permuteInput`. `xGroupSums` holds, for quantised weights,
    // the sum of each token's inputs over every group ([tokens][cols / groupSize]).
    // `scratch` holds at least 4 * w.cols floats.
    void (*matmulRows)(const Matrix& w, const float* x, const float* xPermuted, const float* xGroupSums, int tokens,
                       float* out, int64_t outStride, int64_t r0, int64_t r1, float* scratch);
    // The input order the quantised single-token path reads (`n` a multiple of 32).
    void (*permuteInput)(const float* x, int64_t n, float* out);
    // Row `row` of `w` as floats.
    void (*dequantizeRow)(const Matrix& w, int64_t row, float* dst);
    float (*dot)(const float* a, const float* b, int64_t n);
    // y += a * x
    void (*axpy)(float a, const float* x, float* y, int64_t n);
    // Null where the set has no 8-bit integer dot product. Like matmulRows for
    // quantised weights whose group size is a multiple of 32 and equals the
    // input's; `scratch` holds at least 4 * w.cols floats.
    void (*matmulQuantRows)(const Matrix& w, const QuantizedInput& x, float* out, int64_t outStride, int64_t r0,
                            int64_t r1, float* scratch);
    // Null where the set has no integer product. Rounds `cols` inputs to
    // 8-bit codes per group of `groupSize` (a multiple of 16) as
    // QuantizedInput describes, writing each group's scale, exact sum and code sum.
    // Whether matmulQuantRows reads the tiled layout of many-token inputs.
    bool tiledInput;
    void (*quantizeGroups)(const float* x, int64_t cols, int groupSize, int8_t* codes, float* scales, float* sums,
                           int32_t* codeSums);
    // Causal attention of `tokens` query tokens, at positions `firstPos` on,
    // for the `heads` query heads that share one key/value head: query t, head
    // h at q[t * qStride + h * headDim], key and value j at keys/values[j *
    // kvStride] (positions 0 to the last query's), output like the queries.
    // `scratch` holds at least attendScratch(...) floats.
    void (*attend)(const float* q, int64_t qStride, const float* keys, const float* values, int64_t kvStride,
                   int64_t headDim, int heads, int64_t firstPos, int tokens, float scale, float* out,
                   int64_t outStride, float* scratch);
    // Prompt products on floats (dense weights, and quantised ones where
    // matmulQuantRows is null or does not apply): the inputs of a step laid out
    // once by `tileInputs` in tiles of `tileTokens` tokens ([tile][cols][tileTokens],
    // tiles [tile0, tile1), padding lanes zero), then `matmulTiles` writes
    // out[t * outStride + r] for rows [r0, r1) and tokens [t0, t1), t0 a
    // multiple of tileTokens; its `scratch` holds kMatmulTilesScratch floats.
    int tileTokens;
    void (*tileInputs)(const float* x, int tokens, int64_t cols, int tile0, int tile1, float* tiled);
    void (*matmulTiles)(const Matrix& w, const float* tiled, int t0, int t1, float* out, int64_t outStride, int64_t r0,
                        int64_t r1, float* scratch);
    // gate[i] = silu(gate[i]) * up[i] for i in [0, n).
    void (*swiglu)(float* gate, const float* up, int64_t n);
};

constexpr int64_t kMatmulTilesScratch = 6 * 1024;

// Floats of scratch `attend` needs.
inline int64_t attendScratch(int64_t headDim, int heads, int tokens) { return 32 * headDim + 2 * heads * tokens + 64; }

const KernelSet& kernels();
// Every set this processor can run, narrowest first (for tests and benchmarks).
int availableKernelCount();
const KernelSet& availableKernel(int index);

float halfToFloat(uint16_t h);
float bf16ToFloat(uint16_t h);

}  // namespace llm
