/*
 * Builds the fixed-size About panel: an identity row with name, version and maker logo, above an
 * action row with the update check and the link buttons, each with a note. updateAvailability
 * enables the check only when MakerEndpoints gives an update feed, and shows each link only when
 * MakerWebHost resolves its path. It runs at construction and again on every show. The check
 * button calls UpdateCheck::fetch, and finishCheck turns the outcome into an alert or a download
 * sheet. setUpdateDownloadPresentation replaces any open sheet. A left-button press on the panel
 * drags its window.
 */
#include "services/AboutView.h"

#include "common/Platform.h"
#include "services/AboutActionButton.h"
#include "services/AlertPresenter.h"
#include "services/MakerEndpoints.h"
#include "services/VarnelithUpdateDownloadSheet.h"
#include "ui/brand/AboutLogoEffectModifier.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/TextStyle.h"
#include "ui/common/UrlOpener.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kLogoHeight = 36;

// Returns a null pixmap when the SVG cannot be loaded, so the logo slot is left empty.
QPixmap makerLogo(qreal scale)
{
    QSvgRenderer renderer(Platform::resourcePath(QStringLiteral("images/LogoQuorvex.svg")));
    if (!renderer.isValid())
        return {};
    const QSizeF natural = renderer.defaultSize();
    // The width follows the SVG's aspect ratio at a fixed height. Example: a default size of 200 ×
    // 50 gives round(200 × 36 / 50) = 144, so the size is 144 × 36.
    const QSize size(qRound(natural.width() * kLogoHeight / natural.height()), kLogoHeight);
    // The pixmap is allocated in device pixels: at scale 2 it is 288 × 72. The device pixel ratio
    // makes it paint at 144 × 36 logical pixels.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(), size));
    return pixmap;
}

QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return layout;
}

QLabel* centredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps the name and version from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A short line under a control that cannot work in this build.
QLabel* note(const QString& text, const QString& objectName, QWidget* parent)
{
    QLabel* label = centredLabel(text, parent);
    // One short line: wrapped, a top-aligned column would cut its second line.
    label->setWordWrap(false);
    label->setObjectName(objectName);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(TextStyle::caption(label->font()));
    return label;
}

// Over the About window: a window that stays on top would hide it otherwise.
void showAlert(QWidget* window, const QString& title, const QString& text, AlertPresenter::Style style)
{
    AlertPresenter::present({title, text, style, {QStringLiteral("OK")}, window});
}

}  // namespace

