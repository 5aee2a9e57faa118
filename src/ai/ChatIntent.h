#pragma once

#include <QString>
#include <optional>
#include <vector>

// The kind of change a chat request asks for. The generator turns `add`,
// `edit` and `delete` into an intent line of its prompt; a full-replacement
// decision keeps the intent of the request it came from.
class ChatIntent {
public:
    enum Value { general, add, edit, delete_, question };

    constexpr ChatIntent() = default;
    constexpr ChatIntent(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Exact, case-sensitive match of a raw value; nothing for any other text.
    static std::optional<ChatIntent> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The five cases in declaration order.
    static std::vector<ChatIntent> allCases();

private:
    Value m_value = general;
};

size_t qHash(ChatIntent intent, size_t seed = 0) noexcept;
