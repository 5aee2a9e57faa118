/*
 * Shows a session's state as a widget whose contents are rebuilt from scratch on each
 * phaseChanged, while progressChanged updates only the bar and percentage. A finished download
 * offers Show in Folder, which goes to the caller's handler or else asks a desktop file manager
 * over D-Bus, with opening the folder as the fallback. A failed one offers Retry with the last
 * address and expected values, and every final phase has a Close button that calls the caller's
 * close handler.
 */
#include "services/QuorvexDownloadProgressView.h"

#include "ui/common/SymbolIcon.h"
#include "ui/common/UrlOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Kind = QuorvexDiskImageDownloadSession::Phase::Kind;

constexpr int kSpacing = 16;
constexpr int kSymbolSize = 16;
constexpr int kShowItemsTimeoutMs = 5000;

// This is a function-local static, so the bus set by setBusForTesting applies to every view until
// it is reset with nullopt.
std::optional<QDBusConnection>& busOverride()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

QFont captionFont(QFont font)
{
    // Example: a 10-point font becomes 8.5 points and an 8-point one 7. pointSizeF() is -1 for
    // pixel-sized fonts, and the floor turns that into 7 as well.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return font;
}

// Colours that read on light and dark windows alike.
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kOrange(0xe8, 0x7b, 0x00);

}  // namespace

QuorvexDownloadProgressView::QuorvexDownloadProgressView(QuorvexDiskImageDownloadSession* session,
                                                         ShowInFolder onShowInFolder, std::function<void()> onClose,
                                                         QWidget* parent)
    : QWidget(parent), m_session(session), m_onShowInFolder(std::move(onShowInFolder)), m_onClose(std::move(onClose))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kSpacing);
    m_layout->setAlignment(Qt::AlignTop);
    // Without a session nothing is connected and rebuild shows the idle layout. The connections
    // use this as their context, so they end when the view is destroyed.
    if (m_session) {
        connect(m_session, &QuorvexDiskImageDownloadSession::phaseChanged, this, [this] { rebuild(); });
        connect(m_session, &QuorvexDiskImageDownloadSession::progressChanged, this, [this] { showProgress(); });
    }
    rebuild();
}

void QuorvexDownloadProgressView::setBusForTesting(std::optional<QDBusConnection> bus)
{
    busOverride() = std::move(bus);
}

void QuorvexDownloadProgressView::clear()
{
    // The pointers are nulled first so that showProgress, run from a progress signal, never
    // touches widgets that are awaiting deletion.
    m_bar = nullptr;
    m_progressText = nullptr;
    // Later, not now: the click that changed the phase may still be running
    // in one of these buttons.
    const auto discard = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater();
    };
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            discard(widget);
        else if (QLayout* row = item->layout()) {
            while (QLayoutItem* child = row->takeAt(0)) {
                if (child->widget())
                    discard(child->widget());
                delete child;
            }
        }
        delete item;
    }
}

QLabel* QuorvexDownloadProgressView::addText(const QString& text, bool caption)
{
    auto* label = new QLabel(text, this);
    // Server and file texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The placeholder role draws the text in the palette's dimmed colour.
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption)
        label->setFont(captionFont(font()));
    m_layout->addWidget(label);
    return label;
}

QLabel* QuorvexDownloadProgressView::addStatus(const QString& text, const QString& symbol, const QColor& colour)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("statusRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("statusSymbol"));
    SymbolIcon::apply(icon, symbol, kSymbolSize, colour);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("statusText"));
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch(1);
    m_layout->addWidget(row);
    return label;
}

QPushButton* QuorvexDownloadProgressView::addButtonRow(const QString& prominent,
                                                       const std::function<void()>& action)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // An empty title leaves only Close, which is what the cancelled phase uses.
    if (!prominent.isEmpty()) {
        auto* button = new QPushButton(prominent, this);
        // As the default button, the prominent one answers Enter; Close has autoDefault off, so it
        // never takes that role.
        button->setDefault(true);
        button->setAutoDefault(true);
        // The bordered prominent look: the accent colour behind the title.
        QPalette prominentPalette = button->palette();
        prominentPalette.setColor(QPalette::Button, palette().color(QPalette::Highlight));
        prominentPalette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        button->setPalette(prominentPalette);
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    row->addWidget(close);
    row->addStretch(1);
    m_layout->addLayout(row);
    return close;
}

