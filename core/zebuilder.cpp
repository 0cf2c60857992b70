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
};

// The state of one rebuild. The fast builder finds help items, badge records
// and personalised scanners through indexes that keep the rule of the lists'
// linear searches: the first item in list order. The plain one walks the lists.
class TBookingBuilder {
public:
    TBookingBuilder(TzeProjektBuchungslist* list, bool fast) : FList(list), FMayMerge(fast), FIndexed(fast) {}

    void Run()
    {
        if (FIndexed && PersonalScannerList)
            for (TObject* obj : PersonalScannerList->List())
                if (obj) {
                    const auto* s = static_cast<const TzePersonalScanner*>(obj);
                    FPersonalScanners.try_emplace(s->ScannerId, s->Personalnummer);
                }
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
        const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), key);
        if (at != FKeys.end() && *at == key) {
            TzeProjektBuchung* listed = FList->Booking(static_cast<int>(at - FKeys.begin()));
            if (listed->Ende == 0 && Ende != 0)
                listed->SetEnde(Ende);
            return;
        }
        // One made before with the same key is found in Merge.
        auto booking = std::make_unique<TzeProjektBuchung>(Personalnummer, ScannerId, ProjectCode, RecordedStart, Start,
                                                           Ende, Text, Kostenstelle);
        FNew.push_back({key, static_cast<uint32_t>(FNew.size()), booking.get()});
        booking.release();
    }

    void Merge()
    {
        if (FNew.empty())
            return;
        std::sort(FNew.begin(), FNew.end(),
                  [](const TNew& a, const TNew& b) { return a.Key < b.Key || (a.Key == b.Key && a.Made < b.Made); });
        // A booking made with the key of one made before it is not listed:
        // AddBooking would have found the earlier one and given it the end,
        // when that had none yet.
        size_t kept = 0;
        for (size_t i = 0; i < FNew.size(); ++i) {
            if (kept > 0 && FNew[kept - 1].Key == FNew[i].Key) {
                TzeProjektBuchung* first = FNew[kept - 1].Booking;
                if (first->Ende == 0 && FNew[i].Booking->Ende != 0)
                    first->SetEnde(FNew[i].Booking->Ende);
                delete FNew[i].Booking;
            } else {
                FNew[kept++] = FNew[i];
            }
        }
        FNew.erase(FNew.begin() + static_cast<std::ptrdiff_t>(kept), FNew.end());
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
        FList->Assign(std::move(merged));
    }

    void Book(const TzeHelpItem& h, const std::string& ScannerId, TDateTime Ende, const std::string& Text)
    {
        Book(h.Personalnummer, ScannerId, h.ProjectCode, h.Start, h.Start, Ende, Text, h.Kostenstelle);
    }

    // The help list's operations, with the indexes kept in step. A help item's
    // number and scanner never change, and items are only appended and removed,
    // so each index's items per key are in list order.
    TzeHelpItem* HelpByNumber(int32_t n) const
    {
        if (!FIndexed)
            return FHelp.FindByPersonalnummer(n);
        const auto it = FHelpByNumber.find(n);
        return it == FHelpByNumber.end() || it->second.empty() ? nullptr : it->second.front();
    }

    TzeHelpItem* HelpByScanner(const std::string& scannerId) const
    {
        if (!FIndexed)
            return FHelp.FindByScannerId(scannerId);
        const auto it = FHelpByScanner.find(scannerId);
        return it == FHelpByScanner.end() || it->second.empty() ? nullptr : it->second.front();
    }

    TzeHelpItem* AddHelp(TzeHelpItem* item)
    {
        FHelp.Add(item);
        if (FIndexed) {
            FHelpByNumber[item->Personalnummer].push_back(item);
            FHelpByScanner[item->ScannerId].push_back(item);
        }
        return item;
    }

    void RemoveHelp(TzeHelpItem* item)
    {
        if (FIndexed) {
            auto drop = [item](std::vector<TzeHelpItem*>& items) {
                items.erase(std::find(items.begin(), items.end(), item));
            };
            drop(FHelpByNumber[item->Personalnummer]);
            drop(FHelpByScanner[item->ScannerId]);
        }
        FHelp.RemoveAndFree(item);
    }

    TScanMa* BadgeOf(const std::string& scannerId) const
    {
        if (!FIndexed)
            return FBadges.FindByScannerId(scannerId);
        const auto it = FBadgeByScanner.find(scannerId);
        return it == FBadgeByScanner.end() ? nullptr : it->second;
    }

    int32_t PersonalScanner(const std::string& scannerId) const
    {
        if (!FIndexed)
            return PersonalnummerForScanner(PersonalScannerList, scannerId);
        const auto it = FPersonalScanners.find(scannerId);
        return it == FPersonalScanners.end() ? -1 : it->second;
    }

    // Takes an open booking out of the list; the employee's first one seeds a help item.
    bool TakeOpenBooking(TzeProjektBuchung* booking)
    {
        if (booking->Ende != 0)
            return false;
        if (!HelpByNumber(booking->Personalnummer))
            AddHelp(new TzeHelpItem(booking->Personalnummer, booking->ScannerId, booking->ProjectCode,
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

        TScanMa* badge = BadgeOf(scan.ScannerId);
        if (!badge) {
            badge = new TScanMa(n, scan.ScannerId);
            FBadges.Add(badge);
            if (FIndexed)
                FBadgeByScanner.emplace(badge->ScannerId, badge);
        }
        badge->Personalnummer = n;

        if (TzeHelpItem* item = HelpByNumber(n)) {
            CurrentHelpItem = item;
        } else {
            AddHelp(new TzeHelpItem(n, scan.ScannerId, std::string(), scan.Time, suffix, std::string()));
            CurrentHelpItem = nullptr;
        }
    }

    int32_t BadgeNumber(const std::string& scannerId, int32_t n) const
    {
        if (n < 0)
            if (const TScanMa* badge = BadgeOf(scannerId))
                return badge->Personalnummer;
        return n;
    }

    // Finds the help item of the scan's employee for end and cost-centre scans.
    void LookUpEmployee(const TzeScan& scan)
    {
        const int32_t n = BadgeNumber(scan.ScannerId, PersonalScanner(scan.ScannerId));
        if (n >= 0)
            CurrentHelpItem = HelpByNumber(n);
        if (!CurrentHelpItem)
            CurrentHelpItem = HelpByScanner(scan.ScannerId);
    }

    void ProjectScan(const TzeScan& scan)
    {
        int32_t n = PersonalScanner(scan.ScannerId);
        if (n != -1)
            CurrentHelpItem = nullptr;
        if (!CurrentHelpItem) {
            n = BadgeNumber(scan.ScannerId, n);
            if (n >= 0)
                CurrentHelpItem = HelpByNumber(n);
            if (!CurrentHelpItem)
                CurrentHelpItem = HelpByScanner(scan.ScannerId);
            if (!CurrentHelpItem)
                CurrentHelpItem =
                    AddHelp(new TzeHelpItem(n, scan.ScannerId, std::string(), scan.Time, std::string(), std::string()));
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
        RemoveHelp(h);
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
        uint32_t Made; // the order of making
        TzeProjektBuchung* Booking;
    };
    bool FMayMerge;
    bool FIndexed;
    std::unordered_map<int32_t, std::vector<TzeHelpItem*>> FHelpByNumber;
    std::unordered_map<std::string, std::vector<TzeHelpItem*>> FHelpByScanner;
    std::unordered_map<std::string, TScanMa*> FBadgeByScanner;
    std::unordered_map<std::string, int32_t> FPersonalScanners; // the first of each id
    bool FMerging = false;
    std::vector<TBookingKey> FKeys; // of FList's items while merging
    std::vector<TNew> FNew;         // made, not yet listed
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
