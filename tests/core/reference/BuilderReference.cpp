/*
 * Rebuilds the booking list from the global scans in plain steps. Run takes every open booking out
 * of the list and keeps the first of each employee as a help item. It then replays each scan of
 * ScanList: badges select or make help items, project scans end an item's running project and
 * start the next, end scans close and free an item, and cost-centre scans set its cost centre.
 * Each finished stretch goes in through AddBooking, whatever still runs at the end is booked open,
 * and new bookings that only repeat a booking whose employee was changed by hand are removed
 * again.
 */
#include "tests/core/reference/BuilderReference.h"

#include "core/zebuilder.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace reference {

namespace {

// One rebuild, each step as the rule reads.
class TPlainBuilder {
public:
    // The builder changes the caller's list in place; help items, badges and the record of what
    // Book did live for one Run only.
    explicit TPlainBuilder(TzeProjektBuchungslist* list) : FList(list) {}

    // The order of the phases matters: open bookings become help items before the scans are
    // replayed, so an end among the scans can close them. The check on changed employees runs
    // last, when FAdded and FMade hold everything the replay made.
    void Run()
    {
        // Empty entries (left by a damaged file) are dropped first.
        if (std::find(FList->List().begin(), FList->List().end(), nullptr) != FList->List().end()) {
            // Reached only when an empty entry exists: the list gets its entries in the same order
            // without the empty ones, because every later step casts and reads each entry.
            std::vector<TObject*> items;
            for (TObject* obj : FList->List())
                if (obj)
                    items.push_back(obj);
            FList->Assign(std::move(items));
        }
        // Every open booking (end 0) leaves the list. The first open booking of each employee in
        // list order becomes that employee's help item, with its recorded start as start and its
        // code, scanner and cost centre, but no text. Later open bookings of the same employee
        // simply go. Example: open bookings of 100 recorded at 08:00 and 09:00 leave one help item
        // starting at 08:00.
        FList->DeleteWhere([this](TObject* item, int) {
            auto* b = static_cast<TzeProjektBuchung*>(item);
            if (b->Ende != 0)
                return false;
            if (!FHelp.FindByPersonalnummer(b->Personalnummer))
                FHelp.Add(new TzeHelpItem(b->Personalnummer, b->ScannerId, b->ProjectCode, b->RecordedStart,
                                          std::string(), b->Kostenstelle));
            return true;
        });

        // Nothing is selected before the first scan; without a ScanList only the help items are
        // booked.
        FCurrent = nullptr;
        if (ScanList)
            for (TObject* obj : ScanList->List())
                if (obj)
                    InterpretScan(*static_cast<TzeScan*>(obj));
        // What still runs after the last scan is booked open on the help item's own scanner, even
        // with no project code yet, so a badge alone gives a booking with an empty code.
        for (TObject* obj : FHelp.List())
            if (obj) {
                const auto& h = *static_cast<TzeHelpItem*>(obj);
                Book(h, h.ScannerId, 0, std::string());
            }
        KeepChangedEmployees();
    }

private:
    // AddBooking returns the index of the booking with this key, and only a grown count means a
    // booking was inserted; only those enter FAdded. FMade gets the key in every case, so an
    // existing booking at a key of these scans is never taken for a changed one. The item's start
    // serves as both recorded start and start.
    void Book(const TzeHelpItem& h, const std::string& ScannerId, TDateTime Ende, const std::string& Text)
    {
        const int before = FList->Count();
        const int at =
            AddBooking(FList, h.Personalnummer, ScannerId, h.ProjectCode, h.Start, h.Start, Ende, Text, h.Kostenstelle);
        if (FList->Count() > before)
            FAdded.push_back(FList->Booking(at));
        FMade.push_back({h.Start, h.Personalnummer});
    }

