// AI edits of the open project and the user's decision on a proposed full
// replacement. Generation runs on the generator's pool; every step that
// touches state is a continuation on the main thread.
#include "state/edits/EditsController.h"

#include "ai/VarnelithAIError.h"
#include "ai/VarnelithGenerator.h"
#include "common/Logging.h"
#include "state/PreviewSession.h"
#include "project/ProjectManager.h"
#include "project/WebsiteExport.h"
#include "state/AppState.h"
#include "state/BuilderInstructions.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"
#include "state/editor/EditorController.h"

#include <QPromise>

#include <memory>

namespace {

// Gives the generator the local path of the optional resource URL. No URL gives no path, and a URL
// that is not a local file gives the empty string that toLocalFile returns for it.
std::optional<QString> resourcePath(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return url->toLocalFile();
}

// The same text serves as status line and chat message on every path where the kept project has
// vanished, so the two always match.
QString goneText(const QString& name)
{
    return QStringLiteral("The project “") + name + QStringLiteral("” no longer exists — cancelled.");
}

// The project still on disk under its name and in the same folder. A project
// deleted or renamed while the model worked is gone: writing into its old
// folder would recreate it without its manifest.
std::optional<AppProject> stillOnDisk(const AppProject& kept)
{
    std::optional<AppProject> found = ProjectManager::project(kept.name);
    if (!found || found->path() != kept.path())
        return std::nullopt;
    return found;
}

// The conflict a failed generation carries, if that is what it is.
std::optional<VarnelithAIError> conflictOf(const std::exception_ptr& error)
{
    // Rethrowing is how the stored exception's type is inspected. Only a preservation conflict
    // that carries a replacement is returned; any other error, including a conflict without a
    // replacement, gives nullopt, and the caller then reports it as an ordinary failure. Callers
    // pass only a non-null pointer.
    try {
        std::rethrow_exception(error);
    } catch (const VarnelithAIError& e) {
        if (e.kind() == VarnelithAIError::Case::preservationConflict && e.replacement())
            return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Starts the chat reply of a failed generation or write, while the status line gets the bare
// description.
const QString kFailedPrefix = QStringLiteral("I couldn’t apply that change: ");

// One line per file the project store would not write, so nothing a reply
// proposed vanishes without a word.
QString skippedText(const QStringList& refusals)
{
    // No refusals give an empty string, which withSkipped treats as nothing to append.
    QStringList lines;
    for (const QString& refusal : refusals)
        lines << QStringLiteral("Skipped ") + refusal + QLatin1Char('.');
    return lines.join(QLatin1Char('\n'));
}

// A reply, then the skipped files after an empty line.
QString withSkipped(const QString& text, const QString& skipped)
{
    // For example, "Done." with "Skipped a.php." becomes "Done.", an empty line, then "Skipped
    // a.php."; with an empty skipped text it stays "Done.".
    return skipped.isEmpty() ? text : text + QStringLiteral("\n\n") + skipped;
}

}  // namespace

// Holds references only. Every referenced object must outlive this controller.
EditsController::EditsController(AppState& state, EditorController& editor, VarnelithGenerator& generator,
                                 ServerFlow& server, SourceStore& sources, PreviewSession& preview, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_editor(editor),
      m_generator(generator),
      m_server(server),
      m_sources(sources),
      m_preview(preview)
{
}

QString EditsController::providerLabel(AIProviderOption provider)
{
    // The switch covers each provider value; the empty string after it is reached only by a value
    // outside them.
    switch (provider) {
    case AIProviderOption::varnelithCore: return QStringLiteral("VarnelithCore");
    case AIProviderOption::foundation: return QStringLiteral("the system language model");
    case AIProviderOption::privateCloud: return QStringLiteral("the large language model");
    case AIProviderOption::coreAI: return QStringLiteral("the model bundle");
    }
    return {};
}

void EditsController::reportDecision(const QString& status, const QString& message)
{
    // Status first, then the assistant's chat message, so both show the same decision.
    m_state.setStatusLine(status);
    m_state.appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, message));
}

void EditsController::refreshAfterGeneratedFiles(bool reloadEditor)
{
    // The user may have opened another project meanwhile: the page bar shows
    // the open project's pages, never the written one's.
    if (const std::optional<AppProject> open = m_state.activeProject()) {
        // Sources are reloaded before the page list, so the list and the source browser describe
        // the same disk state.
        m_sources.reload(*open);
        const QStringList listed = ProjectManager::pages(*open);
        m_state.setPages(listed);
        // When the current page is gone, for example "blog" with pages [about, contact], the first
        // listed page ("about") becomes current; an empty list falls back to "index".
        if (!listed.contains(m_state.currentPage()))
            m_state.setCurrentPage(listed.isEmpty() ? QStringLiteral("index") : listed.first());
    }
    // A fresh UUID changes the reload id, which makes the previews reload even when no page name
    // changed.
    m_preview.setReloadID(QUuid::createUuid());
    if (reloadEditor)
        m_editor.reloadEditorSurface();
}

QStringList EditsController::writeGeneratedResult(const AppProject& kept, const GenerationResult& result,
                                          const QString& nothingWritten, const GeneratedWriteReport& report,
                                          QString* skipped)
{
    // Checked after generation, because the project may have been renamed or deleted while the
    // model worked.
    const std::optional<AppProject> target = stillOnDisk(kept);
    if (!target) {
        report(goneText(kept.name), goneText(kept.name));
        return {};
    }
    // A waiting editor save would otherwise land over the generated page later.
    m_editor.flushPendingEditorSave();
    QStringList written;
    QStringList refusals;
    // Refusals gathered before an exception are still listed in the failure message.
    try {
        written = ProjectManager::writeGeneratedFiles(result.files, *target, &refusals);
    } catch (const std::exception& e) {
        const QString description = StatusText::errorDescription(e);
        qCWarning(lcState) << "Writing generated files failed:" << description;
        report(description, withSkipped(kFailedPrefix + description, skippedText(refusals)));
        return {};
    }
    // An empty result means every outcome was already reported. Callers rely on this and return
    // without replying again.
    if (written.isEmpty()) {
        report(nothingWritten, withSkipped(nothingWritten, skippedText(refusals)));
        return {};
    }
    // Filled only when files were written; on the other paths the skipped lines are already part
    // of the reported message.
    if (skipped)
        *skipped = skippedText(refusals);
    refreshAfterGeneratedFiles(true);
    return written;
}

QFuture<QString> EditsController::generateEdit(const QString& prompt, ChatIntent intent)
{
    // The promise is shared with the continuation, which settles it long after this function
    // returns.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> operation = promise->future();
    promise->start();
    // Adds exactly one result and finishes the future. Every path below calls it exactly once,
    // either directly or through writeGeneratedResult's report.
    const auto reply = [promise](const QString& text) {
        promise->addResult(text);
        promise->finish();
    };

    const std::optional<AppProject> open = m_state.activeProject();
    if (!open) {
        reply(QStringLiteral("Create or select a project first."));
        return operation;
    }
    // A prompt that is not website work is answered at once, without calling the generator or
    // changing the status line.
    if (!WebsiteExport::isWebsiteWork(prompt)) {
        reply(BuilderInstructions::outOfScopeReply());
        return operation;
    }
    // The project and page are copied now. The continuation writes to these copies, so opening
    // another project or page during generation cannot redirect the write.
    const AppProject kept = *open;
    const QString page = m_state.currentPage();
    m_state.setStatusLine(QStringLiteral("Generating with ") + providerLabel(m_state.aiProvider()) + QStringLiteral("…"));

    // The final false is the argument that retryWithPreservation passes as true; the two requests
    // differ in nothing else.
    const QFuture<GenerationResult> awaited = m_generator.generateProjectEdit(
        prompt, kept, m_state.aiProvider(), resourcePath(m_state.coreAIResourceURL()), page, intent, false);
    // Cancelling the returned future cancels the generation.
    StateAsync::forwardCancellation(this, operation, awaited);
    StateAsync::whenSettled(this, awaited, [this, reply, kept, page, prompt, intent](QFuture<GenerationResult> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            // A conflict writes nothing. It stores the user's pending choice with everything a
            // retry or an apply needs, then replies.
            if (const std::optional<VarnelithAIError> conflict = conflictOf(error)) {
                PreservationChoice choice;
                choice.projectName = kept.name;
                choice.page = page;
                choice.verb = conflict->verb();
                choice.prompt = prompt;
                choice.intent = intent;
                choice.replacement = *conflict->replacement();
                m_state.setPendingPreservationChoice(choice);
                m_state.setStatusLine(QStringLiteral("The model proposed a full redesign — your decision."));
                reply(QStringLiteral("The model proposed replacing this page instead of ") + choice.verb
                      + QStringLiteral(" it — choose how to continue."));
                return;
            }
            const QString description = StatusText::errorDescription(error);
            qCWarning(lcState) << "Generating an edit failed:" << description;
            m_state.setStatusLine(description);
            reply(kFailedPrefix + description);
            return;
        }
        const GenerationResult result = finished.result();
        QString skipped;
        const QStringList written = writeGeneratedResult(
            kept, result, QStringLiteral("No safe project files were changed."),
            [this, reply](const QString& status, const QString& message) {
                m_state.setStatusLine(status);
                reply(message);
            },
            &skipped);
        // The report callback has already set the status and replied.
        if (written.isEmpty())
            return;
        // For example, written [index.php, style.css] with the server stopped and a provider note
        // gives "Updated index.php, style.css. Preview is stopped. · Large language model used".
        QString status = QStringLiteral("Updated ") + written.join(QStringLiteral(", "));
        if (!m_server.serverRunning())
            status += QStringLiteral(". Preview is stopped.");
        if (result.providerNote)
            status += QStringLiteral(" · Large language model used");
        m_state.setStatusLine(status);
        QString text = withSkipped(result.summary + QStringLiteral(" Page: ") + page + QLatin1Char('.'), skipped);
        if (result.providerNote)
            text += QStringLiteral("\n\n") + *result.providerNote;
        reply(text);
    });
    return operation;
}

