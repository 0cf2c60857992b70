/*
 * Runs all DBF tests once the shared ProcessFolder setup has run.
 */
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::ProcessFolder();
    return RUN_ALL_TESTS();
}
