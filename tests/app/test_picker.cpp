// The project picker over the main window's document list, driven through
// the dialog seam.

#include "tests/app/AppTestSupport.h"

#include "app/KeldoData.h"
#include "app/ProjektwaehlenU.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

// Each test runs against the main form, whose document list is replaced by three documents; the
// tests expect the list order P1236/13, P1235/13, P0007/12 that AddSorted leaves.
class PickerTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        // The form's loaded list is freed before its pointer is replaced.
        delete Form->FDocuments;
        // Texts as the package stores them (ISO-8859-1).
        Form->FDocuments = new TKeldoDocList;
        const struct {
            const char *name, *number, *subject, *customer;
        } docs[] = {{"PN01236", "P1236/13", "Carport", "Zimmermann"},
                    {"PN01235", "P1235/13", "Anbau", "M\xFCller"},
                    {"PM00007", "P0007/12", "Bad", "Ahrens"}};
        for (const auto& d : docs)
            Form->FDocuments->AddSorted(new TKeldoDoc(d.name, d.number, d.subject, d.customer));
    }

    // Runs the picker on text; while it is shown, work does what the user does
    // and returns the modal result.
    bool Pick(std::string& text, std::function<int(TProjektwaehlenform&)> work)
    {
        // The answer is queued before the dialog exists. When Execute shows the dialog, the dialog
        // seam calls work with it, and the int that work returns is the modal result. Execute
        // returns whether a row was picked, and in that case text holds the picked project number.
        Dialogs->FormAnswers.push_back(
            [work](QWidget& w) { return work(static_cast<TProjektwaehlenform&>(w)); });
        // Lives only for this call, so each Pick starts with a fresh dialog.
        TProjektwaehlenform form;
        return form.Execute(text);
    }

    static Lines Column(TProjektwaehlenform& f, int column)
    {
        Lines out;
        for (PVirtualNode n = f.Tree->GetFirst(); n; n = f.Tree->GetNext(n))
            out.push_back(f.Tree->Text(n, column));
        return out;
    }

    // "-" stands for no focused row, so a missing focus compares as a plain string.
    static std::string Focused(TProjektwaehlenform& f)
    {
        PVirtualNode n = f.Tree->FocusedNode();
        return n ? f.Tree->Text(n, 0) : "-";
    }
};

TEST_F(PickerTest, ListsTheDocumentsInListOrderWithTheirColumns)
{
    // Matches no document, so no row is preselected and the text must come back as it went in.
    std::string text = "P9999/13";
    const bool picked = Pick(text, [](TProjektwaehlenform& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Projek twählen");
        EXPECT_EQ(f.Tree->Header().Columns().Count(), 3);
        EXPECT_EQ(f.Tree->Header().Columns()[1].Text(), "Betreff");
        EXPECT_EQ(Column(f, 0), (Lines{"P1236/13", "P1235/13", "P0007/12"}));
        EXPECT_EQ(Column(f, 1), (Lines{"Carport", "Anbau", "Bad"}));
        // The customer text stored in ISO-8859-1 is shown in UTF-8.
        EXPECT_EQ(Column(f, 2), (Lines{"Zimmermann", "Müller", "Ahrens"}));
        EXPECT_EQ(Focused(f), "-");
        // OK without a focused row.
        f.BitBtn1->click();
        return f.result();
    });
    EXPECT_FALSE(picked);
    EXPECT_EQ(text, "P9999/13");
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].kind, TDialogRecord::Form);
}

TEST_F(PickerTest, PreselectsByDocumentNameOrProjectNumber)
{
    // The document name and the project number preselect the same row, and either way the picked
    // text is the project number.
    for (const char* given : {"PN01235", "P1235/13"}) {
        std::string text = given;
        const bool picked = Pick(text, [](TProjektwaehlenform& f) {
            EXPECT_EQ(Focused(f), "P1235/13");
            EXPECT_TRUE(f.Tree->Selected(f.Tree->FocusedNode()));
            f.BitBtn1->click();
            return f.result();
        });
        EXPECT_TRUE(picked) << given;
        EXPECT_EQ(text, "P1235/13");
    }
    // Letter case counts.
    std::string text = "pn01235";
    Pick(text, [](TProjektwaehlenform& f) {
        EXPECT_EQ(Focused(f), "-");
        return int(mrCancel);
    });
}

TEST_F(PickerTest, CancelEscapeAndTheCloseBoxLeaveTheTextAlone)
{
    // Escape and closing act on a shown dialog, so those two ways show it first.
    const std::vector<std::function<void(TProjektwaehlenform&)>> ways = {
        [](TProjektwaehlenform& f) { f.BitBtn2->click(); },
        [](TProjektwaehlenform& f) {
            f.show();
            QTest::keyClick(&f, Qt::Key_Escape);
        },
        [](TProjektwaehlenform& f) {
            f.show();
            f.close();
        },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        std::string text = "PN01236";
        const bool picked = Pick(text, [&](TProjektwaehlenform& f) {
            ways[i](f);
            return f.result();
        });
        // Each way leaves the dialog without an accepted result.
        EXPECT_FALSE(picked) << i;
        EXPECT_EQ(text, "PN01236") << i;
    }
}

