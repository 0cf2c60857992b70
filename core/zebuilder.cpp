#include "core/zebuilder.h"

#include "platform/DateTime.h"
#include "platform/Text.h"

#include <cstdint>

TzeHelpItem::TzeHelpItem(int32_t Personalnummer, std::string ScannerId, std::string ProjectCode, TDateTime Start,
                         std::string BadgeSuffix, std::string Kostenstelle)
    : ScannerId(std::move(ScannerId)),
      Personalnummer(Personalnummer),
      Start(Start),
      ProjectCode(std::move(ProjectCode)),
      Kostenstelle(std::move(Kostenstelle)),
      BadgeSuffix(std::move(BadgeSuffix))
{
}

namespace {

// The first non-empty item of list, taken as T, for which pred holds.
template <class T, class Pred>
T* FirstOf(const TQelPersistent& list, Pred pred)
{
    for (TObject* obj : list.List())
        if (obj && pred(*static_cast<T*>(obj)))
            return static_cast<T*>(obj);
    return nullptr;
}

} // namespace

TzeHelpItem* TzeHelpList::FindByPersonalnummer(int32_t Personalnummer) const
{
    return FirstOf<TzeHelpItem>(*this, [=](const TzeHelpItem& item) { return item.Personalnummer == Personalnummer; });
}

TzeHelpItem* TzeHelpList::FindByScannerId(const std::string& ScannerId) const
{
    return FirstOf<TzeHelpItem>(*this, [&](const TzeHelpItem& item) { return item.ScannerId == ScannerId; });
}

TScanMa* TScnList::FindByScannerId(const std::string& ScannerId) const
{
    return FirstOf<TScanMa>(*this, [&](const TScanMa& rec) { return rec.ScannerId == ScannerId; });
}

int32_t PersonalnummerForScanner(const TzePersonalScannerList* List, const std::string& ScannerId)
{
    if (!List)
        return -1;
    const auto* scanner =
        FirstOf<TzePersonalScanner>(*List, [&](const TzePersonalScanner& s) { return s.ScannerId == ScannerId; });
    return scanner ? scanner->Personalnummer : -1;
}

namespace {

const char* const BookingCodeType = "Code 128";

bool SameDay(TDateTime a, TDateTime b)
{
    return DayNumber(a) == DayNumber(b);
}

// The state of one rebuild.
class TBookingBuilder {
public:
    explicit TBookingBuilder(TzeProjektBuchungslist* list) : FList(list) {}

    void Run()
    {
        // Empty entries (left by a damaged file) hold nothing; dropping them
        // keeps the list searchable by key.
        for (int i = FList->Count() - 1; i >= 0; --i)
            if (!FList->Items(i))
                FList->Delete(i);
        FList->DeleteWhere(
            [this](TObject* item, int) { return TakeOpenBooking(static_cast<TzeProjektBuchung*>(item)); });

        CurrentHelpItem = nullptr;
        if (ScanList)
            for (TObject* obj : ScanList->List())
                if (obj)
                    InterpretScan(*static_cast<TzeScan*>(obj));

        for (TObject* obj : FHelp.List())
            if (obj)
                FlushHelpItem(*static_cast<TzeHelpItem*>(obj));
    }

private:
    // Takes an open booking out of the list; the employee's first one seeds a help item.
    bool TakeOpenBooking(TzeProjektBuchung* booking)
    {
        if (booking->Ende != 0)
            return false;
        if (!FHelp.FindByPersonalnummer(booking->Personalnummer))
            FHelp.Add(new TzeHelpItem(booking->Personalnummer, booking->ScannerId, booking->ProjectCode,
                                      booking->RecordedStart, std::string(), booking->Kostenstelle));
        return true;
    }

