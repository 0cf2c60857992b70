// The payroll package's master data: cost centres, cost types and staff read
// on the GUI thread, the documents read by the loader thread and handed over.

#include "tests/app/AppTestSupport.h"

#include "app/KeldoData.h"
#include "controls/ZdEdit.h"
#include "core/zetypes.h"
#include "dbf/qzDbf.h"
#include "platform/Files.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/gui/Deferred.h"
#include "tests/common/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

class KeldoTest : public apptest::AppTest {
protected:
    void TearDown() override
    {
        if (Form)
            WaitForLoaders();
        AppTest::TearDown();
    }

    // Starts the window over the data directory dir (DataDir when empty) and
    // waits for its loader.
    TVazerirurezid_Mainform& Start(const std::string& dir = {})
    {
        WriteIni("[config]\r\nKeldoDataPath=" + (dir.empty() ? DataDir : dir) + "\r\nAutoReadManual=0\r\n");
        TVazerirurezid_Mainform& form = CreateMainForm();
        WaitForLoaders();
        return form;
    }

    // Loads from dir again and waits until every loader has ended.
    void Load(const std::string& dir)
    {
        Form->edKeldoDataPath->SetText(dir);
        Form->LoadKeldoData();
        WaitForLoaders();
    }

    void WaitForLoaders()
    {
        QElapsedTimer timer;
        timer.start();
        while (Form->FKeldoKeeper && Form->FKeldoKeeper->LoaderCount() > 0 && timer.elapsed() < 10000)
            ProcessMessages();
        FlushDeferredCalls();
        ASSERT_TRUE(!Form->FKeldoKeeper || Form->FKeldoKeeper->LoaderCount() == 0) << "the loader did not end";
    }

    static Lines Kst(const TKstList* list)
    {
        Lines out;
        for (int i = 0; list && i < list->Count(); ++i)
            out.push_back(list->GetItem(i)->Number + "|" + list->GetItem(i)->Name);
        return out;
    }

    static Lines Staff()
    {
        Lines out;
        for (int i = 0; StaffList && i < StaffList->Count(); ++i)
            out.push_back(StaffList->Strings(i) + "|" + IntToStr(StaffList->Objects(i)));
        return out;
    }

    Lines Documents() const
    {
        Lines out;
        for (int i = 0; Form->FDocuments && i < Form->FDocuments->Count(); ++i) {
            const TKeldoDoc* d = Form->FDocuments->Doc(i);
            out.push_back(d->DocName + "|" + d->ProjectNumber + "|" + d->Subject + "|" + d->Customer);
        }
        return out;
    }

    // Flags record n (0-based) of a table as deleted.
    static void DeleteRecord(const std::string& path, int n)
    {
        TqzDBF dbf;
        dbf.SetFileName(path);
        ASSERT_TRUE(dbf.Open());
        dbf.GoToRecord(n);
        ASSERT_EQ(dbf.Delete(n), 0);
        dbf.Close();
    }

    static std::string MissingText(const std::string& path)
    {
        return "Kann Datei " + LowerCase(path) + " nicht finden!";
    }

