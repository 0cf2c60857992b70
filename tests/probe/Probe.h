#pragma once
// Subcommands of lumtrek-probe. Each gets the arguments after its name and
// returns the exit status: 0 success, 1 failure (message on stderr), 2 wrong
// arguments (usage on stderr).

#include <string>
#include <vector>

using ProbeArgs = std::vector<std::string>;

int ProbeDbfDump(const ProbeArgs& args);
