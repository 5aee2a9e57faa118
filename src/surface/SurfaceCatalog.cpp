/*
 * Supplies the process-wide component catalog: `shared()` hands out the catalog that a
 * function-local ResourceCache builds from the bundled catalog resource. `load` reads and parses a
 * file, and logs a warning and falls back to the empty catalog when the file cannot be opened or
 * its bytes give no component.
 */
#include "surface/SurfaceCatalog.h"

#include "common/Logging.h"
#include "common/Platform.h"
#include "surface/ResourceCache.h"

#include <QFile>

namespace {

ResourceCache<SurfaceCatalog>& sharedCache()
{
    // The lambda runs on the first `get()` after start or after `resetShared()`, so a reset reads
    // the resource file again.
    static ResourceCache<SurfaceCatalog> cache([] {
        return SurfaceCatalog::load(Platform::resourcePath(QStringLiteral("corvanelle.catalog.json")));
    });
    return cache;
}

}  // namespace

const SurfaceComponentSpec* SurfaceCatalog::component(const QString& type) const
{
    const auto it = components.constFind(type);
    return it == components.constEnd() ? nullptr : &*it;
}

SurfaceCatalog SurfaceCatalog::load(const QString& path)
{
    QFile file(path);
    // An empty path is checked first, so no open is tried for it.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSurface, "Could not read the component catalog %s: %s", qUtf8Printable(path),
                  qUtf8Printable(file.errorString()));
        return SurfaceComponentSpec::fallbackCatalog();
    }
    auto catalog = SurfaceComponentSpec::parseCatalog(file.readAll());
    if (!catalog) {
        qCWarning(lcSurface, "The component catalog %s is not a JSON object.", qUtf8Printable(path));
        return SurfaceComponentSpec::fallbackCatalog();
    }
    return std::move(*catalog);
}

const SurfaceCatalog& SurfaceCatalog::shared()
{
    return sharedCache().get();
}

void SurfaceCatalog::resetShared()
{
    sharedCache().reset();
}
