/*
 * Lays out the Editor tab as a column: page bar, divider, page rows, divider, notice strip and,
 * last, the content that fills the rest. update() runs on the signals that decide the content; it
 * shows the bar group only while the server runs and swaps the content only when its kind, or the
 * page named by a cannot-convert placeholder, changes. updateEditor() runs on the signals for what
 * the editor is handed and gives it a fresh set of inputs. The notice strip follows the state's
 * editor notice but is shown only over the editor.
 */
#include "ui/workspace/EditorTabView.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/common/WorkspaceState.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/workspace/PageBar.h"
#include "ui/workspace/PageRowsArea.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EditorTabView::EditorTabView(AppState& state, WorkspaceState& workspace, QWidget* parent)
    : QWidget(parent), m_state(&state), m_workspace(&workspace)
{
    setObjectName(QStringLiteral("editorLayout"));
    m_pageBar = new PageBar(state, workspace);
    m_pageBarDivider = makeDivider();
    m_pageRowsArea = new PageRowsArea(state, workspace);
    m_rowsDivider = makeDivider();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_pageBar);
    m_layout->addWidget(m_pageBarDivider);
    m_layout->addWidget(m_pageRowsArea);
    m_layout->addWidget(m_rowsDivider);
    // Must follow the layout's creation, since the notice is added to it; it lands above the
    // content, which update() appends later.
    buildNotice();

    // What decides the content.
    connect(&state, &AppState::activeProjectChanged, this, &EditorTabView::update);
    connect(&state, &AppState::currentPageChanged, this, &EditorTabView::update);
    connect(&state.editor(), &EditorSession::surfaceChanged, this, &EditorTabView::update);
    connect(&state.server(), &ServerFlow::serverRunningChanged, this, &EditorTabView::update);
    connect(&state.server(), &ServerFlow::previewURLChanged, this, &EditorTabView::update);
    // What the editor is handed.
    connect(&state.editor(), &EditorSession::boundIdsChanged, this, &EditorTabView::updateEditor);
    connect(&state.preview(), &PreviewSession::reloadIDChanged, this, &EditorTabView::updateEditor);
    connect(&state.preview(), &PreviewSession::surfaceRefreshIDChanged, this, &EditorTabView::updateEditor);
    connect(&state.design(), &DesignFlow::projectDatabaseChanged, this, &EditorTabView::updateEditor);
    for (auto signal : {&WorkspaceState::editorSelectingChanged, &WorkspaceState::editorPaletteVisibleChanged,
                        &WorkspaceState::editorSelectedIdsChanged, &WorkspaceState::editorHoveredIdChanged})
        connect(&workspace, signal, this, &EditorTabView::updateEditor);
    connect(&state, &AppState::editorNoticeChanged, this, &EditorTabView::updateNotice);
    // Builds the first content, since no signal has fired yet.
    update();
}

void EditorTabView::buildNotice()
{
    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("editorNotice"));
    m_notice->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_notice);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    m_noticeSymbol = new QLabel;
    m_noticeText = new QLabel;
    m_noticeText->setObjectName(QStringLiteral("editorNoticeText"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    row->addWidget(m_noticeText, 1);
    m_layout->addWidget(m_notice);
    updateNotice();
}

// Red with a warning sign for what was refused, the secondary colour with a
// check mark for a binding that worked; drawn again when the palette changes.
void EditorTabView::updateNotice()
{
    const std::optional<AppState::EditorNotice>& notice = m_state->editorNotice();
    // Hidden with no notice and over any placeholder; with no notice the early return leaves the
    // old texts in place, unseen.
    m_notice->setVisible(notice.has_value() && m_shown == EditorTab::Content::editor);
    if (!notice)
        return;
    const QPalette base = palette();
    // The tint is copied into the children's palettes, so it does not follow a theme change by
    // itself; changeEvent() calls this again on palette and font changes.
    const QColor tint = notice->failed ? TextStyle::destructiveColor(base) : base.color(QPalette::PlaceholderText);
    QPalette text = m_noticeText->palette();
    text.setColor(QPalette::WindowText, tint);
    m_noticeText->setPalette(text);
    m_noticeText->setFont(TextStyle::caption(font()));
    m_noticeText->setText(notice->text);
    // The icon is as tall as one line of the caption text.
    SymbolIcon::apply(m_noticeSymbol,
                      notice->failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checkmark.circle.fill"),
                      QFontMetrics(m_noticeText->font()).height(), tint);
    QPalette strip = m_notice->palette();
    QColor wash = tint;
    // The strip is the tint at 8 percent opacity: a faint red band for a failure, a faint wash of
    // the placeholder colour for a success.
    wash.setAlphaF(0.08);
    strip.setColor(QPalette::Window, wash);
    m_notice->setPalette(strip);
}

void EditorTabView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateNotice();
}

// Null whenever the content is a placeholder, since the cast fails, or when the content has been
// deleted and the guarded pointer is empty.
SurfaceEditorView* EditorTabView::editor() const { return qobject_cast<SurfaceEditorView*>(m_content.data()); }

void EditorTabView::update()
{
    const EditorTab::Inputs inputs = EditorTab::inputs(*m_state);
    const bool bar = EditorTab::showsPageBar(inputs);
    // The bar, the rows and both dividers show or hide together, only while the server runs.
    for (QWidget* part : {static_cast<QWidget*>(m_pageBar), m_pageBarDivider,
                          static_cast<QWidget*>(m_pageRowsArea), m_rowsDivider})
        part->setVisible(bar);

    const EditorTab::Content content = EditorTab::content(inputs);
    const QString page = m_state->currentPage();
    // The editor stays while it is the content, so its own state (the outline
    // width) lasts until the content changes; a placeholder that names the
    // page is drawn again for another page.
    if (m_built && content == m_shown && (content != EditorTab::Content::cannotConvert || page == m_shownPage)) {
        updateEditor();
        return;
    }
    // Hidden at once and freed later by the event loop, so the swap shows immediately.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // m_built makes the first call build even when the content equals m_shown's starting value.
    m_built = true;
    m_shown = content;
    m_shownPage = page;
    if (content == EditorTab::Content::editor) {
        m_content = new SurfaceEditorView(EditorTab::editorInputs(*m_state, *m_workspace));
    } else {
        const TabContent::Placeholder texts = EditorTab::placeholder(content, page);
        auto* placeholder = new ContentUnavailableWidget(texts.title, texts.symbol, texts.description);
        if (content == EditorTab::Content::previewStopped) {
            // The description points at the status line, so it stands right here.
            QLabel* status = TextStyle::secondaryCaption(m_state->statusLine());
            status->setObjectName(QStringLiteral("statusLine"));
            status->setAlignment(Qt::AlignCenter);
            status->setWordWrap(true);
            status->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The status label is the connection's context, so the connection ends when the label
            // is destroyed.
            connect(m_state, &AppState::statusLineChanged, status,
                    [this, status] { status->setText(m_state->statusLine()); });
            placeholder->addAccessory(status);
        }
        m_content = placeholder;
    }
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 gives the content all the height the fixed rows leave; added last, it sits below
    // the notice.
    m_layout->addWidget(m_content, 1);
    // Called because the notice's visibility depends on the kind just stored in m_shown.
    updateNotice();
}

void EditorTabView::updateEditor()
{
    // No-op over a placeholder; otherwise the whole input set is rebuilt, so the copied ids,
    // schema and reload counters are current.
    if (SurfaceEditorView* view = editor())
        view->setInputs(EditorTab::editorInputs(*m_state, *m_workspace));
}
