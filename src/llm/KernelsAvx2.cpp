// AVX2 + FMA + F16C kernels; only called after a run-time check.
#include "llm/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#include <immintrin.h>

namespace llm {
namespace {

// Eight floats per vector, and the shared body works on two tokens per block.
constexpr int64_t W = 8;
constexpr int kTokenBlock = 2;
using V = __m256;

static inline V vzero() { return _mm256_setzero_ps(); }
static inline V vset1(float f) { return _mm256_set1_ps(f); }
static inline V vload(const float* p) { return _mm256_loadu_ps(p); }
// Reads 32 raw bytes, unaligned, as eight floats.
static inline V vloadBytes(const uint8_t* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
static inline void vstore(float* p, V v) { _mm256_storeu_ps(p, v); }
static inline V vfma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
static inline V vadd(V a, V b) { return _mm256_add_ps(a, b); }
static inline __m128 combine(__m128 a, __m128 b, bool max) { return max ? _mm_max_ps(a, b) : _mm_add_ps(a, b); }
// The eight lanes added up, or their largest.
static inline float fold(V v, bool max) {
    // Folds 8 lanes to 4, then to 2, then to 1, by adding the halves or taking their maximum.
    __m128 s = combine(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1), max);
    s = combine(s, _mm_movehl_ps(s, s), max);
    s = combine(s, _mm_movehdup_ps(s), max);
    return _mm_cvtss_f32(s);
}
static inline float vsum(V v) { return fold(v, false); }
static inline V vmul(V a, V b) { return _mm256_mul_ps(a, b); }
static inline V vsub(V a, V b) { return _mm256_sub_ps(a, b); }
static inline V vdiv(V a, V b) { return _mm256_div_ps(a, b); }
static inline float vmax(V v) { return fold(v, true); }
static inline V vmin(V a, V b) { return _mm256_min_ps(a, b); }
static inline V vmaxOf(V a, V b) { return _mm256_max_ps(a, b); }
static inline V vround(V v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
// y * 2^n for whole n in [-126, 127].
static inline V vscale2(V y, V n) {
    // Puts n + 127 into the float exponent field, giving exactly 2^n; the [-126, 127] range keeps
    // that field between 1 and 254.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}
static inline V loadF16(const uint8_t* p) {
    // Widens eight half-precision values with F16C.
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
static inline V loadBF16(const uint8_t* p) {
    // A bfloat16 is the top 16 bits of a float, so zero-extending it and shifting left by 16 gives
    // its float value.
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_castsi256_ps(_mm256_slli_epi32(v, 16));
}
static inline V loadU8(const uint8_t* p) {
    // Widens eight unsigned bytes to eight floats.
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// Eight bytes give 16 codes, interleaved low nibble then high nibble: lo holds the nibbles of
// bytes 0 to 3, hi those of bytes 4 to 7.
static inline void load4(const uint8_t* p, V& lo, V& hi) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i mask = _mm_set1_epi8(0x0f);
    const __m128i low = _mm_and_si128(bytes, mask);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
    const __m128i codes = _mm_unpacklo_epi8(low, high);
    lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
    hi = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(codes, 8)));
}

// Unlike load4, lo takes the low nibbles of all eight bytes and hi takes their high nibbles.
static inline void load4Split(const uint8_t* p, V& lo, V& hi) {
    const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    lo = _mm256_cvtepi32_ps(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0f)));
    hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(bytes, 4));
}

static inline void load8Split(const uint8_t* p, V& lo, V& hi) {
    // Reads sixteen bytes as eight 16-bit pairs: the even bytes go to lo and the odd bytes to hi.
    const __m256i pairs = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    lo = _mm256_cvtepi32_ps(_mm256_and_si256(pairs, _mm256_set1_epi32(0xff)));
    hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(pairs, 8));
}

#include "llm/KernelsBody.inc"

namespace int8 {

// Pairs of byte products in 16 bits, then pairs of those in 32.
static inline __m256i dotBytes(__m256i acc, __m256i u, __m256i s) {
    // maddubs multiplies unsigned u by signed s and adds neighbouring products with 16-bit
    // saturation. madd with ones then adds those pairs into 32-bit lanes, giving four byte
    // products per lane.
    return _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1)));
}

#include "llm/KernelsInt256.inc"

}  // namespace int8

}  // namespace

const KernelSet& kernelsAvx2() {
    // Integer products come from the int8 namespace. There is no tiled input and no vectorised
    // quantiser, so inputs are rounded by the plain loop.
    static const KernelSet set{"avx2", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy,
                               int8::kMatmulQuantRows, false, nullptr, kAttend,
                               W, kTileInputs, kMatmulTiles, kSwiGLU};
    return set;
}

}  // namespace llm

#pragma GCC pop_options

// The same with the 256-bit VNNI dot product (processors with AVX-VNNI but
// without the 512-bit sets).
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avxvnni")

namespace llm {
namespace {
namespace vnni {

// One VNNI instruction adds four unsigned-by-signed byte products into each 32-bit lane, with no
// intermediate 16-bit step.
static inline __m256i dotBytes(__m256i acc, __m256i u, __m256i s) { return _mm256_dpbusd_avx_epi32(acc, u, s); }

#include "llm/KernelsInt256.inc"

}  // namespace vnni
}  // namespace

const KernelSet& kernelsAvxVnni() {
    // Identical to the avx2 set except for the VNNI integer product.
    static const KernelSet set{"avxvnni", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy,
                               vnni::kMatmulQuantRows, false, nullptr, kAttend,
                               W, kTileInputs, kMatmulTiles, kSwiGLU};
    return set;
}

}  // namespace llm

#pragma GCC pop_options
