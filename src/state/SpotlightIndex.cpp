#include "state/SpotlightIndex.h"

#include "project/AppProject.h"
#include "project/PageDesign.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Keyed by identifier, so a second index of a page replaces its item.
struct Store {
    QMutex mutex;
    QMap<QString, SpotlightItem> items;
};

Store& store()
{
    static Store instance;
    return instance;
}

QString identifier(const AppProject& project, const QString& page)
{
    return project.name + QLatin1Char('/') + page;
}

}  // namespace

QString SpotlightIndex::domainIdentifier(const AppProject& project)
{
    return QStringLiteral("com.varnelith.page/") + project.name;
}

SpotlightItem SpotlightIndex::makeItem(const AppProject& project, const QString& page)
{
    SpotlightItem item;
    item.uniqueIdentifier = identifier(project, page);
    item.domainIdentifier = domainIdentifier(project);
    item.contentType = QStringLiteral("text/plain");
    item.title = page;
    item.contentDescription = QStringLiteral("Dynamic page in ") + project.name;
    item.keywords = {QStringLiteral("Varnelith"), project.name, page};
    const QMap<QString, PageDesign> designs = PageDesign::loadPageDesigns(project);
    const auto found = designs.constFind(page);
    if (found != designs.cend()) {
        item.contentDescription = found->viewType + QStringLiteral(" of the ") + found->table
            + QStringLiteral(" table in ") + project.name;
        item.keywords << found->table << found->viewType;
    }
    return item;
}

void SpotlightIndex::indexPage(const AppProject& project, const QString& page)
{
    SpotlightItem item = makeItem(project, page);
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    s.items.insert(item.uniqueIdentifier, std::move(item));
}

void SpotlightIndex::removePage(const AppProject& project, const QString& page)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    s.items.remove(identifier(project, page));
}

void SpotlightIndex::removeProject(const AppProject& project)
{
    const QString domain = domainIdentifier(project);
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    s.items.removeIf([&](const auto& entry) { return entry.value().domainIdentifier == domain; });
}

QList<SpotlightItem> SpotlightIndex::items()
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    return s.items.values();
}

std::optional<SpotlightItem> SpotlightIndex::item(const QString& uniqueIdentifier)
{
    Store& s = store();
    const QMutexLocker lock(&s.mutex);
    const auto found = s.items.constFind(uniqueIdentifier);
    if (found == s.items.cend())
        return std::nullopt;
    return *found;
}
