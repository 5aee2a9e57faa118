/*
 * Holds the settings tab's state: which part shows, chosen by the availability function, and the
 * export flow. requestExport records the kind and asks for a folder chooser. handleExportFolder
 * then either drops the request or starts the exporter and follows its progress and end on the
 * context's thread. cancelExport cancels the running future once. Each state change is reported
 * through the changed callback, which may be empty.
 */
#include "ui/tabs/AISettingsModel.h"

#include "state/StateAsync.h"

#include <QFutureWatcher>
#include <QObject>

AISettingsModel::AISettingsModel(Availability availability, Exporter exporter, QObject* context,
                                 std::function<void()> changed)
    : m_availability(std::move(availability)), m_exporter(std::move(exporter)), m_context(context),
      m_changed(std::move(changed))
{
}

AISettingsModel::ModelPart AISettingsModel::modelPart() const
{
    // A reason means the model is unavailable, so the notice replaces the model section.
    return m_availability() ? ModelPart::notice : ModelPart::aiModelSection;
}

QString AISettingsModel::noticeHeadline() { return QStringLiteral("The Assistant needs the system language model"); }

QString AISettingsModel::noticeText() const
{
    const std::optional<SystemModels::UnavailableReason> reason = m_availability();
    // When the model is available there is no notice text.
    if (!reason)
        return {};
    // The switch has one case, which breaks to the common message.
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
    // The kind is kept until the folder arrives, because handleExportFolder receives only the
    // folder.
    m_pendingExportKind = kind;
    m_presentExport = true;
    if (m_changed)
        m_changed();
}

void AISettingsModel::handleExportFolder(const std::optional<QString>& folder)
{
    m_presentExport = false;
    // A dismissed chooser only hides the chooser, and no export starts.
    if (!folder) {
        if (m_changed)
            m_changed();
        return;
    }
    // Progress and the cancel flag are reset before setExporting, so its change callback sees a
    // fresh export.
    m_progress = 0;
    m_isCancelling = false;
    setExporting(true);
    m_running = m_exporter(m_pendingExportKind, *folder);
    // Delivered on the context's thread, also when the export has already
    // ended; nothing once the context is gone.
    QObject* context = m_context.data();
    if (!context)
        return;
    auto* watcher = new QFutureWatcher<void>(context);
    // Both callbacks capture this, so the model must stay alive for as long as the context can
    // deliver them.
    QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, context, [this](int value) {
        m_progress = value;
        if (m_changed)
            m_changed();
    });
    // The watcher deletes itself once the future finishes.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(m_running);
    // When the export settles, the future is dropped and the exporting and cancelling flags are
    // cleared.
    StateAsync::whenSettled(context, m_running, [this](QFuture<void>) {
        m_running = {};
        m_isCancelling = false;
        setExporting(false);
    });
}

void AISettingsModel::cancelExport()
{
    // A cancel while no export runs, or a repeated cancel, does nothing.
    if (!m_isExporting || m_isCancelling)
        return;
    m_isCancelling = true;
    m_running.cancel();
    if (m_changed)
        m_changed();
}

QString AISettingsModel::suggestedFolderName(const QString& projectName, WebsiteExportKind kind)
{
    // For example, "Blog" with html gives "Blog HTML"; any other kind adds " PHP".
    return projectName + (kind == WebsiteExportKind::html ? QStringLiteral(" HTML") : QStringLiteral(" PHP"));
}

void AISettingsModel::setExporting(bool value)
{
    m_isExporting = value;
    if (m_changed)
        m_changed();
}
