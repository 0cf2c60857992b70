// The export to the payroll package (declarations and the rules in zeexport.h).
//
// The path the program runs: ExportBookings into a file name -> ExportBookings
// into a stream. That one sets the first and last marks from FirstAndLastFlags
// (one sort of all bookings, the marks set as the walk passes each booking)
// and writes each line through TLineWriter: a booking whose project code is
// plain ASCII gets its line from TLineWriter::AppendFast with the times of
// TFastLineTimes (whole milliseconds). The fallback, for any other code (not
// ASCII, empty) and for a format without "jj" or a run of "n", is
// BuildExportLine with FallbackLineTimes; FallbackLineTimes also takes the
// times that TFastLineTimes does not (before 1899, the calendar's last days).
// A line is converted to Windows-1252 only when it holds a byte above 0x7F.
//
// The file holds, in this order: the time helpers and rounding steps, the
// public rules (RoundToMinute, GetRoundingBounds, CompareByEmployeeAndDay),
// the first and last marks (FirstAndLastFlags), the line times
// (FallbackLineTimes, TFastLineTimes), BuildExportLine, TLineWriter and the
// two ExportBookings. The plain procedures the tests compare this path with
// are in the test tree (tests/core/reference/).

#include "core/zeexport.h"

#include "core/CoreSettings.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Streams.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

TBreakTable BreakTable;
TCoreTime CoreTime;
TRoundFirstAndLast RoundFirstAndLast;

namespace {

constexpr int MSecsPerMinute = 60000;
// Walks over the bookings of a long list ask for the one this far ahead, as
// each booking is a block of its own.
constexpr size_t PrefetchAhead = 8;
constexpr int MinutesPerDay = 24 * 60;

inline void PrefetchBooking(const void* p)
{
    PrefetchBlock(p, sizeof(TzeProjektBuchung));
}

// A value's day number and millisecond of the day, as DayNumber and
// MillisecondOfTheDay give them, from one rounding.
struct TMoment {
    int64_t Day;
    int32_t Ms;
};

inline bool operator<(const TMoment& a, const TMoment& b)
{
    return a.Day != b.Day ? a.Day < b.Day : a.Ms < b.Ms;
}

inline TMoment MomentOf(TDateTime value)
{
    const int64_t ms = RoundedMilliseconds(value);
    return {ms / MSecsPerDay, static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay)};
}

// A day number and a millisecond of the day joined; a millisecond count of a
// whole day or more moves on to the following day.
TDateTime AtDay(int64_t day, int64_t msOfDay)
{
    day += msOfDay / MSecsPerDay;
    msOfDay %= MSecsPerDay;
    return ComposeDateTime(static_cast<TDateTime>(day),
                           static_cast<TDateTime>(msOfDay) / static_cast<TDateTime>(MSecsPerDay));
}

// The minute of the day of t, raised when the seconds are more than 30; 1440 is 24:00.
int RoundedMinuteOfDay(TDateTime t)
{
    const int ms = MillisecondOfTheDay(t);
    int minutes = ms / MSecsPerMinute;
    if ((ms / 1000) % 60 > 30)
        ++minutes;
    return minutes;
}

TDateTime MinuteTime(int minutes)
{
    return static_cast<TDateTime>(int64_t{minutes} * MSecsPerMinute) / static_cast<TDateTime>(MSecsPerDay);
}

int StepMinutes(int32_t step)
{
    switch (step) {
    case 0:
        return 60;
    case 1:
        return 30;
    case 2:
        return 15;
    case 3:
        return 10;
    case 4:
        return 5;
    default:
        throw Exception("unbekannter Index für Zeitrundung erste/letzte Buchung");
    }
}

// Floor and ceiling in minutes of the day; the ceiling may be 1440 (24:00).
void RoundingBoundsMinutes(TDateTime t, int32_t step, int& floor, int& ceiling)
{
    const int size = StepMinutes(step);
    // A time that rounds to 24:00 is 00:00 of the following day.
    const int minutes = RoundedMinuteOfDay(t) % MinutesPerDay;
    floor = minutes - minutes % size;
    ceiling = floor + size;
}

