#include "app/GlobalDesignView.h"

#include "ui/tabs/DesignSystemView.h"

#include <QVBoxLayout>

GlobalDesignView::GlobalDesignView(QWidget* parent) : QWidget(parent), m_design(DesignSystem::loadGlobalDefaults())
{
    setObjectName(QStringLiteral("GlobalDesignView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DesignSystemView(DesignSystemView::Mode::globalDefaults, m_design,
                                  [](const DesignSystem& design) { DesignSystem::saveGlobalDefaults(design); });
    layout->addWidget(m_view);
}
