#pragma once

#include "surface/SurfaceCatalogComponent.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The component catalog: component specs by type name, and the resource's
// version. Read from "corvanelle.catalog.json" among the resources.
struct SurfaceCatalog {
    QHash<QString, SurfaceComponentSpec> components;
    std::optional<QString> version;

    bool isEmpty() const { return components.isEmpty(); }
    const SurfaceComponentSpec* component(const QString& type) const;

    bool operator==(const SurfaceCatalog&) const = default;

    // The catalog at `path`; the empty catalog when the file is missing,
    // unreadable or holds no component.
    static SurfaceCatalog load(const QString& path);
    // The process's catalog from the resources folder, loaded on first use
    // by any thread and kept unchanged afterwards.
    static const SurfaceCatalog& shared();
    // Tests only: the next `shared()` loads again (earlier references stay valid).
    static void resetShared();
};
