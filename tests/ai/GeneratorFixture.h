#pragma once

#include "WorkerTestSupport.h"

#include "ai/AIWorker.h"
#include "ai/AIWorkerJob.h"
#include "ai/AIWorkerResult.h"
#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreError.h"
#include "ai/VarnelithGenerator.h"
#include "common/FileError.h"
#include "llm/LLMError.h"
#include "project/AppProject.h"
#include "project/ProjectStoreFixture.h"
#include "support/ModelKit.h"
#include "surface/SurfaceValidator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

using TestSupport::ModelKit;

// How a request ended: "result" with the summary, or the kind of its error
// ("ai", "file", "core", "llm", "cancelled", "other") with its message.
struct Outcome {
    QString kind;
    QString text;
    bool operator==(const Outcome&) const = default;
};
inline void PrintTo(const Outcome& o, std::ostream* out)
{
    *out << o.kind.toStdString() << ": " << o.text.toStdString();
}

inline Outcome outcomeOf(const std::function<GenerationResult()>& call)
{
    try {
        return {QStringLiteral("result"), call().summary};
    } catch (const CancellationError& e) {
        return {QStringLiteral("cancelled"), e.message()};
    } catch (const VarnelithAIError& e) {
        return {QStringLiteral("ai"), e.message()};
    } catch (const FileError& e) {
        return {QStringLiteral("file"), e.message()};
    } catch (const VarnelithCoreError& e) {
        return {QStringLiteral("core"), e.message()};
    } catch (const llm::LLMError& e) {
        return {QStringLiteral("llm"), QString::fromUtf8(e.what())};
    } catch (const std::exception& e) {
        return {QStringLiteral("other"), QString::fromUtf8(e.what())};
    }
}

// A future's outcome once it has finished. A future that carries an error
// also reports isCanceled(), so the error is looked for first; cancelled
// without one, the outcome has no message.
inline Outcome futureOutcome(QFuture<GenerationResult> future)
{
    bool cancelled = false;
    const Outcome outcome = outcomeOf([&] {
        future.waitForFinished();
        cancelled = future.isCanceled();
        return cancelled ? GenerationResult{} : future.result();
    });
    return cancelled ? Outcome{QStringLiteral("cancelled"), {}} : outcome;
}

// Real projects from the project store, private data and temporary folders,
// and worker programs the test chooses. The model folders sit in the data
// home where the application looks for them.
class GeneratorTest : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        ProjectStoreTest::SetUp();
        for (const char* name : {"tmp", "data-home", "data-dir", "runs"})
            QDir().mkpath(m_root.file(QLatin1String(name)));
        m_env.set("TMPDIR", tmp());
        m_env.set("XDG_DATA_HOME", dataHome());
        m_env.set("XDG_DATA_DIRS", m_root.file(QStringLiteral("data-dir")));
        // Surfaces are validated against the shipped catalog.
        writeFile(resources() + QStringLiteral("/corvanelle.catalog.json"),
                  TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/corvanelle.catalog.json")));
        SurfaceValidator::resetCatalogRules();
    }
    void TearDown() override
    {
        AIWorker::setExecutableOverride(std::nullopt);
        ProjectStoreTest::TearDown();
    }

    static AppProject createProject(const QString& name) { return ProjectManager::createProject(name); }

    QString tmp() const { return m_root.file(QStringLiteral("tmp")); }
    QString dataHome() const { return m_root.file(QStringLiteral("data-home")); }
    QString runs() const { return m_root.file(QStringLiteral("runs")); }
    QStringList leftovers() const
    {
        return QDir(tmp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Folders that count as present models for the availability checks.
    QString systemModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/SystemModel"); }
    QString largeModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/LargeModel"); }
    void placeSystemModel() const { writeFile(systemModelFolder() + QStringLiteral("/config.json"), "{}"); }
    void placeLargeModel() const { writeFile(largeModelFolder() + QStringLiteral("/config.json"), "{}"); }
    void removeSystemModels() const
    {
        QDir(systemModelFolder()).removeRecursively();
        QDir(largeModelFolder()).removeRecursively();
    }

    QString localModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/Models/varnelithcore-mlx"); }
    void writeLocalModel(const ModelKit::Script& script) const
    {
        QDir(localModelFolder()).removeRecursively();
        ModelKit::write(script, std::filesystem::path(QFile::encodeName(localModelFolder()).toStdString()));
    }

    // A worker that keeps each job it is given (job-1.json, job-2.json, …)
    // and answers run n with result-n.json; without one it fails. While the
    // file "hang" exists it notes its pid and runs until it is ended.
    void useRecordingWorker()
    {
        const QString script = m_root.file(QStringLiteral("recording-worker"));
        writeFile(script, QByteArray("#!/bin/sh\n"
                                     "dir='")
                              + QFile::encodeName(runs())
                              + QByteArray("'\n"
                                           "n=1\n"
                                           "while [ -e \"$dir/job-$n.json\" ]; do n=$((n + 1)); done\n"
                                           "cp \"$2\" \"$dir/job-$n.json\"\n"
                                           "if [ -e \"$dir/hang\" ]; then\n"
                                           "  echo $$ >\"$dir/pid.new\" && mv \"$dir/pid.new\" \"$dir/pid\"\n"
                                           "  while :; do sleep 0.1; done\n"
                                           "fi\n"
                                           "cp \"$dir/result-$n.json\" \"$3\" || exit 3\n"));
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        AIWorker::setExecutableOverride(script);
    }
    // The built program as the worker: the system models answer from kit folders.
    static void useProgramAsWorker()
    {
        AIWorker::setExecutableOverride(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"));
    }
    void hangWorkers() const { writeFile(runs() + QStringLiteral("/hang"), {}); }
    void clearRuns() const
    {
        QDir dir(runs());
        for (const QString& name : dir.entryList({QStringLiteral("job-*"), QStringLiteral("result-*"),
                                                  QStringLiteral("pid")},
                                                 QDir::Files))
            dir.remove(name);
    }
    void answerRun(int n, const AIWorkerResult& result) const
    {
        writeFile(runs() + QStringLiteral("/result-%1.json").arg(n), QByteArray::fromStdString(result.toJson().dump()));
    }
    QList<AIWorkerJob> recordedJobs() const
    {
        QList<AIWorkerJob> jobs;
        for (int n = 1;; ++n) {
            QFile file(runs() + QStringLiteral("/job-%1.json").arg(n));
            if (!file.open(QIODevice::ReadOnly))
                return jobs;
            const auto job = AIWorkerJob::fromJson(nlohmann::json::parse(file.readAll().toStdString()));
            EXPECT_TRUE(job) << "job " << n << " does not read back";
            if (job)
                jobs << *job;
        }
    }
    // The pid a hanging worker notes, once it is there (0 after a minute).
    long waitForWorkerPid() const
    {
        const QString path = runs() + QStringLiteral("/pid");
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(path) && clock.elapsed() < 60000)
            QThread::msleep(20);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLong();
    }

    // A reply of the system models' edit shape, with one file.
    static AIWorkerResult editReply(const QString& summary = QStringLiteral("Added a banner"))
    {
        const nlohmann::json edit = {{"summary", summary.toStdString()},
                                     {"files", {{{"path", "index.php"}, {"contents", "<?php echo 'hi';\n"}}}}};
        return AIWorkerResult::success(QStringLiteral("Here you go: ") + QString::fromStdString(edit.dump()));
    }

private:
    TestSupport::TempDir m_root;
    EnvironmentScope m_env;
};
