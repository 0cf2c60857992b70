#include "tests/common/TestSupport.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The process folder is removed when the process that made it ends, unless a
// test of it failed: then it stays for a look, and its path is printed. A
// process that ran no tests to the end (listing them, say) removes it too.
// The path is kept apart from ProcessFolder's, which is gone by then.
const std::string* cleanupFolder = nullptr;
pid_t cleanupOwner = 0;
bool keepFolder = false;

class FolderKeeper : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override
    {
        if (::getpid() != cleanupOwner || !unitTest.Failed())
            return;
        keepFolder = true;
        std::fprintf(stderr, "A test failed: its folder %s is kept.\n", cleanupFolder->c_str());
    }
};

void removeProcessFolder()
{
    // A forked child leaves its parent's folder alone.
    if (keepFolder || ::getpid() != cleanupOwner)
        return;
    std::error_code ec;
    std::filesystem::remove_all(*cleanupFolder, ec);
}

std::string makeProcessFolder()
{
    // A child that runs a test binary again (a death test's new run) makes its
    // folder inside its parent's, which goes with the parent's.
    const char* parent = std::getenv("LUMTREK_TEST_PARENT_FOLDER");
    const char* base = parent && *parent ? parent : std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lumtrek-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    std::string dir = std::string(buf.data()) + "/";
    cleanupFolder = new std::string(dir);
    cleanupOwner = ::getpid();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FolderKeeper);
    std::atexit(removeProcessFolder);
    ::setenv("LUMTREK_TEST_PARENT_FOLDER", buf.data(), 1);
    SetProgramFolder(dir);
    SetExecutablePath(dir + "lumtrek");
    return dir;
}

} // namespace

const std::string& ProcessFolder()
{
    static const std::string dir = makeProcessFolder();
    return dir;
}

std::string NewTempDir(const std::string& hint)
{
    static std::atomic<int> counter{0};
    const std::string dir = ProcessFolder() + hint + std::to_string(counter++) + "/";
    ::mkdir(dir.c_str(), 0777);
    return dir;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const std::string& path)
{
    const auto b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

void WriteFileText(const std::string& path, const std::string& text)
{
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int nibble = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

namespace {

// Starts argv[0] with its standard output on output (closed in the child
// after the copy, as is close), and its standard error on errors unless that
// is -1 (closed in the child after the copy, as is closeErrors).
pid_t Spawn(const std::vector<std::string>& argv, int output, int close, int errors = -1, int closeErrors = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output, 1);
        ::close(output);
        if (close >= 0)
            ::close(close);
        if (errors >= 0) {
            ::dup2(errors, 2);
            ::close(errors);
        }
        if (closeErrors >= 0)
            ::close(closeErrors);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Said on the standard error, for RunProgramQuietFailure.
        const int error = errno;
        char text[] = "execv failed: errno    \n";
        for (int i = 22, e = error; i >= 20 && e > 0; --i, e /= 10)
            text[i] = static_cast<char>('0' + e % 10);
        [[maybe_unused]] const ssize_t written = ::write(2, text, sizeof text - 1);
        ::_exit(127);
    }
    return pid;
}

int ExitStatus(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string& out)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = Spawn(argv, fds[1], fds[0]);
    ::close(fds[1]);
    out.clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return ExitStatus(pid);
}

int RunProgramQuiet(const std::vector<std::string>& argv)
{
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0)
        return -1;
    const pid_t pid = Spawn(argv, null, -1);
    ::close(null);
    return ExitStatus(pid);
}

std::string RunProgramQuietFailure(const std::vector<std::string>& argv)
{
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0)
        return "/dev/null cannot be opened";
    int fds[2];
    if (::pipe(fds) != 0) {
        ::close(null);
        return "no pipe for the standard error";
    }
    const pid_t pid = Spawn(argv, null, -1, fds[1], fds[0]);
    const int forkError = errno;
    ::close(null);
    ::close(fds[1]);
    std::string errors;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        errors.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (pid < 0)
        return argv[0] + ": fork failed: " + std::strerror(forkError);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return argv[0] + ": waitpid failed";
    std::string failure;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    if (WIFEXITED(status))
        failure = argv[0] + " ended with exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        failure = argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
    else
        failure = argv[0] + " did not end normally";
    // What it wrote to its standard error, on one line, the end of it when long.
    std::string said;
    for (char c : errors)
        if (c == '\n') {
            if (!said.empty() && said.back() != ' ')
                said += " | ";
        } else if (c != '\r') {
            said += c;
        }
    while (!said.empty() && (said.back() == ' ' || said.back() == '|'))
        said.pop_back();
    if (said.size() > 600)
        said = "..." + said.substr(said.size() - 600);
    if (!said.empty())
        failure += ": " + said;
    return failure;
}

bool OnlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 || std::strncmp(argv[i], "--gtest_list_tests=", 19) == 0)
            return true;
    return false;
}

} // namespace testsupport
