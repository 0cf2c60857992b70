#pragma once
// Saves that fail or take long on purpose: while a TSaveHookScope lives, the
// safe file writer's saves of the files it names go through a stream that
// passes the writes on to the temporary file (or to the file that a
// terminal writes in place), waits first, or fails them with a system error
// number (tests run as root: permissions stop nothing).

#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct SaveRule {
    // The target, as the program names it (resolved before comparing); "*"
    // and "?" in its name match as in a folder search.
    std::string Path;
    int64_t FailAfter = -1; // writes fail from this byte on; -1: they do not fail
    int ErrorCode = ENOSPC; // what a failed write reports
    int DelayMs = 0;        // wait before the first write
};

class TSaveHookScope {
public:
    explicit TSaveHookScope(std::vector<SaveRule> rules);
    ~TSaveHookScope();
    TSaveHookScope(const TSaveHookScope&) = delete;
    TSaveHookScope& operator=(const TSaveHookScope&) = delete;

    // May be changed while the scope lives and no save runs; a save (on any
    // thread) takes the rule when it begins.
    std::vector<SaveRule> Rules;
    // How many saves of that file began while the scope lived.
    int Saves(const std::string& path) const;

private:
    mutable std::mutex FMutex;
    std::vector<std::string> FStarted; // resolved targets, one per save
    TSaveStreamHook FPrevious;
};

} // namespace testsupport
