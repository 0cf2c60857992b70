// The program's log file: its name beside the executable, its recreation at
// start, and the appending of one line.

#include "persistence/qelStreams.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>

// --- log file --------------------------------------------------------------

const char* const LogLevelNames[4] = {"DEBUG", "INFO", "WARNUNG", "FEHLER"};

std::string LogFileName()
{
    return ChangeFileExt(ExecutablePath(), ".log");
}

namespace {

EInOutError ioError(int err)
{
    switch (err) {
    case ENOENT: return EInOutError("File not found", 2);
    case EACCES: return EInOutError("Access denied", 5);
    case ENOSPC: return EInOutError("Disk full", 112);
    default: return EInOutError(SysErrorMessage(err), err);
    }
}

void appendLine(const std::string& path, const std::string& line)
{
    // Append mode on an existing file only, as the log is recreated at start.
    TFileHandle log(ResolvePath(path), TFileHandle::ofWrite | TFileHandle::ofAppend);
    if (!log.IsOpen())
        throw ioError(log.OpenError());
    const std::string data = line + "\r\n";
    size_t done = 0;
    int err = log.Write(data.data(), data.size(), done);
    if (err == 0 && done < data.size())
        err = ENOSPC;
    const int closed = log.Close();
    if (err == 0)
        err = closed;
    if (err)
        throw ioError(err);
}

} // namespace

void Log(const std::string& text, uint8_t level)
{
    const char* levelName = level < 4 ? LogLevelNames[level] : "";
    // Short date and long time, the time also at midnight.
    const TFormatSettings& fs = DefaultFormatSettings();
    const std::string stamp = FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, Now(), fs);
    const std::string line = stamp + " - " + levelName + " - " + text;
    try {
        appendLine(LogFileName(), line);
    } catch (const Exception& e) {
        std::printf("Fehler beim speichern des Startlogs %s, Message %s, wanna write %s\n", e.ClassName(),
                    e.Message().c_str(), line.c_str());
        std::fflush(stdout);
    }
}

void CreateLogFile()
{
    const std::string path = ResolvePath(LogFileName());
    if (const int err = UnlinkFile(path); err != 0 && err != ENOENT)
        throw ioError(err);
    TFileHandle log(path, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
    if (!log.IsOpen())
        throw ioError(log.OpenError());
    log.Close();
    Log("Logfile angelegt", 1);
}
