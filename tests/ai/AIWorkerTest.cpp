#include "ai/AIWorker.h"

#include "ai/VarnelithAIError.h"
#include "ai/VarnelithGenerator.h"
#include "common/FileError.h"
#include "common/ChildProcess.h"
#include "support/QtPrinters.h"
#include "WorkerTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Makes `folder` a system model whose weights files are FIFOs: opening one
// blocks until a writer comes, so a run holds in its model load for as long
// as the test wants. Returns the FIFOs.
std::vector<std::filesystem::path> installModelThatNeverLoads(const QString& folder)
{
    TestSupport::ModelKit::Script script;
    script.defaultReply = "d";
    const std::filesystem::path model = QFile::encodeName(folder).toStdString();
    TestSupport::ModelKit::write(script, model);
    std::vector<std::filesystem::path> fifos;
    for (const auto& entry : std::filesystem::directory_iterator(model)) {
        if (entry.path().extension() != ".safetensors")
            continue;
        std::filesystem::remove(entry.path());
        if (::mkfifo(entry.path().c_str(), 0600) == 0)
            fifos.push_back(entry.path());
    }
    return fifos;
}

const QString systemBug =
    QStringLiteral("The system language models are unavailable: The on-device model hit a system bug while "
                   "generating. Try rephrasing the request..");

// What a call ended with: its reply, or the kind and text of its error.
struct Outcome {
    QString kind;
    QString text;
    bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* out) { *out << o.kind.toStdString() << ": " << o.text.toStdString(); }

Outcome outcomeOf(const std::function<QString()>& call)
{
    try {
        return {QStringLiteral("reply"), call()};
    } catch (const CancellationError& e) {
        return {QStringLiteral("cancelled"), e.message()};
    } catch (const VarnelithAIError& e) {
        return {QStringLiteral("ai"), e.message()};
    } catch (const FileError& e) {
        return {QStringLiteral("file"), e.message()};
    } catch (const ProcessLaunchError& e) {
        return {QStringLiteral("launch"), e.message()};
    }
}

Outcome runPrompt(const QString& prompt, double timeout = 60, const StopCheck& stop = {})
{
    return outcomeOf([&] {
        return AIWorker::run(QStringLiteral("Be brief."), prompt, QStringLiteral("generate"), false, timeout, stop);
    });
}

QList<long> pidsIn(const QString& pidFile)
{
    QList<long> pids;
    for (const QByteArray& word : TestSupport::readFile(pidFile).simplified().split(' ')) {
        if (!word.isEmpty())
            pids << word.toLong();
    }
    return pids;
}

// Processes, zombies aside, in process group `group` or whose command line
// mentions `token` (the run folders of a test all lie under its TMPDIR).
QList<long> livingProcesses(long group, const QString& token)
{
    QList<long> found;
    const QByteArray tokenBytes = QFile::encodeName(token);
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const long pid = name.toLong(&numeric);
        if (!numeric || pid == long(::getpid()))
            continue;
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;  // gone meanwhile
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');  // state ppid pgrp …
        if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X")
            continue;
        QByteArray cmdline = TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        cmdline.replace('\0', ' ');
        if ((group > 0 && fields[2].toLong() == group) || (!token.isEmpty() && cmdline.contains(tokenBytes)))
            found << pid;
    }
    return found;
}

