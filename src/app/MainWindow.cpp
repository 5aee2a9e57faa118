#include "app/MainWindow.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"
#include "common/Platform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include <algorithm>

MainWindow::MainWindow(AppState& state, const AppCommands& commands, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Varnelith"));
    setAttribute(Qt::WA_DeleteOnClose);
    commands.populate(menuBar());
    m_content = new ContentView(state);
    setCentralWidget(m_content);
    // The web engine's views draw through GL. A window made for raster
    // drawing is destroyed and made anew when the first one arrives (a new X
    // window, back at its first place); a GL child, never shown, has it made
    // as a GL surface from the start.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        auto* surface = new QOpenGLWidget(this);
        surface->setObjectName(QStringLiteral("webEngineSurface"));
        surface->hide();
    }

    // Where the last window was, else the preferred size; either is fitted to
    // the screen once the window manager has added its frame.
    if (!restoreGeometry(Platform::userDefaults()->value(QLatin1String(geometryKey)).toByteArray())) {
        QSize size = preferredSize;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        resize(size);
    }
}

QRect MainWindow::fittedFrame(const QRect& frame, const QRect& available)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
    return fitted;
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The frame's size is known only after the window manager has put it
    // around the shown window; it reports that with a move.
    if (!m_frameFitted && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        fitFrameToScreen();
    return handled;
}

void MainWindow::fitFrameToScreen()
{
    const QWindow* handle = windowHandle();
    const QScreen* shownOn = screen();
    if (!handle || !shownOn || handle->frameMargins().isNull() || isMaximized() || isFullScreen())
        return;
    m_frameFitted = true;
    const QMargins margins = handle->frameMargins();
    const QRect frame = frameGeometry();
    const QRect fitted = fittedFrame(frame, shownOn->availableGeometry());
    if (fitted == frame)
        return;
    resize(fitted.size().shrunkBy(margins));
    move(fitted.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Platform::userDefaults()->setValue(QLatin1String(geometryKey), saveGeometry());
}
