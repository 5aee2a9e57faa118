// AVX-512F kernels; only called after a run-time check.
#include "llm/Kernels.h"

#include <algorithm>
#include <cmath>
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
static inline V vmul(V a, V b) { return _mm512_mul_ps(a, b); }
static inline V vsub(V a, V b) { return _mm512_sub_ps(a, b); }
static inline V vdiv(V a, V b) { return _mm512_div_ps(a, b); }
static inline float vmax(V v) { return _mm512_reduce_max_ps(v); }
static inline V vmin(V a, V b) { return _mm512_min_ps(a, b); }
static inline V vmaxOf(V a, V b) { return _mm512_max_ps(a, b); }
static inline V vround(V v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
static inline V vscale2(V y, V n) { return _mm512_scalef_ps(y, n); }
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
    static const KernelSet set{"avx512", kMatmulRows, kPermuteInput, kDequantizeRow, kDot, kAxpy, nullptr, false, nullptr, kAttend,
                               W, kTileInputs, kMatmulTiles, kSwiGLU};
    return set;
}

}  // namespace llm

#pragma GCC pop_options

// The same set plus the 8-bit integer product (vpdpbusd: 64 byte products an
// instruction) for quantised weights.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")

namespace llm {
namespace {

// 64 four-bit codes (32 bytes) as bytes in input order.
static inline __m512i unpack4x64(const uint8_t* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i mask = _mm256_set1_epi8(0x0f);
    const __m256i lo = _mm256_and_si256(bytes, mask);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), mask);
    // Within each 128-bit lane: inputs 0-15 and 16-31 of the lane's 32.
    const __m512i mixed =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_unpacklo_epi8(lo, hi)), _mm256_unpackhi_epi8(lo, hi), 1);
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 1, 4, 5, 2, 3, 6, 7), mixed);
}

// 32 four-bit codes (16 bytes) in input order, in the low half.
static inline __m512i unpack4x32(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i mask = _mm_set1_epi8(0x0f);
    const __m128i lo = _mm_and_si128(bytes, mask);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
    const __m256i codes = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(lo, hi)),
                                                  _mm_unpackhi_epi8(lo, hi), 1);
    return _mm512_zextsi256_si512(codes);
}

// 64 four-bit codes (32 bytes) in the `QuantizedInput::paired` order: the low
// nibbles, then the high ones; no shuffle across lanes.
static inline __m512i unpack4Paired(const uint8_t* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(bytes), _mm256_srli_epi16(bytes, 4), 1);
    return _mm512_and_si512(both, _mm512_set1_epi8(0x0f));
}

// 32 four-bit codes (16 bytes), the same way, in the low half.
static inline __m512i unpack4PairedHalf(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(bytes), _mm_srli_epi16(bytes, 4), 1);
    return _mm512_zextsi256_si512(_mm256_and_si256(both, _mm256_set1_epi8(0x0f)));
}

// Weight codes of inputs [k, k + 64) (or of [k, k + 32) when `half`) in the
// order the few-token path lays its inputs out: paired for 4 bits, as stored for 8.
static inline __m512i fewCodes(WeightType type, const uint8_t* row, int64_t k, bool half) {
    if (type == WeightType::Q4) return half ? unpack4PairedHalf(row + k / 2) : unpack4Paired(row + k / 2);
    return half ? _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k)))
                : _mm512_loadu_si512(row + k);
}

// R rows from `r` against NT tokens from `t0`, for steps below the tiled
// count (a decode step is one token), straight from the mapping: each 64
// codes of a row are unpacked once and meet every token. `terms` holds, per
// token and group, what the row's scale multiplies besides the products (the
// centring, c * (sum - scale * code sum)); `scales` and `biases` room for R rows.
template <int R, int NT>
static inline void quantRowsFew(const Matrix& w, const QuantizedInput& x, int t0, const float* terms, int64_t r,
                                float* out, int64_t outStride, float* scales, float* biases) {
    const int64_t cols = w.cols, groups = cols / w.groupSize;
    const int gs = w.groupSize;
    kLoadScales(w.scaleType, w.scales, static_cast<size_t>(r * groups), R * groups, scales);
    kLoadScales(w.scaleType, w.biases, static_cast<size_t>(r * groups), R * groups, biases);
    const std::vector<int8_t>& layout = w.type == WeightType::Q4 ? x.paired : x.codes;
    const uint8_t* row[R];
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j) row[j] = w.data + static_cast<size_t>(r + j) * w.rowBytes;
    const int8_t* in[NT];
    const float* inScale[NT];
