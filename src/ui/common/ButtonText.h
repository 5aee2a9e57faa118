#pragma once

#include <QString>

// A user's own text (a project, page or column name) as a button, menu item
// or action must be given it: there a single "&" marks the next letter as the
// keyboard mnemonic and is not shown.
inline QString literalButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
