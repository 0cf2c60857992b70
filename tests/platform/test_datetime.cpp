/*
 * Tests the date-time routines, whose values count days from 30.12.1899 and hold the time of day
 * as the fraction. Covered are encoding and decoding with range checks, rounding to the nearest
 * millisecond, weekdays, formatting with German names and separators from TFormatSettings, lenient
 * parsing, the clock and tick count, file date stamps, and day or minute steps. Helpers fix the
 * clock through SetFixedNow for one scope and turn a value into a fixed-width text of its parts,
 * so each expectation compares one string. The parsing test fixes the clock first, since the
 * current year fills in missing years and places two-digit ones.
 */
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <string>
#include <vector>

namespace {

// Fixes the clock for one test and restores the system clock afterwards.
struct FixedClock {
    // While this object lives, Now, Date and Time return the given value; passing std::nullopt in
    // the destructor hands them back to the system clock, even when an assertion leaves the test
    // early.
    explicit FixedClock(TDateTime now) { SetFixedNow(now); }
    ~FixedClock() { SetFixedNow(std::nullopt); }
};

// Decodes through DecodeDateTime and prints zero-padded parts, so years below 1000 show leading
// zeros, as in 0123, and a wrong millisecond shows in the text.
std::string Parts(TDateTime v)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(v, y, mo, d, h, mi, s, ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

} // namespace

TEST(DateTime, EncodesAndDecodesDaysSince1899)
{
    struct Case {
        int y, mo, d, h, mi, s, ms;
        TDateTime value;
    };
    // Day 61 follows from 31.12.1899 being day 1 and 1.1.1900 day 2: January's 31 days make 1.2
    // day 33, and February's 28 make 1.3 day 61. For the value 41703.3125, 0.3125 × 24 = 7.5
    // hours, which is 07:30.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 0, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1900, 3, 1, 0, 0, 0, 0, 61.0}, // 1900 is no leap year
        {2000, 2, 29, 0, 0, 0, 0, 36585.0},
        {2014, 3, 5, 7, 30, 0, 0, 41703.3125},
        {2014, 3, 5, 18, 0, 0, 0, 41703.75},
        {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
        {1, 1, 1, 0, 0, 0, 0, -693593.0},
        // Before 1899 the fraction's absolute value is the time of day.
        {1899, 12, 29, 6, 0, 0, 0, -1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.value)
            << c.y << "-" << c.mo << "-" << c.d;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.y, c.mo,
                      c.d, c.h, c.mi, c.s, c.ms);
        EXPECT_EQ(Parts(c.value), expected);
    }
    // The default settings give day.month.year with dots and a long time with seconds.
    EXPECT_EQ(DateTimeToStr(41703.3125), "05.03.2014 07:30:00");
    // The time of day of a value between -1 and 0 belongs to 30.12.1899.
    EXPECT_EQ(Parts(-0.25), "1899-12-30 06:00:00.000");
}

TEST(DateTime, RefusesInvalidParts)
{
    TDateTime v = 123;
    // Of the century years, 1900 is refused and 2000 accepted, so a century is a leap year only
    // when it divides by 400.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2014, 4, 31, v));
    EXPECT_FALSE(TryEncodeDate(2014, 0, 1, v));
    EXPECT_FALSE(TryEncodeDate(2014, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(2014, 1, 0, v));
    // Years must lie from 1 to 9999; year 0 and year 10000 are both refused.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v)); // 24:00 is no time of day
    EXPECT_FALSE(TryEncodeTime(7, 60, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(7, 0, 60, 0, v));
    EXPECT_FALSE(TryEncodeTime(7, 0, 0, 1000, v));
    EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeDateTime(2014, 2, 30, 7, 0, 0, 0, v));
    // 23:59:59.999 is the last valid time of day.
    EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, v));

    // The throwing forms raise EConvertError, with one fixed message for dates and one for times,
    // whatever the bad part is.
    try {
        EncodeDate(2015, 2, 29);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
    try {
        EncodeTime(24, 0, 0, 0);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2014, 4), 30);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
}

