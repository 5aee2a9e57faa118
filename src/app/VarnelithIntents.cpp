/*
 * Implements the headless intents: entity queries over the given AppState, the five intents'
 * bodies, the fixed intent and shortcut tables, and the dispatch from a command name and parameter
 * map to a result. perform looks the command up in intents() and checks its one parameter is a
 * string. It then resolves page and table values through the entity queries and hands the found
 * entity to the matching intent. run wraps perform and turns thrown errors into messages, and
 * entities serves lists of projects, pages or tables by query name.
 */
#include "app/VarnelithIntents.h"

#include "common/Logging.h"
#include "data/DatabaseSchema.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"

#include <QUuid>

namespace {

// Empty without an active project; fromSlug then builds an id starting with "/".
QString activeProjectName(const AppState& state)
{
    return state.activeProject() ? state.activeProject()->name : QString();
}

// One of the four queries, by its name; "matching" takes the first argument.
template <class Query, class Show>
QList<EntityDisplay> listEntities(const AppState& state, const QString& query, const QStringList& arguments,
                                  Show show)
{
    // found takes the list type of suggestedEntities, so all four branches fill one list; "ids"
    // passes every argument, "matching" only the first, "default" adds at most one entity, and an
    // unknown query name throws.
    decltype(Query::suggestedEntities(state)) found;
    if (query == QLatin1String("ids"))
        found = Query::entities(state, arguments);
    else if (query == QLatin1String("matching"))
        found = Query::entitiesMatching(state, arguments.value(0));
    else if (query == QLatin1String("suggested"))
        found = Query::suggestedEntities(state);
    else if (query == QLatin1String("default")) {
        if (const auto one = Query::defaultResult(state))
            found << *one;
    } else
        throw AppError(QStringLiteral("There is no entity query “%1”.").arg(query));
    QList<EntityDisplay> shown;
    for (const auto& entity : found)
        shown << show(entity);
    return shown;
}

// The active project's page of that slug, when it is listed.
QList<PageEntity> pagesWithSlug(const AppState& state, const QString& slug)
{
    QList<PageEntity> found;
    // Only the active project's listed pages count; with no active project or an unlisted slug the
    // list is empty and perform reports no match.
    if (state.activeProject() && state.pages().contains(slug))
        found << PageEntity::fromSlug(state, slug);
    return found;
}

}  // namespace

// --- Entities ---

PageEntity PageEntity::fromSlug(const AppState& state, const QString& slug)
{
    const QString project = activeProjectName(state);
    // E.g. project "shop" and slug "about" give id "shop/about".
    return {project + QLatin1Char('/') + slug, project, slug};
}

QList<ProjectEntity> ProjectEntityQuery::suggestedEntities(const AppState& state)
{
    QList<ProjectEntity> all;
    for (const AppProject& project : state.projects())
        all << ProjectEntity::fromProject(project.name);
    return all;
}

std::optional<ProjectEntity> ProjectEntityQuery::defaultResult(const AppState& state)
{
    if (!state.activeProject())
        return std::nullopt;
    return ProjectEntity::fromProject(state.activeProject()->name);
}

QList<PageEntity> PageEntityQuery::suggestedEntities(const AppState& state)
{
    QList<PageEntity> all;
    // A page id without its project ("/index") leads nowhere.
    if (!state.activeProject())
        return all;
    for (const QString& slug : state.pages())
        all << PageEntity::fromSlug(state, slug);
    return all;
}

std::optional<PageEntity> PageEntityQuery::defaultResult(const AppState& state)
{
    if (!state.activeProject())
        return std::nullopt;
    return PageEntity::fromSlug(state, state.currentPage());
}

QList<TableEntity> TableEntityQuery::suggestedEntities(const AppState& state)
{
    QList<TableEntity> offered;
    // A table is offered when it is not excluded (an unset included counts as included) and has at
    // least one field, in schema order.
    for (const DatabaseSchema::Table& table : state.design().projectDatabase().tables)
        if (table.included.value_or(true) && !table.fields.isEmpty())
            offered << TableEntity{table.name};
    return offered;
}

std::optional<TableEntity> TableEntityQuery::defaultResult(const AppState& state)
{
    // The first offered table in schema order, or none when nothing is offered.
    const QList<TableEntity> offered = suggestedEntities(state);
    if (offered.isEmpty())
        return std::nullopt;
    return offered.first();
}

// --- Intents ---

const QString VarnelithIntents::serverNotRunningMessage =
    QStringLiteral("The preview server isn't running — open Varnelith to start it.");

std::optional<QString> OpenVarnelithIntent::perform()
{
    return std::nullopt;
}

QString CreateWebsiteProjectIntent::perform(AppState& state) const
{
    const AppProject project = ProjectManager::createProject(websiteName);
    // The sidebar lists what the state lists; the new project is not opened.
    state.setProjects(ProjectManager::listProjects());
    // Reports the name the store returned, not the websiteName passed in.
    return QStringLiteral("Created the website project ") + project.name + QStringLiteral(" in Varnelith.");
}

