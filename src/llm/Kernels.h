#pragma once

#include "llm/Tensor.h"

#include <cstdint>

namespace llm {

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
};

const KernelSet& kernels();
// Every set this processor can run, narrowest first (for tests and benchmarks).
int availableKernelCount();
const KernelSet& availableKernel(int index);

float halfToFloat(uint16_t h);
float bf16ToFloat(uint16_t h);

}  // namespace llm