    void InterpretScan(const TzeScan& scan)
    {
        if (scan.CodeType != BookingCodeType || scan.Data.empty())
            return;
        switch (scan.Data[0]) {
        case 'M':
        case 'm':
            BadgeScan(scan);
            break;
        case 'A':
        case 'a':
        case 'P':
        case 'p':
            // The first character is ASCII, so a second byte is a second character.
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

    void FlushHelpItem(const TzeHelpItem& item)
    {
        AddBooking(FList, item.Personalnummer, item.ScannerId, item.ProjectCode, item.Start, item.Start, 0,
                   std::string(), item.Kostenstelle);
    }

    void BadgeScan(const TzeScan& scan)
    {
        const std::string& data = scan.Data;
        const size_t dollar = data.find('$');
        std::string number;
        std::string suffix;
        if (dollar != std::string::npos) {
            number = data.substr(1, dollar - 1);
            suffix = data.substr(dollar + 1);
        } else {
            number = data.substr(1);
        }
        int32_t n = 0;
        // A badge that names no employee is passed over: it stays in the scan
        // list and meets every later rebuild, which must go on all the same.
        if (!TryStrToInt(number, n))
            return;

        TScanMa* badge = FBadges.FindByScannerId(scan.ScannerId);
        if (!badge) {
            badge = new TScanMa(n, scan.ScannerId);
            FBadges.Add(badge);
        }
        badge->Personalnummer = n;

        if (TzeHelpItem* item = FHelp.FindByPersonalnummer(n)) {
            CurrentHelpItem = item;
        } else {
            FHelp.Add(new TzeHelpItem(n, scan.ScannerId, std::string(), scan.Time, suffix, std::string()));
            CurrentHelpItem = nullptr;
        }
    }

    int32_t BadgeNumber(const std::string& scannerId, int32_t n) const
    {
        if (n < 0)
            if (const TScanMa* badge = FBadges.FindByScannerId(scannerId))
                return badge->Personalnummer;
        return n;
    }

    // Finds the help item of the scan's employee for end and cost-centre scans.
    void LookUpEmployee(const TzeScan& scan)
    {
        const int32_t n = BadgeNumber(scan.ScannerId, PersonalnummerForScanner(PersonalScannerList, scan.ScannerId));
        if (n >= 0)
            CurrentHelpItem = FHelp.FindByPersonalnummer(n);
        if (!CurrentHelpItem)
            CurrentHelpItem = FHelp.FindByScannerId(scan.ScannerId);
    }

    void ProjectScan(const TzeScan& scan)
    {
        int32_t n = PersonalnummerForScanner(PersonalScannerList, scan.ScannerId);
        if (n != -1)
            CurrentHelpItem = nullptr;
        if (!CurrentHelpItem) {
            n = BadgeNumber(scan.ScannerId, n);
            if (n >= 0)
                CurrentHelpItem = FHelp.FindByPersonalnummer(n);
            if (!CurrentHelpItem)
                CurrentHelpItem = FHelp.FindByScannerId(scan.ScannerId);
            if (!CurrentHelpItem) {
                CurrentHelpItem =
                    new TzeHelpItem(n, scan.ScannerId, std::string(), scan.Time, std::string(), std::string());
                FHelp.Add(CurrentHelpItem);
            }
        }

        TzeHelpItem& h = *CurrentHelpItem;
        if (!h.ProjectCode.empty()) {
            if (!SameDay(scan.Time, h.Start)) {
                // The earlier project stays open.
                AddBooking(FList, h.Personalnummer, scan.ScannerId, h.ProjectCode, h.Start, h.Start, 0, scan.Text,
                           h.Kostenstelle);
            } else if (h.Start < scan.Time) {
                AddBooking(FList, h.Personalnummer, scan.ScannerId, h.ProjectCode, h.Start, h.Start, scan.Time,
                           scan.Text, h.Kostenstelle);
            }
        }
        h.ProjectCode = scan.Data;
        if (!h.BadgeSuffix.empty() && scan.Data.find('$') == std::string::npos)
            h.ProjectCode += "$" + h.BadgeSuffix;
        h.Start = scan.Time;
        CurrentHelpItem = nullptr;
    }

    void EndScan(const TzeScan& scan)
    {
        LookUpEmployee(scan);
        if (!CurrentHelpItem)
            return;
        TzeHelpItem* h = CurrentHelpItem;
        // No test of day or order: an end on a later day closes the booking across midnight.
        if (!h->ProjectCode.empty())
            AddBooking(FList, h->Personalnummer, scan.ScannerId, h->ProjectCode, h->Start, h->Start, scan.Time,
                       scan.Text, h->Kostenstelle);
        CurrentHelpItem = nullptr;
        FHelp.RemoveAndFree(h);
    }

    void CostCentreScan(const TzeScan& scan)
    {
        LookUpEmployee(scan);
        if (CurrentHelpItem)
            CurrentHelpItem->Kostenstelle = scan.Data.substr(1);
    }

    TzeProjektBuchungslist* FList;
    TzeHelpList FHelp;
    TScnList FBadges;
    TzeHelpItem* CurrentHelpItem = nullptr;
};

} // namespace

void BuildBookings(TzeProjektBuchungslist* List)
{
    if (!List)
        return;
    TBookingBuilder builder(List);
    builder.Run();
}
