// The scans view: what it lists, its texts and colours, sorting by header
// click, and its menu commands.

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "tests/app/AppTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a TDateTime with zero milliseconds. sec defaults to 0, so At(2015, 3, 2, 8, 1) is
// 08:01:00.
TDateTime At(int year, int month, int day, int hour, int min, int sec = 0)
{
    return EncodeDateTime(year, month, day, hour, min, sec, 0);
}

// One scan as the tests pass it to AddScan. The brace lists in the tests fill the fields in this
// order, scanner id first and booking text last.
struct ScanRow {
    std::string ScannerId;
    std::string Data;
    std::string CodeType;
    TDateTime Time;
    std::string Text;
};

// Each test gets a freshly started main form over the standard folder, a scan list that is never
// null, and Tree pointing at the form's scan tree.
class ScansView : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        if (!ScanList) // no Scanlist.bin: the start leaves empty lists
            ScanList = new TzeScanList;
        // The ASSERT_NE in SetUp ends the set-up on failure, so a test body never runs with a null
        // Tree.
        Tree = Form->ScanTree;
        ASSERT_NE(Tree, nullptr);
    }

    void AddScans(const std::vector<ScanRow>& scans)
    {
        // Every row is added as an import. The view is rebuilt once, after all rows are added, so
        // Column and Indexes only reflect the new scans after this loop.
        for (const ScanRow& s : scans)
            AddScan(ScanList, s.ScannerId, s.Data, s.CodeType, s.Time, s.Text, TScanSource::Import);
        Form->RefreshScanTree();
    }

    // The texts of one column, in view order.
    std::vector<std::string> Column(TColumnIndex column)
    {
        std::vector<std::string> out;
        // Walks the visible nodes in view order, so scans hidden by the valid-only box are absent.
        // Column -1 yields the scanner id.
        for (PVirtualNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
            out.push_back(Tree->Text(n, column));
        return out;
    }

    // Node indexes are returned as they are. After selected scans are deleted they show gaps, e.g.
    // {0, 3}, proving the tree was not renumbered.
    std::vector<uint32_t> Indexes()
    {
        std::vector<uint32_t> out;
        for (PVirtualNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
            out.push_back(n->Index);
        return out;
    }

    // Reads the list itself, not the view, so hidden scans appear here too, in the list's own
    // order.
    std::vector<std::string> ListData()
    {
        std::vector<std::string> out;
        for (int i = 0; i < ScanList->Count(); ++i)
            out.push_back(ScanList->Scan(i)->Data);
        return out;
    }

    // Counts visible rows from the top. Node(1) is the second scan shown, not the second list
    // entry.
    PVirtualNode Node(int row) { return Tree->NodeAtRow(row); }

    TVirtualStringTree* Tree = nullptr;
};

// The valid-only box starts checked, the five columns sit at their own positions, and the menu
// holds exactly three commands, with only deletion bound to Del.
TEST_F(ScansView, MakeUpOfTheViewAndItsMenu)
{
    auto* box = Find<QCheckBox>("cbValidScansOnly");
    ASSERT_EQ(box, Form->cbValidScansOnly);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text().toStdString(), "Nur gültige Scans zeigen");
    EXPECT_EQ(box->toolTip().toStdString(),
              "Wenn diese Option aktiviert ist, werden nur Barcodes des Typs \"Code 128\" angezeigt");
    ASSERT_NE(Form->ScanOptionsGroup, nullptr);
    EXPECT_EQ(Form->ScanOptionsGroup->title().toStdString(), " Ansichtoptionen ");
    EXPECT_EQ(Find<TVirtualStringTree>("ScanTree"), Tree);

    std::vector<std::string> titles;
    for (int i = 0; i < Tree->Header().Columns().Count(); ++i) {
        titles.push_back(Tree->Header().Columns()[i].Text());
        EXPECT_EQ(Tree->Header().Columns()[i].Position(), i);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Scanner", "Scantyp", "Zeit", "Scan", "Buchungstext"}));
    EXPECT_EQ(Tree->Header().Columns()[4].Width(), 150);
    EXPECT_TRUE(Tree->Header().Options() & hoVisible);
    EXPECT_TRUE(Tree->TreeOptions() & toMultiSelect);
    EXPECT_FALSE(Tree->TreeOptions() & (toEditable | toCheckSupport));

    ASSERT_EQ(Find<QMenu>("ScanTreeMenu"), Form->ScanTreeMenu);
    std::vector<std::string> items;
    // Joins object name, caption and shortcut with bars. An action without a shortcut ends in a
    // bare bar, as the last two expected items show.
    for (QAction* a : Form->ScanTreeMenu->actions())
        items.push_back(a->objectName().toStdString() + "|" + a->text().toStdString() + "|" +
                        a->shortcut().toString().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"markierteScanslschen1|markierte Scans löschen|Del",
                                               "AlteBuchungenlschen3|Alte Buchungen löschen|",
                                               "Scanlistneusortieren1|Scanlist neu sortieren|"}));
}

