#pragma once

#include <QString>

namespace SurfaceTree {

// Node ids compare by canonical equivalence everywhere: this NFC form of an
// id is the comparison key. Kept apart from SurfaceTree.h so that the views
// comparing ids need not pull in the whole tree interface.
QString idKey(const QString& id);

}  // namespace SurfaceTree
