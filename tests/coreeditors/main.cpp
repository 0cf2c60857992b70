#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/gui/Deferred.h"
#include "tests/common/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (testsupport::OnlyListing(argc, argv))
        return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ProcessFolder();
    QApplication app(argc, argv);
    InitQelStreams();
    InitZetypes();
    const int rc = RUN_ALL_TESTS();
    FlushDeferredCalls();
    FinalizeQelStreams();
    return rc;
}