AboutView::AboutView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutView"));
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 36, 32, 28);
    layout->setSpacing(18);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(40);
    QVBoxLayout* nameColumn = column(10);
    QLabel* name = centredLabel(QStringLiteral("Varnelith"), this);
    name->setObjectName(QStringLiteral("AboutName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(28);
    nameFont.setBold(true);
    name->setFont(nameFont);
    nameColumn->addWidget(name);
    QLabel* version = centredLabel(appVersion(), this);
    version->setObjectName(QStringLiteral("AboutVersion"));
    QFont versionFont = version->font();
    versionFont.setPixelSize(14);
    version->setFont(versionFont);
    version->setForegroundRole(QPalette::PlaceholderText);
    nameColumn->addWidget(version);
    QVBoxLayout* makerColumn = column(10);
    QLabel* madeBy = centredLabel(QStringLiteral("Made by"), this);
    madeBy->setForegroundRole(QPalette::PlaceholderText);
    makerColumn->addWidget(madeBy);
    // The logo is rasterised once, at the view's device pixel ratio when the view is constructed.
    auto* logo = new AboutLogoEffectModifier(makerLogo(devicePixelRatioF()), this);
    logo->setObjectName(QStringLiteral("AboutLogo"));
    makerColumn->addWidget(logo, 0, Qt::AlignHCenter);
    // Each column goes into its own holder widget with stretch 1, so the two sides split the row
    // equally. The 84 px minimum height gives both identity columns room for their content.
    for (QVBoxLayout* side : {nameColumn, makerColumn}) {
        auto* holder = new QWidget(this);
        holder->setMinimumHeight(84);
        side->setContentsMargins(0, 0, 0, 0);
        holder->setLayout(side);
        identity->addWidget(holder, 1, Qt::AlignTop);
    }
    layout->addLayout(identity);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(40);
    QVBoxLayout* updateColumn = column(18);
    m_checkButton = new AboutActionButton(QStringLiteral("Check for Updates\u2026"), [this] { checkForUpdates(); }, this);
    m_checkButton->setObjectName(QStringLiteral("AboutCheckForUpdates"));
    updateColumn->addWidget(m_checkButton);
    m_updateNote = note(noUpdateFeedText(), QStringLiteral("AboutUpdateNote"), this);
    updateColumn->addWidget(m_updateNote);
    QVBoxLayout* linkColumn = column(14);
    for (const Link& link : links()) {
        const QString path = link.path;
        // The path is copied into the click lambda and also stored as the makerPath property. This
        // lets updateAvailability resolve it again later without the table.
        auto* button = new AboutActionButton(link.title, [path] { openLink(path); }, this);
        button->setProperty("makerPath", path);
        m_linkButtons.append(button);
        linkColumn->addWidget(button);
    }
    m_linksNote = note(noMakerSiteText(), QStringLiteral("AboutLinksNote"), this);
    linkColumn->addWidget(m_linksNote);
    for (QVBoxLayout* side : {updateColumn, linkColumn}) {
        auto* holder = new QWidget(this);
        side->setContentsMargins(0, 0, 0, 0);
        holder->setLayout(side);
        actions->addWidget(holder, 1, Qt::AlignTop);
    }
    layout->addLayout(actions);
    layout->addStretch(1);
    // This sets the initial state before the first show, so the notes and buttons start out
    // consistent.
    updateAvailability();
}

QString AboutView::noUpdateFeedText() { return QStringLiteral("This build has no update feed to ask."); }

QString AboutView::noMakerSiteText() { return QStringLiteral("This build has no maker web site to open."); }

void AboutView::updateAvailability()
{
    // A control whose address is not set in this build would do nothing or
    // fail: the update check is disabled and the links are left out, each
    // with a line that says why.
    const bool canCheck = MakerEndpoints::current().updateFeed().has_value();
    m_checkButton->setEnabled(canCheck);
    m_checkButton->setToolTip(canCheck ? QString() : noUpdateFeedText());
    m_updateNote->setVisible(!canCheck);
    bool anyLink = false;
    for (AboutActionButton* button : std::as_const(m_linkButtons)) {
        // A link is shown only when its path resolves to a URL. The Website entry passes an empty
        // path, so it is shown only when pageURL returns a URL for an empty path.
        const bool opens = MakerWebHost::pageURL(button->property("makerPath").toString()).has_value();
        button->setVisible(opens);
        anyLink = anyLink || opens;
    }
    // The note appears only when no link button is visible.
    m_linksNote->setVisible(!anyLink);
}

void AboutView::showEvent(QShowEvent* event)
{
    // Availability is worked out again on every show, before the base handler runs.
    updateAvailability();
    QWidget::showEvent(event);
}

QString AboutView::appVersion()
{
    return QCoreApplication::applicationVersion().trimmed();
}

const QList<AboutView::Link>& AboutView::links()
{
    // The static table is built on the first call and shared after that. Feature Request and Bug
    // Report open the same path.
    static const QList<Link> table = {
        {QStringLiteral("Website"), QString()},
        {QStringLiteral("Community"), QStringLiteral("/support")},
        {QStringLiteral("FAQs"), QStringLiteral("/faqs")},
        {QStringLiteral("Feature Request"), QStringLiteral("/submit_ticket")},
        {QStringLiteral("Bug Report"), QStringLiteral("/submit_ticket")},
    };
    return table;
}

void AboutView::openLink(const QString& path)
{
    // An address that does not parse opens nothing (not the root folder).
    if (const std::optional<QUrl> url = MakerWebHost::pageURL(path))
        UrlOpener::open(*url);
}

void AboutView::checkForUpdates()
{
    // The view is passed to fetch as its context, and the outcome comes back through finishCheck.
    UpdateCheck::fetch(this, appVersion(), [this](const UpdateCheck::Outcome& outcome) { finishCheck(outcome); });
}

void AboutView::finishCheck(const UpdateCheck::Outcome& outcome)
{
    const QString failedTitle = QStringLiteral("Couldn't Check for Updates");
    switch (outcome.kind) {
    case UpdateCheck::Outcome::Kind::updateAvailable: {
        // An available update without a resolvable download URL is reported under the failed-check
        // title, not offered.
        const std::optional<QUrl> url = UpdateCheck::resolveDownloadURL(outcome.info);
        if (!url) {
            showAlert(window(), failedTitle, UpdateCheck::missingDownloadLinkText(), AlertPresenter::Style::Warning);
            return;
        }
        // Each presentation gets a fresh UUID, even for the same update info and URL.
        setUpdateDownloadPresentation(UpdateDownloadPresentation{QUuid::createUuid(), outcome.info, *url});
        return;
    }
    case UpdateCheck::Outcome::Kind::checkFailed:
        showAlert(window(), failedTitle, outcome.message, AlertPresenter::Style::Warning);
        return;
    case UpdateCheck::Outcome::Kind::upToDate:
        showAlert(window(), QStringLiteral("No Updates Available"), QStringLiteral("You are running the latest version of Varnelith."),
                  AlertPresenter::Style::Informational);
        return;
    }
}

void AboutView::setUpdateDownloadPresentation(const std::optional<UpdateDownloadPresentation>& presentation)
{
    m_presentation = presentation;
    // A new presentation is a new sheet with a new session.
    if (m_sheet) {
        VarnelithUpdateDownloadSheet* old = m_sheet;
        m_sheet.clear();
        old->hide();
        old->deleteLater();
    }
    if (!presentation)
        return;
    // The sheet is parented to the top-level window. Its dismiss callback resets the presentation
    // to nullopt, which removes the sheet through the branch above.
    m_sheet = new VarnelithUpdateDownloadSheet(presentation->info, presentation->fileURL,
                                               [this] { setUpdateDownloadPresentation(std::nullopt); }, window());
    m_sheet->show();
}

VarnelithUpdateDownloadSheet* AboutView::sheet() const
{
    // Returns null when no sheet is open.
    return m_sheet.data();
}

void AboutView::mousePressEvent(QMouseEvent* event)
{
    // The window may have no native handle yet. In that case the press goes to QWidget's default
    // handling.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
