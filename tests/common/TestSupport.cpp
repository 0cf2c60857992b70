#include "tests/common/TestSupport.h"

#include "platform/Paths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string makeProcessFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lumtrek-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    std::string dir = std::string(buf.data()) + "/";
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
// after the copy, as is close).
pid_t Spawn(const std::vector<std::string>& argv, int output, int close)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output, 1);
        ::close(output);
        if (close >= 0)
            ::close(close);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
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

bool OnlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 || std::strncmp(argv[i], "--gtest_list_tests=", 19) == 0)
            return true;
    return false;
}

} // namespace testsupport