TEST(DateTime, SplittingRoundsToTheNearestMillisecond)
{
    // 08:05 a hair too small, as adding a date and a time often gives.
    const TDateTime justBefore = EncodeDate(2014, 3, 5) + EncodeTime(8, 5, 0, 0) - 1e-9;
    // Decoding rounds to the nearest millisecond instead of cutting off, so this value gives
    // 08:05:00.000 and not 08:04:59.999.
    EXPECT_EQ(Parts(justBefore), "2014-03-05 08:05:00.000");
    // Formatting rounds the same way, so the minute reads 05 and not 04.
    EXPECT_EQ(FormatDateTime("hh:nn", justBefore), "08:05");
    // Just before midnight rounds into the next day, date and time alike.
    const TDateTime lateNight = 41703.0 + 0.99999999999;
    // The carry from rounding moves into the date, so 23:59:59.99999… on 5 March becomes midnight
    // of 6 March.
    EXPECT_EQ(Parts(lateNight), "2014-03-06 00:00:00.000");
    EXPECT_EQ(DateOf(lateNight), 41704.0);
    EXPECT_EQ(TimeOf(lateNight), 0.0);
    // Half a millisecond rounds up to 1, while 0.49 of one rounds down to 0.
    EXPECT_EQ(MillisecondOfTheDay(0.5 / MSecsPerDay), 1);
    EXPECT_EQ(MillisecondOfTheDay(0.49 / MSecsPerDay), 0);
    // For -1.25 the time is the absolute fraction 0.25, which is 6 hours, or 21,600,000 ms.
    EXPECT_EQ(MillisecondOfTheDay(-1.25), 6 * 3600000);
    // DateOf cuts toward zero to -1, which is 29.12.1899, and TimeOf gives +0.25, not -0.25.
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(TimeOf(-1.25), 0.25);

    // Every whole minute of the day on a range of dates splits exactly, so a
    // time K minutes from a limit is exactly K minutes from it.
    for (int year = 1990; year <= 2040; year += 7) {
        // Steps of 13 minutes over eight years sample the day without trying all 1440 minutes of
        // each date.
        for (int minute = 0; minute < 24 * 60; minute += 13) {
            const TDateTime v = EncodeDate(year, 11, 28) + EncodeTime(minute / 60, minute % 60, 0, 0);
            int h, mi, s, ms;
            DecodeTime(v, h, mi, s, ms);
            ASSERT_EQ(h * 60 + mi, minute) << year;
            ASSERT_EQ(s * 1000 + ms, 0) << year << " " << minute;
            // Taking 08:00, which is minute 480, as the limit, minute 481 must lie exactly 60,000
            // ms after it, with no rounding error between the two.
            ASSERT_EQ(MillisecondOfTheDay(v) - MillisecondOfTheDay(EncodeTime(8, 0, 0, 0)),
                      (minute - 480) * 60000);
        }
    }
}

