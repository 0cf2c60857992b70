/*
 * Implements a date-time value counted in days, whose whole part is the day and whose fraction is
 * the time of day, with day 0 at 30 December 1899. A clock supplies the current value and can be
 * frozen through SetFixedNow and SetFixedTickCount, both guarded by one mutex. Calendar fields are
 * encoded into the value and decoded back through RoundedMilliseconds, so every decoder sees the
 * same rounding. DateTimeFormatter writes a value by format pattern, and Scanner reads dates and
 * times back; both are guided by TFormatSettings.
 */
#include "platform/DateTime.h"

#include "platform/Exceptions.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {

// Day number of 1 January 0001 and the last millisecond of 31 December 9999.
constexpr int64_t MinDayNumber = -693593;
constexpr TDateTime MaxDateTimeValue = 2958465.99999999;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t UnixDateDelta = 25569;

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil; DecodeDate passes day numbers already shifted to count from 1
// January 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}
// FixedNow is read and written only under ClockMutex.
std::optional<TDateTime> FixedNow;
// Set while FixedNow holds a value, so that the running clock takes no lock.
std::atomic<bool> NowIsFixed{false};
// Unlike FixedNow, FixedTick has no flag, so GetTickCount64 takes the mutex on every call.
std::optional<uint64_t> FixedTick;

} // namespace

// Rounded half away from zero as the run-time does; values outside the
// calendar are clamped so that nothing overflows.
int64_t RoundedMilliseconds(TDateTime value)
{
    if (std::isnan(value))
        return 0;
    if (value > MaxDateTimeValue + 1)
        value = MaxDateTimeValue + 1;
    if (value < MinDayNumber - 2)
        value = MinDayNumber - 2;
    double d = value * static_cast<double>(MSecsPerDay);
    d += d < 0 ? -0.5 : 0.5;
    return static_cast<int64_t>(d);
}

// One default-constructed instance, shared by every caller.
const TFormatSettings& DefaultFormatSettings()
{
    static const TFormatSettings settings;
    return settings;
}

// ---- Clock -----------------------------------------------------------------

TDateTime Now()
{
    // The flag keeps the lock off the common path; FixedNow is checked again under the lock
    // because SetFixedNow may have cleared it after the flag was read.
    if (NowIsFixed.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(ClockMutex());
        if (FixedNow)
            return *FixedNow;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local date and time of the current second, worked out once per
    // second: callers that stamp many items in a row ask often.
    struct LocalSecond {
        time_t Seconds = -1;
        TDateTime Date = 0;
        int Hour = 0, Minute = 0, Second = 0;
    };
    // thread_local lets each thread keep its own cached second without locking.
    thread_local LocalSecond local;
    if (ts.tv_sec != local.Seconds) {
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        local.Seconds = ts.tv_sec;
        local.Date = 0;
        // If the date cannot be encoded, Date stays 0.
        TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, local.Date);
        local.Hour = tm.tm_hour;
        local.Minute = tm.tm_min;
        // A leap second (tm_sec 60) is held at 59.
        local.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    }
    TDateTime time = 0;
    // Milliseconds from tv_nsec lie in 0 to 999 and the second is at most 59, so the time always
    // encodes.
    TryEncodeTime(local.Hour, local.Minute, local.Second, static_cast<int>(ts.tv_nsec / 1000000), time);
    return local.Date + time;
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

void SetFixedNow(std::optional<TDateTime> value)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    FixedNow = value;
    // The flag is set under the same lock as FixedNow, and its release order matches the acquire
    // load in Now.
    NowIsFixed.store(value.has_value(), std::memory_order_release);
}

uint64_t GetTickCount64()
{
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        if (FixedTick)
            return *FixedTick;
    }
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint32_t GetTickCount()
{
    // Truncating to 32 bits wraps the count every 2^32 milliseconds, about 49.7 days.
    return static_cast<uint32_t>(GetTickCount64());
}

void SetFixedTickCount(std::optional<uint64_t> value)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    FixedTick = value;
}

// ---- Encoding and decoding -------------------------------------------------

