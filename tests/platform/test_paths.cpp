/*
 * Tests the path helpers. ResolvePath maps a path written with backslashes and in any letter case
 * onto the spelling found on disk, and the name helpers split and rebuild paths given with either
 * separator.
 */
#include "platform/Paths.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::NewTempDir;
using testsupport::WriteFileText;

TEST(Paths, ResolvesComponentsWithoutRegardToCase)
{
    const std::string dir = NewTempDir();
    ::mkdir((dir + "Daten").c_str(), 0777);
    WriteFileText(dir + "Daten/Dokument.dbf", "x");

    // Each existing component is matched without case, and every backslash becomes '/'; a folder
    // or file that is not there keeps the spelling it was given.
    EXPECT_EQ(ResolvePath(dir + "DATEN\\DOKUMENT.DBF"), dir + "Daten/Dokument.dbf");
    EXPECT_EQ(ResolvePath(dir + "daten\\dokument.dbf"), dir + "Daten/Dokument.dbf");
    EXPECT_EQ(ResolvePath(dir + "Daten/Dokument.dbf"), dir + "Daten/Dokument.dbf");
    // A name still to be created keeps its spelling; its folder is resolved.
    EXPECT_EQ(ResolvePath(dir + "DATEN\\Neu.dbf"), dir + "Daten/Neu.dbf");
    EXPECT_EQ(ResolvePath(dir + "Fehlt\\Neu.dbf"), dir + "Fehlt/Neu.dbf");
}

TEST(Paths, NameParts)
{
    struct Case {
        std::string path, name, dir, ext, changed;
    };
    // A dot in a folder name is not an extension, so 'a.b/c' has none and ChangeFileExt appends
    // '.log'.
    const Case cases[] = {
        {"C:\\x\\Scanlist.bin", "Scanlist.bin", "C:\\x", ".bin", "C:\\x\\Scanlist.log"},
        {"/a/b/lumtrek", "lumtrek", "/a/b", "", "/a/b/lumtrek.log"},
        {"a.b/c", "c", "a.b", "", "a.b/c.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(ChangeFileExt(c.path, ".log"), c.changed) << c.path;
    }
    // A backslash is inserted only when the folder does not already end in a separator, and
    // separators inside the second part are left alone.
    EXPECT_EQ(JoinPath("FIBU", "KST.DBF"), "FIBU\\KST.DBF");
    EXPECT_EQ(JoinPath("/data/", "FIBU\\KST.DBF"), "/data/FIBU\\KST.DBF");
}
