#pragma once
// Process helpers shared by the benchmarks: running a program quietly and
// removing the process folder (with whatever a benchmark left in it) at the end.

#include "tests/common/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace benchprocess {

// Runs argv[0] (a full path) with its standard output sent to /dev/null and
// returns its exit code, or -1 when it did not exit normally.
inline int RunQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes the process folder and everything the benchmarks made in it. Called
// at the end of main, while the folder's name is still alive.
inline void RemoveProcessFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(testsupport::ProcessFolder(), ec);
}

} // namespace benchprocess