void QuorvexDownloadProgressView::rebuild()
{
    clear();
    const QuorvexDiskImageDownloadSession::Phase phase =
        m_session ? m_session->phase() : QuorvexDiskImageDownloadSession::Phase::idle();
    switch (phase.kind()) {
    case Kind::idle:
    case Kind::preparing:
        m_bar = new QProgressBar(this);
        // A 0–0 range makes QProgressBar show a busy indicator instead of a value, so idle and
        // preparing look the same.
        m_bar->setRange(0, 0);
        m_bar->setTextVisible(false);
        m_layout->addWidget(m_bar);
        addText(QStringLiteral("Preparing download\u2026"), false);
        break;
    case Kind::downloading:
        m_bar = new QProgressBar(this);
        // 1000 steps give the bar tenths of a percent.
        m_bar->setRange(0, 1000);
        m_bar->setTextVisible(false);
        m_layout->addWidget(m_bar);
        m_progressText = addText(QString(), true);
        showProgress();
        break;
    case Kind::finished: {
        addStatus(QStringLiteral("Download complete"), QStringLiteral("checkmark.circle.fill"), kGreen);
        QLabel* name = addText(QFileInfo(phase.file().toLocalFile()).fileName(), true);
        name->setObjectName(QStringLiteral("fileName"));
        // At most two lines of the name.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
        const QUrl file = phase.file();
        QPushButton* close = addButtonRow(QStringLiteral("Show in Folder"), [this, file] { revealInFolder(file); });
        // Parented to the Close button, the shortcut is removed with it at the next rebuild. The
        // window context lets Escape work wherever focus is in the window.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), close);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, close, &QPushButton::click);
        break;
    }
    case Kind::failed:
        addStatus(QStringLiteral("Download failed"), QStringLiteral("exclamationmark.triangle.fill"), kOrange);
        // The message can come from the backend or the file system and is shown as plain text.
        addText(phase.message(), true)->setObjectName(QStringLiteral("failureText"));
        addButtonRow(QStringLiteral("Retry"), [this] { retry(); });
        break;
    case Kind::cancelled:
        addText(QStringLiteral("Download cancelled."), false);
        addButtonRow(QString(), {});
        break;
    }
}

void QuorvexDownloadProgressView::showProgress()
{
    // Outside the downloading phase m_progressText is null, so progress signals change nothing.
    if (!m_session || !m_progressText || !m_bar)
        return;
    const double progress = m_session->progress();
    // Example: progress 0.4567 sets the bar to 456 and the text to 45%. Flooring means 100%
    // appears only when progress reaches exactly 1.
    m_bar->setValue(int(std::floor(progress * 1000.0)));
    m_progressText->setText(QStringLiteral("Downloading\u2026 %1%").arg(qint64(std::floor(progress * 100.0))));
}

void QuorvexDownloadProgressView::retry()
{
    if (!m_session)
        return;
    // Nothing happens when no start got past the backend and address check, since only those
    // record a URL.
    if (const std::optional<QUrl> url = m_session->lastRequestedURL())
        m_session->start(*url, m_session->lastExpected());
}

void QuorvexDownloadProgressView::revealInFolder(const QUrl& file)
{
    // A caller-supplied handler replaces the D-Bus route entirely.
    if (m_onShowInFolder) {
        m_onShowInFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    const QDBusConnection bus = busOverride().value_or(QDBusConnection::sessionBus());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    // Without a connected bus, the containing folder is opened directly.
    if (!bus.isConnected()) {
        UrlOpener::open(folder);
        return;
    }
    // Without a file manager on the bus, the folder itself is opened.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, folder] {
        if (watcher->isError())
            UrlOpener::open(folder);
        watcher->deleteLater();
    });
}
