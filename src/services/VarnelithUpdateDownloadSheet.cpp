/*
 * Builds the update sheet as a window-modal dialog with two panels in one layout. The choice panel
 * offers the in-app download, the maker's site and Cancel. The download panel holds a progress
 * view and a Cancel Download button and stays hidden until startInAppDownload swaps the two. The
 * sheet owns its session and a host view that serves it, and the session's phaseChanged keeps
 * Cancel Download visible only while a transfer runs. Cancel, Escape, the title-bar close button
 * and the progress view's Close all end in the sheet's own close whenever they dismiss at all.
 */
#include "services/VarnelithUpdateDownloadSheet.h"

#include "services/QuorvexDiskImageDownloadHostView.h"
#include "services/QuorvexDownloadProgressView.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/UrlOpener.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Kind = QuorvexDiskImageDownloadSession::Phase::Kind;

// Plain-text format keeps feed text such as the version from being interpreted as rich text.
QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Scales the point size by factor: a 13 pt font at 1.35 becomes 17.55 pt.
QFont scaled(QFont font, double factor, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Room around the title, as the desktop's bordered buttons have.
QPushButton* roomyButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // With autoDefault off, Return does not press whichever of these buttons last had focus in the
    // dialog.
    button->setAutoDefault(false);
    // The room is added to the size hint: a 100×30 hint becomes a minimum of 120×38.
    button->setMinimumSize(button->sizeHint() + QSize(20, 8));
    return button;
}

void makeProminent(QPushButton* button)
{
    // Takes the highlight pair from the button's own palette, so the colours follow the current
    // theme.
    QPalette prominent = button->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    button->setPalette(prominent);
}

}  // namespace

