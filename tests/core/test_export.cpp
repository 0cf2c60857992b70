// Export rules, the export line and the export itself.

#include "core/CoreSettings.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"
#include "tests/core/CaseName.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/reference/ExportReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Monday, 2 March 2015, plus a number of days.
TDateTime At(int day, int hour, int min, int sec = 0)
{
    // Adds whole days to the base date, so At(1, 7, 3) is 3 March 2015 at 07:03, which the export
    // writes with the date field 03032015.
    return EncodeDate(2015, 3, 2) + day + EncodeTime(hour, min, sec, 0);
}

// A time of day with no date part. Core times, break slots and the rounding bounds are given and
// compared in this form.
TDateTime Clock(int hour, int min, int sec = 0)
{
    return EncodeTime(hour, min, sec, 0);
}

// Includes the day of month and the seconds. A comparison of two results therefore catches a carry
// into the next midnight and any difference of a second or more, but not milliseconds.
std::string Hm(TDateTime t)
{
    return FormatDateTime("dd hh:nn:ss", t);
}

// The message of what f raises, or "" when it raises nothing.
std::string MessageOf(const std::function<void()>& f)
{
    // Only Exception and its subclasses become a message; anything else propagates out of the
    // test.
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Each test gets the default break table, core time and first/last rounding, and a fresh global
// booking list. Tests may change these globals freely because SetUp and TearDown both reset them.
class ExportTest : public coretest::GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        // Resetting before the test body keeps settings left by another test from changing the
        // expected lines.
        ResetSettings();
        BookingList = new TzeProjektBuchungslist;
    }
    void TearDown() override
    {
        // Resets before the base TearDown runs, so the next test also starts from defaults.
        ResetSettings();
        GlobalsTest::TearDown();
    }
    static void ResetSettings()
    {
        BreakTable = TBreakTable{};
        CoreTime = TCoreTime{};
        RoundFirstAndLast = TRoundFirstAndLast{};
    }

    // Passes start both as the recorded time and as the start, with station "S1". Returns the
    // stored booking at the index AddBooking gives back.
    static TzeProjektBuchung* Add(int32_t pn, const std::string& code, TDateTime start, TDateTime end,
                                  const std::string& text = "Montage", const std::string& kst = "")
    {
        const int i = AddBooking(BookingList, pn, "S1", code, start, start, end, text, kst);
        return BookingList->Booking(i);
    }

    // Exports into memory; the lines as text.
    static std::string ExportToMemory(const std::string& format = "nnnn/jj")
    {
        // The close callback does nothing here. Tests that need a failing or observed close call
        // ExportBookings directly.
        TMemoryStream out;
        ExportBookings(BookingList, out, [] {}, format);
        const auto& bytes = out.Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
};

// --- rounding ---------------------------------------------------------------------

TEST(RoundToMinute, SecondsAboveThirtyRaiseTheMinute)
{
    // Up to 30.999 seconds the minute is kept; from 31 seconds it rises. 23:59:31 carries into the
    // next day, which Hm shows by its day field.
    const struct {
        TDateTime In;
        TDateTime Expected;
    } cases[] = {
        {At(0, 8, 4, 30) + 999 * OneMillisecond, At(0, 8, 4)},
        {At(0, 8, 4, 31), At(0, 8, 5)},
        {At(0, 8, 59, 45), At(0, 9, 0)},
        {At(0, 8, 4, 31) - 0.4 * OneMillisecond, At(0, 8, 5)}, // 08:04:30.9996 is 08:04:31.000
        {At(0, 23, 59, 30), At(0, 23, 59)},
        {At(0, 23, 59, 31), At(1, 0, 0)}, // 24:00 is the following midnight
    };
    // Each failure prints the input time, so the broken case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(Hm(RoundToMinute(c.In)), Hm(c.Expected)) << Hm(c.In);
}

TEST(GetRoundingBounds, StepsOfEachIndex)
{
    // The cases fix the indices: 0 is the hour, 1 the half hour, 2 the quarter hour, 3 ten minutes
    // and 4 five minutes. Bounds are times of day without a date. A time on a step, such as 08:45
    // at index 2, is its own floor, with the next step as ceiling. A ceiling of 24:00 is 1.0.
    const struct {
        TDateTime In;
        int Step;
        TDateTime Floor;
        TDateTime Ceiling;
    } cases[] = {
        {At(0, 8, 5, 20), 0, Clock(8, 0), Clock(9, 0)},
        {At(0, 8, 29, 31), 1, Clock(8, 30), Clock(9, 0)}, // the seconds raise the minute first
        {At(0, 8, 29), 1, Clock(8, 0), Clock(8, 30)},
        {At(0, 8, 44), 2, Clock(8, 30), Clock(8, 45)},
        {At(0, 8, 45), 2, Clock(8, 45), Clock(9, 0)},
        {At(0, 8, 59), 3, Clock(8, 50), Clock(9, 0)},
        {At(0, 8, 3), 4, Clock(8, 0), Clock(8, 5)},
        {At(0, 23, 55), 4, Clock(23, 55), 1.0}, // 24:00
        {At(0, 23, 10), 0, Clock(23, 0), 1.0},
        {At(0, 23, 59, 40), 2, Clock(0, 0), Clock(0, 15)}, // rounds to the following midnight
    };
    for (const auto& c : cases) {
        // Both outputs start at -1, so an output the function leaves unset fails the check.
        TDateTime floor = -1, ceiling = -1;
        GetRoundingBounds(c.In, c.Step, floor, ceiling);
        EXPECT_EQ(floor, c.Floor) << Hm(c.In) << " step " << c.Step;
        EXPECT_EQ(ceiling, c.Ceiling) << Hm(c.In) << " step " << c.Step;
    }
}

