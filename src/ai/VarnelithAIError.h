#pragma once

#include "ai/GenerationResult.h"
#include "common/Error.h"

#include <QStringList>
#include <optional>

// Every AI operation fails with one of these; the message is what the user sees.
class VarnelithAIError : public VarnelithError {
public:
    enum class Case {
        foundationUnavailable,
        varnelithCoreUnavailable,
        preservationConflict,
        privateCloudUnavailable,
        coreAIModelMissing,
        coreAIAdapterUnavailable,
        varnelithCoreInvalidOutput,
        noSafeChanges,
        varnelithCoreUnparseable,
        onDeviceContextLimitReached,
    };

    static VarnelithAIError foundationUnavailable(const QString& detail);
    static VarnelithAIError varnelithCoreUnavailable(const QString& detail);
    static VarnelithAIError preservationConflict(const QString& verb, const GenerationResult& replacement);
    static VarnelithAIError privateCloudUnavailable();
    static VarnelithAIError coreAIModelMissing();
    static VarnelithAIError coreAIAdapterUnavailable();
    static VarnelithAIError varnelithCoreInvalidOutput();
    static VarnelithAIError noSafeChanges();
    static VarnelithAIError varnelithCoreUnparseable();
    // What did not fit in the system model's window, as the worker reports it.
    struct ContextOverflow {
        int window = 0;                   // 0: not told
        std::optional<int> promptTokens;  // set: the prompt left no room for a reply
    };
    // The worker's failure text for an overflow: "contextSizeExceeded", then
    // " prompt=<tokens>" or " reply", then " window=<tokens>".
    static QString contextOverflowDetail(int window, const std::optional<int>& promptTokens);
    static std::optional<ContextOverflow> parseContextOverflow(const QString& detail);
    // `requestBytes`: the UTF-8 size of the user's own words, which bounds
    // their tokens, so a prompt still too large without them is the project
    // context's doing.
    static VarnelithAIError onDeviceContextLimitReached(const ContextOverflow& overflow, int requestBytes);
    // Nothing told about the overflow.
    static VarnelithAIError onDeviceContextLimitReached();

    Case kind() const { return m_case; }
    const QString& detail() const { return m_detail; }
    const QString& verb() const { return m_detail; }
    const std::optional<GenerationResult>& replacement() const { return m_replacement; }

private:
    VarnelithAIError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}

    Case m_case;
    QString m_detail;  // detail, or the verb of a preservation conflict
    std::optional<GenerationResult> m_replacement;
};
