/*
 * Installs crash reporting once and handles uncaught C++ exceptions. On install it finds or
 * creates a private crash folder, trims it to the newest reports, hands the folder and the
 * program's identity to the signal-level crash handler, and replaces the terminate handler. It
 * then starts a low-priority thread that uploads reports left by earlier runs. An uncaught
 * exception reaches onTerminate, which writes an exception file with its type, reason and call
 * stack, uploads it at once with the shared time limit and, on the application's thread, shows an
 * alert. The globals carry state between install, the terminate path, the launch scan and the test
 * hooks.
 */
#include "services/CrashReporter.h"

#include "common/Logging.h"
#include "common/Platform.h"
#include "services/AlertPresenter.h"
#include "services/CrashHandler.h"
#include "services/MakerEndpoints.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// Default limit in seconds for each upload; tests change the live value through gUploadTimeout.
constexpr double kUploadTimeoutSeconds = 12.0;
// How many .crash files survive a prune, both at install and after each exception file is written.
constexpr int kKeptReports = 10;
// Upper bound on the frames captured for an exception's call stack; deeper stacks are cut to this
// many innermost frames.
constexpr int kMaxStackFrames = 128;

// Guards install and uninstall through exchange, and is checked by the delayed snapshot timers so
// they do nothing after uninstall.
std::atomic<bool> gInstalled{false};
// Written only by install()/uninstall() on the main thread, before readers run.
std::optional<QString> gCrashDirectory;
// The terminate handler that was in place before install; onTerminate chains to it and uninstall
// puts it back.
std::terminate_handler gPreviousTerminate = nullptr;
// Atomic because the scan thread and the exception path read it while tests may set it.
std::atomic<double> gUploadTimeout{kUploadTimeoutSeconds};
// The launch scan's thread, kept so that a later scan and waitForPendingScan can wait for it.
QThread* gScanThread = nullptr;

bool isCrashFile(const QFileInfo& info)
{
    // Case-sensitive: only the exact lower-case suffix after the last dot counts, so "x.CRASH" is
    // skipped.
    return info.suffix() == QLatin1String("crash");
}

QString demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, so the result is released with std::free; status 0
    // means success.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                          &std::free);
    // Falls back to the raw mangled name when demangling fails.
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

QStringList currentCallStack()
{
    void* frames[kMaxStackFrames];
    // backtrace stores at most kMaxStackFrames entries and returns how many it stored.
    const int count = ::backtrace(frames, kMaxStackFrames);
    QStringList lines;
    // backtrace_symbols returns one malloc'd block that holds both the pointer array and the
    // strings, so one free releases all of it.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i)
        lines << (symbols ? QString::fromLocal8Bit(symbols.get()[i]) : QStringLiteral("?"));
    return lines;
}

void handleUncaughtException(const std::exception_ptr& exception)
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    QString reason = QStringLiteral("Unknown");
    // Rethrowing is the only way to reach what() through an exception_ptr; an exception not
    // derived from std::exception keeps the reason "Unknown".
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
    }
    const QString typeName = type ? demangled(type->name()) : QStringLiteral("Unknown");
    qCWarning(lcServices, "Uncaught exception %s: %s", qUtf8Printable(typeName), qUtf8Printable(reason));
    const QString text = CrashReporter::exceptionReport(typeName, reason, currentCallStack());
    // Stays failed when no file was written, so the alert tells that nothing was sent.
    CrashReporter::UploadOutcome outcome = CrashReporter::UploadOutcome::failed;
    const std::optional<QString> file = CrashReporter::writeExceptionReport(text);
    if (!file)
        qCWarning(lcServices, "Could not write the exception report into %s.",
                  qUtf8Printable(gCrashDirectory.value_or(QStringLiteral("(no crash folder)"))));
    // Blocks this thread up to the time limit; the exchange runs on a worker of its own, so no
    // event loop is re-entered here.
    if (file)
        outcome = CrashReporter::upload(*file, gUploadTimeout);
    QCoreApplication* application = QCoreApplication::instance();
    // The alert is shown only on the application's thread; an exception on any other thread ends
    // without one.
    if (application && QThread::currentThread() == application->thread())
        CrashReporter::showAfterCrashAlert(outcome, file.has_value());
}

[[noreturn]] void onTerminate()
{
    // Terminate can also run with no active exception, for example after a direct std::terminate;
    // then only the chained handler and abort run.
    if (const std::exception_ptr exception = std::current_exception()) {
        handleUncaughtException(exception);
        // Our file says it all: the abort that follows must not write another.
        crash_handler_disarm();
    }
    // The previous handler may end the process itself; std::abort is the fallback that keeps the
    // noreturn promise.
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
}