TEST(GetRoundingBounds, UnknownIndexRaises)
{
    // Indices just outside the valid range 0 to 4, one on each side.
    for (int step : {-1, 5}) {
        TDateTime floor = 0, ceiling = 0;
        EXPECT_EQ(MessageOf([&] { GetRoundingBounds(At(0, 8, 0), step, floor, ceiling); }),
                  "unbekannter Index für Zeitrundung erste/letzte Buchung");
    }
}

// The defaults the other tests rely on: everything disabled, Karenz and both Karenzzeit fields 5,
// both steps index 2. Weekday index 7 is valid and 8 raises std::out_of_range, so the break table
// bounds-checks its weekday.
TEST(ExportSettings, InitialValues)
{
    const TCoreTime core;
    EXPECT_FALSE(core.Enabled);
    EXPECT_EQ(core.Karenz, 5);
    EXPECT_FALSE(core.Runden);
    EXPECT_EQ(core.Beginn[7], 0);
    const TRoundFirstAndLast round;
    EXPECT_FALSE(round.Enabled);
    EXPECT_EQ(round.RoundToStart, 2);
    EXPECT_EQ(round.KarenzzeitStart, 5);
    EXPECT_EQ(round.RoundToStop, 2);
    EXPECT_EQ(round.KarenzzeitStop, 5);
    const TBreakTable breaks;
    EXPECT_FALSE(breaks[7][3].Enabled);
    EXPECT_EQ(breaks[1][1].Ende, 0);
    EXPECT_THROW(breaks[8][1], std::out_of_range);
}

// --- the line ---------------------------------------------------------------------

struct LineCase {
    // Runs after the fixture reset and puts the case's settings into the globals.
    const char* Name;
    std::function<void()> Settings;
    std::string Code;
    TDateTime Start;
    TDateTime End;
    std::string Text;
    std::string Kostenstelle;
    std::string Expected;
};

// Sets core time only for weekday 1, the Monday of day 0. The other weekdays keep 0, which is why
// the Tuesday case is written unchanged.
void CoreTime0700To1600(bool runden)
{
    CoreTime.Enabled = true;
    CoreTime.Runden = runden;
    CoreTime.Beginn[1] = Clock(7, 0);
    CoreTime.Ende[1] = Clock(16, 0);
}

// The aggregate order is Enabled, RoundToStart, KarenzzeitStart, RoundToStop, KarenzzeitStop, as
// the rule-failure test also uses it.
void FirstAndLast(int startStep, int startGrace, int stopStep, int stopGrace)
{
    RoundFirstAndLast = {true, startStep, startGrace, stopStep, stopGrace};
}

// Fills break slot 2 of the weekday with an enabled flag, a from time and a to time.
void LunchBreak(TDateTime from, TDateTime to, int weekday = 1)
{
    BreakTable[weekday][2] = {true, from, to};
}

// A line of 02.03.2015, employee 100, project 4711/15, text "Montage" unless said.
std::string Line(const std::string& from, const std::string& to, int breakMinutes = 0)
{
    // The fields as the cases fill them: date, employee, project number without its slash, order
    // number, from, to, break minutes, wage type (001 when the code gives none), text, three extra
    // parts and, last, the cost centre. For "P4711/15" the project field is 471115 and the order
    // field stays empty.
    return "02032015;100;471115;;" + from + ";" + to + ";;;" + std::to_string(breakMinutes) + ";;001;Montage;;;;;";
}