#pragma GCC unroll 4
    for (int t = 0; t < NT; ++t) {
        in[t] = layout.data() + static_cast<int64_t>(t0 + t) * cols;
        inScale[t] = x.scales.data() + static_cast<int64_t>(t0 + t) * groups;
    }
    __m512 acc[R][NT];
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j)
#pragma GCC unroll 4
        for (int t = 0; t < NT; ++t) acc[j][t] = _mm512_setzero_ps();
    if (gs % 64 == 0) {
        for (int64_t g = 0; g < groups; ++g) {
            __m512i dot[R][NT];
#pragma GCC unroll 4
            for (int j = 0; j < R; ++j)
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) dot[j][t] = _mm512_setzero_si512();
            for (int64_t k = g * gs; k < (g + 1) * gs; k += 64) {
                __m512i xin[NT];
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) xin[t] = _mm512_loadu_si512(in[t] + k);
#pragma GCC unroll 4
                for (int j = 0; j < R; ++j) {
                    // The rows after these: decoding waits on memory, not on the products.
                    _mm_prefetch(reinterpret_cast<const char*>(row[j] + R * w.rowBytes) +
                                     (w.type == WeightType::Q4 ? k / 2 : k),
                                 _MM_HINT_T0);
                    const __m512i wv = fewCodes(w.type, row[j], k, false);
#pragma GCC unroll 4
                    for (int t = 0; t < NT; ++t) dot[j][t] = _mm512_dpbusd_epi32(dot[j][t], wv, xin[t]);
                }
            }
#pragma GCC unroll 4
            for (int j = 0; j < R; ++j)
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t)
                    acc[j][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot[j][t]),
                                                _mm512_set1_ps(scales[j * groups + g] * inScale[t][g]), acc[j][t]);
        }
    } else {
        // Groups of an odd multiple of 32: a block of 64 may hold two groups,
        // whose products sit in lanes 4-7 and 12-15 (paired 4-bit) or 8-15 (8-bit).
        const __mmask16 second = w.type == WeightType::Q4 ? 0xf0f0 : 0xff00;
        for (int64_t k = 0; k < cols; k += 64) {
            const bool half = k + 64 > cols;
            const int64_t g0 = k / gs, g1 = half ? g0 : (k + 32) / gs;
            __m512i xin[NT];
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                xin[t] = half ? _mm512_maskz_loadu_epi8(0xffffffffull, in[t] + k) : _mm512_loadu_si512(in[t] + k);
#pragma GCC unroll 4
            for (int j = 0; j < R; ++j) {
                const __m512i wv = fewCodes(w.type, row[j], k, half);
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) {
                    const __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), wv, xin[t]);
                    const __m512 sd = _mm512_mask_mov_ps(_mm512_set1_ps(scales[j * groups + g0] * inScale[t][g0]),
                                                         second,
                                                         _mm512_set1_ps(scales[j * groups + g1] * inScale[t][g1]));
                    acc[j][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), sd, acc[j][t]);
                }
            }
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j)
#pragma GCC unroll 4
        for (int t = 0; t < NT; ++t) {
            const int64_t tk = t0 + t;
            out[tk * outStride + r + j] = _mm512_reduce_add_ps(acc[j][t]) +
                                          kDot(scales + j * groups, terms + tk * groups, groups) +
                                          kDot(biases + j * groups, x.sums.data() + tk * groups, groups);
        }
}

