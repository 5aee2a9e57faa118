/*
 * Starts child programs with fork and execv, wiring stdin and stdout to pipes, the null device or
 * the parent's own, and tracks each child by pid until it is reaped. launch builds every byte the
 * child needs before forking and learns of a failed chdir or exec through a close-on-exec error
 * pipe: exec closes it unwritten, while a failing child writes its errno into it. The other
 * methods share m_status, which stays empty until waitpid reports the exit; isRunning,
 * waitForExit, terminate and kill all reap through it, and the destructor kills a child not yet
 * reaped. communicate and waitDiscardingOutput bound their work by one steady-clock deadline each.
 */
#include "common/ChildProcess.h"

#include "common/Logging.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit at all; a passed deadline must
// mean an immediate answer.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Marking the descriptor -1 makes a second call harmless, so closeInput, closeAll and the
// destructor may all run on the same end.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

// The message joins the program with the system's text for the errno, and the number itself is
// kept for callers that tell causes apart.
ProcessLaunchError::ProcessLaunchError(const QString& program, int errorNumber)
    : VarnelithError(QStringLiteral("Could not launch %1: %2.")
                         .arg(program, QString::fromLocal8Bit(std::strerror(errorNumber)))),
      m_errno(errorNumber)
{
    // Made only where a start fails: every caller's failed start is logged here.
    qCWarning(lcProject, "%s", qUtf8Printable(message()));
}

std::unique_ptr<ChildProcess> ChildProcess::launch(const Options& options)
{
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    const QByteArray program = QFile::encodeName(options.program);
    // argv[0] is the encoded program path, which execv also uses as the file to run; the char
    // pointers point into argBytes, so argBytes must live until the exec.
    std::vector<QByteArray> argBytes{program};
    for (const QString& a : options.arguments)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray workDir = QFile::encodeName(options.workingDirectory);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Closes every end still open; ends already handed over or closed are -1 and skipped.
    auto closeAll = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    // Input and output pipes are made only for streams set to pipe, the error pipe always, since
    // launch reads the exec result from it. O_CLOEXEC keeps these ends out of the started program.
    if ((options.input == Stdio::pipe && ::pipe2(inPipe, O_CLOEXEC) != 0)
        || (options.output == Stdio::pipe && ::pipe2(outPipe, O_CLOEXEC) != 0)
        || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll();
        throw ProcessLaunchError(options.program, e);
    }

    // Taken before fork so the child can tell whether the parent ended before its death signal was
    // armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        closeAll();
        throw ProcessLaunchError(options.program, e);
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        if (options.parentDeathSignal) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent is already gone, the death signal set just now would never arrive, so
            // the child ends at once.
            if (::getppid() != parent)
                ::_exit(127);
        }
        // Restore what Qt or the test harness may have changed for itself.
        ::signal(SIGPIPE, SIG_DFL);
        // An empty set clears every blocked signal the child inherited through fork.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devnull = ::open("/dev/null", O_RDWR);
        // Sends the errno over the error pipe and ends with 127; the parent treats a full int on
        // that pipe as a failed start.
        auto fail = [&] {
            const int e = errno;
            [[maybe_unused]] auto n = ::write(errPipe[1], &e, sizeof e);
            ::_exit(127);
        };
        // Stdio::inherit leaves the parent's descriptor in place; dup2 drops close-on-exec on 0
        // and 1, so they survive execv while the pipe originals close.
        if (options.input == Stdio::pipe)
            ::dup2(inPipe[0], 0);
        else if (options.input == Stdio::null)
            ::dup2(devnull, 0);
        if (options.output == Stdio::pipe)
            ::dup2(outPipe[1], 1);
        else if (options.output == Stdio::null)
            ::dup2(devnull, 1);
        // stderr follows stdout when asked; otherwise it goes to the null device unless output is
        // inherit, in which case stderr also stays the parent's. Example: output null,
        // errorIntoOutput false gives 2 on the null device.
        if (options.errorIntoOutput)
            ::dup2(1, 2);
        else if (options.output != Stdio::inherit)
            ::dup2(devnull, 2);
        // An empty working directory keeps the caller's.
        if (!workDir.isEmpty() && ::chdir(workDir.constData()) != 0)
            fail();
        ::execv(argv[0], argv.data());
        // Reached only when execv returned, which means it failed.
        fail();
    }
    // Also set from here, so a kill of the group cannot race the child's own setpgid.
    ::setpgid(pid, pid);
    // The parent must drop its copy of the error pipe's write end, or the read below would never
    // see end-of-file after a successful exec.
    closeFd(errPipe[1]);
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);

    // A read of 0 bytes means exec closed the pipe, so the program runs; a full int carries the
    // child's errno.
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    closeFd(errPipe[0]);
    // The failed child is reaped before throwing, so it leaves no zombie.
    if (n == sizeof childErrno) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        closeAll();
        throw ProcessLaunchError(options.program, childErrno);
    }

    // The parent keeps the write end of stdin and the read end of stdout; either is -1 when that
    // stream was not piped.
    std::unique_ptr<ChildProcess> process(new ChildProcess);
    process->m_pid = pid;
    process->m_in = inPipe[1];
    process->m_out = outPipe[0];
    return process;
}

// Any child not yet reaped is killed with its group and reaped here; one already reaped is left
// alone.
ChildProcess::~ChildProcess()
{
    closeInput();
    closeOutput();
    if (!m_status)
        kill();
}

