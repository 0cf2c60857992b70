// The new-booking key on the bookings page, typed on a German and on a US
// keyboard: the codes follow the physical key, as on Windows.

#include "tests/app/xserver/XBookingViews.h"

namespace {

class NewBookingKey : public xbookings::XBookingViews {};

TEST_F(NewBookingKey, CtrlPlusAddsABookingOnTheGermanAndTheUsLayout)
{
    struct Case {
        const char* Layout;
        const char* Keysym; // Shift is added where the layout needs it
        Qt::KeyboardModifiers Mods;
        bool Adds;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {"de", "plus", ctrl, true},
        {"de", "plus", ctrl | Qt::ShiftModifier, true}, // the key types "*" then
        {"de", "KP_Add", ctrl, true},
        {"de", "plus", Qt::NoModifier, false},
        {"de", "numbersign", ctrl, false},
        {"us", "equal", ctrl, true},
        {"us", "plus", ctrl, true}, // Ctrl+Shift+"="
        {"us", "KP_Add", ctrl, true},
        {"us", "equal", Qt::NoModifier, false},
        {"us", "bracketright", ctrl, false}, // where the German "+" is
    };
    const char* layout = "";
    int expected = BookingList->Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Layout) + " " + c.Keysym);
        if (std::string(layout) != c.Layout) {
            layout = c.Layout;
            xtest::SetLayout(layout);
        }
        // The focused column has no editor, so the tree keeps the focus.
        Buch->SetFocusedColumn(9);
        Buch->SetFocus();
        xtest::Settle();
        xtest::Tap(c.Keysym, c.Mods);
        expected += c.Adds ? 1 : 0;
        ASSERT_EQ(BookingList->Count(), expected);
        EXPECT_EQ(static_cast<int>(Buch->RootNodeCount()), expected);
        if (c.Adds) {
            EXPECT_EQ(BookingList->Booking(expected - 1)->ScannerId, "manual");
            EXPECT_EQ(Buch->FocusedNode(), Buch->GetLast());
        }
    }
}

} // namespace
