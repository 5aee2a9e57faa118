#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The one About window of the process: made with the controller on first
// use and kept (only hidden) when the user closes it.
class AboutWindowController : public QObject {
    Q_OBJECT
public:
    static AboutWindowController& shared();
    // Whether shared() has made the controller yet.
    static bool exists();

    QWidget* window() const { return m_window; }
    // Brings the window to the front and makes it the active one.
    void showWindow();

private:
    AboutWindowController();

    QPointer<QWidget> m_window;
};