void EditsController::applyPreservationChoice(PreservationChoice choice)
{
    // Cleared first, so the decision prompt goes away even when applying fails.
    m_state.setPendingPreservationChoice(std::nullopt);
    // Looked up by name alone, because a choice keeps only the project's name.
    const std::optional<AppProject> target = ProjectManager::project(choice.projectName);
    if (!target) {
        reportDecision(goneText(choice.projectName), goneText(choice.projectName));
        return;
    }
    m_editor.flushPendingEditorSave();
    QStringList written;
    QStringList refusals;
    try {
        written = ProjectManager::writeGeneratedFiles(choice.replacement.files, *target, &refusals);
    } catch (const std::exception& e) {
        const QString description = StatusText::errorDescription(e);
        qCWarning(lcState) << "Applying a redesign failed:" << description;
        reportDecision(description, withSkipped(QStringLiteral("I couldn’t apply the redesign: ") + description,
                                                skippedText(refusals)));
        return;
    }
    if (written.isEmpty()) {
        const QString text = QStringLiteral("The redesign didn’t contain any safe changes.");
        reportDecision(text, withSkipped(text, skippedText(refusals)));
        return;
    }
    const std::optional<AppProject> open = m_state.activeProject();
    // The editor reloads only when the redesigned project is still the open one. The open
    // project's lists and the previews are refreshed either way.
    refreshAfterGeneratedFiles(open && open->name == choice.projectName);
    reportDecision(QStringLiteral("Applied the redesign."),
                   withSkipped(QStringLiteral("Applied the replacement page — this was an intentional full redesign."),
                               skippedText(refusals)));
}

