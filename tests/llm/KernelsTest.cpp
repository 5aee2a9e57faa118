#include "llm/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace llm;

namespace {

uint16_t toHalf(float f) {
    // Test values are normal and in range; round to nearest.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    const uint32_t sign = (b >> 16) & 0x8000u;
    int exp = static_cast<int>((b >> 23) & 0xff) - 127 + 15;
    uint32_t mant = b & 0x7fffffu;
    uint32_t h = sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
    if (mant & 0x1000u) ++h;
    return static_cast<uint16_t>(h);
}

uint16_t toBf16(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return static_cast<uint16_t>((b + 0x7fffu + ((b >> 16) & 1u)) >> 16);
}

// A random matrix stored in `type`, one byte off alignment, and its exact values.
struct TestMatrix {
    std::vector<uint8_t> data, scales, biases;
    std::vector<double> values;
    // Quantised: each weight's code and each group's scale and bias.
    std::vector<uint32_t> codes;
    std::vector<double> groupScales, groupBiases;
    Matrix m;
};

TestMatrix makeMatrix(WeightType type, int64_t rows, int64_t cols, std::mt19937& rng, int gs = 32) {
    std::normal_distribution<float> normal;
    TestMatrix t;
    t.m.type = type;
    t.m.rows = rows;
    t.m.cols = cols;
    t.values.resize(static_cast<size_t>(rows * cols));
    if (type == WeightType::Q4 || type == WeightType::Q8) {
        const int bits = type == WeightType::Q4 ? 4 : 8;
        t.m.groupSize = gs;
        t.codes.resize(t.values.size());
        t.m.scaleType = ScaleType::F16;
        t.m.rowBytes = static_cast<size_t>(cols * bits / 8);
        t.data.assign(1 + static_cast<size_t>(rows) * t.m.rowBytes, 0);
        t.scales.assign(1 + static_cast<size_t>(rows * cols / gs) * 2, 0);
        t.biases = t.scales;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t g = 0; g < cols / gs; ++g) {
                const uint16_t s = toHalf(0.01f + std::abs(normal(rng)) * 0.05f), b = toHalf(normal(rng));
                std::memcpy(&t.scales[1 + 2 * static_cast<size_t>(r * (cols / gs) + g)], &s, 2);
                std::memcpy(&t.biases[1 + 2 * static_cast<size_t>(r * (cols / gs) + g)], &b, 2);
                t.groupScales.push_back(halfToFloat(s));
                t.groupBiases.push_back(halfToFloat(b));
                for (int64_t i = 0; i < gs; ++i) {
                    const int64_t col = g * gs + i;
                    const uint32_t q = rng() & ((1u << bits) - 1);
                    // Lowest bits first along the input axis, little-endian words.
                    const int64_t bit = col * bits;
                    uint8_t& byte = t.data[1 + static_cast<size_t>(r) * t.m.rowBytes + static_cast<size_t>(bit / 8)];
                    byte = static_cast<uint8_t>(byte | (q << (bit % 8)));
                    t.codes[static_cast<size_t>(r * cols + col)] = q;
                    t.values[static_cast<size_t>(r * cols + col)] =
                        static_cast<double>(halfToFloat(s)) * q + static_cast<double>(halfToFloat(b));
                }
            }
        t.m.scales = t.scales.data() + 1;
        t.m.biases = t.biases.data() + 1;
    } else {
        const size_t size = type == WeightType::F32 ? 4 : 2;
        t.m.rowBytes = static_cast<size_t>(cols) * size;
        t.data.assign(1 + static_cast<size_t>(rows) * t.m.rowBytes, 0);
        for (int64_t i = 0; i < rows * cols; ++i) {
            const float f = normal(rng);
            uint8_t* p = &t.data[1 + static_cast<size_t>(i) * size];
            if (type == WeightType::F32) {
                std::memcpy(p, &f, 4);
                t.values[static_cast<size_t>(i)] = f;
            } else {
                const uint16_t h = type == WeightType::F16 ? toHalf(f) : toBf16(f);
                std::memcpy(p, &h, 2);
                t.values[static_cast<size_t>(i)] = type == WeightType::F16 ? halfToFloat(h) : bf16ToFloat(h);
            }
        }
    }
    t.m.data = t.data.data() + 1;
    return t;
}

}  // namespace

