#include "core/zeexport.h"

#include "core/CoreSettings.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

TBreakTable BreakTable;
TCoreTime CoreTime;
TRoundFirstAndLast RoundFirstAndLast;

namespace {

constexpr int MSecsPerMinute = 60000;
constexpr int MinutesPerDay = 24 * 60;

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

void MarkFirstAndLast(const TQelPersistent& List)
{
    // Sorted by employee and day of the start, each employee's bookings form
    // one run and each day's starts a run within it: the earliest start of a
    // run is known after one walk, and so is the latest end per day of the end.
    // Every key is computed once per booking; the order within a run does not
    // matter.
    struct TItem {
        int32_t Number;
        int64_t Day;      // of the start
        int StartMs;      // of the day
        int64_t EndDay;
        int EndMs;
        TzeProjektBuchung* Booking;
    };
    std::vector<TItem> sorted;
    sorted.reserve(List.List().size());
    for (TObject* obj : List.List())
        if (obj) {
            auto* b = static_cast<TzeProjektBuchung*>(obj);
            sorted.push_back({b->Personalnummer, DayNumber(b->Start), MillisecondOfTheDay(b->Start), DayNumber(b->Ende),
                              MillisecondOfTheDay(b->Ende), b});
        }
    std::sort(sorted.begin(), sorted.end(), [](const TItem& a, const TItem& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Day < b.Day;
    });

    std::unordered_map<int64_t, int> latestEnd; // day of the end -> latest millisecond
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
                sorted[i].Booking->IsFirstOfDay = sorted[i].StartMs == earliest;
            dayBegin = dayEnd;
        }

        latestEnd.clear();
        for (size_t i = employeeBegin; i < employeeEnd; ++i) {
            auto [it, added] = latestEnd.emplace(sorted[i].EndDay, sorted[i].EndMs);
            if (!added && sorted[i].EndMs > it->second)
                it->second = sorted[i].EndMs;
        }
        for (size_t i = employeeBegin; i < employeeEnd; ++i)
            sorted[i].Booking->IsLastOfDay = sorted[i].EndMs == latestEnd.at(sorted[i].EndDay);
        employeeBegin = employeeEnd;
    }
}

std::string BuildExportLine(TzeProjektBuchung& b, const std::string& Format)
{
    std::string projectNumber, orderNumber, extra1, extra2, extra3, wageType, runningNumber;
    b.ParseProjectCode(Format, projectNumber, orderNumber, extra1, extra2, extra3, wageType, runningNumber);

    const int jj = Utf8Pos("jj", Format);
    if (jj == 0)
        throw Exception("ungültigs Projektnummernformat (kein jj enthalten)");
    const std::string year = Utf8Copy(projectNumber, jj, 2);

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

    w = DayOfTheWeek(s);
    const TDateTime startTime = TimeOf(s);
    const TDateTime endTime = TimeOf(e);
    int breakMinutes = 0;
    for (int n = 1; n <= 3; ++n) {
        const TBreakEntry& br = BreakTable[w][n];
        if (br.Enabled && br.Start >= startTime && br.Ende <= endTime)
            breakMinutes += BreakMinutes(br);
    }

    if (b.Text.empty())
        b.Text = "Scannerzeit";

    std::string costCentre = b.Kostenstelle;
    // A booking without a cost centre names none, even when the package lists
    // one without a name.
    if (CostCentreList && !b.Kostenstelle.empty()) {
        const TKst* kst = CostCentreList->FindByName(b.Kostenstelle);
        if (!kst)
            kst = CostCentreList->FindByNumber(b.Kostenstelle);
        if (kst)
            costCentre = kst->PaddedNumber();
    }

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

int ExportBookings(TzeProjektBuchungslist* List, TStream& F, const std::function<void()>& CloseFile,
                   const std::string& Format)
{
    std::vector<TzeProjektBuchung*> exported;
    std::vector<TzeProjektBuchung*> textless;
    try {
        if (List) {
            if (RoundFirstAndLast.Enabled)
                MarkFirstAndLast(*List);

            const bool dontExportToday = CoreSettings().DontExportToday();
            const TDateTime today = Date();
            std::string buffer;
            constexpr size_t chunk = 64 * 1024;
            for (TObject* obj : List->List()) {
                auto* b = static_cast<TzeProjektBuchung*>(obj);
                if (!b || b->ExportedAt != 0 || b->IsFaulty())
                    continue;
                if (dontExportToday && !(DateOf(b->RecordedStart) < today))
                    continue;
                if (b->Text.empty())
                    textless.push_back(b);
                buffer += Utf8ToCp1252(BuildExportLine(*b, Format));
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
        // Nothing of a failed export stays with the bookings.
        for (TzeProjektBuchung* b : textless)
            b->Text.clear();
        throw;
    }
    for (TzeProjektBuchung* b : exported)
        b->SetExportedAt(Now());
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
