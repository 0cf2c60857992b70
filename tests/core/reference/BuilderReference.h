#pragma once
// The booking builder's plain procedure, the reference the comparison tests
// check the program's builder by (core/zebuilder.cpp, which holds the one path
// the program runs). It follows the rule step by step, as slowly as it reads.

#include "core/zetypes.h"

namespace reference {

// BuildBookings (core/zebuilder.h) by the plain procedure: every search a walk
// over its list (TzeHelpList, TScnList, PersonalnummerForScanner), every new
// booking inserted through AddBooking as it is made, and the bookings whose
// employee was changed kept by comparing each new booking with the whole
// list. The same list as BuildBookings, slower on long lists.
void BuildBookingsOneByOne(TzeProjektBuchungslist* List);

} // namespace reference
