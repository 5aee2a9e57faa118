/*
 * Builds the page bar and keeps it in step with the app state. Changes to the page list or the
 * current page update the switcher's label and the delete button, and schema changes show or hide
 * the database warning. The switcher's menu is rebuilt from the page list each time it opens. The
 * new-page and delete buttons add or remove no pages themselves: they only set workspace flags,
 * and the sheets that open then do the work.
 */
#include "ui/workspace/PageBar.h"

#include "data/DatabaseSchema.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/common/ButtonText.h"
#include "ui/common/MenuLabelButton.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/common/WorkspaceState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

// The home page's slug. It cannot be deleted and is marked in the switcher.
const QString homePage = QStringLiteral("index");

// The warning's yellow: the caution colour, not the palette's.
const QColor warningYellow(0xf2, 0xc1, 0x00);

}  // namespace

PageBar::PageBar(AppState& state, WorkspaceState& workspace, QWidget* parent)
    : QWidget(parent), m_state(&state), m_workspace(&workspace)
{
    setObjectName(QStringLiteral("pageBar"));
    setBackgroundRole(QPalette::Window);
    // Filled with the window colour, so the bar is opaque over whatever lies behind it.
    setAutoFillBackground(true);
    // A narrow column (the chat panel open beside it) clips the strip rather
    // than being pushed wider by it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    bar->setSpacing(spacing);

    QLabel* page = TextStyle::secondaryCaption(QStringLiteral("Page"));
    page->setObjectName(QStringLiteral("pageLabel"));
    bar->addWidget(page, 0, Qt::AlignVCenter);

    MenuLabelButton::Look look;
    look.leadingSymbol = QStringLiteral("doc.text");
    m_switcher = new MenuLabelButton(look);
    m_switcher->setObjectName(QStringLiteral("pageSwitcher"));
    m_switcher->setToolTip(QStringLiteral("Switch page — every control below applies to the page shown here"));
    // The menu is a child of the switcher, which owns it.
    m_menu = new QMenu(m_switcher);
    m_menu->setObjectName(QStringLiteral("pageSwitcherMenu"));
    m_switcher->setMenu(m_menu);
    // The menu is built on aboutToShow rather than on every page change, so it always lists the
    // pages as they are when it opens.
    connect(m_menu, &QMenu::aboutToShow, this, &PageBar::fillSwitcherMenu);
    bar->addWidget(m_switcher, 0, Qt::AlignVCenter);

    m_warning = new QWidget;
    m_warning->setObjectName(QStringLiteral("databaseWarning"));
    m_warning->setToolTip(QStringLiteral("Open the Database tab to connect MySQL or create tables"));
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(5);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("warningSymbol"));
    SymbolIcon::apply(symbol, QStringLiteral("exclamationmark.triangle.fill"), 12, warningYellow);
    warning->addWidget(symbol, 0, Qt::AlignVCenter);
    QLabel* text = TextStyle::secondaryCaption(QStringLiteral("Connect a database to add your data"));
    text->setObjectName(QStringLiteral("warningText"));
    warning->addWidget(text, 0, Qt::AlignVCenter);
    bar->addWidget(m_warning, 0, Qt::AlignVCenter);

    // The stretch pushes the new-page and delete buttons to the far right.
    bar->addStretch(1);

    m_newPage = makeSymbolButton(QStringLiteral("newPageButton"), QStringLiteral("plus"));
    m_newPage->setToolTip(QStringLiteral("New page"));
    connect(m_newPage, &QToolButton::clicked, this, [this] {
        // A cancelled attempt leaves its name behind; every attempt starts empty.
        m_workspace->setNewPageName(QString());
        m_workspace->setIsAddingPage(true);
    });
    bar->addWidget(m_newPage, 0, Qt::AlignVCenter);

    m_deletePage = makeSymbolButton(QStringLiteral("deletePageButton"), QStringLiteral("trash"),
                                TextStyle::destructiveColor());
    // This only raises the workspace's deleting flag; no page is removed here.
    connect(m_deletePage, &QToolButton::clicked, this, [this] { m_workspace->setIsDeletingPage(true); });
    bar->addWidget(m_deletePage, 0, Qt::AlignVCenter);

    // Both signals go to one handler, because either can change the label and whether the current
    // page may be deleted.
    connect(&state, &AppState::pagesChanged, this, &PageBar::refreshPages);
    connect(&state, &AppState::currentPageChanged, this, &PageBar::refreshPages);
    // The warning follows the project's database schema, not the page list.
    connect(&state.design(), &DesignFlow::projectDatabaseChanged, this, &PageBar::refreshWarning);
    refreshPages();
    refreshWarning();
}

QString PageBar::switcherItemTitle(const QString& slug)
{
    // "index" shows as "index (home)"; any other slug shows unchanged.
    return slug == homePage ? QStringLiteral("index (home)") : slug;
}

QString PageBar::deleteToolTip(const QString& currentPage)
{
    return currentPage == homePage ? QStringLiteral("The home page cannot be deleted")
                                   : QStringLiteral("Delete this page");
}

// A table that is present counts even when it is excluded or has no fields.
bool PageBar::showsDatabaseWarning(const DatabaseSchema& schema) { return schema.tables.isEmpty(); }

void PageBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The disabled buttons explain themselves through their tooltips, which
    // must show even while another window is in front.
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

void PageBar::refreshPages()
{
    const QString current = m_state->currentPage();
    m_switcher->setLabelText(current);
    // Deleting is disabled on the home page, and the tooltip set next says why.
    m_deletePage->setEnabled(current != homePage);
    m_deletePage->setToolTip(deleteToolTip(current));
}

void PageBar::fillSwitcherMenu()
{
    // Filled as it opens, never while one of its items is being handled.
    m_menu->clear();
    for (const QString& slug : m_state->pages()) {
        // The visible title goes through literalButtonText, but the raw slug is kept as the
        // action's data and captured for selectPage.
        QAction* item = m_menu->addAction(literalButtonText(switcherItemTitle(slug)));
        item->setData(slug);
        // The slug is captured by value, so each item selects its own page even after the list
        // changes.
        connect(item, &QAction::triggered, this, [this, slug] { m_state->selectPage(slug); });
    }
}

// Called at construction and on every projectDatabaseChanged signal.
void PageBar::refreshWarning() { m_warning->setVisible(showsDatabaseWarning(m_state->design().projectDatabase())); }
