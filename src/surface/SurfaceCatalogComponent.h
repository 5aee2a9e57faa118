#pragma once

#include "surface/SurfaceCatalogProperty.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

struct SurfaceCatalog;

// One component type of the catalog: what it is for, its properties in
// presentation order, and whether it takes child nodes.
struct SurfaceComponentSpec {
    QString id;
    QString intent;
    QList<SurfacePropertySpec> properties;
    bool acceptsChildren = false;

    SurfaceComponentSpec() = default;
    // From a catalog component object; entries that are not objects are skipped.
    SurfaceComponentSpec(const QString& name, const nlohmann::json& json);

    bool operator==(const SurfaceComponentSpec&) const = default;

    // The eight types that take children; fixed, not read from the catalog.
    static const QSet<QString>& containerTypes();
    // The empty catalog that stands in for a missing or unusable resource.
    static const SurfaceCatalog& fallbackCatalog();
    // The catalog in the resource's bytes, or none when they hold no component.
    static std::optional<SurfaceCatalog> parseCatalog(const QByteArray& bytes);

    // The property whose value labels a node of the type ("label" by default).
    static QString labelProperty(const QString& type, const SurfaceCatalog& catalog);
    // The symbol the editor draws for the type ("square.dashed" for unknown ones).
    static QString symbolName(const QString& type);
    // The built-in properties a new node of the type starts with, if any.
    static std::optional<nlohmann::json> defaultProperties(const QString& type);
    // A new node of the type, without id; none when the catalog lacks the type.
    static std::optional<nlohmann::json> newNode(const QString& type, const SurfaceCatalog& catalog);
};
