#pragma once

#include "services/QuorvexDiskImageDownloadSession.h"
#include "services/UpdateInfo.h"

#include <QDialog>
#include <functional>

class QPushButton;
class QuorvexDownloadProgressView;

// Offers a found update over the About window: its version and notes, then
// the choice between the download in the application and the maker's site;
// once the download started, its progress in place of the choice. Each
// sheet owns a new session, which goes (and stops its transfer) with it.
class VarnelithUpdateDownloadSheet : public QDialog {
    Q_OBJECT
public:
    VarnelithUpdateDownloadSheet(const UpdateInfo& info, const QUrl& downloadURL, std::function<void()> onDismiss,
                                 QWidget* parent = nullptr);

    void startInAppDownload();
    void openWebsite();
    void cancelDownload();
    // Dismisses the sheet, then runs onDismiss.
    void close();

    QuorvexDiskImageDownloadSession* session() const { return m_session; }
    bool userStartedInAppDownload() const { return m_userStartedInAppDownload; }

    static constexpr int minimumWidth = 440;
    static constexpr int padding = 24;
    static constexpr int notesMaximumHeight = 140;

public slots:
    // Escape: closes the choice; in the download view only the progress
    // view's own finished "Close" answers it.
    void reject() override;

protected:
    // The window's close button counts as "Cancel" or "Close", and does
    // nothing while the download runs.
    void closeEvent(QCloseEvent* event) override;

private:
    bool downloadRunning() const;
    void updateCancelDownload();

    UpdateInfo m_info;
    QUrl m_downloadURL;
    std::function<void()> m_onDismiss;
    QuorvexDiskImageDownloadSession* m_session;
    bool m_userStartedInAppDownload = false;
    bool m_closing = false;
    QWidget* m_choice = nullptr;
    QWidget* m_download = nullptr;
    QPushButton* m_cancelDownload = nullptr;
};
