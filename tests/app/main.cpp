#include "tests/app/AppTestSupport.h"
#include "tests/gui/GuiTestSupport.h"

// The units start once the application exists, in the program's order, and
// end in reverse after the tests.
int main(int argc, char** argv) { return guitest::RunGuiTests(argc, argv, apptest::StartUnits, apptest::EndUnits); }