template <int NT>
static void quantRowsFewTokens(const Matrix& w, const QuantizedInput& x, int t0, const float* terms, int64_t r0,
                               int64_t r1, float* out, int64_t outStride, float* scales, float* biases) {
    int64_t r = r0;
    for (; r + 4 <= r1; r += 4) quantRowsFew<4, NT>(w, x, t0, terms, r, out, outStride, scales, biases);
    for (; r < r1; ++r) quantRowsFew<1, NT>(w, x, t0, terms, r, out, outStride, scales, biases);
}

// acc + the byte products of u (unsigned) and s (signed), in place: GCC copies
// every accumulator of the intrinsic's form once per loop round.
static inline __m512i dotInPlace(__m512i acc, __m512i u, __m512i s) {
    asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(u), "v"(s));
    return acc;
}

// R rows (their codes unpacked row-major) against NT tiles of 16 tokens from
// `tile` on: every 4-byte weight word is broadcast and meets a whole tile.
// `biases` are the centred ones, b + centre * s.
template <int R, int NT>
static inline void quantTile(const uint8_t* const* rows, const float* scales, const float* biases,
                             const QuantizedInput& x, int tile, int centre, float* out, int64_t outStride,
                             int64_t row0) {
    const int64_t cols = x.cols, groups = x.groups();
    const int gs = x.groupSize;
    // Every loop over R and NT is unrolled so that the accumulators stay in registers.
    __m512 acc[R][NT];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int t = 0; t < NT; ++t) acc[r][t] = _mm512_setzero_ps();
    const uint8_t* row[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) row[r] = rows[r];
    const int8_t* tiles[NT];
#pragma GCC unroll 2
    for (int t = 0; t < NT; ++t) tiles[t] = x.tiled.data() + static_cast<int64_t>(tile + t) * cols * kInputTile;
    for (int64_t g = 0; g < groups; ++g) {
        __m512i dot[R][NT];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
            for (int t = 0; t < NT; ++t) dot[r][t] = _mm512_setzero_si512();
        for (int64_t k = g * gs; k < (g + 1) * gs; k += 4) {
            __m512i in[NT];
#pragma GCC unroll 2
            for (int t = 0; t < NT; ++t) in[t] = _mm512_loadu_si512(tiles[t] + k * kInputTile);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                int32_t word;
                std::memcpy(&word, row[r] + k, 4);
                const __m512i w = _mm512_set1_epi32(word);
#pragma GCC unroll 2
                for (int t = 0; t < NT; ++t) dot[r][t] = dotInPlace(dot[r][t], w, in[t]);
            }
        }
#pragma GCC unroll 2
        for (int t = 0; t < NT; ++t) {
            const size_t at = static_cast<size_t>(((tile + t) * groups + g) * kInputTile);
            const __m512 inScale = _mm512_loadu_ps(x.tiledScales.data() + at);
            const __m512 inSum = _mm512_loadu_ps(x.tiledSums.data() + at);
            // Σ (q - c) * code = Σ q * code - c * Σ code, exactly in integers.
            const __m512i centring = _mm512_mullo_epi32(
                _mm512_loadu_si512(x.tiledCodeSums.data() + at), _mm512_set1_epi32(centre));
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const __m512 sd = _mm512_mul_ps(_mm512_set1_ps(scales[r * groups + g]), inScale);
                acc[r][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(dot[r][t], centring)), sd, acc[r][t]);
                acc[r][t] = _mm512_fmadd_ps(_mm512_set1_ps(biases[r * groups + g]), inSum, acc[r][t]);
            }
        }
    }
    for (int t = 0; t < NT; ++t) {
        const int first = (tile + t) * kInputTile;
        const int n = std::min(kInputTile, x.tokens - first);
        for (int r = 0; r < R; ++r) {
            alignas(64) float lanes[kInputTile];
            _mm512_store_ps(lanes, acc[r][t]);
            for (int j = 0; j < n; ++j) out[(first + j) * outStride + row0 + r] = lanes[j];
        }
    }
}

