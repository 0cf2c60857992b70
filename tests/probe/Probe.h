#pragma once
// Subcommands of lumtrek-probe. Each gets the arguments after its name and
// returns the exit status: 0 success, 1 failure (message on stderr), 2 wrong
// arguments (usage on stderr). An exception that leaves a subcommand is a
// failure: main prints its message and exits 1.

#include <string>
#include <vector>

using ProbeArgs = std::vector<std::string>;

int ProbeDbfDump(const ProbeArgs& args);

int ProbeScanlistDump(const ProbeArgs& args);
int ProbeScanlistResave(const ProbeArgs& args);
int ProbePersscannerDump(const ProbeArgs& args);
int ProbeTerminalDump(const ProbeArgs& args);
int ProbeBuild(const ProbeArgs& args);
int ProbeExport(const ProbeArgs& args);

// Prints "usage: lumtrek-probe [--now T] <name> <args>" on stderr; returns 2.
int ProbeUsage(const std::string& name, const std::string& args);
// Raises an Exception "file not found: <file>" unless the file exists.
void ProbeRequireFile(const std::string& file);
// Prints one line of JSON as the last line of stdout.
void ProbePrintJson(const std::string& json);
