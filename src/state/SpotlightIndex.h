#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct AppProject;

// One searchable item: a page of a project.
struct SpotlightItem {
    QString uniqueIdentifier;   // "<project>/<slug>"
    QString domainIdentifier;   // "com.varnelith.page/<project>"
    QString contentType;        // always plain text
    QString title;              // the slug
    QString contentDescription;
    QStringList keywords;

    bool operator==(const SpotlightItem&) const = default;
};

// The application's searchable items, one per page, grouped by project. The
// items are kept in the page index file (PageIndexStore), which the
// desktop's search provider reads. The writers report nothing, as the
// index's own outcome is of no interest to the pages they describe.
class SpotlightIndex {
public:
    // Adds the page's item, or replaces the one with the same identifier.
    static void indexPage(const AppProject& project, const QString& page);
    // indexPage for each page, with one write of the index file: every
    // write is the whole file synced to disk, once per page was seconds
    // for a large project on each server start.
    static void indexPages(const AppProject& project, const QStringList& pages);
    static void removePage(const AppProject& project, const QString& page);
    // Removes every item of the project's domain.
    static void removeProject(const AppProject& project);

    // The item as indexPage builds it: the primary row in assets/pages.json
    // describes the page; a file that cannot be read gives the plain text.
    static SpotlightItem makeItem(const AppProject& project, const QString& page);
    static QString domainIdentifier(const AppProject& project);

    // The items held now, ordered by identifier.
    static QList<SpotlightItem> items();
    static std::optional<SpotlightItem> item(const QString& uniqueIdentifier);

    // From now on the items are those of the file at `path` (tests keep
    // their own file; the default is read on first use).
    static void useFile(const QString& path);
};
