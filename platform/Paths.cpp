/*
 * Path helpers that take both "\" and "/" as separators, plus the program's own locations, kept in
 * statics under one mutex. ResolvePath maps a Windows-style name onto the case-sensitive file
 * system by converting separators and, for each component that does not exist, taking an entry of
 * its parent folder whose name matches without regard to case.
 */
#include "platform/Paths.h"

#include <algorithm>

#include <QString>

#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& pathMutex()
{
    static std::mutex m;
    return m;
}

std::string& exePath()
{
    static std::string p;
    return p;
}

std::string& programFolder()
{
    static std::string p;
    return p;
}

bool exists(const std::string& p)
{
    struct stat st {};
    // lstat, so a symbolic link counts as existing even when it points nowhere.
    return ::lstat(p.c_str(), &st) == 0;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    // Fast path for names of equal length in plain ASCII, compared with A-Z folded; a byte of 0x80
    // or above, or a length difference, hands the pair to Qt's case-insensitive comparison of the
    // UTF-8 text, where byte lengths may differ.
    if (a.size() == b.size()) {
        bool ascii = true;
        bool equal = true;
        for (size_t i = 0; i < a.size(); ++i) {
            const unsigned char x = a[i], y = b[i];
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            const auto lx = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x + 32 : x);
            const auto ly = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y + 32 : y);
            if (lx != ly)
                equal = false;
        }
        if (ascii)
            return equal;
    }
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive)
        == 0;
}

} // namespace

const std::string& ExecutablePath()
{
    std::lock_guard lock(pathMutex());
    if (exePath().empty()) {
        char buf[4096];
        // readlink writes no terminating zero, so its returned length bounds the copy; on failure
        // the path stays empty and the next call tries again.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0)
            exePath().assign(buf, static_cast<size_t>(n));
    }
    return exePath();
}

void SetExecutablePath(const std::string& path)
{
    std::lock_guard lock(pathMutex());
    exePath() = path;
}

std::string ProgramFolder()
{
    {
        // A folder set by SetProgramFolder wins; the lock is let go before ExecutablePath, which
        // takes the same non-recursive mutex.
        std::lock_guard lock(pathMutex());
        if (!programFolder().empty())
            return programFolder();
    }
    // ExtractFilePath keeps the trailing delimiter, so the result ends in "/", like a set folder.
    std::string dir = ExtractFilePath(ExecutablePath());
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    return dir;
}

void SetProgramFolder(const std::string& folder)
{
    std::lock_guard lock(pathMutex());
    programFolder() = folder;
    if (!folder.empty() && !IsPathDelimiter(folder.back()))
        programFolder() += '/';
}

bool IsPathDelimiter(char c)
{
    return c == '\\' || c == '/';
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (!path.empty() && IsPathDelimiter(path.back()))
        return path;
    // The added delimiter is "\"; an empty path gives "\" alone.
    return path + '\\';
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    std::string p = path;
    // Stops at one character, so "/" stays the root instead of becoming empty.
    while (p.size() > 1 && IsPathDelimiter(p.back()))
        p.pop_back();
    return p;
}

std::string DisplayPath(const std::string& path)
{
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    std::string n = name;
    size_t i = 0;
    // Leading delimiters of name are dropped, so JoinPath("a", "/b") gives "a\b" with one
    // separator.
    while (i < n.size() && IsPathDelimiter(n[i]))
        ++i;
    return IncludeTrailingPathDelimiter(dir) + n.substr(i);
}

static size_t lastDelimiter(const std::string& path)
{
    const size_t p = path.find_last_of("\\/");
    return p;
}

std::string ExtractFileName(const std::string& path)
{
    const size_t p = lastDelimiter(path);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path)
{
    const size_t p = lastDelimiter(path);
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& path)
{
    const size_t p = lastDelimiter(path);
    if (p == std::string::npos)
        return std::string();
    // A delimiter in front only, as in "/x", gives the root "/" itself.
    if (p == 0)
        return path.substr(0, 1);
    return path.substr(0, p);
}

std::string ExtractFileExt(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    // The extension keeps its dot and only the last dot counts: "a.tar.gz" gives ".gz"; no dot
    // gives an empty text.
    const size_t d = name.rfind('.');
    return d == std::string::npos ? std::string() : name.substr(d);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    const size_t slash = lastDelimiter(path);
    const size_t d = path.rfind('.');
    // A dot before the last delimiter belongs to a folder, so "v1.2/file" gets ext appended whole.
    if (d == std::string::npos || (slash != std::string::npos && d < slash))
        return path + ext;
    return path.substr(0, d) + ext;
}

std::string ResolvePath(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // A path that exists as written is returned after the separator change alone.
    if (p.empty() || exists(p))
        return p;

    std::string result;
    size_t pos = 0;
    if (p[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string::npos)
            next = p.size();
        const std::string comp = p.substr(pos, next - pos);
        pos = next + 1;
        // Empty components from doubled or trailing separators are skipped.
        if (comp.empty()) {
            if (next == p.size())
                break;
            continue;
        }
        std::string candidate = result.empty() ? comp
            : (result.back() == '/' ? result + comp : result + '/' + comp);
        // A missing component is looked up in its parent (the current folder for a relative path),
        // the first match in readdir's order taking its place; "." and ".." stay as written. Once
        // a component is not found, the rest is copied unchanged. Example: "Data\Config.INI" with
        // data/config.ini on disk gives "data/config.ini".
        if (resolving && !exists(candidate) && comp != "." && comp != "..") {
            const std::string dir = result.empty() ? "." : result;
            bool found = false;
            if (DIR* d = ::opendir(dir.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    const std::string name = e->d_name;
                    if (name == "." || name == "..")
                        continue;
                    if (sameNameIgnoringCase(name, comp)) {
                        candidate = result.empty() ? name
                            : (result.back() == '/' ? result + name : result + '/' + name);
                        found = true;
                        break;
                    }
                }
                ::closedir(d);
            }
            if (!found)
                resolving = false;
        }
        result = candidate;
        if (next == p.size())
            break;
    }
    // A trailing separator of the input is kept on the result.
    if (!p.empty() && p.back() == '/' && (result.empty() || result.back() != '/'))
        result += '/';
    return result;
}
