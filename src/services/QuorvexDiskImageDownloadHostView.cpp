/*
 * Ties a session's network backend to the life of a hidden, focusless, click-through 1×1 widget:
 * construction attaches a fresh NetworkDownloadBackend, and destruction detaches it.
 */
#include "services/QuorvexDiskImageDownloadHostView.h"

#include "services/NetworkDownloadBackend.h"

QuorvexDiskImageDownloadHostView::QuorvexDiskImageDownloadHostView(QuorvexDiskImageDownloadSession* session,
                                                                   QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    hide();
    if (m_session)
        m_session->attachBackend(std::make_shared<NetworkDownloadBackend>());
}

QuorvexDiskImageDownloadHostView::~QuorvexDiskImageDownloadHostView()
{
    // The QPointer is null if the session died first, and then nothing is detached.
    if (m_session)
        m_session->detachBackend();
}
