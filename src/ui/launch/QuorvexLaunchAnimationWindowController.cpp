#include "ui/launch/QuorvexLaunchAnimationWindowController.h"

#include "ui/launch/CompositingCheck.h"
#include "ui/launch/QuorvexLaunchAnimationOverlay.h"

#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The windows on `screen` that could carry the panel, best first: the most
// recently active main window, then the visible main windows in order.
QWindow* mainWindowOn(const DesktopSnapshot& desktop, int screen)
{
    const auto fits = [&](int index) {
        if (index < 0 || index >= desktop.windows.size())
            return false;
        const DesktopSnapshot::Window& w = desktop.windows.at(index);
        return w.mainWindow && w.visible && w.screen == screen && w.window;
    };
    if (fits(desktop.lastActiveMainWindow))
        return desktop.windows.at(desktop.lastActiveMainWindow).window;
    for (int i = 0; i < desktop.windows.size(); ++i)
        if (fits(i))
            return desktop.windows.at(i).window;
    return nullptr;
}

}  // namespace

QuorvexLaunchAnimationWindowController& QuorvexLaunchAnimationWindowController::shared()
{
    // Deliberately never destroyed: it lives for the whole run.
    static auto* instance = new QuorvexLaunchAnimationWindowController;
    return *instance;
}

QuorvexLaunchAnimationWindowController::Target
QuorvexLaunchAnimationWindowController::target(const DesktopSnapshot& desktop)
{
    const auto screenOf = [&](int window) {
        if (window < 0 || window >= desktop.windows.size())
            return -1;
        return desktop.windows.at(window).screen;
    };
    int screen = screenOf(desktop.activeWindow);
    if (screen < 0)
        screen = screenOf(desktop.lastActiveMainWindow);
    if (screen < 0) {
        for (int i = 0; i < desktop.windows.size() && screen < 0; ++i)
            if (desktop.windows.at(i).visible)
                screen = desktop.windows.at(i).screen;
    }
    if (screen < 0)
        screen = desktop.primaryScreen;
    Target result;
    if (screen < 0 || screen >= desktop.screens.size())
        return result;
    result.screen = screen;
    result.frame = desktop.screens.at(screen).availableGeometry;
    result.transientParent = mainWindowOn(desktop, screen);
    return result;
}

QScreen* QuorvexLaunchAnimationWindowController::targetScreen() const
{
    const DesktopSnapshot desktop = DesktopSnapshot::current();
    const Target chosen = target(desktop);
    return chosen.screen < 0 ? nullptr : desktop.screens.at(chosen.screen).screen.data();
}

void QuorvexLaunchAnimationWindowController::show(std::function<void()> completion)
{
    if (m_panel)
        return;
    const DesktopSnapshot desktop = DesktopSnapshot::current();
    const Target chosen = target(desktop);

    // Without a compositing manager the transparent panel would blacken the
    // whole screen for its lifetime: leave the animation out.
    if (!windowSystemComposites()) {
        if (completion)
            completion();
        return;
    }

    // Frameless tool window above the others that never takes focus or input
    // (clicks on its transparent pixels would not reach the windows below).
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput
                                           | Qt::NoDropShadowWindowHint);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setGeometry(chosen.frame);

    QPointer<QuorvexLaunchAnimationWindowController> self(this);
    auto* overlay = new QuorvexLaunchAnimationOverlay(QSizeF(chosen.frame.size()), [self, completion] {
        if (self)
            self->close();
        if (completion)
            completion();
    });
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(overlay);

    // The native window exists from here, so its screen and transient parent
    // hold from the first show; being transient keeps the panel above the main
    // window where the compositor decides stacking.
    panel->winId();
    if (chosen.screen >= 0 && desktop.screens.at(chosen.screen).screen)
        panel->windowHandle()->setScreen(desktop.screens.at(chosen.screen).screen);
    if (chosen.transientParent)
        panel->windowHandle()->setTransientParent(chosen.transientParent);

    m_panel = panel;
    panel->show();
    panel->raise();
    // Activating the application as well has no counterpart here that would
    // leave the user's focus alone, so the application is not activated.
    // Raised once more after this turn of the event loop, when the window
    // manager has placed it.
    QMetaObject::invokeMethod(panel, &QWidget::raise, Qt::QueuedConnection);
}

void QuorvexLaunchAnimationWindowController::close()
{
    if (QWidget* panel = m_panel) {
        panel->hide();
        panel->close();
        panel->deleteLater();
    }
    m_panel = nullptr;
}
