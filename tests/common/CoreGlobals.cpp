/*
 * Returns the core's global state to a fresh start between tests: each global list is deleted and
 * its pointer nulled, so a second call deletes nothing twice; then the settings object is
 * detached, the default settings restored, the fixed clock cleared and SoundRulesSince zeroed.
 */
#include "tests/common/CoreGlobals.h"

#include "core/CoreSettings.h"
#include "core/zebuilder.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

namespace testsupport {

void ResetCoreGlobals()
{
    delete ScanList;
    ScanList = nullptr;
    delete BookingList;
    BookingList = nullptr;
    delete PersonalScannerList;
    PersonalScannerList = nullptr;
    delete StaffList;
    StaffList = nullptr;
    delete CostCentreList;
    CostCentreList = nullptr;
    delete CostTypeList;
    CostTypeList = nullptr;
    SetCoreSettings(nullptr);
    DefaultCoreSettings() = TFixedCoreSettings();
    SetFixedNow(std::nullopt);
    SoundRulesSince = 0;
}

} // namespace testsupport