// With FirstAndLast(2, 5, 2, 5), a first start of 08:06 lies 6 minutes past the floor 08:00, more
// than 5, so it goes forward to 08:15. A start of 08:05:20 rounds to 08:05 and goes back to 08:00.
// A last end of 16:54 lies 6 minutes before 17:00 and goes back to 16:45. With core time and
// Runden on, a time within Karenz of Beginn or Ende, on either side, snaps to it. Only breaks
// lying wholly within a booking count, limits included, in whole minutes.
const LineCase lineCases[] = {
    {"core time snaps within the grace", [] { CoreTime0700To1600(true); }, "P4711/15", At(0, 7, 58, 40),
     At(0, 16, 3, 10), "Montage", "", Line("07:59", "16:00")},
    {"core time without Runden changes nothing", [] { CoreTime0700To1600(false); }, "P4711/15", At(0, 7, 58, 40),
     At(0, 16, 3, 10), "Montage", "", Line("07:58", "16:03")},
    {"core time grace includes exactly K minutes", [] { CoreTime0700To1600(true); }, "P4711/15", At(0, 7, 5),
     At(0, 15, 55), "Montage", "", Line("07:00", "16:00")},
    {"core time of another weekday does not apply", [] { CoreTime0700To1600(true); }, "P4711/15", At(1, 7, 3),
     At(1, 15, 58), "Montage", "", "03032015;100;471115;;07:03;15:58;;;0;;001;Montage;;;;;"},
    {"first booking 5 minutes after the step goes back", [] { FirstAndLast(2, 5, 2, 5); }, "P4711/15",
     At(0, 8, 5, 20), At(0, 16, 0), "Montage", "", Line("08:00", "16:00")},
    {"first booking later than the grace goes forward", [] { FirstAndLast(2, 5, 2, 5); }, "P4711/15", At(0, 8, 6),
     At(0, 16, 0), "Montage", "", Line("08:15", "16:00")},
    {"last booking 5 minutes before the step goes forward", [] { FirstAndLast(2, 5, 2, 5); }, "P4711/15",
     At(0, 8, 0), At(0, 16, 55), "Montage", "", Line("08:00", "17:00")},
    {"last booking earlier than the grace goes back", [] { FirstAndLast(2, 5, 2, 5); }, "P4711/15", At(0, 8, 0),
     At(0, 16, 54), "Montage", "", Line("08:00", "16:45")},
    {"five-minute step, grace 1, forward", [] { FirstAndLast(4, 1, 2, 5); }, "P4711/15", At(0, 8, 3), At(0, 16, 0),
     "Montage", "", Line("08:05", "16:00")},
    {"five-minute step, grace 1, back", [] { FirstAndLast(4, 1, 2, 5); }, "P4711/15", At(0, 8, 1), At(0, 16, 0),
     "Montage", "", Line("08:00", "16:00")},
    {"hour and half-hour steps", [] { FirstAndLast(0, 10, 1, 10); }, "P4711/15", At(0, 8, 11), At(0, 16, 19),
     "Montage", "", Line("09:00", "16:00")},
    {"hour and half-hour steps at exactly the grace", [] { FirstAndLast(0, 10, 1, 10); }, "P4711/15", At(0, 8, 10),
     At(0, 16, 20), "Montage", "", Line("08:00", "16:30")},
    {"ten-minute steps", [] { FirstAndLast(3, 2, 3, 2); }, "P4711/15", At(0, 8, 12), At(0, 16, 8), "Montage", "",
     Line("08:10", "16:10")},
    {"an end rounded to 24:00 is the following midnight", [] { FirstAndLast(2, 5, 0, 15); }, "P4711/15",
     At(0, 22, 0), At(0, 23, 50), "Montage", "", Line("22:00", "00:00")},
    {"an end from 23:59:31 is the following midnight", [] { CoreTime0700To1600(true); }, "P4711/15", At(0, 22, 0),
     At(0, 23, 59, 40), "Montage", "", Line("22:00", "00:00")},
    {"break wholly inside", [] { LunchBreak(Clock(12, 0), Clock(12, 30)); }, "P4711/15", At(0, 8, 0),
     At(0, 16, 0), "Montage", "", Line("08:00", "16:00", 30)},
    {"break limits count as inside", [] { LunchBreak(Clock(12, 0), Clock(12, 30)); }, "P4711/15", At(0, 12, 0),
     At(0, 12, 30), "Montage", "", Line("12:00", "12:30", 30)},
    {"break not wholly inside", [] { LunchBreak(Clock(12, 0), Clock(12, 30)); }, "P4711/15", At(0, 12, 15),
     At(0, 16, 0), "Montage", "", Line("12:15", "16:00")},
    {"break of more than 30 seconds over", [] { LunchBreak(Clock(12, 0), Clock(12, 30, 45)); }, "P4711/15",
     At(0, 8, 0), At(0, 16, 0), "Montage", "", Line("08:00", "16:00", 31)},
    {"break of 30 seconds over", [] { LunchBreak(Clock(12, 0), Clock(12, 30, 30)); }, "P4711/15", At(0, 8, 0),
     At(0, 16, 0), "Montage", "", Line("08:00", "16:00", 30)},
    {"three breaks add up, disabled and other days do not",
     [] {
         // Monday's three slots give 15 + 30 + 10 = 55 minutes. Tuesday's enabled slot and the
         // disabled slot add nothing to a Monday booking.
         BreakTable[1][1] = {true, Clock(9, 0), Clock(9, 15)};
         BreakTable[1][2] = {true, Clock(12, 0), Clock(12, 30)};
         BreakTable[1][3] = {true, Clock(14, 0), Clock(14, 10)};
         BreakTable[2][1] = {true, Clock(10, 0), Clock(10, 15)};
         BreakTable[2][2] = {false, Clock(11, 0), Clock(11, 15)};
     },
     "P4711/15", At(0, 8, 0), At(0, 16, 0), "Montage", "", Line("08:00", "16:00", 55)},
    {"breaks of the rounded start's weekday",
     [] {
         // At hour steps, a start of 23:40 lies 40 minutes past 23:00, so it goes to the next
         // midnight. The 15 break minutes then come from weekday 2's table, while the date field
         // still reads 02032015.
         FirstAndLast(0, 5, 2, 5);
         LunchBreak(Clock(0, 15), Clock(0, 30), 2);
     },
     "P4711/15", At(0, 23, 40), At(1, 1, 0), "Montage", "", Line("00:00", "01:00", 15)},
    {"empty text is Scannerzeit", [] {}, "P4711/15", At(0, 8, 0), At(0, 16, 0), "", "",
     "02032015;100;471115;;08:00;16:00;;;0;;001;Scannerzeit;;;;;"},
    {"cost centre by name", [] {}, "P4711/15", At(0, 8, 0), At(0, 16, 0), "Montage", "WERKSTATT",
     "02032015;100;471115;;08:00;16:00;;;0;;001;Montage;;;;;0007"},
    {"cost centre by number", [] {}, "P4711/15", At(0, 8, 0), At(0, 16, 0), "Montage", " 12 ",
     "02032015;100;471115;;08:00;16:00;;;0;;001;Montage;;;;;0012"},
    {"unknown cost centre as it is", [] {}, "P4711/15", At(0, 8, 0), At(0, 16, 0), "Montage", "Halle 3",
     "02032015;100;471115;;08:00;16:00;;;0;;001;Montage;;;;;Halle 3"},
    {"upper-case A is an order", [] {}, "A0815/14", At(0, 8, 0), At(0, 16, 0), "Montage", "",
     "02032015;100;;0815/14;08:00;16:00;;;0;;001;Montage;;;;;"},
    {"lower-case a is a project", [] {}, "a0815/14", At(0, 8, 0), At(0, 16, 0), "Montage", "",
     "02032015;100;081514;;08:00;16:00;;;0;;001;Montage;;;;;"},
    {"extra parts and wage type", [] {}, "P4711/15#x#y#z#w$5", At(0, 8, 0), At(0, 16, 0), "Montage", "",
     "02032015;100;471115;;08:00;16:00;;;0;;005;Montage;x;y;z#w;;"},
    {"separators and line breaks inside fields become blanks", [] {}, "P4711/15#x;y$0;5", At(0, 8, 0),
     At(0, 16, 0), "Mon;tage\r\nzwei", "K;1",
     "02032015;100;471115;;08:00;16:00;;;0;;0 5;Mon tage  zwei;x y;;;;K 1"},
};

