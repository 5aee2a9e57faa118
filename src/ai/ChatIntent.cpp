/*
 * Maps each chat intent to its raw text and back, and hashes an intent by that text.
 */
#include "ai/ChatIntent.h"

#include <QHash>

std::optional<ChatIntent> ChatIntent::fromRawValue(const QString& rawValue)
{
    // Searches allCases in order and compares the raw text exactly, so unknown or differently
    // cased text gives no intent.
    for (const ChatIntent intent : allCases())
        if (intent.rawValue() == rawValue)
            return intent;
    return std::nullopt;
}

QString ChatIntent::rawValue() const
{
    switch (m_value) {
    case general: return QStringLiteral("general");
    case add: return QStringLiteral("add");
    case edit: return QStringLiteral("edit");
    // `delete` is a C++ keyword, hence the underscore; the raw value keeps the word.
    case delete_: return QStringLiteral("delete");
    case question: return QStringLiteral("question");
    }
    return {};
}

std::vector<ChatIntent> ChatIntent::allCases()
{
    return {general, add, edit, delete_, question};
}

size_t qHash(ChatIntent intent, size_t seed) noexcept
{
    // Equal intents share their raw text and so share a hash.
    return qHash(intent.rawValue(), seed);
}
