/*
 * Converts a worker job to and from the JSON object that `job.json` holds: toJson writes all four
 * keys, and fromJson reads them back one at a time, stopping at the first problem.
 */
#include "ai/AIWorkerJob.h"

#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

nlohmann::json AIWorkerJob::toJson() const
{
    return {{"instructions", instructions.toStdString()},
            {"prompt", prompt.toStdString()},
            {"mode", mode.toStdString()},
            {"pcc", pcc}};
}

std::optional<AIWorkerJob> AIWorkerJob::fromJson(const nlohmann::json& value, QString* error)
{
    // Sets the error text only when the caller passed a place for it, then yields the empty result
    // that every failure returns.
    auto fail = [&](const QString& why) -> std::optional<AIWorkerJob> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.is_object())
        return fail(QStringLiteral("The job is not a JSON object."));
    auto present = [&](const char* key) { return value.contains(key); };
    auto wrongType = [&](const char* key, const char* type) {
        return fail(QStringLiteral("The job’s “%1” is not %2.").arg(QLatin1String(key), QLatin1String(type)));
    };

    AIWorkerJob job;
    // The three text keys are checked in this order before pcc, so a job lacking both prompt and
    // pcc reports only that it has no “prompt”.
    for (auto [key, field] : {std::pair{"instructions", &job.instructions}, std::pair{"prompt", &job.prompt},
                              std::pair{"mode", &job.mode}}) {
        if (!present(key))
            return fail(QStringLiteral("The job has no “%1”.").arg(QLatin1String(key)));
        const auto text = JsonDecode::string(value.at(key));
        if (!text)
            return wrongType(key, "a string");
        *field = *text;
    }
    if (!present("pcc"))
        return fail(QStringLiteral("The job has no “pcc”."));
    const auto pcc = JsonDecode::boolean(value.at("pcc"));
    if (!pcc)
        return wrongType("pcc", "true or false");
    job.pcc = *pcc;
    return job;
}
