#include "llm/Kernels.h"

#include <cstdlib>
#include <cstring>

namespace llm {

const KernelSet& kernelsAvx2();
const KernelSet& kernelsAvx512();

namespace {

// Plain C++ for processors without AVX2; W = 1 makes "vectors" single floats.
namespace generic {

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
static inline V loadF16(const uint8_t* p);
static inline V loadBF16(const uint8_t* p);
static inline V loadU8(const uint8_t* p) { return static_cast<float>(*p); }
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

const KernelSet kSet{"generic", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy};

}  // namespace generic

struct Available {
    const KernelSet* sets[3];
    int count = 0;
};

const Available& available() {
    static const Available list = [] {
        Available a{};
        a.sets[a.count++] = &generic::kSet;
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2) a.sets[a.count++] = &kernelsAvx2();
        if (avx2 && __builtin_cpu_supports("avx512f")) a.sets[a.count++] = &kernelsAvx512();
        return a;
    }();
    return list;
}

}  // namespace

const KernelSet& kernels() {
    static const KernelSet* chosen = [] {
        const Available& a = available();
        // VARNELITH_LLM_KERNELS=generic|avx2|avx512 narrows the choice (for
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

size_t Matrix::byteSize() const {
    size_t bytes = static_cast<size_t>(rows) * rowBytes;
    if (type == WeightType::Q4 || type == WeightType::Q8) {
        const size_t scaleBytes = scaleType == ScaleType::F32 ? 4 : 2;
        bytes += 2 * static_cast<size_t>(rows) * static_cast<size_t>(cols / groupSize) * scaleBytes;
    }
    return bytes;
}

}  // namespace llm
