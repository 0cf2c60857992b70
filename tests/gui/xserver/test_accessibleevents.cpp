// What a screen reader hears from the flat item view while the user works in
// it with real keys and clicks: the current cell as it moves and when the
// view takes the focus, the selection, check marks and changed texts.

#include "platform/gui/VirtualTrees.h"
#include "tests/common/XTestSupport.h"
#include "tests/gui/AccessibleEvents.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FlatViewEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xtest::AccessibilityOn());
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(tree);
        window.resize(400, 300);
        tree->setObjectName("tree");
        tree->SetDefaultText("");
        tree->Header().SetOptions(tree->Header().Options() | hoVisible);
        for (int c = 0; c < 3; ++c) {
            TVirtualTreeColumn& col = tree->Header().Columns().Add();
            col.SetText("Spalte " + std::to_string(c));
            col.SetWidth(100);
        }
        tree->SetTreeOptions(toCheckSupport | toFullRowSelect | toExtendedFocus);
        tree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::string& text) {
            const int row = *static_cast<int*>(node->Data);
            text = (row == renamed ? "neu" : "r" + std::to_string(row)) + "c" + std::to_string(column);
        };
        rows = {0, 1, 2, 3};
        for (int& r : rows) {
            PVirtualNode n = tree->AddChild(nullptr, &r);
            tree->SetCheckType(n, ctCheckBox);
        }
        ASSERT_TRUE(xtest::ShowActive(&window));
    }

    PVirtualNode Node(int row) { return tree->NodeAtRow(row); }
    void ClickCell(int row, int column) { xtest::Click(tree->viewport(), tree->GetDisplayRect(Node(row), column).center()); }
    QAccessibleInterface* Cell(int row, int column)
    {
        return QAccessible::queryAccessibleInterface(tree)->tableInterface()->cellAt(row, column);
    }
    ::testing::AssertionResult LastFocusIs(int row, int column)
    {
        const guitest::AccessibleEvent* e = events.Last(QAccessible::Focus);
        if (e && e->IsCell(tree, row, column))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the last focus event: " << events.DescribeLast(QAccessible::Focus);
    }

    std::vector<int> rows;
    int renamed = -1;
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    TVirtualStringTree* tree = new TVirtualStringTree(&window);
    guitest::AccessibleEvents events;
};

} // namespace

TEST_F(FlatViewEvents, TheCurrentCellIsNamedWhereverTheFocusGoes)
{
    ClickCell(1, 1);
    EXPECT_TRUE(LastFocusIs(1, 1)) << "a click names the cell, not only the table";
    EXPECT_EQ(events.Last(QAccessible::Focus)->Name.toStdString(), "r1c1");
    xtest::Tap("Down");
    EXPECT_TRUE(LastFocusIs(2, 1));
    xtest::Tap("Right");
    EXPECT_TRUE(LastFocusIs(2, 2));
    // Away and back with the keyboard: Qt names the table, then the cell follows.
    before->setFocus();
    xtest::Settle();
    events.Clear();
    xtest::Tap("Tab");
    ASSERT_TRUE(tree->hasFocus());
    ASSERT_FALSE(events.All.empty());
    EXPECT_TRUE(LastFocusIs(2, 2));
    bool tableFirst = false;
    for (const guitest::AccessibleEvent& e : events.All)
        tableFirst = tableFirst || (e.Type == QAccessible::Focus && e.Object == tree && e.Row == -2);
    EXPECT_TRUE(tableFirst) << "Qt's own event for the view still comes";
    // A cell made current while the view has no focus is not announced.
    before->setFocus();
    xtest::Settle();
    events.Clear();
    tree->SetFocusedNode(Node(0));
    xtest::Settle();
    EXPECT_EQ(events.Last(QAccessible::Focus), nullptr) << events.DescribeLast(QAccessible::Focus);
}

TEST_F(FlatViewEvents, SelectionCheckMarksAndTextChangesAreReported)
{
    ClickCell(1, 0);
    const guitest::AccessibleEvent* added = events.Last(QAccessible::SelectionAdd);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsCell(tree, 1, 0)) << added->Describe();
    events.Clear();
    xtest::Tap("Down");
    ASSERT_NE(events.Last(QAccessible::SelectionAdd), nullptr);
    EXPECT_EQ(events.Last(QAccessible::SelectionAdd)->Row, 2);
    ASSERT_NE(events.Last(QAccessible::SelectionRemove), nullptr);
    EXPECT_EQ(events.Last(QAccessible::SelectionRemove)->Row, 1);

    // Space, the cell's own action, and the program's call each toggle and are heard.
    struct Case {
        const char* Name;
        std::function<void()> Toggle;
        TCheckState After;
    };
    const Case cases[] = {
        {"Space", [] { xtest::Tap("space"); }, csCheckedNormal},
        {"the cell's toggle action",
         [this] {
             QAccessibleActionInterface* action = Cell(2, 0)->actionInterface();
             ASSERT_NE(action, nullptr);
             ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
             action->doAction(QAccessibleActionInterface::toggleAction());
         },
         csUncheckedNormal},
        {"SetCheckState", [this] { tree->SetCheckState(Node(2), csCheckedNormal); }, csCheckedNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        events.Clear();
        c.Toggle();
        xtest::Settle();
        EXPECT_EQ(Node(2)->CheckState, c.After);
        const guitest::AccessibleEvent* changed = events.Last(QAccessible::StateChanged);
        ASSERT_NE(changed, nullptr);
        EXPECT_TRUE(changed->IsCell(tree, 2, 0)) << changed->Describe();
        EXPECT_TRUE(changed->Changed.checked);
        EXPECT_EQ(Cell(2, 0)->state().checked, c.After == csCheckedNormal);
    }
    // A repaint of the row with the same mark is no change.
    events.Clear();
    tree->InvalidateNode(Node(2));
    EXPECT_EQ(events.Last(QAccessible::StateChanged), nullptr);
    // Only cells with a check mark offer the action.
    EXPECT_TRUE(Cell(2, 1)->actionInterface()->actionNames().isEmpty());

    // Texts change, of the current row and of another: each goes out as the
    // table's data change, as from Qt's own views, never as a cell's value.
    for (const int row : {2, 3}) {
        SCOPED_TRACE(row);
        events.Clear();
        renamed = row;
        tree->InvalidateNode(Node(row));
        const guitest::AccessibleEvent* change = events.Last(QAccessible::TableModelChanged);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->Object, tree) << change->Describe();
        EXPECT_EQ(change->Row, -2) << "the table's event, not a cell's";
        EXPECT_EQ(change->ModelChange, QAccessibleTableModelChangeEvent::DataChanged);
        EXPECT_EQ(change->FirstRow, row);
        EXPECT_EQ(change->LastRow, row);
        EXPECT_EQ(change->FirstColumn, 0);
        EXPECT_EQ(change->LastColumn, 2);
        EXPECT_EQ(events.Last(QAccessible::ValueChanged), nullptr) << events.DescribeLast(QAccessible::ValueChanged);
        EXPECT_EQ(Cell(row, 0)->text(QAccessible::Name).toStdString(), "neuc0") << "the cell reads the new text";
    }
}
