/*
 * Checks three things: that RightTab values map to and from their exact labels, that allCases
 * lists every tab in tab-bar order with none equal under hashing, and that ChatMessage equality
 * counts the id as well as the role.
 */
#include "state/ChatMessage.h"
#include "ui/common/RightTab.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(RightTab, OnlyTheExactLabelNamesATab)
{
    struct Case {
        const char* raw;
        std::optional<RightTab> tab;
    };
    const Case cases[] = {
        {"Database", RightTab::database}, {"Design", RightTab::design}, {"Preview", RightTab::preview},
        {"Editor", RightTab::editor},     {"Header", RightTab::header}, {"Footer", RightTab::footer},
        {"Source", RightTab::source},     {"Settings", RightTab::settings},
        {"preview", std::nullopt},        {"", std::nullopt},           {"Previews", std::nullopt},
        {" Preview", std::nullopt},       {"PREVIEW", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // Only an exact match gives a tab. Lower case, all caps, a leading space, a plural or
        // empty text all give nullopt.
        EXPECT_EQ(RightTabs::fromRawValue(QString::fromUtf8(c.raw)), c.tab);
        if (c.tab) {
            // For each named tab, rawValue must give back the very label it was parsed from.
            EXPECT_EQ(RightTabs::rawValue(*c.tab), QString::fromUtf8(c.raw));
        }
    }
}

TEST(RightTab, TabBarOrderAndHashing)
{
    QStringList labels;
    for (RightTab tab : RightTabs::allCases())
        labels << RightTabs::rawValue(tab);
    EXPECT_EQ(labels, (QStringList{"Database", "Design", "Preview", "Editor", "Header", "Footer", "Source", "Settings"}));
    const QSet<RightTab> set(RightTabs::allCases().begin(), RightTabs::allCases().end());
    // Eight entries surviving in the set show that no two tabs hash and compare as equal.
    EXPECT_EQ(set.size(), 8);
}

TEST(ChatMessageIdentity, LinesDifferingOnlyByIdAreDifferent)
{
    const ChatMessage first = ChatMessage::make(ChatMessage::Role::user, QStringLiteral("hello"));
    const ChatMessage second = ChatMessage::make(ChatMessage::Role::user, QStringLiteral("hello"));
    // Two messages made with the same role and text still get different ids, so they compare
    // unequal.
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first == second);
    ChatMessage copy = first;
    EXPECT_TRUE(copy == first);
    copy.role = ChatMessage::Role::assistant;
    EXPECT_FALSE(copy == first);
}
