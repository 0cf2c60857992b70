// The personalised-scanner list on the settings page.

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "tests/app/AppTestSupport.h"

#include "core/zetypes.h"
#include "platform/StringList.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/Dialogs.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test starts from the main form over the standard folder, with a staff list of three people
// and an empty personal-scanner list, and reaches the form's scanner tree through tree.
class PersScannerList : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        // Two names differ only in letter case, so a case-ignoring lookup of "ANNA BERG" must land
        // on the first one, 4711, and not on 77.
        apptest::SetStaff({{"Anna Berg", 4711}, {"Bernd Cramer", 12}, {"anna berg", 77}});
        // The old list is freed before the pointer is replaced, so the tests start with no entries
        // from the standard folder.
        delete PersonalScannerList;
        PersonalScannerList = new TzePersonalScannerList;
        form = Form;
        tree = form->PersonalscannerTree;
        // A null tree stops the test before its body runs.
        ASSERT_NE(tree, nullptr);
    }
    // Appends an entry to the global list and returns it, so a test can check its fields after
    // edits made through the tree.
    TzePersonalScanner* AddEntry(const std::string& id, int32_t number)
    {
        auto* s = new TzePersonalScanner;
        s->ScannerId = id;
        s->Personalnummer = number;
        PersonalScannerList->Add(s);
        return s;
    }

    // Every row as "id|employee".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            rows.push_back(tree->Text(n, 0) + "|" + tree->Text(n, 1));
        return rows;
    }

    // Ids taken straight from the list in its order, so a test can tell a change to the list from
    // what the tree shows.
    std::vector<std::string> ListIds()
    {
        std::vector<std::string> ids;
        for (int i = 0; i < PersonalScannerList->Count(); ++i)
            ids.push_back(PersonalScannerList->Scanner(i)->ScannerId);
        return ids;
    }

    // Steps forward index times from the first row; gives nullptr when index lies past the last
    // row, e.g. 5 over four rows.
    PVirtualNode NodeAt(int index)
    {
        PVirtualNode n = tree->GetFirst();
        while (n && index-- > 0)
            n = tree->GetNext(n);
        return n;
    }

    TVazerirurezid_Mainform* form = nullptr;
    TVirtualStringTree* tree = nullptr;
};

} // namespace

TEST_F(PersScannerList, ShowsTheEntriesWithTheirColumnsAndButtons)
{
    const TVTHeader& header = tree->Header();
    ASSERT_EQ(header.Columns().Count(), 2);
    EXPECT_EQ(header.Columns()[0].Text(), "Scanner ID");
    EXPECT_EQ(header.Columns()[0].Width(), 100);
    EXPECT_EQ(header.Columns()[1].Text(), "Mitarbeiter");
    EXPECT_EQ(header.Columns()[1].Width(), 180);
    ASSERT_NE(form->findChild<QPushButton*>("BitBtn1"), nullptr);
    EXPECT_EQ(form->BitBtn1->text().toStdString(), "Neu");
    EXPECT_EQ(form->BitBtn2->text().toStdString(), "Löschen");

    AddEntry("S1", 4711);
    AddEntry("S2", 5);
    AddEntry("", 0);
    // A node without data is put in before the refresh; the three expected rows show that the
    // refresh clears the tree instead of appending to it.
    tree->AddChild(nullptr, nullptr); // left over from before the refresh
    form->RefreshPersonalScannerTree();
    // 4711 has a staff entry and shows as its name; 5 has none and shows as the number; the empty
    // entry shows an empty id and 0.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"S1|Anna Berg", "S2|5", "|0"}));
}

TEST_F(PersScannerList, NewAddsAnEmptyEntryAndEditsIt)
{
    AddEntry("S1", 12);
    form->RefreshPersonalScannerTree();
    // "Neu" appends an entry with an empty id and number 0, focuses its row and opens the editor
    // in column 0.
    form->BitBtn1->click();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"S1|Bernd Cramer", "|0"}));
    EXPECT_EQ(ListIds(), (std::vector<std::string>{"S1", ""}));
    PVirtualNode added = tree->GetLast();
    EXPECT_EQ(tree->FocusedNode(), added);
    EXPECT_EQ(tree->EditedNode(), added);
    EXPECT_EQ(tree->EditColumn(), 0);
    // Closes the open editor before teardown.
    tree->CancelEditNode();
}