template <int R>
static void quantTiles(const uint8_t* const* rows, const float* scales, const float* biases, const QuantizedInput& x,
                       int tile0, int tile1, int centre, float* out, int64_t outStride, int64_t row0) {
    int t = tile0;
    for (; t + 2 <= tile1; t += 2) quantTile<R, 2>(rows, scales, biases, x, t, centre, out, outStride, row0);
    if (t < tile1) quantTile<R, 1>(rows, scales, biases, x, t, centre, out, outStride, row0);
}

// Rows' codes as bytes in input order (4-bit rows unpacked into
// `buffer`, 8-bit rows read in place) and their scales and centred biases as floats.
static void prepareRows(const Matrix& w, int64_t r, int count, float centre, uint8_t* buffer, const uint8_t** rows,
                        float* scales, float* biases) {
    const int64_t cols = w.cols, groups = cols / w.groupSize;
    for (int j = 0; j < count; ++j) {
        const uint8_t* row = w.data + static_cast<size_t>(r + j) * w.rowBytes;
        if (w.type == WeightType::Q4) {
            uint8_t* dst = buffer + j * cols;
            int64_t k = 0;
            for (; k + 64 <= cols; k += 64) _mm512_storeu_si512(dst + k, unpack4x64(row + k / 2));
            if (k < cols) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm512_castsi512_si256(unpack4x32(row + k / 2)));
            rows[j] = dst;
        } else {
            rows[j] = row;
        }
        kLoadScales(w.scaleType, w.scales, static_cast<size_t>((r + j) * groups), groups, scales + j * groups);
        kLoadScales(w.scaleType, w.biases, static_cast<size_t>((r + j) * groups), groups, biases + j * groups);
        for (int64_t g = 0; g < groups; ++g) biases[j * groups + g] += centre * scales[j * groups + g];
    }
}

// Bytes ahead of the rows being read that a decode step asks the caches
// for: one core streams faster than its own loads alone keep in flight.
constexpr int64_t kPrefetchAhead = 16384;
// The same for the rows' scales and biases, which stream about a sixteenth as
// fast as 4-bit codes: left to the hardware they cost a quarter of decode speed.
constexpr int64_t kScalePrefetchAhead = 1024;

// Up to 16 scales (or biases) from index `first` on as floats, zero past `mask`.
static inline __m512 scales16(ScaleType type, const uint8_t* base, size_t first, __mmask16 mask) {
    if (type == ScaleType::F32) return _mm512_maskz_loadu_ps(mask, base + first * 4);
    const __m256i h = _mm256_maskz_loadu_epi16(mask, base + first * 2);
    if (type == ScaleType::F16) return _mm512_cvtph_ps(h);
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16));
}

