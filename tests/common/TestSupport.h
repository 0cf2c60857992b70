#pragma once
// Per-process test environment: every test process gets a program folder and
// an executable path of its own in a fresh temporary folder, so tests running
// in parallel never share a log or a data file.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Creates the temporary program folder (once per process) and points the
// platform's program folder and executable path into it. Returns the folder
// with a trailing "/". The folder is removed when the process ends, except
// after a failed test: then it stays and its path is printed.
const std::string& ProcessFolder();

// A fresh empty folder below the process folder, with a trailing "/".
std::string NewTempDir(const std::string& hint = "t");

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// "EC DE B8 B8 14" -> bytes; blanks and line breaks are ignored.
std::vector<uint8_t> Hex(const std::string& hex);
// Upper-case hex with one blank between bytes.
std::string ToHex(const std::vector<uint8_t>& bytes);

// Runs argv[0] with the arguments, without a shell; returns its exit status
// (-1 when it did not end normally) and what it wrote to standard output.
int RunProgram(const std::vector<std::string>& argv, std::string& out);
// The same with standard output sent to /dev/null (for programs that write much).
int RunProgramQuiet(const std::vector<std::string>& argv);
// The same with standard error collected: "" when it ended with status 0,
// else what failed (fork or exec with errno, its exit status or signal) and
// what it wrote to standard error, on one line.
std::string RunProgramQuietFailure(const std::vector<std::string>& argv);

// True when the arguments only ask gtest to list the tests.
bool OnlyListing(int argc, char** argv);

} // namespace testsupport
