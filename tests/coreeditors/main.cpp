/*
 * Runs the GUI tests after registering the streams and zetypes classes, finalising the streams
 * afterwards.
 */
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "tests/gui/GuiTestSupport.h"

int main(int argc, char** argv)
{
    return guitest::RunGuiTests(
        argc, argv,
        []() {
            InitQelStreams();
            InitZetypes();
        },
        []() { FinalizeQelStreams(); });
}
