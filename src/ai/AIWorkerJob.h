#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One request to the model worker, as `job.json` carries it.
struct AIWorkerJob {
    QString instructions;  // the session's system text
    QString prompt;
    QString mode;  // "generate" or "answer"; the worker treats both alike
    bool pcc = false;  // true: the large model; false: the system model

    nlohmann::json toJson() const;
    // Strict: each of the four keys with its JSON type, other keys ignored.
    // On failure `error` (when given) says what is wrong.
    static std::optional<AIWorkerJob> fromJson(const nlohmann::json& value, QString* error = nullptr);

    bool operator==(const AIWorkerJob&) const = default;
};
