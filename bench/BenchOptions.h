#pragma once

// Every benchmark answers --help (or -h) with what it measures and how it is
// run, and refuses an argument it does not know, before it does any work.

#include <cstdio>
#include <cstring>
#include <optional>

namespace BenchOptions {

inline bool isHelp(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// For a benchmark that takes no arguments (at most `positional` plain ones):
// the exit status when the program should end here, 0 after --help, 2 after
// an argument it does not know.
inline std::optional<int> handle(int argc, char** argv, const char* usage, int positional = 0)
{
    int plain = 0;
    for (int i = 1; i < argc; ++i) {
        if (isHelp(argv[i])) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argv[i][0] == '-' || ++plain > positional) {
            std::fprintf(stderr, "unknown argument '%s'\n\n", argv[i]);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace BenchOptions
