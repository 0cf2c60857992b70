/*
 * Entry point of lumtrek-probe. It reads an optional leading --now with a fixed time, finds the
 * subcommand by name in a table and runs it. Each run first sets the program folder to the folder
 * of the subcommand's output file, or to a temporary folder removed afterwards, then initialises
 * streams and types. After the subcommand it finalises the streams. Unknown names and bad
 * arguments print usage and return 2.
 */
#include "tests/probe/Probe.h"

#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Command {
    const char* name;
    int (*run)(const ProbeArgs&);
};

// Names are compared exactly, in this order; the first match runs.
const Command commands[] = {
    {"scanlist-dump", ProbeScanlistDump},
    {"scanlist-resave", ProbeScanlistResave},
    {"persscanner-dump", ProbePersscannerDump},
    {"terminal-dump", ProbeTerminalDump},
    {"build", ProbeBuild},
    {"export", ProbeExport},
    {"dbf-dump", ProbeDbfDump},
};

// The argument naming the output file of a subcommand, -1 when it writes none.
int outputArgument(const std::string& name)
{
    // Indices count from 0 over the arguments after the subcommand name.
    if (name == "scanlist-resave")
        return 1;
    if (name == "build")
        return 2;
    if (name == "export")
        return 3;
    return -1;
}

int usage()
{
    std::fprintf(stderr, "usage: lumtrek-probe [--now T] SUBCOMMAND ARGS...\nsubcommands:");
    for (const auto& c : commands)
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
}

// True only when the whole non-empty text is a number, so "" and "12x" fail.
bool parseDouble(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text && end && *end == '\0';
}

// The program folder: the output file's folder, else a temporary folder that
// is removed again at the end.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const std::string& outputFile)
    {
        namespace fs = std::filesystem;
        std::string folder;
        if (!outputFile.empty()) {
            // The folder is absolute and ends with a slash; the executable path is then set inside
            // it.
            folder = fs::absolute(fs::path(outputFile)).parent_path().string() + "/";
        } else {
            // mkdtemp fills in the X's in place and creates the folder. If it fails, the current
            // directory is used and FTemp stays empty, so nothing is removed.
            std::string tmpl = (fs::temp_directory_path() / "lumtrek-probe-XXXXXX").string();
            if (::mkdtemp(tmpl.data()))
                FTemp = folder = tmpl + "/";
            else
                folder = fs::current_path().string() + "/";
        }
        SetProgramFolder(folder);
        SetExecutablePath(folder + "lumtrek-probe");
    }
    ~ProgramFolderScope()
    {
        // Removes only a folder this object created; the error code swallows failures so the
        // destructor does not throw.
        std::error_code ec;
        if (!FTemp.empty())
            std::filesystem::remove_all(FTemp, ec);
    }

private:
    std::string FTemp;
};

int run(const Command& command, const ProbeArgs& args, int outputIndex)
{
    // An index of -1 or past the arguments gives an empty name and so a temporary folder.
    const std::string output =
        outputIndex >= 0 && outputIndex < static_cast<int>(args.size()) ? args[static_cast<size_t>(outputIndex)] : "";
    // Lives across both try blocks, so the folder stays set for the whole run and is removed only
    // after FinalizeQelStreams.
    ProgramFolderScope folder(output);
    try {
        // If initialisation raises, the run returns 1 without the subcommand and without
        // finalising the streams.
        InitQelStreams();
        InitZetypes();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    int rc;
    try {
        rc = command.run(args);
    } catch (const Exception& e) {
        std::fflush(stdout);
        // Unlike the subcommands' own handlers, this message starts with the exception's class
        // name.
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
        rc = 1;
    }
    // Reached after a normal return and after a caught Exception alike.
    FinalizeQelStreams();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    int i = 1;
    // --now is recognised only as the first argument and must be followed by a text that strtod
    // reads entirely; SetFixedNow fixes the current time from it.
    if (i < argc && std::strcmp(argv[i], "--now") == 0) {
        double now = 0;
        if (i + 1 >= argc || !parseDouble(argv[i + 1], now))
            return usage();
        SetFixedNow(now);
        i += 2;
    }
    if (i >= argc)
        return usage();
    const std::string name = argv[i++];
    // The remaining arguments go to the subcommand unchanged.
    const ProbeArgs args(argv + i, argv + argc);
    for (const auto& c : commands)
        if (name == c.name)
            return run(c, args, outputArgument(name));
    return usage();
}
