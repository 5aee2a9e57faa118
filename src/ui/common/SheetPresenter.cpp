#include "ui/common/SheetPresenter.h"

#include <QDialog>
#include <QVBoxLayout>

SheetPresenter::SheetPresenter(QWidget* host, Presentation presentation, QObject* parent)
    : QObject(parent), m_host(host), m_presentation(std::move(presentation))
{
    setObjectName(m_presentation.name);
}

SheetPresenter::~SheetPresenter()
{
    if (m_dialog) {
        m_closing = true;
        delete m_dialog;
    }
}

QDialog* SheetPresenter::framedSheet(QWidget* parent, const Frame& frame, QWidget* content)
{
    auto* dialog = new QDialog(parent);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(frame.margin, frame.margin, frame.margin, frame.margin);
    layout->setSpacing(frame.spacing);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    content->setFixedWidth(frame.width - 2 * frame.margin);
    return dialog;
}

void SheetPresenter::update()
{
    const bool presented = m_presentation.isPresented();
    if (!presented) {
        close();
        return;
    }
    const QString identity = m_presentation.identity ? m_presentation.identity() : QString();
    if (m_dialog && identity != m_shownIdentity)
        close();
    if (!m_dialog)
        open();
}

void SheetPresenter::open()
{
    QWidget* parent = m_host ? m_host->window() : nullptr;
    m_dialog = m_presentation.makeDialog(parent);
    m_dialog->setObjectName(m_presentation.name);
    // A dialog of its window on the desktop: the window manager draws its
    // title and a close button, nothing to minimise or maximise.
    m_dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    m_shownIdentity = m_presentation.identity ? m_presentation.identity() : QString();
    QDialog* dialog = m_dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Closed by its buttons, Escape or the window: the state follows.
        if (m_closing || dialog != m_dialog)
            return;
        m_dialog = nullptr;
        dialog->deleteLater();
        if (m_presentation.isPresented())
            m_presentation.reset();
    });
    m_dialog->open();
}

void SheetPresenter::close()
{
    if (!m_dialog)
        return;
    QDialog* dialog = m_dialog;
    m_dialog = nullptr;
    // Later, not now: the handler that cleared the state may run inside it.
    m_closing = true;
    dialog->done(QDialog::Rejected);
    m_closing = false;
    dialog->deleteLater();
}
