#pragma once

#include "common/Error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A model failure as the model layer reports it. The worker tells a context
// overflow apart from every other failure, which it passes on as text.
class LanguageModelError : public VarnelithError {
public:
    enum class Case { contextSizeExceeded, generationFailed };

    // `window` is the model's context window in tokens; `promptTokens` the
    // size of the prompt when it alone fills the window (the reply ran out of
    // room otherwise).
    static LanguageModelError contextSizeExceeded(int window, std::optional<int> promptTokens = std::nullopt)
    {
        LanguageModelError error{
            Case::contextSizeExceeded,
            QStringLiteral("The request does not fit in the model's context window of %1 tokens.").arg(window)};
        error.m_window = window;
        error.m_promptTokens = promptTokens;
        return error;
    }
    static LanguageModelError generationFailed(const QString& detail) { return {Case::generationFailed, detail}; }

    Case kind() const { return m_case; }
    int window() const { return m_window; }
    const std::optional<int>& promptTokens() const { return m_promptTokens; }

private:
    LanguageModelError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}
    Case m_case;
    int m_window = 0;
    std::optional<int> m_promptTokens;
};

// One conversation with a model folder: fixed instructions, one reply per prompt.
class SystemModelSession {
public:
    virtual ~SystemModelSession() = default;
    // The whole reply text. Throws LanguageModelError.
    virtual QString respond(const QString& prompt) = 0;
};

// The two model folders that stand in for the platform's system models: the
// "system model" (the everyday one) and the "large model" (asked when a
// request needs more room). A folder counts when it holds config.json; the
// per-user data home is asked first (Varnelith/<Name>), then each system data
// folder in order (varnelith/<Name>). Nothing is cached, so a folder added
// while the application runs is found by the next question.
namespace SystemModels {

enum class UnavailableReason { modelNotReady };

// The reason's description, e.g. "model not ready — add a system model folder at …".
QString describe(UnavailableReason reason);

// Nothing when the system model is there, else why not.
std::optional<UnavailableReason> systemModelUnavailableReason();

// The folder, or empty when there is none.
QString systemModelFolder();
// Where the system model is looked for, in the order asked.
QStringList systemModelSearchFolders();
QString largeModelFolder();

bool isSystemModelAvailable();
bool isLargeModelAvailable();

// A session on a model folder with the given instructions as its system
// text, bounded only by the model's own context window (config.json's
// "max_position_embeddings"; a folder without it is refused). Loads the
// folder afresh. Throws LanguageModelError: contextSizeExceeded when a prompt
// or a reply does not fit the window, generationFailed with the runtime's
// description for a folder that cannot be run.
std::unique_ptr<SystemModelSession> makeSession(const QString& folder, const QString& instructions);

}  // namespace SystemModels
