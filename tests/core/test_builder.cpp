// The booking builder over real scan lists.

#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "tests/core/CaseName.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/reference/BuilderReference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Monday, 2 March 2015, plus a number of days.
TDateTime At(int day, int hour, int min, int sec = 0)
{
    // Day 0 reads "02" in the expectations and day 1 "03"; seconds default to 0.
    return EncodeDate(2015, 3, 2) + day + EncodeTime(hour, min, sec, 0);
}

// The text defaults to none and the code type to "Code 128", so only scans meant to be ignored
// name another type.
struct ScanSpec {
    const char* Scanner;
    const char* Data;
    int Day;
    int Hour;
    int Min;
    const char* Text = "";
    const char* CodeType = "Code 128";
};

struct Scenario {
    const char* Name;
    // Scanner ids put into PersonalScannerList with their personnel numbers before the scans are
    // added.
    std::vector<std::pair<const char*, int32_t>> PersonalScanners;
    std::vector<ScanSpec> Scans;
    // Bookings in list order: "number|code|start|end|text|scanner|cost centre",
    // times as "dd hh:nn" (day of March), "-" for no end.
    std::vector<std::string> Expected;
    // A rebuild from the same scans gives the same bookings.
    bool Repeatable = true;
};

std::string When(TDateTime t)
{
    // An end or start of 0 shows as "-", the mark of an open booking.
    return t == 0 ? "-" : FormatDateTime("dd hh:nn", t);
}

std::string Describe(const TzeProjektBuchung& b)
{
    return std::to_string(b.Personalnummer) + "|" + b.ProjectCode + "|" + When(b.Start) + "|" + When(b.Ende) + "|" +
           b.Text + "|" + b.ScannerId + "|" + b.Kostenstelle;
}

std::vector<std::string> DescribeAll(const TzeProjektBuchungslist& list)
{
    std::vector<std::string> out;
    // Empty entries show as "null", so an empty entry left by a rebuild fails the comparison.
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Booking(i) ? Describe(*list.Booking(i)) : "null");
    return out;
}

// Each test starts with empty global scan, booking and personalised-scanner lists, made after the
// base fixture has reset the globals; its TearDown resets them again.
class BuilderTest : public coretest::GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        ScanList = new TzeScanList;
        BookingList = new TzeProjektBuchungslist;
        PersonalScannerList = new TzePersonalScannerList;
    }

    // Each scan joins the global ScanList as an imported one at its day, hour and minute.
    static void AddScans(const std::vector<ScanSpec>& scans)
    {
        for (const auto& s : scans)
            AddScan(ScanList, s.Scanner, s.Data, s.CodeType, At(s.Day, s.Hour, s.Min), s.Text, TScanSource::Import);
    }

    // Adds without looking for the id, so a test can list one scanner twice.
    static void AddPersonalScanner(const char* id, int32_t number)
    {
        auto* scanner = new TzePersonalScanner;
        scanner->ScannerId = id;
        scanner->Personalnummer = number;
        PersonalScannerList->Add(scanner);
    }
};

// The end text goes onto the booking the scan ends ("zwei"). A badge with no project still leaves
// an open booking with an empty code. On a shared scanner a second badge takes the scanner over,
// so the first employee's project stays open. A badge whose number cannot be read leaves the
// scanner's employee as before.
const Scenario scenarios[] = {
    {"two projects then an end",
     {},
     {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "P4712/15", 0, 10, 0, "zwei"},
      {"S1", "E", 0, 12, 0, "ende"}},
     {"100|P4711/15|02 08:01|02 10:00|zwei|S1|", "100|P4712/15|02 10:00|02 12:00|ende|S1|"}},
    {"badge wage type goes onto codes without their own",
     {},
     {{"S1", "M100$005", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "P4712/15$7", 0, 9, 0},
      {"S1", "E", 0, 10, 0}},
     {"100|P4711/15$005|02 08:01|02 09:00||S1|", "100|P4712/15$7|02 09:00|02 10:00||S1|"}},
    {"letters in either case",
     {},
     {{"S1", "m100", 0, 8, 0}, {"S1", "p4711/15", 0, 8, 1}, {"S1", "kLager", 0, 9, 0}, {"S1", "e", 0, 12, 0}},
     {"100|p4711/15|02 08:01|02 12:00||S1|Lager"}},
    {"badge with no project stays open without a code", {}, {{"S1", "M100", 0, 8, 0}}, {"100||02 08:00|-||S1|"}},
    {"project open across a day",
     {},
     {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "P4712/15", 1, 8, 0, "neu"}},
     {"100|P4711/15|02 08:01|-|neu|S1|", "100|P4712/15|03 08:00|-||S1|"}},
    {"overnight booking",
     {},
     {{"S1", "M100", 0, 21, 59}, {"S1", "P4711/15", 0, 22, 0}, {"S1", "E", 1, 6, 0}},
     {"100|P4711/15|02 22:00|03 06:00||S1|"}},
    {"personalised scanner names its employee; a later badge does not change that",
     {{"S9", 200}},
     {{"S9", "P4711/15", 0, 8, 0}, {"S9", "KWerkstatt", 0, 9, 0}, {"S9", "M300", 0, 9, 30},
      {"S9", "P4712/15", 0, 10, 0}, {"S9", "E", 0, 11, 0}},
     {"200|P4711/15|02 08:00|02 10:00||S9|Werkstatt", "300||02 09:30|-||S9|",
      "200|P4712/15|02 10:00|02 11:00||S9|Werkstatt"},
     // Rebuilt, the badge's open booking is the scanner's first help item
     // before the first project scan, as in the case below.
     false},
    // The project scan finds the badge's item as the scanner's first help item.
    {"badge before any project on a personalised scanner",
     {{"S9", 200}},
     {{"S9", "M300", 0, 8, 0}, {"S9", "P4711/15", 0, 8, 1}, {"S9", "E", 0, 12, 0}},
     {"300|P4711/15|02 08:01|02 12:00||S9|"}},
    {"cost centre applies to the running project and the later ones",
     {},
     {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "KWerkstatt", 0, 9, 0},
      {"S1", "P4712/15", 0, 10, 0}, {"S1", "E", 0, 12, 0}},
     {"100|P4711/15|02 08:01|02 10:00||S1|Werkstatt", "100|P4712/15|02 10:00|02 12:00||S1|Werkstatt"}},
    {"two employees sharing a scanner",
     {},
     {{"S1", "M100", 0, 8, 0}, {"S1", "P1", 0, 8, 1}, {"S1", "M200", 0, 8, 2}, {"S1", "P2", 0, 8, 3},
      {"S1", "E", 0, 9, 0}},
     {"100|P1|02 08:01|-||S1|", "200|P2|02 08:03|02 09:00||S1|"}},
    {"project scan with no employee",
     {},
     {{"S5", "P4711/15", 0, 8, 0}, {"S5", "E", 0, 9, 0}},
     {"-1|P4711/15|02 08:00|02 09:00||S5|"}},
    {"other code types, empty, short and unknown scans are ignored",
     {},
     {{"S1", "M100", 0, 8, 0, "", "EAN 13"}, {"S1", "P4711/15", 0, 8, 1, "", "Code 39"}, {"S1", "P", 0, 8, 2},
      {"S1", "X12", 0, 8, 3}, {"S1", "", 0, 8, 4}, {"S1", "M200", 0, 8, 5}, {"S1", "P4712/15", 0, 8, 6},
      {"S1", "E", 0, 9, 0, "", "code 128"}},
     {"200|P4712/15|02 08:06|-||S1|"}},
    // Read as employee 0, the bad badges would leave an open booking of 0.
    {"badge without a valid number is passed over",
     {},
     {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "Mabc", 0, 9, 0}, {"S1", "M", 0, 9, 30},
      {"S1", "M99999999999", 0, 9, 40}, {"S1", "M12x", 0, 9, 50}, {"S1", "E", 0, 12, 0}},
     {"100|P4711/15|02 08:01|02 12:00||S1|"}},
};

