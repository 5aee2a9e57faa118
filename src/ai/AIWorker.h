#pragma once

#include "ai/AIWorkerJob.h"
#include "ai/AIWorkerResult.h"
#include "common/CancellationError.h"

#include <QString>
#include <optional>

class SystemModelSession;

// The system models never run inside the application: each request runs in a
// child copy of this program started in worker mode. The two ends talk only
// through `job.json`, `result.json`, the child's command line and its exit status.
class AIWorker {
public:
    // The first argument that starts the worker mode.
    static constexpr const char* workerSwitch = "--fm-worker";
    // The worker's own program, installed beside the application's.
    static constexpr const char* workerProgramName = "varnelith-worker";

    // Runs one request in a worker and returns its reply text. Blocks the
    // calling thread until the child is gone, so never call it on the main
    // thread. `timeout` is in seconds; `stop` is polled while the child runs.
    // Throws VarnelithAIError::foundationUnavailable (no program, a failed or
    // timed-out worker, the worker's own failure text), FileError (the run
    // folder or job file), ProcessLaunchError, or CancellationError once `stop`
    // has answered true, whatever the child did.
    static QString run(const QString& instructions, const QString& prompt, const QString& mode, bool pcc,
                       double timeout, const StopCheck& stop = {});

    // The worker mode: answers the job, writes the result and ends the process
    // with status 0, or with status 1 once the parent has gone.
    [[noreturn]] static void runWorker(const QString& jobPath, const QString& resultPath);
    // The worker mode of the application's own program (`argv` holds the switch
    // and both paths): the worker's small program beside it takes over the
    // process, or, when it is missing, the job runs here.
    [[noreturn]] static void handOver(char* argv[]);
    // The program a run starts with the switch and both paths: the worker's
    // small program (`varnelith-worker`, without the GUI libraries the
    // application's own program loads first) beside the given folder, else
    // the running program itself.
    static QString workerProgram(const QString& executableDirectory);
    // Reads the job and asks the model; every failure becomes a failed result.
    static AIWorkerResult process(const QString& jobPath);
    // The longest job file the worker reads.
    static constexpr qint64 maximumJobBytes = 16 * 1024 * 1024;

    // Removes the run folders a crashed application left in the temporary
    // directory: only this user's folders, named as runs are, untouched for
    // longer than any run lasts. Failures are ignored.
    static void removeStaleRunFolders();
    // One reply of the session, returned whole.
    static QString respond(SystemModelSession& session, const QString& prompt);

    // The text of a worker that failed without a readable result.
    static QString systemBugMessage();

    // Tests start another program as the worker; nothing restores the default
    // (the running program itself).
    static void setExecutableOverride(const std::optional<QString>& path);
};
