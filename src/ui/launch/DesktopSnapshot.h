#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWindow>

#include <functional>

// What the launch sequence looks at: the application's top-level windows in
// its order and the screens, taken at one moment. Qt's state in the program;
// tests hand in lists of their own.
struct DesktopSnapshot {
    struct Screen {
        QString name;
        QRect availableGeometry; // less panels and docks
        QPointer<QScreen> screen;
    };
    struct Window {
        QPointer<QWindow> window;
        bool visible = false; // shown and not minimised
        QRect frame;          // with the window manager's frame
        int screen = -1;      // index into `screens`
        bool mainWindow = false; // a plain application window, not a dialog, tool or popup
    };

    QList<Screen> screens;
    QList<Window> windows;
    int primaryScreen = -1;        // index into `screens`
    int activeWindow = -1;         // index into `windows`
    int lastActiveMainWindow = -1; // index into `windows`

    // The state right now, or what a test installed.
    static DesktopSnapshot current();
    static DesktopSnapshot capture();
    // Tests: answer `current()` with `source` (an empty function restores Qt's).
    static void setSource(std::function<DesktopSnapshot()> source);
    // Starts remembering the most recently active main window (idempotent).
    static void trackActiveMainWindow();
};
