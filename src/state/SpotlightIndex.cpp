/*
 * Builds one search item per project page and keeps all items in a single process-wide
 * PageIndexStore guarded by a mutex. Every public writer and reader locks the mutex and goes
 * through fileStore, which creates the store from the default path on first use; useFile replaces
 * it. An item describes its page from the page's design when one is found, else as a plain dynamic
 * page.
 */
#include "state/SpotlightIndex.h"

#include "project/AppProject.h"
#include "data/PageDesign.h"
#include "state/PageIndexStore.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

namespace {

// The process's index, kept in its file; made on first use, which reads
// the items an earlier run left.
struct Store {
    QMutex mutex;
    std::unique_ptr<PageIndexStore> items;
};

Store& store()
{
    // A function-local static is constructed once, thread-safely, on the first call.
    static Store instance;
    return instance;
}

PageIndexStore& fileStore(Store& s)
{
    // Called only with the mutex held, so two threads cannot both create the store.
    if (!s.items)
        s.items = std::make_unique<PageIndexStore>(PageIndexStore::defaultPath());
    return *s.items;
}

QString identifier(const AppProject& project, const QString& page)
{
    // Project "shop" and page "orders" give "shop/orders"; the domain prefixes the project name,
    // so removeDomain reaches all of a project's pages.
    return project.name + QLatin1Char('/') + page;
}

}  // namespace

QString SpotlightIndex::domainIdentifier(const AppProject& project)
{
    return QStringLiteral("com.varnelith.page/") + project.name;
}

namespace {

SpotlightItem itemWithDesigns(const AppProject& project, const QString& page, const QMap<QString, PageDesign>& designs)
{
    SpotlightItem item;
    item.uniqueIdentifier = identifier(project, page);
    item.domainIdentifier = SpotlightIndex::domainIdentifier(project);
    item.contentType = QStringLiteral("text/plain");
    item.title = page;
    item.contentDescription = QStringLiteral("Dynamic page in ") + project.name;
    item.keywords = {QStringLiteral("Varnelith"), project.name, page};
    // With a design, for example viewType "Chart" and table "sales", the description becomes
    // "Chart of the sales table in shop" and both words join the keywords.
    const auto found = designs.constFind(page);
    if (found != designs.cend()) {
        item.contentDescription = found->viewType + QStringLiteral(" of the ") + found->table
            + QStringLiteral(" table in ") + project.name;
        item.keywords << found->table << found->viewType;
    }
    return item;
}

}  // namespace

SpotlightItem SpotlightIndex::makeItem(const AppProject& project, const QString& page)
{
    return itemWithDesigns(project, page, PageDesign::loadPageDesigns(project));
}

void SpotlightIndex::indexPage(const AppProject& project, const QString& page)
{
    indexPages(project, {page});
}

void SpotlightIndex::indexPages(const AppProject& project, const QStringList& pages)
{
    // The designs file is read once for the whole batch, not once per page.
    const QMap<QString, PageDesign> designs = PageDesign::loadPageDesigns(project);
    QList<SpotlightItem> items;
    items.reserve(pages.size());
    for (const QString& page : pages)
        items.append(itemWithDesigns(project, page, designs));
    Store& s = store();
    // The items are built before locking, so the designs file is read outside the mutex and only
    // the store write is serialised.
    const QMutexLocker lock(&s.mutex);
    fileStore(s).addOrReplace(items);
}

void SpotlightIndex::removePage(const AppProject& project, const QString& page)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    fileStore(s).remove(identifier(project, page));
}

void SpotlightIndex::removeProject(const AppProject& project)
{
    const QString domain = domainIdentifier(project);
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    fileStore(s).removeDomain(domain);
}

QList<SpotlightItem> SpotlightIndex::items()
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    return fileStore(s).items();
}

std::optional<SpotlightItem> SpotlightIndex::item(const QString& uniqueIdentifier)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    return fileStore(s).item(uniqueIdentifier);
}

void SpotlightIndex::useFile(const QString& path)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    // The next call reads and writes the new file.
    s.items = std::make_unique<PageIndexStore>(path);
}
