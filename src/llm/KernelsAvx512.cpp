// AVX-512F kernels; only called after a run-time check.
#include "llm/Kernels.h"

#include <cstring>

// GCC 12 reports its own _mm512_undefined_* helpers as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma,f16c")
#include <immintrin.h>

namespace llm {
namespace {

constexpr int64_t W = 16;
constexpr int kTokenBlock = 4;
using V = __m512;

static inline V vzero() { return _mm512_setzero_ps(); }
static inline V vset1(float f) { return _mm512_set1_ps(f); }
static inline V vload(const float* p) { return _mm512_loadu_ps(p); }
static inline V vloadBytes(const uint8_t* p) { return _mm512_loadu_ps(p); }
static inline void vstore(float* p, V v) { _mm512_storeu_ps(p, v); }
static inline V vfma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
static inline V vadd(V a, V b) { return _mm512_add_ps(a, b); }
static inline float vsum(V v) { return _mm512_reduce_add_ps(v); }
static inline V loadF16(const uint8_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
static inline V loadBF16(const uint8_t* p) {
    const __m512i v = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    return _mm512_castsi512_ps(_mm512_slli_epi32(v, 16));
}
static inline V loadU8(const uint8_t* p) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
static inline void load4(const uint8_t* p, V& lo, V& hi) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i mask = _mm_set1_epi8(0x0f);
    const __m128i low = _mm_and_si128(bytes, mask);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
    lo = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_unpacklo_epi8(low, high)));
    hi = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_unpackhi_epi8(low, high)));
}

static inline void load4Split(const uint8_t* p, V& lo, V& hi) {
    const __m512i bytes = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    lo = _mm512_cvtepi32_ps(_mm512_and_si512(bytes, _mm512_set1_epi32(0x0f)));
    hi = _mm512_cvtepi32_ps(_mm512_srli_epi32(bytes, 4));
}

static inline void load8Split(const uint8_t* p, V& lo, V& hi) {
    const __m512i pairs = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    lo = _mm512_cvtepi32_ps(_mm512_and_si512(pairs, _mm512_set1_epi32(0xff)));
    hi = _mm512_cvtepi32_ps(_mm512_srli_epi32(pairs, 8));
}

#include "llm/KernelsBody.inc"

}  // namespace

const KernelSet& kernelsAvx512() {
    static const KernelSet set{"avx512", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy};
    return set;
}

}  // namespace llm

#pragma GCC pop_options
