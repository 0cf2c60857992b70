/*
 * Runs the core tests once gtest has taken its flags, after ProcessFolder, InitQelStreams and
 * InitZetypes, and finalises the streams afterwards.
 */
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::ProcessFolder();
    InitQelStreams();
    InitZetypes();
    const int rc = RUN_ALL_TESTS();
    FinalizeQelStreams();
    return rc;
}
