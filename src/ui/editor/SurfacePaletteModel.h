#pragma once

#include "surface/SurfacePaletteSection.h"
#include "ui/common/Binding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

struct SurfaceCatalog;

// The component palette without its widgets: which sections and types it
// lists for the filter, which sections are open, and the insert a click on a
// type makes. The surface and the selection are the host's, read through the
// bindings when needed; the filter and the open sections are the palette's
// own and start empty each time the palette is made.
class SurfacePaletteModel {
public:
    struct Inputs {
        Binding<nlohmann::json> surface;
        Binding<QSet<QString>> selectedIds;
        std::function<void()> onCommit;
        std::function<void()> onDismiss;
        // When present, only these types are listed (an empty set lists none).
        std::optional<QSet<QString>> allowedComponents;
    };

    // A catalog section and the names of it that survive the filter.
    struct FilteredSection {
        SurfacePaletteSection section;
        QStringList names;

        bool operator==(const FilteredSection&) const = default;
    };

    // Over the process's catalog.
    explicit SurfacePaletteModel(Inputs inputs);
    SurfacePaletteModel(Inputs inputs, const SurfaceCatalog& catalog);

    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
    const Inputs& inputs() const { return m_inputs; }
    const SurfaceCatalog& catalog() const { return *m_catalog; }
    // Whether there is anything to list at all; the notice stands in otherwise.
    bool catalogAvailable() const;

    // --- View state ---
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    const QSet<QString>& expandedSections() const { return m_expandedSections; }

    // --- Derived ---
    QList<FilteredSection> filteredSections() const;
    // Rows show when nothing was opened, when this section was, or while filtering.
    bool showsRows(const QString& title) const;
    QString chevronSymbol(const QString& title) const;
    // The catalog's intent for the type; empty for a type it lacks.
    QString intent(const QString& type) const;
    // The text a dragged row carries, which the outline turns into a new node.
    static QString dragText(const QString& type);

    // --- Actions ---
    void toggle(const QString& section);
    // Inserts a new node of the type where the selection says, selects it,
    // then calls onCommit and onDismiss. A type the catalog cannot build does nothing.
    void insert(const QString& type);

private:
    Inputs m_inputs;
    const SurfaceCatalog* m_catalog;
    QString m_filter;
    QSet<QString> m_expandedSections;
};
