/*
 * Tests TTimeEdit and TDateEdit, masked edits with fixed literal separators. EditText is the full
 * masked text, with blanks in unfilled digit positions, while Text, Time and Date read the value
 * out of it. Most tests build a Host, which shows a window holding the edit and a second control
 * and gives the focus to that second control. Each test therefore enters the edit itself, and
 * typing goes through real key events. The date test pins the clock with SetFixedNow and resets it
 * to nullopt at the end.
 */
#include "platform/DateTime.h"
#include "platform/gui/MaskEdit.h"
#include "tests/gui/GuiTestSupport.h"

#include <QCalendarWidget>

#include <gtest/gtest.h>

namespace {

// A window with an edit under test and a second control to take the focus.
template <class Edit> struct Host {
    QWidget window;
    // Both controls are children of window, so Qt deletes them together with it.
    Edit* edit = new Edit(&window);
    TCustomEdit* other = new TCustomEdit(&window);
    Host()
    {
        window.resize(300, 100);
        edit->setGeometry(10, 10, 120, 22);
        other->setGeometry(10, 50, 120, 22);
        guitest::ShowActive(window);
        // With the focus left on the other control, every test enters the edit explicitly, so the
        // focus entry that Reset and the focus-only button depend on really happens.
        other->SetFocus();
    }
};

} // namespace

TEST(MaskEdit, TypingFillsTheEditablePositionsAndSkipsLiterals)
{
    Host<TTimeEdit> h;
    // An empty time edit shows the mask: two-digit fields of blanks between colon literals, which
    // Text reads as empty.
    EXPECT_EQ(h.edit->EditText(), "  :  :  ");
    EXPECT_EQ(h.edit->Text(), "");
    h.edit->SetFocus();
    QTest::keyClick(h.edit, Qt::Key_Home);
    // Six digits fill hours, minutes and seconds; the caret skips each colon, so 070503 becomes
    // 07:05:03.
    guitest::TypeText(h.edit, "070503");
    EXPECT_EQ(h.edit->EditText(), "07:05:03");
    EXPECT_EQ(h.edit->Time(), EncodeTime(7, 5, 3, 0));
    // Letters do not fit a digit position; Backspace blanks the character before the caret.
    QTest::keyClick(h.edit, Qt::Key_End);
    guitest::TypeText(h.edit, "x");
    EXPECT_EQ(h.edit->EditText(), "07:05:03");
    QTest::keyClick(h.edit, Qt::Key_Backspace);
    // Backspace at the end blanks the last seconds digit: 07:05:03 becomes "07:05:0 ".
    EXPECT_EQ(h.edit->EditText(), "07:05:0 ");
    EXPECT_EQ(h.edit->Time(), EncodeTime(7, 5, 0, 0)) << "a blank position reads as 0";
    h.edit->SetText("");
    EXPECT_EQ(h.edit->Time(), 0.0) << "an empty entry reads as 00:00:00";
}

