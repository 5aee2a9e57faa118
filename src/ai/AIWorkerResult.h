#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The worker's answer to one job, as `result.json` carries it.
struct AIWorkerResult {
    bool ok = false;
    QString content;  // the reply when ok
    QString error;  // the failure text when not ok

    static AIWorkerResult success(const QString& content) { return {true, content, {}}; }
    static AIWorkerResult failure(const QString& error) { return {false, {}, error}; }

    nlohmann::json toJson() const;
    // Strict: each of the three keys with its JSON type, other keys ignored.
    static std::optional<AIWorkerResult> fromJson(const nlohmann::json& value);

    bool operator==(const AIWorkerResult&) const = default;
};
