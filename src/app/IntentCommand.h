#pragma once

#include <QStringList>

// The command line's way to the intents: `varnelith intent …`,
// `varnelith entities …` and `varnelith shortcuts`. A running application
// answers over the session bus; without a display the command answers from
// a state of its own.
class IntentCommand {
public:
    // Whether the program's first argument names one of these commands.
    static bool handles(const char* firstArgument);
    // Runs the command under a QCoreApplication made by the caller; the exit
    // status: 0 done, 1 failed, 2 not understood.
    static int run(const QStringList& arguments);

    static const int usageError = 2;
};