void ChildProcess::closeInput() { closeFd(m_in); }
void ChildProcess::closeOutput() { closeFd(m_out); }

// Example: exit(3) gives 3; an end by SIGKILL gives -1.
void ChildProcess::noteExit(int rawStatus)
{
    m_status = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : -1;
}

// Once m_status is set, the pid is never waited on again; WNOHANG makes waitpid answer 0 while the
// child runs.
bool ChildProcess::isRunning()
{
    if (m_status)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    if (r == pid_t(m_pid))
        noteExit(status);
    else if (r < 0 && errno == ECHILD)
        m_status = -1;  // reaped elsewhere: gone all the same
    return !m_status;
}

// With no limit, waitpid blocks and is retried on EINTR; any other error, such as ECHILD, marks
// the child gone with -1.
bool ChildProcess::waitForExit(int timeoutMs)
{
    if (timeoutMs < 0) {
        while (!m_status) {
            int status = 0;
            const pid_t r = ::waitpid(pid_t(m_pid), &status, 0);
            if (r == pid_t(m_pid))
                noteExit(status);
            else if (r < 0 && errno != EINTR)
                m_status = -1;
        }
        return true;
    }
    // A bounded wait polls isRunning every 5 ms; with timeoutMs 0 it checks once and returns false
    // if the child still runs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (isRunning()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The negative pid addresses the whole process group, whose id is the child's pid after setpgid.
void ChildProcess::terminate(int graceMs)
{
    if (!isRunning())
        return;
    ::kill(-pid_t(m_pid), SIGTERM);
    if (!waitForExit(graceMs))
        kill();
}

// The second signal reaches the child even if it has left its group; SIGKILL cannot be caught, so
// the unbounded wait that follows ends.
void ChildProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(-pid_t(m_pid), SIGKILL);
    ::kill(pid_t(m_pid), SIGKILL);
    waitForExit();
}

// One deadline covers writing, reading and the exit wait. Example: timeoutMs 1000, writing takes
// 300 and reading 600, so waitForExit gets about 100.
ChildProcess::Exchange ChildProcess::communicate(const QByteArray& input, int timeoutMs)
{
    Exchange result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Returns false only at the deadline; a poll error returns true so the following read or write
    // reports it.
    auto waitFor = [&](int fd, short events) {
        pollfd p{fd, events, 0};
        for (;;) {
            const int r = ::poll(&p, 1, msLeft(deadline));
            if (r > 0)
                return true;
            if (r == 0)
                return false;
            if (errno != EINTR)
                return true;  // let the following read or write report it
        }
    };

    // Non-blocking writes keep a full pipe from holding the writer past the deadline; partial
    // writes advance `written`.
    if (m_in >= 0) {
        ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
        qsizetype written = 0;
        while (written < input.size()) {
            if (!waitFor(m_in, POLLOUT)) {
                result.timedOut = true;
                break;
            }
            const ssize_t n = ::write(m_in, input.constData() + written, size_t(input.size() - written));
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;  // the script closed its input early: its output tells the rest
        }
        // Closing stdin gives the child end-of-file, which a script reading all its input needs
        // before it writes its output.
        closeInput();
    }
    // Reads until end-of-file or a hard error; after a write timeout the output is not read at
    // all.
    if (!result.timedOut && m_out >= 0) {
        char buffer[65536];
        for (;;) {
            if (!waitFor(m_out, POLLIN)) {
                result.timedOut = true;
                break;
            }
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    // The exit wait gets only the time left; on any timeout kill ends the group and reaps it.
    if (!result.timedOut && !waitForExit(msLeft(deadline)))
        result.timedOut = true;
    if (result.timedOut)
        kill();
    return result;
}

ChildProcess::WaitEnd ChildProcess::waitDiscardingOutput(int timeoutMs, const std::function<bool()>& stop,
                                                     int graceMs)
{
    // Short poll slices keep the stop check responsive without a second thread.
    constexpr int sliceMs = 20;
    // A negative timeout means no limit, and the deadline is then never checked.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    if (m_out >= 0)
        ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        // Stop, exit and deadline are checked in that order each round, so a stop raised in the
        // same slice as an exit still terminates the group.
        if (stop && stop()) {
            terminate(graceMs);
            return WaitEnd::stopped;
        }
        if (!isRunning())
            return WaitEnd::exited;
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
            terminate(graceMs);
            return WaitEnd::timedOut;
        }
        // Example: 7 ms left gives a slice of 7, 0 left gives 1, and no limit gives 20.
        const int slice = timeoutMs < 0 ? sliceMs : std::min(sliceMs, std::max(1, msLeft(deadline)));
        // Without an output pipe there is nothing to drain, so the loop only sleeps.
        if (m_out < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            continue;
        }
        pollfd p{m_out, POLLIN, 0};
        // A timeout or poll error just starts the next round of checks.
        if (::poll(&p, 1, slice) <= 0)
            continue;
        // Read until the pipe is empty; the exit and the stop are looked at
        // again at the latest after a few megabytes.
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            // A full buffer means more may wait; at most 64 reads of 64 KiB, 4 MiB, happen before
            // the checks run again.
            if (n > 0 && n == ssize_t(sizeof buffer))
                continue;
            // The child (or every holder of the pipe) closed it: only the exit is left.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                closeOutput();
            break;
        }
    }
}