// The type match is case-sensitive: with the box checked only "Code 128" shows, so both the EAN-13
// scan and the "code 128" scan are hidden.
TEST_F(ScansView, OnlyCode128IsListedWhileTheBoxIsChecked)
{
    AddScans({{"S1", "P4711/14", "Code 128", At(2015, 3, 2, 8, 0, 5), ""},
              {"S1", "4006381333931", "EAN-13", At(2015, 3, 2, 8, 1), ""},
              {"S2", "M17", "code 128", At(2015, 3, 2, 8, 2), "Text"}});
    EXPECT_EQ(Column(3), (std::vector<std::string>{"P4711/14"}));
    // Times show as dd.mm.yy hh:mm:ss, so 2 March 2015 08:00:05 becomes "02.03.15 08:00:05".
    EXPECT_EQ(Column(2), (std::vector<std::string>{"02.03.15 08:00:05"}));

    // Unchecking the box rebuilds the view by itself. No RefreshScanTree call comes before the
    // three rows are read.
    Form->cbValidScansOnly->setChecked(false);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"P4711/14", "4006381333931", "M17"}));
    EXPECT_EQ(Column(-1), (std::vector<std::string>{"S1", "S1", "S2"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Code 128", "EAN-13", "code 128"}));
    EXPECT_EQ(Column(4), (std::vector<std::string>{"", "", "Text"}));

    // Stripes by node index.
    std::vector<TColor> colours;
    // Each row's erase handler must switch to eaColor and alternate white and light blue starting
    // from row 0. Three rows give white, blue, white.
    for (int row = 0; row < 3; ++row) {
        TColor c = 0;
        TItemEraseAction action = eaDefault;
        TCanvas canvas;
        Form->ScanTreeBeforeItemErase(Tree, canvas, Node(row), QRect(), c, action);
        EXPECT_EQ(action, eaColor);
        colours.push_back(c);
    }
    EXPECT_EQ(colours, (std::vector<TColor>{0xFFFFFF, 0xE4F4F8, 0xFFFFFF}));
}

TEST_F(ScansView, DeletingSelectedScansAsksFirstAndSparesHiddenOnes)
{
    AddScans({{"S1", "A1", "Code 128", At(2015, 3, 2, 8, 0), ""},
              {"S1", "A2", "EAN-13", At(2015, 3, 2, 8, 1), ""},
              {"S1", "A3", "Code 128", At(2015, 3, 2, 8, 2), ""},
              {"S1", "A4", "Code 128", At(2015, 3, 2, 8, 3), ""},
              {"S1", "A5", "Code 128", At(2015, 3, 2, 8, 4), ""}});
    // A2 is EAN-13 and hidden, so view rows 1 and 2, selected next, are A3 and A4.
    ASSERT_EQ(Column(3), (std::vector<std::string>{"A1", "A3", "A4", "A5"}));
    Tree->SetSelected(Node(1), true);
    Tree->SetSelected(Node(2), true);

    // Answering No leaves all five scans. Only after Yes are A3 and A4 removed from the list,
    // while the hidden A2 stays in it.
    Dialogs->MessageAnswers = {mrNo};
    Form->markierteScanslschen1->trigger();
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text,
              "Möchten Sie wirklich alle markierten Scans löschen?\rHinweis: Diese Funktion löscht die Scans nur aus "
              "der Liste und\rnicht aus den angeschlossenen Scannern.");
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(ListData().size(), 5u);

    Dialogs->MessageAnswers = {mrYes};
    Form->markierteScanslschen1->trigger();
    EXPECT_EQ(ListData(), (std::vector<std::string>{"A1", "A2", "A5"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"A1", "A5"}));
    // A1 keeps index 0 and A5 keeps the index 3 it had before the deletion.
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 3})) << "the nodes behind are not renumbered";
}

