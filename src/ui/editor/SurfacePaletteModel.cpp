/*
 * Lists the catalog's palette sections, narrowed by the filter text and by the allowed types, and
 * inserts new nodes into the host's surface. The catalog is kept as a pointer to the reference
 * passed in, so it must outlive the model, and setInputs replaces the inputs whole. Whether a
 * section shows its rows and which chevron it draws both come from the open-section set and the
 * filter. insert reads the surface and the selection through the bindings, writes both back, and
 * then runs onCommit and onDismiss in that order.
 */
#include "ui/editor/SurfacePaletteModel.h"

#include "common/Text.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTree.h"

using nlohmann::json;

SurfacePaletteModel::SurfacePaletteModel(Inputs inputs) : SurfacePaletteModel(std::move(inputs), SurfaceCatalog::shared())
{
}

SurfacePaletteModel::SurfacePaletteModel(Inputs inputs, const SurfaceCatalog& catalog)
    : m_inputs(std::move(inputs)), m_catalog(&catalog)
{
}

bool SurfacePaletteModel::catalogAvailable() const { return !m_catalog->isEmpty(); }

QList<SurfacePaletteModel::FilteredSection> SurfacePaletteModel::filteredSections() const
{
    // Sections keep the catalog's order and their names keep their own order; a section left with
    // no names is dropped, so an empty result means nothing matched.
    QList<FilteredSection> result;
    // Prepared once for all names: preparing is most of the cost of one test.
    const Text::StandardSearch search(m_filter);
    for (const SurfacePaletteSection& section : SurfacePaletteSection::sections(*m_catalog)) {
        FilteredSection entry{section, {}};
        for (const QString& name : section.names) {
            // Only the type name is searched, never the intent.
            if (!m_filter.isEmpty() && !search.foundIn(name))
                continue;
            // Checked after the filter: an absent set restricts nothing, and an empty set drops
            // every name.
            if (m_inputs.allowedComponents && !m_inputs.allowedComponents->contains(name))
                continue;
            entry.names << name;
        }
        if (!entry.names.isEmpty())
            result.append(std::move(entry));
    }
    return result;
}

bool SurfacePaletteModel::showsRows(const QString& title) const
{
    // With nothing opened, every section shows its rows. Once one section is opened, only opened
    // sections show theirs; for example, with {Layout} open, the rows of any other section are
    // hidden. Any filter text shows all sections.
    return m_expandedSections.isEmpty() || m_expandedSections.contains(title) || !m_filter.isEmpty();
}

QString SurfacePaletteModel::chevronSymbol(const QString& title) const
{
    // An untouched list shows every section's rows under closed chevrons.
    return m_expandedSections.contains(title) || !m_filter.isEmpty() ? QStringLiteral("chevron.down")
                                                                      : QStringLiteral("chevron.right");
}

QString SurfacePaletteModel::intent(const QString& type) const
{
    const SurfaceComponentSpec* spec = m_catalog->component(type);
    return spec ? spec->intent : QString();
}

QString SurfacePaletteModel::dragText(const QString& type) { return QStringLiteral("component:") + type; }

void SurfacePaletteModel::toggle(const QString& section)
{
    // remove returns false when the title was absent, so one call flips it; closing the last open
    // section returns to the untouched state, where all sections show.
    if (!m_expandedSections.remove(section))
        m_expandedSections.insert(section);
}

void SurfacePaletteModel::insert(const QString& type)
{
    std::optional<json> node = SurfaceComponentSpec::newNode(type, *m_catalog);
    // Returning here happens before any read or write, so no binding or callback is touched.
    if (!node)
        return;
    // A copy: the writes below may make the host hand over new inputs.
    const Inputs inputs = m_inputs;
    json surface = inputs.surface();
    // The id is made unique against the surface as read, before the new node goes in.
    const QString id = SurfaceTree::uniqueId(type, surface);
    (*node)["id"] = id.toStdString();

    const QSet<QString> selected = inputs.selectedIds();
    // Only a single selected id guides placement; no selection or several selected ids pass
    // nullopt to insertionPath.
    const std::optional<QString> selectedId =
        selected.size() == 1 ? std::optional<QString>(*selected.begin()) : std::nullopt;
    const SurfaceTree::Path path =
        SurfaceTree::insertionPath(selectedId, SurfaceComponentSpec::containerTypes(), surface);

    // If the surface is not an object or has no object root, it is written back unchanged, but the
    // new id is still selected and the callbacks still run.
    if (surface.is_object()) {
        const auto root = surface.find("root");
        if (root != surface.end() && root->is_object()) {
            // The parent is the path without its last step, so a path of three steps names a
            // parent of its first two; an empty path stays empty.
            const SurfaceTree::Path parent(path.begin(), path.empty() ? path.end() : path.end() - 1);
            SurfaceTree::modifyNode(*root, parent,
                                    [&](json& into) { SurfaceTree::insertChild(*node, into, path); });
        }
    }
    // The surface is set first, then the selection, then the callbacks, so onCommit sees the new
    // node already selected.
    inputs.surface.set(surface);
    inputs.selectedIds.set({id});
    if (inputs.onCommit)
        inputs.onCommit();
    if (inputs.onDismiss)
        inputs.onDismiss();
}
