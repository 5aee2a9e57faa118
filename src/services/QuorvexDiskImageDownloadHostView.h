#pragma once

#include <QPointer>
#include <QWidget>

class QuorvexDiskImageDownloadSession;

// The invisible 1 × 1 widget that gives a session its network backend for as
// long as it is part of the host's window; when it goes, the session's
// running transfer goes with it.
class QuorvexDiskImageDownloadHostView : public QWidget {
    Q_OBJECT
public:
    explicit QuorvexDiskImageDownloadHostView(QuorvexDiskImageDownloadSession* session, QWidget* parent = nullptr);
    ~QuorvexDiskImageDownloadHostView() override;

private:
    QPointer<QuorvexDiskImageDownloadSession> m_session;
};