TEST(MaskEdit, ATypedSeparatorEndsItsField)
{
    // Each case types over a selected 08:15:00. A typed colon right-aligns the digits already in
    // its field and moves on to the next field. For example, 7:30 puts the 7 in the hour's second
    // position, giving " 7", and 30 fills the minutes, while the seconds stay blank.
    struct Case {
        const char* typed;
        const char* shown;
    } times[] = {
        {.typed = "7:30", .shown = " 7:30:  "},
        {.typed = "7:5:3", .shown = " 7: 5:3 "},
        {.typed = "07:30", .shown = "07:30:  "},  // the separator the caret skipped
        {.typed = "0730", .shown = "07:30:  "},
        {.typed = "7::5", .shown = " 7:  :5 "},   // an empty field
        {.typed = "12:3:", .shown = "12: 3:  "},
        {.typed = "7:30:15:", .shown = " 7:30:15"}, // no field after the last
    };
    // One host is reused; each case resets the time, selects all and types, then moves the focus
    // away so the next case starts with a fresh focus entry.
    Host<TTimeEdit> h;
    for (const Case& c : times) {
        h.edit->SetTime(EncodeTime(8, 15, 0, 0));
        h.edit->SetFocus();
        h.edit->selectAll();
        guitest::TypeText(h.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(h.edit->EditText(), c.shown) << c.typed;
        h.other->SetFocus();
    }
    // Typed over a field's first digit, the separator blanks the rest of it.
    h.edit->SetTime(EncodeTime(8, 15, 0, 0));
    h.edit->SetFocus();
    QTest::keyClick(h.edit, Qt::Key_Home);
    guitest::TypeText(h.edit, "7:");
    // Home then 7 overwrites the hour's first digit; the colon moves the 7 right and blanks the
    // other position, so 08 becomes " 7" while 15:00 stays.
    EXPECT_EQ(h.edit->EditText(), " 7:15:00");
    // Once the caret has been moved, a separator at a field's start is typed
    // on its own and ends that field empty.
    QTest::keyClick(h.edit, Qt::Key_Home);
    guitest::TypeText(h.edit, "09");
    QTest::keyClick(h.edit, Qt::Key_Left);
    QTest::keyClick(h.edit, Qt::Key_Right);
    // After 09 the caret sits at the minutes; moving it away and back makes ':' blank the minutes,
    // and 3 overwrites the first seconds digit, so 00 becomes 30.
    guitest::TypeText(h.edit, ":3");
    EXPECT_EQ(h.edit->EditText(), "09:  :30");

    Host<TDateEdit> d;
    d.edit->SetFocus();
    d.edit->selectAll();
    guitest::TypeText(d.edit, "1.5.2015");
    // The date mask is dd.mm.yyyy; the points right-align day and month, and the four-digit year
    // fills its field.
    EXPECT_EQ(d.edit->EditText(), " 1. 5.2015");
    EXPECT_EQ(d.edit->Date(), EncodeDate(2015, 5, 1));
}

TEST(MaskEdit, CaretIsShownAsOneSelectedCharacter)
{
    Host<TTimeEdit> h;
    h.edit->SetTime(EncodeTime(12, 34, 56, 0));
    h.edit->SetFocus();
    QTest::keyClick(h.edit, Qt::Key_Home);
    EXPECT_EQ(h.edit->SelStart(), 0);
    // The caret is shown as a one-character selection over the position the next key overwrites.
    EXPECT_EQ(h.edit->SelLength(), 1);
    QTest::keyClick(h.edit, Qt::Key_Right);
    QTest::keyClick(h.edit, Qt::Key_Right);
    // Two Rights from 0 pass positions 0 and 1, skip the colon at 2 and land on 3.
    EXPECT_EQ(h.edit->SelStart(), 3) << "the separator is skipped";
    QTest::keyClick(h.edit, Qt::Key_End);
    // At End the selection ends at 8, the length of hh:mm:ss.
    EXPECT_EQ(h.edit->SelStart() + h.edit->SelLength(), 8);
}

TEST(MaskEdit, TextsAreFittedIntoTheMask)
{
    TTimeEdit edit;
    // A text already in the mask's shape is taken as it stands, blanks included.
    edit.SetText(" 7:5 : 3");
    EXPECT_EQ(edit.EditText(), " 7:5 : 3");
    edit.SetText("07:05:03");
    EXPECT_EQ(edit.EditText(), "07:05:03");
    // A short text fills from the left and the rest is blanked; unlike a typed separator, nothing
    // is right-aligned.
    edit.SetText("7");
    EXPECT_EQ(edit.EditText(), "7 :  :  ");
    edit.SetText("");
    EXPECT_EQ(edit.EditText(), "  :  :  ");
}

TEST(MaskEdit, ValidateEditAndReset)
{
    Host<TTimeEdit> h;
    // The text is set before the focus enters, so it is the one Reset goes back to.
    h.edit->SetEditText("10:00:00");
    h.edit->SetFocus();
    EXPECT_NO_THROW(h.edit->ValidateEdit());
    h.edit->SetEditText("1 :00:00");
    EXPECT_THROW(h.edit->ValidateEdit(), EDBEditError) << "the second hour digit is required";
    h.edit->SetEditText(" 1:00:00");
    EXPECT_NO_THROW(h.edit->ValidateEdit()) << "the first hour digit is optional";
    h.edit->Reset();
    EXPECT_EQ(h.edit->EditText(), "10:00:00") << "back to the text at focus entry";
}

TEST(MaskEdit, PastedTextIsPutIntoTheMask)
{
    TTimeEdit edit;
    // The widget's own lowercase setText, the path a paste takes, also goes through the mask: 1234
    // fills hours and minutes.
    edit.setText("1234");
    EXPECT_EQ(edit.EditText(), "12:34:  ");
}

TEST(MaskEdit, TimeUpDownStepsThePartAtTheCaret)
{
    Host<TTimeEdit> h;
    EXPECT_FALSE(h.edit->Button()->isVisible()) << "only shown with the focus by default";
    h.edit->SetButtonOnlyWhenFocused(false);
    EXPECT_TRUE(h.edit->Button()->isVisible());
    h.edit->SetTime(EncodeTime(23, 59, 0, 0));
    h.edit->SetFocus();
    QTest::keyClick(h.edit, Qt::Key_Home);
    // With the caret in the hours, btNext steps the hour: 23 wraps to 00, and the minutes do not
    // carry.
    h.edit->Button()->Click(btNext);
    EXPECT_EQ(h.edit->EditText(), "00:59:00") << "hours wrap";
    // Position 4 is the second minutes digit, so Down steps the minutes: 59 becomes 58.
    h.edit->SetSelStart(4);
    QTest::keyClick(h.edit, Qt::Key_Down);
    EXPECT_EQ(h.edit->EditText(), "00:58:00");
}

TEST(DateEdit, DateFromTextAndCalendar)
{
    Host<TDateEdit> h;
    EXPECT_EQ(h.edit->EditText(), "  .  .    ");
    // An empty date reads as 0.
    EXPECT_EQ(h.edit->Date(), 0.0);
    // With DefaultToday an empty edit reads as today, taken from the fixed clock with its time of
    // day dropped.
    h.edit->SetDefaultToday(true);
    SetFixedNow(EncodeDate(2015, 3, 31) + EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(h.edit->Date(), EncodeDate(2015, 3, 31));
    // The time fraction of 0.5 is dropped; only the day is shown and read back.
    h.edit->SetDate(EncodeDate(2015, 5, 14) + 0.5);
    EXPECT_EQ(h.edit->EditText(), "14.05.2015");
    EXPECT_EQ(h.edit->Date(), EncodeDate(2015, 5, 14));
    // A text that is no date keeps the last valid date.
    h.edit->SetEditText("31.02.2015");
    EXPECT_EQ(h.edit->Date(), EncodeDate(2015, 5, 14));

    int changes = 0;
    h.edit->OnChange = [&](QObject*) { ++changes; };
    h.edit->SetFocus();
    h.edit->Button()->Click();
    ASSERT_TRUE(h.edit->CalendarShown());
    // Emitting clicked stands for a click on a day; it closes the calendar, sets the date and
    // raises OnChange.
    emit h.edit->Calendar()->clicked(QDate(2015, 6, 1));
    EXPECT_FALSE(h.edit->CalendarShown());
    EXPECT_EQ(h.edit->Date(), EncodeDate(2015, 6, 1));
    EXPECT_GT(changes, 0);
    // Puts the real clock back for later tests.
    SetFixedNow(std::nullopt);
}
