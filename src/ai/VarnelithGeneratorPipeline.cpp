#include "ai/VarnelithGenerator.h"

#include <stdexcept>

// Placeholder until the local-model output pipeline is built.

QString VarnelithGenerator::validatedSurfaceText(const QString&, const VarnelithCoreModel&, const StopCheck&)
{
    throw std::logic_error("the local-model output pipeline is not built yet");
}