    // The documents the loader hands over against the plain procedure over the same table.
    void ExpectTheListOfTheOneByOneProcedure(bool plainNames)
    {
        // Several batches of documents with equal names (case, and unless
        // plainNames Latin-1 umlauts against their UTF-8 form, blanks and empty
        // names), names that do not convert, empty texts, and sent documents.
        apptest::PayrollSpec spec;
        spec.Documents.clear();
        const char* kinds[] = {"PN", "UN", "pN", "PC", "P1", "Pn", "UA"};
        for (int i = 0; i < 1700; ++i) {
            std::string name = kinds[i % 7] + Format("%05d", (i * 37) % 900);
            if (plainNames) {
                if (i % 10 == 8)
                    name = "PN" + Format("%05d", (i * 37) % 900);
                if (i % 10 == 9)
                    name = "Pn" + Format("%05d", ((i - 1) * 37) % 900); // the one before in other letters
                if (i % 13 == 0)
                    name = kinds[i % 7] + std::to_string(i % 97); // shorter ones
            } else {
                if (i % 11 == 0)
                    name = "PN0\xC4" + std::to_string(i % 13); // an umlaut in Latin-1
                if (i % 17 == 0)
                    name = "PN0\xC3\xA4" + std::to_string(i % 13); // the same letter in UTF-8
                if (i % 29 == 0)
                    name = "";
            }
            spec.Documents.push_back({name, i % 23 == 0 ? "20140301" : "", i % 3 ? "Kunde " + std::to_string(i % 5) : "",
                                      i % 4 ? "Betreff " + std::to_string(i) : ""});
        }
        WritePayroll(spec);
        TVazerirurezid_Mainform& form = Start();

        // The plain procedure over the same table: each candidate converted and
        // added with AddSorted as it is read.
        TKeldoDocList plain;
        TqzDBF table;
        table.SetFileName(DataDir + "DATEN/DOKUMENT.DBF");
        ASSERT_TRUE(table.Open());
        table.First();
        int candidates = 0;
        int converted = 0;
        while (table.RecordCount() > table.RecNo) {
            std::string name = Latin1ToUtf8(table.GetFieldTrimmed("NAME"));
            const bool candidate =
                !name.empty() && (name[0] == 'P' || name[0] == 'U') && table.GetFieldTrimmed("POSTAUSDAT").empty();
            candidates += candidate ? 1 : 0;
            if (candidate && form.ConvertDocumentName(name)) {
                ++converted;
                auto doc = std::make_unique<TKeldoDoc>(table.GetFieldTrimmed("NAME"), std::string(),
                                                       table.GetFieldTrimmed("BETREFF"), table.GetFieldTrimmed("KUNDESUCH"));
                doc->ProjectNumber = name;
                if (plain.Items(plain.AddSorted(doc.get())) == doc.get())
                    doc.release();
            }
            table.Next();
        }
        table.Close();
        Lines expected;
        for (int i = 0; i < plain.Count(); ++i) {
            const TKeldoDoc* d = plain.Doc(i);
            expected.push_back(d->DocName + "|" + d->ProjectNumber + "|" + d->Subject + "|" + d->Customer);
        }
        ASSERT_GT(candidates, 1024) << "more than two batches";
        ASSERT_LT(converted, candidates) << "names that do not convert among them";
        ASSERT_LT(plain.Count(), converted) << "equal names among them";
        EXPECT_EQ(Documents(), expected);
    }
};

TEST_F(KeldoTest, LoadsCostCentresCostTypesAndStaffInFileOrder)
{
    apptest::PayrollSpec spec;
    spec.CostCentres = {{"20", "Werkstatt"}, {"1", "Büro"}, {"7", "gelöscht"}};
    spec.CostTypes = {"Arbeitszeit", " Fahrzeit ", "Überstunden"};
    spec.Staff = {{"23", "Schmidt"}, {"17", ""}, {"", "ohne Nummer"}, {"5", "Müller"}, {"8", "Schmidt"}};
    WritePayroll(spec);
    DeleteRecord(DataDir + "FIBU/KST.DBF", 2);
    DeleteRecord(DataDir + "ADRESSEN/PERSONAL.DBF", 3);
    // Without a closing delimiter the same files are found.
    TVazerirurezid_Mainform& form = Start(DataDir.substr(0, DataDir.size() - 1));

    EXPECT_EQ(Kst(CostCentreList), (Lines{"20|Werkstatt", "1|Büro", "7|gelöscht"}));
    EXPECT_EQ(Kst(CostTypeList), (Lines{"0|Arbeitszeit", "1| Fahrzeit ", "2|Überstunden"}));
    // A blank name gets a made-up one; a record without a number is left out.
    EXPECT_EQ(Staff(), (Lines{"Schmidt|23", "Ohne Name (17)|17", "Müller|5", "Schmidt|8"}));
    EXPECT_EQ(PersonalnummerToName(8), "Schmidt");
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
    EXPECT_TRUE(form.FDocumentsLoaded);
}

TEST_F(KeldoTest, AnEmptyCostTypeFileGivesAnEmptyList)
{
    apptest::PayrollSpec spec;
    spec.CostTypes = {};
    WritePayroll(spec);
    Start();
    ASSERT_NE(CostTypeList, nullptr);
    EXPECT_EQ(CostTypeList->Count(), 0);
}

