/*
 * Tests how the scanner library is bound into the Csp2Api table: a complete load, reloading, a
 * library missing one export, unloading without any library, which file name in the program folder
 * is taken, and the error texts of result codes. Each test runs in the fixture's own program
 * folder. Entries lists the table's fields in record order through the CSP2_ENTRY_POINTS list, and
 * IsMapped asks the dynamic loader whether a file is still in the process. Together they check
 * both what the table holds and whether each unload really released the library.
 */
#include "tests/scanner/ScannerFixture.h"

#include <dlfcn.h>

#include <ostream>
#include <vector>

namespace {

struct TEntry {
    const char* Name;
    void* Address;
};

// Every entry of the table in record order, with the name it is resolved under.
std::vector<TEntry> Entries(const TCsp2Api& api)
{
    std::vector<TEntry> e;
// CSP2_ENTRY_POINTS expands this macro once per entry. #name turns the field name into the text it
// is checked against; the number and type are not used here.
#define CSP2_LIST_ENTRY(no, name, type) e.push_back({#name, reinterpret_cast<void*>(api.name)});
    CSP2_ENTRY_POINTS(CSP2_LIST_ENTRY)
#undef CSP2_LIST_ENTRY
    return e;
}

// True while the file is mapped into the process (loaded by anyone).
bool IsMapped(const std::string& path)
{
    // With RTLD_NOLOAD, dlopen never loads anything. It returns a handle only for a file already
    // mapped, and that handle counts as a reference, so it is closed again at once to leave the
    // count unchanged.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

void ExpectAllNil()
{
    EXPECT_EQ(Csp2Api.Csp2Handle, nullptr);
    for (const TEntry& e : Entries(Csp2Api))
        EXPECT_EQ(e.Address, nullptr) << e.Name;
}

using Csp2LoadTest = ScannerLibraryTest;

TEST_F(Csp2LoadTest, CompleteLibraryResolvesAll37EntriesUnderTheirNames)
{
    const std::string lib = Install(CSP2SIM_LIBRARY);
    ASSERT_TRUE(LoadCsp2Library());
    ASSERT_NE(Csp2Api.Csp2Handle, nullptr);
    const auto entries = Entries(Csp2Api);
    // The count, together with the first and last names, pins the record order.
    ASSERT_EQ(entries.size(), size_t(Csp2EntryCount));
    EXPECT_EQ(std::string(entries.front().Name), "csp2Init");
    EXPECT_EQ(std::string(entries.back().Name), "csp2SetMultiParam");
    for (const TEntry& e : entries) {
        EXPECT_NE(e.Address, nullptr) << e.Name;
        // Comparing against a lookup by the same name shows that each field holds its own symbol
        // and not a neighbour's.
        EXPECT_EQ(e.Address, GetProcAddress(Csp2Api.Csp2Handle, e.Name)) << e.Name;
    }
    EXPECT_TRUE(IsMapped(lib));

    UnloadCsp2Library();
    ExpectAllNil();
    // The file goes away only if the loader held the sole reference and gave it up.
    EXPECT_FALSE(IsMapped(lib));
}

TEST_F(Csp2LoadTest, SecondLoadReleasesTheFirst)
{
    const std::string lib = Install(CSP2SIM_LIBRARY);
    ASSERT_TRUE(LoadCsp2Library());
    ASSERT_TRUE(LoadCsp2Library());
    EXPECT_NE(Csp2Api.csp2InitEx, nullptr);
    // One release must drop the last reference: the first load is gone already.
    UnloadCsp2Library();
    EXPECT_FALSE(IsMapped(lib));
}

TEST_F(Csp2LoadTest, LibraryLackingOneExportFailsButStaysLoadedUntilUnloaded)
{
    const std::string lib = Install(CSP2SIM_MISSING_LIBRARY);
    // A missing export makes the load fail, yet the handle and every symbol found stay set until
    // UnloadCsp2Library.
    EXPECT_FALSE(LoadCsp2Library());
    EXPECT_NE(Csp2Api.Csp2Handle, nullptr);
    EXPECT_TRUE(IsMapped(lib));
    for (const TEntry& e : Entries(Csp2Api)) {
        if (std::string(e.Name) == "csp2TimeStamp2Str")
            EXPECT_EQ(e.Address, nullptr);
        else
            EXPECT_NE(e.Address, nullptr) << e.Name; // found ones stay set, also those after the gap
    }

    UnloadCsp2Library();
    ExpectAllNil();
    EXPECT_FALSE(IsMapped(lib));
}

TEST_F(Csp2LoadTest, LoadAfterAnIncompleteLoadReleasesIt)
{
    const std::string lib = Install(CSP2SIM_MISSING_LIBRARY);
    EXPECT_FALSE(LoadCsp2Library());
    // The second, also failing, load must release the first handle. Otherwise the single unload
    // below would leave the file mapped.
    EXPECT_FALSE(LoadCsp2Library());
    UnloadCsp2Library();
    EXPECT_FALSE(IsMapped(lib));
}

TEST_F(Csp2LoadTest, MissingLibraryLeavesEverythingNil)
{
    EXPECT_FALSE(LoadCsp2Library());
    ExpectAllNil();
    UnloadCsp2Library(); // harmless without a library
    ExpectAllNil();
}

TEST_F(Csp2LoadTest, UnloadWithoutLoadClearsStaleEntries)
{
    // Plants a non-null value that is never called. Unload has no handle to release here, but it
    // must still clear every entry.
    Csp2Api.csp2Init = reinterpret_cast<TCsp2Proc>(&ExpectAllNil);
    UnloadCsp2Library();
    ExpectAllNil();
}

// Which file in the program folder the loader takes for "csp2ex.dll".
struct TLookupCase {
    const char* Complete;   // name of the complete library, or nullptr
    const char* Incomplete; // name of the library lacking an export, or nullptr
    bool Loaded;            // LoadCsp2Library's result
    const char* Label;
};

// Lets googletest show a case by its label in test output.
void PrintTo(const TLookupCase& c, std::ostream* os)
{
    *os << c.Label;
}

class Csp2LookupTest : public ScannerLibraryTest, public ::testing::WithParamInterface<TLookupCase> {};

// The complete and the incomplete library may both be installed under different names. The result
// then shows which one the loader took: true for the complete one, false for the other.
TEST_P(Csp2LookupTest, FindsTheLibraryInTheProgramFolder)
{
    const TLookupCase& c = GetParam();
    if (c.Complete)
        Install(CSP2SIM_LIBRARY, c.Complete);
    if (c.Incomplete)
        Install(CSP2SIM_MISSING_LIBRARY, c.Incomplete);
    EXPECT_EQ(LoadCsp2Library(), c.Loaded);
}

// The cases show that names are matched without regard to case. "csp2ex.dll" wins over
// "libcsp2ex.so": in DllFirstIncomplete the incomplete library under the .dll name is taken and
// the load fails. A name of neither form, as in OtherName, is not found.
INSTANTIATE_TEST_SUITE_P(Names, Csp2LookupTest,
    ::testing::Values(
        TLookupCase{.Complete = "csp2ex.dll", .Incomplete = nullptr, .Loaded = true, .Label = "AsAskedFor"},
        TLookupCase{.Complete = "libcsp2ex.so", .Incomplete = nullptr, .Loaded = true, .Label = "PlatformName"},
        TLookupCase{.Complete = "CSP2EX.DLL", .Incomplete = nullptr, .Loaded = true, .Label = "UpperCase"},
        TLookupCase{.Complete = "libCsp2Ex.so", .Incomplete = nullptr, .Loaded = true, .Label = "MixedCase"},
        // The name as asked for comes before the platform's own form of it.
        TLookupCase{.Complete = "csp2ex.dll", .Incomplete = "libcsp2ex.so", .Loaded = true, .Label = "DllFirst"},
        TLookupCase{.Complete = "libcsp2ex.so", .Incomplete = "csp2ex.dll", .Loaded = false, .Label = "DllFirstIncomplete"},
        TLookupCase{.Complete = "csp2ex.so", .Incomplete = nullptr, .Loaded = false, .Label = "OtherName"}),
    [](const ::testing::TestParamInfo<TLookupCase>& info) { return std::string(info.param.Label); });

TEST(Csp2ErrorTextTest, TextsOfTheResultCodes)
{
    // Codes without a text of their own are expected as "unbekannter Fehler (n)" with the code in
    // decimal. The smallest int32 is written as -2147483647 - 1 because the literal 2147483648
    // does not fit in an int.
    const struct {
        int32_t Code;
        const char* Text;
    } cases[] = {
        {0, "Kein Fehler"},
        {-1, "Kommunikationsfehler"},
        {-2, "ungültiger Parameter"},
        {-3, "Setup Fehler"},
        {-4, "ungültige Kommandonummer"},
        {-7, "CRC Fehler"},
        {-8, "Empfangszeichen Fehler"},
        {-9, "allgemeiner Fehler"},
        {2, "Datei nicht gefunden"},
        {5, "Zugriff verweigert"},
        {-5, "unbekannter Fehler (-5)"},
        {-6, "unbekannter Fehler (-6)"},
        {1, "unbekannter Fehler (1)"},
        {-2147483647 - 1, "unbekannter Fehler (-2147483648)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Csp2ErrorText(c.Code), c.Text) << c.Code;
}

} // namespace
