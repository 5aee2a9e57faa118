#include "ai/SystemModels.h"

#include "ai/TransformersLoader.h"
#include "common/Logging.h"
#include "common/Platform.h"
#include "llm/ChatSession.h"
#include "llm/LLMError.h"
#include "llm/ModelConfig.h"
#include "llm/ModelContainer.h"
#include "llm/TokenizerInterface.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace SystemModels {

namespace {

// A chat session of the runtime over a freshly loaded folder. The window is
// the only bound: it limits the positions the session holds, and the reply
// may use all of them, so a reply either ends by itself or overflows.
class RuntimeSession final : public SystemModelSession {
public:
    RuntimeSession(std::shared_ptr<const llm::ModelContainer> container, const QString& instructions, int window)
        : m_window(window), m_container(container), m_instructions(instructions.toStdString()),
          m_session(std::move(container), m_instructions, settings(window))
    {
    }

    QString respond(const QString& prompt) override
    {
        try {
            return QString::fromStdString(m_session.respond(prompt.toStdString()));
        } catch (const llm::LLMError& error) {
            if (error.kind() == llm::LLMError::Case::contextOverflow)
                throw LanguageModelError::contextSizeExceeded(m_window, promptFillingTheWindow(prompt));
            throw LanguageModelError::generationFailed(QString::fromUtf8(error.what()));
        }
    }

private:
    // The prompt's size in tokens when it leaves no room for a reply; none
    // when the reply ran out of room instead (or the size cannot be told).
    std::optional<int> promptFillingTheWindow(const QString& prompt) const
    {
        try {
            std::vector<llm::ChatMessage> messages;
            if (!m_instructions.empty())
                messages.push_back({"system", m_instructions});
            messages.push_back({"user", prompt.toStdString()});
            llm::ChatTemplateOptions options;
            options.addGenerationPrompt = true;
            const int tokens = int(m_container->tokenizer()->applyChatTemplate(messages, options).size());
            if (tokens >= m_window)
                return tokens;
        } catch (const llm::LLMError& error) {
            qCWarning(lcAI, "Could not count the prompt's tokens: %s", error.what());
        }
        return std::nullopt;
    }

    static llm::GenerationSettings settings(int window)
    {
        llm::GenerationSettings settings;
        settings.maxKVSize = window;
        settings.maxTokens = window;
        return settings;
    }

    int m_window;
    std::shared_ptr<const llm::ModelContainer> m_container;
    std::string m_instructions;
    llm::ChatSession m_session;
};

QStringList candidateFolders(const QString& name)
{
    // The data home's folder is spelled like the application; system-wide
    // installs use the lower-case package name.
    QStringList candidates;
    const QString home = Platform::applicationSupportDirectory();
    if (!home.isEmpty())
        candidates << home + QStringLiteral("/Varnelith/") + name;
    for (const QString& dir : Platform::dataDirectories())
        candidates << dir + QStringLiteral("/varnelith/") + name;
    return candidates;
}

QString findFolder(const QString& name)
{
    for (const QString& candidate : candidateFolders(name)) {
        if (QFileInfo(candidate + QStringLiteral("/config.json")).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

}  // namespace

QString describe(UnavailableReason reason)
{
    switch (reason) {
    case UnavailableReason::modelNotReady:
        break;
    }
    return QStringLiteral("model not ready — add a system model folder at ~/.local/share/Varnelith/SystemModel");
}

QString systemModelFolder() { return findFolder(QStringLiteral("SystemModel")); }
QStringList systemModelSearchFolders() { return candidateFolders(QStringLiteral("SystemModel")); }
QString largeModelFolder() { return findFolder(QStringLiteral("LargeModel")); }

std::optional<UnavailableReason> systemModelUnavailableReason()
{
    if (systemModelFolder().isEmpty())
        return UnavailableReason::modelNotReady;
    return std::nullopt;
}

bool isSystemModelAvailable() { return !systemModelUnavailableReason(); }
bool isLargeModelAvailable() { return !largeModelFolder().isEmpty(); }

std::unique_ptr<SystemModelSession> makeSession(const QString& folder, const QString& instructions)
{
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    try {
        // The window is checked before the weights and tokenizer are loaded:
        // a folder without it would otherwise cost a full load for nothing.
        const std::optional<int> window = llm::ModelConfig::load(path).maxPositionEmbeddings;
        if (!window) {
            throw LanguageModelError::generationFailed(
                QStringLiteral("The model in “%1” does not give its context window: its config.json has no "
                               "“max_position_embeddings”.")
                    .arg(folder));
        }
        return std::make_unique<RuntimeSession>(llm::ModelContainer::load(path, TransformersLoader{}), instructions,
                                                *window);
    } catch (const llm::LLMError& error) {
        throw LanguageModelError::generationFailed(QString::fromUtf8(error.what()));
    }
}

}  // namespace SystemModels
