#include "PipelineCases.h"

#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreError.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "common/CancellationError.h"
#include "support/ModelKit.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "surface/SurfaceValidator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

using TestSupport::ModelKit;

namespace {

const char kUnexpected[] = R"({"surface": "Unexpected prompt", "root": {"type": "Text", "id": "unexpected"}})";

// The repair turns' rules of every case: each trigger is a whole prompt, so a
// turn gets its scripted reply only when the pipeline sent exactly that
// prompt (the fix prompt with the reply as it came and its first problems).
ModelKit::Script repairScript(const std::vector<PipelineCases::Case>& cases)
{
    ModelKit::Script script;
    for (const PipelineCases::Case& c : cases) {
        const QString reply = QString::fromStdString(c.reply);
        if (c.completion)
            script.rules.push_back({VarnelithCoreModel::completionPrompt(reply).toStdString(), *c.completion});
        if (c.fix) {
            const QStringList problems = SurfaceValidator::validateSurfaceJSON(reply).value_or(QStringList());
            script.rules.push_back({VarnelithCoreModel::fixPrompt(reply, problems).toStdString(), *c.fix});
        }
    }
    script.defaultReply = kUnexpected;
    return script;
}

std::unique_ptr<VarnelithCoreModel> loadModel(const TestSupport::TempDir& dir, const ModelKit::Script& script)
{
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "model";
    ModelKit::write(script, folder);
    return std::make_unique<VarnelithCoreModel>(ModelKit::load(folder));
}

// The outcome of one pipeline run, as text for readable failures.
std::string outcome(const std::function<QString()>& run)
{
    try {
        return "accepted: " + run().toStdString();
    } catch (const VarnelithAIError& e) {
        return "VarnelithAIError " + std::to_string(int(e.kind()));
    } catch (const VarnelithCoreError& e) {
        return std::string("VarnelithCoreError: ") + e.what();
    } catch (const CancellationError&) {
        return "cancelled";
    }
}

const PipelineCases::Case& row(const char* name)
{
    for (const PipelineCases::Case& c : PipelineCases::cases())
        if (std::string(c.name) == name)
            return c;
    throw std::logic_error(std::string("no pipeline case ") + name);
}

std::string expected(const PipelineCases::Case& c)
{
    return c.accepted ? "accepted: " + *c.accepted : "VarnelithAIError " + std::to_string(int(*c.error));
}

}  // namespace

TEST(VarnelithGeneratorPipeline, RepliesAreAcceptedSalvagedOrRepairedOnce)
{
    const auto& cases = PipelineCases::cases();
    TestSupport::TempDir dir;
    const auto model = loadModel(dir, repairScript(cases));
    for (const PipelineCases::Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return VarnelithGenerator::validatedSurfaceText(QString::fromStdString(c.reply), *model); }),
                  expected(c));
    }
}

// A turn that fails: the fix turn's own error reaches the caller unchanged,
// the completion turn's ends as unreadable output. Without a chat template
// every turn fails by name.
TEST(VarnelithGeneratorPipeline, FailedTurnsEndAsTheirOwnErrors)
{
    ModelKit::Script script;
    script.defaultReply = kUnexpected;
    script.chatTemplate = false;
    TestSupport::TempDir dir;
    const auto model = loadModel(dir, script);
    std::string templateError;
    try {
        model->fixSurface(QStringLiteral("{}"), {});
    } catch (const VarnelithCoreError& e) {
        templateError = std::string("VarnelithCoreError: ") + e.what();
    }
    ASSERT_FALSE(templateError.empty()) << "a turn ran without a chat template";

    const struct {
        const char* name;
        std::string reply;
        std::string outcome;
    } cases[] = {
        {"fix turn", R"({"surface": "Contact", "root": {"type": "Stack", "children": []}})", templateError},
        {"completion turn", R"({"surface": "Contact", "root": {"type": "Stack")",
         "VarnelithAIError " + std::to_string(int(VarnelithAIError::Case::varnelithCoreUnparseable))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return VarnelithGenerator::validatedSurfaceText(QString::fromStdString(c.reply), *model); }),
                  c.outcome);
    }
}

// A stopped request stays a cancellation through either turn, never one of
// the pipeline's own errors; a valid reply needs no turn and no stop check.
TEST(VarnelithGeneratorPipeline, StoppedTurnsEndAsCancelled)
{
    const auto& cases = PipelineCases::cases();
    TestSupport::TempDir dir;
    const auto model = loadModel(dir, repairScript(cases));
    const StopCheck stopped = [] { return true; };
    const struct {
        const char* name;
        const PipelineCases::Case& c;
        std::string outcome;
    } runs[] = {
        {"completion turn", row("completion gives a valid text"), "cancelled"},
        {"fix turn", row("fix keeping exactly half of the nodes is accepted"), "cancelled"},
        {"no turn", row("valid first reply comes back byte for byte"),
         expected(row("valid first reply comes back byte for byte"))},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const PipelineCases::Case& c = run.c;
        EXPECT_EQ(outcome([&] {
                      return VarnelithGenerator::validatedSurfaceText(QString::fromStdString(c.reply), *model, stopped);
                  }),
                  run.outcome)
            << c.name;
    }
}
