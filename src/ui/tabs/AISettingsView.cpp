/*
 * Builds the Settings tab's widgets once and keeps them in step with AISettingsModel and AppState.
 * The constructor gives the model the state's exportWebsite as its exporter and refresh as its
 * change callback, so every export state change redraws the tab. The state's provider, status line
 * and project signals, and every show, also call refresh. An export goes from a row click to
 * startExport and requestExport, then to the folder chooser, whose answer goes to
 * handleExportFolder; Cancel calls cancelExport.
 */
#include "ui/tabs/AISettingsView.h"

#include "state/AppState.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/tabs/FolderChooser.h"
#include "ui/tabs/SettingsOptionRow.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont captionFont(QFont font)
{
    // Scales whatever size the label already has: a 13 pt font becomes 11.05 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// A caption in the secondary colour that wraps and grows to show every line.
QLabel* makeCaption(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFont(captionFont(label->font()));
    // A palette role rather than a fixed colour, so the caption follows palette changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    // Selectable so the user can copy text such as the export's status line.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The program's own setup: availability comes from SystemModels and folders from a real
// FolderChooser.
AISettingsView::AISettingsView(AppState& state, QWidget* parent)
    : AISettingsView(state, SystemModels::systemModelUnavailableReason, std::make_unique<FolderChooser>(), parent)
{
}

// m_model is built after m_state and m_chooser because it is declared after them. Its exporter
// captures the state by reference, so the state must outlive the view. Passing this as the context
// ties the delivery of an export's ending to the view's thread and lifetime.
AISettingsView::AISettingsView(AppState& state, AISettingsModel::Availability availability,
                               std::unique_ptr<FolderChooser> chooser, QWidget* parent)
    : QWidget(parent), m_state(state), m_chooser(std::move(chooser)),
      m_model(
          std::move(availability),
          [&state](WebsiteExportKind kind, const QString& folder) { return state.exportWebsite(kind, folder); },
          this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("AISettingsView"));

    m_modelSection = new QGroupBox(QStringLiteral("AI model"), this);
    m_modelSection->setObjectName(QStringLiteral("aiModelSection"));
    m_foundationRow = new SettingsOptionRow(QStringLiteral("largecircle.fill.circle"),
                                            QStringLiteral("System language model"),
                                            QStringLiteral("On device, private, works offline."));
    m_foundationRow->setObjectName(QStringLiteral("option:foundation"));
    // Shown greyed and disabled, and unlike the foundation row it has no click handler.
    m_varnelithCoreRow = new SettingsOptionRow(QStringLiteral("circle"), QStringLiteral("VarnelithCore"),
                                               QStringLiteral("Coming in a future version."));
    m_varnelithCoreRow->setObjectName(QStringLiteral("option:varnelithCore"));
    m_varnelithCoreRow->setTint(QPalette::PlaceholderText);
    m_varnelithCoreRow->setSecondary(true);
    m_varnelithCoreRow->setEnabled(false);
    auto* modelLayout = new QVBoxLayout(m_modelSection);
    modelLayout->addWidget(m_foundationRow);
    modelLayout->addWidget(m_varnelithCoreRow);
    // Every click writes the choice, also when it is already the one.
    connect(m_foundationRow, &QAbstractButton::clicked, this,
            [this] { m_state.setAiProvider(AIProviderOption::foundation); });

    // makeNotice also sets m_noticeText, which refresh reads, so it must run before the first
    // refresh.
    m_notice = makeNotice();

    auto* layout = new QVBoxLayout(this);
    // No spacing between the sections: the notice brings its own padding and divider.
    layout->setSpacing(0);
    layout->addWidget(m_modelSection);
    layout->addWidget(m_notice);
    layout->addWidget(makeExportSection());
    layout->addStretch(1);

    // The status line carries an export's outcome, and the active project decides between the
    // export rows and the no-project caption.
    connect(&state, &AppState::aiProviderChanged, this, &AISettingsView::refresh);
    connect(&state, &AppState::statusLineChanged, this, &AISettingsView::refresh);
    connect(&state, &AppState::activeProjectChanged, this, &AISettingsView::refresh);
    // Every widget exists by now, so the first refresh sets the whole tab.
    refresh();
}

AISettingsView::~AISettingsView() = default;

QWidget* AISettingsView::makeNotice()
{
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("intelligenceNotice"));
    // The description starts empty; refresh fills it with the text for the current reason.
    auto* content = new ContentUnavailableWidget(AISettingsModel::noticeHeadline(), QStringLiteral("sparkles"),
                                                 QString(), notice);
    // The label is looked up by its object name so refresh can change the text without rebuilding
    // the widget.
    m_noticeText = content->findChild<QLabel*>(QStringLiteral("description"));
    auto* padded = new QVBoxLayout;
    // 30 px on every side, plus 16 more at the top and bottom: 30, 46, 30, 46.
    padded->setContentsMargins(30, 30 + 16, 30, 30 + 16);
    padded->addWidget(content);
    QFrame* divider = makeDivider(QFrame::HLine, notice);
    divider->setObjectName(QStringLiteral("noticeDivider"));
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives any spare height to the padded content; the divider keeps its own height.
    layout->addLayout(padded, 1);
    layout->addWidget(divider);
    return notice;
}

