// A screen reader follows the bookings view: the latest focus event names
// the cell the user is on, after clicks, arrow keys and a closed editor, and
// a booking's check mark is set through the cell's action.

#include "tests/app/xserver/XBookingViews.h"
#include "tests/gui/AccessibleEvents.h"

#include <QAccessible>

namespace {

// Logical columns of the bookings view.
constexpr int Mitarbeiter = 0;
constexpr int Datum = 2;
constexpr int Betreff = 8;
constexpr int Kunde = 9;

class ScreenReader : public xbookings::XBookingViews {
protected:
    ::testing::AssertionResult LastFocusIs(int row, int column)
    {
        const guitest::AccessibleEvent* e = events.Last(QAccessible::Focus);
        if (e && e->IsCell(Buch, row, column))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the last focus event: " << events.DescribeLast(QAccessible::Focus);
    }

    guitest::AccessibleEvents events;
};

} // namespace

TEST_F(ScreenReader, TheLatestFocusEventNamesTheCellTheUserIsOn)
{
    ASSERT_TRUE(xtest::AccessibilityOn());
    ClickCell(0, Betreff);
    ASSERT_FALSE(Buch->IsEditing());
    EXPECT_TRUE(LastFocusIs(0, Betreff));
    EXPECT_EQ(events.Last(QAccessible::Focus)->Name.toStdString(), "Dach decken");
    xtest::Tap("Down");
    EXPECT_TRUE(LastFocusIs(1, Betreff));
    xtest::Tap("Right");
    EXPECT_TRUE(LastFocusIs(1, Kunde));

    // Into the date: its editor is announced; Escape brings the reader back to the cell.
    xtest::Tap("Right");
    ASSERT_TRUE(EditingAt(1, Datum));
    const guitest::AccessibleEvent* editor = events.Last(QAccessible::Focus);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Object, QApplication::focusWidget()) << editor->Describe();
    xtest::Tap("Escape");
    ASSERT_FALSE(Buch->IsEditing());
    ASSERT_TRUE(Buch->hasFocus());
    EXPECT_TRUE(LastFocusIs(1, Datum));
}

TEST_F(ScreenReader, ACheckMarkIsToggledThroughTheCellsAction)
{
    ASSERT_TRUE(xtest::AccessibilityOn());
    ClickCell(0, Betreff);
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(Buch)->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* cell = table->cellAt(1, Mitarbeiter);
    ASSERT_NE(cell, nullptr);
    const bool before = cell->state().checked;
    EXPECT_TRUE(before) << "a booking starts accepted";
    ASSERT_NE(cell->actionInterface(), nullptr);
    ASSERT_EQ(cell->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    // Off and on again: the booking is confirmed by the user then.
    for (const bool expected : {false, true}) {
        SCOPED_TRACE(expected ? "on" : "off");
        events.Clear();
        table->cellAt(1, Mitarbeiter)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        xtest::Settle();
        EXPECT_EQ(Buch->NodeAtRow(1)->CheckState, expected ? csCheckedNormal : csUncheckedNormal);
        EXPECT_EQ(second->Confirmed, expected) << "the booking follows its check mark";
        const guitest::AccessibleEvent* changed = events.Last(QAccessible::StateChanged);
        ASSERT_NE(changed, nullptr);
        EXPECT_TRUE(changed->IsCell(Buch, 1, Mitarbeiter)) << changed->Describe();
        EXPECT_TRUE(changed->Changed.checked);
        EXPECT_EQ(table->cellAt(1, Mitarbeiter)->state().checked, expected);
    }
    EXPECT_TRUE(Buch->hasFocus()) << "the action leaves the focus where it was";
}