// Lets gtest print a failing case by its name instead of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ExportLine : public ExportTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ExportLine, Fields)
{
    const LineCase& c = GetParam();
    // The cases resolve cost centres against this list. A name matches regardless of case
    // ("WERKSTATT"); a number matches after trimming blanks (" 12 "). A match is written as its
    // number padded to four digits; an unknown value is written as given.
    CostCentreList = new TKstList;
    CostCentreList->Add(new TKst("7", "Werkstatt"));
    CostCentreList->Add(new TKst("12", "Lager"));
    CostCentreList->Add(new TKst("99", ""));
    // The settings are applied after the fixture reset and before the booking exists.
    c.Settings();
    TzeProjektBuchung* b = Add(100, c.Code, c.Start, c.End, c.Text, c.Kostenstelle);

    // Every exported line ends in CR LF.
    EXPECT_EQ(ExportToMemory(), c.Expected + "\r\n");
    // The booking keeps its own values; only an empty text is filled.
    EXPECT_EQ(b->Text, c.Text.empty() ? "Scannerzeit" : c.Text);
    // Rounding and the cost centre lookup only shape the written line; the booking keeps the cost
    // centre and start it was added with.
    EXPECT_EQ(b->Kostenstelle, c.Kostenstelle);
    EXPECT_EQ(b->Start, c.Start);
}

// CaseName turns the readable case name into the instance's test name.
INSTANTIATE_TEST_SUITE_P(Cases, ExportLine, ::testing::ValuesIn(lineCases),
                         [](const auto& info) { return coretest::CaseName(info.param.Name); });

// --- first and last of a day -------------------------------------------------------------

TEST_F(ExportTest, FirstAndLastOfEachEmployeeAndDay)
{
    // Employee 100, day 0: a and b tie for the earliest start, so both are first, and b and c tie
    // for the latest end, so both are last. The night shift starts after a and ends on day 1
    // before d ends, so it is neither. d is the only start of day 1 and its latest end. e belongs
    // to another employee.
    TzeProjektBuchung* a = Add(100, "P1", At(0, 8, 0), At(0, 9, 0));
    // The same start as a under another key.
    const int bIndex = AddBooking(BookingList, 100, "S1", "P2", At(0, 8, 0, 2), At(0, 8, 0), At(0, 12, 0), "", "");
    TzeProjektBuchung* b = BookingList->Booking(bIndex);
    TzeProjektBuchung* c = Add(100, "P3", At(0, 12, 0), At(0, 12, 0));
    TzeProjektBuchung* d = Add(100, "P4", At(1, 10, 0), At(1, 11, 0));
    TzeProjektBuchung* e = Add(200, "P5", At(0, 7, 0), At(0, 18, 0));
    TzeProjektBuchung* night = Add(100, "P6", At(0, 22, 0), At(1, 6, 0)); // ends on day 1, before d ends
    // Checks that b became an entry of its own; its recorded time differs from a's by two seconds.
    ASSERT_NE(a, b);

    // The marks the export sets, and those of the plain procedure.
    const std::pair<const char*, std::function<void()>> markers[] = {
        {"export", [] {
             // The export runs with first/last rounding enabled.
             RoundFirstAndLast.Enabled = true;
             ExportToMemory();
         }},
        {"plain", [] { reference::MarkFirstAndLast(*BookingList); }},
    };
    for (const auto& [name, mark] : markers) {
        SCOPED_TRACE(name);
        // Clearing every flag between the two runs keeps the second run from passing on marks the
        // first one left behind.
        for (int i = 0; i < BookingList->Count(); ++i)
            BookingList->Booking(i)->IsFirstOfDay = BookingList->Booking(i)->IsLastOfDay = false;
        mark();

        EXPECT_TRUE(a->IsFirstOfDay);
        EXPECT_TRUE(b->IsFirstOfDay);
        EXPECT_FALSE(c->IsFirstOfDay);
        EXPECT_TRUE(d->IsFirstOfDay);
        EXPECT_TRUE(e->IsFirstOfDay);
        EXPECT_FALSE(night->IsFirstOfDay);

        EXPECT_FALSE(a->IsLastOfDay);
        EXPECT_TRUE(b->IsLastOfDay);
        EXPECT_TRUE(c->IsLastOfDay);
        EXPECT_TRUE(d->IsLastOfDay);
        EXPECT_TRUE(e->IsLastOfDay);
        EXPECT_FALSE(night->IsLastOfDay);
    }
}

