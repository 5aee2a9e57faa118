/*
 * Builds the new-page sheet around the workspace's newPageName. Every edit stores the raw name,
 * and refresh() derives the slug from it and sets the served path, the taken and rule warnings and
 * the Add button from that slug and the state's page list. The sheet also refreshes when the pages
 * change. submitNewPage checks again, closes the sheet through the workspace and only then asks
 * the state to add the page.
 */
#include "ui/workspace/NewPageSheet.h"

#include "common/Text.h"
#include "data/DashboardRules.h"
#include "state/AppState.h"
#include "ui/common/TabStyle.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/SheetContent.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int nameFontPointSize = 13;

}  // namespace

QString NewPageSheet::title() { return QStringLiteral("New page"); }

// The checks and addPage only ever see this normalized slug, never the raw typed name.
QString NewPageSheet::slug(const QString& name) { return Text::normalizedIdentifier(name); }

QString NewPageSheet::servedPath(const QString& slug)
{
    // For example, "contact" gives "Will be served at /contact".
    return slug.isEmpty() ? QString() : QStringLiteral("Will be served at /") + slug;
}

bool NewPageSheet::isTaken(const QString& slug, const QStringList& pages) { return pages.contains(slug); }

QString NewPageSheet::ruleRefusal(const QString& slug, const QStringList& pages)
{
    // A taken slug gets no rule text, so at most one red warning shows: the taken warning wins.
    if (slug.isEmpty() || isTaken(slug, pages) || DashboardGenerator::isIdentifier(slug))
        return {};
    return QStringLiteral("A page name must start with a letter a\u2013z and use only a\u2013z, 0\u20139 and _.");
}

bool NewPageSheet::canAdd(const QString& slug, const QStringList& pages)
{
    // A page can be added only when the slug is a valid identifier and no page has it. An empty
    // slug is refused through isIdentifier.
    return DashboardGenerator::isIdentifier(slug) && !isTaken(slug, pages);
}

const QString& NewPageSheet::takenText()
{
    static const QString text = QStringLiteral("A page with this name already exists.");
    return text;
}

NewPageSheet::NewPageSheet(WorkspaceState& workspace, QWidget* parent) : QWidget(parent), m_workspace(&workspace)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(SheetContent::headline(title(), QStringLiteral("sheetHeadline")));

    // The field starts from the workspace's stored name. The page bar's "+" button empties that
    // name before it opens the sheet.
    m_name = new QLineEdit(workspace.newPageName());
    m_name->setObjectName(QStringLiteral("pageNameField"));
    m_name->setPlaceholderText(QStringLiteral("name (e.g. contact)"));
    // The name is shown in the system's fixed-width font at 13 points.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(nameFontPointSize);
    m_name->setFont(mono);
    layout->addWidget(m_name);

    m_path = SheetContent::note(QString(), QStringLiteral("servedPath"));
    layout->addWidget(m_path);
    // The taken warning's text never changes; refresh() only shows or hides it.
    m_taken = SheetContent::warning(takenText(), QStringLiteral("takenWarning"));
    layout->addWidget(m_taken);
    m_rule = SheetContent::warning(QString(), QStringLiteral("ruleWarning"));
    layout->addWidget(m_rule);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = SheetContent::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    m_add = SheetContent::button(QStringLiteral("Add Page"), QStringLiteral("addButton"));
    TabStyle::makeProminent(m_add);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_workspace->setNewPageName(text);
        refresh();
    });
    // Return and "Add Page" share submitNewPage, which checks canAdd again, so Return on an
    // unusable name does nothing.
    connect(m_name, &QLineEdit::returnPressed, this, &NewPageSheet::submitNewPage);
    connect(m_add, &QPushButton::clicked, this, &NewPageSheet::submitNewPage);
    // Cancel only closes the sheet; the typed name stays in the workspace.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_workspace->setIsAddingPage(false); });
    // A page added or removed elsewhere can make the current slug taken or free.
    connect(&workspace.state(), &AppState::pagesChanged, this, &NewPageSheet::refresh);
    refresh();
    // Focusing the sheet puts the cursor in the name field.
    setFocusProxy(m_name);
}

void NewPageSheet::refresh()
{
    const QString current = slug(m_workspace->newPageName());
    const QStringList& pages = m_workspace->state().pages();
    const QString path = servedPath(current);
    m_path->setText(path);
    m_path->setVisible(!path.isEmpty());
    m_taken->setVisible(isTaken(current, pages));
    const QString rule = ruleRefusal(current, pages);
    // The rule text goes through keepingRangesTogether before display, while its visibility is
    // decided from the unprocessed text.
    m_rule->setText(SheetContent::keepingRangesTogether(rule));
    m_rule->setVisible(!rule.isEmpty());
    m_add->setEnabled(canAdd(current, pages));
}

void NewPageSheet::submitNewPage()
{
    // The slug is checked again here, since the pages may have changed since the last refresh.
    const QString page = slug(m_workspace->newPageName());
    AppState& state = m_workspace->state();
    if (!canAdd(page, state.pages()))
        return;
    // Closed first: a failure to create the page is the status line's to tell.
    m_workspace->setIsAddingPage(false);
    // addPage comes after the sheet is closed.
    state.addPage(page);
}
