#pragma once

#include "common/RecordFile.h"
#include "data/ViewOptions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct AppProject;

// One dynamic-content row of a page: which table it reads and in which style.
// A page's primary row lives in assets/pages.json, its extra rows in
// assets/page-rows.json, both keyed by page slug.
struct PageDesign {
    QString table;     // empty for a row without content
    QString viewType;  // "dashboard", "charts", "table", "editor" or "none"; not restricted here
    std::optional<QString> chartMark;
    std::optional<ViewOptions> options;

    bool operator==(const PageDesign&) const = default;

    // Absent fields are left out, never written as null.
    nlohmann::json toJson() const;
    // `table` and `viewType` required; a null chart mark or options reads as absent.
    static std::optional<PageDesign> fromJson(const nlohmann::json& json);

    // Each save rewrites its file whole from the caller's map. Throws
    // FileError; returns a notice when an unreadable file was kept aside first.
    static QString savePageDesigns(const QMap<QString, PageDesign>& designs, const AppProject& project);
    static QString savePageRows(const QMap<QString, QList<PageDesign>>& rows, const AppProject& project);

    // The one load rule for every reader: one bad record discards the whole
    // file, which then reads as empty (`state` says it was unreadable).
    static QMap<QString, PageDesign> loadPageDesigns(const AppProject& project, RecordFile::State* state = nullptr);
    static QMap<QString, QList<PageDesign>> loadPageRows(const AppProject& project,
                                                         RecordFile::State* state = nullptr);
};
