#pragma once

#include "project/AIProviderOption.h"
#include "ai/SystemModels.h"
#include "project/WebsiteExport.h"

#include <QFuture>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QObject;

// What the settings tab shows and where its export stands, apart from the
// widgets: the model part (the option rows, or a notice while the system
// model is missing) and the export's idle → choosing → exporting → idle cycle,
// with how far the running export has come and its cancel.
class AISettingsModel {
public:
    enum class ModelPart { aiModelSection, notice };

    // Nothing while the system model is there, else why not.
    using Availability = std::function<std::optional<SystemModels::UnavailableReason>()>;
    // Starts an export; the future finishes when it has ended, however it ends.
    using Exporter = std::function<QFuture<void>(WebsiteExportKind, const QString&)>;

    // `context` is the object the export's ending is delivered on (its
    // thread, and only while it lives); `changed` is called after every
    // change of the export state.
    AISettingsModel(Availability availability, Exporter exporter, QObject* context, std::function<void()> changed);

    // Asked anew on every call: the folder may come or go while the tab is open.
    ModelPart modelPart() const;
    static QString noticeHeadline();
    // The text for the current reason; empty while the model is there.
    QString noticeText() const;
    // The first option row's symbol colour: selected or not.
    static QPalette::ColorRole foundationRowTint(AIProviderOption provider);

    bool presentExport() const { return m_presentExport; }
    WebsiteExportKind pendingExportKind() const { return m_pendingExportKind; }
    bool isExporting() const { return m_isExporting; }
    // The running export's progress in thousandths.
    int exportProgress() const { return m_progress; }
    // True from a cancel until the export has ended.
    bool isCancelling() const { return m_isCancelling; }

    // Remembers the kind and asks for the folder chooser.
    void requestExport(WebsiteExportKind kind);
    // The chooser has closed: a folder starts the export of the pending kind;
    // nothing (cancelled or failed) changes nothing else.
    void handleExportFolder(const std::optional<QString>& folder);
    // Stops the running export, which then takes back what it wrote.
    void cancelExport();
    // The folder name the chooser proposes for a new destination.
    static QString suggestedFolderName(const QString& projectName, WebsiteExportKind kind);

private:
    void setExporting(bool value);

    Availability m_availability;
    Exporter m_exporter;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
    bool m_presentExport = false;
    WebsiteExportKind m_pendingExportKind = WebsiteExportKind::html;
    bool m_isExporting = false;
    bool m_isCancelling = false;
    int m_progress = 0;
    QFuture<void> m_running;
};
