// Times typed with real keys on the break page and in the booking terminal:
// a time without seconds reads as the time shown, and a key the mask refuses
// changes nothing.

#include "app/InputTerminalU.h"
#include "tests/app/SettingsTestSupport.h"
#include "tests/app/xserver/XBookingViews.h"
#include "tests/app/TerminalTestSupport.h"
#include "tests/common/XTestSupport.h"

#include "platform/gui/Controls.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/MaskEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Gives a time of day alone, with no date part, so that the booking terminal test can add it to
// EncodeDate(2025, 3, 13) and get the full start and end.
TDateTime At(int h, int m, int s = 0) { return EncodeTime(h, m, s, 0); }

// Clicks the edit, selects its whole text with the keyboard and types over it.
void TypeInto(TCustomMaskEdit* edit, const char* typed)
{
    // End, then Shift+Home, selects the whole masked text, so the typed characters replace it from
    // the first position instead of being inserted.
    xtest::Click(edit);
    xtest::Tap("End");
    xtest::Tap("Home", Qt::ShiftModifier);
    xtest::Type(QString::fromUtf8(typed));
}

class BreakPageOnX : public apptest::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        xtest::SetLayout("de");
        CreateMainForm();
        WaitForDocuments();
        // Drops the messages shown while the form started, so that each test sees only its own.
        Dialogs->Shown.clear();
        Form->PageControl1->setCurrentWidget(Form->TabPausen);
        ASSERT_TRUE(xtest::ShowActive(Form));
    }
    void TearDown() override
    {
        // Runs the calls the form still has queued while the base fixture's state is still there.
        FlushDeferredCalls();
        SettingsTest::TearDown();
    }
};

TEST_F(BreakPageOnX, TwelveOClockTypedReadsAndIsCopiedAsTwelveOClock)
{
    Box("P12Enable")->setChecked(true);
    TypeInto(Time("P12S"), "12:00");
    EXPECT_EQ(Time("P12S")->Time(), At(12, 0));
    // Typing into P12E moves the focus out of P12S, which is why P12S now shows its time with
    // seconds.
    TypeInto(Time("P12E"), "12:30");
    // Left, the entries show the times they read as.
    EXPECT_EQ(Time("P12S")->EditText(), "12:00:00");
    EXPECT_EQ(Time("P12E")->Time(), At(12, 30));

    // The button copies the times of the first day to days 2 to 5, so P22S to P52S hold them;
    // BreakTable is checked only after the page is left.
    xtest::Click(Form->btnMon2Fri);
    for (int d = 2; d <= 5; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Time("P" + std::to_string(d) + "2S")->Time(), At(12, 0));
        EXPECT_EQ(Time("P" + std::to_string(d) + "2E")->Time(), At(12, 30));
    }
    // Leaving the page takes the times without a message.
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    EXPECT_EQ(Form->PageControl1->currentWidget(), Form->TabSheet3);
    EXPECT_TRUE(Dialogs->MessageTexts().empty());
    EXPECT_EQ(BreakTable[4][2].Start, At(12, 0));
    EXPECT_EQ(BreakTable[4][2].Ende, At(12, 30));
}

TEST_F(BreakPageOnX, EntriesOfTheBreakAndCoreTimePages)
{
    // Each case starts from 22:28:01: a refused "x" keeps both the time and the whole
    // eight-character selection, a leading "x" is dropped before "7:00", and "25:00" is shown but
    // reads as 0.
    struct Case {
        const char* typed;
        const char* shown; // while the edit has the focus
        TDateTime read;
    } cases[] = {
        {"7", "7 :  :  ", At(7, 0)},
        {"7:3", " 7:3 :  ", At(7, 3)},
        {"12:00", "12:00:  ", At(12, 0)},
        {"9:15:30", " 9:15:30", At(9, 15, 30)},
        {"x", "22:28:01", At(22, 28, 1)}, // refused: the time stays
        {"x7:00", " 7:00:  ", At(7, 0)},
        {"25:00", "25:00:  ", 0},
    };
    Form->cbKernarbeitszeit->setChecked(true);
    // The same cases run on a break entry and on a core-time entry; the core-time box is checked
    // first.
    for (const char* name : {"P31S", "dtpKernarbeitszeitStart3"}) {
        const bool breakPage = std::string(name) == "P31S";
        // The break box is checked only for the break-page round and unchecked for the core-time
        // round.
        Box("P31Enable")->setChecked(breakPage);
        if (!breakPage)
            Form->PageControl1->setCurrentWidget(Form->TabKernarbeitszeit);
        TTimeEdit* edit = Time(name);
        ASSERT_NE(edit, nullptr) << name;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.typed);
            edit->SetTime(At(22, 28, 1));
            TypeInto(edit, c.typed);
            EXPECT_EQ(edit->EditText(), c.shown);
            if (std::string(c.typed) == "x") {
                EXPECT_EQ(std::make_pair(edit->SelStart(), edit->SelLength()), std::make_pair(0, 8));
            }
            EXPECT_EQ(edit->Time(), c.read);
        }
        edit->SetText("");
        EXPECT_EQ(edit->Time(), 0.0) << "an empty entry";
    }
}

