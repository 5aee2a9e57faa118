#pragma once

#include "ui/launch/DesktopSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QScreen;
class QWindow;

// Shows the launch animation in a transparent panel above the windows of the
// screen the user works on, and closes it when the animation is over. One
// animation at a time: a show while the panel is up is ignored.
class QuorvexLaunchAnimationWindowController : public QObject {
    Q_OBJECT
public:
    QuorvexLaunchAnimationWindowController() = default;
    // The panel stays where it is: its completion still runs, with nothing to close.
    ~QuorvexLaunchAnimationWindowController() override = default;

    // The process's one instance, made on first use and kept for the run.
    static QuorvexLaunchAnimationWindowController& shared();

    // The panel while it is shown, else null.
    QWidget* panel() const { return m_panel; }

    // Shows the panel; `completion` runs after it closed at the animation's
    // end. While a panel is shown this does nothing, and `completion` is
    // dropped without being run.
    void show(std::function<void()> completion);
    // Takes the panel off the screen and forgets it.
    void close();

    // Where the panel goes, first match: the active window's screen, the
    // screen of the most recently active main window, the first visible
    // window's screen, the primary screen; else none.
    struct Target {
        int screen = -1;   // index into the snapshot's screens
        QRect frame;       // the screen's available geometry; empty when none
        QPointer<QWindow> transientParent; // the main window on that screen
    };
    static Target target(const DesktopSnapshot& desktop);
    QScreen* targetScreen() const;

private:
    QPointer<QWidget> m_panel;
};
