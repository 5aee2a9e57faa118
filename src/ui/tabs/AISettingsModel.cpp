#include "ui/tabs/AISettingsModel.h"

#include "state/StateAsync.h"

#include <QObject>

AISettingsModel::AISettingsModel(Availability availability, Exporter exporter, QObject* context,
                                 std::function<void()> changed)
    : m_availability(std::move(availability)), m_exporter(std::move(exporter)), m_context(context),
      m_changed(std::move(changed))
{
}

AISettingsModel::ModelPart AISettingsModel::modelPart() const
{
    return m_availability() ? ModelPart::notice : ModelPart::aiModelSection;
}

QString AISettingsModel::noticeHeadline() { return QStringLiteral("The Assistant needs the system language model"); }

QString AISettingsModel::noticeText() const
{
    const std::optional<SystemModels::UnavailableReason> reason = m_availability();
    if (!reason)
        return {};
    switch (*reason) {
    case SystemModels::UnavailableReason::modelNotReady:
        break;
    }
    return QStringLiteral("The system language model isn’t installed yet — add a system model folder at "
                          "~/.local/share/Varnelith/SystemModel. Everything else in Varnelith works in the meantime.");
}

QPalette::ColorRole AISettingsModel::foundationRowTint(AIProviderOption provider)
{
    return provider == AIProviderOption::foundation ? QPalette::Highlight : QPalette::PlaceholderText;
}

void AISettingsModel::requestExport(WebsiteExportKind kind)
{
    m_pendingExportKind = kind;
    m_presentExport = true;
    if (m_changed)
        m_changed();
}

void AISettingsModel::handleExportFolder(const std::optional<QString>& folder)
{
    m_presentExport = false;
    if (!folder) {
        if (m_changed)
            m_changed();
        return;
    }
    setExporting(true);
    QFuture<void> running = m_exporter(m_pendingExportKind, *folder);
    // Delivered on the context's thread, also when the export has already
    // ended; nothing once the context is gone.
    QObject* context = m_context.data();
    if (!context)
        return;
    StateAsync::whenSettled(context, running, [this](QFuture<void>) { setExporting(false); });
}

void AISettingsModel::setExporting(bool value)
{
    m_isExporting = value;
    if (m_changed)
        m_changed();
}
