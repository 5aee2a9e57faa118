#include "app/MainWindow.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

MainWindow::MainWindow(AppState& state, const AppCommands& commands, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Varnelith"));
    setAttribute(Qt::WA_DeleteOnClose);
    commands.populate(menuBar());
    m_content = new ContentView(state);
    setCentralWidget(m_content);

    QSize size = preferredSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}
