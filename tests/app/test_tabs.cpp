/*
 * Exercises the main settings form's break, core-time and rounding pages through a fixture that
 * creates the form, waits for its documents and records dialogs instead of showing them. Each test
 * drives widgets by object name, then calls the form's validators, its page-change handler or a
 * close. It checks the result, the recorded message texts, the focused widget and what reached the
 * global records BreakTable, CoreTime and RoundFirstAndLast. The tests show that a refused entry
 * keeps the current page or window open, while the records may already hold part of what was
 * entered.
 */
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gui/MaskEdit.h"
#include "tests/app/SettingsTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Builds a time of day with seconds and milliseconds at zero, so At(9, 15) is quarter past nine.
TDateTime At(int h, int m) { return EncodeTime(h, m, 0, 0); }

// SetUp leaves every test a freshly created main form whose loading has finished and whose dialog
// log is empty.
class TabsTest : public apptest::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        CreateMainForm();
        // No payroll data here: the loader's report of the missing table is not what these tests check.
        WaitForDocuments();
        // Cleared here so that Messages() holds only the dialogs the test itself caused.
        Dialogs->Shown.clear();
    }

    // Object name of a break control: day digit, then break digit, then suffix. P(4, 3, "Enable")
    // gives "P43Enable" and P(2, 1, "S") gives "P21S". The validation cases use break 1 as
    // breakfast, 2 as lunch and 3 as coffee.
    static std::string P(int d, int n, const char* suffix) { return "P" + IntToStr(d) + IntToStr(n) + suffix; }

    // Checks (or unchecks) a break and gives it its times; a time < 0 leaves the edit empty.
    void SetBreak(int d, int n, bool on, TDateTime from, TDateTime to)
    {
        Box(P(d, n, "Enable"))->setChecked(on);
        // The "both empty" case depends on an empty edit, not on a zero time.
        if (from >= 0)
            Time(P(d, n, "S"))->SetTime(from);
        else
            Time(P(d, n, "S"))->SetText("");
        if (to >= 0)
            Time(P(d, n, "E"))->SetTime(to);
        else
            Time(P(d, n, "E"))->SetText("");
    }

    // Object name of the form's focus widget, or an empty string when nothing in the form has
    // focus.
    std::string Focused() const
    {
        QWidget* w = Form->focusWidget();
        return w ? w->objectName().toStdString() : std::string();
    }
    // Texts of all dialogs recorded since the last clear, in order.
    std::vector<std::string> Messages() const { return Dialogs->MessageTexts(); }
};

} // namespace

// Pins the break page layout: 7 days times 3 breaks, each with a start edit "S", an end edit "E"
// and an "Enable" box, all children of TabPausen.
TEST_F(TabsTest, BreakPageControlsAndTheirEnableBoxes)
{
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            for (const char* kind : {"S", "E"}) {
                TTimeEdit* edit = Time(P(d, n, kind));
                ASSERT_NE(edit, nullptr) << P(d, n, kind);
                EXPECT_EQ(edit->parentWidget(), Form->TabPausen);
                EXPECT_FALSE(edit->isEnabled()) << P(d, n, kind);
                // An untouched edit shows only its mask separators and reads as time 0.
                EXPECT_EQ(edit->EditText(), "  :  :  ");
                EXPECT_EQ(edit->Time(), 0.0);
            }
            ASSERT_NE(Box(P(d, n, "Enable")), nullptr);
            EXPECT_EQ(Box(P(d, n, "Enable"))->parentWidget(), Form->TabPausen);
        }
    // A box drives only its own pair of edits: Thursday's coffee edits follow P43Enable, while
    // Thursday's lunch stays disabled.
    Box("P43Enable")->setChecked(true);
    EXPECT_TRUE(Time("P43S")->isEnabled());
    EXPECT_TRUE(Time("P43E")->isEnabled());
    EXPECT_FALSE(Time("P42S")->isEnabled());
    Box("P43Enable")->setChecked(false);
    EXPECT_FALSE(Time("P43E")->isEnabled());
    EXPECT_EQ(Form->btnMon2Sun->text().toStdString(), "Montag für alle übernehmen");
    EXPECT_EQ(Form->btnMon2Fri->text().toStdString(), "Montag für werktags übernehmen");
}