// Every kernel set the processor has, on every weight type, through both the
// single-token and the many-token path, against a double-precision product.
TEST(KernelsTest, EverySetMatchesExactProducts) {
    struct Case {
        const char* name;
        WeightType type;
        int64_t rows, cols;
    } cases[] = {{"f32 with a tail", WeightType::F32, 7, 43}, {"f16 with a tail", WeightType::F16, 9, 37},
                 {"bf16 with a tail", WeightType::BF16, 6, 70}, {"4-bit", WeightType::Q4, 11, 96},
                 {"8-bit", WeightType::Q8, 5, 128}};
    std::mt19937 rng(7);
    for (int s = 0; s < availableKernelCount(); ++s) {
        const KernelSet& k = availableKernel(s);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            TestMatrix t = makeMatrix(c.type, c.rows, c.cols, rng);
            std::vector<float> row(static_cast<size_t>(c.cols));
            for (int64_t r = 0; r < c.rows; ++r) {
                k.dequantizeRow(t.m, r, row.data());
                for (int64_t i = 0; i < c.cols; ++i)
                    ASSERT_NEAR(row[static_cast<size_t>(i)], t.values[static_cast<size_t>(r * c.cols + i)], 1e-5);
            }
            for (int tokens : {1, 6}) {
                std::normal_distribution<float> normal;
                std::vector<float> x(static_cast<size_t>(tokens * c.cols));
                for (auto& v : x) v = normal(rng);
                std::vector<float> sums;
                if (t.m.groupSize)
                    for (int tk = 0; tk < tokens; ++tk)
                        for (int64_t g = 0; g < c.cols / 32; ++g) {
                            float sum = 0;
                            for (int i = 0; i < 32; ++i) sum += x[static_cast<size_t>(tk * c.cols + g * 32 + i)];
                            sums.push_back(sum);
                        }
                std::vector<float> xPermuted(x.size());
                if (t.m.groupSize > 0)
                    for (int tk = 0; tk < tokens; ++tk) k.permuteInput(x.data() + tk * c.cols, c.cols, xPermuted.data() + tk * c.cols);
                std::vector<float> out(static_cast<size_t>(tokens * c.rows), NAN);
                std::vector<float> scratch(static_cast<size_t>(4 * c.cols));
                // Two calls over split ranges, as the thread pool would make them.
                k.matmulRows(t.m, x.data(), xPermuted.data(), sums.data(), tokens, out.data(), c.rows, 0, 3, scratch.data());
                k.matmulRows(t.m, x.data(), xPermuted.data(), sums.data(), tokens, out.data(), c.rows, 3, c.rows, scratch.data());
                for (int tk = 0; tk < tokens; ++tk)
                    for (int64_t r = 0; r < c.rows; ++r) {
                        double want = 0;
                        for (int64_t i = 0; i < c.cols; ++i)
                            want += t.values[static_cast<size_t>(r * c.cols + i)] * x[static_cast<size_t>(tk * c.cols + i)];
                        EXPECT_NEAR(out[static_cast<size_t>(tk * c.rows + r)], want, 1e-4 * (1 + std::abs(want)))
                            << "token " << tk << " row " << r;
                    }
            }
            std::vector<float> a(37), b(37), y(37, 1.0f);
            double dotWant = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<float>(i) * 0.5f;
                b[i] = 1.0f - static_cast<float>(i) * 0.1f;
                dotWant += static_cast<double>(a[i]) * b[i];
            }
            EXPECT_NEAR(k.dot(a.data(), b.data(), 37), dotWant, 1e-3);
            k.axpy(2.0f, a.data(), y.data(), 37);
            EXPECT_FLOAT_EQ(y[36], 1.0f + 2.0f * a[36]);
        }
    }
}