// Lets gtest print a case by its name.
void PrintTo(const Scenario& c, std::ostream* os)
{
    *os << c.Name;
}

class BuilderScenario : public BuilderTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(BuilderScenario, MakesTheExpectedBookings)
{
    const Scenario& s = GetParam();
    for (const auto& [id, number] : s.PersonalScanners)
        AddPersonalScanner(id, number);
    AddScans(s.Scans);

    // Built once from the scans, then again on the same list, where the second run must give the
    // same bookings, open ones included.
    BuildBookings(BookingList);
    EXPECT_EQ(DescribeAll(*BookingList), s.Expected);

    // Cases marked not repeatable stop after the first build.
    if (!s.Repeatable)
        return;
    // Replaying the same scans changes nothing.
    BuildBookings(BookingList);
    EXPECT_EQ(DescribeAll(*BookingList), s.Expected);
}

INSTANTIATE_TEST_SUITE_P(Scans, BuilderScenario, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return coretest::CaseName(info.param.Name); });

// The scans make the same keys again, and AddBooking leaves a closed booking of its key as it is,
// so the corrected code and the stamp outlast the rebuild.
TEST_F(BuilderTest, RebuildKeepsCorrectionsAndExportStamps)
{
    AddScans({{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "P4712/15", 0, 10, 0},
              {"S1", "E", 0, 12, 0}});
    BuildBookings(BookingList);
    ASSERT_EQ(BookingList->Count(), 2);
    BookingList->Booking(0)->SetProjectCode("P4799/15");
    // Stamped the next morning, 3 March 07:00.
    BookingList->Booking(1)->SetExportedAt(At(1, 7, 0));

    BuildBookings(BookingList);

    EXPECT_EQ(DescribeAll(*BookingList),
              (std::vector<std::string>{"100|P4799/15|02 08:01|02 10:00||S1|", "100|P4712/15|02 10:00|02 12:00||S1|"}));
    EXPECT_EQ(BookingList->Booking(1)->ExportedAt, At(1, 7, 0));
}

TEST_F(BuilderTest, ChangedEmployeeStaysOneBookingThroughRebuildsExportAndRestart)
{
    // A night shift scanned with a colleague's badge.
    AddScans({{"S1", "M100", 0, 21, 59}, {"S1", "P4711/15", 0, 22, 0}, {"S1", "E", 1, 6, 0, "ende"}});
    BuildBookings(BookingList);
    ASSERT_EQ(BookingList->Count(), 1);
    BookingList->Booking(0)->SetPersonalnummer(200);

    // The rebuild makes a new booking for 100 at the same scanner and recorded start. The 200
    // booking is the only one there that no scan made, so the new one is dropped.
    BuildBookings(BookingList);
    ASSERT_EQ(DescribeAll(*BookingList), std::vector<std::string>{"200|P4711/15|02 22:00|03 06:00|ende|S1|"});
    TMemoryStream exported;
    // The one closed, unstamped booking is written and stamped.
    ASSERT_EQ(ExportBookings(BookingList, exported, [] {}, "nnnn/jj"), 1);

    // Saved and loaded again: nothing but the stream carries over.
    auto loaded = coretest::ReadAs<TzeProjektBuchungslist>(coretest::WriteOne(*BookingList));
    ASSERT_TRUE(loaded);
    delete BookingList;
    // The loaded list replaces the global one, so the fixture frees it at the end.
    BookingList = loaded.release();
    // A second night for 100, with no end yet.
    AddScans({{"S1", "M100", 1, 21, 59}, {"S1", "P4712/15", 1, 22, 0}});
    BuildBookings(BookingList);

    EXPECT_EQ(DescribeAll(*BookingList), (std::vector<std::string>{"200|P4711/15|02 22:00|03 06:00|ende|S1|",
                                                                   "100|P4712/15|03 22:00|-||S1|"}));
    EXPECT_GT(BookingList->Booking(0)->ExportedAt, 0);
    TMemoryStream again;
    // The stamp came through the stream and the new night is open and so faulty, so a second
    // export writes nothing.
    EXPECT_EQ(ExportBookings(BookingList, again, [] {}, "nnnn/jj"), 0);
}