void scheduleImageSnapshotRefresh()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Libraries loaded while the program starts up belong in the list too.
    QTimer::singleShot(0, application, [application] {
        // Checked inside each timer, because uninstall may run before the timer fires.
        if (gInstalled)
            crash_handler_snapshot_images();
        // A second pass two seconds after the first catches libraries loaded after the first turn
        // of the event loop.
        QTimer::singleShot(2000, application, [] {
            if (gInstalled)
                crash_handler_snapshot_images();
        });
    });
}

void startPendingScan(const QString& folder)
{
    // A previous scan thread, left by an earlier install before uninstall, is waited on and
    // deleted before a new one replaces it.
    if (gScanThread) {
        gScanThread->wait();
        delete gScanThread;
    }
    // Listed now, before anything else runs: a file the exception path writes
    // later is that path's to send, not sent a second time by the scan.
    const QStringList files = CrashReporter::pendingReports(folder);
    // The list is captured by value, so the scan never picks up files written later; each file is
    // sent in turn, and upload deletes it when accepted.
    gScanThread = QThread::create([files] {
        for (const QString& file : files)
            CrashReporter::upload(file, gUploadTimeout);
    });
    gScanThread->setObjectName(QStringLiteral("Pending crash reports"));
    // Runs at low priority, and install does not wait for it.
    gScanThread->start(QThread::LowPriority);
}

}  // namespace

void CrashReporter::install()
{
    // exchange returns the old value, so only the first call, or the first after uninstall, goes
    // on.
    if (gInstalled.exchange(true))
        return;
    // Set here once; the terminate path and writeExceptionReport read it without a lock.
    gCrashDirectory = crashDirectory();
    // Pruning before the scan caps the number of old reports uploaded at kKeptReports.
    if (gCrashDirectory)
        pruneReports(*gCrashDirectory, kKeptReports);
    const Identity identity = currentIdentity();
    // Encoded in the file system's encoding, since the handler takes a plain C path.
    const QByteArray folder = gCrashDirectory ? QFile::encodeName(*gCrashDirectory) : QByteArray();
    // The folder and identity are handed over before crash_handler_install runs.
    crash_handler_prepare(folder.constData(), identity.app.toUtf8().constData(),
                          identity.version.toUtf8().constData(), identity.os.toUtf8().constData());
    crash_handler_install();
    // The old handler is kept so that onTerminate can chain to it and uninstall can restore it.
    gPreviousTerminate = std::set_terminate(onTerminate);
    if (gCrashDirectory)
        startPendingScan(*gCrashDirectory);
    scheduleImageSnapshotRefresh();
}

void CrashReporter::uninstall()
{
    // Does nothing unless installed; the terminate handler is restored before the crash handler is
    // removed.
    if (!gInstalled.exchange(false))
        return;
    std::set_terminate(gPreviousTerminate);
    gPreviousTerminate = nullptr;
    crash_handler_uninstall();
}

bool CrashReporter::isInstalled()
{
    return gInstalled;
}

std::optional<QString> CrashReporter::crashDirectory()
{
    const QString base = Platform::applicationSupportDirectory();
    // An empty base means there is no data home, and so no crash folder at all.
    if (base.isEmpty())
        return std::nullopt;
    // No bundle identifier here: the folder takes the application's fallback name.
    const QString parent = base + QStringLiteral("/Varnelith");
    // The result of mkpath is not checked; if the parent is missing, the mkdir below fails
    // instead.
    QDir().mkpath(parent);
    const QString folder = parent + QStringLiteral("/PendingCrashes");
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is accepted because the name may be left from an earlier run, or may not be a folder
    // at all; the checks below decide.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // Crash logs are private: only a real folder of ours, closed to others.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    // fstat on the opened descriptor checks the very object that was opened: a directory owned by
    // this user. When its mode bits, including setuid, setgid and sticky, are not exactly 0700,
    // fchmod sets them; if that fails, the folder is refused.
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!ours)
        return std::nullopt;
    return folder;
}

QStringList CrashReporter::pendingReports(const QString& folder)
{
    QStringList files;
    // Hidden includes dot files, and NoSymLinks leaves out links even when they point at a crash
    // file.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                                             QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (isCrashFile(entry))
            files << entry.filePath();
    }
    return files;
}

void CrashReporter::pruneReports(const QString& folder, int keep)
{
    QFileInfoList reports;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (isCrashFile(entry))
            reports << entry;
    }
    // Newest first by modification time, with equal times ordered by descending file name so the
    // order is fixed. Example: with keep 10 and 12 reports, the two oldest at indices 10 and 11
    // are removed.
    std::sort(reports.begin(), reports.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta > tb : a.fileName() > b.fileName();
    });
    // keep 0 removes every report; a keep at or above the count removes none.
    for (qsizetype i = keep; i < reports.size(); ++i)
        QFile::remove(reports[i].filePath());
}