QString OpenPageIntent::perform(AppState& state) const
{
    // The checks run server first, then the listed slug, then the project; every refusal throws
    // before the selection changes, and an empty projectName skips the project check.
    if (!state.server().serverRunning())
        throw AppError(VarnelithIntents::serverNotRunningMessage);
    const QString missing =
        QStringLiteral("The page ") + page.slug + QStringLiteral(" no longer exists in ") + page.projectName + '.';
    if (!state.pages().contains(page.slug))
        throw AppError(missing);
    // The slug alone would open another project's page of the same name when
    // the active project changed after the page was picked.
    if (!page.projectName.isEmpty() && page.projectName != activeProjectName(state))
        throw AppError(missing);
    state.selectPage(page.slug);
    if (const std::function<void()> show = state.showPreviewInWorkspace())
        show();
    return QStringLiteral("Opened the page ") + page.slug + '.';
}

QString GenerateDashboardIntent::perform(AppState& state) const
{
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        throw AppError(QStringLiteral("No website project is selected in Varnelith."));
    // Judged by what the regeneration did, not by the status line, which
    // may still hold an older operation's text.
    const DesignFlow::Regeneration done = state.design().regeneratePages(*project, table.id, false);
    // A failure carries the message to show; otherwise written lists what was regenerated, joined
    // with commas.
    if (done.failure)
        throw AppError(*done.failure);
    return QStringLiteral("Regenerated %1 from “%2”.").arg(done.written.join(QStringLiteral(", ")), table.id);
}

QString RefreshPreviewIntent::perform(AppState& state)
{
    if (!state.server().serverRunning())
        throw AppError(VarnelithIntents::serverNotRunningMessage);
    // A fresh UUID on each call, so the reload id always differs from the one set before.
    state.preview().setReloadID(QUuid::createUuid());
    return QStringLiteral("Refreshed — every page now shows the latest data.");
}

// --- The intents' description ---

const QList<VarnelithIntents::Intent>& VarnelithIntents::intents()
{
    // Listed in shortcut order, one entry per Kind. Only create-website, open-page and
    // generate-dashboard take a parameter, and each Parameter's name ("websiteName", "page",
    // "table") is the key perform reads from the map.
    static const QList<Intent> all{
        {Kind::openVarnelith, QStringLiteral("open"), QStringLiteral("Open Varnelith"), QString(), std::nullopt},
        {Kind::createWebsiteProject, QStringLiteral("create-website"), QStringLiteral("Create Website Project"),
         QStringLiteral("Create a website project named "),
         Parameter{QStringLiteral("websiteName"), QStringLiteral("Website name"), QStringLiteral("website-name"),
                   QString(), QStringLiteral("TEXT")}},
        {Kind::openPage, QStringLiteral("open-page"), QStringLiteral("Open Website Page"), QStringLiteral("Open "),
         Parameter{QStringLiteral("page"), QStringLiteral("Page"), QStringLiteral("page"), QStringLiteral("page"),
                   QStringLiteral("ID-OR-SLUG")}},
        {Kind::generateDashboard, QStringLiteral("generate-dashboard"), QStringLiteral("Generate Dashboard"),
         QStringLiteral("Generate a dashboard for "),
         Parameter{QStringLiteral("table"), QStringLiteral("Table"), QStringLiteral("table"), QStringLiteral("table"),
                   QStringLiteral("NAME")}},
        {Kind::refreshPreview, QStringLiteral("refresh-preview"), QStringLiteral("Refresh Website Data"), QString(),
         std::nullopt},
    };
    return all;
}

const VarnelithIntents::Intent* VarnelithIntents::intent(const QString& command)
{
    for (const Intent& intent : intents())
        if (intent.command == command)
            return &intent;
    return nullptr;
}

// Every Kind appears in the table, so the fallback to the first entry is never reached for a
// defined Kind.
const VarnelithIntents::Intent& VarnelithIntents::intent(Kind kind)
{
    for (const Intent& intent : intents())
        if (intent.kind == kind)
            return intent;
    return intents().constFirst();
}

QString VarnelithIntents::noMatchMessage(const QString& entityType, const QString& value)
{
    // Any entity type other than "table" is named as a page.
    const QString typeName =
        entityType == QLatin1String("table") ? QStringLiteral("Database Table") : QStringLiteral("Website Page");
    return QStringLiteral("No %1 matches “%2”.").arg(typeName, value);
}

QString VarnelithIntents::missingParameterMessage(const Parameter& parameter)
{
    return QStringLiteral("Missing value for “%1”.").arg(parameter.title);
}

