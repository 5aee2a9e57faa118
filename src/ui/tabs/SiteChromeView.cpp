#include "ui/tabs/SiteChromeView.h"

#include <QLabel>
#include <QVBoxLayout>

SiteChromeView::SiteChromeView(AppState& state, const QString& which, QWidget* parent)
    : QWidget(parent), m_state(state), m_which(which)
{
    setObjectName(QStringLiteral("SiteChromeView"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(which == QLatin1String("footer") ? QStringLiteral("Footer editor")
                                                              : QStringLiteral("Header editor"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
