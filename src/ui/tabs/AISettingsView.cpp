#include "ui/tabs/AISettingsView.h"

#include "state/AppState.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

AISettingsView::AISettingsView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("AISettingsView"));
    auto* layout = new QVBoxLayout(this);
    auto* exportSection = new QGroupBox(QStringLiteral("Export Website"));
    auto* sectionLayout = new QVBoxLayout(exportSection);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("ExportStatus"));
    m_status->setWordWrap(true);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_status->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);
    sectionLayout->addWidget(m_status);
    layout->addWidget(exportSection);
    layout->addStretch(1);
    connect(&state, &AppState::statusLineChanged, this, &AISettingsView::refreshStatus);
    refreshStatus();
}

void AISettingsView::setExporting(bool value)
{
    m_isExporting = value;
    refreshStatus();
}

void AISettingsView::refreshStatus()
{
    const QString& line = m_state.statusLine();
    m_status->setText(line);
    m_status->setVisible(!m_isExporting && !line.isEmpty());
}
