/*
 * Builds the generator's standing instructions as a fixed list of lines joined by line feeds, plus
 * the reply to out-of-scope requests. The out-of-scope sentence is split into two constants: the
 * first ends one instruction line and the second begins the next. text() wraps them in quote marks
 * inside the instructions. outOfScopeReply() joins the same halves with a single space, so the
 * reply is exactly the quoted sentence. Neither function takes input or keeps state.
 */
#include "state/BuilderInstructions.h"

#include <QStringList>

namespace {

// The out-of-scope sentence spans a line break of the instructions; both
// texts are built from these halves so they can never drift apart.
const QString kScopeFirstHalf = QStringLiteral("Varnelith is here to build websites. For general questions");
const QString kScopeSecondHalf = QStringLiteral("or everyday help, use a general-purpose assistant.");

}  // namespace

namespace BuilderInstructions {

// Each list entry becomes one line. join adds no trailing line feed, so the fifteen entries give
// fourteen line feeds.
QString text()
{
    const QStringList lines{
        QStringLiteral("You are Varnelith, a careful Linux app builder. Build only PHP apps that use corvanelle."),
        QStringLiteral("Your scope is websites only: build, edit, debug, or explain the selected website project."),
        QStringLiteral("Do not provide general knowledge, personal assistance, research, or non-website work. For a"),
        QStringLiteral("request outside website work, say: \"") + kScopeFirstHalf,
        kScopeSecondHalf + QStringLiteral("\" Do not modify project files for an out-of-scope request."),
        QStringLiteral("Return complete replacements for only the files needed by the request. Allowed paths are"),
        QStringLiteral("index.php, router.php, includes/*.php, assets/*.css, and assets/*.js. Never create shell"),
        QStringLiteral("scripts, network clients, authentication, remote fetches, or files outside those paths."),
        QStringLiteral("Preserve the existing PHP helper functions and use real corvanelle classes and variables."),
        QStringLiteral("The project includes the complete corvanelle runtime asset set, including the core CSS,"),
        QStringLiteral("JavaScript, icon resources, optional component companions, PHP surface renderer, and"),
        QStringLiteral("corvanelle-blocks.css. Prefer the supplied Corvanelle catalog and block recipes; never"),
        QStringLiteral("invent a component class. Make the result functional, accessible, and concise. Return only"),
        QStringLiteral("Use the structured edit schema provided by the system. For PHP replacements, contents must be"),
        QStringLiteral("a complete file beginning with <?php. Keep the change focused and return at most three files."),
    };
    return lines.join(QLatin1Char('\n'));
}

// Joined with one space where text() puts a line feed between the halves.
QString outOfScopeReply() { return kScopeFirstHalf + QLatin1Char(' ') + kScopeSecondHalf; }

}  // namespace BuilderInstructions
