#pragma once

#include <QWidget>

class AppState;
class QLabel;

// The Settings tab: the website export section (and, later, the model
// choice). The export section shows the status line while no export runs.
class AISettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsView(AppState& state, QWidget* parent = nullptr);

    bool isExporting() const { return m_isExporting; }
    void setExporting(bool value);
    // The status line as the export section shows it.
    QLabel* statusLabel() const { return m_status; }

private:
    void refreshStatus();

    AppState& m_state;
    bool m_isExporting = false;
    QLabel* m_status;
};
