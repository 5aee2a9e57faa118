/*
 * Checks the message built by each VarnelithAIError factory, and that a preservation conflict
 * keeps the verb and replacement it was made with. Each case compares errorDescription with the
 * expected text, and what() with that text's UTF-8 bytes.
 */
#include "ai/VarnelithAIError.h"

#include <gtest/gtest.h>

TEST(VarnelithAIError, Messages)
{
    using E = VarnelithAIError;
    // The "detail with period" case shows that the message always adds its own period, even after
    // one already in the detail. The three detailed context cases differ only in the pair's second
    // value: 5000 gives the project-alone text, 4100 the request text, and nullopt the reply text.
    // The form without arguments names no window size.
    struct Case {
        const char* name;
        E error;
        QString message;
    } cases[] = {
        {"foundation", E::foundationUnavailable(QStringLiteral("not ready")),
         QStringLiteral("The system language models are unavailable: not ready.")},
        {"foundation detail with period", E::foundationUnavailable(QStringLiteral("x.")),
         QStringLiteral("The system language models are unavailable: x..")},
        {"core", E::varnelithCoreUnavailable(QStringLiteral("no folder")),
         QStringLiteral("VarnelithCore is unavailable: no folder.")},
        {"conflict", E::preservationConflict(QStringLiteral("editing"), {}),
         QStringLiteral("The model wanted to replace the whole page instead of editing it.")},
        {"pcc", E::privateCloudUnavailable(),
         QStringLiteral("The large language model is unavailable. Check its model folder at "
                        "~/.local/share/Varnelith/LargeModel.")},
        {"coreai missing", E::coreAIModelMissing(),
         QStringLiteral("Choose an exported model bundle folder in Settings before using this provider.")},
        {"coreai adapter", E::coreAIAdapterUnavailable(),
         QStringLiteral("This model bundle is detected and available to Varnelith, but it needs a model-specific "
                        "native inference adapter before it can generate app edits.")},
        {"invalid output", E::varnelithCoreInvalidOutput(),
         QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files.")},
        {"no safe changes", E::noSafeChanges(),
         QStringLiteral("The model did not return a safe project edit. Try describing one small change.")},
        {"unparseable", E::varnelithCoreUnparseable(),
         QStringLiteral("The model's answer was not valid surface JSON, even after a repair attempt. Try "
                        "rephrasing, or start a fresh page.")},
        {"context, nothing told", E::onDeviceContextLimitReached(),
         QStringLiteral("This request does not fit in the system model\u2019s context window: use a system model with "
                        "a larger context window, or add the large language model at "
                        "~/.local/share/Varnelith/LargeModel.")},
        {"context filled by the project alone", E::onDeviceContextLimitReached({4096, 5000}, 30),
         QStringLiteral("The project context alone fills the system model\u2019s context window of 4096 tokens, so no "
                        "request fits: use a system model with a larger context window, or add the large language "
                        "model at ~/.local/share/Varnelith/LargeModel.")},
        {"context filled with the request's words", E::onDeviceContextLimitReached({4096, 4100}, 30),
         QStringLiteral("This request and its project context do not fit in the system model\u2019s context window "
                        "of 4096 tokens. Shorten the request, use a system model with a larger context window, or add "
                        "the large language model at ~/.local/share/Varnelith/LargeModel.")},
        {"the reply ran out of room", E::onDeviceContextLimitReached({4096, std::nullopt}, 30),
         QStringLiteral("The reply did not fit in the system model\u2019s context window of 4096 tokens. Ask for a "
                        "smaller change, use a system model with a larger context window, or add the large language "
                        "model at ~/.local/share/Varnelith/LargeModel.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message) << c.name;
        EXPECT_STREQ(c.error.what(), c.message.toUtf8().constData()) << c.name;
    }
}

TEST(VarnelithAIError, CarriesItsValues)
{
    // A replacement with one file, index.php, that the conflict must hand back unchanged.
    GenerationResult replacement{QStringLiteral("s"), {{QStringLiteral("index.php"), QStringLiteral("x")}}, {}};
    const auto conflict = VarnelithAIError::preservationConflict(QStringLiteral("adding to"), replacement);
    // kind reports which factory made the error.
    EXPECT_EQ(conflict.kind(), VarnelithAIError::Case::preservationConflict);
    EXPECT_EQ(conflict.verb(), QStringLiteral("adding to"));
    ASSERT_TRUE(conflict.replacement());
    // Compared by value, so the whole GenerationResult must survive inside the error.
    EXPECT_EQ(*conflict.replacement(), replacement);
}