TEST(DateTime, WeekdaysRunFromMondayToSunday)
{
    struct Case {
        TDateTime date;
        int weekday;
    };
    // Monday is 1 and Sunday 7. Day 0, 30.12.1899, was a Saturday, so days 1 and 2 give 7 and 1,
    // and -1.25 falls on Friday the 29th. 1.1.0001 is a Monday in the proleptic Gregorian
    // calendar.
    const Case cases[] = {
        {EncodeDate(2014, 3, 3), 1},   {EncodeDate(2014, 3, 4), 2},  {41703.3125, 3},
        {EncodeDate(2014, 3, 6), 4},   {EncodeDate(2014, 3, 7), 5},  {EncodeDate(2014, 3, 8), 6},
        {EncodeDate(2014, 3, 9), 7},   {0.0, 6},                     {1.0, 7},
        {2.0, 1},                      {-1.25, 5},                   {EncodeDate(2024, 2, 29), 4},
        {EncodeDate(1, 1, 1), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayOfTheWeek(c.date), c.weekday) << Parts(c.date);
}

TEST(DateTime, FormatsEverySpecifier)
{
    // 45 ms, so z shows 45 and zzz pads it to 045.
    const TDateTime v = EncodeDateTime(2014, 3, 5, 7, 8, 9, 45); // a Wednesday
    struct Case {
        const char* format;
        const char* text;
    };
    // A single y still gives two digits. In this table t is the short time and tt the long one, c
    // is the date plus the long time, and an empty format acts as c. An m directly after h is the
    // minute even across separators or quotes, but another specifier such as dd in between makes
    // it the month again. A run counts only the same letter in the same case, so Dd is two single
    // d's and gives 55. A slash prints the date separator, here a dot, and an unclosed quote runs
    // to the end.
    const Case cases[] = {
        {"d", "5"},
        {"dd", "05"},
        {"ddd", "Mi"},
        {"dddd", "Mittwoch"},
        {"ddddd", "05.03.2014"},
        {"dddddd", "Mittwoch, 5. März 2014"},
        {"m", "3"},
        {"mm", "03"},
        {"mmm", "Mär"},
        {"mmmm", "März"},
        {"y", "14"},
        {"yy", "14"},
        {"yyyy", "2014"},
        {"h", "7"},
        {"hh", "07"},
        {"n", "8"},
        {"nn", "08"},
        {"s", "9"},
        {"ss", "09"},
        {"z", "45"},
        {"zzz", "045"},
        {"t", "07:08"},
        {"tt", "07:08:09"},
        {"c", "05.03.2014 07:08:09"},
        {"", "05.03.2014 07:08:09"},
        // m right after h or hh is the minute, also across separators and quotes.
        {"hh:mm", "07:08"},
        {"h:m", "7:8"},
        {"hh 'x' mm", "07 x 08"},
        {"hh dd mm", "07 05 03"},
        {"mm/dd/yy", "03.05.14"},
        // Letters in either case.
        {"YYYY-MM-DD_HH-NN-SS", "2014-03-05_07-08-09"},
        {"DD.MM.YYYY", "05.03.2014"},
        {"DDD, Dd", "Mi, 55"},
        // Literals.
        {"'Heute ist' dddd", "Heute ist Mittwoch"},
        {"\"dd\" dd", "dd 05"},
        {"'unclosed", "unclosed"},
        {"dd-#-mm", "05-#-03"},
        // The formats the program uses.
        {"ddd, dd.mm.yyyy hh:nn", "Mi, 05.03.2014 07:08"},
        {"ddd, dd.mm.yyyy hh:nn:ss", "Mi, 05.03.2014 07:08:09"},
        {"dd.mm.yy hh:nn:ss", "05.03.14 07:08:09"},
        {"dd.mm.yyyy hh:nn:ss", "05.03.2014 07:08:09"},
        {"ddmmyyyy", "05032014"},
        {"hh:nn", "07:08"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, v), c.text) << "format \"" << c.format << "\"";

    // Starting from Monday 3 March 2014, i steps through the seven short day names in order.
    const std::vector<std::string> expectedDays = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FormatDateTime("ddd", EncodeDate(2014, 3, 3) + i), expectedDays[i]);
    EXPECT_EQ(FormatDateTime("dddd", EncodeDate(2014, 3, 9)), "Sonntag");
    EXPECT_EQ(FormatDateTime("mmmm mmm", EncodeDate(2014, 12, 1)), "Dezember Dez");
}

TEST(DateTime, TwelveHourClockAndSeparators)
{
    const TDateTime evening = EncodeTime(19, 30, 0, 0);
    const TDateTime midnight = EncodeTime(0, 15, 0, 0);
    // An am/pm marker switches h and hh to the 12-hour clock, and the marker is printed in the
    // case it was written in.
    EXPECT_EQ(FormatDateTime("hh:nn am/pm", evening), "07:30 pm");
    // 00:15 on the 12-hour clock shows hour 12, not 0.
    EXPECT_EQ(FormatDateTime("h:nn AM/PM", midnight), "12:15 AM");
    EXPECT_EQ(FormatDateTime("h a/p", evening), "7 p");
    // ampm prints the upper-case marker even though it is written in lower case.
    EXPECT_EQ(FormatDateTime("h ampm", evening), "7 PM");
    // Inside quotes the marker is only text, so the hour stays on the 24-hour clock.
    EXPECT_EQ(FormatDateTime("hh 'am/pm'", evening), "19 am/pm");
    EXPECT_EQ(FormatDateTime("hh", evening), "19");

    // In a format, '/' prints DateSeparator and ':' prints TimeSeparator, while '.' is always
    // literal. Adding 41703 puts 19:30 on 5 March 2014.
    TFormatSettings fs = DefaultFormatSettings();
    fs.DateSeparator = '/';
    fs.TimeSeparator = '-';
    EXPECT_EQ(FormatDateTime("dd.mm hh:nn / :", evening + 41703, fs), "05.03 19-30 / -");
}

