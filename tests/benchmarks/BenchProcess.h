#pragma once
// Removing the process folder (with whatever a benchmark left in it) at the
// end of a benchmark's main.

#include "tests/common/TestSupport.h"

#include <filesystem>

namespace benchprocess {

// Removes the process folder and everything the benchmarks made in it. Called
// at the end of main, while the folder's name is still alive.
inline void RemoveProcessFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(testsupport::ProcessFolder(), ec);
}

} // namespace benchprocess
