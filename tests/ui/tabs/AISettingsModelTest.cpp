/*
 * Checks the settings model on its own. The fixture gives it an availability function that reads
 * `missing`, and an export function that logs each call and returns the future of a fresh promise
 * that the test ends itself. Tests then change `missing` or end that promise and query the model,
 * so each expectation shows what the model reads when it is asked, not what it saw at
 * construction.
 */
#include "ui/tabs/AISettingsModel.h"

#include "ui/common/GuiTest.h"

#include <QObject>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Compared word for word with the model's notice text, so this copy and the model's wording must
// change together.
const QString notReadyText = QStringLiteral(
    "The system language model isn’t installed yet — add a system model folder at "
    "~/.local/share/Varnelith/SystemModel. Everything else in Varnelith works in the meantime.");

// A model over a switchable availability and an export the test ends by hand.
class SettingsModelTest : public ::testing::Test {
protected:
    // Runs before each test so that a Qt application exists for the context object and for the
    // event processing the export test relies on.
    void SetUp() override { GuiTest::ensureApplication("test_ui_tabs"); }

    AISettingsModel makeModel()
    {
        // Each call builds a new model over the same fixture fields. The lambdas capture `this`,
        // so a model must not outlive the fixture.
        return AISettingsModel(
            [this] { return missing; },
            [this](WebsiteExportKind kind, const QString& folder) {
                calls.append({kind, folder});
                // Each export replaces `promise`, so the test can end only the latest export's
                // future.
                promise = std::make_shared<QPromise<void>>();
                // start() puts the promise in the running state, so the model first sees an export
                // that has not ended.
                promise->start();
                return promise->future();
            },
            &context, [this] { ++changes; });
    }

    // Empty means available. Setting a reason makes the model's next answer the notice.
    std::optional<SystemModels::UnavailableReason> missing;
    QList<std::pair<WebsiteExportKind, QString>> calls;
    std::shared_ptr<QPromise<void>> promise;
    QObject context;
    // Counts calls of the change callback passed to the model.
    int changes = 0;
};

}  // namespace

TEST_F(SettingsModelTest, TheModelPartIsDecidedOnEveryQuestion)
{
    AISettingsModel model = makeModel();
    EXPECT_EQ(model.modelPart(), AISettingsModel::ModelPart::aiModelSection);
    EXPECT_EQ(model.noticeText(), QString());
    // Only the fixture field changes and nothing is called on the model, yet its answer flips:
    // availability is read on every call.
    missing = SystemModels::UnavailableReason::modelNotReady;
    EXPECT_EQ(model.modelPart(), AISettingsModel::ModelPart::notice);
    EXPECT_EQ(model.noticeText(), notReadyText);
    // noticeHeadline is static, so its text does not depend on availability.
    EXPECT_EQ(AISettingsModel::noticeHeadline(), QStringLiteral("The Assistant needs the system language model"));
    missing.reset();
    EXPECT_EQ(model.modelPart(), AISettingsModel::ModelPart::aiModelSection);

    // Only the chosen system model lights the first row.
    const std::pair<AIProviderOption, QPalette::ColorRole> tints[] = {
        {AIProviderOption::foundation, QPalette::Highlight},
        {AIProviderOption::varnelithCore, QPalette::PlaceholderText},
        {AIProviderOption::privateCloud, QPalette::PlaceholderText},
        {AIProviderOption::coreAI, QPalette::PlaceholderText},
    };
    // All four providers are checked; only foundation maps to Highlight.
    for (const auto& [provider, role] : tints)
        EXPECT_EQ(AISettingsModel::foundationRowTint(provider), role) << provider.rawValue().toStdString();
}

TEST_F(SettingsModelTest, ACancelledChooserChangesNothing)
{
    AISettingsModel model = makeModel();
    EXPECT_EQ(model.pendingExportKind(), WebsiteExportKind::html);
    model.requestExport(WebsiteExportKind::php);
    EXPECT_TRUE(model.presentExport());
    EXPECT_EQ(model.pendingExportKind(), WebsiteExportKind::php);
    EXPECT_FALSE(model.isExporting());
    // A nullopt folder stands for a dismissed chooser: the presentation closes, no export starts
    // and no call reaches the export function.
    model.handleExportFolder(std::nullopt);
    EXPECT_FALSE(model.presentExport());
    EXPECT_FALSE(model.isExporting());
    EXPECT_TRUE(calls.isEmpty());
    // The kind stays until the next request.
    EXPECT_EQ(model.pendingExportKind(), WebsiteExportKind::php);
}

TEST_F(SettingsModelTest, TheExportEndsHoweverItsFutureEnds)
{
    // The same flow runs once for each way a future can end. Each round uses a fresh model and
    // cleared calls, so the size of 1 refers to that round only.
    enum class Ending { finished, failed, cancelled };
    const std::pair<Ending, const char*> endings[] = {
        {Ending::finished, "finished"}, {Ending::failed, "failed"}, {Ending::cancelled, "cancelled"}};
    for (const auto& [ending, name] : endings) {
        SCOPED_TRACE(name);
        calls.clear();
        AISettingsModel model = makeModel();
        model.requestExport(WebsiteExportKind::html);
        model.handleExportFolder(QStringLiteral("/srv/out"));
        EXPECT_FALSE(model.presentExport());
        EXPECT_TRUE(model.isExporting());
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first(), std::make_pair(WebsiteExportKind::html, QStringLiteral("/srv/out")));

        // One pass of the event loop while the promise is only started must not end the export.
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.isExporting());  // still running
        switch (ending) {
        case Ending::finished:
            promise->finish();
            break;
        case Ending::failed:
            // An exception set before finish() makes the future end as failed.
            promise->setException(std::make_exception_ptr(std::runtime_error("disk full")));
            promise->finish();
            break;
        case Ending::cancelled:
            // Cancelling through the future and then finishing ends it as cancelled.
            promise->future().cancel();
            promise->finish();
            break;
        }
        // The model learns of the ending through the event loop, so the test waits up to 5000 ms
        // instead of checking at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isExporting(); }, 5000));
    }
}