// Logs each failure with its command and returns it as the error text: a VarnelithError gives its
// message(), any other std::exception its what(); other thrown types pass through.
VarnelithIntents::Outcome VarnelithIntents::run(AppState& state, const QString& command, const QVariantMap& parameters)
{
    try {
        return {perform(state, command, parameters), std::nullopt};
    } catch (const VarnelithError& error) {
        qCWarning(lcApp, "The command %s failed: %s", qUtf8Printable(command), qUtf8Printable(error.message()));
        return {std::nullopt, error.message()};
    } catch (const std::exception& error) {
        qCWarning(lcApp, "The command %s failed: %s", qUtf8Printable(command), error.what());
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

std::optional<QString> VarnelithIntents::perform(AppState& state, const QString& command,
                                                 const QVariantMap& parameters)
{
    // An unknown command, or a parameter that is absent or not a string, throws before any state
    // changes; e.g. {"page": 3} counts as missing because only a QString value is accepted.
    const Intent* found = intent(command);
    if (!found)
        throw AppError(QStringLiteral("There is no intent “%1”.").arg(command));
    QString value;
    if (found->parameter) {
        const QVariant given = parameters.value(found->parameter->name);
        if (!given.isValid() || given.typeId() != QMetaType::QString)
            throw AppError(missingParameterMessage(*found->parameter));
        value = given.toString();
    }
    switch (found->kind) {
    case Kind::openVarnelith:
        return OpenVarnelithIntent::perform();
    case Kind::createWebsiteProject:
        return CreateWebsiteProjectIntent{value}.perform(state);
    case Kind::openPage: {
        // A value holding "/" must equal one of the active project's page ids, so "shop/about"
        // opens only while shop is active; a value without "/" is a slug in the active project.
        const QList<PageEntity> pages = value.contains(QLatin1Char('/'))
                                            ? PageEntityQuery::entities(state, {value})
                                            : pagesWithSlug(state, value);
        if (pages.isEmpty())
            throw AppError(noMatchMessage(QStringLiteral("page"), value));
        return OpenPageIntent{pages.constFirst()}.perform(state);
    }
    case Kind::generateDashboard: {
        // Matched by exact name among the offered tables, so an excluded or field-less table gives
        // no match.
        const QList<TableEntity> tables = TableEntityQuery::entities(state, {value});
        if (tables.isEmpty())
            throw AppError(noMatchMessage(QStringLiteral("table"), value));
        return GenerateDashboardIntent{tables.constFirst()}.perform(state);
    }
    case Kind::refreshPreview:
        return RefreshPreviewIntent::perform(state);
    }
    // Every case above returns or throws, so this is reached only for a value outside the enum.
    return std::nullopt;
}

QList<EntityDisplay> VarnelithIntents::entities(const AppState& state, const QString& type, const QString& query,
                                                const QStringList& arguments)
{
    // Each type pairs its query with how its entities are shown: projects by name, pages by slug
    // with the project as subtitle, tables by name; an unknown type throws.
    if (type == QLatin1String("project"))
        return listEntities<ProjectEntityQuery>(state, query, arguments, [](const ProjectEntity& project) {
            return EntityDisplay{project.id, project.name, QString()};
        });
    if (type == QLatin1String("page"))
        return listEntities<PageEntityQuery>(state, query, arguments, [](const PageEntity& page) {
            return EntityDisplay{page.id, page.slug, page.projectName};
        });
    if (type == QLatin1String("table"))
        return listEntities<TableEntityQuery>(state, query, arguments, [](const TableEntity& table) {
            return EntityDisplay{table.id, table.id, QString()};
        });
    throw AppError(QStringLiteral("There is no entity type “%1”.").arg(type));
}

// --- Shortcuts ---

const QList<VarnelithShortcuts::Shortcut>& VarnelithShortcuts::appShortcuts()
{
    using Kind = VarnelithIntents::Kind;
    // One entry per Kind, in the order of intents(); every phrase ends with a space because the
    // application's name follows it.
    static const QList<Shortcut> all{
        {Kind::openVarnelith, QStringLiteral("Open "), QStringLiteral("Work on my website in "),
         QStringLiteral("Open Varnelith"), QStringLiteral("globe")},
        {Kind::createWebsiteProject, QStringLiteral("Create a website in "), QStringLiteral("Start a new website in "),
         QStringLiteral("Create website"), QStringLiteral("plus.rectangle.on.folder")},
        {Kind::openPage, QStringLiteral("Open a page in "), QStringLiteral("Show my page in "),
         QStringLiteral("Open page"), QStringLiteral("doc.richtext")},
        {Kind::generateDashboard, QStringLiteral("Generate a dashboard in "), QStringLiteral("Build a dashboard in "),
         QStringLiteral("Generate dashboard"), QStringLiteral("chart.bar")},
        {Kind::refreshPreview, QStringLiteral("Refresh my website data in "), QStringLiteral("Update the data in "),
         QStringLiteral("Refresh data"), QStringLiteral("arrow.clockwise")},
    };
    return all;
}

QString VarnelithShortcuts::shortcutTileColor()
{
    return QStringLiteral("blue");
}
