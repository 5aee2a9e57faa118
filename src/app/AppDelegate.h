#pragma once

#include <QObject>

#include <functional>

// The application's delegate: made once, before the first window, and kept
// for the life of the process. Its start-up runs once the first window is up.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Called when launching has finished; returns at once.
    void applicationDidFinishLaunching();
    // Installs the crash reporter and starts the launch sequence; returns at once.
    void startUp();
    // While this answers true (the windows still show "Checking for PHP…"),
    // the launch animation waits: it would be drawn over the progress.
    void setLaunchHold(std::function<bool()> hold) { m_launchHold = std::move(hold); }

    // Launch sequence (AppDelegateLaunch.cpp).
    // Set when the launch animation is shown and never reset: once per run.
    static bool didShowLaunchAnimation;
    // Looks at the windows every 50 ms until one is visible and larger than
    // 200 × 200, then runs `done` 100 ms later; after 100 looks runs it
    // without the extra wait. Looks while `hold` answers true neither end the
    // wait nor count.
    static void waitForMainWindow(std::function<void()> done, std::function<bool()> hold = {});

private:
    // Waits for the first main window, then shows the launch animation once.
    void startLaunchSequence();

    std::function<bool()> m_launchHold;
};