TEST(DateTime, StandardTexts)
{
    EXPECT_EQ(DateToStr(41703.3125), "05.03.2014");
    EXPECT_EQ(TimeToStr(41703.3125), "07:30:00");
    EXPECT_EQ(TimeToStr(0), "00:00:00");
    // The time part is left out at exactly midnight, as the run-time does.
    EXPECT_EQ(DateTimeToStr(41703), "05.03.2014");
    EXPECT_EQ(DateTimeToStr(0), "30.12.1899");
    EXPECT_EQ(DateTimeToStr(0.5), "30.12.1899 12:00:00");
    // 0.001/86400 of a day is 1 ms, a time part other than zero, so the time is printed although
    // it rounds to 00:00:00.
    EXPECT_EQ(DateTimeToStr(41703 + 0.001 / 86400), "05.03.2014 00:00:00");
}

TEST(DateTime, ParsesLeniently)
{
    // Mid-2025, so a date without a year takes 2025 and two-digit years fall from 1975 to 2074.
    const FixedClock clock(EncodeDateTime(2025, 6, 1, 12, 0, 0, 0));
    struct Case {
        const char* text;
        const char* parts;
    };
    // Spaces around numbers and one trailing separator are allowed. Years of three or more digits
    // are taken as written; 0 maps into the window as 2000.
    const Case dates[] = {
        {"05.03.2014", "2014-03-05 00:00:00.000"},
        {"5.3.2014", "2014-03-05 00:00:00.000"},
        {" 5 . 3 . 2014 ", "2014-03-05 00:00:00.000"},
        {"5.3.2014.", "2014-03-05 00:00:00.000"},
        {"5.3", "2025-03-05 00:00:00.000"},
        {"5.3.14", "2014-03-05 00:00:00.000"},
        {"1.1.0", "2000-01-01 00:00:00.000"},
        // The century window: two-digit years fall within 50 years before 2025.
        {"1.1.75", "1975-01-01 00:00:00.000"},
        {"1.1.74", "2074-01-01 00:00:00.000"},
        {"30.12.1899", "1899-12-30 00:00:00.000"},
        {"1.1.123", "0123-01-01 00:00:00.000"},
    };
    for (const Case& c : dates) {
        TDateTime v = -9;
        ASSERT_TRUE(TryStrToDate(c.text, v)) << c.text;
        EXPECT_EQ(Parts(v), c.parts) << c.text;
    }
    // A time alone lands on day 0, 30.12.1899. A comma comes before the milliseconds, the AM/PM
    // marker may lead or trail, and 12 AM is midnight.
    const Case times[] = {
        {"7", "1899-12-30 07:00:00.000"},
        {"7:5", "1899-12-30 07:05:00.000"},
        {" 7:5 : 3", "1899-12-30 07:05:03.000"},
        {"07:05:03", "1899-12-30 07:05:03.000"},
        {"00:00:00", "1899-12-30 00:00:00.000"},
        {"07:00:03", "1899-12-30 07:00:03.000"},
        {"07:05:03,250", "1899-12-30 07:05:03.250"},
        {"23:59:59", "1899-12-30 23:59:59.000"},
        {"7:30 PM", "1899-12-30 19:30:00.000"},
        {"12:00 am", "1899-12-30 00:00:00.000"},
        {"PM 1:00", "1899-12-30 13:00:00.000"},
    };
    for (const Case& c : times) {
        TDateTime v = -9;
        ASSERT_TRUE(TryStrToTime(c.text, v)) << c.text;
        EXPECT_EQ(Parts(v), c.parts) << c.text;
    }
    // A date alone or a time alone is also a valid date and time.
    const Case dateTimes[] = {
        {"05.03.2014 07:30:00", "2014-03-05 07:30:00.000"},
        {"5.3.14 7:30", "2014-03-05 07:30:00.000"},
        {"05.03.2014", "2014-03-05 00:00:00.000"},
        {"07:30", "1899-12-30 07:30:00.000"},
        {"30.12.1899 12:00:00", "1899-12-30 12:00:00.000"},
        {"29.12.1899 06:00:00", "1899-12-29 06:00:00.000"},
    };
    for (const Case& c : dateTimes) {
        TDateTime v = -9;
        ASSERT_TRUE(TryStrToDateTime(c.text, v)) << c.text;
        EXPECT_EQ(Parts(v), c.parts) << c.text;
    }
    // 29.12.1899 is day -1 and 06:00 is 0.25, written with the sign of the day, so -1.25.
    EXPECT_DOUBLE_EQ(StrToDateTime("29.12.1899 06:00:00"), -1.25);
    EXPECT_DOUBLE_EQ(StrToDateTime("05.03.2014 07:30:00"), 41703.3125);

    // What the settings file writes reads back.
    for (TDateTime v : {0.0, 0.5, EncodeTime(12, 30, 45, 0), 41703.3125, 41703.0})
        EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v)), v) << DateTimeToStr(v);

    // Another order and separator, from the short date format.
    TFormatSettings ymd = DefaultFormatSettings();
    // The order of day, month and year comes from ShortDateFormat, and the text must use
    // DateSeparator between the parts.
    ymd.ShortDateFormat = "yyyy/mm/dd";
    ymd.DateSeparator = '/';
    EXPECT_EQ(DateToStr(StrToDate("2014/12/12", ymd)), "12.12.2014");
    TFormatSettings mdy = DefaultFormatSettings();
    mdy.ShortDateFormat = "mm/dd/yyyy";
    mdy.DateSeparator = '/';
    // In month-first order "3/5/2014" is 5 March.
    EXPECT_EQ(DateToStr(StrToDate("3/5/2014", mdy)), "05.03.2014");
}

