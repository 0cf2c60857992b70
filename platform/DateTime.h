#pragma once
// Date-time numbers as the Pascal run-time keeps them: a double counting days
// since 30 December 1899, the fraction being the time of day. Values before
// 1899 are negative; their whole part is the day and the fraction's absolute
// value the time (-1.25 is 29.12.1899 06:00).
//
// Splitting a value into its parts first rounds it to the nearest millisecond,
// so 08:05 stored as 08:04:59.9999 reads as 08:05:00.000.
//
// Format settings are German and built in; nothing here depends on the
// machine's locale. The clock (Now, Date, Time) is the only place that reads
// the system time and can be fixed for tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int64_t MSecsPerDay = 86400000;
inline constexpr TDateTime OneHour = 1.0 / 24;
inline constexpr TDateTime OneMinute = 1.0 / (24 * 60);
inline constexpr TDateTime OneSecond = 1.0 / (24 * 60 * 60);
inline constexpr TDateTime OneMillisecond = 1.0 / MSecsPerDay;

struct TFormatSettings {
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongDateFormat = "dddd, d. mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Month names from January; day names from Sunday, as the run-time orders them.
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::array<std::string, 12> LongMonthNames{"Januar",    "Februar", "März",     "April",
                                               "Mai",       "Juni",    "Juli",     "August",
                                               "September", "Oktober", "November", "Dezember"};
    std::array<std::string, 7> ShortDayNames{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    std::array<std::string, 7> LongDayNames{"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                            "Donnerstag", "Freitag", "Samstag"};
    // Two-digit years are placed within this many years before the current one.
    int TwoDigitYearCenturyWindow = 50;
};

// The program's German settings (one shared, immutable instance).
const TFormatSettings& DefaultFormatSettings();

// ---- Clock -----------------------------------------------------------------

// Local date and time; the fixed value instead once SetFixedNow has set one.
TDateTime Now();
TDateTime Date();   // whole-day part of Now()
TDateTime Time();   // time-of-day part of Now()
// Fixes what Now, Date and Time return; std::nullopt returns to the system
// clock. Safe to call while other threads read the clock.
void SetFixedNow(std::optional<TDateTime> value);

// Milliseconds of a monotonic clock (the system's tick count); the 32-bit form
// wraps as the Windows call does.
uint64_t GetTickCount64();
uint32_t GetTickCount();
// Fixes the tick count for tests; std::nullopt returns to the real clock.
void SetFixedTickCount(std::optional<uint64_t> value);

// ---- Encoding and decoding -------------------------------------------------

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1 to 9999; hours 0 to 23 (24:00 is no time of day).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& result);
// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// A date and a time of day joined; for dates before 1899 the time is subtracted.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// A value in whole milliseconds since 30.12.1899, rounded to the nearest
// millisecond: DayNumber is this divided by MSecsPerDay, MillisecondOfTheDay the
// remainder of its absolute value.
int64_t RoundedMilliseconds(TDateTime value);
// The millisecond of the day of a value, after rounding to the nearest millisecond (0 .. 86399999).
int MillisecondOfTheDay(TDateTime value);
// The day number of a value after the same rounding (whole days since 30.12.1899).
int64_t DayNumber(TDateTime value);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec);

// Whole-day part and time-of-day part, both after rounding to the millisecond.
// DateOf(v) + TimeOf(v) gives v again for v >= 0.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime value);

TDateTime IncDay(TDateTime value, int64_t days = 1);
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);

// DOS file-date stamp: (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
// minute << 5 | second / 2; 0 for years outside 1980 to 2099.
int32_t DateTimeToFileDate(TDateTime value);
// The reverse; 0 when the stamp holds no valid date and time.
TDateTime FileDateToDateTime(int32_t fileDate);

// ---- Texts -----------------------------------------------------------------

// Format strings as the run-time reads them, letters in either case:
//   c           short date, and unless the time is exactly 00:00:00.000 a blank and the long time
//   d dd        day;  ddd dddd  short / long day name;  ddddd dddddd  short / long date
//   m mm        month (minutes right after h or hh);  mmm mmmm  short / long month name
//   yy yyyy     year in two / four digits
//   h hh n nn s ss z zzz   hour, minute, second, millisecond
//   t tt        short / long time;  am/pm a/p ampm  12-hour clock with its marks
//   / :         date and time separator;  '...' "..."  literal text
// Other characters are copied.
std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = DefaultFormatSettings());

std::string DateToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
// Short date, then a blank and the long time unless the time is exactly midnight ("c").
std::string DateTimeToStr(TDateTime value,
                          const TFormatSettings& settings = DefaultFormatSettings());

// Lenient parsing as the run-time does it: blanks around every number are
// skipped; a date is two or three numbers in the order of the short date
// format (two numbers: day and month of the current year); a year of one or
// two digits falls within the century window before the current year; a time
// is hours, optionally minutes and seconds and ",milliseconds", with an
// optional AM/PM mark. Nothing may follow but blanks.
bool TryStrToDate(const std::string& text, TDateTime& result,
                  const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToTime(const std::string& text, TDateTime& result,
                  const TFormatSettings& settings = DefaultFormatSettings());
// A date optionally followed by a time, or a time alone.
bool TryStrToDateTime(const std::string& text, TDateTime& result,
                      const TFormatSettings& settings = DefaultFormatSettings());
// Raise EConvertError "'text' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const std::string& text,
                    const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToTime(const std::string& text,
                    const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToDateTime(const std::string& text,
                        const TFormatSettings& settings = DefaultFormatSettings());
