/*
 * Builds desktop snapshots from Qt's live state unless a test has installed a replacement source.
 * It also remembers the most recently focused main window through a focus-change connection that
 * is made once. The installed source and the remembered window are function-local statics. capture
 * reads the remembered window to fill lastActiveMainWindow, so that index stays -1 until tracking
 * has started.
 */
#include "ui/launch/DesktopSnapshot.h"

#include <QGuiApplication>

namespace {

std::function<DesktopSnapshot()>& source()
{
    static std::function<DesktopSnapshot()> installed;
    return installed;
}

QPointer<QWindow>& lastActiveMain()
{
    static QPointer<QWindow> window;
    return window;
}

// Only Qt::Window counts; dialogs, tool windows and popups report other types.
bool isMainWindow(const QWindow* window) { return window && window->type() == Qt::Window; }

}  // namespace

DesktopSnapshot DesktopSnapshot::current()
{
    // An empty std::function tests false, so after setSource with an empty function current falls
    // back to capture.
    if (source())
        return source()();
    return capture();
}

void DesktopSnapshot::setSource(std::function<DesktopSnapshot()> replacement)
{
    source() = std::move(replacement);
}

void DesktopSnapshot::trackActiveMainWindow()
{
    static bool tracking = false;
    // Without a QGuiApplication the flag stays unset, so a call made before the application exists
    // can start tracking later.
    if (tracking || !qGuiApp)
        return;
    tracking = true;
    // Seeds the remembered window with the one focused now, since focusWindowChanged reports only
    // later changes.
    if (isMainWindow(QGuiApplication::focusWindow()))
        lastActiveMain() = QGuiApplication::focusWindow();
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* window) {
        if (isMainWindow(window))
            lastActiveMain() = window;
    });
}

DesktopSnapshot DesktopSnapshot::capture()
{
    DesktopSnapshot snapshot;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        snapshot.screens.append({screen->name(), screen->availableGeometry(), screen});
    // indexOf gives -1 when the primary screen is not in the list, which matches the field's
    // "none".
    snapshot.primaryScreen = int(screens.indexOf(QGuiApplication::primaryScreen()));
    QWindow* active = QGuiApplication::focusWindow();
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        Window entry;
        entry.window = window;
        // A minimised window is not on screen, though Qt still counts it visible.
        entry.visible = window->isVisible() && window->visibility() != QWindow::Minimized;
        entry.frame = window->frameGeometry();
        entry.screen = int(screens.indexOf(window->screen()));
        entry.mainWindow = isMainWindow(window);
        if (window == active)
            snapshot.activeWindow = int(snapshot.windows.size());
        if (window == lastActiveMain().data())
            snapshot.lastActiveMainWindow = int(snapshot.windows.size());
        snapshot.windows.append(entry);
    }
    return snapshot;
}
