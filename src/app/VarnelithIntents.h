#pragma once

#include "common/Error.h"
#include "common/Text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class AppState;

// The five actions the application offers to the desktop, the things they
// name and the ready-made shortcuts over them. Everything here is headless
// and works on the state it is given; the bus service and the command line
// only carry values in and texts out.

// The intents' own failure: its message is what the caller shows.
class AppError : public VarnelithError {
public:
    using VarnelithError::VarnelithError;
};

// --- Entities and their queries ---

// A website project, named by its folder name.
struct ProjectEntity {
    QString id;
    QString name;
    static ProjectEntity fromProject(const QString& name) { return {name, name}; }
};

// A page of the active project: "<project>/<slug>".
struct PageEntity {
    QString id;
    QString projectName;
    QString slug;
    // The active project's page of that slug (an empty project name without one).
    static PageEntity fromSlug(const AppState& state, const QString& slug);
};

// An offered table of the active project's schema.
struct TableEntity {
    QString id;
};

// An entity as a caller lists it.
struct EntityDisplay {
    QString id;
    QString title;
    QString subtitle;
    bool operator==(const EntityDisplay& other) const = default;
};

// The two tests every query makes on its source list (Query::suggestedEntities):
// an id equal to one of the ids (Query::idOf), or a localized containment of
// the text (in Query::searchText). Lists come out in the order of the source,
// each element once, whatever the order or repetition of the ids asked for.
template <class Query, class Entity>
struct EntityQuery {
    static QList<Entity> entities(const AppState& state, const QStringList& ids)
    {
        QList<Entity> found;
        for (const Entity& entity : Query::suggestedEntities(state))
            if (ids.contains(Query::idOf(entity)))
                found << entity;
        return found;
    }
    static QList<Entity> entitiesMatching(const AppState& state, const QString& text)
    {
        const Text::StandardSearch search(text);
        QList<Entity> found;
        for (const Entity& entity : Query::suggestedEntities(state))
            if (search.foundIn(Query::searchText(entity)))
                found << entity;
        return found;
    }
};

struct ProjectEntityQuery : EntityQuery<ProjectEntityQuery, ProjectEntity> {
    static QList<ProjectEntity> suggestedEntities(const AppState& state);
    static std::optional<ProjectEntity> defaultResult(const AppState& state);
    static QString idOf(const ProjectEntity& project) { return project.id; }
    static QString searchText(const ProjectEntity& project) { return project.name; }
};

struct PageEntityQuery : EntityQuery<PageEntityQuery, PageEntity> {
    static QList<PageEntity> suggestedEntities(const AppState& state);
    // The current page, listed or not; none without an active project.
    static std::optional<PageEntity> defaultResult(const AppState& state);
    static QString idOf(const PageEntity& page) { return page.id; }
    static QString searchText(const PageEntity& page) { return page.slug; }
};

struct TableEntityQuery : EntityQuery<TableEntityQuery, TableEntity> {
    static QList<TableEntity> suggestedEntities(const AppState& state);
    static std::optional<TableEntity> defaultResult(const AppState& state);
    static QString idOf(const TableEntity& table) { return table.id; }
    static QString searchText(const TableEntity& table) { return table.id; }
};

// --- Intents ---

// The five intents. Each perform runs on the state's thread, to the end, and
// throws AppError (or the project store's error) with the message to show.
struct OpenVarnelithIntent {
    // The empty result: opening the application is the caller's part.
    static std::optional<QString> perform();
};

struct CreateWebsiteProjectIntent {
    QString websiteName;
    QString perform(AppState& state) const;
};

struct OpenPageIntent {
    PageEntity page;
    QString perform(AppState& state) const;
};

struct GenerateDashboardIntent {
    TableEntity table;
    QString perform(AppState& state) const;
};

struct RefreshPreviewIntent {
    static QString perform(AppState& state);
};

// The fixed description of the intents and their one parameter, as the
// command line, the bus and the shortcuts name them.
class VarnelithIntents {
public:
    enum class Kind { openVarnelith, createWebsiteProject, openPage, generateDashboard, refreshPreview };

    struct Parameter {
        QString name;        // "websiteName", "page", "table": the key callers send
        QString title;       // "Website name", "Page", "Table"
        QString option;      // the command line's "--website-name", "--page", "--table"
        QString entityType;  // "page" or "table"; empty for plain text
        QString valueName;   // how the command line's help names the value
    };

    struct Intent {
        Kind kind;
        QString command;  // "open", "create-website", …
        QString title;
        QString summary;  // the summary's text before the parameter; empty: the platform's default
        std::optional<Parameter> parameter;
    };

    // In shortcut order.
    static const QList<Intent>& intents();
    static const Intent* intent(const QString& command);
    static const Intent& intent(Kind kind);

    // Runs the intent named `command` with parameter values by name: a page
    // by its id when the value holds "/", else by its slug in the active
    // project; a table by its name. Values are only looked up. None for the
    // empty result.
    static std::optional<QString> perform(AppState& state, const QString& command, const QVariantMap& parameters);

    // What a request ends with: a dialog text (none for the empty result) or
    // the message of a failure.
    struct Outcome {
        std::optional<QString> dialog;
        std::optional<QString> error;
    };
    // perform, with every failure turned into its message.
    static Outcome run(AppState& state, const QString& command, const QVariantMap& parameters);

    // The entities of `type` ("project", "page", "table") for `query`
    // ("ids", "matching", "suggested", "default") with its arguments: the
    // ids, or the one search text.
    static QList<EntityDisplay> entities(const AppState& state, const QString& type, const QString& query,
                                         const QStringList& arguments);

    // Messages of refused requests.
    static QString noMatchMessage(const QString& entityType, const QString& value);
    static QString missingParameterMessage(const Parameter& parameter);

    static const QString serverNotRunningMessage;
};

// The ready-made shortcuts, one per intent, in the order launchers offer them.
class VarnelithShortcuts {
public:
    struct Shortcut {
        VarnelithIntents::Kind intent;
        QString phrase1;  // each followed by the application's name
        QString phrase2;
        QString shortTitle;
        QString symbol;
    };
    static const QList<Shortcut>& appShortcuts();
    static QString shortcutTileColor();
};
