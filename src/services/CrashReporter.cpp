#include "services/CrashReporter.h"

namespace {

bool installed = false;

}  // namespace

void CrashReporter::install()
{
    if (installed)
        return;
    installed = true;
}

bool CrashReporter::isInstalled()
{
    return installed;
}
