#pragma once
// Windows-style paths on Linux: "\" and "/" both separate, and a path that
// does not exist as written is resolved one component at a time without
// regard to letter case, as Windows would find it.

#include <string>

// The executable's full path and its folder. Set once by main (and by each
// test process, into a temporary folder of its own).
const std::string& ExecutablePath();
void SetExecutablePath(const std::string& path);
// Folder of the executable, or the one set by SetProgramFolder; with a trailing "/".
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);

// Joins with "\", not doubling a separator already there.
std::string JoinPath(const std::string& dir, const std::string& name);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

bool IsPathDelimiter(char c);
// The parts of a name, both separators counting.
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);    // with its trailing separator
std::string ExtractFileDir(const std::string& path);     // without it
std::string ExtractFileExt(const std::string& path);     // with the dot, "" when none
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// A name as the program shows it: every "\" written as "/", so a path built
// from a folder and a name from the payroll package shows one separator.
std::string DisplayPath(const std::string& path);

// The path on disk: "\" becomes "/", and every component that does not exist
// as written is matched case-insensitively (ASCII and Latin letters) against
// the entries of its folder. Components that match nothing are kept as written,
// so the result also names files still to be created.
std::string ResolvePath(const std::string& path);
