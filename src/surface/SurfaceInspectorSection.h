#pragma once

#include "surface/SurfaceCatalogProperty.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct SurfaceCatalog;

// One group of property editors in the editor's inspector.
struct SurfaceInspectorSection {
    enum class Title { content, options, data };

    Title title = Title::content;
    QList<SurfacePropertySpec> properties;

    bool operator==(const SurfaceInspectorSection&) const = default;

    static QString rawValue(Title title);  // "Content", "Options", "Data"
    static std::optional<Title> titleFromRawValue(const QString& rawValue);

    // The sixteen property names that count as a component's content.
    static const QSet<QString>& contentPropertyNames();
    // Content, Options and Data for the type, each only when it has properties.
    static QList<SurfaceInspectorSection> sections(const QString& type, const SurfaceCatalog& catalog);
};