TEST_F(ExportTest, CompareByEmployeeAndDay)
{
    TzeProjektBuchung a(100, "S1", "P1", At(0, 23, 0), At(0, 23, 0), 0, "", "");
    TzeProjektBuchung b(100, "S1", "P1", At(1, 1, 0), At(1, 1, 0), 0, "", "");
    TzeProjektBuchung c(100, "S1", "P1", At(0, 1, 0), At(0, 1, 0), 0, "", "");
    TzeProjektBuchung d(-1, "S1", "P1", At(5, 1, 0), At(5, 1, 0), 0, "", "");
    // Only the employee and the calendar day count. a and c are 22 hours apart on the same day and
    // compare equal. Employee -1 orders before 100 even on a later day.
    EXPECT_LT(CompareByEmployeeAndDay(&a, &b), 0);
    EXPECT_EQ(CompareByEmployeeAndDay(&a, &c), 0);
    EXPECT_GT(CompareByEmployeeAndDay(&a, &d), 0);
}

TEST_F(ExportTest, OnlyTheFirstAndLastBookingsOfADayAreRounded)
{
    // Only the day's first start moves (08:07 forward to 08:15) and its last end (16:50 is 10
    // minutes before 17:00, so it goes back to 16:45). The shared 10:07 stays on both lines.
    FirstAndLast(2, 5, 2, 5);
    Add(100, "P4711/15", At(0, 8, 7), At(0, 10, 7));
    Add(100, "P4712/15", At(0, 10, 7), At(0, 16, 50));
    EXPECT_EQ(ExportToMemory(), "02032015;100;471115;;08:15;10:07;;;0;;001;Montage;;;;;\r\n"
                                "02032015;100;471215;;10:07;16:45;;;0;;001;Montage;;;;;\r\n");
}

// --- what is exported and the stamps ------------------------------------------------------

TEST_F(ExportTest, ExportsOnlyUnexportedCompleteBookingsAndStampsThem)
{
    // The export stamps bookings with this fixed time, so ExportedAt can be compared exactly.
    SetFixedNow(At(7, 18, 0));
    TzeProjektBuchung* done = Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0));
    TzeProjektBuchung* old = Add(100, "P4712/15", At(0, 9, 0), At(0, 10, 0));
    old->SetExportedAt(At(1, 12, 0));
    Add(0, "P4713/15", At(0, 10, 0), At(0, 11, 0)); // no employee
    Add(100, "P4714/15", At(0, 11, 0), 0);          // open
    Add(100, "", At(0, 12, 0), At(0, 13, 0));       // no project

    // Only done is written: old is already stamped, and the bookings without an employee, an end
    // or a project code are left out.
    EXPECT_EQ(ExportToMemory(), Line("08:00", "09:00") + "\r\n");
    EXPECT_EQ(done->ExportedAt, At(7, 18, 0));
    // Stamping marks the booking as modified.
    EXPECT_TRUE(done->Modified());
    // An earlier stamp is kept, not overwritten.
    EXPECT_EQ(old->ExportedAt, At(1, 12, 0));

    // A second export writes nothing.
    EXPECT_EQ(ExportToMemory(), "");
}

TEST_F(ExportTest, DontExportTodaySkipsBookingsRecordedToday)
{
    // "Today" is day 1 here.
    SetFixedNow(At(1, 9, 30));
    DefaultCoreSettings().DontExport = true;
    TzeProjektBuchung* yesterday = Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0));
    TzeProjektBuchung* today = Add(100, "P4712/15", At(1, 8, 0), At(1, 9, 0));
    today->SetStart(At(0, 7, 0)); // a start corrected to the day before does not count

    // The recorded time decides what counts as today. The second booking was recorded on day 1, so
    // it is skipped even though its start now lies on day 0.
    EXPECT_EQ(ExportToMemory(), Line("08:00", "09:00") + "\r\n");
    EXPECT_NE(yesterday->ExportedAt, 0);
    EXPECT_EQ(today->ExportedAt, 0);

    DefaultCoreSettings().DontExport = false;
    // With the setting off, the skipped booking goes out with its corrected start.
    EXPECT_EQ(ExportToMemory(), "02032015;100;471215;;07:00;09:00;;;0;;001;Montage;;;;;\r\n");
}

TEST_F(ExportTest, RuleFailuresRaiseBeforeAnythingIsWrittenOrStamped)
{
    const struct {
        const char* Format;
        int32_t Step;
        const char* Message;
    } cases[] = {
        {"nnnn", 2, "ungültigs Projektnummernformat (kein jj enthalten)"},
        {"xx/jj", 2, "ungültiges Projektnummernformat (weder nnn, noch nnnn, noch nnnnn enthalten"},
        {"nnnn/jj", -1, "unbekannter Index für Zeitrundung erste/letzte Buchung"},
        {"nnnn/jj", 5, "unbekannter Index für Zeitrundung erste/letzte Buchung"},
    };
    // The empty text shows whether "Scannerzeit" was filled in before the failure.
    TzeProjektBuchung* b = Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0), "");
    for (const auto& c : cases) {
        // Only the start step varies per case; the stop step 2 is valid.
        RoundFirstAndLast = {true, c.Step, 5, 2, 5};
        TMemoryStream out;
        bool closed = false;
        EXPECT_EQ(MessageOf([&] { ExportBookings(BookingList, out, [&] { closed = true; }, c.Format); }), c.Message)
            << c.Format << " " << c.Step;
        // After each failure: no byte written, close callback not called, no stamp, text still
        // empty.
        EXPECT_EQ(out.Size(), 0);
        EXPECT_FALSE(closed);
        EXPECT_EQ(b->ExportedAt, 0);
        EXPECT_EQ(b->Text, "");
    }
}