// The integer products against a plain loop over the same 8-bit inputs, on
// sizes that reach every edge: a lone 32-input half block, group sizes 32 to
// 128, one token, a partly filled last tile (17, 513 tokens), the first tiled
// count (12), and rows that do not fill a block of four. The loop's result
// and the exact float product must also stay within the bound the input
// rounding allows (the scaled weight codes, centred, times half a step),
// which is what the model's reference tolerance rests on.
TEST(KernelsTest, IntegerProductsMatchScalarLoop) {
    struct Case {
        WeightType type;
        int gs;
        int64_t rows, cols;
        int tokens;
    } cases[] = {{WeightType::Q4, 32, 13, 96, 1},   {WeightType::Q4, 32, 13, 96, 513}, {WeightType::Q8, 32, 7, 160, 5},
                 {WeightType::Q4, 64, 9, 192, 17},  {WeightType::Q8, 64, 6, 128, 513}, {WeightType::Q4, 128, 5, 384, 3},
                 {WeightType::Q8, 128, 11, 256, 40}, {WeightType::Q4, 64, 4, 64, 12},  {WeightType::Q8, 32, 3, 32, 1},
                 // Decode steps over more than 16 groups (their scales are read 16 at a time), ending
                 // inside a block of 64 weight bytes.
                 {WeightType::Q4, 32, 6, 1056, 1},  {WeightType::Q8, 128, 5, 2176, 1}, {WeightType::Q8, 64, 7, 1088, 2},
                 {WeightType::Q4, 128, 9, 2176, 3}, {WeightType::Q4, 64, 5, 1088, 1}};
    std::mt19937 rng(11);
    int tested = 0;
    for (int s = 0; s < availableKernelCount(); ++s) {
        const KernelSet& k = availableKernel(s);
        if (!k.matmulQuantRows) continue;
        ++tested;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + (c.type == WeightType::Q4 ? " 4-bit" : " 8-bit") + ", group " +
                         std::to_string(c.gs) + ", " + std::to_string(c.rows) + "x" + std::to_string(c.cols) + ", " +
                         std::to_string(c.tokens) + " tokens");
            TestMatrix t = makeMatrix(c.type, c.rows, c.cols, rng, c.gs);
            const int64_t groups = c.cols / c.gs;
            std::normal_distribution<float> normal;
            std::vector<float> x(static_cast<size_t>(c.tokens * c.cols));
            for (auto& v : x) v = normal(rng);
            QuantizedInput in;
            in.reset(c.tokens, c.cols, c.gs, k.tiledInput);
            for (int tk = 0; tk < c.tokens; ++tk) in.quantizeToken(x.data() + tk * c.cols, tk);

            // The rounding: largest magnitude at 127, every input within half a step.
            for (int tk = 0; tk < c.tokens; ++tk)
                for (int64_t g = 0; g < groups; ++g) {
                    const size_t at = static_cast<size_t>(tk * groups + g);
                    double amax = 0, sum = 0;
                    for (int i = 0; i < c.gs; ++i) {
                        const float v = x[static_cast<size_t>(tk * c.cols + g * c.gs + i)];
                        amax = std::max(amax, static_cast<double>(std::abs(v)));
                        sum += v;
                        const int code = in.codes[static_cast<size_t>(tk * c.cols + g * c.gs + i)];
                        ASSERT_LE(std::abs(code * static_cast<double>(in.scales[at]) - v), in.scales[at] * 0.5001);
                    }
                    ASSERT_NEAR(in.scales[at], amax / 127, 1e-6 * amax);
                    ASSERT_NEAR(in.sums[at], sum, 1e-5 * (1 + std::abs(sum)));
                }

            std::vector<float> out(static_cast<size_t>(c.tokens * c.rows), NAN);
            std::vector<float> scratch(static_cast<size_t>(4 * c.cols));
            const int64_t split = std::min<int64_t>(5, c.rows);
            k.matmulQuantRows(t.m, in, out.data(), c.rows, 0, split, scratch.data());
            k.matmulQuantRows(t.m, in, out.data(), c.rows, split, c.rows, scratch.data());
            for (int tk = 0; tk < c.tokens; ++tk)
                for (int64_t r = 0; r < c.rows; ++r) {
                    // The weights as s * (q - centre) + (b + centre * s).
                    const int64_t centre = c.type == WeightType::Q4 ? 8 : 128;
                    double want = 0, magnitude = 0, exact = 0, bound = 0;
                    for (int64_t g = 0; g < groups; ++g) {
                        const size_t ga = static_cast<size_t>(r * groups + g), ta = static_cast<size_t>(tk * groups + g);
                        int64_t dot = 0;
                        for (int i = 0; i < c.gs; ++i) {
                            const size_t wi = static_cast<size_t>(r * c.cols + g * c.gs + i);
                            const size_t xi = static_cast<size_t>(tk * c.cols + g * c.gs + i);
                            dot += (static_cast<int64_t>(t.codes[wi]) - centre) * in.codes[xi];
                            exact += t.values[wi] * x[xi];
                            // Only the scaled, centred codes meet rounded inputs; the bias meets the exact sum.
                            bound += t.groupScales[ga] * std::abs(static_cast<double>(t.codes[wi]) - centre) * in.scales[ta] * 0.5;
                        }
                        const double scaled = t.groupScales[ga] * in.scales[ta] * static_cast<double>(dot);
                        const double bias = (t.groupBiases[ga] + centre * t.groupScales[ga]) * in.sums[ta];
                        want += scaled + bias;
                        magnitude += std::abs(scaled) + std::abs(bias);
                    }
                    const float got = out[static_cast<size_t>(tk * c.rows + r)];
                    ASSERT_NEAR(got, want, 1e-5 * (1 + magnitude)) << "token " << tk << " row " << r;
                    ASSERT_LE(std::abs(want - exact), bound * 1.0001 + 1e-6) << "token " << tk << " row " << r;
                }
        }
    }
    if (tested == 0) GTEST_SKIP() << "this processor has no integer dot product kernels";
}

