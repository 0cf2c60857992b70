#include "app/Vazerirurezid_mainU.h"

int main(int argc, char** argv)
{
    return MainProgram(argc, argv);
}
