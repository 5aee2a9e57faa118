#include "services/AboutWindowController.h"

#include "services/AboutView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

AboutWindowController* instance = nullptr;

}  // namespace

AboutWindowController& AboutWindowController::shared()
{
    if (!instance)
        instance = new AboutWindowController;
    return *instance;
}

bool AboutWindowController::exists()
{
    return instance != nullptr;
}

AboutWindowController::AboutWindowController()
{
    // An ordinary window of its own with a close button only. Not kept on
    // top: on a desktop without floating panels that would hold it above the
    // main window and its sheets for as long as it is open.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("AboutWindow"));
    window->setWindowTitle(QString());
    // Closing only hides it: the controller keeps its one window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AboutView(window));
    window->setFixedSize(AboutView::width, AboutView::height);
    // Centred once; afterwards it opens where the user left it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - QPoint(AboutView::width / 2, AboutView::height / 2));
    }
    m_window = window;
}

void AboutWindowController::showWindow()
{
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}
