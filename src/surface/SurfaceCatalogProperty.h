#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// One property of a component type, as the component catalog describes it.
struct SurfacePropertySpec {
    // The kind of value the property takes; cases in the catalog's order.
    struct Kind {
        enum class Case { number, enumeration, text, boolean, array, object, textOrNumber };

        Case which = Case::text;
        std::optional<double> minimum;  // number only
        std::optional<double> maximum;  // number only
        QStringList values;             // enumeration only, never empty

        static Kind number(std::optional<double> minimum, std::optional<double> maximum);
        static Kind enumeration(const QStringList& values);
        static Kind of(Case which);  // the cases without payload

        bool isCollection() const { return which == Case::array || which == Case::object; }
        bool operator==(const Kind&) const = default;
    };

    QString id;
    Kind kind;
    bool required = false;
    QString summary;

    SurfacePropertySpec() = default;
    SurfacePropertySpec(QString id, Kind kind, bool required = false, QString summary = {});
    // From a catalog schema object; a malformed schema gives a text property.
    SurfacePropertySpec(const QString& id, const nlohmann::json& schema);

    bool operator==(const SurfacePropertySpec&) const = default;
};
