/*
 * Measures one inspector edit end to end for the benchmarks that include this header. measure()
 * writes a new project into a temporary folder, starts the php server, and shows an EditorTabView
 * with the welcome heading selected. It snapshots each view's counters, sends key presses to the
 * heading's title field, and polls the page file on disk until it holds the typed text. It returns
 * the counter differences, with the save waits counted through a signal. settle() and waitFor()
 * drive the event loop between steps, and headingTitle() reads the saved title back.
 */
#pragma once

// What one committed edit costs the editor as the user meets it: the Editor
// tab over a state, a new project's welcome page served by php, its heading
// selected and a title typed into the inspector key by key. Counts every
// view's redraws, the preview's configurations, the surface checks and the
// save's own waits from the first keystroke until the page file holds the
// text. Call prepare() before the QApplication is made.
#include "project/PHPRuntime.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/EditorSession.h"
#include "state/ServerFlow.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfaceTree.h"
#include "ui/common/WorkspaceState.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"
#include "ui/workspace/EditorTabView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace EditorCommitCounts {

// Offscreen, with the GL contexts the web view needs shared; as root the
// web engine runs only without its sandbox, as the test runner has it.
inline void prepare()
{
    // Each of these settings only takes effect if it is made before the application object exists,
    // which is why callers must call this first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Each count is a difference between the values after the save and before the first keystroke,
// except saveWaits, which is counted directly.
struct Counts {
    int inspector = 0;
    int outline = 0;
    int editor = 0;
    int preview = 0;
    int validations = 0;
    int saveWaits = 0;
    // Measured from just before the first key press until the saved file was seen, so it includes
    // the typing itself.
    double keystrokeToSavedMs = 0;
};

inline void settle()
{
    // Three rounds, each flushing deferred deletions and then running posted events, so that work
    // queued by one round's handlers still runs in a later round.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Checks done() before every pass, so it returns true at once if the condition already holds. The
// deadline is tested only between passes of up to 20 ms, so it can be overrun by about one pass.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline QString headingTitle(const std::optional<nlohmann::json>& surface)
{
    const auto path = surface ? SurfaceTree::path(QStringLiteral("welcome-head"), *surface) : std::nullopt;
    const auto node = path ? SurfaceTree::node(*path, *surface) : std::nullopt;
    // An empty string when there is no surface, no welcome-head node or no title, so it never
    // equals the typed text.
    return node ? QString::fromStdString(node->value("title", "")) : QString();
}

// None when php, the page or the editor could not be had (said on stderr).
inline std::optional<Counts> measure()
{
    const std::optional<PHPInstallation> php = PHPRuntime::detectPHP();
    if (!php) {
        std::fprintf(stderr, "no php beside the program or at customPHPPath\n");
        return std::nullopt;
    }
    // The scratch folder and the project inside it are removed when this function returns.
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("Bench"));
    const QMap<QString, QString> files = ProjectManager::templateFiles(QStringLiteral("Bench"));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(it.value().toUtf8());
    }
    ProjectManager::installLibraryAssets(folder + QStringLiteral("/assets"));
    const AppProject project = ProjectManager::loadProject(folder);

    AppState state;
    state.server().setPhp(php);
    state.setActiveProject(project);
    state.setPages(ProjectManager::pages(project));
    state.setCurrentPage(QStringLiteral("index"));
    state.convertCurrentPageForEditing();
    QFuture<QUrl> started = state.server().start(php->path, project);
    // Both conditions must hold: the start future has finished within 60 s and the server reports
    // that it is running.
    if (!waitFor([&] { return started.isFinished(); }, 60000) || !state.server().serverRunning()) {
        std::fprintf(stderr, "the php server did not start\n");
        return std::nullopt;
    }
    WorkspaceState workspace(state);
    EditorTabView tab(state, workspace);
    tab.resize(1280, 800);
    tab.show();
    // Settle once so the views are built, and again after the selection so the inspector has its
    // rows before the title row is looked up by node id and property.
    settle();
    workspace.setEditorSelectedIds({QStringLiteral("welcome-head")});
    settle();
    SurfaceEditorView* editor = tab.editor();
    SurfacePropertyRow* row = editor ? editor->inspector()->propertyRow(QStringLiteral("welcome-head.title")) : nullptr;
    auto* field = row ? row->findChild<QLineEdit*>() : nullptr;
    if (!field) {
        std::fprintf(stderr, "the welcome page's heading has no title field in the inspector\n");
        // The server is already running at this point, so each early exit from here on stops it.
        state.server().stop();
        return std::nullopt;
    }
    field->setFocus();
    // Selecting all the text makes the typed characters replace the existing title instead of
    // being appended to it.
    field->selectAll();

    Counts before{editor->inspector()->redraws(), editor->outline()->redraws(), editor->redraws(),
                  editor->previewConfigurations(), state.editorValidations(), 0, 0};
    int waits = 0;
    // Counts only those debounce changes that leave a save scheduled. The tab is the connection's
    // context object.
    QObject::connect(&state.editor(), &EditorSession::saveDebounceChanged, &tab, [&] {
        if (state.editor().hasScheduledSave())
            ++waits;
    });
    const QString typed = QStringLiteral("Fresh loaves");
    QElapsedTimer timer;
    timer.start();
    for (const QChar c : typed) {
        // sendEvent delivers each key press synchronously, so every character reaches the field
        // before the next one is sent.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
    // Reads the page file from disk on every pass, for up to 10 s.
    const bool saved = waitFor([&] { return headingTitle(SurfacePage::readSurface(project, QStringLiteral("index"))) == typed; },
                               10000);
    // Converts nanoseconds to milliseconds, e.g. 1,500,000 ns gives 1.5 ms.
    const double elapsed = timer.nsecsElapsed() / 1e6;
    settle();
    state.server().stop();
    if (!saved) {
        std::fprintf(stderr, "the typed title never reached the page file\n");
        return std::nullopt;
    }
    return Counts{editor->inspector()->redraws() - before.inspector,
                  editor->outline()->redraws() - before.outline,
                  editor->redraws() - before.editor,
                  editor->previewConfigurations() - before.preview,
                  state.editorValidations() - before.validations,
                  waits,
                  elapsed};
}

// The goal tuple expects one redraw from each view, one preview configuration, one validation and
// no extra save waits.
inline void print(const char* bench, const Counts& counts)
{
    std::printf("%s: one typed inspector edit: %d inspector, %d outline and %d editor redraws, %d preview "
                "configurations, %d surface validations, %d save waits after the row's own; saved %.0f ms after "
                "the last keystroke (goal: 1, 1, 1, 1, 1, 0)\n",
                bench, counts.inspector, counts.outline, counts.editor, counts.preview, counts.validations,
                counts.saveWaits, counts.keystrokeToSavedMs);
}

}  // namespace EditorCommitCounts
