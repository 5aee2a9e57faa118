#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The plan as the model wrote it, read leniently but with fixed keys. Only the
// data-answer code reads these; they are apart from DataAnswer.h so that the
// reading rules can be checked one by one.
namespace DataAnswer {

// A whole number from whatever the model put there; never fails.
struct LenientInt {
    qint64 value = 0;
    static LenientInt read(const nlohmann::json& json);
};

struct PlanDTO {
    struct FilterDTO {
        // Any JSON value as the text a filter compares with; never fails.
        struct Value {
            QString text;
            static Value read(const nlohmann::json& json);
        };
        std::optional<QString> field;
        std::optional<QString> op;
        Value value;
    };

    std::optional<bool> notData;
    std::optional<QString> table;
    std::optional<QString> aggregate;
    std::optional<QString> field;
    std::optional<QList<FilterDTO>> filters;
    std::optional<QString> timeField;
    std::optional<QString> timeRange;
    std::optional<QString> groupBy;
    std::optional<LenientInt> topN;
    std::optional<QString> orderByField;
    std::optional<QString> order;
    std::optional<LenientInt> rowLimit;

    // None when a key holds the wrong JSON type or a filter lacks "value":
    // the reply then counts as no plan at all.
    static std::optional<PlanDTO> read(const nlohmann::json& json);
};

}  // namespace DataAnswer