// What the list holds before the rebuild besides the bookings the scans make.
struct IdentityCase {
    const char* Name;
    std::vector<ScanSpec> Scans;
    // Applied to the list the first rebuild made.
    std::function<void(TzeProjektBuchungslist&)> Change;
    std::vector<std::string> Expected;
};

// Each case runs through the program's builder and the reference one: build, apply the change,
// then build twice more and expect the same list after each.
TEST_F(BuilderTest, BookingOfTheScansIsKnownByItsScannerAndRecordedStart)
{
    // Makes a change that sets the booking at index to another number through its setter.
    auto employee = [](int index, int32_t number) {
        return [=](TzeProjektBuchungslist& l) { l.Booking(index)->SetPersonalnummer(number); };
    };
    // In the case without an employee the change adds a badge scan before the project, so the
    // rebuild names 100. The booking of -1 cannot stand for it because its number is not positive.
    const IdentityCase cases[] = {
        {"employee and code changed on a scanner",
         {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "P4712/15", 0, 10, 0}, {"S1", "E", 0, 12, 0}},
         [](TzeProjektBuchungslist& l) {
             // On S1 the new booking of 100 at 10:00 finds 300 as the only booking no scan made,
             // and S1 is not shared, so it is dropped even though the code differs too.
             l.Booking(1)->SetPersonalnummer(300);
             l.Booking(1)->SetProjectCode("P4799/15");
         },
         {"100|P4711/15|02 08:01|02 10:00||S1|", "300|P4799/15|02 10:00|02 12:00||S1|"}},
        {"a removed booking comes back",
         {{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}, {"S1", "E", 0, 12, 0}},
         [](TzeProjektBuchungslist& l) { l.RemoveAndFree(l.Booking(0)); },
         {"100|P4711/15|02 08:01|02 12:00||S1|"}},
        // Two starts in one second, on two scanners, ended on a third.
        {"only the booking whose key no scan makes stands for the new one",
         {{"S1", "M100", 0, 8, 0}, {"S2", "M200", 0, 8, 0}, {"S1", "P1", 0, 8, 1}, {"S2", "P2", 0, 8, 1},
          {"S3", "M100", 0, 9, 0}, {"S3", "E", 0, 9, 1}, {"S3", "M200", 0, 9, 2}, {"S3", "E", 0, 9, 3}},
         employee(0, 150),
         {"150|P1|02 08:01|02 09:01||S3|", "200|P2|02 08:01|02 09:03||S3|"}},
        {"two changed bookings of one origin are not told apart",
         {{"S1", "M100", 0, 8, 0}, {"S2", "M200", 0, 8, 0}, {"S1", "P1", 0, 8, 1}, {"S2", "P2", 0, 8, 1},
          {"S3", "M100", 0, 9, 0}, {"S3", "E", 0, 9, 1}, {"S3", "M200", 0, 9, 2}, {"S3", "E", 0, 9, 3}},
         [](TzeProjektBuchungslist& l) {
             // With both bookings of 08:01 on S3 changed, the two new bookings count each other
             // and both stay beside the changed ones.
             l.Booking(0)->SetPersonalnummer(150);
             l.Booking(1)->SetPersonalnummer(250);
         },
         {"100|P1|02 08:01|02 09:01||S3|", "150|P1|02 08:01|02 09:01||S3|", "200|P2|02 08:01|02 09:03||S3|",
          "250|P2|02 08:01|02 09:03||S3|"}},
        // A badge read later names the employee of a project scan that had none.
        {"a booking without employee does not stand for the one a later badge names",
         {{"S5", "P4711/15", 0, 8, 0}, {"S5", "E", 0, 9, 0}},
         [](TzeProjektBuchungslist&) { AddScans({{"S5", "M100", 0, 7, 59}}); },
         {"-1|P4711/15|02 08:00|02 09:00||S5|", "100|P4711/15|02 08:00|02 09:00||S5|"}},
        {"manual scans, employee changed and nothing else",
         {{"manual", "M100", 0, 8, 0}, {"manual", "P4711/15", 0, 8, 1, "manuelle Buchung"},
          {"manual", "M100", 0, 12, 0}, {"manual", "E", 0, 12, 1, "manuelle Buchung"}},
         employee(0, 200),
         {"200|P4711/15|02 08:01|02 12:01|manuelle Buchung|manual|"}},
        {"manual scans, employee and end changed",
         {{"manual", "M100", 0, 8, 0}, {"manual", "P4711/15", 0, 8, 1}, {"manual", "M100", 0, 12, 0},
          {"manual", "E", 0, 12, 1}},
         [](TzeProjektBuchungslist& l) {
             // On the shared "manual" id the changed end differs from the new booking's, so the
             // new booking of 100 stays beside the changed one.
             l.Booking(0)->SetPersonalnummer(200);
             l.Booking(0)->SetEnde(At(0, 11, 0));
         },
         {"100|P4711/15|02 08:01|02 12:01||manual|", "200|P4711/15|02 08:01|02 11:00||manual|"}},
        // Another employee's terminal entry of the same moment is no booking of these scans.
        {"manual entry of another employee at the moment of a removed one",
         {{"manual", "M100", 0, 8, 0}, {"manual", "P4711/15", 0, 8, 1}, {"manual", "M100", 0, 12, 0},
          {"manual", "E", 0, 12, 1}},
         [](TzeProjektBuchungslist& l) {
             // The 200 entry differs in code and text, so on the shared id it cannot stand for the
             // removed booking of 100, which is made again.
             l.RemoveAndFree(l.Booking(0));
             AddBooking(&l, 200, "manual", "P4711/15$001", At(0, 8, 1), At(0, 8, 1), At(0, 12, 1),
                        "manuelle Buchung", "");
         },
         {"100|P4711/15|02 08:01|02 12:01||manual|", "200|P4711/15$001|02 08:01|02 12:01|manuelle Buchung|manual|"}},
        {"manual entries of two employees at one moment, one changed",
         {{"manual", "M100", 0, 8, 0}, {"manual", "P4711/15", 0, 8, 1}, {"manual", "M100", 0, 12, 0},
          {"manual", "E", 0, 12, 1}},
         [](TzeProjektBuchungslist& l) {
             // With 150 and 200 both unmade at that moment, the new booking of 100 has two
             // candidates and is kept.
             AddBooking(&l, 200, "manual", "P4711/15", At(0, 8, 1), At(0, 8, 1), At(0, 12, 1), "", "");
             l.Booking(0)->SetPersonalnummer(150);
         },
         {"100|P4711/15|02 08:01|02 12:01||manual|", "150|P4711/15|02 08:01|02 12:01||manual|",
          "200|P4711/15|02 08:01|02 12:01||manual|"}},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both builders share the signature of BuildBookings, so each is taken by pointer.
        for (auto* build : {&BuildBookings, &reference::BuildBookingsOneByOne}) {
            // SetUp again gives each builder fresh global lists; the reset frees the lists of the
            // previous run.
            SetUp();
            AddScans(c.Scans);
            build(BookingList);
            c.Change(*BookingList);
            build(BookingList);
            EXPECT_EQ(DescribeAll(*BookingList), c.Expected);
            build(BookingList);
            EXPECT_EQ(DescribeAll(*BookingList), c.Expected);
        }
    }
}

