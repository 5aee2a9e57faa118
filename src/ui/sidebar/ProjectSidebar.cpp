/*
 * The sidebar shows the application state's project list and passes each row or button click to
 * its ProjectSidebarActions, which either change the workspace view state or start operations.
 * When the project list, the active project or the palette changes, rebuild drops all rows and
 * creates them again from the state, so no row outlives a change. Each row carries its project's
 * name as a property, which row() uses to find it. Hidden rows that wait for deletion are skipped.
 */
#include "ui/sidebar/ProjectSidebar.h"

#include "state/AppState.h"
#include "ui/common/ButtonText.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/common/WorkspaceState.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

ProjectSidebar::ProjectSidebar(WorkspaceState& workspace, const ProjectOperations& operations, QWidget* parent)
    : QWidget(parent), m_state(&workspace.state()), m_actions(workspace, operations)
{
    setObjectName(QStringLiteral("projectSidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 8);
    auto* title = new QLabel(QStringLiteral("Projects"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("projectCount"));
    QFont caption = m_count->font();
    // The count uses 85% of the default point size; for example, 13 pt becomes 11.05 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_count->setFont(caption);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_count);
    layout->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Horizontal scrolling is off, so rows follow the column's width instead of widening the list.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("projectList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(10, 4, 10, 4);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    // With the viewport and the list transparent, the sidebar's own background shows behind the
    // rows.
    scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    layout->addWidget(makeDivider());

    m_newProject = new QPushButton(QStringLiteral("New project"));
    m_newProject->setObjectName(QStringLiteral("newProjectButton"));
    // Neither default nor auto-default, so this button never becomes the one that Return presses.
    m_newProject->setDefault(false);
    m_newProject->setAutoDefault(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 10, 10, 10);
    buttonRow->addWidget(m_newProject);
    layout->addLayout(buttonRow);
    connect(m_newProject, &QPushButton::clicked, this, [this] { m_actions.startNewProject(); });

    // Both signals lead to a full rebuild. A change of the active project changes a row's symbol
    // and colour.
    connect(m_state, &AppState::projectsChanged, this, &ProjectSidebar::rebuild);
    connect(m_state, &AppState::activeProjectChanged, this, &ProjectSidebar::rebuild);
    // The first fill, before any signal arrives.
    rebuild();
}

QWidget* ProjectSidebar::row(const QString& name) const
{
    // Only direct children of the list are rows. The hidden check skips rows from an earlier
    // rebuild that wait for deleteLater, so a row found here always belongs to the current list.
    for (QWidget* child : m_list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->property("projectName").toString() == name && !child->isHidden())
            return child;
    return nullptr;
}

void ProjectSidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tints are baked into the symbols; a new palette draws them again.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void ProjectSidebar::rebuild()
{
    // The old rows go later: one of them may be running the handler that led here.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hiding the row removes it from sight at once and lets row() skip it until the
            // deferred delete runs.
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the layout item frees only the item; the widget goes later through deleteLater.
        // Stretch items from the last rebuild have no widget and are simply deleted.
        delete item;
    }
    const QList<AppProject>& projects = m_state->projects();
    m_count->setText(QString::number(projects.size()));
    // Primary, newProject style: the bordered prominent look of the button.
    QPalette prominent = palette();
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    m_newProject->setPalette(prominent);
    // The plus is tinted with the highlighted-text colour so it matches the button's text.
    SymbolIcon::apply(m_newProject, QStringLiteral("plus"), palette().color(QPalette::HighlightedText));

    // With no projects, the placeholder takes all the stretch and no trailing stretch is added.
    if (projects.isEmpty()) {
        auto* empty = new ContentUnavailableWidget(QStringLiteral("No projects yet"), QStringLiteral("folder.badge.plus"),
                                                   QStringLiteral("Create one below to begin."));
        empty->setObjectName(QStringLiteral("noProjects"));
        m_listLayout->addWidget(empty, 1);
        return;
    }
    for (const AppProject& project : projects)
        m_listLayout->addWidget(makeRow(project, ProjectSidebarActions::isActive(project, m_state->activeProject())));
    // The trailing stretch keeps the rows packed at the top of the list.
    m_listLayout->addStretch(1);
}

QWidget* ProjectSidebar::makeRow(const AppProject& project, bool active)
{
    auto* row = new QWidget;
    // row() matches on this property.
    row->setProperty("projectName", project.name);
    row->setProperty("active", active);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(rowSpacing);

    // One colour serves both the name and the symbol, so the active row stands out in both.
    const QColor color = active ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    auto* select = new QPushButton(literalButtonText(project.name));
    select->setObjectName(QStringLiteral("selectButton"));
    select->setFlat(true);
    select->setAutoDefault(false);
    select->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 2px; color: %1; }")
                              .arg(color.name()));
    // The Ignored horizontal policy lets the name shrink below its text width, so the rename and
    // delete buttons stay in the row.
    select->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SymbolIcon::apply(select, ProjectSidebarActions::rowSymbol(active), color);
    // The lambdas capture a copy, so a click still names the right project after the state's list
    // has changed.
    const AppProject target = project;
    connect(select, &QPushButton::clicked, this, [this, target] { m_actions.selectProject(target); });
    layout->addWidget(select, 1);

    auto* rename = new QToolButton;
    rename->setObjectName(QStringLiteral("renameButton"));
    rename->setAutoRaise(true);
    rename->setToolTip(ProjectSidebarActions::renameToolTip(project.name));
    SymbolIcon::apply(rename, QStringLiteral("pencil"));
    connect(rename, &QToolButton::clicked, this, [this, target] { m_actions.startRename(target); });
    layout->addWidget(rename);

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setAutoRaise(true);
    remove->setToolTip(ProjectSidebarActions::deleteToolTip(project.name));
    // The trash icon uses the destructive colour, while the pencil keeps the default tint.
    SymbolIcon::apply(remove, QStringLiteral("trash"), TextStyle::destructiveColor());
    connect(remove, &QToolButton::clicked, this, [this, target] { m_actions.requestDelete(target); });
    layout->addWidget(remove);
    return row;
}