class BookingTimes : public xbookings::XBookingViews {};

TEST_F(BookingTimes, ABeginTypedWithoutSecondsOverAClickedCell)
{
    using bookingviews::At;
    // A start with seconds shows whether the typed 8:00 replaces them as well.
    first->SetStart(At(2015, 5, 14, 22, 28, 1));
    Buch->viewport()->update();
    ClickCell(0, 3);
    ASSERT_TRUE(EditingAt(0, 3));
    // The refused "x" changes neither the start nor the selection, so "8:00" still types over it
    // and reads as 08:00:00.
    xtest::Type("x"); // refused: the time stays
    xtest::Type("8:00");
    xtest::Tap("Return");
    EXPECT_FALSE(Buch->IsEditing());
    EXPECT_EQ(first->Start, At(2015, 5, 14, 8, 0));

    ClickCell(0, 4);
    ASSERT_TRUE(EditingAt(0, 4));
    // A refused "q" followed by Return must leave the end at 12:30 rather than storing midnight.
    xtest::Type("q");
    xtest::Tap("Return");
    EXPECT_EQ(first->Ende, At(2015, 5, 14, 12, 30)) << "a refused key stores no 00:00:00";
}

class InputTerminalOnX : public terminaltest::TerminalTest {
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        xtest::SetLayout("de");
        // The form lives only between SetUp and TearDown; it is destroyed before the queued calls
        // are flushed.
        form = std::make_unique<TInputTerminalForm>();
        ASSERT_TRUE(xtest::ShowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        FlushDeferredCalls();
        TerminalTest::TearDown();
    }
    std::unique_ptr<TInputTerminalForm> form;
};

TEST_F(InputTerminalOnX, BeginAndEndWithoutSecondsAreTaken)
{
    form->ComboBox1->SetText("Anna Berg");
    form->edProjektName->SetText("P0012/15");
    form->DateEdit1->SetDate(EncodeDate(2025, 3, 13));
    TypeInto(form->edStart, "7:00");
    // "9:3" leaves the minutes' second digit blank and reads as 9:03, as the end check below
    // expects.
    TypeInto(form->edStop, "9:3");
    xtest::Type("x"); // refused: nothing changes
    EXPECT_EQ(form->edStop->EditText(), " 9:3 :  ");
    xtest::Click(form->BitBtn1);

    EXPECT_TRUE(Dialogs->MessageTexts().empty());
    ASSERT_EQ(form->Tree->RootNodeCount(), 1u);
    const auto* b = form->Tree->NodeData<TzeProjektBuchung>(form->Tree->GetFirst());
    // A booking's start is the day plus the time's fraction of a day, here 13.03.2025 plus 7/24.
    EXPECT_EQ(b->Start, EncodeDate(2025, 3, 13) + At(7, 0));
    EXPECT_EQ(b->Ende, EncodeDate(2025, 3, 13) + At(9, 3));
}

TEST_F(InputTerminalOnX, ALetterInTheDateLeavesTheDate)
{
    form->DateEdit1->SetDate(EncodeDate(2025, 3, 13));
    xtest::Click(form->DateEdit1);
    // Home, then Shift+End, selects all ten characters of the date, so the refused "q" has the
    // whole field to replace and leaves it, and the selection, as they were.
    xtest::Tap("Home");
    xtest::Tap("End", Qt::ShiftModifier);
    xtest::Type("q");
    EXPECT_EQ(form->DateEdit1->EditText(), "13.03.2025");
    EXPECT_EQ(form->DateEdit1->SelLength(), 10);
    EXPECT_EQ(form->DateEdit1->Date(), EncodeDate(2025, 3, 13));
}

} // namespace
