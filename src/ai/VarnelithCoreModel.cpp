/*
 * Loads the local model folder chosen in ProviderChoice and runs chat turns against it under a
 * fixed builder system text. Every turn opens its own ChatSession through chatTurn, so no history
 * carries from one call to the next. Replies are cut at the marker and trimmed. In each public
 * turn a stop surfaces as CancellationError. Other failures become
 * VarnelithCoreError::generationFailed, except in completeSurface, which logs them and returns
 * nothing.
 */
#include "ai/VarnelithCoreModel.h"

#include "ai/TransformersLoader.h"
#include "ai/VarnelithCoreError.h"
#include "ai/VarnelithCoreModelCoreAI.h"
#include "common/Logging.h"
#include "llm/ChatSession.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "project/ProviderChoice.h"

#include <QFile>

#include <filesystem>
#include <string_view>

// When no folder is set, init throws bundleNotFound.
std::optional<QString> VarnelithCoreModel::modelDirectory() { return ProviderChoice::localModelDirectory(); }

// --- The loaded model and its chat turns ---

std::shared_ptr<VarnelithCoreModel> VarnelithCoreModel::init()
{
    const std::optional<QString> folder = modelDirectory();
    if (!folder)
        throw VarnelithCoreError::bundleNotFound();
    // Loading has no handler here, so any error from ModelContainer::load reaches the caller
    // unwrapped.
    return std::make_shared<VarnelithCoreModel>(
        llm::ModelContainer::load(std::filesystem::path(QFile::encodeName(*folder).toStdString()), TransformersLoader{}));
}

VarnelithCoreModel::VarnelithCoreModel(std::shared_ptr<const llm::ModelContainer> loaded)
    : container(std::move(loaded))
{
}

const QString& VarnelithCoreModel::builderSystemText()
{
    // Built once on first use and shared by every later turn.
    static const QString text = QStringLiteral(
        "You are VarnelithCore, the build agent inside Varnelith. Compose user interfaces exclusively as Corvanelle "
        "surface JSON (protocol corvanelle.surface/1.0) using components from the Corvanelle catalog. Rules: every "
        "node needs a type and a short unique id; use only catalog properties with valid enum values; never place "
        "HTML, credentials, endpoints, or script URLs in a surface; keep nesting shallow. Reply with JSON only - no "
        "prose, no markdown fences.");
    return text;
}

QString VarnelithCoreModel::cleanedReply(const std::string& reply)
{
    // Cut on the text, not on token ids: the marker arrives as text when the
    // model's configuration does not stop at it.
    std::string_view kept = reply;
    // Only the first marker counts: it and everything after it are dropped, and a reply without
    // one is kept whole.
    const size_t marker = kept.find("<|im_end|>");
    if (marker != std::string_view::npos)
        kept = kept.substr(0, marker);
    // The length is passed explicitly because a cut string_view is not null-terminated at its end.
    return QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size())).trimmed();
}

QString VarnelithCoreModel::completionPrompt(const QString& reply)
{
    // The faulty reply follows a blank line, after the instructions.
    return QStringLiteral("The following text was supposed to be Corvanelle surface JSON but is incomplete or invalid.\n"
                          "Return the COMPLETE corrected surface JSON only \u2014 valid JSON, a top-level \"surface\" "
                          "name and a \"root\" node, no prose.\n\n")
        + reply;
}

QString VarnelithCoreModel::fixPrompt(const QString& reply, const QStringList& problems)
{
    // Each problem goes on its own line, and the reply comes last after a blank line.
    return QStringLiteral("Fix this Corvanelle surface JSON. The validator reported:\n") + problems.join(QLatin1Char('\n'))
        + QStringLiteral("\nReturn the corrected surface JSON only, with no prose and no markdown fences.\n"
                         "Keep the original structure and content: change only what the errors require, and do not "
                         "remove, empty, or simplify nodes.\n\n")
        + reply;
}

namespace {

// One chat turn in a session of its own. Throws CancellationError when `stop`
// fired, else whatever the runtime threw.
QString chatTurn(const std::shared_ptr<const llm::ModelContainer>& container, const QString& prompt,
                 const StopCheck& stop)
{
    try {
        // Default settings, and each call starts a fresh session, so an earlier turn never shapes
        // this one.
        llm::ChatSession session(container, VarnelithCoreModel::builderSystemText().toStdString(),
                                 llm::GenerationSettings{});
        return VarnelithCoreModel::cleanedReply(session.respond(prompt.toStdString(), stop));
    } catch (const llm::LLMError& e) {
        // Only a stop is translated here; `throw;` rethrows every other runtime error as the same
        // object.
        if (e.kind() == llm::LLMError::Case::stopped)
            throw CancellationError();
        throw;
    }
}

}  // namespace

QString VarnelithCoreModel::generate(const QString& prompt, const StopCheck& stop) const
{
    try {
        // CancellationError is caught first so a stop passes through as is instead of being
        // wrapped by the general handler below.
        return chatTurn(container, prompt, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        throw VarnelithCoreError::generationFailed(QString::fromUtf8(e.what()));
    }
}

std::optional<QString> VarnelithCoreModel::completeSurface(const QString& reply, const StopCheck& stop) const
{
    QString completed;
    // The reply to complete is sent with completionPrompt's instructions, in a new session.
    try {
        completed = chatTurn(container, completionPrompt(reply), stop);
    } catch (const CancellationError&) {
        throw;  // a stopped request ends as stopped, not as an unreadable reply
    } catch (const std::exception& error) {
        // A failed repair is not fatal: the caller gets no result and can report the reply as
        // unreadable.
        qCWarning(lcAI, "Could not complete the page surface: %s", error.what());
        return std::nullopt;
    }
    // The model's own text goes on, not the reader's repaired form.
    if (!lenientJSONObject(completed))
        return std::nullopt;
    // The text is returned exactly as the model wrote it, once lenientJSONObject accepts it.
    return completed;
}

QString VarnelithCoreModel::fixSurface(const QString& reply, const QStringList& problems, const StopCheck& stop) const
{
    try {
        // Unlike completeSurface, a failure here throws generationFailed rather than returning
        // nothing.
        return chatTurn(container, fixPrompt(reply, problems), stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        throw VarnelithCoreError::generationFailed(QString::fromUtf8(e.what()));
    }
}
