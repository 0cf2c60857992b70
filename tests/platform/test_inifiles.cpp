/*
 * Tests the ini reader and writer through text round trips. FromText loads a string through a
 * memory stream, each test reads or writes typed values, and Text() shows the exact bytes that
 * would be saved. The tests require that untouched lines keep their place and spelling while every
 * line end becomes CR LF. They also require that section and key names match without case, with
 * the first occurrence winning, and that each typed read falls back to its default on text it
 * cannot parse. The disk tests cover finding a file by a name in another case, and that a failed
 * UpdateFile leaves what was on disk unchanged.
 */
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/IniFiles.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::NewTempDir;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

namespace {

// Loads an ini from raw text without touching the disk; the bytes go in as they are, so tests can
// feed mixed line ends, a byte-order mark or bytes that are not UTF-8.
TIniFile FromText(const std::string& text)
{
    TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    TIniFile ini;
    ini.LoadFromStream(stream);
    return ini;
}

} // namespace

TEST(IniFile, KeepsWhatNobodyReadsInItsPlaceAndWritesCrLf)
{
    // LF and CR LF mixed, a comment, a value with ";" and a backslash path,
    // a section nobody knows, no final line break.
    TIniFile ini = FromText("; Lumtrek\n"
                            "[config]\r\n"
                            "KeldoDataPath=C:\\Keldo\\daten\\\r\n"
                            "Unknown = a;b;c\n"
                            "\n"
                            "[Other]\n"
                            "X=1");
    // Spaces around '=' are dropped on read ("Unknown = a;b;c" gives "a;b;c"), while semicolons
    // and a trailing backslash inside a value are kept.
    EXPECT_EQ(ini.ReadString("config", "KeldoDataPath", "?"), "C:\\Keldo\\daten\\");
    EXPECT_EQ(ini.ReadString("config", "Unknown", "?"), "a;b;c");

    // An existing key is rewritten in place, a new key is added to its section, rewriting X with
    // its current value leaves that line as it was, and an unknown section is appended after a
    // blank line.
    ini.WriteString("config", "KeldoDataPath", "D:\\x\\");
    ini.WriteString("config", "OldItems", "30");
    ini.WriteString("Other", "X", "1");
    ini.WriteString("Pausen", "P11enable", "1");
    // Untouched lines keep their original spacing, the last line gains CR LF although it had no
    // break, and OldItems lands after the section's last key but before its blank line.
    EXPECT_EQ(ini.Text(), "; Lumtrek\r\n"
                          "[config]\r\n"
                          "KeldoDataPath=D:\\x\\\r\n"
                          "Unknown = a;b;c\r\n"
                          "OldItems=30\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "X=1\r\n"
                          "\r\n"
                          "[Pausen]\r\n"
                          "P11enable=1\r\n");
}

TEST(IniFile, NamesCompareWithoutCaseAndTheFirstOfTwiceCounts)
{
    // Two keys that differ only in case, and a second section spelled [CONFIG]. Lookups ignore
    // case and stop at the first match, so OldItems under the later section is never seen.
    TIniFile ini = FromText("[Config]\r\nautoreadmanual=0\r\nAutoReadManual=1\r\n[CONFIG]\r\nOldItems=7\r\n");
    EXPECT_TRUE(ini.SectionExists("config"));
    EXPECT_TRUE(ini.ValueExists("CONFIG", "AUTOREADMANUAL"));
    EXPECT_FALSE(ini.ValueExists("config", "OldItems"));
    // autoreadmanual=0 comes first, so the later AutoReadManual=1 has no effect and ReadBool gives
    // false.
    EXPECT_FALSE(ini.ReadBool("config", "AutoReadManual", true));

    // Only the first matching line is rewritten, and it keeps its own spelling; the duplicate key
    // and the second section stay as they were.
    ini.WriteString("config", "AUTOREADMANUAL", "1");
    EXPECT_EQ(ini.Text(), "[Config]\r\nautoreadmanual=1\r\nAutoReadManual=1\r\n[CONFIG]\r\nOldItems=7\r\n");
}

TEST(IniFile, ValuesOfEachKind)
{
    TIniFile ini = FromText("[s]\r\n"
                            "Int=-42\r\nHex=$10\r\nWord=zehn\r\nBig=99999999999\r\n"
                            "B1=1\r\nB1x=1abc\r\nB0=0\r\nBWord=ja\r\nBEmpty=\r\n"
                            "DT=30.12.1899 09:15:30\r\nDMidnight=30.12.1899\r\nDBad=gestern\r\n"
                            "T=07:30:00\r\nTBad=25:00:00\r\n");
    // Only plain decimal text that fits counts. '$10', a word and the out-of-range 99999999999 all
    // give the default 5, just as a missing key does.
    EXPECT_EQ(ini.ReadInteger("s", "Int", 5), -42);
    EXPECT_EQ(ini.ReadInteger("s", "Hex", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "Word", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "Big", 5), 5);
    EXPECT_EQ(ini.ReadInteger("s", "Missing", 5), 5);

    // '1abc' reads as true and 'ja' as false. An empty value with default true reads as true, the
    // same as a missing key.
    EXPECT_TRUE(ini.ReadBool("s", "B1", false));
    EXPECT_TRUE(ini.ReadBool("s", "B1x", false));
    EXPECT_FALSE(ini.ReadBool("s", "B0", true));
    EXPECT_FALSE(ini.ReadBool("s", "BWord", true));
    EXPECT_TRUE(ini.ReadBool("s", "BEmpty", true));
    EXPECT_TRUE(ini.ReadBool("s", "Missing", true));

    // Dates are day.month.year, and 30.12.1899 is day 0, so DT holds only the time fraction. A
    // date alone reads as midnight, 0.0, and unparseable text gives the default -1.
    EXPECT_EQ(ini.ReadDateTime("s", "DT", -1), EncodeTime(9, 15, 30, 0));
    EXPECT_EQ(ini.ReadDateTime("s", "DMidnight", -1), 0.0);
    EXPECT_EQ(ini.ReadDateTime("s", "DBad", -1), -1.0);
    EXPECT_EQ(ini.ReadTime("s", "T", -1), EncodeTime(7, 30, 0, 0));
    // 25:00:00 is out of range, so the default is returned.
    EXPECT_EQ(ini.ReadTime("s", "TBad", -1), -1.0);

    // On the writing side, booleans become 1 or 0 and times use HH:MM:SS. A date-time on day 0
    // still carries its date, and at midnight it is written without a time part.
    TIniFile out;
    out.WriteInteger("s", "I", -7);
    out.WriteBool("s", "B", true);
    out.WriteBool("s", "C", false);
    out.WriteDateTime("s", "D", EncodeTime(12, 0, 5, 0));
    out.WriteDateTime("s", "M", 0);
    out.WriteTime("s", "T", EncodeTime(8, 5, 0, 0));
    // Each CR and LF in a value becomes a space, giving "a  [x]", so a value cannot start a new
    // line or a new section.
    out.WriteString("s", "Broken", "a\r\n[x]");
    EXPECT_EQ(out.Text(), "[s]\r\nI=-7\r\nB=1\r\nC=0\r\nD=30.12.1899 12:00:05\r\nM=30.12.1899\r\nT=08:05:00\r\n"
                          "Broken=a  [x]\r\n");
}

