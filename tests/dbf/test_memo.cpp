/*
 * Exercises the table's memo store, a .DBT file beside the table and named like it, which holds
 * copies of other files. Each saved file becomes a 20-byte block header followed by the file's
 * bytes, appended in call order. The tests compare that layout byte for byte with blockHeader,
 * load blocks back into files, erase them and check what the Recorder captures. Store gives each
 * test a temp folder holding a one-field table whose name is set but never opened.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace dbftest;
using testsupport::NewTempDir;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::WriteFileBytes;
using testsupport::WriteFileText;
using Lines = std::vector<std::string>;

namespace {

// 2024-03-05 10:00:16 as a file-date stamp.
const auto kStamp = static_cast<int32_t>((44u << 25) | (3u << 21) | (5u << 16) | (10u << 11) | 8u);

// Bytes 0–3 hold recNo little-endian and 4–6 the first three letters of ext, with zeros after a
// shorter one. Byte 7 holds the flag, 8–9 the low 16 bits of size, 10–11 stay zero, and 12–19 hold
// the raw bytes of time in host order.
std::vector<uint8_t> blockHeader(int32_t recNo, const std::string& ext, uint8_t flag, int32_t size, double time)
{
    std::vector<uint8_t> h(20, 0);
    const auto u = static_cast<uint32_t>(recNo);
    h[0] = static_cast<uint8_t>(u);
    h[1] = static_cast<uint8_t>(u >> 8);
    h[2] = static_cast<uint8_t>(u >> 16);
    h[3] = static_cast<uint8_t>(u >> 24);
    std::memcpy(&h[4], ext.data(), std::min<size_t>(3, ext.size()));
    h[7] = flag;
    h[8] = static_cast<uint8_t>(size);
    h[9] = static_cast<uint8_t>(size >> 8);
    std::memcpy(&h[12], &time, 8);
    return h;
}

struct Store {
    std::string dir;
    TqzDBF dbf;
    Recorder rec;
    Store()
    {
        dir = NewTempDir();
        ::mkdir((dir + "Daten").c_str(), 0777);
        Table t;
        t.fields = {{"A", 'C', 1}};
        t.Write(dir + "Daten/AKTE.DBF");
        rec.Attach(dbf, false);
        // The folder is named "DATEN" with a backslash while it exists as "Daten", yet the store
        // is expected in Daten/AKTE.DBT.
        dbf.SetFileName(dir + "DATEN\\AKTE.DBF");   // not opened: the store needs no open table
    }
    // Stamps the new file with kStamp, so a later load can be checked for bringing that date back.
    std::string file(const std::string& name, const std::string& text)
    {
        WriteFileText(dir + name, text);
        EXPECT_EQ(FileSetDate(dir + name, kStamp), 0);
        return dir + name;
    }
};

} // namespace

TEST(DbfMemo, RoundTripWithTheStoredExtension)
{
    Store s;
    EXPECT_TRUE(s.dbf.SaveFileToMemo(4, s.file("Brief.txt", "Hallo")));
    EXPECT_TRUE(s.dbf.SaveFileToMemo(5, s.file("bild.jpeg", "JPEG!")));

    // The store lies beside the table, named like it.
    const double time = EncodeDateTime(2024, 3, 5, 10, 0, 16, 0);
    // Record 4's block has extension "txt", flag 1 for a live block and size 5 for "Hallo",
    // followed by those five bytes.
    std::vector<uint8_t> expected = blockHeader(4, "txt", 1, 5, time);
    for (char c : std::string("Hallo"))
        expected.push_back(static_cast<uint8_t>(c));
    // The four-letter "jpeg" does not fit the three extension bytes, so this block is expected
    // with an empty extension.
    const auto second = blockHeader(5, "", 1, 5, time);
    expected.insert(expected.end(), second.begin(), second.end());
    for (char c : std::string("JPEG!"))
        expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(ReadFileBytes(s.dir + "Daten/AKTE.DBT"), expected);

    std::string out = s.dir + "kopie.dat";
    // LoadMemoToFile replaces out's extension with the stored one, turning kopie.dat into
    // kopie.txt, and gives the file the stored date.
    EXPECT_TRUE(s.dbf.LoadMemoToFile(4, out));
    EXPECT_EQ(out, s.dir + "kopie.txt");
    EXPECT_EQ(ReadFileText(out), "Hallo");
    EXPECT_EQ(FileAge(out), kStamp);

    // A four-letter extension comes back as a lone dot.
    out = s.dir + "x.png";
    EXPECT_TRUE(s.dbf.LoadMemoToFile(5, out));
    EXPECT_EQ(out, s.dir + "x.");
    EXPECT_EQ(ReadFileText(out), "JPEG!");
    EXPECT_EQ(s.rec.Take(), Lines{});
}

TEST(DbfMemo, LookUpFindsTheFirstBlockWhateverItsFlag)
{
    Store s;
    EXPECT_TRUE(s.dbf.SaveFileToMemo(0, s.file("a.txt", "first")));
    // Erasing clears the flag byte at offset 7 of the first block but leaves the block in place.
    EXPECT_TRUE(s.dbf.EraseMemo(0));
    EXPECT_EQ(ReadFileBytes(s.dir + "Daten/AKTE.DBT")[7], 0);
    // This second save for record 0 appends a new block after the erased one.
    EXPECT_TRUE(s.dbf.SaveFileToMemo(0, s.file("b.txt", "second")));
    std::string out = s.dir + "out.txt";
    EXPECT_TRUE(s.dbf.LoadMemoToFile(0, out));
    EXPECT_EQ(ReadFileText(out), "first");

    // Not found, and nothing answered for -1 before a block was read.
    out = s.dir + "none.txt";
    EXPECT_FALSE(s.dbf.LoadMemoToFile(7, out));
    EXPECT_FALSE(s.dbf.LoadMemoToFile(-1, out));
    EXPECT_FALSE(s.dbf.EraseMemo(7));
    EXPECT_EQ(out, s.dir + "none.txt");
    EXPECT_FALSE(FileExists(out));
    // A missing source file: False, nothing reported.
    EXPECT_FALSE(s.dbf.SaveFileToMemo(1, s.dir + "missing.txt"));
    EXPECT_EQ(s.rec.Take(), Lines{});
}

TEST(DbfMemo, Failures)
{
    Store s;
    std::string out = s.dir + "o.txt";
    // No store yet.
    EXPECT_FALSE(s.dbf.LoadMemoToFile(0, out));
    EXPECT_FALSE(s.dbf.EraseMemo(0));
    EXPECT_EQ(s.rec.Take(), (Lines{"error Error of memo opening", "error Error of memo opening"}));

    // A stored extension that would leave the folder is refused.
    for (const std::string ext : {"/..", "..", "a/b", "\\x"}) {
        auto block = blockHeader(3, ext, 1, 1, 45356.0);
        block.push_back('x');
        WriteFileBytes(s.dir + "Daten/AKTE.DBT", block);
        out = s.dir + "o.txt";
        EXPECT_FALSE(s.dbf.LoadMemoToFile(3, out)) << ext;
        EXPECT_EQ(s.rec.Take(), Lines{"error Error of memo opening"}) << ext;
    }
    // The temp folder still holds only Daten, so no output file was written for any refused
    // extension.
    EXPECT_EQ(FindFiles(s.dir + "*").size(), 1u);

    // A store that cannot be made (its folder is a file).
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    // AKTE.DBF is a file, so the store's path beneath it cannot be created.
    dbf.SetFileName(s.dir + "Daten/AKTE.DBF/t.dbf");
    EXPECT_FALSE(dbf.SaveFileToMemo(0, s.file("a.txt", "a")));
    EXPECT_EQ(rec.Take(), Lines{"error Error of memo opening"});
}
