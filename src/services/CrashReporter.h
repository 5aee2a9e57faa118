#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Crash reporting, set up once at launch. Fatal signals go to the crash
// signal handler, which writes a crash file for the next launch; an uncaught
// C++ exception is written to an exception file, sent at once and, on the
// application's thread, followed by an alert. Every launch sends what earlier
// runs left behind, one file at a time on a low-priority worker thread.
class CrashReporter {
public:
    enum class UploadOutcome { failed, stored, emailed };

    struct Identity {
        QString app;
        QString version;
        QString os;
    };

    // Safe to call any number of times; only the first call counts.
    static void install();
    // Undoes install(); the program never calls it (tests do).
    static void uninstall();
    static bool isInstalled();

    // "<data home>/Varnelith/PendingCrashes", created with mode 0700; none
    // when there is no data home or the folder is not a real folder of ours.
    static std::optional<QString> crashDirectory();

    // Sends one crash file to the crash endpoint and waits up to `timeoutSeconds`
    // (on a thread of its own; the caller's event loop is not re-entered).
    // Deletes the file when the server took it.
    static UploadOutcome upload(const QString& filePath, double timeoutSeconds);
    // Name, version and OS from the first 12 lines of a crash file's text.
    static Identity reportIdentity(const QString& text);
    // The running program's identity (the defaults of reportIdentity).
    static Identity currentIdentity();
    // The outcome of a reply: status (none when there was no HTTP answer) and body.
    static UploadOutcome uploadOutcome(std::optional<int> status, const std::optional<QByteArray>& body);
    // What leaves the machine: the home folder's path reads "~".
    static QString withoutHomePath(const QString& text);

    // The ".crash" files in the folder (exact, lower-case extension), in listing order.
    static QStringList pendingReports(const QString& folder);
    // Keeps the newest `keep` ".crash" files.
    static void pruneReports(const QString& folder, int keep = 10);

    // The text of an exception file.
    static QString exceptionReport(const QString& type, const QString& reason, const QStringList& callStack);
    // Writes a new exception file (0600, exclusive); its path, or none.
    static std::optional<QString> writeExceptionReport(const QString& text);
    // The after-crash alert's informative text; `reportSaved` false when no
    // exception file could be written (no usable crash folder).
    static QString alertText(UploadOutcome outcome, bool reportSaved = true);
    static void showAfterCrashAlert(UploadOutcome outcome, bool reportSaved = true);

    // Tests: waits for the launch scan to end; false when it is still running.
    static bool waitForPendingScan(int timeoutMs);
    // Tests: the time limit for the launch scan and the exception path.
    static void setUploadTimeoutForTesting(double seconds);
};
