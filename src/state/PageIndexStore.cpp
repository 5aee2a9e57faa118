#include "state/PageIndexStore.h"

#include "common/JsonFile.h"

#include <QFile>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sys/stat.h>

using nlohmann::json;

namespace {

const QString plainText = QStringLiteral("text/plain");

// Builds the items straight from the parser's events: a document tree of
// ten thousand entries costs more than the items made from it. Keeps the
// tree's meaning: of a repeated key only the last value counts, and a file
// nested deeper than JsonFile::maximumDepth is no index.
class ItemReader : public nlohmann::json_sax<json> {
public:
    QMap<QString, SpotlightItem> items;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override
    {
        if (m_depth == 2 && m_field)
            *m_field = QString::fromStdString(value);
        else if (m_depth == 3 && m_inKeywords)
            *m_keywords << QString::fromStdString(value);
        return scalar();
    }

    bool key(string_t& name) override
    {
        if (m_depth == 1) {
            m_identifier = QString::fromStdString(name);
        } else if (m_depth == 2) {
            // A value of another kind than the one wanted leaves its field empty.
            m_field = name == "domain"        ? &m_domain
                      : name == "title"       ? &m_title
                      : name == "description" ? &m_description
                                              : nullptr;
            if (m_field)
                m_field->reset();
            m_keywordsKey = name == "keywords";
            if (m_keywordsKey)
                m_keywords.reset();
        }
        return true;
    }

    bool start_object(std::size_t) override
    {
        if (m_depth == 1) {
            m_domain.reset();
            m_title.reset();
            m_description.reset();
            m_keywords.reset();
            m_field = nullptr;
            m_keywordsKey = false;
        }
        return open();
    }

    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            return false;  // only an object is an index
        if (m_depth == 1)
            items.remove(m_identifier);
        if (m_depth == 2 && m_keywordsKey) {
            m_keywords = QStringList();
            m_inKeywords = true;
        }
        return open();
    }

    bool end_object() override
    {
        if (--m_depth == 1)
            endEntry();
        return true;
    }

    bool end_array() override
    {
        if (--m_depth == 2)
            m_inKeywords = false;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar()
    {
        if (m_depth == 0)
            return false;  // only an object is an index
        if (m_depth == 1)
            items.remove(m_identifier);
        return true;
    }

    bool open() { return ++m_depth <= JsonFile::maximumDepth; }

    void endEntry()
    {
        if (!m_domain || !m_title || !m_description || !m_keywords) {
            items.remove(m_identifier);
            return;
        }
        SpotlightItem item;
        item.uniqueIdentifier = m_identifier;
        item.domainIdentifier = std::move(*m_domain);
        item.contentType = plainText;
        item.title = std::move(*m_title);
        item.contentDescription = std::move(*m_description);
        item.keywords = std::move(*m_keywords);
        items.insert(m_identifier, std::move(item));
    }

    int m_depth = 0;
    QString m_identifier;
    std::optional<QString> m_domain, m_title, m_description;
    std::optional<QStringList> m_keywords;
    std::optional<QString>* m_field = nullptr;
    bool m_keywordsKey = false;
    bool m_inKeywords = false;
};

}  // namespace

PageIndexStore::PageIndexStore(QString path) : m_path(std::move(path)), m_items(read(m_path)) {}

QString PageIndexStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Varnelith/page-index.json");
}

QMap<QString, SpotlightItem> PageIndexStore::read(const QString& path)
{
    const RegularFile::Contents contents = RegularFile::read(path);
    if (contents.status != RegularFile::Status::read)
        return {};
    ItemReader reader;
    const char* text = contents.bytes.constData();
    if (!json::sax_parse(text, text + contents.bytes.size(), &reader))
        return {};
    return std::move(reader.items);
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
    addOrReplace(QList<SpotlightItem>{item});
}

void PageIndexStore::addOrReplace(const QList<SpotlightItem>& items)
{
    // Every server start indexes each page again: most items come back as
    // they are, and each write is a whole file synced to disk.
    bool changed = false;
    for (const SpotlightItem& item : items) {
        const auto held = m_items.constFind(item.uniqueIdentifier);
        if (held != m_items.cend() && *held == item)
            continue;
        m_items.insert(item.uniqueIdentifier, item);
        changed = true;
    }
    if (changed)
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

std::optional<PageIndexReader::Stamp> PageIndexReader::stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return Stamp{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

const QList<SpotlightItem>& PageIndexReader::items()
{
    // File times tick coarsely (a few milliseconds, seconds on some file
    // systems), and a replaced file may get the inode of the one it replaced:
    // two writes close together can leave the same stamp. A stamp whose times
    // lie well before the read cannot be repeated by a later write, so only
    // such a stamp spares the next read.
    constexpr qint64 settledNs = 2'000'000'000;
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::optional<Stamp> stamp = stampOf(m_path);
    if (stamp && stamp == m_trusted)
        return m_items;
    m_items = PageIndexStore::read(m_path).values();
    m_trusted.reset();
    if (stamp && std::max(stamp->modified, stamp->changed) < now - settledNs)
        m_trusted = stamp;
    return m_items;
}
