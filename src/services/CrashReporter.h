#pragma once

// The crash reporter as the application shell calls it. Reporting itself is
// not built yet; installing is already once per process, as callers expect.
class CrashReporter {
public:
    // Safe to call any number of times; only the first call counts.
    static void install();
    static bool isInstalled();
};