TEST_F(ExportTest, FailedWriteOrCloseStampsNothing)
{
    std::vector<TzeProjektBuchung*> bookings;
    // Every other booking has an empty text, which a completed export would fill with
    // "Scannerzeit".
    for (int day = 0; day < 2000; ++day)
        bookings.push_back(Add(100, "P4711/15", At(day, 8, 0), At(day, 9, 0), day % 2 ? "Montage" : ""));

    TFailingStream failing(70000); // the second chunk of lines fails
    EXPECT_THROW(ExportBookings(BookingList, failing, [] {}, "nnnn/jj"), EWriteError);

    TMemoryStream out;
    // Here every line is written but the close callback throws; the bookings must still stay
    // unstamped.
    EXPECT_THROW(ExportBookings(BookingList, out, [] { throw EWriteError(); }, "nnnn/jj"), EWriteError);

    for (TzeProjektBuchung* b : bookings) {
        EXPECT_EQ(b->ExportedAt, 0);
        EXPECT_FALSE(b->Modified());
    }
    // A failed export leaves empty texts unfilled.
    EXPECT_EQ(bookings[0]->Text, "");
    EXPECT_EQ(bookings[1]->Text, "Montage");

    // Everything stays exportable.
    EXPECT_EQ(ExportBookings(BookingList, out, [] {}, "nnnn/jj"), 2000);
}

// --- the export file -----------------------------------------------------------------------

TEST_F(ExportTest, FileIsWindows1252WithCrLf)
{
    // This overload opens and closes the file itself and returns the number of bookings exported.
    SetFixedNow(At(3, 12, 0));
    Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0), "Müller \u20ac \u03a9");
    Add(101, "P4711/15", At(0, 8, 0), At(0, 9, 0), "ß");
    const std::string file = testsupport::NewTempDir("export") + "export.txt";

    EXPECT_EQ(ExportBookings(BookingList, file, "nnnn/jj"), 2);

    // The non-ASCII characters appear as single code-page bytes, and the one the code page lacks
    // is written as "?".
    const std::string expected = "02032015;100;471115;;08:00;09:00;;;0;;001;M\xFCller \x80 ?;;;;;\r\n"
                                 "02032015;101;471115;;08:00;09:00;;;0;;001;\xDF;;;;;\r\n";
    EXPECT_EQ(testsupport::ReadFileText(file), expected);
    // The file export stamps bookings just as the stream export does.
    EXPECT_EQ(BookingList->Booking(0)->ExportedAt, At(3, 12, 0));
}

TEST_F(ExportTest, FileThatCannotBeWrittenLeavesNothing)
{
    Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0));
    const std::string dir = testsupport::NewTempDir("export");
    testsupport::WriteFileText(dir + "file", "x");
    // Opening this path must fail, because a plain file stands where a folder is expected.
    const std::string file = dir + "file/export.txt"; // a file where a folder is expected

    try {
        ExportBookings(BookingList, file, "nnnn/jj");
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
        // The error message must name the path that failed.
        EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
    EXPECT_EQ(BookingList->Booking(0)->ExportedAt, 0);
    // Only the file written before the export is left in the folder.
    EXPECT_EQ(FindFiles(dir + "*").size(), 1u);
}

TEST_F(ExportTest, RuleFailureLeavesNoFileAndKeepsAnOldOne)
{
    Add(100, "P4711/15", At(0, 8, 0), At(0, 9, 0));
    const std::string dir = testsupport::NewTempDir("export");
    // The format rule fails before any file is created.
    EXPECT_EQ(MessageOf([&] { ExportBookings(BookingList, dir + "new.txt", "nnnn"); }),
              "ungültigs Projektnummernformat (kein jj enthalten)");
    EXPECT_FALSE(FileExists(dir + "new.txt"));

    testsupport::WriteFileText(dir + "old.txt", "alt");
    // The same failure with an existing target keeps its content.
    EXPECT_NE(MessageOf([&] { ExportBookings(BookingList, dir + "old.txt", "nnnn"); }), "");
    EXPECT_EQ(testsupport::ReadFileText(dir + "old.txt"), "alt");
    EXPECT_EQ(FindFiles(dir + "*").size(), 1u); // no temporary file left
    EXPECT_EQ(BookingList->Booking(0)->ExportedAt, 0);
}

// --- the export against the plain procedure -----------------------------------------

