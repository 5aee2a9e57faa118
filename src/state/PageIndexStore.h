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

    // Each change writes the whole file, atomically.
    void addOrReplace(const SpotlightItem& item);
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
