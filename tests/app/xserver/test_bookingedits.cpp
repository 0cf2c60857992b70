// Editing the bookings view with real keys and clicks: an unacceptable
// project code brings its editor back on its own cell, wherever the edit
// went next.

#include "tests/app/xserver/XBookingViews.h"

#include <QLineEdit>

namespace {

class BookingEdits : public xbookings::XBookingViews {
protected:
    // Opens the project editor of the first row (from another cell, so that
    // the click changes the focused cell) and types code into it.
    void TypeCode(const char* code)
    {
        ClickCell(1, 6);
        ClickCell(0, 1);
        ASSERT_TRUE(EditingAt(0, 1));
        xtest::Tap("a", Qt::ControlModifier);
        xtest::Type(code);
    }
};

TEST_F(BookingEdits, ABadCodeReopensItsEditorAfterMovingAway)
{
    struct Case {
        const char* Name;
        std::function<void()> MoveAway;
    };
    const Case cases[] = {
        {"Down", [] { xtest::Tap("Down"); }},
        {"click into the next row", [this] { ClickCell(1, 6); }},
        {"Return", [] { xtest::Tap("Return"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs->Shown.clear();
        Dialogs->MessageAnswers = {mrRetry};
        TypeCode("X1");
        c.MoveAway();
        xtest::Settle();
        EXPECT_EQ(first->ProjectCode, "X1") << "the code is stored";
        ASSERT_EQ(Dialogs->Shown.size(), 1u);
        EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbRetry}));
        ASSERT_TRUE(EditingAt(0, 1)) << "the editor opens again on the bad cell";
        EXPECT_TRUE(Buch->Selected(Buch->NodeAtRow(0)));
        EXPECT_FALSE(Buch->Selected(Buch->NodeAtRow(1)));
        EXPECT_EQ(second->ProjectCode, "P4711/14");
        // Put it right; Escape leaves the editor.
        xtest::Tap("a", Qt::ControlModifier);
        xtest::Type("P4711/14");
        xtest::Tap("Return");
        EXPECT_FALSE(Buch->IsEditing());
        EXPECT_EQ(first->ProjectCode, "P4711/14");
        EXPECT_EQ(Dialogs->Shown.size(), 1u) << "a good code shows no box";
        xtest::Tap("Escape");
    }
}

TEST_F(BookingEdits, TheDateEditorShowsTheWholeDate)
{
    ClickCell(1, 6);
    ClickCell(0, 2);
    ASSERT_TRUE(EditingAt(0, 2));
    auto* date = dynamic_cast<TZdDateEdit*>(QApplication::focusWidget());
    ASSERT_NE(date, nullptr);
    ASSERT_EQ(date->text(), QStringLiteral("14.05.2015"));
    // The caret goes from the first to the last character without the text
    // scrolling, and it ends left of the calendar button.
    const auto caret = [date]() { return date->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    date->home(false);
    const int home = caret().center().x();
    date->end(false);
    const int end = caret().center().x();
    EXPECT_EQ(end - home, date->fontMetrics().horizontalAdvance(date->text()));
    EXPECT_LT(caret().right(), date->Button()->x());
    xtest::Tap("Escape");
}

} // namespace