TEST_F(PickerTest, ADoubleClickOrReturnOnARowPicksIt)
{
    std::string text;
    const bool picked = Pick(text, [](TProjektwaehlenform& f) {
        f.show();
        // Lets the dialog lay itself out, so the row rectangle is the one on screen.
        QApplication::processEvents();
        // Row 2 is the third document, P0007/12; the double click lands in the middle of its
        // second cell.
        const QRect row = f.Tree->GetDisplayRect(f.Tree->NodeAtRow(2), 1);
        QTest::mouseDClick(f.Tree->viewport(), Qt::LeftButton, {}, row.center());
        return f.result();
    });
    EXPECT_TRUE(picked);
    EXPECT_EQ(text, "P0007/12");

    // Return on the list is the default button.
    text.clear();
    EXPECT_TRUE(Pick(text, [](TProjektwaehlenform& f) {
        f.show();
        f.Tree->setFocus();
        // Focusing the first row and pressing Return picks P1236/13 through the default button.
        f.Tree->SetFocusedNode(f.Tree->GetFirst());
        QTest::keyClick(f.Tree, Qt::Key_Return);
        return f.result();
    }));
    EXPECT_EQ(text, "P1236/13");

    // Without a focused row a double click does nothing.
    text = "x";
    Pick(text, [](TProjektwaehlenform& f) {
        // Called directly with no focused row, it leaves the result at 0.
        f.TreeDblClick(f.Tree);
        EXPECT_EQ(f.result(), 0);
        return int(mrCancel);
    });
}

TEST_F(PickerTest, HeaderClicksSortByTheColumnAndThenReverse)
{
    std::string text;
    Pick(text, [](TProjektwaehlenform& f) {
        // Emitting the signal acts as a click on the header of column 1.
        emit f.Tree->header()->sectionClicked(1);
        // The first click sorts ascending, and a second click on the same column sorts descending.
        EXPECT_EQ(Column(f, 1), (Lines{"Anbau", "Bad", "Carport"}));
        emit f.Tree->header()->sectionClicked(1);
        EXPECT_EQ(Column(f, 1), (Lines{"Carport", "Bad", "Anbau"}));
        // Another column keeps the direction.
        emit f.Tree->header()->sectionClicked(2);
        // Column 2 is sorted descending, the direction left by the last click.
        EXPECT_EQ(Column(f, 2), (Lines{"Zimmermann", "Müller", "Ahrens"}));
        EXPECT_EQ(f.Tree->Header().SortColumn(), 2);
        return int(mrCancel);
    });
}

TEST_F(PickerTest, AnEmptyListShowsAnEmptyTree)
{
    // Empties the document list before the dialog is made.
    Form->FDocuments->FreeAll();
    std::string text = "PN01236";
    const bool picked = Pick(text, [](TProjektwaehlenform& f) {
        EXPECT_EQ(f.Tree->RootNodeCount(), 0u);
        f.BitBtn1->click();
        return f.result();
    });
    // OK on an empty tree picks nothing and leaves the text as given.
    EXPECT_FALSE(picked);
    EXPECT_EQ(text, "PN01236");
}

} // namespace

namespace {

// Adds 200 documents, P1000/10 to P1199/10, so the dialog holds 203 rows and must scroll to reach
// a preselected one.
class PickerLayoutTest : public PickerTest {
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        // Enough documents that the preselected one lies far below the first screen.
        for (int i = 0; i < 200; ++i) {
            const std::string number = std::to_string(1000 + i);
            Form->FDocuments->AddSorted(new TKeldoDoc("PA0" + number, "P" + number + "/10", "Betreff " + number, "Kunde"));
        }
    }
};

TEST_F(PickerLayoutTest, ThePreselectedRowIsCentredAndTheDialogKeepsItsSize)
{
    // One of the added documents, well away from the first ones added.
    std::string text = "P1100/10";
    Pick(text, [](TProjektwaehlenform& f) {
        f.show();
        QApplication::processEvents();
        EXPECT_EQ(Focused(f), "P1100/10");
        const QRect row = f.Tree->GetDisplayRect(f.Tree->FocusedNode(), 0);
        const int middle = f.Tree->viewport()->height() / 2;
        // The row's centre must lie within one row height of the viewport's middle.
        EXPECT_LE(std::abs(row.center().y() - middle), row.height()) << row.center().y() << " vs " << middle;
        // A dialog border: not resizable.
        EXPECT_EQ(f.minimumSize(), f.maximumSize());
        EXPECT_EQ(f.size(), QSize(733, 446));
        return int(mrCancel);
    });
}

} // namespace