TEST_F(KeldoTest, DocumentsAreFilteredConvertedAndSortedByName)
{
    apptest::PayrollSpec spec;
    spec.Documents = {
        {"PN01234", "", "Kunde A", "Dach decken"},
        {"UN01235", "", "Kunde B", "Fenster"},
        {"pN01236", "", "klein", "kein Projekt"},       // kind letter in lower case
        {"PN01237", "20140301", "Kunde C", "versandt"}, // POSTAUSDAT set
        {"PN0123A", "", "Kunde D", "erster"},
        {"PN0123a", "", "Kunde E", "zweiter"},          // the same name but for case
        {"P101238", "", "Kunde F", "kein Jahr"},        // does not convert
        {"XN01239", "", "Kunde G", "fremd"},
        {"", "", "Kunde H", "leer"},
        {"PC00042", "", "Müller & Söhne", "Garagentor"},
        {"PNÄÖ12", "", "Kunde I", "Buchstaben"},        // other characters are carried over
        {"PN9999999999", "", "Kunde J", "zu groß"},     // beyond 32 bits
        {"PA07", "", "gelöscht", "Altbau"},
    };
    WritePayroll(spec);
    DeleteRecord(DataDir + "DATEN/DOKUMENT.DBF", 12);
    TVazerirurezid_Mainform& form = Start();

    EXPECT_EQ(Documents(), (Lines{
                               "UN01235|A1235/13|Fenster|Kunde B",
                               "PNÄÖ12|PÖ12/13|Buchstaben|Kunde I",
                               "PN0123A|P123A/13|erster|Kunde D",
                               "PN01234|P1234/13|Dach decken|Kunde A",
                               "PC00042|P0042/02|Garagentor|Müller & Söhne",
                               "PA07|P7/00|Altbau|gelöscht",
                           }));
    ASSERT_NE(form.FDocuments, nullptr);
    EXPECT_EQ(form.FDocuments->FindByName("pn01234"), form.FDocuments->Doc(3));
    EXPECT_EQ(form.FDocuments->FindByName("PC00042"), form.FDocuments->Doc(4));
    EXPECT_EQ(form.FDocuments->FindByName("PN01235"), nullptr);
    EXPECT_EQ(form.FDocuments->FindByName("A"), nullptr);
    EXPECT_EQ(form.FDocuments->FindByName("ZZ"), nullptr);
}

TEST_F(KeldoTest, AddSortedKeepsTheFirstOfEqualNamesAndRunsFromGreatestToSmallest)
{
    TKeldoDocList list;
    const struct {
        const char* name;
        int index;
    } cases[] = {{"PB00002", 0}, {"PB00001", 1}, {"PB00003", 0}, {"pb00002", 1}, {"\xC4pfel", 3}, {"Apfel", 4}};
    std::vector<std::unique_ptr<TKeldoDoc>> refused;
    for (const auto& c : cases) {
        auto* doc = new TKeldoDoc(c.name, "", "", "");
        EXPECT_EQ(list.AddSorted(doc), c.index) << c.name;
        if (list.Items(c.index) != doc)
            refused.emplace_back(doc);
    }
    Lines names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.Doc(i)->DocName);
    // "Äpfel" after "Apfel" in German order, so before it here.
    EXPECT_EQ(names, (Lines{"PB00003", "PB00002", "PB00001", "Äpfel", "Apfel"}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->DocName, "pb00002");
}

TEST_F(KeldoTest, TableWithoutCandidatesGivesAnEmptyList)
{
    apptest::PayrollSpec spec;
    spec.Documents = {{"AN01234", "", "a", "b"}, {"PN01237", "20140301", "c", "d"}};
    WritePayroll(spec);
    TVazerirurezid_Mainform& form = Start();
    ASSERT_NE(form.FDocuments, nullptr);
    EXPECT_EQ(form.FDocuments->Count(), 0);
    EXPECT_TRUE(form.FDocumentsLoaded);
}

TEST_F(KeldoTest, MissingFilesAreReportedExceptTheCostTypes)
{
    apptest::PayrollSpec spec;
    spec.WithCostCentres = false;
    spec.WithCostTypes = false;
    spec.WithStaff = false;
    spec.WithDocuments = false;
    WritePayroll(spec);
    TVazerirurezid_Mainform& form = Start();

    // The documents table is missed by the loader, which reports it when it
    // has ended. Each path shows one separator, and no box is covered by the
    // splash.
    EXPECT_EQ(Dialogs->MessageTexts(), (Lines{MissingText(DataDir + "FIBU/KST.DBF"),
                                             MissingText(DataDir + "ADRESSEN/PERSONAL.DBF"),
                                             MissingText(DataDir + "DATEN/DOKUMENT.DBF")}));
    for (const auto& d : Dialogs->Shown)
        EXPECT_TRUE(d.Uncovered) << d.Text;
    EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
    EXPECT_EQ(Dialogs->Shown.back().Buttons, (TMsgDlgButtons{mbOK}));
    ASSERT_GE(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbOK}));
    EXPECT_EQ(Kst(CostCentreList), Lines{});
    EXPECT_EQ(Kst(CostTypeList), Lines{});
    EXPECT_EQ(Staff(), Lines{});
    // The loader ended with its error: nothing handed over, the flag set.
    EXPECT_TRUE(form.FDocumentsLoaded);
    EXPECT_EQ(form.FDocuments, nullptr);
}

