#pragma once
// The export's plain procedures, the reference the comparison tests check the
// program's export by (core/zeexport.cpp, which holds the one path the program
// runs). Each follows the rule step by step, as slowly as it reads.

#include "core/zetypes.h"

#include <functional>
#include <string>

class TStream;

namespace reference {

// Sets IsFirstOfDay and IsLastOfDay of every booking of List, judged against
// all bookings of List (exported, faulty and open ones included): the list's
// bookings sorted by CompareByEmployeeAndDay, then each booking compared with
// every other booking of its employee. First when none starts earlier on the
// calendar day of its start, last when none ends later on the day of its end.
void MarkFirstAndLast(const TQelPersistent& List);

// ExportBookings into a stream (core/zeexport.h) with the marks set first by
// MarkFirstAndLast above and every line built by BuildExportLine and converted
// to Windows-1252 on its own; the same bytes, stamps, marks and failures.
int ExportBookingsOneByOne(TzeProjektBuchungslist* List, TStream& F, const std::function<void()>& CloseFile,
                           const std::string& Format);

} // namespace reference
