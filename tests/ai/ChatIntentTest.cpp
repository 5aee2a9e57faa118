/*
 * Checks that ChatIntent lists its cases in declaration order with fixed raw strings, that
 * fromRawValue round-trips each case, that id() equals the raw value, that parsing is exact and
 * case-sensitive, and that equal intents collapse to one entry in a QSet.
 */
#include "ai/ChatIntent.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(ChatIntent, RawValuesInDeclarationOrder)
{
    QStringList raw;
    for (const ChatIntent intent : ChatIntent::allCases())
        raw << intent.rawValue();
    EXPECT_EQ(raw, (QStringList{"general", "add", "edit", "delete", "question"}));

    for (const ChatIntent intent : ChatIntent::allCases()) {
        EXPECT_EQ(ChatIntent::fromRawValue(intent.rawValue()), intent);
        EXPECT_EQ(intent.id(), intent.rawValue());
    }
    EXPECT_EQ(ChatIntent::fromRawValue(QStringLiteral("delete")), ChatIntent::delete_);
    // Only whole, exact strings parse: a different case, another word, an empty string or a
    // leading space all give an empty result.
    for (const char* other : {"Edit", "remove", "", " add"})
        EXPECT_FALSE(ChatIntent::fromRawValue(QString::fromUtf8(other))) << other;
}

TEST(ChatIntent, HashesByRawValue)
{
    const QSet<ChatIntent> set{ChatIntent::add, ChatIntent::add, ChatIntent::question};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(ChatIntent::question));
    EXPECT_FALSE(set.contains(ChatIntent::general));
}
