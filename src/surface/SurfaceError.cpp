#include "surface/SurfaceError.h"

SurfaceError SurfaceError::surfaceRejected(const QStringList& problems)
{
    QString message = QStringLiteral("The page wasn't saved — ")
        + problems.mid(0, 3).join(QStringLiteral(" · "));
    if (problems.size() > 3)
        message += QStringLiteral(" — and %1 more").arg(problems.size() - 3);
    message += QLatin1Char('.');
    SurfaceError e(Case::surfaceRejected, message);
    e.m_problems = problems;
    return e;
}

// Most surfaces reach the writer from the local model, so the text names it.
SurfaceError SurfaceError::invalidOutput()
{
    return {Case::invalidOutput,
            QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files.")};
}
