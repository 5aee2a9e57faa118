#pragma once

#include "project/PHPRuntime.h"

#include <QStringList>
#include <optional>

namespace TestSupport {

// While it lives, php detection finds php only where the test put it (beside
// an executable folder, or chosen), never on the machine's PATH.
class NoPHPOnPath {
public:
    NoPHPOnPath() { PHPRuntime::setSearchPathOverride(QStringList()); }
    ~NoPHPOnPath() { PHPRuntime::setSearchPathOverride(std::nullopt); }
    NoPHPOnPath(const NoPHPOnPath&) = delete;
    NoPHPOnPath& operator=(const NoPHPOnPath&) = delete;
};

}  // namespace TestSupport
