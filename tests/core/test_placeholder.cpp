#include <gtest/gtest.h>

// Keeps the core test binary non-empty until the core's own tests arrive.
TEST(CoreBuild, Links) { SUCCEED(); }