TEST_F(ScansView, OldScansGoWithoutAQuestionAndOnlyFromTheView)
{
    // Now is fixed at 31 March 2015 10:00 with a limit of 30 days. The 28 February scans are
    // beyond it, and the 1 March 23:59 scan is within it.
    SetFixedNow(At(2015, 3, 31, 10, 0));
    Form->OldItems->setValue(30);
    AddScans({{"S1", "old", "Code 128", At(2015, 2, 28, 0, 1), ""},
              {"S1", "hidden", "EAN-13", At(2015, 2, 28, 0, 2), ""},
              {"S1", "kept", "Code 128", At(2015, 3, 1, 23, 59), ""},
              {"S1", "new", "Code 128", At(2015, 3, 31, 9, 0), ""}});
    Form->AlteBuchungenlschen3->trigger();
    EXPECT_TRUE(Dialogs->Shown.empty());
    // Only shown scans are purged. "old" leaves the list, while the equally old EAN-13 scan
    // "hidden" stays because the view never listed it. No question is asked.
    EXPECT_EQ(ListData(), (std::vector<std::string>{"hidden", "kept", "new"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"kept", "new"}));
    // Unlike deleting selected scans, the purge renumbers: "kept" and "new" move from 1 and 2 to 0
    // and 1.
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 1}));
}

TEST_F(ScansView, PurgeRenumbersOnlyFromTheFirstDeletedNode)
{
    SetFixedNow(At(2015, 3, 31, 10, 0));
    Form->OldItems->setValue(30);
    AddScans({{"S1", "a", "Code 128", At(2015, 3, 20, 8, 0), ""},
              {"S1", "b", "Code 128", At(2015, 3, 20, 8, 1), ""},
              {"S1", "c", "Code 128", At(2015, 3, 20, 8, 2), ""},
              {"S1", "d", "Code 128", At(2015, 3, 20, 8, 3), ""},
              {"S1", "e", "Code 128", At(2015, 3, 20, 8, 4), ""}});
    // Deleting selected scans leaves gaps; a purge renumbers from its first deletion on.
    Tree->DeleteNode(Node(1), false);           // a0 c2 d3 e4
    ScanList->Scan(3)->Time = At(2015, 1, 1, 0, 0); // d is old
    // The purge is called directly, with the menu action as sender. d goes, a and c keep 0 and 2,
    // and only e, behind the deleted node, moves from 4 to 3.
    Form->KillOldScans(Form->AlteBuchungenlschen3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 2, 3}));
}

TEST_F(ScansView, HeaderClicksSortAndEveryRebuildRestoresListOrder)
{
    Form->cbValidScansOnly->setChecked(false);
    AddScans({{"s2", "x1", "Code 128", At(2015, 1, 5, 8, 0), ""},
              {"S1", "x2", "Code 128", At(2014, 12, 31, 9, 0), ""},
              {"s3", "x3", "Code 128", At(2015, 2, 1, 7, 0), ""},
              {"S4", "x4", "Code 128", At(2014, 11, 30, 23, 0), ""}});
    // The list orders itself by time whatever the order of adding: x4 from November 2014 first, x3
    // from February 2015 last.
    ASSERT_EQ(Column(3), (std::vector<std::string>{"x4", "x2", "x1", "x3"}));
    // The list's own order, here reversed by header clicks.
    TVTHeader& h = Tree->Header();
    // The direction is set before the column is clicked, so the click can show that moving to a
    // new column takes over sdDescending.
    h.SetSortDirection(sdDescending);
    Form->TreeHeaderClick(&h, 2, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(h.SortColumn(), 2);
    EXPECT_EQ(h.SortDirection(), sdDescending) << "a new sort column keeps the direction";
    EXPECT_EQ(Column(3), (std::vector<std::string>{"x3", "x1", "x2", "x4"}));
    // A second click on the same column flips the direction, which brings back the list's own time
    // order.
    Form->TreeHeaderClick(&h, 2, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(h.SortDirection(), sdAscending);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"x4", "x2", "x1", "x3"}));
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 1, 2, 3}));

    // Column 0 takes the current ascending direction and ignores case, so "S1" sorts before "s2"
    // and "s3" before "S4".
    Form->TreeHeaderClick(&h, 0, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"S1", "s2", "s3", "S4"})) << "text ignoring case";

    // Re-sorting resets the header to no column and ascending, and shows the list in its own order
    // again.
    Form->Scanlistneusortieren1->trigger();
    EXPECT_EQ(h.SortColumn(), NoColumn);
    EXPECT_EQ(h.SortDirection(), sdAscending);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"x4", "x2", "x1", "x3"}));
}

