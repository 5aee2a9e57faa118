#pragma once

#include "ai/VarnelithCoreTokenizer.h"

// The model, function and array types of the Core AI framework do not exist
// here; these stand in so that the variant can be declared.
namespace CoreAI {
struct AIModel {};
struct InferenceFunction {};
struct NDArray {};
}  // namespace CoreAI

// The local model as a Core AI variant. Declared only: nothing creates or
// uses it, since the Core AI provider reports that no usable model exists.
class VarnelithCoreModelCoreAI {
public:
    CoreAI::AIModel model;
    CoreAI::InferenceFunction mainFunction;
    VarnelithCoreTokenizer tokenizer;
    CoreAI::NDArray keyCache;
    CoreAI::NDArray valueCache;
};
