#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

// The language model a request uses. Stored in app.json by its raw value.
class AIProviderOption {
public:
    enum Value { varnelithCore, foundation, privateCloud, coreAI };

    constexpr AIProviderOption() = default;
    constexpr AIProviderOption(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Exact, case-sensitive match of a raw value; nothing for any other text.
    static std::optional<AIProviderOption> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // Looked up on every call: the local model is offered only while its folder exists.
    static std::vector<AIProviderOption> allCases();

private:
    Value m_value = foundation;
};

// JSON form: the raw value as one string; any other string fails to decode.
void to_json(nlohmann::json& json, const AIProviderOption& option);
void from_json(const nlohmann::json& json, AIProviderOption& option);
