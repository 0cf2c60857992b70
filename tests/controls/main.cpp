/*
 * Runs every test of this binary through guitest::RunGuiTests and returns its exit code.
 */
#include "tests/gui/GuiTestSupport.h"

int main(int argc, char** argv) { return guitest::RunGuiTests(argc, argv); }