// Random bookings with codes of every shape (kinds, wage types, extra parts,
// blank, short, non-ASCII and invalid UTF-8 codes, separators in the parts),
// texts and cost centres, exported under random rounding settings and
// formats by ExportBookings and by the plain procedure of
// tests/core/reference/: the same bytes, the same bookings afterwards, the same
// failure; and the first and last marks against their definition.
// Rounding and core time may move a short booking's end before its start; the
// line then ends where it starts (and so has no break minutes). Each line is
// worked out by hand in its comment.
TEST_F(ExportTest, ALineNeverEndsBeforeItStarts)
{
    // Builds the expected line for 02.03.2015, project 471115, wage type 001 and text Montage,
    // ending in CR LF.
    auto line = [](int pn, const char* date, const char* from, const char* to, int breakMinutes = 0) {
        return std::string(date) + ";" + std::to_string(pn) + ";471115;;" + from + ";" + to + ";;;" +
               std::to_string(breakMinutes) + ";;001;Montage;;;;;\r\n";
    };
    // Quarter-hour steps with 5 minutes at both ends, plus a Monday break from 14:45 to 14:50.
    FirstAndLast(2, 5, 2, 5);
    BreakTable[1][1] = {true, Clock(14, 45), Clock(14, 50)};
    // Last: 14:52 goes back to 14:45, before the start 14:49.
    Add(100, "P4711/15", At(0, 8, 0), At(0, 14, 49));
    Add(100, "P4711/15", At(0, 14, 49, 10), At(0, 14, 52));
    // First: 08:07 goes forward to 08:15, after the end 08:12.
    Add(101, "P4711/15", At(0, 8, 7), At(0, 8, 12));
    Add(101, "P4711/15", At(0, 8, 12), At(0, 16, 0));
    // Both: 08:07 goes to 08:15, 08:09 back to 08:00. The break lies only
    // within 101's long booking.
    Add(102, "P4711/15", At(0, 8, 7), At(0, 8, 9));
    // A night shift ends at 06:00 of the next day, after its start: as it is.
    Add(103, "P4711/15", At(0, 22, 0), At(1, 6, 5));
    // Stored with its end before its start: written as it is.
    Add(104, "P4711/15", At(0, 16, 0), At(0, 8, 0));
    // Lines come in the order of the bookings' start times, not the order they were added: 08:00,
    // 08:07 (101), 08:07 (102), 08:12, 14:49:10, 16:00, 22:00. Only 101's booking from 08:12 to
    // 16:00 holds the whole break, hence its 5 minutes.
    EXPECT_EQ(ExportToMemory(), line(100, "02032015", "08:00", "14:49") + line(101, "02032015", "08:15", "08:15") +
                                    line(102, "02032015", "08:15", "08:15") + line(101, "02032015", "08:12", "16:00", 5) +
                                    line(100, "02032015", "14:49", "14:49") + line(104, "02032015", "16:00", "08:00") +
                                    line(103, "02032015", "22:00", "06:00"));

    // Core time 07:00 to 16:00, grace 5: a start of 06:56 snaps to 07:00, past
    // its end 06:58.
    ResetSettings();
    // The list is emptied and the settings reset, so the quarter steps and the break no longer
    // apply.
    BookingList->FreeAll();
    CoreTime0700To1600(true);
    // 06:56 is 4 minutes before Beginn, within the default Karenz of 5, so it snaps to 07:00.
    // 101's start of 06:50 lies 10 minutes off and stays.
    Add(100, "P4711/15", At(0, 6, 56), At(0, 6, 58));
    Add(101, "P4711/15", At(0, 6, 50), At(0, 6, 58));
    EXPECT_EQ(ExportToMemory(), line(101, "02032015", "06:50", "06:58") + line(100, "02032015", "07:00", "07:00"));
}