bool isLiving(long pid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

int threadCount(long pid)
{
    for (const QByteArray& line : TestSupport::readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return 0;
}

// A killed process needs a moment to finish dying: allow it a few seconds.
QList<long> livingAfterGrace(long group, const QString& token)
{
    QElapsedTimer clock;
    clock.start();
    QList<long> living = livingProcesses(group, token);
    while (!living.isEmpty() && clock.elapsed() < 5000) {
        QThread::msleep(50);
        living = livingProcesses(group, token);
    }
    return living;
}

QString jsonText(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

// Peak resident memory of this process in KiB, and its reset to the current size.
long peakResidentKiB()
{
    for (const QByteArray& line : TestSupport::readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

// The program entry: the switch first with both paths runs the worker (which
// prints nothing and writes a result); anything else is the application.
TEST_F(WorkerFixture, EntryChoosesWorkerOrApplication)
{
    TestSupport::TempDir files;
    files.write(QStringLiteral("job.json"), R"({"instructions":"i","prompt":"p","mode":"answer","pcc":false})");
    const QString jobPath = files.file(QStringLiteral("job.json"));
    const QString result = files.file(QStringLiteral("result.json"));
    struct Case {
        const char* name;
        QStringList arguments;
        bool worker;
    } cases[] = {
        {"switch and two paths", {QStringLiteral("--fm-worker"), jobPath, result}, true},
        {"extra arguments", {QStringLiteral("--fm-worker"), jobPath, result, QStringLiteral("more")}, true},
        {"one path only", {QStringLiteral("--fm-worker"), result}, false},
        {"switch not first", {QStringLiteral("x"), QStringLiteral("--fm-worker"), jobPath, result}, false},
        {"switch last", {jobPath, result, QStringLiteral("--fm-worker")}, false},
        {"switch spelled otherwise", {QStringLiteral("--fm-worker="), jobPath, result}, false},
    };
    for (const auto& c : cases) {
        QFile::remove(result);
        const auto run = TestSupport::run(varnelith(), c.arguments, {}, {}, 30000);
        const QByteArray said = run.out + run.err;
        if (c.worker) {
            EXPECT_EQ(run.exitCode, 0) << c.name;
            EXPECT_EQ(said, QByteArray()) << c.name;
            EXPECT_EQ(TestSupport::readFile(result),
                      R"({"content":"","error":"The system language model is unavailable.","ok":false})")
                << c.name;
        } else {
            EXPECT_FALSE(QFile::exists(result)) << c.name;
            // The application speaks (its version, or a word about its arguments)
            // or keeps running; the worker would be silent and done.
            EXPECT_TRUE(!said.isEmpty() || run.exitCode == -2) << c.name << ": " << said.constData();
        }
    }
}

// Each request starts a worker, so it is a small program of its own without
// the GUI libraries, which take a second and more to load; the switch of the
// application's own program hands the job over to it.
TEST_F(WorkerFixture, WorkerIsASmallProgramOfItsOwn)
{
    const QString small = QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith-worker");
    // A model that loads only once the test has looked at the worker.
    const std::vector<std::filesystem::path> weights =
        installModelThatNeverLoads(scratch(QStringLiteral("data-home/Varnelith/SystemModel")));
    ASSERT_FALSE(weights.empty());
    for (const QString& program : {varnelith(), small}) {
        SCOPED_TRACE(program.toStdString());
        TestSupport::TempDir files;
        const QString job = files.write(
            QStringLiteral("job.json"), R"({"instructions": "i", "prompt": "p", "mode": "answer", "pcc": false})");
        const QString result = files.file(QStringLiteral("result.json"));
        ChildProcess::Options options;
        options.program = program;
        options.arguments = {QStringLiteral("--fm-worker"), job, result};
        const auto worker = ChildProcess::launch(options);
        QElapsedTimer started;
        started.start();
        while (threadCount(worker->pid()) < 3 && started.elapsed() < 30000)
            QThread::msleep(20);
        ASSERT_GE(threadCount(worker->pid()), 3) << "the worker never waited for its model";
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(worker->pid())).symLinkTarget(), small);
        const QByteArray maps = TestSupport::readFile(QStringLiteral("/proc/%1/maps").arg(worker->pid()));
        for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngineCore", "libQt6DBus"})
            EXPECT_FALSE(maps.contains(library)) << library;

        // Empty weights: the load fails and the worker says so in its result.
        for (const auto& path : weights) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ::close(writer);
        }
        ASSERT_TRUE(worker->waitForExit(30000));
        EXPECT_TRUE(TestSupport::readFile(result).contains(R"("ok":false)")) << TestSupport::readFile(result).constData();
    }
    // The runs below find no system model.
    std::filesystem::remove_all(QFile::encodeName(scratch(QStringLiteral("data-home/Varnelith/SystemModel"))).toStdString());

    // A run starts the worker program beside the running one; without it, the
    // running program itself.
    TestSupport::TempDir none, notAProgram, beside;
    notAProgram.write(QStringLiteral("varnelith-worker"), "#!/bin/sh\n");
    const QString script = beside.write(QStringLiteral("varnelith-worker"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(AIWorker::workerProgram(none.path()), QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(AIWorker::workerProgram(notAProgram.path()), QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(AIWorker::workerProgram(beside.path()), script);
    AIWorker::setExecutableOverride(std::nullopt);
    EXPECT_EQ(runPrompt(QStringLiteral("p")),
              (Outcome{QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: The system "
                                                            "language model is unavailable..")}));
}

// The real worker on job files it cannot use: a failed result, exit status 0.
TEST_F(WorkerFixture, WorkerReportsUnusableJobsInItsResult)
{
    TestSupport::TempDir files;
    const nlohmann::json good = {{"instructions", "i"}, {"prompt", "p"}, {"mode", "generate"}, {"pcc", false}};
    auto without = [&](const char* key) {
        nlohmann::json j = good;
        j.erase(key);
        return j.dump();
    };
    auto with = [&](const char* key, const nlohmann::json& value) {
        nlohmann::json j = good;
        j[key] = value;
        return j.dump();
    };
    const QString jobPath = files.file(QStringLiteral("job.json"));
    struct Case {
        const char* name;
        std::optional<std::string> job;  // nothing: no job file
        QString resultIn;  // relative to the scratch folder
        QString error;  // empty: no result can be written
    } cases[] = {
        {"missing", std::nullopt, QStringLiteral("r1/result.json"),
         QStringLiteral("Could not read the job file “%1”: No such file or directory.").arg(jobPath)},
        {"not JSON", "{\"prompt\": ", QStringLiteral("r2/result.json"),
         QStringLiteral("The job file “%1” is not JSON.").arg(jobPath)},
        {"not an object", "[1, 2]", QStringLiteral("r3/result.json"), QStringLiteral("The job is not a JSON object.")},
        {"no instructions", without("instructions"), QStringLiteral("r4/result.json"),
         QStringLiteral("The job has no “instructions”.")},
        {"no prompt", without("prompt"), QStringLiteral("r5/result.json"), QStringLiteral("The job has no “prompt”.")},
        {"no mode", without("mode"), QStringLiteral("r6/result.json"), QStringLiteral("The job has no “mode”.")},
        {"no pcc", without("pcc"), QStringLiteral("r7/result.json"), QStringLiteral("The job has no “pcc”.")},
        {"pcc as text", with("pcc", "false"), QStringLiteral("r8/result.json"),
         QStringLiteral("The job’s “pcc” is not true or false.")},
        {"pcc as null", with("pcc", nullptr), QStringLiteral("r9/result.json"),
         QStringLiteral("The job’s “pcc” is not true or false.")},
        {"prompt as number", with("prompt", 5), QStringLiteral("r10/result.json"),
         QStringLiteral("The job’s “prompt” is not a string.")},
        {"extra keys ignored", with("temperature", 0.5), QStringLiteral("r11/result.json"),
         QStringLiteral("The system language model is unavailable.")},
        {"result folder missing", good.dump(), QStringLiteral("not/yet/there/result.json"),
         QStringLiteral("The system language model is unavailable.")},
        {"result folder is a file", good.dump(), QStringLiteral("plain-file/result.json"), {}},
    };
    files.write(QStringLiteral("plain-file"), "x");
    // Job paths that are no file to read: each would block a plain read for ever or fill the memory.
    const QString fifo = files.file(QStringLiteral("job.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = files.file(QStringLiteral("huge.json"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(16 * 1024 * 1024 + 1));
    }
    struct Odd {
        const char* name;
        QString path;
        QString error;
    } odd[] = {
        {"a FIFO", fifo, QStringLiteral("The job file “%1” is not a regular file.").arg(fifo)},
        {"an endless device", QStringLiteral("/dev/zero"),
         QStringLiteral("The job file “/dev/zero” is not a regular file.")},
        {"a folder", files.path(), QStringLiteral("The job file “%1” is not a regular file.").arg(files.path())},
        {"larger than a job can be", huge, QStringLiteral("The job file “%1” is larger than 16 MB.").arg(huge)},
    };
    for (const Odd& c : odd) {
        const QString result = files.file(QStringLiteral("odd-") + QString::fromUtf8(c.name) + "/result.json");
        const auto run = TestSupport::run(varnelith(), {QStringLiteral("--fm-worker"), c.path, result}, {}, {}, 30000);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        const auto written = nlohmann::json::parse(TestSupport::readFile(result).toStdString(), nullptr, false);
        EXPECT_EQ(jsonText(written), jsonText({{"content", ""}, {"error", c.error.toStdString()}, {"ok", false}}))
            << c.name;
    }
    for (const auto& c : cases) {
        QFile::remove(jobPath);
        if (c.job)
            files.write(QStringLiteral("job.json"), QByteArray::fromStdString(*c.job));
        const QString result = files.file(c.resultIn);
        const auto run = TestSupport::run(varnelith(), {QStringLiteral("--fm-worker"), jobPath, result}, {}, {}, 30000);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_FALSE(QFile::exists(result)) << c.name;
            continue;
        }
        const auto written = nlohmann::json::parse(TestSupport::readFile(result).toStdString(), nullptr, false);
        EXPECT_EQ(jsonText(written), jsonText({{"content", ""}, {"error", c.error.toStdString()}, {"ok", false}}))
            << c.name;
        EXPECT_EQ(modeOf(result), 0600u) << c.name;
    }
}

// With no model folders the worker's own texts reach the caller; the mode
// changes nothing.
TEST_F(WorkerFixture, RunWithoutModelFolders)
{
    AIWorker::setExecutableOverride(varnelith());
    const QString system = QStringLiteral("The system language model is unavailable.");
    const QString large = QStringLiteral("The large language model is unavailable.");
    for (const QString& mode : {QStringLiteral("generate"), QStringLiteral("answer")}) {
        for (const bool pcc : {false, true}) {
            const QString detail = pcc ? large : system;
            try {
                AIWorker::run(QStringLiteral("i"), QStringLiteral("p"), mode, pcc, 60);
                ADD_FAILURE() << "no error for " << mode.toStdString() << " pcc " << pcc;
            } catch (const VarnelithAIError& e) {
                EXPECT_EQ(e.kind(), VarnelithAIError::Case::foundationUnavailable);
                EXPECT_EQ(e.detail(), detail);
                EXPECT_EQ(e.message(), QStringLiteral("The system language models are unavailable: ") + detail
                                           + QLatin1Char('.'));
            }
        }
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// How the runner reads each way a worker can end.
TEST_F(WorkerFixture, RunReadsHowTheWorkerEnded)
{
    const QString pidFile = scratch(QStringLiteral("pids"));
    struct Case {
        const char* name;
        QString prompt;
        double timeout;
        Outcome expected;
    } cases[] = {
        {"answer", QStringLiteral("answer hello world"), 60, {QStringLiteral("reply"), QStringLiteral("hello world")}},
        {"empty answer", QStringLiteral("answer"), 60, {QStringLiteral("reply"), QString()}},
        {"delayed inside the time-out", QStringLiteral("delay 1"), 60, {QStringLiteral("reply"), QStringLiteral("delayed")}},
        {"hang past the time-out", QStringLiteral("grandchild ") + pidFile, 1, {QStringLiteral("ai"), systemBug}},
        {"exit 3", QStringLiteral("exit 3"), 60, {QStringLiteral("ai"), systemBug}},
        {"exit 0 without a result", QStringLiteral("exit 0"), 60, {QStringLiteral("ai"), systemBug}},
        {"killed by a signal", QStringLiteral("signal"), 60, {QStringLiteral("ai"), systemBug}},
        {"garbage result", QStringLiteral("garbage"), 60, {QStringLiteral("ai"), systemBug}},
        {"wrong-typed result", QStringLiteral("wrong-type"), 60, {QStringLiteral("ai"), systemBug}},
    };
    for (const auto& c : cases) {
        QFile::remove(pidFile);
        EXPECT_EQ(runPrompt(c.prompt, c.timeout), c.expected) << c.name;
        EXPECT_EQ(leftovers(), QStringList()) << c.name;
        if (QFile::exists(pidFile)) {
            const QList<long> pids = pidsIn(pidFile);
            ASSERT_EQ(pids.size(), 2) << c.name;
            // The worker's group is gone, the grandchild included.
            EXPECT_EQ(livingAfterGrace(pids[0], {}), QList<long>()) << c.name;
            EXPECT_FALSE(isLiving(pids[1])) << c.name << ": the grandchild lives on";
        }
    }
}

// A worker that writes a lot is drained as it goes and its output is dropped.
TEST_F(WorkerFixture, FloodIsDrainedAndDropped)
{
    ASSERT_TRUE(resetPeakResident());
    const long before = peakResidentKiB();
    EXPECT_EQ(runPrompt(QStringLiteral("flood 64")), (Outcome{QStringLiteral("reply"), QStringLiteral("flooded")}));
    const long growth = peakResidentKiB() - before;
    EXPECT_LT(growth, 16 * 1024) << "peak memory grew by " << growth << " KiB";
    EXPECT_EQ(leftovers(), QStringList());
}

// A stop ends the call with the cancellation error before, during and after
// the worker's answer; nothing of the run remains.
TEST_F(WorkerFixture, CancellationEndsTheRun)
{
    const QString pidFile = scratch(QStringLiteral("pids"));
    const QString marker = scratch(QStringLiteral("answered"));
    QElapsedTimer clock;
    struct Case {
        const char* name;
        QString prompt;
        double timeout;
        StopCheck stop;
    } cases[] = {
        {"before the launch", QStringLiteral("hang ") + pidFile, 60, [] { return true; }},
        {"while the worker runs", QStringLiteral("grandchild ") + pidFile, 60,
         [&] { return QFileInfo(pidFile).size() > 0; }},
        {"after a good result", QStringLiteral("answered ") + marker, 60, [&] { return QFile::exists(marker); }},
        {"together with the time-out", QStringLiteral("hang ") + pidFile, 0.5, [&] { return clock.elapsed() >= 500; }},
    };
    for (const auto& c : cases) {
        QFile::remove(pidFile);
        QFile::remove(marker);
        clock.start();
        EXPECT_EQ(runPrompt(c.prompt, c.timeout, c.stop),
                  (Outcome{QStringLiteral("cancelled"), QStringLiteral("The request was cancelled.")}))
            << c.name;
        EXPECT_EQ(leftovers(), QStringList()) << c.name;
        const QList<long> pids = pidsIn(pidFile);
        EXPECT_EQ(livingAfterGrace(pids.isEmpty() ? 0 : pids[0], tmp()), QList<long>()) << c.name;
    }
}

TEST_F(WorkerFixture, RunFolderAndJobArePrivate)
{
    EXPECT_EQ(runPrompt(QStringLiteral("modes")), (Outcome{QStringLiteral("reply"), QStringLiteral("700 600")}));
}

TEST_F(WorkerFixture, ConcurrentRunsKeepApart)
{
    QString replies[3];
    std::vector<std::thread> threads;
    for (QString& reply : replies)
        threads.emplace_back([&reply] { reply = runPrompt(QStringLiteral("where")).text; });
    for (auto& t : threads)
        t.join();
    QSet<QString> folders;
    for (const QString& reply : replies) {
        EXPECT_TRUE(QFileInfo(reply).fileName().startsWith(QStringLiteral("Varnelith-AI-"))) << reply.toStdString();
        EXPECT_EQ(QFileInfo(reply).absolutePath(), tmp());
        // "Varnelith-AI-" and an upper-case UUID.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Varnelith-AI-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                      "[0-9A-F]{12}$"))
                        .match(QFileInfo(reply).fileName())
                        .hasMatch())
            << reply.toStdString();
        folders << reply;
    }
    EXPECT_EQ(folders.size(), 3);
    EXPECT_EQ(leftovers(), QStringList());
}

// Failures before the worker answers: the program, the run folder, the launch.
TEST_F(WorkerFixture, FailuresBeforeTheWorker)
{
    const QString plainFile = scratch(QStringLiteral("plain"));
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString absent = scratch(QStringLiteral("no-such-program"));
    struct Case {
        const char* name;
        std::optional<QString> executable;
        QString tmpdir;
        Outcome expected;
    } cases[] = {
        {"no program", QString(), tmp(),
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: Missing app binary..")}},
        {"TMPDIR is a file", fakeWorker(), plainFile,
         {QStringLiteral("file"), QStringLiteral("Could not create the folder “%1”.").arg(plainFile)}},
        {"program missing", absent, tmp(),
         {QStringLiteral("launch"), QStringLiteral("Could not launch %1: No such file or directory.").arg(absent)}},
    };
    for (const auto& c : cases) {
        EnvironmentScope env;
        env.set("TMPDIR", c.tmpdir);
        AIWorker::setExecutableOverride(c.executable);
        EXPECT_EQ(runPrompt(QStringLiteral("answer x")), c.expected) << c.name;
        EXPECT_EQ(leftovers(), QStringList()) << c.name;
        EXPECT_TRUE(QFileInfo(plainFile).isFile()) << c.name;
        EXPECT_EQ(TestSupport::readFile(plainFile), QByteArray("x")) << c.name;
    }
}

// Run folders left by a crashed application go at the next start; a folder of
// a request that may still run stays, and so does anything not a run folder.
TEST_F(WorkerFixture, StaleRunFoldersAreRemoved)
{
    const auto make = [&](const QString& name, qint64 ageSeconds, bool withJob = true) {
        const QString folder = tmp() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        if (withJob) {
            QFile job(folder + QStringLiteral("/job.json"));
            EXPECT_TRUE(job.open(QIODevice::WriteOnly));
        }
        const struct timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0) << name.toStdString();
        return folder;
    };
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    make(QStringLiteral("Varnelith-AI-") + uuid, 2 * 3600);
    make(QStringLiteral("Varnelith-AI-1") + uuid.mid(1), 26 * 3600, false);
    make(QStringLiteral("Varnelith-AI-2") + uuid.mid(1), 60);  // a request of a running copy
    make(QStringLiteral("Varnelith-AI-notes"), 2 * 3600);
    make(QStringLiteral("Other-") + uuid, 2 * 3600);
    const QString outside = scratch(QStringLiteral("kept"));
    make(QStringLiteral("../kept"), 0);
    ASSERT_TRUE(QFile::link(outside, tmp() + QStringLiteral("/Varnelith-AI-3") + uuid.mid(1)));
    QFile(tmp() + QStringLiteral("/Varnelith-AI-4") + uuid.mid(1)).open(QIODevice::WriteOnly);

    AIWorker::removeStaleRunFolders();

    QStringList left = leftovers();
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Other-") + uuid, QStringLiteral("Varnelith-AI-2") + uuid.mid(1),
                                 QStringLiteral("Varnelith-AI-3") + uuid.mid(1),
                                 QStringLiteral("Varnelith-AI-4") + uuid.mid(1),
                                 QStringLiteral("Varnelith-AI-notes")}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/job.json")));
}

// A missing TMPDIR is made, not replaced by the root folder.
TEST_F(WorkerFixture, MissingTemporaryDirectoryIsCreated)
{
    const QString nested = tmp() + QStringLiteral("/not/yet");
    environment().set("TMPDIR", nested);
    EXPECT_EQ(QFileInfo(runPrompt(QStringLiteral("where")).text).absolutePath(), nested);
    EXPECT_EQ(QDir(nested).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The worker notices that the application that started it has gone, even
// without the parent-death signal: its parent process changes and it ends
// with status 1, leaving no result.
TEST_F(WorkerFixture, WorkerEndsWhenItsParentGoes)
{
    TestSupport::TempDir files;
    // A job that never ends: the model's weights file is a FIFO, and opening
    // it blocks until a writer comes.
    ASSERT_FALSE(installModelThatNeverLoads(scratch(QStringLiteral("data-home/Varnelith/SystemModel"))).empty());
    const QString job = files.write(
        QStringLiteral("job.json"), R"({"instructions": "i", "prompt": "p", "mode": "generate", "pcc": false})");
    const QString result = files.file(QStringLiteral("result.json"));

    // The orphaned worker comes to this process, which can then reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Restore {
        ~Restore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } restore;

    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("\"$0\" --fm-worker \"$1\" \"$2\" & echo $!; exec sleep 600"),
                         varnelith(), job, result};
    options.output = ChildProcess::Stdio::pipe;
    auto middle = ChildProcess::launch(options);
    QByteArray line;
    char ch = 0;
    while (::read(middle->outputFd(), &ch, 1) == 1 && ch != '\n')
        line.append(ch);
    const pid_t worker = pid_t(line.toLong());
    ASSERT_GT(worker, 0);
    // The worker compares against the parent it saw at its start: wait until it
    // runs its job and watchdog threads before taking the parent away.
    QElapsedTimer started;
    started.start();
    while (threadCount(worker) < 3 && started.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_GE(threadCount(worker), 3);
    ::kill(pid_t(middle->pid()), SIGKILL);
    middle->waitForExit();

    int status = 0;
    pid_t reaped = 0;
    QElapsedTimer clock;
    clock.start();
    while ((reaped = ::waitpid(worker, &status, WNOHANG)) == 0 && clock.elapsed() < 15000)
        QThread::msleep(20);
    if (reaped == 0) {
        ::kill(worker, SIGKILL);
        ::waitpid(worker, &status, 0);
        FAIL() << "the worker outlived its parent";
    }
    ASSERT_EQ(reaped, worker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_FALSE(QFile::exists(result));
}

namespace {

// Instructions a model rule is keyed on, whole: they hold what an encoding
// slip would change (non-ASCII, quotes, a backslash, a tab, line breaks), and
// end with the reply-shape paragraph of project-edit runs, spelled out here.
const QString keyedBuilder = QStringLiteral("You build small PHP sites for «Café Ünïcødé» — 日本 🚀.\n"
                                            "Keep \"quotes\", a back\\slash and a\ttab.\nReturn only");
const QString keyedShape = QStringLiteral("\n\nReply with one JSON object of this shape: {\"summary\": string, "
                                          "\"files\": [{\"path\": string, \"contents\": string}]}");

// A greeting and a remark around a valid edit, as chat models like to answer.
const char* const greetedEdit =
    "Hello! Here is the change you asked for:\n"
    R"({"summary": "Add an about page", "files": [{"path": "about.php", "contents": "<?php echo 'About us'; ?>\n"}]})"
    "\nLet me know if you need anything else.";

TestSupport::ModelKit::Script modelScript(const char* pong, const char* keyed, const char* fallback)
{
    TestSupport::ModelKit::Script script;
    script.rules = {{"PING", pong}, {(keyedBuilder + keyedShape).toStdString(), keyed}};
    script.defaultReply = fallback;
    return script;
}

}  // namespace

// A job runs on the system model, or on the large one when `pcc` is set,
// with the job's instructions passed through byte for byte; the mode changes
// nothing.
TEST_F(ModelWorkerFixture, ModelsAnswerJobs)
{
    writeModel(false, modelScript("The system model says pong.", greetedEdit, "System model here."));
    writeModel(true, modelScript("The large model says pong.", "The large model read the builder.", "Large model here."));
    const QString builder = keyedBuilder + VarnelithGenerator::replyShapeParagraph();
    struct Row {
        const char* name;
        QString instructions;
        QString prompt;
        QString system;  // the reply of each model
        QString large;
    } rows[] = {
        {"rule on the prompt", QStringLiteral("Be brief."), QStringLiteral("Say PING please."),
         QStringLiteral("The system model says pong."), QStringLiteral("The large model says pong.")},
        {"rule on the instructions", builder, QStringLiteral("Add an about page."), QString::fromUtf8(greetedEdit),
         QStringLiteral("The large model read the builder.")},
        {"instructions one character short", builder.chopped(1), QStringLiteral("Add an about page."),
         QStringLiteral("System model here."), QStringLiteral("Large model here.")},
        {"no rule", QStringLiteral("Be brief."), QStringLiteral("Hello there."), QStringLiteral("System model here."),
         QStringLiteral("Large model here.")},
    };
    for (const auto& row : rows) {
        for (const QString& mode : {QStringLiteral("generate"), QStringLiteral("answer")}) {
            for (const bool pcc : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", " + mode.toStdString() + (pcc ? ", large" : ", system"));
                EXPECT_EQ(runJob(row.instructions, row.prompt, pcc, mode), reply(pcc ? row.large : row.system));
            }
        }
    }
    // The greeting around the edit is the decoder's to drop.
    const JobOutcome edit = runJob(builder, QStringLiteral("Add an about page."), false);
    ASSERT_TRUE(edit.ok) << edit.text.toStdString();
    EXPECT_EQ(VarnelithGenerator::decodeProjectEdit(edit.text),
              (GeneratedProjectEdit{QStringLiteral("Add an about page"),
                                    {{QStringLiteral("about.php"), QStringLiteral("<?php echo 'About us'; ?>\n")}}}));
    EXPECT_EQ(leftovers(), QStringList());
}