// R rows from `r` against NT tokens from `t0` (`q4`: 4-bit weights, else 8-bit), for decode steps (group sizes
// 32, 64 or 128). A chunk of 64 weight bytes (128 four-bit codes meeting
// `nibbleOrder`, or 64 eight-bit ones meeting `codes`) goes through one or two
// vpdpbusd into 16 lanes, each lane inside one group. The groups' scales are
// read 16 at a time, multiplied by the inputs' scales once, and spread over
// the lanes with one permute per chunk, so a group costs no horizontal sum and
// no scalar work; the bias and centring terms of 16 groups are one
// multiply-add each. Only the end of a row needs a horizontal sum.
template <int R, int NT, bool q4>
static inline void decodeRows(const Matrix& w, const QuantizedInput& x, int t0, const float* terms, int64_t r,
                              const uint8_t* prefetchEnd, float* out, int64_t outStride) {
    const int64_t cols = w.cols, groups = cols / w.groupSize;
    const int chunkInputs = q4 ? 128 : 64;
    const int64_t chunksPerSegment = 16 * w.groupSize / chunkInputs;
    const int shift = __builtin_ctz(static_cast<unsigned>(w.groupSize));
    const int64_t xStride = q4 ? x.nibbleStride() : cols;
    const int8_t* in[NT];
#pragma GCC unroll 2
    for (int t = 0; t < NT; ++t) in[t] = (q4 ? x.nibbleOrder : x.codes).data() + (t0 + t) * xStride;
    const uint8_t* row[R];
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j) row[j] = w.data + static_cast<size_t>(r + j) * w.rowBytes;
    __m512 acc[R][NT];
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j)
#pragma GCC unroll 2
        for (int t = 0; t < NT; ++t) acc[j][t] = _mm512_setzero_ps();
    // Each lane's first input within its chunk.
    const __m512i laneStart = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                 _mm512_set1_epi32(chunkInputs / 16));
    const __m512i low4 = _mm512_set1_epi8(0x0f);
    // Only the last rows of a range have their prefetches held back at its end.
    const bool nearEnd = row[R - 1] + w.rowBytes + kPrefetchAhead > prefetchEnd;
    for (int64_t g0 = 0; g0 < groups; g0 += 16) {
        const __mmask16 gm = static_cast<__mmask16>(groups - g0 >= 16 ? 0xffff : (1u << (groups - g0)) - 1);
        __m512 sd[R][NT];
        const size_t scaleBytes = w.scaleType == ScaleType::F32 ? 4 : 2;
#pragma GCC unroll 4
        for (int j = 0; j < R; ++j) {
            const size_t at = static_cast<size_t>((r + j) * groups + g0) * scaleBytes + kScalePrefetchAhead;
            _mm_prefetch(reinterpret_cast<const char*>(w.scales + at), _MM_HINT_T0);  // a hint: past the end is harmless
            _mm_prefetch(reinterpret_cast<const char*>(w.biases + at), _MM_HINT_T0);
        }
#pragma GCC unroll 2
        for (int t = 0; t < NT; ++t) {
            const size_t at = static_cast<size_t>((t0 + t) * groups + g0);
            const __m512 inScale = _mm512_maskz_loadu_ps(gm, x.scales.data() + at);
            const __m512 inSum = _mm512_maskz_loadu_ps(gm, x.sums.data() + at);
            const __m512 term = _mm512_maskz_loadu_ps(gm, terms + at);
#pragma GCC unroll 4
            for (int j = 0; j < R; ++j) {
                const size_t sat = static_cast<size_t>((r + j) * groups + g0);
                const __m512 s = scales16(w.scaleType, w.scales, sat, gm);
                const __m512 b = scales16(w.scaleType, w.biases, sat, gm);
                acc[j][t] = _mm512_fmadd_ps(b, inSum, _mm512_fmadd_ps(s, term, acc[j][t]));
                sd[j][t] = _mm512_mul_ps(s, inScale);
            }
        }
        const int64_t k0 = g0 * w.groupSize;
        const int64_t k1 = std::min(cols, k0 + chunksPerSegment * chunkInputs);
        for (int64_t k = k0; k < k1; k += chunkInputs) {
            const __m512i lane = _mm512_srli_epi32(
                _mm512_add_epi32(laneStart, _mm512_set1_epi32(static_cast<int>(k - k0))), shift);
            const int64_t offset = q4 ? k / 2 : k;
            const int64_t valid = std::min<int64_t>(64, (cols - k) / (q4 ? 2 : 1));
            const __mmask64 bytes = valid == 64 ? ~0ull : (1ull << valid) - 1;
            __m512i x0[NT], x1[NT];
#pragma GCC unroll 2
            for (int t = 0; t < NT; ++t) {
                if (q4) {
                    x0[t] = _mm512_loadu_si512(in[t] + k);
                    x1[t] = _mm512_loadu_si512(in[t] + k + 64);
                } else {
                    x0[t] = _mm512_maskz_loadu_epi8(bytes, in[t] + k);
                    x1[t] = x0[t];
                }
            }
#pragma GCC unroll 4
            for (int j = 0; j < R; ++j) {
                const uint8_t* ahead = row[j] + offset + kPrefetchAhead;
                _mm_prefetch(reinterpret_cast<const char*>(nearEnd ? std::min(ahead, prefetchEnd) : ahead), _MM_HINT_T0);
                const __m512i wb = _mm512_maskz_loadu_epi8(bytes, row[j] + offset);
                const __m512i lo = q4 ? _mm512_and_si512(wb, low4) : wb;
                const __m512i hi = q4 ? _mm512_and_si512(_mm512_srli_epi16(wb, 4), low4) : wb;
#pragma GCC unroll 2
                for (int t = 0; t < NT; ++t) {
                    __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, x0[t]);
                    if (q4) dot = _mm512_dpbusd_epi32(dot, hi, x1[t]);
                    acc[j][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_permutexvar_ps(lane, sd[j][t]),
                                                acc[j][t]);
                }
            }
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < R; ++j)
#pragma GCC unroll 2
        for (int t = 0; t < NT; ++t) out[(t0 + t) * outStride + r + j] = _mm512_reduce_add_ps(acc[j][t]);
}

