#include "ai/VarnelithGenerator.h"

#include <stdexcept>

// Placeholder until the system models' reply handling is built: the
// generator's system-model path ends here with a plain error.

QString VarnelithGenerator::replyShapeParagraph() { return {}; }

GeneratedProjectEdit VarnelithGenerator::decodeProjectEdit(const QString&)
{
    throw std::logic_error("decoding a project edit is not built yet");
}
