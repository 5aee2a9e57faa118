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
    static constexpr QSize preferredSize{1440, 900};
    // Where the last closed window's geometry is kept between runs.
    static constexpr const char* geometryKey = "mainWindowGeometry";

    MainWindow(AppState& state, const AppCommands& commands, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }

    // The largest part of `frame` (a window's frame, in screen coordinates)
    // inside `available`: shrunk to fit, then moved in, keeping as much of the
    // user's placement as fits.
    static QRect fittedFrame(const QRect& frame, const QRect& available);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Once the window manager has framed the window: the frame within the
    // screen's available area.
    void fitFrameToScreen();

    ContentView* m_content;
    bool m_frameFitted = false;
};
