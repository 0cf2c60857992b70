#include "core/zebuilder.h"

#include "platform/DateTime.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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

// The list key of a booking (see CompareBookingKey), computed once.
struct TBookingKey {
    int32_t Stamp;
    int32_t Number;

    TBookingKey(TDateTime recordedStart, int32_t number) : Stamp(DateTimeToFileDate(recordedStart)), Number(number) {}
    explicit TBookingKey(const TzeProjektBuchung& b) : TBookingKey(b.RecordedStart, b.Personalnummer) {}

    bool operator<(const TBookingKey& o) const { return Stamp != o.Stamp ? Stamp < o.Stamp : Number < o.Number; }
    bool operator==(const TBookingKey& o) const { return Stamp == o.Stamp && Number == o.Number; }
    uint64_t Packed() const { return (uint64_t{static_cast<uint32_t>(Stamp)} << 32) | static_cast<uint32_t>(Number); }
};

// The state of one rebuild.
class TBookingBuilder {
public:
    TBookingBuilder(TzeProjektBuchungslist* list, bool merge) : FList(list), FMayMerge(merge) {}

    void Run()
    {
        // Empty entries (left by a damaged file) hold nothing; dropping them
        // keeps the list searchable by key.
        if (std::find(FList->List().begin(), FList->List().end(), nullptr) != FList->List().end()) {
            std::vector<TObject*> items;
            for (TObject* obj : FList->List())
                if (obj)
                    items.push_back(obj);
            FList->Assign(std::move(items));
        }
        FList->DeleteWhere(
            [this](TObject* item, int) { return TakeOpenBooking(static_cast<TzeProjektBuchung*>(item)); });
        PrepareMerge();

        try {
            CurrentHelpItem = nullptr;
            if (ScanList)
                for (TObject* obj : ScanList->List())
                    if (obj)
                        InterpretScan(*static_cast<TzeScan*>(obj));

            for (TObject* obj : FHelp.List())
                if (obj)
                    FlushHelpItem(*static_cast<TzeHelpItem*>(obj));
        } catch (...) {
            // The bookings made so far are listed, as inserting each at once would have left them.
            Merge();
            throw;
        }
        Merge();
    }

private:
    // In a list strictly ordered by key, inserting each new booking at its key
    // position (AddBooking) gives the same list as collecting the new bookings
    // and merging them in once, which saves moving the list's tail every time.
    // A list out of order (a file written by hand, say) takes AddBooking.
    void PrepareMerge()
    {
        if (!FMayMerge)
            return;
        FKeys.reserve(FList->List().size());
        for (TObject* obj : FList->List()) {
            FKeys.emplace_back(*static_cast<const TzeProjektBuchung*>(obj));
            if (FKeys.size() > 1 && !(FKeys[FKeys.size() - 2] < FKeys.back())) {
                FMerging = false;
                FKeys.clear();
                return;
            }
        }
        FMerging = true;
    }

    // AddBooking, with the insertion held back until Merge.
    void Book(int32_t Personalnummer, const std::string& ScannerId, const std::string& ProjectCode,
              TDateTime RecordedStart, TDateTime Start, TDateTime Ende, const std::string& Text,
              const std::string& Kostenstelle)
    {
        if (!FMerging) {
            AddBooking(FList, Personalnummer, ScannerId, ProjectCode, RecordedStart, Start, Ende, Text, Kostenstelle);
            return;
        }
        const TBookingKey key(RecordedStart, Personalnummer);
        TzeProjektBuchung* listed = nullptr;
        const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), key);
        if (at != FKeys.end() && *at == key) {
            listed = FList->Booking(static_cast<int>(at - FKeys.begin()));
        } else if (const auto made = FMade.find(key.Packed()); made != FMade.end()) {
            listed = made->second;
        }
        if (listed) {
            if (listed->Ende == 0 && Ende != 0)
                listed->SetEnde(Ende);
            return;
        }
        auto booking = std::make_unique<TzeProjektBuchung>(Personalnummer, ScannerId, ProjectCode, RecordedStart, Start,
                                                           Ende, Text, Kostenstelle);
        FNew.push_back({key, booking.get()});
        FMade.emplace(key.Packed(), booking.release());
    }

    void Merge()
    {
        if (FNew.empty())
            return;
        // Keys are unique, so the order of equal keys does not arise.
        std::sort(FNew.begin(), FNew.end(), [](const TNew& a, const TNew& b) { return a.Key < b.Key; });
        std::vector<TObject*> merged;
        merged.reserve(FList->List().size() + FNew.size());
        size_t listed = 0;
        for (const TNew& n : FNew) {
            while (listed < FKeys.size() && FKeys[listed] < n.Key)
                merged.push_back(FList->Items(static_cast<int>(listed++)));
            merged.push_back(n.Booking);
        }
        while (listed < FKeys.size())
            merged.push_back(FList->Items(static_cast<int>(listed++)));
        FNew.clear();
        FMade.clear();
        FList->Assign(std::move(merged));
    }

    void Book(const TzeHelpItem& h, const std::string& ScannerId, TDateTime Ende, const std::string& Text)
    {
        Book(h.Personalnummer, ScannerId, h.ProjectCode, h.Start, h.Start, Ende, Text, h.Kostenstelle);
    }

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
        Book(item, item.ScannerId, 0, std::string());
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
                Book(h, scan.ScannerId, 0, scan.Text);
            } else if (h.Start < scan.Time) {
                Book(h, scan.ScannerId, scan.Time, scan.Text);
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
            Book(*h, scan.ScannerId, scan.Time, scan.Text);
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

    struct TNew {
        TBookingKey Key;
        TzeProjektBuchung* Booking;
    };
    bool FMayMerge;
    bool FMerging = false;
    std::vector<TBookingKey> FKeys; // of FList's items while merging
    std::vector<TNew> FNew;         // made, not yet listed
    std::unordered_map<uint64_t, TzeProjektBuchung*> FMade;
};

} // namespace

void BuildBookings(TzeProjektBuchungslist* List)
{
    if (!List)
        return;
    TBookingBuilder builder(List, true);
    builder.Run();
}

void BuildBookingsOneByOne(TzeProjektBuchungslist* List)
{
    if (!List)
        return;
    TBookingBuilder builder(List, false);
    builder.Run();
}
