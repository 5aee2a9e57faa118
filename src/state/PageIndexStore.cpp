#include "state/PageIndexStore.h"

#include "common/JsonFile.h"

#include <QStandardPaths>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const QString plainText = QStringLiteral("text/plain");

std::optional<QString> text(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

PageIndexStore::PageIndexStore(QString path) : m_path(std::move(path)), m_items(read(m_path)) {}

QString PageIndexStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Varnelith/page-index.json");
}

QMap<QString, SpotlightItem> PageIndexStore::read(const QString& path)
{
    QMap<QString, SpotlightItem> items;
    const std::optional<json> document = JsonFile::read(path);
    if (!document || !document->is_object())
        return items;
    for (const auto& [identifier, entry] : document->items()) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> domain = text(entry, "domain");
        const std::optional<QString> title = text(entry, "title");
        const std::optional<QString> description = text(entry, "description");
        const auto keywords = entry.find("keywords");
        if (!domain || !title || !description || keywords == entry.end() || !keywords->is_array())
            continue;
        SpotlightItem item;
        item.uniqueIdentifier = QString::fromStdString(identifier);
        item.domainIdentifier = *domain;
        item.contentType = plainText;
        item.title = *title;
        item.contentDescription = *description;
        for (const json& keyword : *keywords)
            if (keyword.is_string())
                item.keywords << QString::fromStdString(keyword.get<std::string>());
        items.insert(item.uniqueIdentifier, item);
    }
    return items;
}

void PageIndexStore::write() const
{
    json document = json::object();
    for (const SpotlightItem& item : m_items) {
        json keywords = json::array();
        for (const QString& keyword : item.keywords)
            keywords.push_back(keyword.toStdString());
        document[item.uniqueIdentifier.toStdString()] = {{"domain", item.domainIdentifier.toStdString()},
                                                         {"title", item.title.toStdString()},
                                                         {"description", item.contentDescription.toStdString()},
                                                         {"keywords", keywords}};
    }
    JsonFile::write(m_path, document);
}

void PageIndexStore::addOrReplace(const SpotlightItem& item)
{
    m_items.insert(item.uniqueIdentifier, item);
    write();
}

void PageIndexStore::remove(const QString& uniqueIdentifier)
{
    if (m_items.remove(uniqueIdentifier) > 0)
        write();
}

void PageIndexStore::removeDomain(const QString& domainIdentifier)
{
    if (m_items.removeIf([&](const auto& entry) { return entry.value().domainIdentifier == domainIdentifier; }) > 0)
        write();
}

std::optional<SpotlightItem> PageIndexStore::item(const QString& uniqueIdentifier) const
{
    const auto found = m_items.constFind(uniqueIdentifier);
    if (found == m_items.cend())
        return std::nullopt;
    return *found;
}