template <int NT>
static void decodeRowRange(const Matrix& w, const QuantizedInput& x, int t0, const float* terms, int64_t r0,
                           int64_t r1, float* out, int64_t outStride) {
    // Prefetches stay inside this thread's rows: the rows after them are
    // another thread's, which asks for them itself.
    const uint8_t* first = w.data + static_cast<size_t>(r0) * w.rowBytes;
    const uint8_t* end = w.data + static_cast<size_t>(r1) * w.rowBytes;
    for (const uint8_t* p = first; p < std::min(end, first + kPrefetchAhead); p += 64)
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    const uint8_t* last = end - 1;
    int64_t r = r0;
    // Four rows share each load of the inputs and the fixed work of a row
    // (its scales, its sum), which on short rows otherwise falls behind memory.
    // On AMD processors 8-bit rows streamed fastest one at a time (measured: a
    // quarter more bytes a second on one core than four at once); on an Intel
    // Xeon four at once ran 10-20 % faster from memory and twice as fast from cache.
    static const bool oneEightBitRow = __builtin_cpu_is("amd");
    if (w.type == WeightType::Q4) {
        for (; r + 4 <= r1; r += 4) decodeRows<4, NT, true>(w, x, t0, terms, r, last, out, outStride);
        for (; r < r1; ++r) decodeRows<1, NT, true>(w, x, t0, terms, r, last, out, outStride);
        return;
    }
    if (!oneEightBitRow)
        for (; r + 4 <= r1; r += 4) decodeRows<4, NT, false>(w, x, t0, terms, r, last, out, outStride);
    for (; r < r1; ++r) decodeRows<1, NT, false>(w, x, t0, terms, r, last, out, outStride);
}

