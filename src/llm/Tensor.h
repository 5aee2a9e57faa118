#pragma once

#include <cstddef>
#include <cstdint>

namespace llm {

enum class WeightType : uint8_t { F32, F16, BF16, Q4, Q8 };
enum class ScaleType : uint8_t { F32, F16, BF16 };

// A weight matrix [rows = outputs][cols = inputs] read in place from the
// mapped weights file. Quantised rows hold `cols * bits / 8` bytes of packed
// codes (lowest bits first along the input axis); each group of `groupSize`
// inputs has one scale and one bias, stored row-major [rows][cols / groupSize].
// Nothing here is aligned.
struct Matrix {
    WeightType type = WeightType::F32;
    int64_t rows = 0;
    int64_t cols = 0;
    const uint8_t* data = nullptr;
    size_t rowBytes = 0;
    int groupSize = 0;
    ScaleType scaleType = ScaleType::F32;
    const uint8_t* scales = nullptr;
    const uint8_t* biases = nullptr;

    size_t byteSize() const;  // bytes read for one pass over every row
};

}  // namespace llm