TEST_F(BuilderTest, OpenBookingIsMadeAgainAndClosedByALaterEnd)
{
    AddScans({{"S1", "M100", 0, 8, 0}, {"S1", "P4711/15", 0, 8, 1}});
    BuildBookings(BookingList);
    ASSERT_EQ(DescribeAll(*BookingList), std::vector<std::string>{"100|P4711/15|02 08:01|-||S1|"});
    TzeProjektBuchung* open = BookingList->Booking(0);
    // Text and confirmation set by hand; the help item the rebuild makes of the open booking holds
    // neither.
    open->Text = "unterwegs";
    open->SetConfirmed(true);

    AddScans({{"S1", "E", 0, 12, 0, "fertig"}});
    BuildBookings(BookingList);

    // The open booking was taken out and made again with the same key.
    ASSERT_EQ(DescribeAll(*BookingList), std::vector<std::string>{"100|P4711/15|02 08:01|02 12:00|fertig|S1|"});
    // The end scan's text "fertig" replaces the hand-set one, and the recorded start is still the
    // project scan's time.
    EXPECT_EQ(BookingList->Booking(0)->RecordedStart, At(0, 8, 1));
    EXPECT_FALSE(BookingList->Booking(0)->Confirmed);
}

TEST_F(BuilderTest, OpenBookingsWithoutScansSurviveTheRebuild)
{
    // Bookings of terminal files have no scans: an employee's earliest open
    // booking comes back (as an item, without its text); later ones of the
    // same employee go.
    AddBooking(BookingList, 100, "manual", "P4711/15", At(0, 8, 0), At(0, 8, 5), 0, "a", "Lager");
    // Same employee, open, later key: taken out with no help item of its own.
    AddBooking(BookingList, 100, "manual", "P4712/15", At(0, 9, 0), At(0, 9, 0), 0, "b", "");
    // Closed, so the rebuild leaves it; its key of 07:00 puts it first.
    AddBooking(BookingList, 100, "manual", "P4713/15", At(0, 7, 0), At(0, 7, 0), At(0, 7, 30), "c", "");
    // An empty entry, as a damaged file leaves it, which the rebuild must drop.
    BookingList->Add(nullptr);
    // Without a scan list only the open bookings' help items are booked.
    delete ScanList;
    ScanList = nullptr;

    BuildBookings(BookingList);

    // The 08:00 help item is booked with its recorded start as start, its cost centre and no text.
    EXPECT_EQ(DescribeAll(*BookingList),
              (std::vector<std::string>{"100|P4713/15|02 07:00|02 07:30|c|manual|",
                                        "100|P4711/15|02 08:00|-||manual|Lager"}));
}

TEST_F(BuilderTest, PersonalnummerForScannerComparesIdsExactly)
{
    AddPersonalScanner("S9", 200);
    AddPersonalScanner("S9", 300);
    // The first entry of an id wins, ids must match in case, and a null list names no one.
    EXPECT_EQ(PersonalnummerForScanner(PersonalScannerList, "S9"), 200);
    EXPECT_EQ(PersonalnummerForScanner(PersonalScannerList, "s9"), -1);
    EXPECT_EQ(PersonalnummerForScanner(nullptr, "S9"), -1);
}

} // namespace

