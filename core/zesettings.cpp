/*
 * Gives the installed core settings, or a static default when none is installed; SetCoreSettings
 * only stores the pointer.
 */
#include "core/CoreSettings.h"

namespace {

const TCoreSettings* installed = nullptr;

} // namespace

TFixedCoreSettings& DefaultCoreSettings()
{
    static TFixedCoreSettings settings;
    return settings;
}

const TCoreSettings& CoreSettings()
{
    return installed ? *installed : DefaultCoreSettings();
}

void SetCoreSettings(const TCoreSettings* source)
{
    installed = source;
}