    // A new booking is dropped when the list holds, at its scanner and
    // recorded start, no other new booking and exactly one booking whose key
    // the scans did not make, of a known employee; on the terminals' shared
    // id (and the empty one) only when that booking holds every value the
    // scans give. All are decided before any is dropped.
    void KeepChangedEmployees()
    {
        auto isNew = [this](const TzeProjektBuchung* b) {
            return std::find(FAdded.begin(), FAdded.end(), b) != FAdded.end();
        };
        // made: whether any key of this run matches the booking by CompareBookingKey, that is by
        // two-second step of the recorded start and by personnel number.
        auto made = [this](const TzeProjektBuchung& b) {
            return std::any_of(FMade.begin(), FMade.end(), [&b](const TMadeKey& k) {
                return CompareBookingKey(k.RecordedStart, k.Personalnummer, b) == 0;
            });
        };
        std::vector<TzeProjektBuchung*> drop;
        for (TzeProjektBuchung* n : FAdded) {
            int newOnes = 0;
            std::vector<const TzeProjektBuchung*> listed;
            // Unlike made, this gathering compares the recorded start exactly and the scanner id
            // too; the new booking itself is among those counted.
            for (TObject* obj : FList->List()) {
                const auto* b = static_cast<const TzeProjektBuchung*>(obj);
                if (b->RecordedStart != n->RecordedStart || b->ScannerId != n->ScannerId)
                    continue;
                if (isNew(b))
                    ++newOnes;
                else if (!made(*b))
                    listed.push_back(b);
            }
            // Example: employee 100 changed to 150, then rebuilt: the new booking of 100 is the
            // only new one at its scanner and moment, and 150 is the only one no scan made, so the
            // new one is dropped. Had a second booking of that moment been changed, two new ones
            // would keep each other. A listed booking numbered 0 or below never stands for the new
            // one.
            if (newOnes != 1 || listed.size() != 1 || listed[0]->Personalnummer <= 0)
                continue;
            const TzeProjektBuchung& m = *listed[0];
            // On the shared ids the single listed booking must agree in code, start, end, text and
            // cost centre; a changed end, for example, keeps the new booking beside it.
            const bool shared = n->ScannerId.empty() || n->ScannerId == "manual";
            if (!shared || (m.ProjectCode == n->ProjectCode && m.Start == n->Start && m.Ende == n->Ende &&
                            m.Text == n->Text && m.Kostenstelle == n->Kostenstelle))
                drop.push_back(n);
        }
        FList->DeleteWhere(
            [&drop](TObject* item, int) { return std::find(drop.begin(), drop.end(), item) != drop.end(); });
    }

    // Only the exact type "Code 128" counts ("code 128" does not), and empty data is skipped.
    // Under the new rules (scan strictly later than SoundRulesSince) a scan on another scanner
    // than the one FCurrent was chosen on drops that choice. The selection is therefore not
    // carried to the next scan of a different scanner. FCurrentScanner is noted only when the
    // handler leaves an item selected.
    void InterpretScan(const TzeScan& scan)
    {
        if (scan.CodeType != "Code 128" || scan.Data.empty())
            return;
        FNewRules = scan.Time > SoundRulesSince;
        if (FNewRules && FCurrent && scan.ScannerId != FCurrentScanner)
            FCurrent = nullptr;
        Kind(scan);
        if (FCurrent)
            FCurrentScanner = scan.ScannerId;
    }

    void Kind(const TzeScan& scan)
    {
        // Dispatch on the first character in either case. A and P both start projects, which need
        // at least one character after the letter, so "P" alone is ignored, as is "X12".
        switch (scan.Data[0]) {
        case 'M':
        case 'm':
            BadgeScan(scan);
            break;
        case 'A':
        case 'a':
        case 'P':
        case 'p':
            if (scan.Data.size() >= 2)
                ProjectScan(scan);
            break;
        case 'E':
        case 'e':
            EndScan(scan);
            break;
        case 'K':
        case 'k':
            CostCentreScan(scan);
            break;
        default:
            break;
        }
    }

    // The number runs from the second character to the first '$' and the wage-type suffix follows
    // it: "M100$005" gives 100 and "005". A number TryStrToInt rejects ("Mabc", "M", "M12x", one
    // too large) leaves everything unchanged. An employee with a help item has it selected.
    // Otherwise a new item starts at the badge time with the suffix and no code, and nothing stays
    // selected, so the next scan reaches it through LookUp.
    void BadgeScan(const TzeScan& scan)
    {
        const size_t dollar = scan.Data.find('$');
        const std::string number = dollar == std::string::npos ? scan.Data.substr(1) : scan.Data.substr(1, dollar - 1);
        const std::string suffix = dollar == std::string::npos ? std::string() : scan.Data.substr(dollar + 1);
        int32_t n = 0;
        if (!TryStrToInt(number, n))
            return;
        TScanMa* badge = FBadges.FindByScannerId(scan.ScannerId);
        if (!badge) {
            badge = new TScanMa(n, scan.ScannerId);
            FBadges.Add(badge);
        }
        badge->Personalnummer = n;
        FCurrent = FHelp.FindByPersonalnummer(n);
        if (!FCurrent)
            FHelp.Add(new TzeHelpItem(n, scan.ScannerId, std::string(), scan.Time, suffix, std::string()));
    }

    // Steps 2 to 4 of looking up the employee, from n of step 1.
    void LookUp(const TzeScan& scan, int32_t n)
    {
        // Without a personalised number, the last badge read on this scanner gives one. A number
        // of 0 or more selects that employee's help item, and failing that a help item of this
        // scanner is taken. FNumber keeps the number used, -1 when none was found.
        if (n < 0)
            if (const TScanMa* badge = FBadges.FindByScannerId(scan.ScannerId))
                n = badge->Personalnummer;
        if (n >= 0)
            FCurrent = FHelp.FindByPersonalnummer(n);
        if (!FCurrent)
            FCurrent = FHelp.FindByScannerId(scan.ScannerId);
        FNumber = n;
    }

