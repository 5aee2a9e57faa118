#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A child could not be started (missing file, no permission, not a program).
class ProcessLaunchError : public VarnelithError {
public:
    ProcessLaunchError(const QString& program, int errorNumber);
    int errorNumber() const { return m_errno; }

private:
    int m_errno;
};

// The one place where Varnelith starts a child: php (server, version probe,
// MySQL scripts), the installer and the model worker. Every child gets its own process group, so a
// stop reaches everything it spawned, and is reaped at the latest when this
// object dies. With `parentDeathSignal` the kernel kills the child when the
// *thread* that launched it exits: launch such children only from the main
// thread or from a thread that blocks until the child is gone.
class ChildProcess {
public:
    enum class Stdio { null, pipe, inherit };
    struct Options {
        QString program;
        QStringList arguments;
        QString workingDirectory;  // empty: the caller's
        Stdio input = Stdio::null;
        Stdio output = Stdio::null;
        bool errorIntoOutput = false;  // stderr joins stdout; otherwise it goes to the null device
        bool parentDeathSignal = true;
    };

    // Throws ProcessLaunchError when exec fails.
    static std::unique_ptr<ChildProcess> launch(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    long pid() const { return m_pid; }
    int inputFd() const { return m_in; }
    int outputFd() const { return m_out; }
    void closeInput();
    void closeOutput();

    // Reaps the child when it has exited.
    bool isRunning();
    // Exit code of a normal exit; -1 after a signal; nothing while running.
    std::optional<int> exitStatus() const { return m_status; }
    // Blocks until the child exits, or until `timeoutMs` (< 0: no limit) passes.
    bool waitForExit(int timeoutMs = -1);
    // SIGTERM to the whole group, then SIGKILL when it lingers past the grace time; reaped.
    void terminate(int graceMs = 3000);
    void kill();

    struct Exchange {
        QByteArray output;
        bool timedOut = false;
    };
    // Writes all of `input` and closes stdin, then reads stdout to its end and
    // waits for the exit, all within `timeoutMs` of wall-clock time; past it the
    // group is killed. Needs input and output pipes.
    Exchange communicate(const QByteArray& input, int timeoutMs);

    enum class WaitEnd { exited, timedOut, stopped };
    // Waits for the child's exit while reading and dropping whatever it writes
    // to the output pipe (if any), so a chatty child never stalls on a full
    // pipe and nothing piles up here. Returns at the exit, once `timeoutMs`
    // (< 0: no limit) has passed, or as soon as `stop` answers true; in the
    // last two cases the group is terminated with `graceMs` first. Blocks the
    // calling thread throughout.
    WaitEnd waitDiscardingOutput(int timeoutMs, const std::function<bool()>& stop, int graceMs = 3000);

private:
    ChildProcess() = default;
    void noteExit(int rawStatus);

    long m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::optional<int> m_status;
};