TEST_F(PersScannerList, NewWithoutAListStartsOne)
{
    delete PersonalScannerList;
    PersonalScannerList = nullptr;
    form->RefreshPersonalScannerTree();
    // With no list, "Neu" creates one that holds just the new entry.
    form->BitBtn1->click();
    ASSERT_NE(PersonalScannerList, nullptr);
    EXPECT_EQ(PersonalScannerList->Count(), 1);
    tree->CancelEditNode();
}

TEST_F(PersScannerList, EditedTextsGoToTheEntry)
{
    TzePersonalScanner* s = AddEntry("S1", 12);
    form->RefreshPersonalScannerTree();
    PVirtualNode node = tree->GetFirst();

    tree->SetText(node, 0, "Lager 3");
    EXPECT_EQ(s->ScannerId, "Lager 3");
    // The staff list's own search: case ignored, the first of two equal names.
    tree->SetText(node, 1, "ANNA BERG");
    EXPECT_EQ(s->Personalnummer, 4711);
    // A name without staff entry keeps the assignment.
    tree->SetText(node, 1, "Niemand");
    EXPECT_EQ(s->Personalnummer, 4711);
    // Column 2 does not exist, so the text goes nowhere and the id stays.
    tree->SetText(node, 2, "x");
    EXPECT_EQ(s->ScannerId, "Lager 3");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Lager 3|Anna Berg"}));
}

TEST_F(PersScannerList, EditingIsAllowedForBothColumnsOfAnEntryOnly)
{
    AddEntry("S1", 12);
    form->RefreshPersonalScannerTree();
    PVirtualNode empty = tree->AddChild(nullptr, nullptr);
    EXPECT_TRUE(tree->CanEdit(tree->GetFirst(), 0));
    EXPECT_TRUE(tree->CanEdit(tree->GetFirst(), 1));
    bool allowed = false;
    // allowed starts false, so this checks that the handler does not grant editing on a row
    // without an entry.
    form->PersonalScannerTreeEditing(tree, empty, 0, allowed);
    EXPECT_FALSE(allowed);
    // Runs queued deferred calls while the form still exists.
    FlushDeferredCalls();
}

TEST_F(PersScannerList, DeleteAsksAndRemovesTheSelectedEntries)
{
    AddEntry("A", 1);
    AddEntry("B", 2);
    AddEntry("C", 3);
    AddEntry("D", 4);
    form->RefreshPersonalScannerTree();
    TScriptedDialogs dialogs;

    // Nothing selected: the question comes, nothing goes.
    dialogs.MessageAnswers = {mrYes};
    form->BitBtn2->click();
    EXPECT_EQ(ListIds(), (std::vector<std::string>{"A", "B", "C", "D"}));

    tree->SetSelected(NodeAt(1), true);
    tree->SetSelected(NodeAt(2), true);
    // With B and C selected, answering No keeps every entry.
    dialogs.MessageAnswers = {mrNo};
    form->BitBtn2->click();
    EXPECT_EQ(ListIds(), (std::vector<std::string>{"A", "B", "C", "D"}));

    dialogs.MessageAnswers = {mrYes};
    form->BitBtn2->click();
    // Rows 1 and 2, B and C, are removed; A and D keep their order in both the list and the tree.
    EXPECT_EQ(ListIds(), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A|1", "D|4"}));

    // Three clicks give three questions: the question is asked even when nothing is selected.
    ASSERT_EQ(dialogs.Shown.size(), 3u);
    for (const TDialogRecord& r : dialogs.Shown) {
        EXPECT_EQ(r.Text, "Die markierten personalisierten Scanner aus der Liste löschen?");
        EXPECT_EQ(r.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    }
}