    // A personalised scanner's number overrides a selection made by a badge. When no help item is
    // found, one is made for FNumber, so a project on an unlisted scanner with no badge is booked
    // to -1.
    void ProjectScan(const TzeScan& scan)
    {
        const int32_t n = PersonalnummerForScanner(PersonalScannerList, scan.ScannerId);
        if (n != -1)
            FCurrent = nullptr;
        if (!FCurrent) {
            LookUp(scan, n);
            if (!FCurrent) {
                FCurrent = new TzeHelpItem(FNumber, scan.ScannerId, std::string(), scan.Time, std::string(),
                                           std::string());
                FHelp.Add(FCurrent);
            }
        }
        TzeHelpItem& h = *FCurrent;
        // Within two seconds of the running project's start: the day and
        // millisecond of each time, as DecodeDateTime splits them.
        const int64_t scanMs = DayNumber(scan.Time) * 86400000 + MillisecondOfTheDay(scan.Time);
        const int64_t startMs = DayNumber(h.Start) * 86400000 + MillisecondOfTheDay(h.Start);
        // Example: a project started at 12:30:00 and a scan at 12:30:01 are 1000 ms apart, a
        // repeat; at 12:30:02 the 2000 ms are no longer below the limit and the scan is a change.
        // A repeat books nothing, and the item just takes the newer code and start. Under the old
        // rules nothing is a repeat.
        const bool repeated = FNewRules && scanMs >= startMs && scanMs - startMs < 2000;
        // A running project with a code is booked unless the scan repeats it. On another day it
        // stays open, so a project not ended overnight is not closed by the next day's scan. On
        // the same day it ends at the scan if it began earlier. The scan's text goes onto the
        // booking it ends.
        if (!h.ProjectCode.empty() && !repeated) {
            if (DayNumber(scan.Time) != DayNumber(h.Start))
                Book(h, scan.ScannerId, 0, scan.Text);
            else if (h.Start < scan.Time)
                Book(h, scan.ScannerId, scan.Time, scan.Text);
        }
        // With suffix "005", "P4711/15" becomes "P4711/15$005", while "P4712/15$7" keeps its own.
        h.ProjectCode = scan.Data;
        if (!h.BadgeSuffix.empty() && scan.Data.find('$') == std::string::npos)
            h.ProjectCode += "$" + h.BadgeSuffix;
        h.Start = scan.Time;
        // Nothing stays selected, so the next scan looks its employee up again.
        FCurrent = nullptr;
    }

    // An end that finds no help item is ignored. A running project ends at the scan's time on the
    // end scan's scanner with its text, and the item is then removed and freed, even one holding
    // only a badge. FCurrent is cleared before the free so it never points at freed memory.
    void EndScan(const TzeScan& scan)
    {
        LookUp(scan, PersonalnummerForScanner(PersonalScannerList, scan.ScannerId));
        if (!FCurrent)
            return;
        TzeHelpItem* h = FCurrent;
        if (!h->ProjectCode.empty())
            Book(*h, scan.ScannerId, scan.Time, scan.Text);
        FCurrent = nullptr;
        FHelp.RemoveAndFree(h);
    }

    // "KLager" gives "Lager" to the selected item; Book passes it on, so the running project and
    // every later one carry it. The item stays selected, and InterpretScan then notes this
    // scanner.
    void CostCentreScan(const TzeScan& scan)
    {
        LookUp(scan, PersonalnummerForScanner(PersonalScannerList, scan.ScannerId));
        if (FCurrent)
            FCurrent->Kostenstelle = scan.Data.substr(1);
    }

    // The key of each Book call, in the form CompareBookingKey takes.
    struct TMadeKey {
        TDateTime RecordedStart;
        int32_t Personalnummer;
    };
    TzeProjektBuchungslist* FList;
    // Help items of the employees at work; a negative number may be held by several at once.
    TzeHelpList FHelp;
    TScnList FBadges;
    TzeHelpItem* FCurrent = nullptr;
    std::string FCurrentScanner; // the scanner of the scan after which FCurrent was last set
    bool FNewRules = true;
    int32_t FNumber = -1;                 // n after the last LookUp
    std::vector<TzeProjektBuchung*> FAdded; // the bookings AddBooking inserted
    std::vector<TMadeKey> FMade;          // every key made
};

} // namespace

// Builds into List from the global ScanList and PersonalScannerList; a null List does nothing.
void BuildBookingsOneByOne(TzeProjektBuchungslist* List)
{
    if (!List)
        return;
    TPlainBuilder builder(List);
    builder.Run();
}

} // namespace reference
