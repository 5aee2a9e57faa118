// Started by the PHP server tests: launches a server through PHPRuntime,
// prints "server <pid> <port>" and dies by SIGKILL, so the parent can check
// that the kernel took the server down with it.
#include "common/Platform.h"
#include "project/PHPRuntime.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PHP\n", argv[0]);
        return 2;
    }
    TestSupport::TempDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
    TestSupport::TempDir project;
    project.write(QStringLiteral("router.php"), "<?php echo 'ok';\n");

    PHPRuntime runtime;
    const QFuture<QUrl> started = runtime.start(QString::fromLocal8Bit(argv[1]), QUrl::fromLocalFile(project.path()));
    while (!started.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (started.isCanceled() || started.resultCount() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::printf("server %ld %d\n", runtime.processId(), runtime.port());
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 1;
}