QFuture<void> EditsController::retryWithPreservation(PreservationChoice choice)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> task = promise->future();
    promise->start();
    // The choice is cleared before anything can fail, as in applyPreservationChoice.
    m_state.setPendingPreservationChoice(std::nullopt);
    // With no open project, the future finishes without any message.
    if (!m_state.activeProject()) {
        promise->finish();
        return task;
    }
    const std::optional<AppProject> target = ProjectManager::project(choice.projectName);
    if (!target) {
        reportDecision(goneText(choice.projectName), goneText(choice.projectName));
        promise->finish();
        return task;
    }
    // Stays set until the `end` callback clears it, which every outcome of the continuation
    // reaches.
    m_state.setIsRetryingPreservation(true);
    const QFuture<GenerationResult> awaited = m_generator.generateProjectEdit(
        choice.prompt, *target, m_state.aiProvider(), resourcePath(m_state.coreAIResourceURL()), choice.page, choice.intent, true);
    StateAsync::forwardCancellation(this, task, awaited);
    StateAsync::whenSettled(this, awaited, [this, promise, choice, kept = *target](QFuture<GenerationResult> finished) {
        // The single exit of the continuation. It is also passed as writeGeneratedResult's report,
        // so that a refused write also clears the retry flag and finishes the future.
        const auto end = [&](const QString& status, const QString& message) {
            reportDecision(status, message);
            m_state.setIsRetryingPreservation(false);
            promise->finish();
        };
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            const QString description = StatusText::errorDescription(error);
            qCWarning(lcState) << "Retrying with preservation failed:" << description;
            end(description, kFailedPrefix + description);
            return;
        }
        QString skipped;
        // An empty list means `end` already ran inside writeGeneratedResult.
        if (writeGeneratedResult(kept, finished.result(), QStringLiteral("No safe files were changed."), end, &skipped)
                .isEmpty())
            return;
        end(QStringLiteral("Applied with preservation framing."),
            withSkipped(finished.result().summary + QStringLiteral(" Page: ") + choice.page + QLatin1Char('.'), skipped));
    });
    return task;
}

void EditsController::cancelPreservationChoice()
{
    // Nothing was written while the choice was pending, so cancelling only clears it and reports.
    m_state.setPendingPreservationChoice(std::nullopt);
    reportDecision(QStringLiteral("Cancelled — page unchanged."), QStringLiteral("Cancelled — your page is unchanged."));
}
