#pragma once

#include "services/QuorvexDiskImageDownloadSession.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// Shows a download session's phase: the progress while it runs, then the
// saved file with "Show in Folder", or the failure with "Retry". Every
// "Close" runs onClose; only the finished state's answers Escape.
class QuorvexDownloadProgressView : public QWidget {
    Q_OBJECT
public:
    using ShowInFolder = std::function<void(const QUrl& file)>;

    QuorvexDownloadProgressView(QuorvexDiskImageDownloadSession* session, ShowInFolder onShowInFolder,
                                std::function<void()> onClose, QWidget* parent = nullptr);

    // "Show in Folder": the host's callback when given, else the file manager.
    void revealInFolder(const QUrl& file);
    // "Retry": the last requested address again, or nothing.
    void retry();

    // The bus the file manager is asked on; tests use a private one.
    static void setBusForTesting(std::optional<QDBusConnection> bus);

private:
    void rebuild();
    void showProgress();
    void clear();
    QLabel* addText(const QString& text, bool caption);
    QLabel* addStatus(const QString& text, const QString& symbol, const QColor& colour);
    QPushButton* addButtonRow(const QString& prominent, const std::function<void()>& action);

    QPointer<QuorvexDiskImageDownloadSession> m_session;
    ShowInFolder m_onShowInFolder;
    std::function<void()> m_onClose;
    QVBoxLayout* m_layout = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_progressText = nullptr;
};
