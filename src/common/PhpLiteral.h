#pragma once

#include <QString>

// Text placed into generated PHP source, so that php reads it back byte for byte.
namespace PhpLiteral {

// The body of a single-quoted literal. Backslashes first, so the ones put in
// front of quotes are not doubled again.
inline QString singleQuotedBody(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return escaped;
}

inline QString singleQuoted(const QString& value)
{
    return QLatin1Char('\'') + singleQuotedBody(value) + QLatin1Char('\'');
}

}  // namespace PhpLiteral