TEST_F(ExportTest, ExportWritesTheBytesOfThePlainProcedure)
{
    const char* codes[] = {"P4711/15", "A4711/15", "a4711/15", "p4711/15", "P4711/15$7", "P4711/15$0071",
                           "P4711/15$", "P4711/15#x#y#z#w", "P47#11/15", "A12#e1", "A4711/15#e1#e2$5", "P4711/15#Gerät",
                           "PÄ711/15", "Ü4711/15", " ", " \t", "P", "P1", "P4711/1$5#a", "P12;34/15", "X4711/15",
                           "P\37712/15", "P4711/15#a;b\r\nc", "K4711/15", "E12/15$1#2"};
    const char* texts[] = {"", "Montage", "Gerät; neu", "a\r\nb", "\x80\x81 bad", "€ 5", "x;y"};
    const char* costCentres[] = {"", "Lager", "7", "99", "Büro", "12;3"};
    // Most seeds draw from the first five formats. Seeds 10, 20, 30 and 40 draw from the last
    // three, which include "nnnn", shown to raise in the rule-failure test.
    const char* formats[] = {"nnnn/jj", "jjnnnnn", "nnn-jj", "xnnnnjj", "Ännnn/jj", "nnnn", "jj", "jjnn"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        ResetSettings();
        CoreTime.Enabled = pick(0, 1);
        CoreTime.Runden = pick(0, 1);
        CoreTime.Karenz = pick(0, 10);
        RoundFirstAndLast.Enabled = pick(0, 1);
        RoundFirstAndLast.RoundToStart = pick(0, 4);
        RoundFirstAndLast.RoundToStop = pick(0, 4);
        RoundFirstAndLast.KarenzzeitStart = pick(0, 10);
        RoundFirstAndLast.KarenzzeitStop = pick(0, 10);
        for (int w = 1; w <= 7; ++w) {
            // One time in three, Beginn and Ende carry 31 seconds. The random break ends also
            // carry seconds, so the minute rounding of breaks is exercised.
            CoreTime.Beginn[w] = Clock(7, pick(0, 59), pick(0, 2) == 0 ? 31 : 0);
            CoreTime.Ende[w] = Clock(16, pick(0, 59), pick(0, 2) == 0 ? 31 : 0);
            BreakTable[w][1] = {pick(0, 1) == 1, Clock(9, 0), Clock(9, pick(0, 20), pick(0, 59))};
            BreakTable[w][2] = {pick(0, 1) == 1, Clock(12, 0), Clock(12, 30)};
        }
        delete CostCentreList;
        CostCentreList = nullptr;
        // On about half the seeds no cost centre list exists at all.
        if (pick(0, 1)) {
            CostCentreList = new TKstList;
            CostCentreList->Add(new TKst("7", "Werkstatt"));
            CostCentreList->Add(new TKst("12", "Lager"));
            CostCentreList->Add(new TKst("99", ""));
        }
        const std::string format = seed % 10 == 0 ? formats[pick(5, 7)] : formats[pick(0, 4)];

        // Both lists get identical bookings in the same order, so their results compare index by
        // index.
        TzeProjektBuchungslist fast, plain;
        for (int i = 0; i < 120; ++i) {
            TDateTime start = At(pick(0, 9), pick(0, 23), pick(0, 59), pick(0, 59)) + pick(0, 999) * OneMillisecond;
            const int shape = pick(0, 19);
            // Shapes 0 to 4, about a quarter, start near 07, 16, 23 or 0 o'clock with 29 to 31
            // seconds. Shape 5 lies before 1899 and shape 6 near the calendar's end.
            if (shape < 5) {
                // Near a core time, a step or midnight, with the seconds that decide the rounding.
                const int hours[] = {7, 16, 23, 0};
                const int seconds[] = {0, 29, 30, 31, 59};
                start = At(pick(0, 9), hours[pick(0, 3)], pick(0, 59), seconds[pick(0, 4)]);
            } else if (shape == 5) {
                start = ComposeDateTime(-pick(1, 400), Clock(pick(0, 23), pick(0, 59), pick(0, 59))); // before 1899
            } else if (shape == 6) {
                start = EncodeDate(9999, 12, 31) + pick(-3, 2) + Clock(23, pick(0, 59), pick(0, 59)); // the calendar's end
            }
            // About one booking in 21 stays open with an end of 0. The rest last up to 600 minutes
            // plus up to 59 seconds.
            const TDateTime end = pick(0, 20) == 0 ? 0 : start + pick(0, 600) / 1440.0 + pick(0, 59) / 86400.0;
            const std::string code = codes[pick(0, std::size(codes) - 1)];
            const std::string text = texts[pick(0, std::size(texts) - 1)];
            const std::string kst = costCentres[pick(0, std::size(costCentres) - 1)];
            // A start moved by hand to another day leaves the list's order by the recorded start;
            // far apart numbers as well as a few near ones.
            const TDateTime recorded = pick(0, 4) == 0 ? At(pick(0, 9), pick(0, 23), pick(0, 59), 0) : start;
            // Seeds 7, 14, 21, 28 and 35 use employee numbers from -200000 to 200000 in steps of
            // 100000, zero included. Other seeds use 0 to 4.
            const int32_t number = seed % 7 == 0 ? pick(0, 4) * 100000 - 200000 : pick(0, 4);
            AddBooking(&fast, number, "S1", code, recorded, start, end, text, kst);
            AddBooking(&plain, number, "S1", code, recorded, start, end, text, kst);
        }
        // On about one seed in three, the first booking is already stamped in both lists.
        if (pick(0, 2) == 0)
            fast.Booking(0)->SetExportedAt(At(1, 12, 0)), plain.Booking(0)->SetExportedAt(At(1, 12, 0));

        // Both exports stamp with the same fixed time, so ExportedAt can be compared.
        SetFixedNow(At(12, 18, 0));
        TMemoryStream fastOut, plainOut;
        // Each procedure runs to the end or to its failure. The messages must match, "" meaning
        // neither raised.
        const std::string fastFailure = MessageOf([&] { ExportBookings(&fast, fastOut, [] {}, format); });
        const std::string plainFailure = MessageOf([&] { reference::ExportBookingsOneByOne(&plain, plainOut, [] {}, format); });
        EXPECT_EQ(fastFailure, plainFailure);
        // ASSERT ends the whole test at the first seed whose bytes or list sizes differ, since the
        // checks that follow index both lists in step.
        ASSERT_EQ(fastOut.Bytes(), plainOut.Bytes());
        ASSERT_EQ(fast.Count(), plain.Count());

        // The same marks as the plain procedure leaves, also after a failure.
        for (int i = 0; i < fast.Count(); ++i) {
            EXPECT_EQ(fast.Booking(i)->IsFirstOfDay, plain.Booking(i)->IsFirstOfDay) << i;
            EXPECT_EQ(fast.Booking(i)->IsLastOfDay, plain.Booking(i)->IsLastOfDay) << i;
        }
        for (int i = 0; i < fast.Count(); ++i) {
            const TzeProjektBuchung& a = *fast.Booking(i);
            const TzeProjektBuchung& b = *plain.Booking(i);
            EXPECT_EQ(a.Text, b.Text) << i;
            EXPECT_EQ(a.ExportedAt, b.ExportedAt) << i;
            EXPECT_EQ(a.Modified(), b.Modified()) << i;
        }
        // The flags by their definition, over all bookings (open and faulty ones
        // too), as the export sets them (every booking stamped, so that no line
        // is built).
        RoundFirstAndLast.Enabled = true;
        for (int i = 0; i < fast.Count(); ++i)
            fast.Booking(i)->SetExportedAt(At(1, 12, 0));
        TMemoryStream none;
        ExportBookings(&fast, none, [] {}, format);
        for (int i = 0; i < fast.Count(); ++i) {
            const TzeProjektBuchung& a = *fast.Booking(i);
            bool first = true, last = true;
            // A booking stays first unless another booking of the same employee starts on the same
            // day at an earlier time of day. It stays last unless one ends on its end's day at a
            // later time. Equal times keep both marks, and comparing a booking with itself never
            // clears them.
            for (int k = 0; k < fast.Count(); ++k) {
                const TzeProjektBuchung& o = *fast.Booking(k);
                if (o.Personalnummer != a.Personalnummer)
                    continue;
                if (DayNumber(o.Start) == DayNumber(a.Start) && MillisecondOfTheDay(o.Start) < MillisecondOfTheDay(a.Start))
                    first = false;
                if (DayNumber(o.Ende) == DayNumber(a.Ende) && MillisecondOfTheDay(o.Ende) > MillisecondOfTheDay(a.Ende))
                    last = false;
            }
            EXPECT_EQ(a.IsFirstOfDay, first) << i;
            EXPECT_EQ(a.IsLastOfDay, last) << i;
        }
    }
}

} // namespace