TEST_F(TabsTest, BreakValidation)
{
    // Passed to SetBreak, a negative time leaves the edit empty.
    const TDateTime none = -1;
    struct Break {
        bool on;
        TDateTime from, to;
    };
    struct Case {
        const char* name;
        Break breakfast, lunch, coffee;
        const char* message; // nullptr: accepted
        const char* focus;
    };
    // Each case sets Tuesday's three breaks. With coffee checked, an order error puts focus on
    // P23S even when coffee itself is fine, as in the second case. A checked break with both edits
    // empty gets the end-after-start error. An unchecked break is not checked at all.
    const Case cases[] = {
        {"lunch starts before breakfast ends", {true, At(9, 0), At(9, 15)}, {true, At(9, 10), At(9, 40)},
         {false, none, none}, "Die Mittagspause kann nicht beginnen bevor die Frühstückspause endet!", "P22S"},
        {"the same, with a coffee break", {true, At(9, 0), At(9, 15)}, {true, At(9, 10), At(9, 40)},
         {true, At(15, 0), At(15, 15)}, "Die Mittagspause kann nicht beginnen bevor die Frühstückspause endet!",
         "P23S"},
        {"lunch right after breakfast", {true, At(9, 0), At(9, 15)}, {true, At(9, 15), At(9, 40)},
         {false, none, none}, nullptr, ""},
        {"coffee before breakfast ends", {true, At(9, 0), At(9, 15)}, {false, none, none},
         {true, At(9, 5), At(9, 20)}, "Die Kaffepause kann nicht beginnen bevor die Frühstückspause endet!", "P23S"},
        {"coffee before lunch ends", {false, none, none}, {true, At(12, 0), At(12, 30)},
         {true, At(12, 15), At(12, 40)}, "Die Kaffeepause kann nicht beginnen bevor die Mittagspause endet!", "P23S"},
        {"start and end both 10:00", {true, At(10, 0), At(10, 0)}, {false, none, none}, {false, none, none},
         "Das Ende der Pause muß nach dem Beginn sein!", "P21E"},
        {"both empty", {false, none, none}, {true, none, none}, {false, none, none},
         "Das Ende der Pause muß nach dem Beginn sein!", "P22E"},
        {"unchecked with its end before its start", {false, At(11, 0), At(10, 0)}, {false, none, none},
         {false, none, none}, nullptr, ""},
    };
    // Shown so that moving focus to a widget takes effect and Focused() can report it.
    Form->show();
    Form->PageControl1->setCurrentWidget(Form->TabPausen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty records, so what it expects in BreakTable comes from that
        // case alone.
        BreakTable = {};
        BreakTable[2][1].Start = At(1, 0); // an unchecked break keeps what its record held
        Dialogs->Shown.clear();
        // Moves focus back to the form, so focus left over from the previous case cannot satisfy
        // the focus check.
        Form->setFocus();
        // Monday fine, Tuesday as the case says.
        SetBreak(1, 1, true, At(8, 0), At(8, 30));
        // Index 0 to 2 maps to Tuesday's breaks 1 to 3.
        const Break* breaks[] = {&c.breakfast, &c.lunch, &c.coffee};
        for (int n = 1; n <= 3; ++n)
            SetBreak(2, n, breaks[n - 1]->on, breaks[n - 1]->from, breaks[n - 1]->to);
        const bool ok = Form->ValidateBreakTimes();
        EXPECT_EQ(ok, c.message == nullptr);
        // A failure gives exactly one dialog and a success gives none.
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        if (c.message) {
            EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
            EXPECT_EQ(Dialogs->Shown[0].Buttons, TMsgDlgButtons({mbOK}));
            EXPECT_EQ(Focused(), c.focus);
        }
        // Monday is copied in every case.
        EXPECT_TRUE(BreakTable[1][1].Enabled);
        EXPECT_EQ(BreakTable[1][1].Ende, At(8, 30));
        // Checked only when breakfast is unchecked, since only then must its record keep the 01:00
        // preset.
        if (!c.breakfast.on) {
            EXPECT_EQ(BreakTable[2][1].Start, At(1, 0));
        }
    }
    // After an order error all three breaks of the day are in the record.
    EXPECT_TRUE(Form->ValidateBreakTimes());
    // Lunch starts at 9:10, inside breakfast's 9:00 to 9:15, so the next call fails. Coffee is
    // unchecked but still has times.
    SetBreak(2, 1, true, At(9, 0), At(9, 15));
    SetBreak(2, 2, true, At(9, 10), At(9, 40));
    SetBreak(2, 3, false, At(15, 0), At(15, 15));
    EXPECT_FALSE(Form->ValidateBreakTimes());
    // Even though the call failed, lunch's start and coffee's unchecked state are already in that
    // day's record.
    EXPECT_EQ(BreakTable[2][2].Start, At(9, 10));
    EXPECT_FALSE(BreakTable[2][3].Enabled);
}