// Blocked attention against a plain causal softmax in double: one query token
// and many, a head size that is no multiple of any vector width, queries that
// start part-way into the cache (a later prompt step), key counts that end
// inside a block, and scores wide enough apart that a missing rescale of the
// running sums shows.
TEST(KernelsTest, BlockedAttentionMatchesPlainSoftmax) {
    struct Case {
        int heads;
        int64_t hd;
        int64_t firstPos;
        int tokens;
        float spread;
    } cases[] = {{7, 64, 0, 8, 1.0f},  {7, 64, 0, 1, 1.0f},  {2, 20, 5, 3, 1.0f}, {3, 64, 37, 8, 8.0f},
                 {1, 16, 0, 17, 30.0f}, {4, 128, 100, 5, 4.0f}, {32, 4, 21, 6, 8.0f}};
    std::mt19937 rng(5);
    for (int s = 0; s < availableKernelCount(); ++s) {
        const KernelSet& k = availableKernel(s);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(c.heads) + " heads of " + std::to_string(c.hd) +
                         ", from " + std::to_string(c.firstPos) + ", " + std::to_string(c.tokens) + " tokens");
            std::normal_distribution<float> normal(0.0f, c.spread);
            const int64_t qStride = c.heads * c.hd + 3, kvStride = c.hd + 5, keys = c.firstPos + c.tokens;
            std::vector<float> q(static_cast<size_t>(c.tokens * qStride)), kv(static_cast<size_t>(2 * keys * kvStride));
            for (auto& v : q) v = normal(rng);
            for (auto& v : kv) v = normal(rng);
            const float* K = kv.data();
            const float* Vv = kv.data() + keys * kvStride;
            const float scale = 1.0f / std::sqrt(static_cast<float>(c.hd));
            std::vector<float> out(q.size(), NAN);
            std::vector<float> scratch(static_cast<size_t>(attendScratch(c.hd, c.heads, c.tokens)));
            k.attend(q.data(), qStride, K, Vv, kvStride, c.hd, c.heads, c.firstPos, c.tokens, scale, out.data(),
                     qStride, scratch.data());
            for (int t = 0; t < c.tokens; ++t)
                for (int h = 0; h < c.heads; ++h) {
                    const float* qv = q.data() + t * qStride + h * c.hd;
                    const int64_t n = c.firstPos + t + 1;
                    std::vector<double> w(static_cast<size_t>(n));
                    double top = -INFINITY, sum = 0;
                    for (int64_t j = 0; j < n; ++j) {
                        double d = 0;
                        for (int64_t i = 0; i < c.hd; ++i) d += static_cast<double>(qv[i]) * K[j * kvStride + i];
                        w[static_cast<size_t>(j)] = d * scale;
                        top = std::max(top, d * scale);
                    }
                    for (auto& x : w) sum += (x = std::exp(x - top));
                    for (int64_t i = 0; i < c.hd; ++i) {
                        double want = 0, magnitude = 0;
                        for (int64_t j = 0; j < n; ++j) {
                            want += w[static_cast<size_t>(j)] / sum * Vv[j * kvStride + i];
                            magnitude += w[static_cast<size_t>(j)] / sum * std::abs(Vv[j * kvStride + i]);
                        }
                        ASSERT_NEAR(out[static_cast<size_t>(t * qStride + h * c.hd + i)], want,
                                    2e-5 * (1 + c.spread) * (magnitude + 1e-3))
                            << "token " << t << " head " << h << " dim " << i;
                    }
                }
        }
    }
}

