#include "ai/VarnelithGenerator.h"

#include <stdexcept>

// Placeholder until the local-model apply step is built.

GenerationResult VarnelithGenerator::applyLocalEdit(const LocalEditInputs&, const QString&)
{
    throw std::logic_error("the local-model apply step is not built yet");
}
