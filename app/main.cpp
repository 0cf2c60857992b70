#include "app/Vazerirurezid_mainU.h"

#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The executable's full path, from the system.
std::string executablePath(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return std::string(buffer, static_cast<size_t>(n));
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
