/*
 * Checks the log file: its name in the process folder, lines of German date, time, level word and
 * text ending in CR LF, and the lines that stream setup and teardown add. The last test shows a
 * line that cannot be written going to standard output. SetFixedNow pins the clock for stamped
 * lines and is reset to nullopt afterwards.
 */
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

// Splits on CR LF. A tail without CR LF is kept with a marker, so a missing line end shows up in
// the comparison.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

} // namespace

TEST(LogFile, StartAndEndLinesWithGermanDateTime)
{
    // With the clock fixed, the creation, setup, user and teardown lines all carry the same stamp.
    SetFixedNow(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 0));
    InitQelStreams();
    Log("between");
    FinalizeQelStreams();
    SetFixedNow(std::nullopt);

    EXPECT_EQ(LogFileName(), testsupport::ProcessFolder() + "lumtrek.log");
    const auto l = lines(testsupport::ReadFileText(LogFileName()));
    EXPECT_EQ(l, (std::vector<std::string>{
                     "05.03.2026 14:07:09 - INFO - Logfile angelegt",
                     "05.03.2026 14:07:09 - INFO - qelstreams initialization",
                     "05.03.2026 14:07:09 - INFO - between",
                     "05.03.2026 14:07:09 - INFO - qelstreams finalization",
                     "05.03.2026 14:07:09 - INFO - qelstreams finalization done",
                 }));
}

TEST(LogFile, MidnightKeepsItsTime)
{
    // A date with no time part, so the stamp must still show 00:00:00.
    SetFixedNow(EncodeDate(2026, 3, 5));
    CreateLogFile();
    SetFixedNow(std::nullopt);
    EXPECT_EQ(testsupport::ReadFileText(LogFileName()), "05.03.2026 00:00:00 - INFO - Logfile angelegt\r\n");
}

TEST(LogFile, RecreatedAtStartAndLevels)
{
    // Old content is replaced on creation. Levels 0, 2 and 3 are written as DEBUG, WARNUNG and
    // FEHLER.
    testsupport::WriteFileText(LogFileName(), "old content\r\n");
    CreateLogFile();
    Log("d", 0);
    Log("w", 2);
    Log("f", 3);
    const auto l = lines(testsupport::ReadFileText(LogFileName()));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_NE(l[0].find(" - INFO - Logfile angelegt"), std::string::npos);
    EXPECT_NE(l[1].find(" - DEBUG - d"), std::string::npos);
    EXPECT_NE(l[2].find(" - WARNUNG - w"), std::string::npos);
    EXPECT_NE(l[3].find(" - FEHLER - f"), std::string::npos);
}

TEST(LogFile, MissingFileIsReportedOnStandardOutput)
{
    SetFixedNow(EncodeDate(2026, 12, 16) + EncodeTime(6, 5, 0, 0));
    CreateLogFile();
    ::unlink(LogFileName().c_str());
    testing::internal::CaptureStdout();
    Log("lost line");
    const std::string out = testing::internal::GetCapturedStdout();
    SetFixedNow(std::nullopt);
    EXPECT_EQ(out, "Fehler beim speichern des Startlogs EInOutError, Message File not found, wanna write "
                   "16.12.2026 06:05:00 - INFO - lost line\n");
    EXPECT_NE(access(LogFileName().c_str(), F_OK), 0); // stays missing until the next start
}
