#pragma once

#include "ai/VarnelithGenerator.h"
#include "state/BuilderInstructions.h"

#include <QPromise>
#include <QTimer>

#include <memory>

// Answers every project edit, first request and retry alike, with one
// result and no model or worker, for tests about what the state does with
// an answer. The answer comes from the event loop, as a worker's does, never
// within the call.
class ScriptedGenerator : public VarnelithGenerator {
public:
    explicit ScriptedGenerator(GenerationResult result)
        : VarnelithGenerator(BuilderInstructions::text()), m_result(std::move(result))
    {
    }

    QFuture<GenerationResult> generateProjectEdit(const QString&, const AppProject&, AIProviderOption,
                                                  const std::optional<QString>&, const QString&, ChatIntent,
                                                  bool) override
    {
        auto promise = std::make_shared<QPromise<GenerationResult>>();
        promise->start();
        QTimer::singleShot(0, [promise, result = m_result] {
            promise->addResult(result);
            promise->finish();
        });
        return promise->future();
    }

private:
    const GenerationResult m_result;
};
