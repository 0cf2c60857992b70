#include "tests/core/CoreTestSupport.h"

#include "core/CoreSettings.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

namespace coretest {

void GlobalsTest::ResetGlobals()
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
}

} // namespace coretest
