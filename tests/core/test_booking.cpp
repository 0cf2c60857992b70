/*
 * Tests the booking object. It reads every stream version with the defaults of missing fields,
 * writes bookings back as version 8, and checks a truncated stream. It covers the faulty check and
 * the modified flag of the setters, the text of each display column, the order of
 * CompareBookingKey, and the rules by which AddBooking inserts, completes or leaves bookings.
 * Streams are built byte by byte with Bytes and passed through ReadAs and WriteOne.
 */
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "core/CoreSettings.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"

using namespace coretest;
using testsupport::ToHex;

namespace {

const TDateTime day = 41703; // 05.03.2014
// As fractions of a day: 8.0 / 24 is 08:00, so start is 08:00, ende 12:30, exported 07:00 of the
// next day and recorded 07:45.
const TDateTime start = day + 8.0 / 24;
const TDateTime ende = day + 12.5 / 24;
const TDateTime exported = day + 1 + 7.0 / 24;
const TDateTime recorded = day + 7.75 / 24;

// Version 1 alone has one extra byte after the end. Version 2 adds the export stamp, 3 the
// recorded start, 4 the confirmed byte, 5 the text, 6 the cost centre and 8 the scanner id; 7 adds
// nothing to 6.
std::vector<uint8_t> bookingBytes(uint8_t version)
{
    Bytes b;
    b.object3(idBooking, version).i32(17).str("P\xE4").f64(start).f64(ende);
    if (version == 1)
        b.u8(0x55);
    if (version >= 2)
        b.f64(exported);
    if (version >= 3)
        b.f64(recorded);
    if (version >= 4)
        b.u8(1);
    if (version >= 5)
        b.str("Text \xFC");
    if (version >= 6)
        b.str("Lager \xFC");
    if (version >= 8)
        b.str("CS-01");
    return b.b;
}

// Keys in list order as "hh:nn:ss/number", to check where AddBooking put each booking.
std::string keysOf(const TzeProjektBuchungslist& list)
{
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        const TzeProjektBuchung* b = list.Booking(i);
        out += (i ? " " : "") + FormatDateTime("hh:nn:ss", b->RecordedStart) + "/" +
               std::to_string(b->Personalnummer);
    }
    return out;
}

} // namespace

// Up to version 6 the single non-ASCII bytes are expected back as two-byte UTF-8, from 7 on as
// stored. Missing fields take defaults: stamp 0, recorded start equal to start, text
// "Scannerzeit", empty cost centre and scanner. The day marks are never read from the stream.
TEST(BookingStream, EveryVersionWithItsDefaults)
{
    for (uint8_t v = 0; v <= 8; ++v) {
        SCOPED_TRACE(int(v));
        auto b = ReadAs<TzeProjektBuchung>(bookingBytes(v));
        ASSERT_TRUE(b);
        const bool latin1 = v <= 6;
        EXPECT_EQ(b->Personalnummer, 17);
        EXPECT_EQ(b->ProjectCode, latin1 ? "P\xC3\xA4" : "P\xE4");
        EXPECT_EQ(b->Start, start);
        EXPECT_EQ(b->Ende, ende);
        EXPECT_EQ(b->ExportedAt, v >= 2 ? exported : 0);
        EXPECT_EQ(b->RecordedStart, v >= 3 ? recorded : start);
        EXPECT_EQ(b->Confirmed, v >= 4);
        EXPECT_EQ(b->Text, v >= 5 ? (latin1 ? "Text \xC3\xBC" : "Text \xFC") : "Scannerzeit");
        EXPECT_EQ(b->Kostenstelle, v >= 6 ? (latin1 ? "Lager \xC3\xBC" : "Lager \xFC") : "");
        EXPECT_EQ(b->ScannerId, v >= 8 ? "CS-01" : "");
        EXPECT_FALSE(b->IsFirstOfDay);
        EXPECT_FALSE(b->IsLastOfDay);
    }
}

// A booking read from version 3 is written with every field: its code already in UTF-8, confirmed
// as 0 and the defaulted text. The second half checks that a built booking survives writing and
// reading.
TEST(BookingStream, WrittenAgainIsVersion8WithAllTenFields)
{
    auto b = ReadAs<TzeProjektBuchung>(bookingBytes(3));
    ASSERT_TRUE(b);
    const auto expected = Bytes()
                              .object3(idBooking, 8)
                              .i32(17)
                              .str("P\xC3\xA4")
                              .f64(start)
                              .f64(ende)
                              .f64(exported)
                              .f64(recorded)
                              .u8(0)
                              .str("Scannerzeit")
                              .str("")
                              .str("")
                              .b;
    EXPECT_EQ(ToHex(WriteOne(*b)), ToHex(expected));

    const TzeProjektBuchung made(5, "manual", "P1", recorded, start, 0, "gr\xC3\xBCn", "7");
    auto again = ReadAs<TzeProjektBuchung>(WriteOne(made));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Text, "gr\xC3\xBCn");
    EXPECT_EQ(again->ScannerId, "manual");
    EXPECT_EQ(again->RecordedStart, recorded);
    EXPECT_EQ(again->Ende, 0);
}