TEST_F(KeldoTest, ADocumentsTableThatDoesNotOpenIsReportedFromTheLoaderAndGivesAnEmptyList)
{
    WritePayroll();
    testsupport::WriteFileBytes(DataDir + "DATEN/DOKUMENT.DBF", testsupport::Hex("03 7C 01 01"));
    TVazerirurezid_Mainform& form = Start();
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{"Cannot open DBF file"});
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    ASSERT_NE(form.FDocuments, nullptr);
    EXPECT_EQ(form.FDocuments->Count(), 0);
}

TEST_F(KeldoTest, TablesWhoseHeaderCountsMoreRecordsThanTheyHoldAreReadToTheirEndAndReported)
{
    apptest::PayrollSpec spec;
    spec.Documents = {{"PN01234", "", "Kunde A", "Dach decken"}, {"UN01235", "", "Kunde B", "Fenster"}};
    WritePayroll(spec);
    // The package's tables claim 100,000 records; each holds two.
    const char* const tables[] = {"FIBU/KST.DBF", "ADRESSEN/PERSONAL.DBF", "DATEN/DOKUMENT.DBF"};
    for (const char* table : tables) {
        auto bytes = testsupport::ReadFileBytes(DataDir + table);
        bytes[4] = 0xA0;
        bytes[5] = 0x86;
        bytes[6] = 0x01;
        testsupport::WriteFileBytes(DataDir + table, bytes);
    }
    TVazerirurezid_Mainform& form = Start();

    EXPECT_EQ(Kst(CostCentreList), (Lines{"1|Verwaltung", "20|Werkstatt"}));
    EXPECT_EQ(Staff(), (Lines{"Müller|17", "Schmidt|23"}));
    EXPECT_EQ(Documents(), (Lines{"UN01235|A1235/13|Fenster|Kunde B", "PN01234|P1234/13|Dach decken|Kunde A"}));
    Lines expected;
    for (const char* path : {"FIBU/KST.DBF", "ADRESSEN/PERSONAL.DBF", "DATEN/DOKUMENT.DBF"})
        expected.push_back("Die Tabelle " + LowerCase(DataDir + path) + " ist beschädigt: Laut Dateikopf enthält sie "
                           "100000 Datensätze, die Datei enthält aber nur 2. Nur diese werden gelesen.");
    Lines shown = Dialogs->MessageTexts();
    // The loader's report comes from its own thread, in its own time.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    for (const auto& d : Dialogs->Shown)
        EXPECT_EQ(d.Type, mtError);
    EXPECT_TRUE(form.FDocumentsLoaded);
}

TEST_F(KeldoTest, FreeingTheWindowWhileALoaderReportsATableDoesNotHang)
{
    WritePayroll();
    WriteIni(BasicIni());
    TVazerirurezid_Mainform& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    // A later loader meets a table that does not open and reports it while
    // the GUI thread is busy: the window goes before the report is shown.
    testsupport::WriteFileBytes(DataDir + "DATEN/DOKUMENT.DBF", testsupport::Hex("03 7C 01 01"));
    form.LoadKeldoData();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    delete form.FDocuments;
    form.FDocuments = nullptr;
    delete Form;
    Form = nullptr;
    Vazerirurezid_Mainform = nullptr;
    FlushDeferredCalls();
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
}

// Many candidates, so the loader is still busy when it is asked to stop.
apptest::PayrollSpec ManyDocuments(int count)
{
    apptest::PayrollSpec spec;
    spec.Documents.clear();
    for (int i = 0; i < count; ++i)
        spec.Documents.push_back({Format("PN%05d", i), "", "Kunde", "Betreff"});
    return spec;
}

TEST_F(KeldoTest, TheLoadedListIsTheOneThatAddingEachDocumentInTurnGives)
{
    ExpectTheListOfTheOneByOneProcedure(false);
}

