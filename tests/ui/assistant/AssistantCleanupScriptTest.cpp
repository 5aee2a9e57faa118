#include "support/TestSupport.h"
#include "ui/assistant/AssistantCleanupScript.h"

#include <gtest/gtest.h>

// The script put into the maker's chat page, pinned byte for byte, with and
// without a brand (whose words become an escaped pattern and a lower-case word).
TEST(AssistantCleanupScript, TextsMatchTheirFixtures)
{
    struct Case {
        const char* fixture;
        QString brand;
    } cases[] = {
        {"cleanup-no-brand.js", QString()},
        {"cleanup-two-word-brand.js", QStringLiteral(" Chat.Co  Plus ")},
    };
    for (const auto& c : cases)
        TestSupport::expectFixture(QStringLiteral("tests/ui/assistant/fixtures/") + QString::fromUtf8(c.fixture),
                                   assistantCleanupScript(c.brand).toUtf8());
}
