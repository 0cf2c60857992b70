// The drop-down cell editors of the bookings view and the personalised-scanner
// list, driven with real mouse and key events under a window manager: they
// stay open, take the keys, and store the chosen entry.

#include "tests/app/xserver/XBookingViews.h"

#include <QLineEdit>

namespace {

using xbookings::FocusedCombo;
using xbookings::ListShown;

class DropDownEditors : public xbookings::XBookingViews {};

TEST_F(DropDownEditors, StaffCellOpensWithAClickAndStoresTheChosenEmployee)
{
    ClickCell(0, 0);
    ASSERT_TRUE(EditingAt(0, 0));
    ASSERT_NE(FocusedCombo(), nullptr);
    EXPECT_EQ(FocusedCombo()->currentText().toStdString(), "Müller");

    // Open the list with a click, choose with the keys.
    TZdComboEdit* combo = FocusedCombo();
    xtest::Click(combo);
    ASSERT_TRUE(ListShown(combo));
    ASSERT_TRUE(Buch->IsEditing()) << "the list takes the focus, the edit goes on";
    xtest::Tap("Down");
    xtest::Tap("Return");
    EXPECT_FALSE(ListShown(combo));
    ASSERT_TRUE(EditingAt(0, 0)) << "choosing keeps the edit open";
    xtest::Tap("Return");
    EXPECT_FALSE(Buch->IsEditing());
    EXPECT_EQ(QApplication::focusWidget(), Buch);
    EXPECT_EQ(first->Personalnummer, 23);
    EXPECT_EQ(Buch->Text(Buch->NodeAtRow(0), 0), "Schmidt");
}

TEST_F(DropDownEditors, CostCentreCellOpensWithKeysAndStoresTheChosenEntry)
{
    // From the text editor of the booking text, Right moves the edit on.
    ClickCell(0, 6);
    ASSERT_TRUE(EditingAt(0, 6));
    xtest::Tap("End");
    xtest::Tap("Right");
    ASSERT_TRUE(EditingAt(0, 7));
    ASSERT_NE(FocusedCombo(), nullptr);
    EXPECT_EQ(FocusedCombo()->currentText().toStdString(), "Verwaltung");

    // Alt+Down drops the list down; Down and Return choose.
    TZdComboEdit* combo = FocusedCombo();
    xtest::Tap("Down", Qt::AltModifier);
    ASSERT_TRUE(ListShown(combo));
    xtest::Tap("Down");
    xtest::Tap("Return");
    ASSERT_TRUE(EditingAt(0, 7));
    xtest::Tap("Return");
    EXPECT_FALSE(Buch->IsEditing());
    EXPECT_EQ(first->Kostenstelle, "Werkstatt");
}

TEST_F(DropDownEditors, KeysMoveOnFromADropDownEditor)
{
    ClickCell(0, 0);
    ASSERT_TRUE(EditingAt(0, 0));
    // Down: the same column of the next row.
    xtest::Tap("Down");
    ASSERT_TRUE(EditingAt(1, 0));
    EXPECT_TRUE(Buch->Selected(Buch->NodeAtRow(1)));
    EXPECT_FALSE(Buch->Selected(Buch->NodeAtRow(0)));
    // Right: the next column by index, a text editor.
    xtest::Tap("Right");
    ASSERT_TRUE(EditingAt(1, 1));
    EXPECT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    // Left back to the staff column, Escape ends the edit without a change.
    xtest::Tap("Home");
    xtest::Tap("Left");
    ASSERT_TRUE(EditingAt(1, 0));
    xtest::Tap("Escape");
    EXPECT_FALSE(Buch->IsEditing());
    EXPECT_EQ(QApplication::focusWidget(), Buch);
    EXPECT_EQ(second->Personalnummer, 23);
    // The tree takes the keys again: Up opens the editor of the row above.
    xtest::Tap("Up");
    ASSERT_TRUE(EditingAt(0, 0));
    // Typing the first letter chooses in the closed list.
    xtest::Type("w");
    ASSERT_TRUE(EditingAt(0, 0));
    xtest::Tap("Return");
    EXPECT_EQ(first->Personalnummer, 31);
}

class PersScannerEditors : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        apptest::SetStaff({{"Anna Berg", 4711}, {"Bernd Cramer", 12}});
        delete PersonalScannerList;
        PersonalScannerList = new TzePersonalScannerList;
        entry = new TzePersonalScanner;
        entry->ScannerId = "S1";
        entry->Personalnummer = 4711;
        PersonalScannerList->Add(entry);
        tree = Form->PersonalscannerTree;
        Form->RefreshPersonalScannerTree();
        Form->PageControl1->setCurrentWidget(Form->TabConfig);
        ASSERT_TRUE(xtest::ShowActive(Form));
    }
    void TearDown() override
    {
        if (tree && tree->IsEditing())
            tree->CancelEditNode();
        FlushDeferredCalls();
        AppTest::TearDown();
    }

    TzePersonalScanner* entry = nullptr;
    TVirtualStringTree* tree = nullptr;
};

TEST_F(PersScannerEditors, EmployeeCellOpensWithAClickAndStoresTheChosenEmployee)
{
    PVirtualNode n = tree->GetFirst();
    ASSERT_NE(n, nullptr);
    xtest::Click(tree->viewport(), tree->GetDisplayRect(n, 1).center());
    ASSERT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->EditColumn(), 1);
    ASSERT_NE(FocusedCombo(), nullptr) << "the employee list has the focus";
    EXPECT_EQ(FocusedCombo()->currentText().toStdString(), "Anna Berg");
    TZdComboEdit* combo = FocusedCombo();
    xtest::Click(combo);
    ASSERT_TRUE(ListShown(combo));
    xtest::Tap("Down");
    xtest::Tap("Return");
    ASSERT_TRUE(tree->IsEditing());
    xtest::Tap("Return");
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(entry->Personalnummer, 12);

    // With keys: Left to the scanner id, Right back to the employee.
    xtest::Click(tree->viewport(), tree->GetDisplayRect(n, 0).center());
    ASSERT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->EditColumn(), 0);
    xtest::Tap("End");
    xtest::Tap("Right");
    ASSERT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->EditColumn(), 1);
    combo = FocusedCombo();
    ASSERT_NE(combo, nullptr);
    xtest::Tap("Down", Qt::AltModifier);
    ASSERT_TRUE(ListShown(combo));
    xtest::Tap("Up");
    xtest::Tap("Return");
    xtest::Tap("Return");
    EXPECT_EQ(entry->Personalnummer, 4711);
}

} // namespace