TEST_F(KeldoTest, NamesOfLettersAndDigitsOnlyGiveTheListOfTheOneByOneProcedure)
{
    ExpectTheListOfTheOneByOneProcedure(true);
}

TEST_F(KeldoTest, ALoaderThatGetsNoHelperThreadMakesTheDocumentsItself)
{
    std::atomic<int> refused = 0;
    THelperStarter previous = SetLoaderHelperStarter([&refused](std::function<void()>) -> std::future<void> {
        ++refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ExpectTheListOfTheOneByOneProcedure(false);
    SetLoaderHelperStarter(std::move(previous));
    EXPECT_GT(refused.load(), 0);
    EXPECT_TRUE(Form->FDocumentsLoaded);
}

TEST_F(KeldoTest, ATerminatedLoaderStopsBeforeItsNextRecordAndHandsOverWhatItHas)
{
    WritePayroll(ManyDocuments(1000));
    WriteIni(BasicIni());
    TVazerirurezid_Mainform& form = CreateMainForm();
    // The loader waits for the GUI thread with its first batch, so it is still near the start.
    ASSERT_NE(form.FLoader, nullptr);
    form.FLoader->Terminate();
    ASSERT_TRUE(WaitForDocuments());
    ASSERT_NE(form.FDocuments, nullptr);
    EXPECT_LT(form.FDocuments->Count(), 1000);
    EXPECT_EQ(form.FLoader, nullptr);
}

TEST_F(KeldoTest, ClosingRightAfterTheStartWaitsForTheLoader)
{
    WritePayroll(ManyDocuments(1000));
    WriteIni(BasicIni());
    TVazerirurezid_Mainform& form = CreateMainForm();
    ASSERT_FALSE(form.FDocumentsLoaded);
    EXPECT_TRUE(CloseMainForm());
    EXPECT_TRUE(form.FDocumentsLoaded);
    EXPECT_EQ(form.FDocuments, nullptr);
}

TEST_F(KeldoTest, FreeingTheWindowStopsItsRunningLoaders)
{
    WritePayroll(ManyDocuments(1000));
    WriteIni(BasicIni());
    TVazerirurezid_Mainform& form = CreateMainForm();
    form.LoadKeldoData();
    // Neither has got further than its first document: that needs the event loop.
    EXPECT_EQ(form.FKeldoKeeper->LoaderCount(), 2);
    delete form.FDocuments;
    form.FDocuments = nullptr;
    DestroyMainForm();
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
}

TEST_F(KeldoTest, EditingDoneReloadsOnlyADirectoryWithAStaffTable)
{
    apptest::PayrollSpec first;
    first.Documents = {{"PN04711", "", "Kunde A", "Dach"}, {"UN04712", "", "Kunde B", "Fenster"}};
    WritePayroll(first);
    apptest::PayrollSpec other;
    other.Staff = {{"99", "Neumann"}};
    other.Documents = {{"PN00001", "", "Neukunde", "Neubau"}};
    const std::string otherDir = Folder + "anders";
    apptest::WritePayrollData(otherDir + "/", other);
    TVazerirurezid_Mainform& form = Start();
    ASSERT_EQ(Documents().size(), 2u);
    TKeldoDocList* loaded = form.FDocuments;

    // No staff table there: the text stays as typed, nothing is reloaded.
    form.edKeldoDataPath->SetText(Folder + "leer");
    form.edKeldoDataPathEditingDone(form.edKeldoDataPath);
    EXPECT_EQ(form.edKeldoDataPath->Text(), Folder + "leer");
    EXPECT_EQ(form.FKeldoKeeper->LoaderCount(), 0);

    form.edKeldoDataPath->SetText(otherDir);
    form.edKeldoDataPathEditingDone(form.edKeldoDataPath);
    EXPECT_EQ(form.edKeldoDataPath->Text(), otherDir + "\\");
    // Staff are there at once; the views read the old documents until the new ones arrive.
    EXPECT_EQ(Staff(), Lines{"Neumann|99"});
    EXPECT_EQ(form.FDocuments, loaded);
    WaitForLoaders();
    EXPECT_EQ(Documents(), Lines{"PN00001|P0001/13|Neubau|Neukunde"});

    // Leaving the field again adds no second delimiter.
    form.edKeldoDataPathEditingDone(form.edKeldoDataPath);
    EXPECT_EQ(form.edKeldoDataPath->Text(), otherDir + "\\");
    WaitForLoaders();
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
}

} // namespace