bool WithinGrace(TDateTime time, TDateTime limit, int32_t grace)
{
    return time > limit - grace * ExportMinute && time < limit + grace * ExportMinute;
}

// A booking that ends at or after its start is never written ending before
// it: when core time or rounding moved the end before the start (a short last
// booking rounded back, a first one rounded past its end), the line ends where
// it starts. A booking stored with its end before its start is written as it is.
template <class TTime>
void EndNotBeforeStart(const TzeProjektBuchung& b, const TTime& s, TTime& e)
{
    if (b.Ende >= b.Start && e < s)
        e = s;
}

// Minutes of one break: its length as hours, minutes and seconds, a minute
// more for more than 30 seconds. A break that ends before it starts has none.
int BreakMinutes(const TBreakEntry& br)
{
    const TDateTime length = br.Ende - br.Start;
    if (length <= 0)
        return 0;
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(length, h, m, s, ms);
    return h * 60 + m + (s > 30 ? 1 : 0);
}

// The line has no quoting: a field separator or line break inside a field
// becomes a blank, so the package's fields stay in place.
std::string Field(std::string text)
{
    for (char& c : text)
        if (c == ';' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

TDateTime RoundToMinute(TDateTime t)
{
    // 24:00 is no time of day: from 23:59:31 on the time becomes the following
    // midnight, as an overnight booking ends on the next day.
    return AtDay(DayNumber(t), int64_t{RoundedMinuteOfDay(t)} * MSecsPerMinute);
}

void GetRoundingBounds(TDateTime t, int32_t step, TDateTime& floor, TDateTime& ceiling)
{
    int f = 0, c = 0;
    RoundingBoundsMinutes(t, step, f, c);
    floor = MinuteTime(f);
    ceiling = MinuteTime(c);
}

int CompareByEmployeeAndDay(TObject* a, TObject* b)
{
    const auto& x = *static_cast<TzeProjektBuchung*>(a);
    const auto& y = *static_cast<TzeProjektBuchung*>(b);
    if (x.Personalnummer != y.Personalnummer)
        return x.Personalnummer < y.Personalnummer ? -1 : 1;
    const int64_t dx = DayNumber(x.Start);
    const int64_t dy = DayNumber(y.Start);
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
}

namespace {

// One booking's keys for the first and last marks.
struct TMarkItem {
    int32_t Number;
    int32_t StartMs; // of the day
    int64_t Day;     // of the start
    int64_t EndDay;
    int32_t EndMs;
    uint32_t Position; // in List
};

// Orders the items by personnel number, then by the day of the start; the
// order within one employee's day is left as it comes. A business has a few
// hundred numbers, and the list's own order keeps each employee's days nearly
// in order: a counting pass by number, then each run sorted only when needed.
void SortByEmployeeAndDay(std::vector<TMarkItem>& items)
{
    const auto byNumberAndDay = [](const TMarkItem& a, const TMarkItem& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Day < b.Day;
    };
    if (items.empty())
        return;
    const auto [low, high] = std::minmax_element(items.begin(), items.end(),
                                                 [](const TMarkItem& a, const TMarkItem& b) { return a.Number < b.Number; });
    const int64_t range = int64_t(high->Number) - int64_t(low->Number) + 1;
    if (range > int64_t(4 * items.size() + 1024)) {
        std::sort(items.begin(), items.end(), byNumberAndDay);
        return;
    }
    const int32_t base = low->Number;
    std::vector<uint32_t> start(static_cast<size_t>(range) + 1, 0);
    for (const TMarkItem& item : items)
        ++start[static_cast<size_t>(item.Number - base) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<TMarkItem> out(items.size());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (const TMarkItem& item : items)
        out[next[static_cast<size_t>(item.Number - base)]++] = item;
    const auto byDay = [](const TMarkItem& a, const TMarkItem& b) { return a.Day < b.Day; };
    for (size_t k = 0; k + 1 < start.size(); ++k) {
        const auto first = out.begin() + start[k];
        const auto last = out.begin() + start[k + 1];
        if (!std::is_sorted(first, last, byDay))
            std::sort(first, last, byDay);
    }
    items.swap(out);
}

enum : uint8_t { FirstOfDay = 1, LastOfDay = 2 };

// The first and last marks of every position of List (FirstOfDay, LastOfDay).
std::vector<uint8_t> FirstAndLastFlags(const TQelPersistent& List)
{
    // Sorted by employee and day of the start, each employee's bookings form
    // one run and each day's starts a run within it: the earliest start of a
    // run is known after one walk, and so is the latest end per day of the end.
    // Every key is computed once per booking; the order within a run does not
    // matter. The flags are collected by list position, to be set in list
    // order, which walks the bookings' memory once instead of in sorted order.
    using TItem = TMarkItem;
    const std::vector<TObject*>& items = List.List();
    std::vector<TItem> sorted;
    sorted.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (const auto* b = static_cast<const TzeProjektBuchung*>(items[i])) {
            if (i + PrefetchAhead < items.size() && items[i + PrefetchAhead])
                PrefetchBooking(items[i + PrefetchAhead]);
            const TMoment start = MomentOf(b->Start);
            const TMoment end = MomentOf(b->Ende);
            sorted.push_back({b->Personalnummer, start.Ms, start.Day, end.Day, end.Ms, static_cast<uint32_t>(i)});
        }
    std::vector<uint8_t> flags(items.size(), 0);
    SortByEmployeeAndDay(sorted);

    std::vector<size_t> byEnd; // one employee's bookings by the day of the end
    size_t employeeBegin = 0;
    while (employeeBegin < sorted.size()) {
        const int32_t employee = sorted[employeeBegin].Number;
        size_t employeeEnd = employeeBegin;
        while (employeeEnd < sorted.size() && sorted[employeeEnd].Number == employee)
            ++employeeEnd;

        size_t dayBegin = employeeBegin;
        while (dayBegin < employeeEnd) {
            const int64_t day = sorted[dayBegin].Day;
            size_t dayEnd = dayBegin;
            int earliest = sorted[dayBegin].StartMs;
            while (dayEnd < employeeEnd && sorted[dayEnd].Day == day) {
                earliest = std::min(earliest, sorted[dayEnd].StartMs);
                ++dayEnd;
            }
            for (size_t i = dayBegin; i < dayEnd; ++i)
                if (sorted[i].StartMs == earliest)
                    flags[sorted[i].Position] |= FirstOfDay;
            dayBegin = dayEnd;
        }

        // Most bookings end on the day they start, so this order is nearly given.
        byEnd.clear();
        for (size_t i = employeeBegin; i < employeeEnd; ++i)
            byEnd.push_back(i);
        const auto byEndDay = [&sorted](size_t a, size_t b) { return sorted[a].EndDay < sorted[b].EndDay; };
        if (!std::is_sorted(byEnd.begin(), byEnd.end(), byEndDay))
            std::sort(byEnd.begin(), byEnd.end(), byEndDay);
        size_t endBegin = 0;
        while (endBegin < byEnd.size()) {
            const int64_t day = sorted[byEnd[endBegin]].EndDay;
            size_t endEnd = endBegin;
            int latest = sorted[byEnd[endBegin]].EndMs;
            while (endEnd < byEnd.size() && sorted[byEnd[endEnd]].EndDay == day) {
                latest = std::max(latest, sorted[byEnd[endEnd]].EndMs);
                ++endEnd;
            }
            for (size_t k = endBegin; k < endEnd; ++k)
                if (sorted[byEnd[k]].EndMs == latest)
                    flags[sorted[byEnd[k]].Position] |= LastOfDay;
            endBegin = endEnd;
        }
        employeeBegin = employeeEnd;
    }
    return flags;
}

inline void SetFirstAndLast(TObject* item, uint8_t flags)
{
    if (auto* b = static_cast<TzeProjektBuchung*>(item)) {
        b->IsFirstOfDay = (flags & FirstOfDay) != 0;
        b->IsLastOfDay = (flags & LastOfDay) != 0;
    }
}

} // namespace

namespace {

const char* const NoYearInFormat = "ungültigs Projektnummernformat (kein jj enthalten)";

// The start and end of a line after the rounding rules, and its break minutes.
// FallbackLineTimes forms them on TDateTime values, step by step as the rules
// read; the export takes TFastLineTimes instead, and this one only for what
// TFastLineTimes does not take: the lines of BuildExportLine and times outside
// TFastLineTimes::Applies.
struct TLineTimes {
    TDateTime Start;
    TDateTime Ende;
    int BreakMinutes;
};

TLineTimes FallbackLineTimes(const TzeProjektBuchung& b)
{
    TDateTime s = b.Start;
    TDateTime e = b.Ende;
    int w = DayOfTheWeek(s);

    if (CoreTime.Enabled && CoreTime.Runden) {
        s = RoundToMinute(s);
        e = RoundToMinute(e);
        if (WithinGrace(TimeOf(s), TimeOf(CoreTime.Beginn[w]), CoreTime.Karenz))
            s = AtDay(DayNumber(s), MillisecondOfTheDay(CoreTime.Beginn[w]));
        if (WithinGrace(TimeOf(e), TimeOf(CoreTime.Ende[w]), CoreTime.Karenz))
            e = AtDay(DayNumber(e), MillisecondOfTheDay(CoreTime.Ende[w]));
    }

    if (RoundFirstAndLast.Enabled) {
        int floor = 0, ceiling = 0;
        // A ceiling of 24:00 is the following midnight (see RoundToMinute).
        if (b.IsFirstOfDay) {
            s = RoundToMinute(s);
            RoundingBoundsMinutes(s, RoundFirstAndLast.RoundToStart, floor, ceiling);
            const int chosen =
                TimeOf(s) > MinuteTime(floor) + RoundFirstAndLast.KarenzzeitStart * ExportMinute ? ceiling : floor;
            s = AtDay(DayNumber(s), int64_t{chosen} * MSecsPerMinute);
        }
        if (b.IsLastOfDay) {
            e = RoundToMinute(e);
            RoundingBoundsMinutes(e, RoundFirstAndLast.RoundToStop, floor, ceiling);
            const int chosen =
                TimeOf(e) > MinuteTime(ceiling) - RoundFirstAndLast.KarenzzeitStop * ExportMinute ? ceiling : floor;
            e = AtDay(DayNumber(e), int64_t{chosen} * MSecsPerMinute);
        }
    }
    EndNotBeforeStart(b, s, e);

    w = DayOfTheWeek(s);
    const TDateTime startTime = TimeOf(s);
    const TDateTime endTime = TimeOf(e);
    int breakMinutes = 0;
    for (int n = 1; n <= 3; ++n) {
        const TBreakEntry& br = BreakTable[w][n];
        if (br.Enabled && br.Start >= startTime && br.Ende <= endTime)
            breakMinutes += BreakMinutes(br);
    }
    return {s, e, breakMinutes};
}

std::string CostCentreOf(const TzeProjektBuchung& b)
{
    // A booking without a cost centre names none, even when the package lists
    // one without a name.
    if (CostCentreList && !b.Kostenstelle.empty()) {
        const TKst* kst = CostCentreList->FindByName(b.Kostenstelle);
        if (!kst)
            kst = CostCentreList->FindByNumber(b.Kostenstelle);
        if (kst)
            return kst->PaddedNumber();
    }
    return b.Kostenstelle;
}

// FallbackLineTimes on whole milliseconds: the rules read once per export, each
// booking's times rounded once. Every value FallbackLineTimes forms is a day and a
// millisecond of it, and every comparison it makes takes the time of day
// through MillisecondOfTheDay; so these are the same values and the same
// comparisons, for every time that lies well inside the calendar after 1899.
class TFastLineTimes {
public:
    // The times of the line as days and milliseconds of the day.
    struct TTimes {
        TMoment Start;
        TMoment Ende;
        int BreakMinutes;
    };

    TFastLineTimes()
    {
        FCore = CoreTime.Enabled && CoreTime.Runden;
        FCoreGrace = CoreTime.Karenz;
        for (int w = 1; w <= 7; ++w) {
            FCoreBegin[w] = {TimeOf(CoreTime.Beginn[w]), MillisecondOfTheDay(CoreTime.Beginn[w])};
            FCoreEnd[w] = {TimeOf(CoreTime.Ende[w]), MillisecondOfTheDay(CoreTime.Ende[w])};
            for (int n = 1; n <= 3; ++n) {
                const TBreakEntry& br = BreakTable[w][n];
                FBreaks[w][n] = {br.Enabled, br.Start, br.Ende, br.Enabled ? BreakMinutes(br) : 0};
            }
        }
    }

    // False for a time that FallbackLineTimes must take.
    static bool Applies(TDateTime t) { return t >= 0 && t < LastDay; }

    // s and e: MomentOf the booking's Start and Ende.
    TTimes Of(const TzeProjektBuchung& b, TMoment s, TMoment e) const
    {
        int w = Weekday(s);

        if (FCore) {
            s = RoundedToMinute(s);
            e = RoundedToMinute(e);
            if (WithinGrace(TimeOfDay(s), FCoreBegin[w].Time, FCoreGrace))
                s.Ms = FCoreBegin[w].Ms;
            if (WithinGrace(TimeOfDay(e), FCoreEnd[w].Time, FCoreGrace))
                e.Ms = FCoreEnd[w].Ms;
        }

        if (RoundFirstAndLast.Enabled) {
            int floor = 0, ceiling = 0;
            if (b.IsFirstOfDay) {
                s = RoundedToMinute(s);
                Bounds(s, RoundFirstAndLast.RoundToStart, floor, ceiling);
                const int chosen =
                    TimeOfDay(s) > MinuteTime(floor) + RoundFirstAndLast.KarenzzeitStart * ExportMinute ? ceiling : floor;
                s = At(s.Day, chosen);
            }
            if (b.IsLastOfDay) {
                e = RoundedToMinute(e);
                Bounds(e, RoundFirstAndLast.RoundToStop, floor, ceiling);
                const int chosen =
                    TimeOfDay(e) > MinuteTime(ceiling) - RoundFirstAndLast.KarenzzeitStop * ExportMinute ? ceiling : floor;
                e = At(e.Day, chosen);
            }
        }
        EndNotBeforeStart(b, s, e);

        w = Weekday(s);
        const TDateTime startTime = TimeOfDay(s);
        const TDateTime endTime = TimeOfDay(e);
        int breakMinutes = 0;
        for (int n = 1; n <= 3; ++n) {
            const TBreak& br = FBreaks[w][n];
            if (br.Enabled && br.Start >= startTime && br.Ende <= endTime)
                breakMinutes += br.Minutes;
        }
        return {s, e, breakMinutes};
    }

private:
    // Three days before the calendar ends: the rounding moves a time a day on
    // at most twice, and stays inside it.
    static constexpr TDateTime LastDay = 2958463;

    struct TLimit {
        TDateTime Time;
        int32_t Ms;
    };
    struct TBreak {
        bool Enabled;
        TDateTime Start;
        TDateTime Ende;
        int Minutes;
    };

    static int Weekday(TMoment t) { return static_cast<int>((t.Day + 5) % 7) + 1; }
    static TDateTime TimeOfDay(TMoment t) { return static_cast<TDateTime>(t.Ms) / static_cast<TDateTime>(MSecsPerDay); }

    // AtDay of a whole minute.
    static TMoment At(int64_t day, int minutes)
    {
        int64_t ms = int64_t{minutes} * MSecsPerMinute;
        day += ms / MSecsPerDay;
        ms %= MSecsPerDay;
        return {day, static_cast<int32_t>(ms)};
    }

    // The minute of RoundedMinuteOfDay.
    static int Minutes(TMoment t)
    {
        int minutes = t.Ms / MSecsPerMinute;
        if ((t.Ms / 1000) % 60 > 30)
            ++minutes;
        return minutes;
    }

    static TMoment RoundedToMinute(TMoment t) { return At(t.Day, Minutes(t)); }

    // RoundingBoundsMinutes.
    static void Bounds(TMoment t, int32_t step, int& floor, int& ceiling)
    {
        const int size = StepMinutes(step);
        const int minutes = Minutes(t) % MinutesPerDay;
        floor = minutes - minutes % size;
        ceiling = floor + size;
    }

    bool FCore = false;
    int32_t FCoreGrace = 0;
    TLimit FCoreBegin[8]{};
    TLimit FCoreEnd[8]{};
    TBreak FBreaks[8][4]{};
};

} // namespace

std::string BuildExportLine(TzeProjektBuchung& b, const std::string& Format)
{
    std::string projectNumber, orderNumber, extra1, extra2, extra3, wageType, runningNumber;
    b.ParseProjectCode(Format, projectNumber, orderNumber, extra1, extra2, extra3, wageType, runningNumber);

    const int jj = Utf8Pos("jj", Format);
    if (jj == 0)
        throw Exception(NoYearInFormat);
    const std::string year = Utf8Copy(projectNumber, jj, 2);

    const TLineTimes times = FallbackLineTimes(b);
    const TDateTime s = times.Start;
    const TDateTime e = times.Ende;
    const int breakMinutes = times.BreakMinutes;

    if (b.Text.empty())
        b.Text = "Scannerzeit";

    const std::string costCentre = CostCentreOf(b);

    std::string line;
    line.reserve(128);
    line += FormatDateTime("ddmmyyyy", b.Start);
    line += ';';
    line += std::to_string(b.Personalnummer);
    line += ';';
    line += Field(runningNumber + year);
    line += ';';
    line += Field(orderNumber);
    line += ';';
    line += FormatDateTime("hh:nn", s);
    line += ';';
    line += FormatDateTime("hh:nn", e);
    line += ";;;";
    line += std::to_string(breakMinutes);
    line += ";;";
    line += Field(wageType);
    line += ';';
    line += Field(b.Text);
    line += ';';
    line += Field(extra1);
    line += ';';
    line += Field(extra2);
    line += ';';
    line += Field(extra3);
    line += ";;";
    line += Field(costCentre);
    return line;
}

namespace {

// The line of BuildExportLine in Windows-1252, appended to out, for a run of
// lines by one format: the format is read once, and a booking whose code is
// plain ASCII has its line written without building the parts as texts. Any
// other booking, and a format that BuildExportLine rejects, takes the fallback
// BuildExportLine, so the bytes and the exceptions are the same.
class TLineWriter {
public:
    explicit TLineWriter(const std::string& format)
        : FFormat(format), FYear(Utf8Pos("jj", format)), FTimeSeparator(DefaultFormatSettings().TimeSeparator)
    {
        // The running number's run: "nnnnn", else "nnnn", else "nnn".
        for (int length = 5; length >= 3 && FRunLength == 0; --length)
            if (const int pos = Utf8Pos(std::string(static_cast<size_t>(length), 'n'), format)) {
                FRunPos = pos;
                FRunLength = length;
            }
    }

    void Append(TzeProjektBuchung& b, std::string& out)
    {
        FLine.clear();
        FAscii = true;
        if (!AppendFast(b)) {
            FLine = BuildExportLine(b, FFormat);
            FAscii = std::all_of(FLine.begin(), FLine.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        }
        if (FAscii)
            out += FLine;
        else
            out += Utf8ToCp1252(FLine);
    }

private:
    // Utf8Copy of an ASCII text.
    static std::string_view Copy(std::string_view text, int index, int count)
    {
        const size_t from = std::min(static_cast<size_t>(index - 1), text.size());
        return text.substr(from, static_cast<size_t>(count));
    }

    // As FormatDateTime's number: at least digits wide, zeros in front.
    void Number(int n, int digits)
    {
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        for (int i = static_cast<int>(end - buffer); i < digits; ++i)
            FLine += '0';
        FLine.append(buffer, end);
    }

    void Field(std::string_view text)
    {
        const size_t from = FLine.size();
        FLine.append(text);
        for (size_t i = from; i < FLine.size(); ++i) {
            const char c = FLine[i];
            if (c == ';' || c == '\r' || c == '\n')
                FLine[i] = ' ';
            else if (static_cast<unsigned char>(c) >= 0x80)
                FAscii = false;
        }
    }

    // "hh:nn" of a millisecond of the day.
    void Time(int32_t ms)
    {
        Number(ms / 3600000, 2);
        FLine += FTimeSeparator;
        Number(ms / MSecsPerMinute % 60, 2);
    }

    // "ddmmyyyy" of the day of t; the last day's digits are kept.
    void Date(TDateTime t, int64_t day)
    {
        if (day != FDay || FDayDigits.empty()) {
            int y = 0, m = 0, d = 0;
            DecodeDate(t, y, m, d);
            const size_t from = FLine.size();
            Number(d, 2);
            if (m >= 1)
                Number(m, 2);
            Number(y, 4);
            FDay = day;
            FDayDigits.assign(FLine, from);
            return;
        }
        FLine += FDayDigits;
    }

    const std::string& CostCentre(const TzeProjektBuchung& b)
    {
        // The list does not change during an export.
        if (!FHasCostCentre || b.Kostenstelle != FCostCentreOf) {
            FCostCentreOf = b.Kostenstelle;
            FCostCentre = CostCentreOf(b);
            FHasCostCentre = true;
        }
        return FCostCentre;
    }

    // False (nothing written) when the booking takes BuildExportLine.
    bool AppendFast(TzeProjektBuchung& b)
    {
        const std::string& code = b.ProjectCode;
        if (FYear == 0 || FRunLength == 0 || code.empty())
            return false;
        bool blank = true;
        for (char c : code) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80)
                return false;
            if (u > 0x20)
                blank = false;
        }

        // The parts of ParseProjectCode; a blank code has none, not even the wage type.
        std::string_view project, order, extra1, extra2, extra3, wage, running;
        char paddedWage[3] = {'0', '0', '0'};
        if (!blank) {
            std::string_view rest = std::string_view(code).substr(1);
            wage = "001";
            if (const size_t dollar = rest.find('$'); dollar != std::string_view::npos) {
                wage = rest.substr(dollar + 1);
                if (wage.size() < 3) {
                    std::copy(wage.begin(), wage.end(), paddedWage + (3 - wage.size()));
                    wage = std::string_view(paddedWage, 3);
                }
                rest = rest.substr(0, dollar);
            }
            auto cut = [&rest](std::string_view& head) {
                const size_t at = rest.find('#');
                if (at == std::string_view::npos)
                    return false;
                head = rest.substr(0, at);
                rest.remove_prefix(at + 1);
                return true;
            };
            if (!cut(project))
                project = rest;
            else if (!cut(extra1))
                extra1 = rest;
            else if (!cut(extra2))
                extra2 = rest;
            else
                extra3 = rest;
            if (code[0] == 'A') {
                order = project;
                project = {};
            }
            running = Copy(project, FRunPos, FRunLength);
        }
        const std::string_view year = Copy(project, FYear, 2);

        const TMoment recorded = MomentOf(b.Start);
        TMoment start{}, end{};
        int breakMinutes = 0;
        if (TFastLineTimes::Applies(b.Start) && TFastLineTimes::Applies(b.Ende)) {
            const TFastLineTimes::TTimes times = FTimes.Of(b, recorded, MomentOf(b.Ende));
            start = times.Start;
            end = times.Ende;
            breakMinutes = times.BreakMinutes;
        } else {
            const TLineTimes times = FallbackLineTimes(b);
            start = MomentOf(times.Start);
            end = MomentOf(times.Ende);
            breakMinutes = times.BreakMinutes;
        }
        if (b.Text.empty())
            b.Text = "Scannerzeit";
        const std::string& costCentre = CostCentre(b);

        Date(b.Start, recorded.Day);
        FLine += ';';
        Number(b.Personalnummer, 0);
        FLine += ';';
        Field(running);
        Field(year);
        FLine += ';';
        Field(order);
        FLine += ';';
        Time(start.Ms);
        FLine += ';';
        Time(end.Ms);
        FLine += ";;;";
        Number(breakMinutes, 0);
        FLine += ";;";
        Field(wage);
        FLine += ';';
        Field(b.Text.str());
        FLine += ';';
        Field(extra1);
        FLine += ';';
        Field(extra2);
        FLine += ';';
        Field(extra3);
        FLine += ";;";
        Field(costCentre);
        return true;
    }

    const std::string& FFormat;
    const int FYear;
    const char FTimeSeparator;
    int FRunPos = 0;
    int FRunLength = 0;
    const TFastLineTimes FTimes;
    std::string FLine;
    bool FAscii = true;
    int64_t FDay = 0;
    std::string FDayDigits;
    bool FHasCostCentre = false;
    std::string FCostCentreOf;
    std::string FCostCentre;
};

} // namespace

int ExportBookings(TzeProjektBuchungslist* List, TStream& F, const std::function<void()>& CloseFile,
                   const std::string& Format)
{
    std::vector<TzeProjektBuchung*> exported;
    std::vector<TzeProjektBuchung*> textless;
    // The first and last marks, set by the walk below as it passes each booking.
    std::vector<uint8_t> marks;
    size_t marked = 0;
    try {
        if (List) {
            const std::vector<TObject*>& items = List->List();
            if (RoundFirstAndLast.Enabled)
                marks = FirstAndLastFlags(*List);

            const bool dontExportToday = CoreSettings().DontExportToday();
            const TDateTime today = Date();
            TLineWriter lines(Format);
            std::string buffer;
            constexpr size_t chunk = 64 * 1024;
            for (size_t i = 0; i < items.size(); ++i) {
                if (i + PrefetchAhead < items.size() && items[i + PrefetchAhead])
                    PrefetchBooking(items[i + PrefetchAhead]);
                auto* b = static_cast<TzeProjektBuchung*>(items[i]);
                if (!marks.empty()) {
                    SetFirstAndLast(b, marks[i]);
                    marked = i + 1;
                }
                if (!b || b->ExportedAt != 0 || b->IsFaulty())
                    continue;
                if (dontExportToday && !(DateOf(b->RecordedStart) < today))
                    continue;
                if (b->Text.empty())
                    textless.push_back(b);
                lines.Append(*b, buffer);
                buffer += "\r\n";
                exported.push_back(b);
                if (buffer.size() >= chunk) {
                    F.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
                    buffer.clear();
                }
            }
            if (!buffer.empty())
                F.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
        }
        CloseFile();
    } catch (...) {
        // Nothing of a failed export stays with the bookings; the marks are
        // all set, as when they are set before the walk.
        for (TzeProjektBuchung* b : textless)
            b->Text.clear();
        if (!marks.empty())
            for (size_t i = marked; i < List->List().size(); ++i)
                SetFirstAndLast(List->List()[i], marks[i]);
        throw;
    }
    // Each booking gets the moment of its own stamp.
    for (size_t i = 0; i < exported.size(); ++i) {
        if (i + 2 * PrefetchAhead < exported.size())
            PrefetchBooking(exported[i + 2 * PrefetchAhead]);
        exported[i]->SetExportedAt(Now());
    }
    return static_cast<int>(exported.size());
}

int ExportBookings(TzeProjektBuchungslist* List, const std::string& FileName, const std::string& Format)
{
    auto fileError = [&FileName](const Exception& e) {
        return EInOutError("Die Exportdatei \"" + FileName + "\" konnte nicht geschrieben werden. " + e.Message(), 0);
    };
    std::unique_ptr<TSafeFileWriter> writer;
    try {
        writer = std::make_unique<TSafeFileWriter>(FileName);
    } catch (const EStreamError& e) {
        throw fileError(e);
    }
    // Dropped uncommitted (a failure), the writer removes its temporary file.
    try {
        return ExportBookings(
            List, writer->Stream(), [&writer] { writer->Commit(); }, Format);
    } catch (const EStreamError& e) {
        throw fileError(e);
    }
}
