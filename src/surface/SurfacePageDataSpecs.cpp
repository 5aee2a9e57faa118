#include "surface/PageDataLiterals.h"
#include "surface/SurfacePageReaders.h"

std::optional<SurfacePage::DataSpecs> SurfacePage::readDataSpecs(const QString& pageText)
{
    DataSpecs specs;
    specs.lists = PageDataLiterals::readLists(pageText);
    specs.values = PageDataLiterals::readValues(pageText);
    specs.charts = PageDataLiterals::readCharts(pageText);
    specs.mutations = PageDataLiterals::readMutations(pageText);
    // Searches alone make no data page: the writer drops them without lists.
    if (specs.lists.isEmpty() && specs.values.isEmpty() && specs.charts.isEmpty() && specs.mutations.isEmpty())
        return std::nullopt;
    specs.searches = PageDataLiterals::readSearchDecls(pageText);
    return specs;
}