TEST_F(TabsTest, LeavingTheBreakPageIsRefusedWhileAnEntryIsWrong)
{
    Form->show();
    Form->PageControl1->setCurrentWidget(Form->TabPausen);
    SetBreak(3, 2, true, At(12, 0), At(11, 0));
    // The page-change handler refuses the switch because Wednesday's lunch runs from 12:00 to
    // 11:00. It puts focus on the failing end edit.
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    EXPECT_EQ(Form->PageControl1->currentWidget(), Form->TabPausen);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Das Ende der Pause muß nach dem Beginn sein!"});
    EXPECT_EQ(Focused(), "P32E");

    bool allow = true;
    // Called directly while the break page is still current, the handler turns a passed true into
    // false.
    Form->PageControl1Changing(Form->PageControl1, allow);
    EXPECT_FALSE(allow);

    // An end of 12:45 follows the 12:00 start, so the switch goes through and the record is
    // written.
    Time("P32E")->SetTime(At(12, 45));
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    EXPECT_EQ(Form->PageControl1->currentWidget(), Form->TabSheet3);
    EXPECT_EQ(BreakTable[3][2].Ende, At(12, 45));
    EXPECT_TRUE(BreakTable[3][2].Enabled);

    // Other pages are left without a check: the answer stays as passed.
    Dialogs->Shown.clear();
    Form->PageControl1->setCurrentWidget(Form->TabConfig);
    allow = true;
    Form->PageControl1Changing(Form->PageControl1, allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(TabsTest, CoreTimeValidation)
{
    Form->show();
    Form->PageControl1->setCurrentWidget(Form->TabKernarbeitszeit);
    // The core-time group stays disabled until cbKernarbeitszeit is checked.
    EXPECT_FALSE(Form->gbKernarbeitszeit->isEnabled());
    Form->cbKernarbeitszeit->setChecked(true);
    EXPECT_TRUE(Form->gbKernarbeitszeit->isEnabled());
    Time("dtpKernarbeitszeitStart2")->SetTime(At(8, 0));
    Time("dtpKernarbeitszeitEnde2")->SetTime(At(7, 0));
    Time("dtpKernarbeitszeitStart3")->SetTime(At(7, 0));
    Time("dtpKernarbeitszeitEnde3")->SetTime(At(16, 0));
    // Presets that show how far the failed check got in writing CoreTime.
    CoreTime.Beginn[1] = At(5, 0);
    CoreTime.Beginn[3] = At(5, 0);

    // Monday 00:00-00:00 is not checked; Tuesday's end lies before its start.
    Form->PageControl1->setCurrentWidget(Form->TabPausen);
    // The switch is refused because the core-time page fails validation.
    EXPECT_EQ(Form->PageControl1->currentWidget(), Form->TabKernarbeitszeit);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Der Beginn der Kernarbeitszeit muß vor dem Ende sein!"});
    EXPECT_EQ(Focused(), "dtpKernarbeitszeitStart2");
    EXPECT_TRUE(CoreTime.Enabled);
    // Monday's 0 replaced the preset in Beginn[1], while Beginn[3] kept 5:00. So the days are
    // written one by one up to the failing Tuesday, and Enabled is already true.
    EXPECT_EQ(CoreTime.Beginn[1], 0.0);
    EXPECT_EQ(CoreTime.Beginn[3], At(5, 0));

    // A grace that is no whole number keeps the user on the page, too.
    Time("dtpKernarbeitszeitEnde2")->SetTime(At(17, 0));
    // Text that is not a whole number of minutes.
    Form->edKarenzzeit->setText("fünf");
    Form->cbRunde->setChecked(true);
    Dialogs->Shown.clear();
    EXPECT_FALSE(Form->ValidateCoreTime());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Die Karenzzeit muß eine ganze Zahl von Minuten sein!"});
    EXPECT_EQ(Focused(), "edKarenzzeit");
    // The rounding flag checked just before stays unwritten because the grace check failed.
    EXPECT_FALSE(CoreTime.Runden);

    Form->edKarenzzeit->setText("7");
    EXPECT_TRUE(Form->ValidateCoreTime());
    EXPECT_EQ(CoreTime.Beginn[3], At(7, 0));
    EXPECT_EQ(CoreTime.Ende[2], At(17, 0));
    EXPECT_EQ(CoreTime.Karenz, 7);
    EXPECT_TRUE(CoreTime.Runden);

    // Switched off, only the flag changes.
    Form->cbKernarbeitszeit->setChecked(false);
    Time("dtpKernarbeitszeitStart3")->SetTime(At(9, 0));
    Form->edKarenzzeit->setText("x");
    // With core time off, the call succeeds despite the wrong grace text and the new Wednesday
    // start. CoreTime keeps the values from the last accepted call.
    EXPECT_TRUE(Form->ValidateCoreTime());
    EXPECT_FALSE(CoreTime.Enabled);
    EXPECT_EQ(CoreTime.Beginn[3], At(7, 0));
    EXPECT_EQ(CoreTime.Karenz, 7);
}

// ValidateCoreTime also covers rounding of the first and last booking. Core time is off in a fresh
// fixture, so only the rounding part can fail here.
TEST_F(TabsTest, RoundingOfTheFirstAndLastBooking)
{
    EXPECT_FALSE(Form->gbRoundFirstAndLast->isEnabled());
    EXPECT_EQ(Form->cbRundenaufStart->Items(),
              (std::vector<std::string>{"Volle Stunde", "Halbe Stunde", "Viertel Stunde", "10 Minuten", "5 Minuten"}));
    Form->cbRundenaufStart->SetItemIndex(0);
    Form->cbRundenAufStop->SetItemIndex(4);
    Form->edRundenkarenzStart->setText("3");
    Form->edRundenKarenzStop->setText("12");
    EXPECT_TRUE(Form->ValidateCoreTime());
    EXPECT_FALSE(RoundFirstAndLast.Enabled);
    // While the group is off, its fields are not read: RoundToStart keeps 2 rather than taking the
    // chosen index 0.
    EXPECT_EQ(RoundFirstAndLast.RoundToStart, 2);

    Form->cbRoundFirstAndLast->setChecked(true);
    EXPECT_TRUE(Form->gbRoundFirstAndLast->isEnabled());
    EXPECT_TRUE(Form->ValidateCoreTime());
    EXPECT_TRUE(RoundFirstAndLast.Enabled);
    // Rounding targets are stored as combo indices: 0 is "Volle Stunde" and 4 is "5 Minuten".
    EXPECT_EQ(RoundFirstAndLast.RoundToStart, 0);
    EXPECT_EQ(RoundFirstAndLast.KarenzzeitStart, 3);
    EXPECT_EQ(RoundFirstAndLast.RoundToStop, 4);
    EXPECT_EQ(RoundFirstAndLast.KarenzzeitStop, 12);

    // An empty grace text fails with the same message as the core-time grace and leaves
    // KarenzzeitStop at 12.
    Form->edRundenKarenzStop->setText("");
    EXPECT_FALSE(Form->ValidateCoreTime());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Die Karenzzeit muß eine ganze Zahl von Minuten sein!"});
    EXPECT_EQ(RoundFirstAndLast.KarenzzeitStop, 12);
}

TEST_F(TabsTest, MondayCopiedToTheWorkdaysOrToAllDays)
{
    SetBreak(1, 1, true, At(9, 0), At(9, 15));
    SetBreak(1, 2, true, At(12, 0), At(12, 30));
    // Monday's coffee is unchecked with empty edits, so copying it clears the coffee break on the
    // target days.
    SetBreak(1, 3, false, -1, -1);
    for (int d = 2; d <= 7; ++d)
        SetBreak(d, 3, true, At(15, 0), At(15, 10));

    // Copies Monday's boxes, the enabled state of its edits and its times to Tuesday through
    // Friday. Saturday and Sunday keep their checked 15:00 coffee.
    Form->btnMon2Fri->click();
    for (int d = 2; d <= 7; ++d) {
        SCOPED_TRACE(d);
        const bool copied = d <= 5;
        EXPECT_EQ(Box(P(d, 1, "Enable"))->isChecked(), copied);
        EXPECT_EQ(Time(P(d, 1, "S"))->isEnabled(), copied);
        // A copied empty edit reads as 0.
        EXPECT_EQ(Time(P(d, 2, "E"))->Time(), copied ? At(12, 30) : 0.0);
        EXPECT_EQ(Box(P(d, 3, "Enable"))->isChecked(), !copied);
        EXPECT_EQ(Time(P(d, 3, "S"))->isEnabled(), !copied);
        EXPECT_EQ(Time(P(d, 3, "S"))->Time(), copied ? 0.0 : At(15, 0));
    }
    // Nothing reaches the records before the page is left.
    EXPECT_FALSE(BreakTable[2][1].Enabled);

    // Copies the same to every day, Saturday and Sunday included.
    Form->btnMon2Sun->click();
    for (int d = 6; d <= 7; ++d) {
        EXPECT_TRUE(Box(P(d, 2, "Enable"))->isChecked());
        EXPECT_FALSE(Box(P(d, 3, "Enable"))->isChecked());
        EXPECT_EQ(Time(P(d, 1, "S"))->Time(), At(9, 0));
    }
}

TEST_F(TabsTest, TheWindowStaysOpenWhileTheActivePageHoldsAWrongEntry)
{
    ASSERT_TRUE(WaitForDocuments());
    Form->PageControl1->setCurrentWidget(Form->TabPausen);
    SetBreak(1, 1, true, At(10, 0), At(10, 0));
    // The start wrote only its note of since when the scan rules hold.
    const std::string before = testsupport::ReadFileText(IniPath());
    // Closing is refused while Monday's breakfast is 10:00 to 10:00, and the ini file is left as
    // it was.
    EXPECT_FALSE(CloseMainForm());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Das Ende der Pause muß nach dem Beginn sein!"});
    EXPECT_EQ(testsupport::ReadFileText(IniPath()), before);

    // After the end is fixed, the close goes through, the ini file exists and the break record
    // holds the new end.
    Time("P11E")->SetTime(At(10, 15));
    EXPECT_TRUE(CloseMainForm());
    EXPECT_TRUE(FileExists(IniPath()));
    EXPECT_EQ(BreakTable[1][1].Ende, At(10, 15));
}