// ---- the merged rebuild against the plain one ---------------------------------

// Every field of every entry, the flags included.
std::vector<std::string> DumpAll(const TzeProjektBuchungslist& list)
{
    // Each entry as Describe plus the four times, then "c" for confirmed and "m" for modified;
    // "null" for empty entries.
    std::vector<std::string> out;
    for (TObject* obj : list.List()) {
        const auto* b = static_cast<const TzeProjektBuchung*>(obj);
        if (!b) {
            out.push_back("null");
            continue;
        }
        char times[128];
        // %.17g prints each double with enough digits to tell any two different values apart.
        std::snprintf(times, sizeof times, "%.17g|%.17g|%.17g|%.17g", b->RecordedStart, b->Start, b->Ende,
                      b->ExportedAt);
        out.push_back(Describe(*b) + "|" + times + "|" + (b->Confirmed ? "c" : "-") + (b->Modified() ? "m" : "-"));
    }
    return out;
}

std::unique_ptr<TzeProjektBuchungslist> Copy(const TzeProjektBuchungslist& list)
{
    // Built entry by entry with the constructor, then given the stamp, confirmation and Flags, so
    // both builders start from equal lists; empty entries stay empty.
    auto copy = std::make_unique<TzeProjektBuchungslist>();
    for (TObject* obj : list.List()) {
        const auto* b = static_cast<const TzeProjektBuchung*>(obj);
        if (!b) {
            copy->Add(nullptr);
            continue;
        }
        auto* c = new TzeProjektBuchung(b->Personalnummer, b->ScannerId, b->ProjectCode, b->RecordedStart, b->Start,
                                        b->Ende, b->Text, b->Kostenstelle);
        c->ExportedAt = b->ExportedAt;
        c->Confirmed = b->Confirmed;
        c->Flags = b->Flags;
        copy->Add(c);
    }
    return copy;
}

// Scans of a few employees sharing scanners, with forgotten ends, cost centres,
// wage types, bad and negative badges, scans in the same second and in the same two seconds
// (equal list keys), and dates outside the file-date range (all one key).
void AddRandomScans(std::mt19937& rng, int count, int firstDay)
{
    // pick gives a whole number from lo to hi, both included.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Badges and projects come twice as often as most kinds; "X" is unknown and the lower-case
    // letters check either case.
    const char* kinds[] = {"M", "M", "P", "P", "P", "A", "E", "E", "K", "X", "p", "e", "m"};
    for (int i = 0; i < count; ++i) {
        // The terminals' scans share one scanner id.
        const int device = pick(1, 5);
        const std::string scanner = device == 5 ? std::string("manual") : "S" + std::to_string(device);
        std::string data = kinds[pick(0, 12)];
        if (data == "M" || data == "m") {
            // Negative numbers may be held by several help items at once.
            const int kind = pick(0, 11);
            // One badge in twelve has the bad number "x1", one in twelve -1 or -2, and the rest
            // 100 to 105, one in six of them with "$007".
            data += kind == 0 ? "x1"
                    : kind == 1 ? std::to_string(-pick(1, 2))
                                : std::to_string(pick(100, 105)) + (pick(0, 5) == 0 ? "$007" : "");
        }
        else if (data == "P" || data == "A" || data == "p")
            data += std::to_string(pick(4700, 4705)) + "/15";
        else if (data == "K")
            data += pick(0, 1) ? "Lager" : "Werkstatt";
        // Four days from firstDay, hours 6 to 18 but only minutes 0 and 1 and seconds 0 to 3, so
        // many scans share a second or a two-second step.
        TDateTime t = EncodeDate(2015, 3, 2) + firstDay + pick(0, 3) + EncodeTime(pick(6, 18), pick(0, 1), pick(0, 3), 0);
        // One scan in 41 falls on 1975 dates.
        if (pick(0, 40) == 0)
            t = EncodeDate(1975, 1, 1) + pick(0, 3) + EncodeTime(8, pick(0, 59), 0, 0);
        // A quarter of the scans carry a text naming their index.
        AddScan(ScanList, scanner, data, "Code 128", t, pick(0, 3) == 0 ? "t" + std::to_string(i) : "",
                TScanSource::Import);
    }
}

