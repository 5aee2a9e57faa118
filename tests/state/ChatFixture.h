#pragma once

#include "EditorStateFixture.h"
#include "MySQLStateFixture.h"
#include "StatePrinters.h"
#include "ai/AIWorker.h"
#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "ai/WorkerTestSupport.h"
#include "state/PreviewSession.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "support/ModelKit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>

#include <filesystem>

// Parts of the answer runs' instructions that scripted rules key on, one
// per kind of run.
namespace ChatTexts {

inline const QString pageInstructions = QStringLiteral("Answer questions about the user's page");
inline const QString planInstructions = QStringLiteral("translate a question about a connected MySQL database");
inline const QString phrasingInstructions = QStringLiteral("using ONLY the query result provided");
inline const QString noProject = QStringLiteral("Create or select a project first.");

}  // namespace ChatTexts

// A state whose php sits beside its executable folder (the build's), over
// private projects, with its system and local models as kit folders in a
// private data home that the built program, as the worker, reads too.
class ChatStateTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        for (const char* name : {"tmp", "data-home", "data-dirs", "cache", "state"})
            QDir().mkpath(m_root.file(QLatin1String(name)));
        m_env.set("TMPDIR", m_root.file(QStringLiteral("tmp")));
        m_env.set("XDG_DATA_HOME", dataHome());
        m_env.set("XDG_DATA_DIRS", m_root.file(QStringLiteral("data-dirs")));
        m_env.set("XDG_CACHE_HOME", m_root.file(QStringLiteral("cache")));
        m_env.set("XDG_STATE_HOME", m_root.file(QStringLiteral("state")));
        AIWorker::setExecutableOverride(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"));
        freshState();
    }
    void TearDown() override
    {
        state.reset();
        AIWorker::setExecutableOverride(std::nullopt);
        EditorStateTest::TearDown();
    }

    // A new state: records every status text it writes.
    void freshState()
    {
        state = std::make_unique<AppState>(executableFolder());
        statusTexts.clear();
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
    }
    static QString executableFolder() { return QStringLiteral(VARNELITH_BINARY_DIR "/bin"); }

    QString dataHome() const { return m_root.file(QStringLiteral("data-home")); }
    QString systemModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/SystemModel"); }
    QString localModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/Models/varnelithcore-mlx"); }

    // A kit folder whose reply is that of the first rule whose trigger occurs
    // in the conversation, else `fallback`.
    static void writeModel(const QString& folder, const QList<std::pair<QString, QString>>& rules,
                           const QString& fallback = QStringLiteral("No rule matched."))
    {
        QDir(folder).removeRecursively();
        TestSupport::ModelKit::Script script;
        for (const auto& [trigger, reply] : rules)
            script.rules.push_back({trigger.toStdString(), reply.toStdString()});
        script.defaultReply = fallback.toStdString();
        // Edits carry the builder instructions and the project's files.
        script.contextWindow = 32768;
        TestSupport::ModelKit::write(script, std::filesystem::path(QFile::encodeName(folder).toStdString()));
    }
    void useSystemModel(const QList<std::pair<QString, QString>>& rules) const
    {
        writeModel(systemModelFolder(), rules);
    }
    void removeSystemModel() const { QDir(systemModelFolder()).removeRecursively(); }
    static QString systemModelMissing()
    {
        const auto reason = SystemModels::systemModelUnavailableReason();
        return reason ? VarnelithAIError::foundationUnavailable(SystemModels::describe(*reason)).message()
                      : QStringLiteral("<the system model is there>");
    }

    // The reply once the future has finished, or what it ended as.
    static QString await(QFuture<QString> future)
    {
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 300000))
            return QStringLiteral("<still waiting>");
        if (future.isCanceled() || future.resultCount() == 0)
            return QStringLiteral("<cancelled>");
        return future.result();
    }
    static bool settles(const QFuture<void>& future)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 120000);
    }

    // What the chat panel does: the message and its reply go to the transcript.
    QString say(const QString& message)
    {
        state->appendChatMessage(ChatMessage::make(ChatMessage::Role::user, message));
        const QString reply = await(state->respond(message));
        state->appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, reply));
        return reply;
    }

    // Every file of the project with its bytes, for "nothing changed".
    static QMap<QString, QByteArray> snapshot(const AppProject& project)
    {
        QMap<QString, QByteArray> files;
        for (const QString& relative : ProjectStoreTest::tree(project.path())) {
            const QString path = project.path() + relative;
            files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<folder>") : TestSupport::readFile(path));
        }
        return files;
    }

    // Run folders the worker left in the temporary folder.
    // A live database moves TMPDIR again, so the variable names the folder.
    static QStringList leftovers()
    {
        return QDir(qEnvironmentVariable("TMPDIR"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QStringList statusTexts;

private:
    TestSupport::TempDir m_root;  // made before TMPDIR moves into it
    EnvironmentScope m_env;
};
