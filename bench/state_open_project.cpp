// Time making a large project current: openProject (AI settings, file
// upgrades, the five record files) and the steps of startServer around the
// php start (library files, page list, then the source list and the search
// items). Both run on the main thread, so together they should stay under
// 0.5 s for 200 pages with a row design each and 2,000 source files. The
// pages are in the search index already, as the application puts them there
// when they are added or given a design; a second round starts from an index
// without them (pages made outside the application), where each search item
// is written.
#include "BenchOptions.h"
#include "common/Platform.h"
#include "project/PHPRuntime.h"
#include "data/PageDesign.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_state_open_project\n"
            "\n"
            "Times making a project of 200 pages and 2,000 source files current: its\n"
            "opening and the steps of the server start around php (the php beside the\n"
            "program, or the one chosen in the settings). Goal: under 0.5 s together.\n"))
        return *end;
    QCoreApplication app(argc, argv);
    const std::optional<PHPInstallation> php = PHPRuntime::detectPHP();
    if (!php) {
        std::fprintf(stderr, "no php beside the program or at customPHPPath\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("Bench"));
    const QMap<QString, QString> files = ProjectManager::templateFiles(QStringLiteral("Bench"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        write(folder + QLatin1Char('/') + it.key(), it.value().toUtf8());
    ProjectManager::installLibraryAssets(folder + QStringLiteral("/assets"));
    const AppProject project = ProjectManager::loadProject(folder);

    QMap<QString, PageDesign> designs;
    for (int i = 0; i < 200; ++i) {
        const QString slug = ProjectManager::addPage(QStringLiteral("page %1").arg(i, 3, 10, QLatin1Char('0')), project);
        designs.insert(slug, PageDesign{QStringLiteral("orders"), QStringLiteral("table"), {}, {}});
    }
    PageDesign::savePageDesigns(designs, project);
    for (int i = 0; i < 2000; ++i)
        write(QStringLiteral("%1/content/part%2/file%3.txt").arg(folder).arg(i / 100).arg(i), "text\n");

    // The search items in a file of the benchmark's own.
    SpotlightIndex::useFile(scratch.filePath(QStringLiteral("page-index.json")));
    for (const QString& page : ProjectManager::pages(project))
        if (page != QLatin1String("index"))
            SpotlightIndex::indexPage(project, page);

    AppState state;
    state.server().setPhp(php);
    state.setActiveProject(project);

    struct Round {
        double openMs = 0, beforePhpMs = 0, phpMs = 0, afterPhpMs = 0;
        double together() const { return openMs + beforePhpMs + afterPhpMs; }
    };
    const auto round = [&] {
        Round r;
        QElapsedTimer timer;
        timer.start();
        state.openProject(project);
        r.openMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        const QFuture<void> started = state.startServer();
        const qint64 phpStartedAt = timer.nsecsElapsed();
        r.beforePhpMs = phpStartedAt / 1e6;
        qint64 answeredAt = 0;
        const QMetaObject::Connection answered = QObject::connect(
            &state.server(), &ServerFlow::serverRunningChanged, &state, [&] { answeredAt = timer.nsecsElapsed(); });
        while (!started.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(answered);
        r.phpMs = (answeredAt - phpStartedAt) / 1e6;
        r.afterPhpMs = (timer.nsecsElapsed() - answeredAt) / 1e6;
        return r;
    };
    const Round indexed = round();
    const QString status = state.statusLine();
    state.server().stop();
    SpotlightIndex::removeProject(project);
    const Round unindexed = round();
    state.server().stop();

    std::printf("state_open_project: %lld pages, %lld source files\n", qint64(state.pages().size()),
                qint64(state.sources().sourceFiles().size()));
    std::printf("  openProject                               %8.1f ms\n", indexed.openMs);
    std::printf("  startServer before the php start          %8.1f ms\n", indexed.beforePhpMs);
    std::printf("  php starts until it answers (main thread free) %5.1f ms\n", indexed.phpMs);
    std::printf("  startServer after the server answers      %8.1f ms\n", indexed.afterPhpMs);
    std::printf("  together                                  %8.1f ms (goal: under 500 ms)\n", indexed.together());
    std::printf("  together, no page in the search index yet %8.1f ms (goal: under 500 ms; %.1f ms of it after the server answers)\n",
                unindexed.together(), unindexed.afterPhpMs);
    std::printf("  %s\n", qPrintable(status));
    SpotlightIndex::removeProject(project);
    return 0;
}
