#pragma once

#include <QMainWindow>

class AppCommands;
class AppState;
class ContentView;

// One main window: the shared menu commands over a root view of the state.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The size a new window asks for, within the screen's available area.
    static constexpr QSize preferredSize{1280, 820};

    MainWindow(AppState& state, const AppCommands& commands, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }

private:
    ContentView* m_content;
};