VarnelithUpdateDownloadSheet::VarnelithUpdateDownloadSheet(const UpdateInfo& info, const QUrl& downloadURL,
                                                           std::function<void()> onDismiss, QWidget* parent)
    : QDialog(parent), m_info(info), m_downloadURL(downloadURL), m_onDismiss(std::move(onDismiss)),
      m_session(new QuorvexDiskImageDownloadSession(this))
{
    setObjectName(QStringLiteral("UpdateDownloadSheet"));
    // WindowModal blocks input only to the parent window and its ancestors, not to the whole
    // application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString());
    setMinimumWidth(minimumWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(18);

    auto* title = new QLabel(QStringLiteral("Update Available"), this);
    title->setFont(scaled(font(), 1.35, QFont::DemiBold));
    layout->addWidget(title);
    QLabel* version = wrappingLabel(QStringLiteral("Version %1 is ready to download.").arg(info.version), this);
    version->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(version);

    // Notes that are absent or only whitespace leave out the whole section, heading included.
    if (info.releaseNotes && !info.releaseNotes->trimmed().isEmpty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* heading = new QLabel(QStringLiteral("Release Notes"), this);
        heading->setFont(scaled(font(), 1.0, QFont::DemiBold));
        section->addWidget(heading);
        auto* notes = new QPlainTextEdit(this);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setReadOnly(true);
        // Exactly as the feed gives them, never as markup.
        notes->setPlainText(*info.releaseNotes);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        notes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Longer notes scroll inside 140 px instead of stretching the sheet.
        notes->setMaximumHeight(notesMaximumHeight);
        notes->setFrameShape(QFrame::NoFrame);
        notes->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background: palette(base); border-radius: 8px; padding: 8px; }"));
        section->addWidget(notes);
        layout->addLayout(section);
    }

    // Gives the session its network backend for as long as the sheet exists.
    layout->addWidget(new QuorvexDiskImageDownloadHostView(m_session, this));

    // The choice is one widget, so startInAppDownload can hide it as a unit.
    m_choice = new QWidget(this);
    auto* choice = new QVBoxLayout(m_choice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(18);
    QLabel* how = wrappingLabel(QStringLiteral("Choose how to get the installer."), m_choice);
    how->setForegroundRole(QPalette::PlaceholderText);
    choice->addWidget(how);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    QPushButton* direct = roomyButton(QStringLiteral("Download directly in the app"), m_choice);
    makeProminent(direct);
    connect(direct, &QPushButton::clicked, this, &VarnelithUpdateDownloadSheet::startInAppDownload);
    buttons->addWidget(direct, 0, Qt::AlignLeft);
    // Without a web site there is nothing to open.
    if (const std::optional<QUrl> site = MakerWebHost::pageURL(QString())) {
        QPushButton* website = roomyButton(QStringLiteral("Open %1").arg(site->host()), m_choice);
        connect(website, &QPushButton::clicked, this, &VarnelithUpdateDownloadSheet::openWebsite);
        buttons->addWidget(website, 0, Qt::AlignLeft);
    }
    choice->addLayout(buttons);
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    QPushButton* cancel = roomyButton(QStringLiteral("Cancel"), m_choice);
    // Connected to the sheet's own close, not QWidget's, so onDismiss runs.
    connect(cancel, &QPushButton::clicked, this, &VarnelithUpdateDownloadSheet::close);
    cancelRow->addWidget(cancel);
    choice->addLayout(cancelRow);
    layout->addWidget(m_choice);

    m_download = new QWidget(this);
    auto* download = new QVBoxLayout(m_download);
    download->setContentsMargins(0, 0, 0, 0);
    download->setSpacing(18);
    // An empty Show in Folder callback makes the progress view use the file manager. Its Close
    // calls the sheet's close.
    download->addWidget(new QuorvexDownloadProgressView(m_session, {}, [this] { close(); }, m_download));
    m_cancelDownload = roomyButton(QStringLiteral("Cancel Download"), m_download);
    connect(m_cancelDownload, &QPushButton::clicked, this, &VarnelithUpdateDownloadSheet::cancelDownload);
    download->addWidget(m_cancelDownload, 0, Qt::AlignLeft);
    // Stays hidden until the user picks the in-app download.
    m_download->hide();
    layout->addWidget(m_download);
    layout->addStretch(1);

    connect(m_session, &QuorvexDiskImageDownloadSession::phaseChanged, this,
            &VarnelithUpdateDownloadSheet::updateCancelDownload);
    // Brings the button in line with the session's phase before any change arrives.
    updateCancelDownload();
}

bool VarnelithUpdateDownloadSheet::downloadRunning() const
{
    // Only preparing and downloading count as running; every other phase lets the window's close
    // button dismiss the sheet.
    const Kind kind = m_session->phase().kind();
    return kind == Kind::preparing || kind == Kind::downloading;
}

void VarnelithUpdateDownloadSheet::updateCancelDownload()
{
    m_cancelDownload->setVisible(downloadRunning());
}

void VarnelithUpdateDownloadSheet::startInAppDownload()
{
    // Set before anything else: from now on Escape never closes the sheet, even after the download
    // has ended.
    m_userStartedInAppDownload = true;
    m_choice->hide();
    m_download->show();
    // Refits the dialog to the panel that is now shown.
    adjustSize();
    // The feed's published SHA-256 and size go with the address for the session to check; either
    // may be absent.
    m_session->start(m_downloadURL, {m_info.sha256, m_info.size});
}

void VarnelithUpdateDownloadSheet::openWebsite()
{
    // Does nothing when there is no site address.
    if (const std::optional<QUrl> site = MakerWebHost::pageURL(QString()))
        UrlOpener::open(*site);
}

void VarnelithUpdateDownloadSheet::cancelDownload()
{
    m_session->cancel();
}

void VarnelithUpdateDownloadSheet::close()
{
    // The guard lets the body run once per sheet, so onDismiss runs at most once however many
    // paths reach close.
    if (m_closing)
        return;
    m_closing = true;
    // Ends the dialog as Accepted on every path, Cancel included.
    done(QDialog::Accepted);
    if (m_onDismiss)
        m_onDismiss();
}

void VarnelithUpdateDownloadSheet::reject()
{
    if (!m_userStartedInAppDownload)
        close();
}

void VarnelithUpdateDownloadSheet::closeEvent(QCloseEvent* event)
{
    // Ignored by default, so the window stays open unless a branch below accepts it.
    event->ignore();
    if (m_closing) {
        // A close that has already begun is let through, so the window really goes.
        event->accept();
        return;
    }
    // Before the download starts, or once it has ended, the close button acts as Cancel. While it
    // runs, the event stays ignored and nothing happens.
    if (!m_userStartedInAppDownload || !downloadRunning())
        close();
}