TEST(IniFile, NewKeysGoAfterTheSectionsLastLineBeforeItsBlankLines)
{
    // Section [a] ends in two blank lines before [b]; the new key goes right after the comment
    // line, and the blank lines still separate the sections.
    TIniFile ini = FromText("[a]\r\n; only a comment\r\n\r\n\r\n[b]\r\nk=v\r\n");
    ini.WriteString("a", "new", "1");
    EXPECT_EQ(ini.Text(), "[a]\r\n; only a comment\r\nnew=1\r\n\r\n\r\n[b]\r\nk=v\r\n");
}

TEST(IniFile, Utf8AsStoredAndTheByteOrderMarkKept)
{
    // Begins with the UTF-8 byte-order mark and holds one valid UTF-8 value and one lone high
    // byte; both read back as stored, and Text() reproduces the input byte for byte.
    const std::string text = "\xEF\xBB\xBF[config]\r\nKommenScan=K\xC3\xBC\r\nLatin=\xFC\r\n";
    TIniFile ini = FromText(text);
    EXPECT_EQ(ini.ReadString("config", "KommenScan", ""), "K\xC3\xBC");
    EXPECT_EQ(ini.ReadString("config", "Latin", ""), "\xFC");
    EXPECT_EQ(ini.Text(), text);
}

TEST(IniFile, FileOnDisk)
{
    const std::string dir = NewTempDir("ini");
    const std::string name = dir + "Lumtrek.ini";

    // A file that does not exist gives an empty ini, and nothing is written until UpdateFile.
    TIniFile missing(name);
    EXPECT_FALSE(missing.SectionExists("config"));
    missing.WriteString("config", "OldItems", "30");
    missing.UpdateFile();
    EXPECT_EQ(ReadFileText(name), "[config]\r\nOldItems=30\r\n");

    // Found by a name in another letter case, and written back under its own.
    TIniFile again(dir + "LUMTREK.INI");
    EXPECT_EQ(again.ReadInteger("CONFIG", "olditems", 0), 30);
    again.WriteInteger("config", "OldItems", 31);
    again.UpdateFile();
    // Reading back through the first spelling shows that the update replaced that file rather than
    // adding a second one.
    EXPECT_EQ(ReadFileText(name), "[config]\r\nOldItems=31\r\n");
}

TEST(IniFile, AFailedWriteKeepsTheOldFile)
{
    // A folder under the target's name: the rename over it fails.
    const std::string dir = NewTempDir("inifail");
    // A directory occupies the target name, so UpdateFile cannot replace it; the file inside shows
    // the directory was left untouched.
    ASSERT_EQ(::mkdir((dir + "Lumtrek.ini").c_str(), 0777), 0);
    WriteFileText(dir + "Lumtrek.ini/keep", "x");
    TIniFile ini(dir + "Lumtrek.ini");
    ini.WriteString("config", "OldItems", "30");
    EXPECT_THROW(ini.UpdateFile(), EFilerError);
    EXPECT_EQ(ReadFileText(dir + "Lumtrek.ini/keep"), "x");

    // The rename fails, the temporary file is gone.
    const std::string file = dir + "old.ini";
    WriteFileText(file, "[config]\r\nOldItems=1\r\n");
    // The folder part of this path is a regular file, so the update must fail and leave that
    // file's content unchanged.
    TIniFile through(file + "/sub.ini");
    through.WriteString("config", "OldItems", "2");
    EXPECT_THROW(through.UpdateFile(), EFilerError);
    EXPECT_EQ(ReadFileText(file), "[config]\r\nOldItems=1\r\n");
}

TEST(IniFile, AReadThatFailsRaises)
{
    // The second argument limits how many bytes can be read, here 10 of the 23-byte text. Loading
    // stops partway and must raise EReadError rather than yield a truncated ini.
    TFailingStream stream(-1, 10);
    const std::string text = "[config]\r\nOldItems=30\r\n";
    stream.Inner().Bytes().assign(text.begin(), text.end());
    TIniFile ini;
    EXPECT_THROW(ini.LoadFromStream(stream), EReadError);
}
