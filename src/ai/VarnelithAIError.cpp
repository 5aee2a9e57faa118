#include "ai/VarnelithAIError.h"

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

VarnelithAIError VarnelithAIError::surfaceRejected(const QStringList& problems)
{
    QString message = QStringLiteral("The page wasn't saved — ")
        + problems.mid(0, 3).join(QStringLiteral(" · "));
    if (problems.size() > 3)
        message += QStringLiteral(" — and %1 more").arg(problems.size() - 3);
    message += QLatin1Char('.');
    VarnelithAIError e(Case::surfaceRejected, message);
    e.m_problems = problems;
    return e;
}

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

VarnelithAIError VarnelithAIError::varnelithCoreInvalidOutput()
{
    return {Case::varnelithCoreInvalidOutput,
            QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files.")};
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

VarnelithAIError VarnelithAIError::onDeviceContextLimitReached()
{
    return {Case::onDeviceContextLimitReached,
            QStringLiteral("This request is larger than the on-device model’s context window. The large "
                           "language model is not available, so shorten the request or select a smaller project "
                           "context.")};
}
