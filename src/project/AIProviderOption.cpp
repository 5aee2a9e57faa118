/*
 * Converts AIProviderOption to and from the string names used in JSON, and lists the options on
 * offer. fromRawValue finds a value by comparing each known value's rawValue, so the switch in
 * rawValue is the only name table. allCases leaves varnelithCore out unless
 * ProviderChoice::localModelDirectory() yields a value.
 */
#include "project/AIProviderOption.h"

#include "project/ProviderChoice.h"

#include <nlohmann/json.hpp>

namespace {
// This list is fixed and does not depend on allCases, so parsing accepts varnelithCore even when
// allCases omits it.
constexpr AIProviderOption::Value declarationOrder[] = {
    AIProviderOption::varnelithCore, AIProviderOption::foundation,
    AIProviderOption::privateCloud, AIProviderOption::coreAI};
}

std::optional<AIProviderOption> AIProviderOption::fromRawValue(const QString& rawValue)
{
    for (const auto value : declarationOrder)
        if (AIProviderOption(value).rawValue() == rawValue)
            return AIProviderOption(value);
    return std::nullopt;
}

QString AIProviderOption::rawValue() const
{
    switch (m_value) {
    case varnelithCore: return QStringLiteral("varnelithCore");
    case foundation: return QStringLiteral("foundation");
    case privateCloud: return QStringLiteral("privateCloud");
    case coreAI: return QStringLiteral("coreAI");
    }
    return {};
}

std::vector<AIProviderOption> AIProviderOption::allCases()
{
    if (ProviderChoice::localModelDirectory())
        return {varnelithCore, foundation, privateCloud, coreAI};
    return {foundation, privateCloud, coreAI};
}

void to_json(nlohmann::json& json, const AIProviderOption& option)
{
    json = option.rawValue().toStdString();
}

void from_json(const nlohmann::json& json, AIProviderOption& option)
{
    // Error ids 302 and 501 are nlohmann's type_error and other_error numbers.
    if (!json.is_string())
        throw nlohmann::json::type_error::create(302, "provider must be a string", &json);
    const auto parsed = AIProviderOption::fromRawValue(QString::fromStdString(json.get<std::string>()));
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown provider", &json);
    option = *parsed;
}
