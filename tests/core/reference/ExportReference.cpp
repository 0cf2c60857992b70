/*
 * Reference versions of marking the first and last booking of a day and of exporting into a
 * stream. MarkFirstAndLast sorts only a copy of the pointers, so the list keeps its order.
 * ExportBookingsOneByOne calls it first when RoundFirstAndLast is enabled. It then writes one
 * Windows-1252 line per exportable booking, closes the file, and stamps the written bookings only
 * after closing returns.
 */
#include "tests/core/reference/ExportReference.h"

#include "core/CoreSettings.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace reference {

void MarkFirstAndLast(const TQelPersistent& List)
{
    // Empty entries are left out of the sorted pointers.
    std::vector<TzeProjektBuchung*> sorted;
    for (TObject* item : List.List())
        if (item)
            sorted.push_back(static_cast<TzeProjektBuchung*>(item));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](TzeProjektBuchung* a, TzeProjektBuchung* b) { return CompareByEmployeeAndDay(a, b) < 0; });

    size_t employeeBegin = 0;
    // Each pass takes a run of consecutive bookings with one personnel number and compares each
    // with every other. The strict comparisons mean no booking counts against itself. Example: of
    // bookings starting 08:00 and 10:00 on one day, only the 08:00 one is first.
    while (employeeBegin < sorted.size()) {
        size_t employeeEnd = employeeBegin;
        while (employeeEnd < sorted.size() && sorted[employeeEnd]->Personalnummer == sorted[employeeBegin]->Personalnummer)
            ++employeeEnd;
        for (size_t i = employeeBegin; i < employeeEnd; ++i) {
            TzeProjektBuchung& b = *sorted[i];
            bool hasEarlierStart = false, hasLaterEnd = false;
            for (size_t k = employeeBegin; k < employeeEnd; ++k) {
                const TzeProjektBuchung& o = *sorted[k];
                if (DayNumber(o.Start) == DayNumber(b.Start) && MillisecondOfTheDay(o.Start) < MillisecondOfTheDay(b.Start))
                    hasEarlierStart = true;
                if (DayNumber(o.Ende) == DayNumber(b.Ende) && MillisecondOfTheDay(o.Ende) > MillisecondOfTheDay(b.Ende))
                    hasLaterEnd = true;
            }
            b.IsFirstOfDay = !hasEarlierStart;
            b.IsLastOfDay = !hasLaterEnd;
        }
        employeeBegin = employeeEnd;
    }
}

int ExportBookingsOneByOne(TzeProjektBuchungslist* List, TStream& F, const std::function<void()>& CloseFile,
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
            // The program writes its lines in pieces of 64 KiB; so a failure
            // leaves the same bytes written.
            std::string buffer;
            constexpr size_t chunk = 64 * 1024;
            for (TObject* item : List->List()) {
                auto* b = static_cast<TzeProjektBuchung*>(item);
                // Empty entries, stamped and faulty bookings are skipped; with DontExportToday
                // set, so is any booking recorded today or later.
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
        // The file is closed even for a null list. A failure in writing or closing clears the text
        // of the bookings that came without one, stamps none and passes the failure on.
        CloseFile();
    } catch (...) {
        for (TzeProjektBuchung* b : textless)
            b->Text.clear();
        throw;
    }
    // Only after closing succeeds does each written booking get its stamp; the count of written
    // lines is returned.
    for (TzeProjektBuchung* b : exported)
        b->SetExportedAt(Now());
    return static_cast<int>(exported.size());
}

} // namespace reference