TEST_F(BuilderTest, MergedRebuildGivesTheListOfThePlainOne)
{
    // Sixty seeds, each with fresh scan and personalised-scanner lists; one generator per seed
    // serves both rounds of scans.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        delete ScanList;
        ScanList = new TzeScanList;
        PersonalScannerList->FreeAll();
        // Every third seed makes S3 personalised for 104.
        if (seed % 3 == 0)
            AddPersonalScanner("S3", 104);
        // A scanner listed twice names the employee of its first entry.
        if (seed % 4 == 0) {
            // For multiples of 8 the first S2 entry holds -1, which reads as no employee;
            // otherwise it holds 103.
            AddPersonalScanner("S2", seed % 8 == 0 ? -1 : 103);
            AddPersonalScanner("S2", 101);
        }
        // Some lists were built before the scanner and repeat rules came in.
        SoundRulesSince = seed % 2 ? 0 : At(1, 12, 0);
        std::mt19937 rng(seed);
        AddRandomScans(rng, 80, 0);

        TzeProjektBuchungslist fast;
        TzeProjektBuchungslist plain;
        // Both start from empty lists and must match in every field and flag.
        BuildBookings(&fast);
        reference::BuildBookingsOneByOne(&plain);
        ASSERT_EQ(DumpAll(fast), DumpAll(plain));

        // What a user and the export do between rebuilds, and what a damaged
        // file or a terminal file leaves.
        for (int i = 0; i < fast.Count(); i += 3) {
            TzeProjektBuchung* b = fast.Booking(i);
            if (i % 2)
                b->SetExportedAt(At(9, 7, 0));
            else
                b->SetConfirmed(true);
        }
        // Employees changed, some with other values as well, and a booking removed.
        for (int i = 1; i < fast.Count(); i += 4) {
            TzeProjektBuchung* b = fast.Booking(i);
            // Every fourth from index 1 gets another employee: the next number at multiples of 3,
            // else 100 to 106. At multiples of 5 the code changes too.
            b->SetPersonalnummer(i % 3 == 0 ? b->Personalnummer + 1 : 100 + (i % 7));
            if (i % 5 == 0)
                b->SetProjectCode("P4790/15");
        }
        if (fast.Count() > 3)
            fast.RemoveAndFree(fast.Booking(fast.Count() / 2));
        // Two open terminal bookings of 105 on "manual".
        AddBooking(&fast, 105, "manual", "P4799/15", At(1, 7, 0), At(1, 7, 0), 0, "a", "");
        AddBooking(&fast, 105, "manual", "P4798/15", At(2, 7, 0), At(2, 7, 0), 0, "b", "Lager");
        if (fast.Count() > 4) {
            // Empty entries at index 2 and at the end.
            fast.Insert(2, nullptr);
            fast.Add(nullptr);
        }
        // A list out of key order (written by another program) in some rounds.
        if (seed % 5 == 0 && fast.Count() > 6)
            fast.Exchange(1, 5);
        // The reference gets a copy of the changed list, so both rebuild from the same state.
        auto other = Copy(fast);
        // More scans, from 4 March, join the same global list, so both rebuilds replay old and
        // new.
        AddRandomScans(rng, 80, 2);

        BuildBookings(&fast);
        reference::BuildBookingsOneByOne(other.get());
        ASSERT_EQ(DumpAll(fast), DumpAll(*other));
        // And once more from the same scans.
        BuildBookings(&fast);
        reference::BuildBookingsOneByOne(other.get());
        ASSERT_EQ(DumpAll(fast), DumpAll(*other));
    }
}

namespace {

// Scans to the second on shared scanners, as a busy day brings them.
struct TimedScan {
    const char* Scanner;
    const char* Data;
    int Day;
    const char* Time; // "hh:nn:ss"
};

struct BusyDay {
    const char* Name;
    std::vector<std::pair<const char*, int32_t>> PersonalScanners;
    std::vector<TimedScan> Scans;
    // In list order: "number|code|start|end|scanner|cost centre", times as
    // "dd hh:nn:ss", "-" for no end.
    std::vector<std::string> Expected;
};

TDateTime AtTime(int day, const char* time)
{
    int h = 0, m = 0, s = 0;
    // Parses "hh:nn:ss"; fields sscanf cannot read stay 0.
    std::sscanf(time, "%d:%d:%d", &h, &m, &s);
    return At(day, h, m, s);
}

std::string Timed(const TzeProjektBuchung& b)
{
    // Like Describe, without the text and with seconds.
    auto when = [](TDateTime t) { return t == 0 ? std::string("-") : FormatDateTime("dd hh:nn:ss", t); };
    return std::to_string(b.Personalnummer) + "|" + b.ProjectCode + "|" + when(b.Start) + "|" + when(b.Ende) + "|" +
           b.ScannerId + "|" + b.Kostenstelle;
}

std::vector<std::string> TimedAll(const TzeProjektBuchungslist& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Booking(i) ? Timed(*list.Booking(i)) : "null");
    return out;
}

