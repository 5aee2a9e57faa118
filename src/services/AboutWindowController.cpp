#include "services/AboutWindowController.h"

#include "common/Platform.h"
#include "ui/brand/AboutLogoEffectModifier.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSvgRenderer>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#ifndef VARNELITH_VERSION
#define VARNELITH_VERSION "0.0"
#endif

namespace {

AboutWindowController* instance = nullptr;

QPixmap logoPixmap(int side, qreal scale)
{
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(Platform::resourcePath(QStringLiteral("images/LogoAlone.svg")));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    return pixmap;
}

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
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("AboutWindow"));
    window->setWindowTitle(QStringLiteral("About Varnelith"));
    // Closing only hides it: the controller keeps its one window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(10);

    // Fades and grows in with the brand glow each time the window opens.
    auto* logo = new AboutLogoEffectModifier(logoPixmap(128, window->devicePixelRatioF()));
    logo->setObjectName(QStringLiteral("AboutLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Varnelith"));
    name->setObjectName(QStringLiteral("AboutName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(VARNELITH_VERSION)));
    version->setObjectName(QStringLiteral("AboutVersion"));
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);

    window->setFixedSize(window->sizeHint().expandedTo(QSize(300, 0)));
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
