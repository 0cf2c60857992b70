#include "app/Vazerirurezid_mainU.h"

#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The executable's full path, from the system (nothing has set one yet).
std::string executablePath(const char* argv0)
{
    const std::string path = ExecutablePath();
    if (!path.empty())
        return path;
    return argv0 ? argv0 : "lumtrek";
}

void endUnits()
{
    FinalizeMainUnit();
    FinalizeQelStreams();
}

} // namespace

int main(int argc, char** argv)
{
    // The program folder is the executable's; LUMTREK_PROGRAM_FOLDER points it
    // elsewhere (the executable then counts as lying there, so the log and
    // the form state go there too).
    std::string exe = executablePath(argc > 0 ? argv[0] : nullptr);
    const char* folder = std::getenv("LUMTREK_PROGRAM_FOLDER");
    if (folder && *folder) {
        std::string dir = folder;
        if (dir.back() != '/')
            dir += '/';
        exe = dir + ExtractFileName(exe);
        SetProgramFolder(dir);
    }
    SetExecutablePath(exe);

    if (!InitProgramUnits(argc, argv))
        return 1;
    SetHaltHandler([](int code) {
        endUnits();
        std::fflush(stdout);
        std::_Exit(code);
    });
    const int result = MainProgram(argc, argv);
    endUnits();
    return result;
}