TEST(DateTime, RefusesBadTexts)
{
    // Reasons include a lone day with or without its dot, an impossible day or month, four parts,
    // trailing text, a five-digit year, and a separator other than the date separator.
    const char* badDates[] = {"", "xx", "5", "5.", "32.01.2014", "29.02.2015", "0.1.2014",
                              "5.13.2014", "1.2.3.4", "5.3.2014 x", "05.03.20145", "5-3-2014"};
    for (const char* text : badDates) {
        TDateTime v = -9;
        EXPECT_FALSE(TryStrToDate(text, v)) << text;
        // A failed parse leaves the output variable as it was.
        EXPECT_EQ(v, -9) << text;
    }
    // With an AM/PM marker the hour must be 1 to 12, so 13 PM and 0 AM fail. A trailing word and a
    // dot as time separator are refused too.
    const char* badTimes[] = {"", "xx", "24:00", "7:60", "7:00:60", "7:", "7:5:", "1:2:3:4",
                              "13:00 PM", "0:30 AM", "7 Uhr", "7.30"};
    for (const char* text : badTimes) {
        TDateTime v = -9;
        EXPECT_FALSE(TryStrToTime(text, v)) << text;
    }
    const char* badDateTimes[] = {"", "05.03.2014 25:00", "05.03.2014 7:30 x", "31.02.2014 07:00"};
    for (const char* text : badDateTimes) {
        TDateTime v = -9;
        EXPECT_FALSE(TryStrToDateTime(text, v)) << text;
    }

    struct Case {
        // All three throwing parsers share this signature, so one loop checks each one's message.
        TDateTime (*parse)(const std::string&, const TFormatSettings&);
        const char* text;
        const char* message;
    };
    // Each message quotes the rejected text.
    const Case errors[] = {
        {StrToDate, "xx", "'xx' is not a valid date"},
        {StrToTime, "25:00", "'25:00' is not a valid time"},
        {StrToDateTime, "05.03.2014 x", "'05.03.2014 x' is not a valid date and time"},
    };
    for (const Case& c : errors) {
        try {
            c.parse(c.text, DefaultFormatSettings());
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.ClassName(), "EConvertError");
        }
    }
}

