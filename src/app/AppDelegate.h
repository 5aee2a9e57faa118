#pragma once

#include <QObject>

// The application's delegate: made once, before the first window, and kept
// for the life of the process. Its start-up runs once the first window is up.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Called when launching has finished; returns at once.
    void applicationDidFinishLaunching();
    // Installs the crash reporter; returns at once.
    void startUp();
};
