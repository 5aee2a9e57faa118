#pragma once

#include "ai/AIWorker.h"
#include "ai/WorkerTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QString>
#include <QTest>
#include <nlohmann/json.hpp>

// The scripted worker in place of the model worker for as long as the object
// lives: a run whose instructions or prompt contain `trigger` notes its pid
// and hangs until it is killed; any other run answers "no rule matched".
// `folder` takes the script and the run log (not the temporary folder, which
// must hold nothing but run folders).
class HangingWorker {
public:
    HangingWorker(const QString& folder, const std::string& trigger) : m_log(folder + QStringLiteral("/runs.jsonl"))
    {
        QFile script(folder + QStringLiteral("/script.json"));
        if (script.open(QIODevice::WriteOnly))
            script.write(QByteArray::fromStdString(nlohmann::json{{"rules", {{{"trigger", trigger}, {"hang", true}}}},
                                                                  {"default", "no rule matched"},
                                                                  {"log", m_log.toStdString()}}
                                                       .dump()));
        m_env.set("VARNELITH_TEST_WORKER_SCRIPT", script.fileName());
        AIWorker::setExecutableOverride(QStringLiteral(VARNELITH_BINARY_DIR "/bin/scripted_worker"));
    }
    ~HangingWorker() { AIWorker::setExecutableOverride(std::nullopt); }
    HangingWorker(const HangingWorker&) = delete;
    HangingWorker& operator=(const HangingWorker&) = delete;

    // The pid of the first run that hangs, once there is one; 0 after `timeoutMs`.
    long waitForHungRun(int timeoutMs = 120000) const
    {
        long pid = 0;
        // A time-out shows as no pid.
        (void)QTest::qWaitFor(
            [&] {
                for (const QByteArray& line : TestSupport::readFile(m_log).split('\n')) {
                    const auto job = nlohmann::json::parse(line.toStdString(), nullptr, false);
                    if (!job.is_discarded() && job.value("hung", false))
                        pid = job.value("pid", 0L);
                }
                return pid != 0;
            },
            timeoutMs);
        return pid;
    }

private:
    QString m_log;
    EnvironmentScope m_env;
};