// In the first case, with the new rules in force, COM9's cost-centre scan at 11:00:05 leaves 23
// selected. COM7's project at 12:10:05 is on another scanner, so the selection is dropped and
// COM7's last badge gives the project to 17.
const BusyDay busyDays[] = {
    {"a project change on one scanner is not the other scanner's employee's",
     {},
     {{"COM7", "M17", 0, "07:58:50"}, {"COM7", "P4711/24", 0, "07:59:00"}, {"COM9", "M23", 0, "08:00:00"},
      {"COM9", "P4712/24", 0, "08:00:05"}, {"COM9", "M23", 0, "11:00:00"}, {"COM9", "KLager", 0, "11:00:05"},
      {"COM7", "P4713/24", 0, "12:10:05"}, {"COM7", "M17", 0, "16:00:00"}, {"COM7", "E", 0, "16:00:05"},
      {"COM9", "M23", 0, "16:30:00"}, {"COM9", "E", 0, "16:30:05"}},
     {"17|P4711/24|02 07:59:00|02 12:10:05|COM7|", "23|P4712/24|02 08:00:05|02 16:30:05|COM9|Lager",
      "17|P4713/24|02 12:10:05|02 16:00:05|COM7|"}},
    // COM7 sorts before COM9 within the second: the badge of 23 comes first,
    // then 17's, who is already at work.
    {"shift start with two badges in one second",
     {},
     {{"COM9", "M17", 0, "06:00:00"}, {"COM9", "P4711/24", 0, "06:00:05"}, {"COM7", "M23", 0, "07:00:00"},
      {"COM9", "M17", 0, "07:00:00"}, {"COM7", "P4712/24", 0, "07:00:05"}, {"COM9", "P4713/24", 0, "07:00:06"},
      {"COM7", "E", 0, "12:00:00"}, {"COM9", "E", 0, "12:00:00"}},
     {"17|P4711/24|02 06:00:05|02 07:00:06|COM9|", "23|P4712/24|02 07:00:05|02 12:00:00|COM7|",
      "17|P4713/24|02 07:00:06|02 12:00:00|COM9|"}},
    {"an end on a scanner without a badge ends that scanner's work",
     {},
     {{"COM7", "M17", 0, "08:00:00"}, {"COM7", "P4711/24", 0, "08:00:05"}, {"COM9", "P4712/24", 0, "08:01:00"},
      {"COM7", "M17", 0, "10:00:00"}, {"COM9", "E", 0, "10:00:01"}, {"COM7", "E", 0, "11:00:00"}},
     {"17|P4711/24|02 08:00:05|02 11:00:00|COM7|", "-1|P4712/24|02 08:01:00|02 10:00:01|COM9|"}},
    {"a cost centre on another scanner without a badge there is ignored",
     {},
     {{"COM7", "M17", 0, "08:00:00"}, {"COM7", "P4711/24", 0, "08:00:05"}, {"COM7", "M17", 0, "09:00:00"},
      {"COM9", "KLager", 0, "09:00:01"}, {"COM7", "E", 0, "12:00:00"}},
     {"17|P4711/24|02 08:00:05|02 12:00:00|COM7|"}},
    {"the reader firing twice makes one booking to the end",
     {},
     {{"COM7", "M17", 0, "07:00:00"}, {"COM7", "P4711/24", 0, "12:30:00"}, {"COM7", "P4711/24", 0, "12:30:01"},
      {"COM7", "E", 0, "17:00:00"}},
     {"17|P4711/24|02 12:30:01|02 17:00:00|COM7|"}},
    {"the reader firing twice without an end yet leaves one open booking",
     {},
     {{"COM7", "M17", 0, "07:00:00"}, {"COM7", "P4711/24", 0, "12:30:00"}, {"COM7", "P4711/24", 0, "12:30:01"}},
     {"17|P4711/24|02 12:30:01|-|COM7|"}},
    {"another code within two seconds replaces the first",
     {},
     {{"COM7", "M17", 0, "07:00:00"}, {"COM7", "P4711/24", 0, "12:30:00"}, {"COM7", "P4712/24", 0, "12:30:01"},
      {"COM7", "E", 0, "17:00:00"}},
     {"17|P4712/24|02 12:30:01|02 17:00:00|COM7|"}},
    {"a project exactly two seconds later is a change",
     {},
     {{"COM7", "M17", 0, "07:00:00"}, {"COM7", "P4711/24", 0, "12:30:00"}, {"COM7", "P4712/24", 0, "12:30:02"},
      {"COM7", "E", 0, "17:00:00"}},
     {"17|P4711/24|02 12:30:00|02 12:30:02|COM7|", "17|P4712/24|02 12:30:02|02 17:00:00|COM7|"}},
    {"a repeat on a personalised scanner",
     {{"S9", 200}},
     {{"S9", "P4711/24", 0, "08:00:00"}, {"S9", "P4711/24", 0, "08:00:01"}, {"S9", "E", 0, "12:00:00"}},
     {"200|P4711/24|02 08:00:01|02 12:00:00|S9|"}},
    {"a personalised scanner between shared ones keeps its employee",
     {{"S9", 200}},
     {{"COM7", "M17", 0, "08:00:00"}, {"COM7", "P4711/24", 0, "08:00:05"}, {"S9", "P4712/24", 0, "08:30:00"},
      {"COM7", "M17", 0, "09:00:00"}, {"S9", "KWerkstatt", 0, "09:00:01"}, {"COM7", "P4713/24", 0, "09:00:02"},
      {"S9", "E", 0, "12:00:00"}, {"COM7", "E", 0, "12:00:00"}},
     {"17|P4711/24|02 08:00:05|02 09:00:02|COM7|", "200|P4712/24|02 08:30:00|02 12:00:00|S9|Werkstatt",
      "17|P4713/24|02 09:00:02|02 12:00:00|COM7|"}},
    {"an overnight end scanned on another scanner after a badge there",
     {},
     {{"COM7", "M17", 0, "21:00:00"}, {"COM7", "P4711/24", 0, "21:00:05"}, {"COM9", "M17", 1, "06:00:00"},
      {"COM9", "E", 1, "06:00:05"}},
     {"17|P4711/24|02 21:00:05|03 06:00:05|COM9|"}},
    // A terminal's scan file makes a badge, a project a second later and a
    // cost centre two seconds later, all on "manual".
    {"the manual scans of a terminal file keep to themselves",
     {},
     {{"COM7", "M17", 0, "08:00:00"}, {"COM7", "P4711/24", 0, "08:00:05"}, {"manual", "M23", 0, "08:10:00"},
      {"manual", "P4712/24", 0, "08:10:01"}, {"manual", "KLager", 0, "08:10:02"}, {"COM7", "M23", 0, "09:00:00"},
      {"manual", "M17", 0, "09:30:00"}, {"COM7", "P4713/24", 0, "09:30:01"}, {"manual", "P4714/24", 0, "09:30:01"},
      {"COM7", "E", 0, "12:00:00"}, {"manual", "M17", 0, "12:30:00"}, {"manual", "E", 0, "12:30:01"}},
     {"17|P4711/24|02 08:00:05|02 09:30:01|manual|", "23|P4712/24|02 08:10:01|02 09:30:01|COM7|Lager",
      "17|P4714/24|02 09:30:01|02 12:30:01|manual|", "23|P4713/24|02 09:30:01|02 12:00:00|COM7|Lager"}},
};

