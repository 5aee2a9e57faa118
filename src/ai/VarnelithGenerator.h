#pragma once

#include "data/DatabaseSchema.h"

#include <QList>
#include <QString>

// Turns requests into project changes through the language models.
class VarnelithGenerator {
public:
    // How a surface declares its use of the project's tables, followed by the
    // first three tables' signatures; empty when there are no tables.
    static QString dataGuide(const QList<DatabaseSchema::Table>& tables);
};
