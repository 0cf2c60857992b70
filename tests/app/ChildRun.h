#pragma once
// This test program again, as a child on a test's folder, for the tests that
// kill the program (SIGKILL) or run a second instance beside the test's: the
// child runs one test (a gtest filter), which takes its step from the
// environment, does it, answers one character through a pipe and lives on
// until it is killed. Under the X server the child shares the parent's display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

class TChildRun {
public:
    // Starts the child on folder (trailing "/"); its temporary folders go below folder + "tmp/".
    // With errorFile, the child's standard error goes to that file.
    TChildRun(const std::string& folder, const std::string& filter, const std::string& step,
              const std::string& errorFile = std::string())
    {
        std::filesystem::create_directories(folder + "tmp");
        int done[2];
        if (::pipe(done) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LUMTREK_CHILD_", 14) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0 &&
                std::strncmp(*e, "LUMTREK_TEST_DISPLAY=", 21) != 0)
                env.emplace_back(*e);
        env.push_back("LUMTREK_CHILD_FOLDER=" + folder);
        env.push_back("LUMTREK_CHILD_STEP=" + step);
        env.push_back("LUMTREK_CHILD_FD=" + std::to_string(done[1]));
        env.push_back("TMPDIR=" + folder + "tmp/"); // the child's own folders go with the test's
#ifdef LUMTREK_TEST_XSERVER
        if (const char* display = std::getenv("DISPLAY"))
            env.push_back(std::string("LUMTREK_TEST_DISPLAY=") + display);
#endif
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filterArg = "--gtest_filter=" + filter;
        char* argv[] = {self.data(), filterArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, done[0]);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&FPid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            FPid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(done[1]);
        FAnswerFd = done[0];
    }
    ~TChildRun() { Kill(); }
    TChildRun(const TChildRun&) = delete;
    TChildRun& operator=(const TChildRun&) = delete;

    // The child's character, 0 when none came in time.
    char Answer(int timeoutMs = 60000)
    {
        char answer = 0;
        if (FPid > 0 && FAnswerFd >= 0) {
            pollfd p{FAnswerFd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1 || ::read(FAnswerFd, &answer, 1) != 1)
                answer = 0;
        }
        return answer;
    }

    // Kills the child with SIGKILL; true when it ended of that signal.
    bool Kill()
    {
        if (FAnswerFd >= 0) {
            ::close(FAnswerFd);
            FAnswerFd = -1;
        }
        if (FPid <= 0)
            return false;
        ::kill(FPid, SIGKILL);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = 0;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t FPid = 0;
    int FAnswerFd = -1;
};

// The child's side: the folder and step its parent gave, false when no parent runs it.
inline bool ChildStep(std::string& folder, std::string& step)
{
    const char* f = std::getenv("LUMTREK_CHILD_FOLDER");
    const char* s = std::getenv("LUMTREK_CHILD_STEP");
    if (!f || !s || !std::getenv("LUMTREK_CHILD_FD"))
        return false;
    folder = f;
    step = s;
    return true;
}

// Hands the parent the child's answer.
inline void AnswerParent(char answer)
{
    const int fd = std::atoi(std::getenv("LUMTREK_CHILD_FD"));
    if (::write(fd, &answer, 1) != 1)
        std::_Exit(3);
}

// Answers and does nothing more until it is killed.
[[noreturn]] inline void AnswerParentAndWait(char answer)
{
    AnswerParent(answer);
    for (;;)
        ::pause();
}

} // namespace apptest