// The tiled float product of prompts against a double-precision loop: every
// weight type (quantised rows expanded per depth block, groups of 32 to 128),
// one token and a partly filled last tile (17, 513), a width with a tail past
// the last whole vector, widths past one depth block (whose sums are added
// to the first block's), rows that do not fill a register block, and token
// ranges that start at a later tile, as the model's work items do.
TEST(KernelsTest, TiledFloatProductsMatchExactProducts) {
    struct Case {
        const char* name;
        WeightType type;
        int gs;
        int64_t rows, cols;
        int tokens;
    } cases[] = {{"bf16, 513 tokens", WeightType::BF16, 0, 13, 70, 513},
                 {"f16, one token", WeightType::F16, 0, 7, 37, 1},
                 {"f32 past one depth block", WeightType::F32, 0, 9, 1100, 17},
                 {"bf16 past one depth block", WeightType::BF16, 0, 50, 2051, 40},
                 {"4-bit, group 64", WeightType::Q4, 64, 11, 1152, 33},
                 {"8-bit, group 128", WeightType::Q8, 128, 5, 256, 513},
                 {"4-bit, group 32", WeightType::Q4, 32, 19, 96, 16}};
    std::mt19937 rng(13);
    for (int s = 0; s < availableKernelCount(); ++s) {
        const KernelSet& k = availableKernel(s);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            TestMatrix t = makeMatrix(c.type, c.rows, c.cols, rng, c.gs > 0 ? c.gs : 32);
            std::normal_distribution<float> normal;
            std::vector<float> x(static_cast<size_t>(c.tokens * c.cols));
            for (auto& v : x) v = normal(rng);
            const int tiles = (c.tokens + k.tileTokens - 1) / k.tileTokens;
            std::vector<float> tiled(static_cast<size_t>(tiles * k.tileTokens * c.cols), NAN);
            // In two calls, as the model's threads share the tiles out.
            k.tileInputs(x.data(), c.tokens, c.cols, 0, tiles / 2, tiled.data());
            k.tileInputs(x.data(), c.tokens, c.cols, tiles / 2, tiles, tiled.data());
            std::vector<float> out(static_cast<size_t>(c.tokens * c.rows), NAN);
            std::vector<float> scratch(static_cast<size_t>(kMatmulTilesScratch));
            // Work items split rows off a register block and tokens at a tile.
            const int64_t rowSplit = std::min<int64_t>(5, c.rows);
            const int tokenSplit = std::min(c.tokens, 2 * k.tileTokens);
            for (auto [r0, r1] : {std::pair{int64_t{0}, rowSplit}, std::pair{rowSplit, c.rows}})
                for (auto [t0, t1] : {std::pair{0, tokenSplit}, std::pair{tokenSplit, c.tokens}})
                    if (t0 < t1 && r0 < r1) k.matmulTiles(t.m, tiled.data(), t0, t1, out.data(), c.rows, r0, r1, scratch.data());
            for (int tk = 0; tk < c.tokens; ++tk)
                for (int64_t r = 0; r < c.rows; ++r) {
                    double want = 0, magnitude = 0;
                    for (int64_t i = 0; i < c.cols; ++i) {
                        const double p = t.values[static_cast<size_t>(r * c.cols + i)] * x[static_cast<size_t>(tk * c.cols + i)];
                        want += p;
                        magnitude += std::abs(p);
                    }
                    ASSERT_NEAR(out[static_cast<size_t>(tk * c.rows + r)], want, 1e-5 * (1 + magnitude))
                        << "token " << tk << " row " << r;
                }
        }
    }
}

// The MLP's gate against the formula in double, from far below zero (where
// e^-g overflows a float) to far above, with a tail past the last whole vector.
TEST(KernelsTest, SwiGLUMatchesFormula) {
    std::vector<float> gate, up;
    for (float g : {-120.0f, -90.0f, -20.0f, -3.5f, -1.0f, -0.25f, 0.0f, 1e-4f, 0.5f, 2.0f, 7.0f, 40.0f, 95.0f, 130.0f})
        for (float u : {-2.0f, 0.75f, 3.0f}) {
            gate.push_back(g);
            up.push_back(u);
        }
    for (int s = 0; s < availableKernelCount(); ++s) {
        const KernelSet& k = availableKernel(s);
        SCOPED_TRACE(k.name);
        std::vector<float> out = gate;
        k.swiglu(out.data(), up.data(), static_cast<int64_t>(out.size()));
        for (size_t i = 0; i < out.size(); ++i) {
            const double want = gate[i] / (1.0 + std::exp(-static_cast<double>(gate[i]))) * up[i];
            EXPECT_NEAR(out[i], want, 1e-6 * (1 + std::abs(want))) << "gate " << gate[i] << " up " << up[i];
        }
    }
}
