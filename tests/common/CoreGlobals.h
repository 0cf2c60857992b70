#pragma once
// The core's global state between tests.

namespace testsupport {

// Frees the global lists of the core and resets the clock and the core's settings.
void ResetCoreGlobals();

} // namespace testsupport