// The clock works out the local date and time once per second: across second
// changes it still gives the local time of the system clock, never going back.
TEST(DateTime, SystemClockFollowsTheLocalTimeAcrossSeconds)
{
    // Starting at 0 lets the first Now pass the never-going-back check.
    TDateTime last = 0;
    // 1.1 s of calls is sure to cross at least one change of second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::steady_clock::now() < end) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const time_t before = ts.tv_sec;
        const TDateTime now = Now();
        clock_gettime(CLOCK_REALTIME, &ts);
        const time_t after = ts.tv_sec;
        EXPECT_GE(now, last);
        last = now;
        bool inRange = false;
        // Now must fall within one of the local seconds read between the calls before and after
        // it, which covers a second change during the call.
        for (time_t t = before; t <= after && !inRange; ++t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            const TDateTime second = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
                                     EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0);
            // The window is [second, second + 1 s), so a time rounded up into the next second
            // fails.
            inRange = now >= second && now < second + 1000 * OneMillisecond;
        }
        ASSERT_TRUE(inRange) << DateTimeToStr(now);
    }
}

TEST(DateTime, ClockCanBeFixed)
{
    {
        // 41703.3125 splits into the date 41703 and 07:30, which is 0.3125.
        const FixedClock clock(41703.3125);
        EXPECT_EQ(Now(), 41703.3125);
        EXPECT_EQ(Date(), 41703.0);
        EXPECT_EQ(Time(), 0.3125);
    }
    // The system clock again: some day after 2020.
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
    // Date carries no time of day, so DateOf leaves it unchanged.
    EXPECT_EQ(Date(), DateOf(Date()));

    // 0x100000005 is 2^32 + 5; GetTickCount keeps only the low 32 bits, which gives 5.
    SetFixedTickCount(0x100000005ULL);
    EXPECT_EQ(GetTickCount64(), 0x100000005ULL);
    EXPECT_EQ(GetTickCount(), 5u); // the 32-bit count wraps
    SetFixedTickCount(std::nullopt);
    EXPECT_NE(GetTickCount64(), 0x100000005ULL);
}

TEST(DateTime, FileDateStamps)
{
    // The stamp counts seconds in two-second steps, so 01.5 s falls into the step that starts at
    // 00.
    const TDateTime v = EncodeDateTime(2014, 3, 5, 7, 30, 1, 500);
    EXPECT_EQ(DateTimeToFileDate(v), 0x44653BC0);
    // The same two-second step gives the same stamp.
    EXPECT_EQ(DateTimeToFileDate(EncodeDateTime(2014, 3, 5, 7, 30, 0, 0)), 0x44653BC0);
    // Two seconds later the stamp grows by exactly 1.
    EXPECT_EQ(DateTimeToFileDate(EncodeDateTime(2014, 3, 5, 7, 30, 2, 0)), 0x44653BC1);
    // Dates outside the stamp's years, such as 31.12.1979 and 1.1.2100, give 0.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(2100, 1, 1)), 0);
    // From 2044 on the stamp is negative as a signed 32-bit number.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(2044, 1, 1)), static_cast<int32_t>(0x80210000u));
    EXPECT_LT(DateTimeToFileDate(EncodeDate(2044, 1, 1)), 0);

    EXPECT_EQ(Parts(FileDateToDateTime(0x44653BC1)), "2014-03-05 07:30:02.000");
    EXPECT_EQ(FileDateToDateTime(0), 0.0); // month 0: no date
}

TEST(DateTime, IncrementsDaysAndMinutes)
{
    // March has 31 days, so 5 March plus 30 days is 4 April; the time of day is kept.
    EXPECT_EQ(Parts(IncDay(41703.3125, 30)), "2014-04-04 07:30:00.000");
    EXPECT_EQ(Parts(IncDay(41703.3125, -1)), "2014-03-04 07:30:00.000");
    EXPECT_EQ(Parts(IncMinute(41703.3125, 45)), "2014-03-05 08:15:00.000");
    // -1440 minutes is exactly one day back, at the same clock time.
    EXPECT_EQ(Parts(IncMinute(41703.3125, -24 * 60)), "2014-03-04 07:30:00.000");
}
