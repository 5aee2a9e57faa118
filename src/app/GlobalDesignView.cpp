#include "app/GlobalDesignView.h"

#include "ui/tabs/DesignSystemView.h"

#include <QShortcut>
#include <QVBoxLayout>

GlobalDesignView::GlobalDesignView(QWidget* parent) : QWidget(parent), m_design(DesignSystem::loadGlobalDefaults())
{
    setObjectName(QStringLiteral("GlobalDesignView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DesignSystemView(DesignSystemView::Mode::globalDefaults, m_design,
                                  [](const DesignSystem& design) { DesignSystem::saveGlobalDefaults(design); });
    layout->addWidget(m_view);
    // The Settings window has no buttons of its own: Escape is how the
    // keyboard closes it, as it closes a dialog.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, [this] { window()->close(); });
}