QString CrashReporter::exceptionReport(const QString& type, const QString& reason, const QStringList& callStack)
{
    const Identity identity = currentIdentity();
    return QStringLiteral("Crash Report\n============\nReporter: 2") + QStringLiteral("\nApp: ") + identity.app
        + QStringLiteral("\nVersion: ") + identity.version + QStringLiteral("\nOS: ") + identity.os
        + QStringLiteral("\nTimestamp: ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
        + QStringLiteral("\nSignal: C++ exception\n\nException Type: ") + type
        + QStringLiteral("\nException Reason: ") + (reason.isEmpty() ? QStringLiteral("Unknown") : reason)
        + QStringLiteral("\n\nCall Stack:\n") + callStack.join(QLatin1Char('\n'));
}

std::optional<QString> CrashReporter::writeExceptionReport(const QString& text)
{
    // No crash folder means no file, and the caller then reports that nothing was saved.
    if (!gCrashDirectory)
        return std::nullopt;
    const QString path = *gCrashDirectory
        + QStringLiteral("/exception-%1-%2.crash").arg(::getpid()).arg(QDateTime::currentSecsSinceEpoch());
    const QByteArray bytes = text.toUtf8();
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the open fail when the name already exists, so a second report from the same
    // process in the same second gets none rather than overwriting; O_NOFOLLOW refuses a symlink
    // at that name.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    qsizetype written = 0;
    // Loops over partial writes; EINTR retries, while any other error or a zero-byte write stops
    // the loop.
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    // A close error or a short write counts as failure, and the partial file is unlinked so that
    // no truncated report is left to upload.
    const bool complete = ::close(fd) == 0 && written == bytes.size();
    if (!complete) {
        ::unlink(name.constData());
        return std::nullopt;
    }
    // The new file has the newest time, so the prune keeps it and drops only the oldest files
    // beyond kKeptReports.
    pruneReports(*gCrashDirectory, kKeptReports);
    return path;
}

QString CrashReporter::alertText(UploadOutcome outcome, bool reportSaved)
{
    const MakerEndpoints endpoints = MakerEndpoints::current();
    const QString opening = QStringLiteral("The application encountered an unexpected error.\n\n");
    // The support sentence is added to each text only when a support address is built in.
    const bool hasSupport = !endpoints.supportEmail.isEmpty();
    const QString support = QStringLiteral("\n\nSend an email to ") + endpoints.supportEmail;
    // stored and emailed return their own texts; failed falls through to the text below.
    switch (outcome) {
    case UploadOutcome::stored:
        return opening + QStringLiteral("The crash report was received and saved by Quorvex.")
            + (hasSupport ? support + QStringLiteral(" if you need help sooner.") : QString());
    case UploadOutcome::emailed:
        return opening
            + QStringLiteral("The developer team at Quorvex has been automatically notified of this crash and "
                             "will work on a fix as soon as possible.\n\nAn update of the app will be available "
                             "very soon.")
            + (hasSupport ? support + QStringLiteral(" to be notified asap.") : QString());
    case UploadOutcome::failed:
        break;
    }
    // Without an endpoint nothing is ever sent, and without a file nothing
    // was kept: promise nothing.
    QString saved = QStringLiteral("A crash report was saved on this computer.");
    // Three cases: no file saved; saved with a usable upload endpoint, so the next launch scan
    // sends it; or saved with no endpoint.
    if (!reportSaved)
        saved = QStringLiteral("No crash report could be saved on this computer.");
    else if (endpoints.crashUpload())
        saved = QStringLiteral("A crash report was saved on this computer and will be sent to Quorvex the next "
                               "time the app starts.");
    return opening + saved + (hasSupport ? support + QStringLiteral(" if you need help sooner.") : QString());
}

void CrashReporter::showAfterCrashAlert(UploadOutcome outcome, bool reportSaved)
{
    // Without an application object there is nothing to present the alert.
    if (!QCoreApplication::instance())
        return;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Application Error");
    alert.text = alertText(outcome, reportSaved);
    alert.style = AlertPresenter::Style::Warning;
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::present(alert);
}

bool CrashReporter::waitForPendingScan(int timeoutMs)
{
    // True when no scan was ever started, or when it ended within timeoutMs.
    return !gScanThread || gScanThread->wait(QDeadlineTimer(timeoutMs));
}

void CrashReporter::setUploadTimeoutForTesting(double seconds)
{
    // Affects uploads that start after this call, since each one reads the value when it begins.
    gUploadTimeout = seconds;
}