static void kMatmulQuantRows(const Matrix& w, const QuantizedInput& x, float* out, int64_t outStride, int64_t r0,
                             int64_t r1, float* scratch) {
    const int64_t cols = w.cols, groups = cols / w.groupSize;
    const float centre = w.type == WeightType::Q4 ? 8.0f : 128.0f;
    float* scales = scratch;
    float* biases = scratch + 4 * groups;
    if (!x.isTiled()) {
        // Per token and group: c * (sum - scale * code sum), what centring
        // the codes moves from the products to the row's scales.
        float* terms = scratch + 8 * groups;
        for (int64_t i = 0; i < x.tokens * groups; ++i)
            terms[i] = centre * (x.sums[static_cast<size_t>(i)] -
                                 x.scales[static_cast<size_t>(i)] * static_cast<float>(x.codeSums[static_cast<size_t>(i)]));
        int t = 0;
        if (w.groupSize == 32 || w.groupSize == 64 || w.groupSize == 128) {
            for (; t + 2 <= x.tokens; t += 2) decodeRowRange<2>(w, x, t, terms, r0, r1, out, outStride);
            if (t < x.tokens) decodeRowRange<1>(w, x, t, terms, r0, r1, out, outStride);
            return;
        }
        for (; t + 2 <= x.tokens; t += 2)
            quantRowsFewTokens<2>(w, x, t, terms, r0, r1, out, outStride, scales, biases);
        if (t < x.tokens) quantRowsFewTokens<1>(w, x, t, terms, r0, r1, out, outStride, scales, biases);
        return;
    }
    // Many tokens: six rows by two tiles make 12 products and 12 sums in
    // registers. A block of tiles (up to 512 KB of codes) stays in the near
    // caches while each group of rows is unpacked once per block; rows read
    // from the mapping are slow to arrive (page walks), so the fewer blocks
    // the better, and the rows after the next group are asked for ahead.
    constexpr int kRows = 6;
    const int kTilesPerBlock = static_cast<int>(std::clamp<int64_t>((512 << 10) / (cols * kInputTile), 4, 32));
    biases = scratch + kRows * groups;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(scratch + 2 * kRows * groups);
    const uint8_t* rows[kRows];
    const int tiles = x.tiles();
    for (int t0 = 0; t0 < tiles; t0 += kTilesPerBlock) {
        const int t1 = std::min(tiles, t0 + kTilesPerBlock);
        int64_t r = r0;
        for (; r + kRows <= r1; r += kRows) {
            prepareRows(w, r, kRows, centre, buffer, rows, scales, biases);
            const int64_t ahead = std::min<int64_t>(r1 - r - 2 * kRows, kRows);
            if (ahead > 0)
                prefetchBytes(w.data + static_cast<size_t>(r + 2 * kRows) * w.rowBytes,
                              static_cast<size_t>(ahead) * w.rowBytes);
            quantTiles<kRows>(rows, scales, biases, x, t0, t1, static_cast<int>(centre), out, outStride, r);
        }
        for (; r + 4 <= r1; r += 4) {
            prepareRows(w, r, 4, centre, buffer, rows, scales, biases);
            quantTiles<4>(rows, scales, biases, x, t0, t1, static_cast<int>(centre), out, outStride, r);
        }
        for (; r < r1; ++r) {
            prepareRows(w, r, 1, centre, buffer, rows, scales, biases);
            quantTiles<1>(rows, scales, biases, x, t0, t1, static_cast<int>(centre), out, outStride, r);
        }
    }
}

static void kQuantizeGroups(const float* x, int64_t cols, int gs, int8_t* codes, float* scales, float* sums,
                            int32_t* codeSums) {
    for (int64_t g = 0; g < cols / gs; ++g) {
        const float* xg = x + g * gs;
        __m512 amax = _mm512_setzero_ps(), sum = _mm512_setzero_ps();
        for (int i = 0; i < gs; i += 16) {
            const __m512 v = _mm512_loadu_ps(xg + i);
            amax = _mm512_max_ps(amax, _mm512_abs_ps(v));
            sum = _mm512_add_ps(sum, v);
        }
        const float scale = _mm512_reduce_max_ps(amax) / 127.0f;
        const __m512 inverse = _mm512_set1_ps(scale > 0.0f ? 1.0f / scale : 0.0f);
        __m512i codeSum = _mm512_setzero_si512();
        for (int i = 0; i < gs; i += 16) {
            // Rounds to nearest even, as the scalar path does; |x| * inverse <= 127.
            const __m512i q = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(xg + i), inverse));
            codeSum = _mm512_add_epi32(codeSum, q);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + g * gs + i), _mm512_cvtsepi32_epi8(q));
        }
        scales[g] = scale;
        sums[g] = _mm512_reduce_add_ps(sum);
        codeSums[g] = _mm512_reduce_add_epi32(codeSum);
    }
}

}  // namespace

const KernelSet& kernelsAvx512Vnni() {
    static const KernelSet set{"avx512vnni", kMatmulRows,      kPermuteInput, kDequantizeRow, kDot,
                               kAxpy,        kMatmulQuantRows, true,          kQuantizeGroups, kAttend,
                               W,            kTileInputs,      kMatmulTiles, kSwiGLU};
    return set;
}

}  // namespace llm

#pragma GCC pop_options
