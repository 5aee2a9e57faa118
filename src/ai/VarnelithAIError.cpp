/*
 * Builds the user-facing AI errors, one factory per Case. Most carry fixed text. The two
 * "unavailable" cases wrap a caller's detail in the message and also keep it in detail(). A
 * preservation conflict keeps its verb and the replacement result. A context overflow crosses from
 * the worker as text: contextOverflowDetail writes it, parseContextOverflow reads it back into a
 * ContextOverflow, and onDeviceContextLimitReached picks the wording from what was recovered.
 */
#include "ai/VarnelithAIError.h"

#include "surface/SurfaceError.h"

// The detail is kept bare as well as inside the message, so callers can read it without taking the
// sentence apart.
VarnelithAIError VarnelithAIError::foundationUnavailable(const QString& detail)
{
    VarnelithAIError e(Case::foundationUnavailable,
                       QStringLiteral("The system language models are unavailable: ") + detail + QLatin1Char('.'));
    e.m_detail = detail;
    return e;
}

VarnelithAIError VarnelithAIError::varnelithCoreUnavailable(const QString& detail)
{
    VarnelithAIError e(Case::varnelithCoreUnavailable,
                       QStringLiteral("VarnelithCore is unavailable: ") + detail + QLatin1Char('.'));
    e.m_detail = detail;
    return e;
}

// The verb is stored in m_detail, which is why verb() and detail() return the same string.
VarnelithAIError VarnelithAIError::preservationConflict(const QString& verb, const GenerationResult& replacement)
{
    VarnelithAIError e(Case::preservationConflict,
                       QStringLiteral("The model wanted to replace the whole page instead of editing it."));
    e.m_detail = verb;
    e.m_replacement = replacement;
    return e;
}

VarnelithAIError VarnelithAIError::privateCloudUnavailable()
{
    return {Case::privateCloudUnavailable,
            QStringLiteral("The large language model is unavailable. Check its model folder at "
                           "~/.local/share/Varnelith/LargeModel.")};
}

VarnelithAIError VarnelithAIError::coreAIModelMissing()
{
    return {Case::coreAIModelMissing,
            QStringLiteral("Choose an exported model bundle folder in Settings before using this provider.")};
}

VarnelithAIError VarnelithAIError::coreAIAdapterUnavailable()
{
    return {Case::coreAIAdapterUnavailable,
            QStringLiteral("This model bundle is detected and available to Varnelith, but it needs a "
                           "model-specific native inference adapter before it can generate app edits.")};
}

// The page writer's refusal, said in the writer's words.
VarnelithAIError VarnelithAIError::varnelithCoreInvalidOutput()
{
    // The text comes from SurfaceError, so this error and the writer's own refusal always read
    // alike.
    return {Case::varnelithCoreInvalidOutput, SurfaceError::invalidOutput().message()};
}

VarnelithAIError VarnelithAIError::noSafeChanges()
{
    return {Case::noSafeChanges,
            QStringLiteral("The model did not return a safe project edit. Try describing one small change.")};
}

VarnelithAIError VarnelithAIError::varnelithCoreUnparseable()
{
    return {Case::varnelithCoreUnparseable,
            QStringLiteral("The model's answer was not valid surface JSON, even after a repair attempt. "
                           "Try rephrasing, or start a fresh page.")};
}

// Example: window 4096 with prompt 5000 gives "contextSizeExceeded prompt=5000 window=4096". With
// no prompt size it gives "contextSizeExceeded reply window=4096".
QString VarnelithAIError::contextOverflowDetail(int window, const std::optional<int>& promptTokens)
{
    return QStringLiteral("contextSizeExceeded")
        + (promptTokens ? QStringLiteral(" prompt=%1").arg(*promptTokens) : QStringLiteral(" reply"))
        + QStringLiteral(" window=%1").arg(window);
}

std::optional<VarnelithAIError::ContextOverflow> VarnelithAIError::parseContextOverflow(const QString& detail)
{
    // Split on spaces with empty parts skipped, so doubled spaces do no harm. Only an exact first
    // word marks an overflow, and any other text yields none.
    const QStringList words = detail.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first() != QLatin1String("contextSizeExceeded"))
        return std::nullopt;
    ContextOverflow overflow;
    // Words that are not recognised, such as "reply", are ignored. A repeated key keeps its last
    // readable value.
    for (const QString& word : words.mid(1)) {
        bool ok = false;
        if (word.startsWith(QLatin1String("prompt="))) {
            // Seven is the length of "prompt=". A number that fails to parse leaves the field at
            // its default.
            const int tokens = word.mid(7).toInt(&ok);
            if (ok)
                overflow.promptTokens = tokens;
        } else if (word.startsWith(QLatin1String("window="))) {
            // Seven is the length of "window=".
            const int tokens = word.mid(7).toInt(&ok);
            if (ok)
                overflow.window = tokens;
        }
    }
    // A marker with no readable fields still counts as an overflow, with window 0 and no prompt
    // size, so it falls to the generic wording.
    return overflow;
}

VarnelithAIError VarnelithAIError::onDeviceContextLimitReached()
{
    // Window 0 and no prompt size always select the last, generic branch below.
    return onDeviceContextLimitReached(ContextOverflow(), 0);
}

VarnelithAIError VarnelithAIError::onDeviceContextLimitReached(const ContextOverflow& overflow, int requestBytes)
{
    // There is no project-context control: what the user can do is name a
    // model with more room, or add the large one the request would go to.
    const QString remedy = QStringLiteral("use a system model with a larger context window, or add the large language "
                                          "model at ~/.local/share/Varnelith/LargeModel.");
    // Window 0 means the size was not told, so the sentence leaves the number out.
    const QString window = overflow.window > 0
        ? QStringLiteral("the system model’s context window of %1 tokens").arg(overflow.window)
        : QStringLiteral("the system model’s context window");
    QString text;
    // Subtracting the request's UTF-8 bytes, an upper bound on its tokens, isolates the project
    // context. Example: window 4096, prompt 5000, request 600 gives 4400 ≥ 4096, so the context
    // alone fills the window. With a request of 1000 the result is 4000, so the text falls to the
    // next branch and asks for a shorter request.
    if (overflow.window > 0 && overflow.promptTokens && *overflow.promptTokens - requestBytes >= overflow.window)
        text = QStringLiteral("The project context alone fills ") + window + QStringLiteral(", so no request fits: ")
            + remedy;
    else if (overflow.promptTokens)
        text = QStringLiteral("This request and its project context do not fit in ") + window
            + QStringLiteral(". Shorten the request, ") + remedy;
    else if (overflow.window > 0)
        text = QStringLiteral("The reply did not fit in ") + window + QStringLiteral(". Ask for a smaller change, ")
            + remedy;
    else
        text = QStringLiteral("This request does not fit in ") + window + QStringLiteral(": ") + remedy;
    // A prompt size with window 0 takes the second branch, and a window with no prompt size blames
    // the reply.
    return {Case::onDeviceContextLimitReached, text};
}
