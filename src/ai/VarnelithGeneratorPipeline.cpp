/*
 * Makes a surface JSON text pass the validator, trying the cheapest repair first. Text that
 * already validates comes back unchanged. Text the validator cannot read at all goes to the
 * model's completion, and that result may then be salvaged. Readable text with problems is
 * salvaged locally first. Only when salvage fails is the model asked to fix it, and its answer is
 * kept only if it validates and keeps at least half of the reply's nodes.
 */
#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreModel.h"
#include "common/JsonFile.h"
#include "surface/SurfaceValidator.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// No problem list means the text could not be read, which counts as invalid just like a listed
// problem.
bool isValid(const QString& text)
{
    const std::optional<QStringList> problems = SurfaceValidator::validateSurfaceJSON(text);
    return problems && problems->isEmpty();
}

// The document with its root rewritten by salvage and every other member
// ("surface" above all) kept, serialised; none when the text does not read.
std::optional<QString> salvaged(const QString& text)
{
    std::optional<json> document = VarnelithCoreModel::lenientJSONObject(text);
    if (!document)
        return std::nullopt;
    (*document)["root"] = VarnelithCoreModel::salvageSurface(document->at("root"));
    return QString::fromUtf8(JsonFile::encode(*document, JsonFile::Style::compact));
}

std::optional<QString> validSalvage(const QString& text)
{
    // A salvage that does not read, or still has problems, counts as none.
    std::optional<QString> repaired = salvaged(text);
    if (!repaired || !isValid(*repaired))
        return std::nullopt;
    return repaired;
}

}  // namespace

QString VarnelithGenerator::validatedSurfaceText(const QString& surfaceText, const VarnelithCoreModel& model,
                                                 const StopCheck& stop)
{
    const std::optional<QStringList> firstProblems = SurfaceValidator::validateSurfaceJSON(surfaceText);
    if (firstProblems && firstProblems->isEmpty())
        return surfaceText;

    // An unreadable reply cannot be salvaged as it stands, so the model completes it first.
    if (!firstProblems) {
        const std::optional<QString> completed = model.completeSurface(surfaceText, stop);
        if (!completed)
            throw VarnelithAIError::varnelithCoreUnparseable();
        const std::optional<QStringList> problems = SurfaceValidator::validateSurfaceJSON(*completed);
        if (!problems)
            throw VarnelithAIError::varnelithCoreUnparseable();
        if (problems->isEmpty())
            return *completed;
        // A completion with problems gets the same local salvage as readable text.
        if (std::optional<QString> repaired = validSalvage(*completed))
            return *repaired;
        throw VarnelithAIError::varnelithCoreUnparseable();
    }

    // Local salvage is tried before the model is asked to fix the text.
    if (std::optional<QString> repaired = validSalvage(surfaceText))
        return *repaired;

    // The model sees its own reply, not the salvaged one: the problems name
    // what it wrote.
    const QString fixed = model.fixSurface(surfaceText, *firstProblems, stop);
    // Example: a reply of 10 nodes fixed into 5 passes, since 10 is not below 10; fixed into 4, it
    // throws.
    const std::optional<json> replyDocument = VarnelithCoreModel::lenientJSONObject(surfaceText);
    const std::optional<json> fixedDocument = VarnelithCoreModel::lenientJSONObject(fixed);
    // Integers, not a ratio: exactly half of the nodes passes.
    if (!isValid(fixed) || !replyDocument || !fixedDocument
        || 2 * VarnelithCoreModel::documentNodeCount(*fixedDocument)
               < VarnelithCoreModel::documentNodeCount(*replyDocument))
        throw VarnelithAIError::varnelithCoreInvalidOutput();
    return fixed;
}
