/*
 * Builds the workspace window: a splitter with the project sidebar on the left and, on the right,
 * a segmented tab bar above a main area. The main area holds an optional chat column and the
 * selected tab's content. Decisions come from a WorkspaceController, and the view only builds and
 * swaps widgets. Tab changes, content input changes and chat visibility changes arrive as signals
 * and lead to showSelectedTab, contentInputsChanged and updateChatPanel. rebuildContent retires
 * the old widget later and tells the controller the tab was entered. The view also watches its
 * top-level window so the controller knows when it opens or closes.
 */
#include "ui/workspace/WorkspaceView.h"

#include "state/AppState.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/tabs/AISettingsView.h"
#include "ui/tabs/SiteChromeView.h"
#include "ui/sidebar/ProjectSidebar.h"
#include "ui/tabs/SourceBrowserView.h"
#include "ui/workspace/AssistantPanel.h"
#include "ui/workspace/ChatPanelRule.h"
#include "ui/workspace/DatabaseTabView.h"
#include "ui/workspace/DesignTabView.h"
#include "ui/workspace/DialogAttachments.h"
#include "ui/workspace/EditorTabView.h"
#include "ui/workspace/PreviewLayoutView.h"
#include "ui/workspace/PreviewPlaceholderView.h"
#include "ui/workspace/WorkspaceController.h"
#include "ui/common/WorkspaceState.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A section whose content is not built yet; an empty named widget until then.
QWidget* emptySection(const QString& name, QWidget* parent = nullptr)
{
    auto* section = new QWidget(parent);
    section->setObjectName(name);
    return section;
}

// Centres `content` in the full width, never wider than `maximumWidth`.
QWidget* centred(QWidget* content, int maximumWidth)
{
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("centredFrame"));
    content->setMaximumWidth(maximumWidth);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The content takes the space first, up to its cap; the two stretches
    // share what is left, which centres it.
    layout->addStretch(1);
    // Example: in 1000 pixels with a 680 cap, the content takes 680 and each stretch takes 160.
    layout->addWidget(content, 1000);
    layout->addStretch(1);
    // Expanding lets the content grow to its cap instead of sitting at its size hint.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

// The chat column's background: the window colour at 35 % over what lies
// below, the nearest thing to the translucent material here.
class ChatPanelBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor color = palette().color(QPalette::Window);
        color.setAlphaF(0.35);
        QPainter(this).fillRect(rect(), color);
    }
};

// The base rule draws no left border, so adjacent segments share one line. The first segment adds
// that border back, and the outer corners are rounded.
const char* segmentStyle = R"(
QPushButton {
    border: 1px solid palette(mid);
    border-left: none;
    border-radius: 0;
    padding: 3px 10px;
    background: palette(button);
    color: palette(button-text);
    min-height: 18px;
}
QPushButton#segment-first { border-left: 1px solid palette(mid); border-top-left-radius: 6px; border-bottom-left-radius: 6px; }
QPushButton#segment-last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); border-color: palette(highlight); }
QPushButton:hover:!checked { background: palette(midlight); }
)";

}  // namespace

WorkspaceView::WorkspaceView(AppState& state, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WorkspaceView"));
    // The state and the controller come first; the columns and connections below need both.
    m_workspace = new WorkspaceState(state, this);
    m_controller = new WorkspaceController(*m_workspace, this);
    m_projectOperations = ProjectOperations::of(state);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("splitView"));
    // Neither column can be dragged down to nothing.
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    buildSidebarColumn();
    buildDetailColumn();
    m_split->addWidget(m_sidebarColumn);
    m_split->addWidget(m_detailColumn);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // The detail column's large share only means it takes what the sidebar's ideal width leaves;
    // the splitter scales sizes to the space it has.
    m_split->setSizes({sidebarIdealWidth, 10000});
    // The one-pixel handle is the line between the columns.
    QSplitterHandle* handle = m_split->handle(1);
    handle->setBackgroundRole(QPalette::Mid);
    handle->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    connect(m_workspace, &WorkspaceState::rightTabChanged, this, &WorkspaceView::showSelectedTab);
    connect(m_controller, &WorkspaceController::contentChanged, this, &WorkspaceView::contentInputsChanged);
    connect(m_controller, &WorkspaceController::chatPanelShownChanged, this, &WorkspaceView::updateChatPanel);
    // Every return to the active state re-reads availability through the controller.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });

    // The initial chat visibility and tab content are set here; the signals report only later
    // changes.
    updateChatPanel();
    showSelectedTab();
    m_dialogs = new DialogAttachments(this, *m_workspace, m_projectOperations, this);
}

