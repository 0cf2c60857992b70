// The ready sample folder the build makes works wherever a copy of it lies.

#include "tests/app/AppTestSupport.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/Csp2Api.h"
#include "core/zetypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The run script names the simulated scanners of the folder it runs on.
class SampleFolderTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ::setenv("LUMTREK_CSP2SIM_DIR", (Folder + "csp2sim/").c_str(), 1);
        ::unsetenv("LUMTREK_REGISTRY_FILE");
    }
    void TearDown() override
    {
        UnloadCsp2Library();
        ::unsetenv("LUMTREK_CSP2SIM_DIR");
        AppTest::TearDown();
    }
};

// Size and time of every file below dir, by relative path.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const fs::path& dir)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// Starts the program in a folder, as the run script does, and goes back at the end.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : FPrevious(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(FPrevious); }

private:
    fs::path FPrevious;
};

} // namespace

TEST_F(SampleFolderTest, ACopyRunsOnItsOwnPayrollDataAndWritesNothingOutsideIt)
{
    const fs::path sample = LUMTREK_BINARY_DIR "/sample-folder";
    ASSERT_TRUE(fs::exists(sample / "Lumtrek.ini"));
    const auto original = Listing(sample);
    fs::copy(sample, Folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copy's own document list: a subject the original does not hold.
    apptest::WriteDbf(Folder + "Keldo/DATEN/DOKUMENT.DBF",
                      {{"NAME", 12}, {"POSTAUSDAT", 8}, {"KUNDESUCH", 30}, {"BETREFF", 40}},
                      {{"PY04711", "", "Kunde der Kopie", "Dach der Kopie"}});

    InFolder start(Folder);
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(Dialogs->MessageTexts(), std::vector<std::string>{});
    form.btnReadScannerClick(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts(), std::vector<std::string>{"Es wurden die Daten aus 2 Scannern ausgelesen"});
    ASSERT_GE(BookingList->Count(), 1);
    const PVirtualNode first = form.BuchTree->GetFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(form.BuchTree->Text(first, 1), "P4711/24");
    EXPECT_EQ(form.BuchTree->Text(first, 8), "Dach der Kopie");
    EXPECT_EQ(form.BuchTree->Text(first, 9), "Kunde der Kopie");
    ASSERT_TRUE(CloseMainForm());

    EXPECT_TRUE(fs::exists(Folder + "Scanlist.bin"));
    EXPECT_EQ(Listing(sample), original);
}
