#pragma once
// The booking builder: replays every scan of ScanList and merges the project
// bookings it makes into a booking list. A rebuild is repeatable: bookings the
// list already holds keep their values (corrections, export stamps), open ones
// are taken out first and made again from the scans.

#include "core/zetypes.h"

#include <cstdint>
#include <string>

// One employee's current work during a rebuild.
class TzeHelpItem : public TzeBase {
public:
    TzeHelpItem(int32_t Personalnummer, std::string ScannerId, std::string ProjectCode, TDateTime Start,
                std::string BadgeSuffix, std::string Kostenstelle);

    std::string ScannerId;      // scanner the item was started on
    int32_t Personalnummer = -1; // -1 when no employee is known
    TDateTime Start = 0;        // start of the current project, or the badge scan's time
    std::string ProjectCode;    // empty while no project was scanned
    std::string Kostenstelle;   // cost centre of the following bookings
    std::string BadgeSuffix;    // wage type after the badge's "$", without it
};

// The help items of one rebuild; owns them.
class TzeHelpList : public TzeBase {
public:
    TzeHelpItem* Item(int index) const { return ItemAs<TzeHelpItem>(index); }
    TzeHelpItem* FindByPersonalnummer(int32_t Personalnummer) const;
    // Compares the scanner id byte for byte.
    TzeHelpItem* FindByScannerId(const std::string& ScannerId) const;
};

// The number of the last badge scan read from one scanner during a rebuild.
class TScanMa : public TQelPersistent {
public:
    TScanMa(int32_t Personalnummer, std::string ScannerId)
        : Personalnummer(Personalnummer), ScannerId(std::move(ScannerId)) {}

    int32_t Personalnummer;
    std::string ScannerId;
};

// The badge records of one rebuild; owns them.
class TScnList : public TQelPersistent {
public:
    // Compares the scanner id byte for byte.
    TScanMa* FindByScannerId(const std::string& ScannerId) const;
};

// The employee of the first personalised scanner of List with that id (byte
// for byte); -1 when there is none or List is unset.
int32_t PersonalnummerForScanner(const TzePersonalScannerList* List, const std::string& ScannerId);

// Rebuilds the bookings of List from every scan of ScanList (the scanners of
// PersonalScannerList name their employees). Unset global lists count as empty.
// A badge scan whose number is not a decimal 32-bit integer is passed over.
// A listed booking whose employee was changed stays the booking of its scans:
// a new booking that the scans make at its scanner and recorded start, and
// that it alone can stand for, is not added (on the scanner id the terminals
// share, only when it holds every other value the scans give).
//
// Two rules keep an employee's hours whole: what a badge or cost-centre scan
// hands on to the next scan stays on its scanner (a scan of another scanner
// looks its employee up afresh), and a project scanned again less than two
// seconds after the current project's start makes no booking of its own (the
// later scan's code and time take the place of the earlier). Scans up to
// SoundRulesSince are replayed without them, as the bookings of a list saved
// before these rules were built, so that no such day gets its bookings twice.
void BuildBookings(TzeProjektBuchungslist* List);

// The moment up to which scans are replayed without the two rules above; 0
// (the initial value) applies them to every scan.
extern TDateTime SoundRulesSince;
