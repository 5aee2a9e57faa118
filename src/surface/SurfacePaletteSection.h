#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct SurfaceCatalog;

// One titled group of component types in the editor's palette.
struct SurfacePaletteSection {
    QString title;
    QStringList names;

    bool operator==(const SurfacePaletteSection&) const = default;

    // The fixed groups, each limited to the catalog's types, then "Other"
    // with the catalog's remaining types in code-point order.
    static QList<SurfacePaletteSection> sections(const SurfaceCatalog& catalog);
    // The types the editor allows when its caller names none.
    static const QSet<QString>& pageComponentTypes();
};