QGroupBox* AISettingsView::makeExportSection()
{
    auto* section = new QGroupBox(QStringLiteral("Export website"), this);
    section->setObjectName(QStringLiteral("exportSection"));
    // Shown instead of the two export rows while no project is active.
    m_noProject = makeCaption(QStringLiteral("noProject"), section);
    m_noProject->setText(QStringLiteral("Create or select a project first."));
    m_htmlRow = new SettingsOptionRow(
        QStringLiteral("square.and.arrow.up.on.square"), QStringLiteral("Export HTML Version…"),
        QStringLiteral("A read-only snapshot of every page — open it anywhere, no server needed."), section);
    m_htmlRow->setObjectName(QStringLiteral("export:html"));
    m_phpRow = new SettingsOptionRow(
        QStringLiteral("curlybraces.square"), QStringLiteral("Export PHP Version…"),
        QStringLiteral("The complete site source for any PHP host (MySQL credentials are never exported)."), section);
    m_phpRow->setObjectName(QStringLiteral("export:php"));
    // Clicks go through startExport, which drops them while a folder is being chosen or an export
    // runs.
    connect(m_htmlRow, &QAbstractButton::clicked, this, [this] { startExport(WebsiteExportKind::html); });
    connect(m_phpRow, &QAbstractButton::clicked, this, [this] { startExport(WebsiteExportKind::php); });

    m_exporting = new QWidget(section);
    m_exporting->setObjectName(QStringLiteral("exportStatus"));
    m_progress = new QProgressBar(m_exporting);
    m_progress->setObjectName(QStringLiteral("exportProgress"));
    // The range matches the model's thousandths, so the value passes unchanged; 250 fills a
    // quarter of the bar.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 8);
    m_exportingText = makeCaption(QStringLiteral("exportingText"), m_exporting);
    m_exportingText->setText(QStringLiteral("Exporting…"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_exporting);
    m_cancel->setObjectName(QStringLiteral("cancelExport"));
    // Cancel only tells the model. Once isCancelling is true, refresh disables the button until
    // the export ends.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelExport(); });
    auto* busyLayout = new QHBoxLayout(m_exporting);
    busyLayout->setContentsMargins(6, 4, 6, 4);
    busyLayout->setSpacing(8);
    busyLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    busyLayout->addWidget(m_exportingText, 1, Qt::AlignVCenter);
    busyLayout->addWidget(m_cancel, 0, Qt::AlignVCenter);

    // The outcome of the last export, read from the state's status line.
    m_status = makeCaption(QStringLiteral("statusLine"), section);
    m_status->setContentsMargins(6, 4, 6, 4);

    auto* layout = new QVBoxLayout(section);
    layout->addWidget(m_noProject);
    layout->addWidget(m_htmlRow);
    layout->addWidget(m_phpRow);
    layout->addWidget(m_exporting);
    layout->addWidget(m_status);
    return section;
}

void AISettingsView::startExport(WebsiteExportKind kind)
{
    if (m_model.presentExport() || m_model.isExporting() || !m_state.activeProject())
        return;
    m_model.requestExport(kind);
    // The chooser may answer after the view is gone; the guard then turns the callback into a
    // no-op.
    QPointer<AISettingsView> guard(this);
    const QString suggested = AISettingsModel::suggestedFolderName(m_state.activeProject()->name, kind);
    m_chooser->chooseFolder(this, suggested, [guard](const std::optional<QString>& folder) {
        if (guard)
            guard->m_model.handleExportFolder(folder);
    });
}

void AISettingsView::showEvent(QShowEvent* event)
{
    // The system model folder is watched by nothing: look again on every show.
    refresh();
    QWidget::showEvent(event);
}

// Sets each widget from the current model and state on every call, so it can run from any signal
// and in any order.
void AISettingsView::refresh()
{
    // Exactly one of the model section and the notice is visible.
    const bool available = m_model.modelPart() == AISettingsModel::ModelPart::aiModelSection;
    m_modelSection->setVisible(available);
    m_notice->setVisible(!available);
    m_noticeText->setText(m_model.noticeText());
    m_foundationRow->setTint(AISettingsModel::foundationRowTint(m_state.aiProvider()));

    const bool hasProject = m_state.activeProject().has_value();
    const bool exporting = m_model.isExporting();
    m_noProject->setVisible(!hasProject);
    m_htmlRow->setVisible(hasProject);
    m_phpRow->setVisible(hasProject);
    // While an export runs, the rows stay visible but disabled, so a second export cannot start
    // from them.
    m_htmlRow->setEnabled(!exporting);
    m_phpRow->setEnabled(!exporting);
    // The progress strip shows only while an export runs for a project.
    m_exporting->setVisible(hasProject && exporting);
    m_progress->setValue(m_model.exportProgress());
    // Reads "Cancelling…" from a cancel until the export has ended.
    m_exportingText->setText(m_model.isCancelling() ? QStringLiteral("Cancelling…") : QStringLiteral("Exporting…"));
    m_cancel->setEnabled(!m_model.isCancelling());
    const QString& line = m_state.statusLine();
    m_status->setText(line);
    // Hidden while exporting and while empty, so an old outcome does not sit under a running
    // export.
    m_status->setVisible(hasProject && !exporting && !line.isEmpty());
}
