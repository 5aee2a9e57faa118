#pragma once

#include "project/PHPInstallation.h"

#include <QWidget>
#include <functional>

class BusyIndicator;
class PHPInstallModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shown in place of the workspace while no working php is known: explains
// that PHP is needed and offers the package manager or an existing binary.
class PHPInstallView : public QWidget {
    Q_OBJECT
public:
    explicit PHPInstallView(QWidget* parent = nullptr);

    PHPInstallModel* model() const { return m_model; }
    // The label that confirms a found installation; hidden while there is none.
    const QLabel* detectedLabel() const { return m_detectedLabel; }
    bool detectedShown() const;
    void setOnInstalled(std::function<void(const PHPInstallation&)> action);
    // The open panel; tests answer it themselves. Returns the chosen path or empty.
    void setBinaryChooser(std::function<QString(QWidget*)> chooser) { m_chooser = std::move(chooser); }

    void runInstall();
    void chooseBinary();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyPalette();
    void showBusyFrame();

    PHPInstallModel* m_model;
    std::function<QString(QWidget*)> m_chooser;
    bool m_appeared = false;

    QLabel* m_symbol = nullptr;
    QPushButton* m_installButton = nullptr;
    BusyIndicator* m_busy = nullptr;
    QLabel* m_manualCommand = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QWidget* m_detectedRow = nullptr;
    QLabel* m_detectedLabel = nullptr;
    QPlainTextEdit* m_outputBox = nullptr;
};
