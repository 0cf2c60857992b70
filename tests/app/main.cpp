#include "tests/common/TestSupport.h"

#include <QApplication>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (testsupport::OnlyListing(argc, argv))
        return RUN_ALL_TESTS();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::ProcessFolder();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