void PrintTo(const BusyDay& c, std::ostream* os)
{
    *os << c.Name;
}

class BusyDayBuild : public BuilderTest, public ::testing::WithParamInterface<BusyDay> {};

TEST_P(BusyDayBuild, GivesEachEmployeeTheirHours)
{
    const BusyDay& day = GetParam();
    for (const auto& [id, number] : day.PersonalScanners)
        AddPersonalScanner(id, number);
    for (const auto& s : day.Scans)
        AddScan(ScanList, s.Scanner, s.Data, "Code 128", AtTime(s.Day, s.Time), "", TScanSource::Import);

    // Built twice on the fixture's list and once by the reference into an empty list; all three
    // must give the expected bookings.
    BuildBookings(BookingList);
    EXPECT_EQ(TimedAll(*BookingList), day.Expected);
    BuildBookings(BookingList);
    EXPECT_EQ(TimedAll(*BookingList), day.Expected) << "rebuilt";

    TzeProjektBuchungslist plain;
    reference::BuildBookingsOneByOne(&plain);
    EXPECT_EQ(TimedAll(plain), day.Expected) << "plain procedure";
}

INSTANTIATE_TEST_SUITE_P(Scans, BusyDayBuild, ::testing::ValuesIn(busyDays),
                         [](const auto& info) { return coretest::CaseName(info.param.Name); });

// A list built before the two rules keeps its days: the scans up to the
// moment the rules came in are replayed as they were built, the later ones by
// the rules, and no booking comes twice.
TEST_F(BuilderTest, ScansBeforeTheRulesCameInKeepTheirBookings)
{
    // Day 0 holds a repeat of P4711 within one second and a project on COM7 one second after 23
    // badged on COM9.
    const std::vector<TimedScan> before = {
        {"COM7", "M17", 0, "07:00:00"}, {"COM7", "P4711/24", 0, "12:30:00"}, {"COM7", "P4711/24", 0, "12:30:01"},
        {"COM9", "M23", 0, "07:00:00"}, {"COM9", "M23", 0, "12:00:00"},      {"COM7", "P4712/24", 0, "12:00:01"},
        {"COM7", "E", 0, "17:00:00"},   {"COM9", "E", 0, "17:00:00"}};
    for (const auto& s : before)
        AddScan(ScanList, s.Scanner, s.Data, "Code 128", AtTime(s.Day, s.Time), "", TScanSource::Import);
    // Built by an earlier version: the literal rules for every scan.
    SoundRulesSince = At(100, 0, 0);
    BuildBookings(BookingList);
    const std::vector<std::string> old = TimedAll(*BookingList);
    // Under the old rules the selection of 23 by the COM9 badge holds across scanners, so COM7's
    // P4712 at 12:00:01 goes to 23 and ends with COM9's end. 17's booking recorded at 12:30:01
    // shares the two-second step and the number of the one at 12:30:00, so AddBooking adds
    // nothing. Only 12:30:00 to 12:30:01 remains.
    ASSERT_EQ(old, (std::vector<std::string>{"23|P4712/24|02 12:00:01|02 17:00:00|COM9|",
                                             "17|P4711/24|02 12:30:00|02 12:30:01|COM7|"}));
    BookingList->Booking(0)->SetExportedAt(At(1, 6, 0));

    // The first start of this version notes the latest scan.
    SoundRulesSince = AtTime(0, "17:00:00");
    // On day 1 the repeat merges into one project from 07:00:06. COM7's P4713 at 09:00:01 stays
    // 17's though 23 badged on COM9 a second before. 23 scans no project, so COM9's end books
    // nothing.
    const std::vector<TimedScan> after = {
        {"COM7", "M17", 1, "07:00:00"}, {"COM7", "P4711/24", 1, "07:00:05"}, {"COM7", "P4711/24", 1, "07:00:06"},
        {"COM9", "M23", 1, "07:00:00"}, {"COM9", "M23", 1, "09:00:00"},      {"COM7", "P4713/24", 1, "09:00:01"},
        {"COM7", "E", 1, "17:00:00"},   {"COM9", "E", 1, "17:00:00"}};
    for (const auto& s : after)
        AddScan(ScanList, s.Scanner, s.Data, "Code 128", AtTime(s.Day, s.Time), "", TScanSource::Import);
    // Each round rebuilds the fixture's list, and the reference a copy of it holding only number,
    // texts, times and stamp. The second round checks that a repeated rebuild changes nothing.
    for (int round = 0; round < 2; ++round) {
        TzeProjektBuchungslist plain;
        for (TObject* obj : BookingList->List()) {
            const auto* b = static_cast<const TzeProjektBuchung*>(obj);
            auto* c = new TzeProjektBuchung(b->Personalnummer, b->ScannerId, b->ProjectCode, b->RecordedStart,
                                            b->Start, b->Ende, b->Text, b->Kostenstelle);
            c->ExportedAt = b->ExportedAt;
            plain.Add(c);
        }
        BuildBookings(BookingList);
        reference::BuildBookingsOneByOne(&plain);
        const std::vector<std::string> want = {
            old[0], old[1], "17|P4711/24|03 07:00:06|03 09:00:01|COM7|", "17|P4713/24|03 09:00:01|03 17:00:00|COM7|"};
        EXPECT_EQ(TimedAll(*BookingList), want) << "round " << round;
        EXPECT_EQ(TimedAll(plain), want) << "plain, round " << round;
        // 23's export stamp survives both rounds.
        EXPECT_NE(BookingList->Booking(0)->ExportedAt, 0);
    }
}

} // namespace
