#pragma once

#include "ai/AIWorker.h"
#include "ai/VarnelithAIError.h"
#include "support/ModelKit.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

// Sets environment variables for one test and puts the old values back.
class EnvironmentScope {
public:
    EnvironmentScope() = default;
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;
    ~EnvironmentScope()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char* name, const QString& value)
    {
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char* name)
    {
        m_saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                   ? std::optional<QByteArray>(qgetenv(name))
                                                   : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// A private temporary directory (TMPDIR) whose run folders can be counted, and
// empty data folders so that no model folder is found, for this process and
// the workers it starts.
class WorkerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"tmp", "data-home", "data-dir"})
            QDir().mkpath(m_root.file(QLatin1String(name)));
        m_env.set("TMPDIR", tmp());
        m_env.set("XDG_DATA_HOME", m_root.file(QStringLiteral("data-home")));
        m_env.set("XDG_DATA_DIRS", m_root.file(QStringLiteral("data-dir")));
        AIWorker::setExecutableOverride(fakeWorker());
    }
    void TearDown() override { AIWorker::setExecutableOverride(std::nullopt); }

    QString tmp() const { return m_root.file(QStringLiteral("tmp")); }
    QString scratch(const QString& name) const { return m_root.file(name); }
    // What a run left in the temporary directory.
    QStringList leftovers() const
    {
        return QDir(tmp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    EnvironmentScope& environment() { return m_env; }

    static QString fakeWorker() { return TestSupport::sourceDir() + QStringLiteral("/tests/support/fake-worker"); }
    static QString varnelith() { return QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"); }

private:
    TestSupport::TempDir m_root;  // made before TMPDIR moves into it
    EnvironmentScope m_env;
};

// The real worker (the built program) over kit model folders in the data home
// that the fixture points the worker at.
class ModelWorkerFixture : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        AIWorker::setExecutableOverride(varnelith());
    }

    // "SystemModel" or "LargeModel", where the worker looks first.
    static QString modelFolderName(bool large) { return large ? QStringLiteral("LargeModel") : QStringLiteral("SystemModel"); }
    std::filesystem::path modelFolder(bool large) const
    {
        return QFile::encodeName(scratch(QStringLiteral("data-home/Varnelith/") + modelFolderName(large))).toStdString();
    }
    TestSupport::ModelKit::Folder writeModel(bool large, const TestSupport::ModelKit::Script& script) const
    {
        std::filesystem::remove_all(modelFolder(large));
        return TestSupport::ModelKit::write(script, modelFolder(large));
    }

    // What one job ended with: the reply, or the worker's own failure text.
    struct JobOutcome {
        bool ok = false;
        QString text;
        bool operator==(const JobOutcome&) const = default;
        friend void PrintTo(const JobOutcome& o, std::ostream* out)
        {
            *out << (o.ok ? "reply: " : "error: ") << o.text.toStdString();
        }
    };
    static JobOutcome reply(const QString& text) { return {true, text}; }
    static JobOutcome failure(const QString& text) { return {false, text}; }

    static JobOutcome runJob(const QString& instructions, const QString& prompt, bool pcc,
                             const QString& mode = QStringLiteral("generate"))
    {
        try {
            return reply(AIWorker::run(instructions, prompt, mode, pcc, 120));
        } catch (const VarnelithAIError& e) {
            return failure(e.kind() == VarnelithAIError::Case::foundationUnavailable ? e.detail() : e.message());
        }
    }
};