// m_controller is a child and still alive here, since children are deleted after this body runs.
WorkspaceView::~WorkspaceView()
{
    // Nothing may reach this window through an action it installed.
    m_controller->windowClosed();
}

void WorkspaceView::buildSidebarColumn()
{
    m_sidebarColumn = new QWidget;
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    // The sidebar stays between these widths while the splitter handle is dragged.
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    m_sidebarColumn->setBackgroundRole(QPalette::Window);
    m_sidebarColumn->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_sidebarColumn);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_projectSidebar = new ProjectSidebar(*m_workspace, m_projectOperations);
    layout->addWidget(m_projectSidebar);
}

void WorkspaceView::buildDetailColumn()
{
    m_detailColumn = new QWidget;
    m_detailColumn->setObjectName(QStringLiteral("detailColumn"));
    m_detailColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(m_detailColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tab bar: one segment per tab in declaration order, centred.
    m_tabBar = new QWidget;
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setMaximumWidth(tabBarMaximumWidth);
    m_tabBar->setStyleSheet(QString::fromLatin1(segmentStyle));
    auto* segments = new QHBoxLayout(m_tabBar);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_tabButtons = new QButtonGroup(this);
    m_tabButtons->setExclusive(true);
    const QList<RightTab>& tabs = RightTabs::allCases();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        auto* button = new QPushButton(RightTabs::rawValue(tabs[i]));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setObjectName(i == 0 ? QStringLiteral("segment-first")
                                     : i + 1 == tabs.size() ? QStringLiteral("segment-last") : QStringLiteral("segment"));
        // Each button's id is its index in allCases; a click maps back to a tab through it, and
        // tabButton finds the button through it.
        m_tabButtons->addButton(button, int(i));
        segments->addWidget(button);
    }
    connect(m_tabButtons, &QButtonGroup::idClicked, this,
            [this](int id) { m_workspace->setRightTab(RightTabs::allCases().at(id)); });
    auto* tabBarRow = new QHBoxLayout;
    tabBarRow->setContentsMargins(tabBarMargin, tabBarMargin, tabBarMargin, tabBarMargin);
    tabBarRow->addWidget(m_tabBar);
    column->addLayout(tabBarRow);
    column->addWidget(makeDivider(QFrame::HLine));

    // Main area: the optional chat column, then the tab content.
    m_mainArea = new QWidget;
    m_mainArea->setObjectName(QStringLiteral("mainArea"));
    // Resizes of the main area reach eventFilter, where the chat column's width is recomputed.
    m_mainArea->installEventFilter(this);
    auto* main = new QHBoxLayout(m_mainArea);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    m_chatPanel = new ChatPanelBackground;
    m_chatPanel->setObjectName(QStringLiteral("chatPanel"));
    auto* chatLayout = new QVBoxLayout(m_chatPanel);
    chatLayout->setContentsMargins(0, 0, 0, 0);
    chatLayout->setSpacing(0);
    m_assistantPanel = new AssistantPanel(*m_workspace);
    chatLayout->addWidget(m_assistantPanel);
    m_chatDivider = makeDivider(QFrame::VLine);
    m_contentHost = new QWidget;
    m_contentHost->setObjectName(QStringLiteral("tabContentHost"));
    m_contentHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_contentLayout = new QVBoxLayout(m_contentHost);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    // The chat column and its divider stay in the layout and are only hidden, so showing them
    // again needs no rebuild.
    main->addWidget(m_chatPanel);
    main->addWidget(m_chatDivider);
    main->addWidget(m_contentHost, 1);
    column->addWidget(m_mainArea, 1);
}

