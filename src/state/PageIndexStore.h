#pragma once

#include "state/SpotlightIndex.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The page search items kept in one JSON file, so they outlive a run and the
// desktop's search can read them: an object from identifier to {domain,
// title, description, keywords}. Nothing is reported: a file that cannot be
// read is an empty index and a failed write leaves the file as it was.
class PageIndexStore {
public:
    // Reads the file at `path` (or starts empty).
    explicit PageIndexStore(QString path);

    // "Varnelith/page-index.json" in the XDG data home.
    static QString defaultPath();

    const QString& path() const { return m_path; }

    // Each change writes the whole file, atomically; an item added as it is
    // held changes nothing.
    void addOrReplace(const SpotlightItem& item);
    // The same for many items in one write (a project's pages at once).
    void addOrReplace(const QList<SpotlightItem>& items);
    void remove(const QString& uniqueIdentifier);
    void removeDomain(const QString& domainIdentifier);

    // Ordered by identifier.
    QList<SpotlightItem> items() const { return m_items.values(); }
    std::optional<SpotlightItem> item(const QString& uniqueIdentifier) const;

    // The file's items; empty when it is missing, damaged or not an object.
    // Entries that are not well-formed are skipped.
    static QMap<QString, SpotlightItem> read(const QString& path);

private:
    void write() const;

    QString m_path;
    QMap<QString, SpotlightItem> m_items;
};

// The items of an index file for a reader that asks again and again (the
// desktop's search provider, once per key typed): the file is read again
// only when it has changed.
class PageIndexReader {
public:
    explicit PageIndexReader(QString path) : m_path(std::move(path)) {}

    // What PageIndexStore::read gives, as a list ordered by identifier.
    const QList<SpotlightItem>& items();

private:
    // What stat tells of the file: a replaced or rewritten file differs.
    struct Stamp {
        qint64 device = 0, inode = 0, size = 0, modified = 0, changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const QString& path);

    QString m_path;
    std::optional<Stamp> m_trusted;  // of the items held, while a change must show in it
    QList<SpotlightItem> m_items;
};
