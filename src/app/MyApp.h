#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class AppCommands;
class AppDelegate;
class AppState;
class MainWindow;
class QWidget;

// The windowed application: its delegate, the menu commands, the main
// windows over the one state, and the Settings window.
class MyApp : public QObject {
    Q_OBJECT
public:
    // What the process must settle before the QApplication exists: the web
    // engine's views share one GL context with every window, so a window that
    // later shows a page is made fit for it from the start.
    static void prepareProcess();

    // Makes the delegate before any window exists and hands the state the
    // page thumbnail store.
    explicit MyApp(AppState& state, QObject* parent = nullptr);
    ~MyApp() override;

    AppState& appState() const { return m_state; }
    AppDelegate& appDelegate() const { return *m_delegate; }
    AppCommands& commands() const { return *m_commands; }

    // Opens the first main window and tells the delegate launching has finished.
    void launch();
    // Runs launch() and the event loop until the application quits.
    int run();

    MainWindow* openMainWindow();
    QList<MainWindow*> mainWindows() const;

    // The one Settings window, made on first use.
    QWidget* settingsWindow();
    void openSettings();

    // Ends the application: every main window closes and the preview server
    // stops. Tests replace the last step, leaving the event loop.
    void quit();
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

private:
    void mainWindowClosed(QObject* gone);

    AppState& m_state;
    AppDelegate* m_delegate;
    AppCommands* m_commands;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<QWidget> m_settingsWindow;
    std::function<void()> m_quitHandler;
    bool m_quitting = false;
};