bool IsLeapYear(int year)
{
    // 2000 is a leap year and 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // Only years 1 to 9999 are accepted, and the day is checked against its month, so 29 February
    // passes only in leap years.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    result = static_cast<TDateTime>(DaysFromCivil(year, month, day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result)
{
    if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= MinsPerHour || sec < 0 ||
        sec >= SecsPerMin || msec < 0 || msec >= MSecsPerSec)
        return false;
    // 13:45:30.250 gives 49530250 milliseconds, which are then divided by the milliseconds in a
    // day.
    const int64_t ms = ((hour * 60LL + min) * 60 + sec) * 1000 + msec;
    result = static_cast<TDateTime>(ms) / static_cast<TDateTime>(MSecsPerDay);
    return true;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    // Before day 0 the fraction counts as a magnitude, so the time is subtracted: day -1 with
    // 06:00 composes to -1.25, which decodes back to day -1 at 06:00.
    return date < 0 ? date - time : date + time;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& result)
{
    TDateTime d = 0;
    TDateTime t = 0;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    result = ComposeDateTime(d, t);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

int MillisecondOfTheDay(TDateTime value)
{
    const int64_t ms = RoundedMilliseconds(value);
    // The absolute value keeps the time of day positive for values before day 0.
    return static_cast<int>((ms < 0 ? -ms : ms) % MSecsPerDay);
}

int64_t DayNumber(TDateTime value)
{
    // Integer division truncates toward zero, so -1.25 and -0.5 give days -1 and 0.
    return RoundedMilliseconds(value) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const int64_t n = DayNumber(value);
    // Day numbers before 1 January 0001 decode to all-zero fields, and the formatter's month case
    // then writes nothing.
    if (n < MinDayNumber) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(n - UnixDateDelta, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    // 49530250 splits into 250 ms, 30 s, 45 min and 13 h.
    int ms = MillisecondOfTheDay(value);
    msec = ms % 1000;
    ms /= 1000;
    sec = ms % 60;
    ms /= 60;
    min = ms % 60;
    hour = ms / 60;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

TDateTime DateOf(TDateTime value)
{
    // Drops the time by truncation toward zero, after rounding to the millisecond.
    return static_cast<TDateTime>(DayNumber(value));
}

TDateTime TimeOf(TDateTime value)
{
    return static_cast<TDateTime>(MillisecondOfTheDay(value)) /
           static_cast<TDateTime>(MSecsPerDay);
}

// Monday is 1 and Sunday 7; the double remainder keeps days before day 0 in range, so day -1 gives
// 4 and returns 5, a Friday.
int DayOfTheWeek(TDateTime value)
{
    // 30 December 1899 (day 0) was a Saturday, day 6 counted from Monday = 1.
    const int64_t r = ((DayNumber(value) + 5) % 7 + 7) % 7;
    return static_cast<int>(r) + 1;
}

TDateTime IncDay(TDateTime value, int64_t days)
{
    return value + static_cast<TDateTime>(days);
}

TDateTime IncMinute(TDateTime value, int64_t minutes)
{
    // Adds the fraction of a day without rounding to the millisecond.
    return value + static_cast<TDateTime>(minutes) / (24.0 * 60.0);
}

// Packs the fields into 32 bits, from the top: 7 bits of year after 1980, 4 of month, 5 of day, 5
// of hour, 6 of minute and 5 of halved seconds, so odd seconds are lost. Years outside 1980 to
// 2099 give 0.
int32_t DateTimeToFileDate(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    if (y < 1980 || y > 2099)
        return 0;
    const uint32_t stamp = (static_cast<uint32_t>(y - 1980) << 25) |
                           (static_cast<uint32_t>(mo) << 21) | (static_cast<uint32_t>(d) << 16) |
                           (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
                           static_cast<uint32_t>(s / 2);
    return static_cast<int32_t>(stamp);
}

// Unpacks the same layout; fields that form no valid date or time, such as a month of 0 or a
// seconds field of 30 meaning 60 seconds, give 0.
TDateTime FileDateToDateTime(int32_t fileDate)
{
    const auto u = static_cast<uint32_t>(fileDate);
    TDateTime result = 0;
    if (!TryEncodeDateTime(static_cast<int>(u >> 25) + 1980, (u >> 21) & 0x0F, (u >> 16) & 0x1F,
                           (u >> 11) & 0x1F, (u >> 5) & 0x3F, (u & 0x1F) * 2, 0, result))
        return 0;
    return result;
}

// ---- Formatting ------------------------------------------------------------

namespace {

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithNoCase(const char* p, const char* end, const char* word)
{
    for (; *word; ++p, ++word) {
        if (p == end || UpperAscii(*p) != UpperAscii(*word))
            return false;
    }
    return true;
}

// Decodes the value once at construction; Append then walks a pattern and appends each field to
// Result.
class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const TFormatSettings& settings)
        : FValue(value), FSettings(settings)
    {
        DecodeDate(value, FYear, FMonth, FDay);
        DecodeTime(value, FHour, FMin, FSec, FMSec);
    }

    // Run-time rule: a format may name another format (c, ddddd, t ...) once; deeper
    // nesting is dropped.
    void Append(const std::string& format)
    {
        // FLevel counts nesting: the top pattern runs at level 1 and a format it names runs at
        // level 2, where any further format name is dropped, so a "c" inside ShortDateFormat
        // writes nothing.
        if (FLevel >= 2)
            return;
        ++FLevel;
        AppendLevel(format);
        --FLevel;
    }

    std::string Result;

private:
    // Pads with zeros but never cuts: 7 with two digits gives "07", and 123 gives "123".
    void Number(int n, int digits)
    {
        std::string s = std::to_string(n);
        if (static_cast<int>(s.size()) < digits)
            s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
        Result += s;
    }

    // DayOfTheWeek counts from Monday 1 to Sunday 7, so the remainder maps Sunday to 0 and
    // Saturday to 6.
    int SundayFirstIndex() const { return DayOfTheWeek(FValue) % 7; }

    void AppendLevel(const std::string& format)
    {
        const char* p = format.data();
        const char* const end = p + format.size();
        // An m right after an h, with only non-letters between them, means minutes: "hh:mm" gives
        // minutes, while "dd/mm" gives months.
        char lastToken = ' ';
        // Set by an am/pm marker, whether found ahead of an h or met directly, and kept for the
        // rest of this level.
        bool use12Hour = false;
        while (p != end) {
            const char starter = *p++;
            char token = UpperAscii(starter);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken == 'H')
                    token = 'N';
                lastToken = token;
            }
            // Counts the token's character as typed, so case matters: "yY" is two one-letter
            // tokens.
            auto count = [&]() {
                int n = 1;
                while (p != end && *p == starter) {
                    ++p;
                    ++n;
                }
                return n;
            };
            switch (token) {
            case 'Y':
                // One or two y give two digits of the year; three or more give all four.
                if (count() <= 2)
                    Number(FYear % 100, 2);
                else
                    Number(FYear, 4);
                break;
            case 'M': {
                const int n = count();
                // A decoded month of 0 means the value had no calendar date, so nothing is
                // written.
                if (FMonth < 1) {
                    // no calendar date: nothing to name
                } else if (n <= 2) {
                    Number(FMonth, n);
                } else if (n == 3) {
                    Result += FSettings.ShortMonthNames[FMonth - 1];
                } else {
                    Result += FSettings.LongMonthNames[FMonth - 1];
                }
                break;
            }
            case 'D': {
                const int n = count();
                // One or two d give the day of the month, three and four give the short and long
                // day name, five gives the short date format and six or more the long one.
                switch (n) {
                case 1:
                case 2:
                    Number(FDay, n);
                    break;
                case 3:
                    Result += FSettings.ShortDayNames[SundayFirstIndex()];
                    break;
                case 4:
                    Result += FSettings.LongDayNames[SundayFirstIndex()];
                    break;
                case 5:
                    Append(FSettings.ShortDateFormat);
                    break;
                default:
                    Append(FSettings.LongDateFormat);
                    break;
                }
                break;
            }
            case 'H': {
                int n = count();
                // The 12-hour clock applies when the next "a" after these h (before
                // another h, outside quotes) opens am/pm, a/p or ampm.
                bool quoted = false;
                for (const char* q = p; q != end; ++q) {
                    if (*q == '\'' || *q == '"') {
                        quoted = !quoted;
                    } else if (!quoted && (*q == 'a' || *q == 'A')) {
                        if (StartsWithNoCase(q, end, "AM/PM") || StartsWithNoCase(q, end, "A/P") ||
                            StartsWithNoCase(q, end, "AMPM"))
                            use12Hour = true;
                        break;
                    } else if (!quoted && (*q == 'h' || *q == 'H')) {
                        break;
                    }
                }
                // On the 12-hour clock 0 becomes 12 and 13 to 23 become 1 to 11, so 14:05 under
                // "h:nn am/pm" gives "2:05 pm".
                int h = FHour;
                if (use12Hour) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                Number(h, n > 2 ? 2 : n);
                break;
            }
            case 'N': {
                const int n = count();
                Number(FMin, n > 2 ? 2 : n);
                break;
            }
            case 'S': {
                const int n = count();
                Number(FSec, n > 2 ? 2 : n);
                break;
            }
            case 'Z': {
                const int n = count();
                // Milliseconds take at most three digits: 5 under "z" gives "5", and under "zzz"
                // it gives "005".
                Number(FMSec, n > 3 ? 3 : n);
                break;
            }
            case 'T':
                if (count() == 1)
                    Append(FSettings.ShortTimeFormat);
                else
                    Append(FSettings.LongTimeFormat);
                break;
            case 'C':
                // Repeats are consumed, so "cc" writes the same as "c"; the long time follows only
                // when the value is not exactly midnight.
                count();
                Append(FSettings.ShortDateFormat);
                if (FHour != 0 || FMin != 0 || FSec != 0 || FMSec != 0) {
                    Result += ' ';
                    Append(FSettings.LongTimeFormat);
                }
                break;
            case 'A': {
                const char* q = p - 1;
                if (StartsWithNoCase(q, end, "AM/PM")) {
                    // The marker's own letters are copied, so its case is kept: "Am/Pm" at 14:00
                    // writes "Pm".
                    Result.append(FHour >= 12 ? q + 3 : q, 2);
                    p = q + 5;
                    use12Hour = true;
                } else if (StartsWithNoCase(q, end, "A/P")) {
                    Result += FHour >= 12 ? q[2] : q[0];
                    p = q + 3;
                    use12Hour = true;
                } else if (StartsWithNoCase(q, end, "AMPM")) {
                    // Only "ampm" takes its text from the settings instead of from the pattern.
                    Result += FHour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
                    p = q + 4;
                    use12Hour = true;
                } else {
                    Result += starter;
                }
                break;
            }
            case '/':
                Result += FSettings.DateSeparator;
                break;
            case ':':
                Result += FSettings.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // Quoted text is copied unchanged; an unclosed quote runs to the end of the
                // pattern.
                const char* q = p;
                while (p != end && *p != starter)
                    ++p;
                Result.append(q, p);
                if (p != end)
                    ++p;
                break;
            }
            default:
                Result += starter;
                break;
            }
        }
    }

    TDateTime FValue;
    const TFormatSettings& FSettings;
    int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
    int FLevel = 0;
};

} // namespace

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings)
{
    DateTimeFormatter f(value, settings);
    // An empty format is treated as "c".
    f.Append(format.empty() ? std::string("c") : format);
    return std::move(f.Result);
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime("c", value, settings);
}

