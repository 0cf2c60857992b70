/*
 * Gives the fixture's reset of the global lists its body: the shared core-globals reset.
 */
#include "tests/core/CoreTestSupport.h"

#include "tests/common/CoreGlobals.h"

namespace coretest {

void GlobalsTest::ResetGlobals() { testsupport::ResetCoreGlobals(); }

} // namespace coretest