QAbstractButton* WorkspaceView::tabButton(RightTab tab) const
{
    // indexOf gives −1 for a tab not listed, and the group has no button −1, so callers get null.
    return m_tabButtons->button(int(RightTabs::allCases().indexOf(tab)));
}

void WorkspaceView::applicationDidBecomeActive() { m_controller->applicationDidBecomeActive(); }

void WorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The action installed from here counts while the window is open.
    if (m_watchedWindow != window()) {
        // The top-level window changes when the view is reparented; the filter moves to the new
        // window so its Close event is seen.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Each show counts as open again, undoing an earlier close.
    m_controller->windowOpened();
}

bool WorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainArea && event->type() == QEvent::Resize)
        updateChatPanel();
    else if (watched == m_watchedWindow && event->type() == QEvent::Close)
        m_controller->windowClosed();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceView::updateChatPanel()
{
    const bool shown = m_controller->chatPanelShown();
    // The width is set even while the panel is hidden, so it is right when the panel appears.
    m_chatPanel->setFixedWidth(ChatPanelRule::width(m_mainArea->width()));
    m_chatPanel->setVisible(shown);
    m_chatDivider->setVisible(shown);
}

void WorkspaceView::showSelectedTab()
{
    // Checking the button keeps the bar in step when the tab is changed from somewhere other than
    // the bar.
    if (QAbstractButton* button = tabButton(m_workspace->rightTab()))
        button->setChecked(true);
    rebuildContent();
}

void WorkspaceView::contentInputsChanged()
{
    // Entering a tab always builds anew; a state change only when it changes
    // what the tab shows.
    if (m_controller->currentContent() != m_contentKind || !m_content)
        rebuildContent();
}

void WorkspaceView::rebuildContent()
{
    if (m_content) {
        // Later, not now: the old content may be the one whose handler led here.
        QObject::disconnect(&m_workspace->state(), nullptr, m_content, nullptr);
        // Hidden at once, so the old and the new content never show together while deletion waits.
        m_content->hide();
        m_content->deleteLater();
    }
    // The kind is kept for contentInputsChanged to compare against.
    m_contentKind = m_controller->currentContent();
    m_content = makeContent(m_contentKind);
    m_contentLayout->addWidget(m_content);
    // Runs after every build, including one caused by a state change, so Editor converts and
    // Source refreshes again then.
    m_controller->tabEntered(m_workspace->rightTab());
}

QWidget* WorkspaceView::makeContent(TabContent::Kind kind)
{
    using Kind = TabContent::Kind;
    AppState& state = m_workspace->state();
    // Five kinds have texts; previewPlaceholder has none and gets its own view below.
    if (TabContent::isPlaceholder(kind)) {
        const TabContent::Placeholder texts = TabContent::placeholder(kind);
        return new ContentUnavailableWidget(texts.title, texts.symbol, texts.description);
    }
    switch (kind) {
    case Kind::databaseView:
        return new DatabaseTabView(state, *m_controller);
    case Kind::designView:
        return centred(new DesignTabView(state), TabContent::formMaximumWidth);
    case Kind::previewPlaceholder:
        return new PreviewPlaceholderView(state);
    case Kind::previewLayout:
        return new PreviewLayoutView(state, *m_workspace, m_detailColumn);
    case Kind::editorLayout: {
        QWidget* editor = new EditorTabView(state, *m_workspace);
        // Only while this content lives: a page change clears the editor's
        // selection and hover, then converts the new page.
        connect(&state, &AppState::currentPageChanged, editor, [this] { m_controller->editorPageChanged(); });
        return editor;
    }
    case Kind::siteChromeHeader:
        return new SiteChromeView(state, QStringLiteral("header"));
    case Kind::siteChromeFooter:
        return new SiteChromeView(state, QStringLiteral("footer"));
    case Kind::sourceBrowser:
        return new SourceBrowserView(state);
    case Kind::aiSettings:
        return centred(new AISettingsView(state), TabContent::formMaximumWidth);
    default:
        // Every kind without placeholder texts has a case above, so this is reached only by values
        // outside the enum.
        return emptySection(QStringLiteral("unknownContent"));
    }
}
