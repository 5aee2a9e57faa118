/*
 * Builds the local model's errors: a runtime failure keeps its description, and a missing folder
 * has fixed text.
 */
#include "ai/VarnelithCoreError.h"

VarnelithCoreError VarnelithCoreError::generationFailed(const QString& description)
{
    return {Case::generationFailed, QStringLiteral("VarnelithCore could not generate a reply: ") + description,
            description};
}

VarnelithCoreError VarnelithCoreError::bundleNotFound()
{
    return {Case::bundleNotFound, QStringLiteral("The VarnelithCore model folder was not found.")};
}
