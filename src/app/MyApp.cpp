#include "app/MyApp.h"

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/GlobalDesignView.h"
#include "app/MainWindow.h"
#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "state/ThumbnailStore.h"
#include "ui/assistant/AssistantWindowController.h"
#include "ui/preview/PageThumbnailCapture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The GUI's thumbnail images, as the state clears them.
class PageThumbnailStore : public ThumbnailStore {
public:
    void clearImages() override { m_capture.clearImages(); }

private:
    PageThumbnailCapture m_capture;
};

}  // namespace

void MyApp::prepareProcess() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

MyApp::MyApp(AppState& state, QObject* parent) : QObject(parent), m_state(state)
{
    m_delegate = new AppDelegate(this);
    // The animation plays over the middle of the screen, where the windows
    // show their php check's progress: it waits until no window shows it.
    m_delegate->setLaunchHold([self = QPointer<MyApp>(this)] {
        if (!self)
            return false;
        for (MainWindow* window : self->mainWindows())
            if (window->contentView()->face() == ContentFace::checkingPHP)
                return true;
        return false;
    });
    AppCommands::WindowActions actions;
    actions.newWindow = [this] { openMainWindow(); };
    actions.openSettings = [this] { openSettings(); };
    actions.closeWindow = [] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    };
    actions.quit = [this] { quit(); };
    m_commands = new AppCommands(std::move(actions), this);
    AppCommands::setAIAssistantAction(
        [] { AssistantWindowController::shared().show(AssistantWindowController::defaultChatURL()); });
    state.setThumbnailCapture(std::make_unique<PageThumbnailStore>());
}

MyApp::~MyApp()
{
    // Going away is not quitting: no handler runs for the windows closed here.
    m_quitting = true;
    for (const QPointer<MainWindow>& window : m_windows)
        delete window.data();
    delete m_settingsWindow.data();
}

void MyApp::launch()
{
    openMainWindow();
    QTimer::singleShot(0, m_delegate, &AppDelegate::applicationDidFinishLaunching);
}

int MyApp::run()
{
    // The main windows decide when the application ends, not the About or
    // Settings window that may still be open.
    QApplication::setQuitOnLastWindowClosed(false);
    launch();
    return QApplication::exec();
}

MainWindow* MyApp::openMainWindow()
{
    auto* window = new MainWindow(m_state, *m_commands);
    m_windows.append(window);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) { mainWindowClosed(gone); });
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<MainWindow*> MyApp::mainWindows() const
{
    QList<MainWindow*> windows;
    for (const QPointer<MainWindow>& window : m_windows)
        if (window)
            windows.append(window);
    return windows;
}

namespace {

// The Settings window follows its content: as wide and as tall as the form,
// up to most of the screen, where the form scrolls.
void fitToContent(QWidget* window)
{
    auto* area = window->findChild<QScrollArea*>();
    if (!area || !area->widget())
        return;
    const QSize form = area->widget()->sizeHint();
    const int frame = 2 * area->frameWidth();
    QSize size(form.width() + frame + area->verticalScrollBar()->sizeHint().width(), form.height() + frame);
    if (const QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        size = size.boundedTo(QSize(available.width(), available.height() * 9 / 10));
    }
    window->resize(size);
}

}  // namespace

QWidget* MyApp::settingsWindow()
{
    if (!m_settingsWindow) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("SettingsWindow"));
        window->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new GlobalDesignView);
        fitToContent(window);
        m_settingsWindow = window;
    }
    return m_settingsWindow;
}

void MyApp::openSettings()
{
    QWidget* window = settingsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void MyApp::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // An edit still waiting for its save is written before anything goes.
    m_state.flushPendingEditorSave();
    for (MainWindow* window : mainWindows())
        window->close();
    // The server would otherwise outlive every window that shows it.
    m_state.server().stop();
    if (m_quitHandler)
        m_quitHandler();
    else
        QCoreApplication::quit();
}

void MyApp::mainWindowClosed(QObject* gone)
{
    for (const QPointer<MainWindow>& window : m_windows)
        if (window && window.data() != gone)
            return;
    m_windows.clear();
    quit();
}
