/*
 * Converts the worker's result to and from the JSON object that `result.json` holds.
 */
#include "ai/AIWorkerResult.h"

#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

nlohmann::json AIWorkerResult::toJson() const
{
    return {{"ok", ok}, {"content", content.toStdString()}, {"error", error.toStdString()}};
}

std::optional<AIWorkerResult> AIWorkerResult::fromJson(const nlohmann::json& value)
{
    if (!value.is_object() || !value.contains("ok") || !value.contains("content") || !value.contains("error"))
        return std::nullopt;
    const auto ok = JsonDecode::boolean(value.at("ok"));
    const auto content = JsonDecode::string(value.at("content"));
    const auto error = JsonDecode::string(value.at("error"));
    // One wrong type among the three rejects the whole result, which run then treats as a worker
    // that left no readable result.
    if (!ok || !content || !error)
        return std::nullopt;
    return AIWorkerResult{*ok, *content, *error};
}