// ---- Parsing ---------------------------------------------------------------

namespace {

// Reads text from FPos onward; each part moves FPos past leading blanks and past what it matched.
class Scanner {
public:
    Scanner(const std::string& text, const TFormatSettings& settings)
        : FText(text), FSettings(settings)
    {
    }

    bool AtEnd() const { return FPos >= FText.size(); }

    void Blanks()
    {
        while (FPos < FText.size() && FText[FPos] == ' ')
            ++FPos;
    }

    // Up to four digits after optional blanks; the count of digits read.
    bool Number(int& value, int& digits)
    {
        Blanks();
        size_t i = FPos;
        int n = 0;
        // Reading stops once the value reaches 1000, so "12345" gives 1234 and leaves "5" to the
        // next part.
        while (i < FText.size() && FText[i] >= '0' && FText[i] <= '9' && n < 1000) {
            n = n * 10 + (FText[i] - '0');
            ++i;
        }
        if (i == FPos)
            return false;
        digits = static_cast<int>(i - FPos);
        FPos = i;
        value = n;
        return true;
    }

    bool Char(char c)
    {
        Blanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    bool Word(const std::string& word)
    {
        // An empty word never matches, so an empty TimeAMString leaves the plain "AM" to be tried.
        if (word.empty())
            return false;
        Blanks();
        const char* p = FText.data() + FPos;
        if (!StartsWithNoCase(p, FText.data() + FText.size(), word.c_str()))
            return false;
        FPos += word.size();
        return true;
    }

    bool Date(TDateTime& result)
    {
        // The order comes from the first D, M, Y or E in ShortDateFormat: "yyyy-mm-dd" gives YMD,
        // "m/d/yy" gives MDY, and no such letter gives DMY.
        enum { DMY, MDY, YMD } order = DMY;
        for (char c : FSettings.ShortDateFormat) {
            const char u = UpperAscii(c);
            if (u == 'D')
                break;
            if (u == 'M') {
                order = MDY;
                break;
            }
            if (u == 'Y' || u == 'E') {
                order = YMD;
                break;
            }
        }
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!Number(n1, l1) || !Char(FSettings.DateSeparator) || !Number(n2, l2))
            return false;
        int y = 0, m = 0, d = 0;
        if (Char(FSettings.DateSeparator)) {
            if (!Number(n3, l3))
                return false;
            int yearDigits = 0;
            switch (order) {
            case DMY:
                y = n3, yearDigits = l3, m = n2, d = n1;
                break;
            case MDY:
                y = n3, yearDigits = l3, m = n1, d = n2;
                break;
            case YMD:
                y = n1, yearDigits = l1, m = n2, d = n3;
                break;
            }
            // A year of one or two digits goes into the century window: with current year 2030 and
            // window 50, the base is 1980, so 85 becomes 1985, and 20 becomes 1920 and then 2020
            // because it is below the base.
            if (yearDigits <= 2) {
                int cy = 0, cm = 0, cd = 0;
                DecodeDate(Now(), cy, cm, cd);
                const int centuryBase = cy - FSettings.TwoDigitYearCenturyWindow;
                y += centuryBase / 100 * 100;
                if (FSettings.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
                    y += 100;
            }
        } else {
            // With only two numbers the current year is used, and the month comes first unless the
            // order is DMY.
            int cm = 0, cd = 0;
            DecodeDate(Now(), y, cm, cd);
            if (order == DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        // A separator after the last number is allowed ("5.3.2014.").
        Char(FSettings.DateSeparator);
        Blanks();
        return TryEncodeDate(y, m, d, result);
    }

    bool Time(TDateTime& result)
    {
        // An am or pm marker may come before or after the numbers; when one is found in front,
        // none is looked for behind.
        int baseHour = -1;
        if (Word(FSettings.TimeAMString) || Word("AM"))
            baseHour = 0;
        else if (Word(FSettings.TimePMString) || Word("PM"))
            baseHour = 12;
        int hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
        if (!Number(hour, digits))
            return false;
        if (Char(FSettings.TimeSeparator)) {
            if (!Number(min, digits))
                return false;
            if (Char(FSettings.TimeSeparator)) {
                if (!Number(sec, digits))
                    return false;
                if (Char(FSettings.DecimalSeparator) && !Number(msec, digits))
                    return false;
            }
        }
        if (baseHour < 0) {
            if (Word(FSettings.TimeAMString) || Word("AM"))
                baseHour = 0;
            else if (Word(FSettings.TimePMString) || Word("PM"))
                baseHour = 12;
        }
        // With a marker, only hours 1 to 12 pass: 12 AM gives 0, 12 PM gives 12, and 1 PM gives
        // 13.
        if (baseHour >= 0) {
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, result);
    }

private:
    const std::string& FText;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
};

} // namespace

bool TryStrToDate(const std::string& text, TDateTime& result, const TFormatSettings& settings)
{
    Scanner s(text, settings);
    TDateTime value = 0;
    // The date must use up the whole text; any trailing input makes the parse fail.
    if (!s.Date(value) || !s.AtEnd())
        return false;
    result = value;
    return true;
}

bool TryStrToTime(const std::string& text, TDateTime& result, const TFormatSettings& settings)
{
    Scanner s(text, settings);
    TDateTime value = 0;
    if (!s.Time(value) || !s.AtEnd())
        return false;
    result = value;
    return true;
}

bool TryStrToDateTime(const std::string& text, TDateTime& result,
                      const TFormatSettings& settings)
{
    // A text with no leading date is read again from its start as a time alone; a date without a
    // following time gets time 0.
    Scanner s(text, settings);
    TDateTime date = 0;
    if (!s.Date(date))
        return TryStrToTime(text, result, settings);
    TDateTime time = 0;
    if (!s.AtEnd() && (!s.Time(time) || !s.AtEnd()))
        return false;
    result = ComposeDateTime(date, time);
    return true;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings)
{
    TDateTime result = 0;
    if (!TryStrToDate(text, result, settings))
        throw EConvertError("'" + text + "' is not a valid date");
    return result;
}

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings)
{
    TDateTime result = 0;
    if (!TryStrToTime(text, result, settings))
        throw EConvertError("'" + text + "' is not a valid time");
    return result;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings)
{
    TDateTime result = 0;
    if (!TryStrToDateTime(text, result, settings))
        throw EConvertError("'" + text + "' is not a valid date and time");
    return result;
}