// With three bytes cut from the last string the reader returns no object and prints something to
// standard output.
TEST(BookingStream, CutInsideTheFieldsGivesNoObject)
{
    auto bytes = bookingBytes(8);
    bytes.resize(bytes.size() - 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadOne(bytes), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

// A booking is faulty with a number of 0 or below, no code, a start of 0 or an end of 0. Setters
// given the values already held leave Modified unset, and confirming does not set it either. A new
// cost centre or export stamp does set it.
TEST(BookingState, FaultyAndSetters)
{
    TzeProjektBuchung b(17, "S", "P1", start, start, ende, "", "");
    EXPECT_FALSE(b.IsFaulty());
    EXPECT_TRUE(b.IsAccepted());
    struct Faulty {
        const char* what;
        int32_t number;
        std::string code;
        TDateTime start, ende;
    };
    const Faulty faulty[] = {
        {"number 0", 0, "P1", start, ende}, {"no employee", -1, "P1", start, ende}, {"no code", 17, "", start, ende},
        {"no start", 17, "P1", 0, ende},    {"open", 17, "P1", start, 0},
    };
    for (const Faulty& f : faulty)
        EXPECT_TRUE(TzeProjektBuchung(f.number, "S", f.code, start, f.start, f.ende, "", "").IsFaulty()) << f.what;

    b.SetStart(start);
    b.SetEnde(ende);
    b.SetPersonalnummer(17);
    b.SetProjectCode("P1");
    b.SetKostenstelle("");
    b.SetExportedAt(0);
    b.SetConfirmed(true);
    EXPECT_FALSE(b.Modified());
    EXPECT_TRUE(b.Confirmed);
    b.SetKostenstelle("Lager");
    EXPECT_TRUE(b.Modified());
    b.SetModified(false);
    b.SetExportedAt(exported);
    EXPECT_TRUE(b.Modified());
    EXPECT_EQ(b.ExportedAt, exported);
}

class BookingText : public GlobalsTest {};

// StaffList names number 17 for columns 0 and -1. CostCentreList names the code's fourth '#' part
// for column 10. Column 11 is the part after '$' in three digits, and column 5 reads "noch nie"
// while no stamp is set. Columns 8, 9, 12 and -2 give empty text here.
TEST_F(BookingText, Columns)
{
    StaffList = new TStringList;
    StaffList->AddObject("Meier", 17);
    CostCentreList = new TKstList;
    CostCentreList->Add(new TKst("042", "Werkstatt"));
    const TzeProjektBuchung b(17, "S", "P1234/15#a#b#042$5", recorded, start, ende, "Text", "Lager");
    const std::pair<int, std::string> cases[] = {
        {-1, "Meier"},      {0, "Meier"},   {1, "P1234/15#a#b#042$5"},
        {2, "05.03.2014"},  {3, "08:00:00"}, {4, "12:30:00"},
        {5, "noch nie"},    {6, "Text"},     {7, "Lager"},
        {8, ""},            {9, ""},         {10, "Werkstatt"},
        {11, "005"},        {12, ""},        {-2, ""},
    };
    for (const auto& [column, text] : cases)
        EXPECT_EQ(b.GetText(column), text) << column;

    // An unknown employee reads "undefiniert". A start of 0 gives no date but a time of 00:00:00,
    // and no end gives no end text. A cost centre missing from the list shows as written. A code
    // without '$' gives "001", and an empty code gives nothing.
    TzeProjektBuchung open(-1, "S", "A7#x#y#z", recorded, 0, 0, "", "");
    EXPECT_EQ(open.GetText(0), "undefiniert");
    EXPECT_EQ(open.GetText(2), "");
    EXPECT_EQ(open.GetText(3), "00:00:00");
    EXPECT_EQ(open.GetText(4), "");
    EXPECT_EQ(open.GetText(10), "z");
    EXPECT_EQ(open.GetText(11), "001");
    open.SetExportedAt(exported);
    EXPECT_EQ(open.GetText(5), "06.03.2014 07:00:00");
    EXPECT_EQ(TzeProjektBuchung(1, "", "", 0, 0, 0, "", "").GetText(11), "");

    // A format without nnn, nnnn or nnnnn makes the columns that split the code by it throw, while
    // column 1 still shows the code.
    DefaultCoreSettings().Format = "jj/xx";
    try {
        b.GetText(10);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "ungültiges Projektnummernformat (weder nnn, noch nnnn, noch nnnnn enthalten");
    }
    EXPECT_THROW(b.GetText(11), Exception);
    EXPECT_EQ(b.GetText(1), "P1234/15#a#b#042$5");
}

// Recorded starts compare in two-second steps: 10:00:01 is in the step of 10:00:00, 10:00:02
// starts the next and 09:59:59 is in the one before. Within a step the personnel number decides,
// by value even from INT32_MIN to INT32_MAX.
TEST(BookingKey, FileDateStepsThenPersonnelNumber)
{
    const TDateTime ten = day + 10.0 / 24;
    const TzeProjektBuchung item(17, "S", "P1", ten, ten, 0, "", "");
    EXPECT_EQ(CompareBookingKey(ten + OneSecond, 17, item), 0);
    EXPECT_GT(CompareBookingKey(ten + 2 * OneSecond, 17, item), 0);
    EXPECT_LT(CompareBookingKey(ten - OneSecond, 17, item), 0);
    EXPECT_LT(CompareBookingKey(ten, 16, item), 0);
    EXPECT_GT(CompareBookingKey(ten, 18, item), 0);
    // Stamps of later years are negative as 32-bit numbers; the order stays theirs.
    EXPECT_LT(CompareBookingKey(EncodeDate(2050, 1, 1), 17, item), 0);
    EXPECT_GT(CompareBookingKey(EncodeDate(2040, 1, 1), 17, item), 0);
    // Years outside 1980 to 2099 all have the stamp 0.
    EXPECT_EQ(CompareBookingKey(EncodeDate(1970, 1, 1), 17, TzeProjektBuchung(17, "", "", 1, 0, 0, "", "")), 0);
    EXPECT_GT(CompareBookingKey(ten, INT32_MAX, TzeProjektBuchung(INT32_MIN, "", "", ten, 0, 0, "", "")), 0);
}

// AddBooking returns the index of the booking for its key, made of recorded start and number, and
// keeps the list in key order.
TEST(BookingKey, AddBookingRules)
{
    const TDateTime ten = day + 10.0 / 24;
    TzeProjektBuchungslist list;
    EXPECT_EQ(AddBooking(&list, 17, "S1", "P1", ten, ten, 0, "a", "K"), 0);
    // Same two-second step: the open booking only receives the end.
    EXPECT_EQ(AddBooking(&list, 17, "S2", "P2", ten + OneSecond, ten + OneSecond, ten + OneHour, "b", "L"), 0);
    ASSERT_EQ(list.Count(), 1);
    const TzeProjektBuchung* b = list.Booking(0);
    EXPECT_EQ(b->Ende, ten + OneHour);
    EXPECT_EQ(b->ProjectCode, "P1");
    EXPECT_EQ(b->ScannerId, "S1");
    EXPECT_EQ(b->Start, ten);
    EXPECT_EQ(b->Text, "a");
    EXPECT_EQ(b->Kostenstelle, "K");
    // Receiving the end marks the booking modified.
    EXPECT_TRUE(b->Modified());
    // Closed: nothing changes, not even with another end.
    EXPECT_EQ(AddBooking(&list, 17, "S1", "P1", ten, ten, ten + 2 * OneHour, "", ""), 0);
    EXPECT_EQ(b->Ende, ten + OneHour);
    // An open booking is not closed by an end of 0.
    AddBooking(&list, 18, "S1", "P1", ten, ten, 0, "", "");
    AddBooking(&list, 18, "S1", "P1", ten, ten, 0, "", "");
    EXPECT_EQ(list.Booking(1)->Ende, 0);

    // New keys insert in order: 10:00/5 goes before 17 at index 0, 10:00:02/9 behind all of 10:00
    // at index 3 though its start is 10:00, and 09:00/99 to the front.
    EXPECT_EQ(AddBooking(&list, 5, "S1", "P1", ten, ten, 0, "", ""), 0);
    EXPECT_EQ(AddBooking(&list, 9, "S1", "P1", ten + 2 * OneSecond, ten, 0, "", ""), 3);
    EXPECT_EQ(AddBooking(&list, 99, "S1", "P1", ten - OneHour, ten, 0, "", ""), 0);
    EXPECT_EQ(keysOf(list), "09:00:00/99 10:00:00/5 10:00:00/17 10:00:00/18 10:00:02/9");
}