TEST_F(ScansView, HeaderSortsGiveTheOrderOfTheComparisonHandler)
{
    Form->cbValidScansOnly->setChecked(false);
    // Arrays of 4, 7, 5, 13 and 6 values cycle over 40 scans. This gives ties and case-only
    // differences in every column, so both sorts must break ties alike.
    const char* ids[] = {"S1", "s1", "S2", "manual"};
    const char* data[] = {"M100", "m100", "P4711/15", "p4711/15", "E", "", "\xC3\x84"};
    const char* texts[] = {"", "Dach", "dach", "", "\xC3\xA4pfel"};
    std::vector<ScanRow> scans;
    for (int i = 0; i < 40; ++i)
        scans.push_back({ids[i % 4], data[i % 7], i % 6 ? "Code 128" : "code 128", At(2015, 3, 2, 8, i % 13), texts[i % 5]});
    AddScans(scans);
    // Compares node data pointers, so scans with identical texts still count as distinct places in
    // the order.
    auto order = [this]() {
        std::vector<void*> out;
        for (PVirtualNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
            out.push_back(n->Data);
        return out;
    };
    for (TColumnIndex column : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("column " + std::to_string(column));
        // The rebuild returns the view to list order, so the header sort and SortTree below start
        // alike. With the header reset, the first click sorts ascending and the second descending.
        Form->RefreshScanTree();
        Tree->Header().SetSortColumn(NoColumn);
        Tree->Header().SetSortDirection(sdAscending);
        Form->TreeHeaderClick(&Tree->Header(), column, TMouseButton::mbLeft, 0, 0, 0);
        const std::vector<void*> ascending = order();
        Form->TreeHeaderClick(&Tree->Header(), column, TMouseButton::mbLeft, 0, 0, 0);
        const std::vector<void*> descending = order();

        Form->RefreshScanTree();
        // SortTree with the same column and direction must give the header-click order exactly,
        // tie for tie.
        Tree->SortTree(column, sdAscending);
        EXPECT_EQ(ascending, order());
        Tree->SortTree(column, sdDescending);
        EXPECT_EQ(descending, order());
    }
}

TEST_F(ScansView, ResortPutsTheListBackIntoKeyOrderAndKeepsAnOrderedListAsItIs)
{
    Form->cbValidScansOnly->setChecked(false);
    const TDateTime t = At(2015, 3, 2, 8, 0);
    AddScans({{"S1", "a", "Code 128", t + OneMinute, ""},
              {"s2", "b", "Code 128", t, ""},
              {"S1", "c", "Code 128", t, ""},
              {"S1", "P4711/24", "Code 128", t, ""},
              {"S1", "M23", "Code 128", t, ""}});
    // In key order, the four scans at t come before the one a minute later, and S1's come before
    // s2's b. Within S1, the badge M23 comes first, then the project P4711/24, then c.
    const std::vector<std::string> keyOrder = {"M23", "P4711/24", "c", "b", "a"};
    ASSERT_EQ(ListData(), keyOrder);
    // An ordered list stays exactly as it is, object for object.
    const std::vector<TObject*> before = ScanList->List();
    Form->Scanlistneusortieren1->trigger();
    EXPECT_EQ(ScanList->List(), before);

    // Out of order (as an earlier version's re-sort by time and scanner left
    // it): badge before project before the rest within one moment and scanner.
    ScanList->Exchange(0, 4);
    ScanList->Exchange(1, 2);
    ASSERT_EQ(ListData(), (std::vector<std::string>{"a", "c", "P4711/24", "b", "M23"}));
    Form->Scanlistneusortieren1->trigger();
    EXPECT_EQ(ListData(), keyOrder);
    // The view follows the re-sorted list, so the tree is rebuilt in key order as well.
    EXPECT_EQ(Column(3), keyOrder);
}

} // namespace
