#pragma once
// The export to the payroll package: one line of 17 ";"-separated fields per
// exportable booking, shaped by the core working time, the rounding of each
// employee's first and last booking of a day and the break table. When the
// rounding of the first and last booking is on, the export sets each booking's
// IsFirstOfDay and IsLastOfDay first (all bookings of the list, exported,
// faulty and open ones included): first when no booking of the employee starts
// earlier on the day of its start, last when none ends later on the day of its
// end. How the export forms a line, and which path runs: zeexport.cpp.

#include "core/zetypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class TStream;

// An array indexed from Low to High, as the settings records count weekdays
// (1 = Monday .. 7 = Sunday) and breaks (1 .. 3). An index outside raises
// std::out_of_range.
template <class T, int Low, int High>
struct TRangeArray {
    std::array<T, High - Low + 1> Items{};

    T& operator[](int index) { return Items.at(static_cast<size_t>(index - Low)); }
    const T& operator[](int index) const { return Items.at(static_cast<size_t>(index - Low)); }
};

// One break of a weekday; Start and Ende are times of day (date part 0).
struct TBreakEntry {
    bool Enabled = false;
    TDateTime Start = 0;
    TDateTime Ende = 0;
};

using TDayBreaks = TRangeArray<TBreakEntry, 1, 3>;
using TBreakTable = TRangeArray<TDayBreaks, 1, 7>;

struct TCoreTime {
    bool Enabled = false;
    TRangeArray<TDateTime, 1, 7> Beginn{}; // only the time of day is used
    TRangeArray<TDateTime, 1, 7> Ende{};
    int32_t Karenz = 5;  // grace in minutes
    bool Runden = false; // snap times within the grace to the core start and end
};

struct TRoundFirstAndLast {
    bool Enabled = false;
    int32_t RoundToStart = 2; // step index of the first booking's start (0..4)
    int32_t KarenzzeitStart = 5;
    int32_t RoundToStop = 2; // step index of the last booking's end (0..4)
    int32_t KarenzzeitStop = 5;
};

// The settings of the export; filled from the settings file and the settings tabs.
extern TBreakTable BreakTable;
extern TCoreTime CoreTime;
extern TRoundFirstAndLast RoundFirstAndLast;

// One minute in the rules above: a little more than 1/1440, so that a time
// exactly K minutes from a limit lies within a grace of K minutes.
inline constexpr TDateTime ExportMinute = 0.0006944444461821631;

// Rounds t to the minute: seconds above 30 raise the minute, seconds of 30 and
// less and the milliseconds are dropped. A time from 23:59:31 on becomes 00:00
// of the following day.
TDateTime RoundToMinute(TDateTime t);

// The rounding step around t (t rounded to the minute as above) for step index
// 0 (hour), 1 (half hour), 2 (quarter), 3 (10 minutes) or 4 (5 minutes); both
// bounds are times of day, and a ceiling at the end of the day is 24:00, the
// time value 1.0. Another index raises Exception "unbekannter Index für
// Zeitrundung erste/letzte Buchung".
void GetRoundingBounds(TDateTime t, int32_t step, TDateTime& floor, TDateTime& ceiling);

// Personnel number, then the whole-day part of Start; negative when a goes first.
int CompareByEmployeeAndDay(TObject* a, TObject* b);

// The export line of booking b by project-number format Format (UTF-8, without
// the line break). Sets an empty booking text to "Scannerzeit". The export's
// fallback for a booking whose project code is not plain ASCII. Raises the
// format exceptions of ParseProjectCode, "ungültigs Projektnummernformat (kein
// jj enthalten)" and the rounding index exception.
std::string BuildExportLine(TzeProjektBuchung& b, const std::string& Format);

// Writes the line of every exportable booking of List (not exported, not
// faulty, and with "Aktuellen Tag nicht exportieren" recorded before today),
// in list order, to F in Windows-1252 with CR LF (written in pieces of 64 KiB
// of whole lines), then calls CloseFile, which must close the file and raise
// when that fails. Only then is each exported booking stamped with Now (one Now
// per booking). When anything raises, no booking is stamped, the texts set to
// "Scannerzeit" are emptied again, the first and last marks are all set (when
// their rounding is on), and the exception passes on.
// Returns the number of bookings exported.
int ExportBookings(TzeProjektBuchungslist* List, TStream& F, const std::function<void()>& CloseFile,
                   const std::string& Format);

// The export into the file FileName, written through a temporary file that
// replaces it once it is complete and closed. On failure nothing is stamped,
// no half-written file remains, FileName keeps what it held, and the
// exception passes on (failures of the file itself as EInOutError naming it).
int ExportBookings(TzeProjektBuchungslist* List, const std::string& FileName, const std::string& Format);
