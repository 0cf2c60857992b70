#include "tests/probe/Probe.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Command {
    const char* name;
    int (*run)(const ProbeArgs&);
};

const Command commands[] = {
    {"dbf-dump", ProbeDbfDump},
};

int usage()
{
    std::fprintf(stderr, "usage: lumtrek-probe [--now T] SUBCOMMAND ARGS...\nsubcommands:");
    for (const auto& c : commands)
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--now") == 0) {
        // The fixed clock arrives with the date-time platform.
        if (i + 1 >= argc)
            return usage();
        i += 2;
    }
    if (i >= argc)
        return usage();
    const std::string name = argv[i++];
    ProbeArgs args(argv + i, argv + argc);
    for (const auto& c : commands)
        if (name == c.name)
            return c.run(args);
    return usage();
}
