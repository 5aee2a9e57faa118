#pragma once

// What the model benchmarks share: wall-clock seconds, and a random-weight
// folder in the 0.5B qwen2 shapes written by the test model kit.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace BenchModelKit {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Needs python3 with numpy; `format` is the kit's weight format ("q4", "q8", …).
inline bool writeKitFolder(const std::filesystem::path& folder, const std::string& format)
{
    const nlohmann::json script = {{"rules", nlohmann::json::array()}, {"default", "{}"},
                                   {"weights", format},             {"shape", "qwen2-0.5b"},
                                   {"random_seed", 20261213},       {"context_window", 32768}};
    QProcess kit;
    kit.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(VARNELITH_SOURCE_DIR "/tests/llm/reference/model_kit.py"),
               QString::fromStdString(folder.string())});
    kit.write(QByteArray::fromStdString(script.dump()));
    kit.closeWriteChannel();
    kit.waitForFinished(-1);
    if (kit.exitStatus() != QProcess::NormalExit || kit.exitCode() != 0) {
        std::fprintf(stderr, "model_kit.py failed: %s\n", kit.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace BenchModelKit
