// A right click opens a view's menu over the rows the user has selected:
// it neither replaces the selection nor moves the focus.

#include "tests/app/xserver/XBookingViews.h"

#include <QAction>
#include <QMenu>

namespace {

class RightClick : public xbookings::XBookingViews {};

TEST_F(RightClick, KeepsAMultiSelectionForTheMenu)
{
    Add(31, "P4711/14", xbookings::At(2015, 5, 16, 8, 0), xbookings::At(2015, 5, 16, 9, 0));
    Form->RefreshBookingTrees();
    // Columns without an editor, so that the clicks only select.
    ClickCell(0, 9);
    ClickCell(2, 9, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(Buch->SelectedCount(), 2u);
    ASSERT_EQ(Buch->FocusedNode(), Buch->NodeAtRow(2));

    auto* menu = Form->findChild<QMenu*>("BuchtreeMenu");
    ASSERT_NE(menu, nullptr);
    struct Case {
        const char* Where;
        int Row;
    };
    for (const Case c : {Case{"on a selected row", 0}, Case{"on a row not selected", 1}}) {
        SCOPED_TRACE(c.Where);
        ClickCell(c.Row, 9, Qt::RightButton);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(Buch->SelectedCount(), 2u);
        EXPECT_TRUE(Buch->Selected(Buch->NodeAtRow(0)));
        EXPECT_TRUE(Buch->Selected(Buch->NodeAtRow(2)));
        EXPECT_EQ(Buch->FocusedNode(), Buch->NodeAtRow(2));
        EXPECT_FALSE(Buch->IsEditing());
        xtest::Tap("Escape");
        EXPECT_FALSE(menu->isVisible());
    }

    // The menu's delete acts on both rows.
    ClickCell(0, 9, Qt::RightButton);
    ASSERT_TRUE(menu->isVisible());
    QAction* kill = Form->KillBuchTreeItems;
    ASSERT_NE(kill, nullptr);
    Dialogs->MessageAnswers = {mrYes};
    xtest::Click(menu, menu->actionGeometry(kill).center());
    ASSERT_EQ(BookingList->Count(), 1);
    EXPECT_EQ(BookingList->Booking(0), second);
    EXPECT_EQ(Buch->RootNodeCount(), 1u);
}

} // namespace
