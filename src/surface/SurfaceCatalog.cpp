#include "surface/SurfaceCatalog.h"

#include "common/Platform.h"
#include "surface/ResourceCache.h"

#include <QFile>

namespace {

ResourceCache<SurfaceCatalog>& sharedCache()
{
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
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return SurfaceComponentSpec::fallbackCatalog();
    return SurfaceComponentSpec::parseCatalog(file.readAll()).value_or(SurfaceComponentSpec::fallbackCatalog());
}

const SurfaceCatalog& SurfaceCatalog::shared()
{
    return sharedCache().get();
}

void SurfaceCatalog::resetShared()
{
    sharedCache().reset();
}
