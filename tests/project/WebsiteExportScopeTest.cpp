/*
 * Checks WebsiteExport::isWebsiteWork on sample requests in any letter case: plain questions and
 * jokes are not website work, while a mention of the page or a short run of letters inside a
 * longer word, such as "app" in "happy", is.
 */
#include "project/WebsiteExport.h"

#include <gtest/gtest.h>

TEST(WebsiteExport, IsWebsiteWork)
{
    struct Case {
        const char* text;
        bool work;
    };
    const Case cases[] = {
        {"", false},
        {"What is the capital of Peru?", false},
        {"Tell me a joke", false},
        {"Tell me a joke about my page", true},
        {"HELLO WORLD", false},
        {"Make it blue", true},
        {"Information please", true},
        {"I am happy", true},  // "app"
        {"quick question", true},  // "ui"
        {"my address", true},  // "add"
        {"WHY IS THE SKY BLUE", false},
        {"ÜBER CSS", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebsiteExport::isWebsiteWork(QString::fromUtf8(c.text)), c.work) << c.text;
}
