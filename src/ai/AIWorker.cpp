#include "ai/AIWorker.h"

#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "common/ChildProcess.h"
#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/Platform.h"
#include "common/RegularFile.h"
#include "common/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex executableLock;
std::optional<QString> executableOverride;

QString executablePath()
{
    {
        std::lock_guard guard(executableLock);
        if (executableOverride)
            return *executableOverride;
    }
    return AIWorker::workerProgram(Platform::executableDirectory());
}

// QDir::tempPath() turns a TMPDIR that does not exist yet into an empty path,
// which would put the run folder at the root; such a TMPDIR is created instead.
QString temporaryDirectory()
{
    const QString env = qEnvironmentVariable("TMPDIR");
    return QDir::isAbsolutePath(env) ? QDir::cleanPath(env) : QDir::tempPath();
}

// Private to this user (0700) and new: an existing folder of that name is
// somebody else's and is never reused.
void createRunFolder(const QString& folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileError::writeFailed(QStringLiteral("Could not create the folder “%1”.").arg(parent));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 || ::chmod(path.constData(), 0700) != 0) {
        throw FileError::writeFailed(QStringLiteral("Could not create the folder “%1”: %2.")
                                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// Removes the run folder on every way out of a run; a failed removal is ignored.
class RunFolder {
public:
    explicit RunFolder(QString path) : m_path(std::move(path)) {}
    ~RunFolder() { QDir(m_path).removeRecursively(); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    QString file(const char* name) const { return m_path + QLatin1Char('/') + QLatin1String(name); }

private:
    QString m_path;
};

int timeoutMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return int(std::min(std::ceil(seconds * 1000.0), double(INT_MAX)));
}

std::optional<AIWorkerResult> readResult(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return AIWorkerResult::fromJson(json);
}

AIWorkerResult askModel(const QString& folder, const AIWorkerJob& job)
{
    try {
        const auto session = SystemModels::makeSession(folder, job.instructions);
        return AIWorkerResult::success(AIWorker::respond(*session, job.prompt));
    } catch (const LanguageModelError& error) {
        // Only the system model's overflow is special: the caller retries on
        // the large model, or says what did not fit.
        if (!job.pcc && error.kind() == LanguageModelError::Case::contextSizeExceeded)
            return AIWorkerResult::failure(VarnelithAIError::contextOverflowDetail(error.window(), error.promptTokens()));
        return AIWorkerResult::failure(error.message());
    } catch (const VarnelithError& error) {
        return AIWorkerResult::failure(error.message());
    } catch (const std::exception& error) {
        return AIWorkerResult::failure(QString::fromLocal8Bit(error.what()));
    }
}

}  // namespace

QString AIWorker::systemBugMessage()
{
    return QStringLiteral("The on-device model hit a system bug while generating. Try rephrasing the request.");
}

void AIWorker::setExecutableOverride(const std::optional<QString>& path)
{
    std::lock_guard guard(executableLock);
    executableOverride = path;
}

QString AIWorker::run(const QString& instructions, const QString& prompt, const QString& mode, bool pcc,
                      double timeout, const StopCheck& stop)
{
    const QString executable = executablePath();
    if (executable.isEmpty())
        throw VarnelithAIError::foundationUnavailable(QStringLiteral("Missing app binary."));

    const QString folderPath = temporaryDirectory() + QStringLiteral("/Varnelith-AI-") + Text::newUUID();
    createRunFolder(folderPath);
    const RunFolder folder(folderPath);
    const QString jobPath = folder.file("job.json");
    const QString resultPath = folder.file("result.json");

    const AIWorkerJob job{instructions, prompt, mode, pcc};
    QString writeError;
    if (!JsonFile::writeAtomically(jobPath, JsonFile::encode(job.toJson(), JsonFile::Style::compact), &writeError,
                                   0600))
        throw FileError::writeFailed(writeError);

    ChildProcess::Options options;
    options.program = executable;
    options.arguments = {QLatin1String(workerSwitch), jobPath, resultPath};
    // One pipe for both streams, drained and dropped: the worker has nothing to
    // say there, and whatever a model library prints must not block it.
    options.output = ChildProcess::Stdio::pipe;
    options.errorIntoOutput = true;
    // This thread blocks until the child is gone, so the death signal only
    // fires when the whole application dies.
    options.parentDeathSignal = true;
    const auto child = ChildProcess::launch(options);

    const auto end = child->waitDiscardingOutput(timeoutMilliseconds(timeout), stop);
    if (end == ChildProcess::WaitEnd::stopped || (stop && stop()))
        throw CancellationError();
    if (child->exitStatus() != 0) {
        qCWarning(lcAI, "The model worker %s ended with status %d.", qUtf8Printable(executable),
                  child->exitStatus().value_or(-1));
        throw VarnelithAIError::foundationUnavailable(systemBugMessage());
    }
    const auto result = readResult(resultPath);
    if (!result) {
        qCWarning(lcAI, "The model worker left no readable result in %s.", qUtf8Printable(resultPath));
        throw VarnelithAIError::foundationUnavailable(systemBugMessage());
    }
    if (!result->ok) {
        // An overflow of the system model's window is the caller's cue to retry
        // on the large model, not a failure.
        if (!VarnelithAIError::parseContextOverflow(result->error))
            qCWarning(lcAI, "The model worker failed: %s", qUtf8Printable(result->error));
        throw VarnelithAIError::foundationUnavailable(result->error);
    }
    return result->content;
}

void AIWorker::removeStaleRunFolders()
{
    // Every run ends within its timeout (minutes); a folder of an hour is nobody's.
    constexpr time_t staleAfterSeconds = 3600;
    const QString folder = temporaryDirectory();
    const QStringList names = QDir(folder).entryList({QStringLiteral("Varnelith-AI-*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System);
    static const QRegularExpression runName(QStringLiteral(
        "^Varnelith-AI-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const QString& name : names) {
        if (!runName.match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        // lstat: a link of that name leads somewhere else and is left alone.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
            || ::time(nullptr) - st.st_mtime < staleAfterSeconds)
            continue;
        QDir(path).removeRecursively();
    }
}

QString AIWorker::workerProgram(const QString& executableDirectory)
{
    const QString beside = executableDirectory + QLatin1Char('/') + QLatin1String(workerProgramName);
    if (::access(QFile::encodeName(beside).constData(), X_OK) == 0)
        return beside;
    // The running image itself, even when its file was replaced or deleted since.
    return QStringLiteral("/proc/self/exe");
}

void AIWorker::handOver(char* argv[])
{
    const QString program = workerProgram(Platform::executableDirectory());
    if (program != QStringLiteral("/proc/self/exe")) {
        const QByteArray path = QFile::encodeName(program);
        argv[0] = const_cast<char*>(path.constData());
        ::execv(path.constData(), argv);
    }
    runWorker(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
}

void AIWorker::runWorker(const QString& jobPath, const QString& resultPath)
{
    const pid_t parent = ::getppid();
    // The watchdog: the parent-death signal covers a parent that dies, this
    // also covers one that was never set up to send it.
    std::thread([parent] {
        using namespace std::chrono;
        auto next = steady_clock::now();
        for (;;) {
            next += seconds(2);
            std::this_thread::sleep_until(next);
            if (::getppid() != parent)
                ::_exit(1);
        }
    }).detach();
    std::thread([jobPath, resultPath] {
        AIWorkerResult result;
        try {
            result = process(jobPath);
        } catch (...) {
            result = AIWorkerResult::failure(QStringLiteral("The worker could not answer the job."));
        }
        JsonFile::writeAtomically(resultPath, JsonFile::encode(result.toJson(), JsonFile::Style::compact), nullptr,
                                  0600);
        // _exit, not exit: static destructors would race the watchdog thread.
        ::_exit(0);
    }).detach();
    for (;;)
        ::pause();
}

AIWorkerResult AIWorker::process(const QString& jobPath)
{
    // A FIFO or a device would block or never end; a job is text of a few pages.
    struct stat st {};
    if (::stat(QFile::encodeName(jobPath).constData(), &st) != 0)
        return AIWorkerResult::failure(QStringLiteral("Could not read the job file “%1”: %2.")
                                           .arg(jobPath, QString::fromLocal8Bit(std::strerror(errno))));
    const auto tooLarge = [&] {
        return AIWorkerResult::failure(QStringLiteral("The job file “%1” is larger than %2 MB.")
                                           .arg(jobPath)
                                           .arg(maximumJobBytes / (1024 * 1024)));
    };
    if (S_ISREG(st.st_mode) && st.st_size > maximumJobBytes)
        return tooLarge();
    // Opened non-blocking and read only when it is a regular file.
    const RegularFile::Contents contents = RegularFile::read(jobPath);
    if (contents.status != RegularFile::Status::read && S_ISREG(st.st_mode))
        return AIWorkerResult::failure(QStringLiteral("Could not read the job file “%1”.").arg(jobPath));
    if (contents.status != RegularFile::Status::read)
        return AIWorkerResult::failure(QStringLiteral("The job file “%1” is not a regular file.").arg(jobPath));
    if (contents.bytes.size() > maximumJobBytes)
        return tooLarge();
    const auto json = nlohmann::json::parse(contents.bytes.constBegin(), contents.bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return AIWorkerResult::failure(QStringLiteral("The job file “%1” is not JSON.").arg(jobPath));
    QString why;
    const auto job = AIWorkerJob::fromJson(json, &why);
    if (!job)
        return AIWorkerResult::failure(why);

    const QString folder = job->pcc ? SystemModels::largeModelFolder() : SystemModels::systemModelFolder();
    if (folder.isEmpty())
        return AIWorkerResult::failure(job->pcc ? QStringLiteral("The large language model is unavailable.")
                                                : QStringLiteral("The system language model is unavailable."));
    return askModel(folder, *job);
}

QString AIWorker::respond(SystemModelSession& session, const QString& prompt) { return session.respond(prompt); }
