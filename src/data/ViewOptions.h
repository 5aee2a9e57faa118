#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The optional dashboard settings of one page row. Every field may be unset;
// the option rules of DashboardGenerator turn them into concrete settings.
struct ViewOptions {
    std::optional<qint64> rowLimit;
    std::optional<QString> sortOrder;
    std::optional<QString> measure;
    std::optional<QString> timeBucket;
    std::optional<qint64> topN;
    std::optional<QString> kpiMode;
    std::optional<bool> chartHidden;
    std::optional<QString> kpiMeasure;
    std::optional<qint64> timeRange;
    std::optional<QStringList> visibleColumns;
    std::optional<QString> dateFormat;
    std::optional<QString> timeMark;
    std::optional<QString> categoryMark;
    std::optional<QString> chartKind;
    std::optional<QString> filterColumn;
    std::optional<QString> filterValue;
    std::optional<QString> splitBy;

    bool operator==(const ViewOptions& other) const = default;

    // Missing keys and nulls leave a field unset; a present key of the wrong
    // JSON type makes the whole record undecodable (nothing).
    static std::optional<ViewOptions> fromJson(const nlohmann::json& object);
    // Unset fields are left out, never written as null.
    nlohmann::json toJson() const;
};
