#pragma once

#include "ui/tabs/AISettingsModel.h"

#include <QWidget>
#include <memory>

class AppState;
class FolderChooser;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsOptionRow;

// The Settings tab: the model the assistant uses (or, while the system model
// is missing, a notice saying so) above the website export. It owns no
// project data: the choice goes to the state's aiProvider, the export to its
// exportWebsite, whose progress shows under the rows with a Cancel, and whose
// outcome shows as the state's status line.
class AISettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsView(AppState& state, QWidget* parent = nullptr);
    // With another availability and folder chooser than the program's.
    AISettingsView(AppState& state, AISettingsModel::Availability availability,
                   std::unique_ptr<FolderChooser> chooser, QWidget* parent = nullptr);
    ~AISettingsView() override;

    const AISettingsModel& model() const { return m_model; }
    bool isExporting() const { return m_model.isExporting(); }

    SettingsOptionRow* foundationRow() const { return m_foundationRow; }
    SettingsOptionRow* varnelithCoreRow() const { return m_varnelithCoreRow; }
    SettingsOptionRow* htmlExportRow() const { return m_htmlRow; }
    SettingsOptionRow* phpExportRow() const { return m_phpRow; }
    // The status line as the export section shows it.
    QLabel* statusLabel() const { return m_status; }

    // Reads the availability, the provider, the project and the status line again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeNotice();
    QGroupBox* makeExportSection();
    void startExport(WebsiteExportKind kind);

    AppState& m_state;
    std::unique_ptr<FolderChooser> m_chooser;
    AISettingsModel m_model;
    QGroupBox* m_modelSection;
    SettingsOptionRow* m_foundationRow;
    SettingsOptionRow* m_varnelithCoreRow;
    QWidget* m_notice;
    QLabel* m_noticeText;
    QLabel* m_noProject;
    SettingsOptionRow* m_htmlRow;
    SettingsOptionRow* m_phpRow;
    QWidget* m_exporting;
    QProgressBar* m_progress;
    QLabel* m_exportingText;
    QPushButton* m_cancel;
    QLabel* m_status;
};
