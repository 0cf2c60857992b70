// The booking builder, one path: BuildBookings, the rebuild the program runs.
// Help items, badge records and personalised scanners are found through
// indexes that keep the rule of the lists' linear searches (the first item in
// list order); the new bookings are collected and merged into the list once.
// Its fallback, for a list that is out of key order (a file written by hand,
// say), inserts each new booking through AddBooking as it is made. The plain
// procedure the comparison tests check it by is in the test tree
// (tests/core/reference/BuilderReference.*).
#include "core/zebuilder.h"

#include "platform/DateTime.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

TDateTime SoundRulesSince = 0;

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

// A project scanned again within this many milliseconds of the current
// project's start is one scan: the reader fired twice, or the first code was
// the wrong one.
constexpr int64_t RepeatWindowMs = 2000;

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

// The terminals share one scanner id, and bookings of older files have none:
// on such an id one moment is not one scan.
bool SharedScannerId(const std::string& id)
{
    return id.empty() || id == "manual";
}

// Made by the same scans: the same scanner and recorded start, which a change
// of the employee does not touch.
bool SameOrigin(const TzeProjektBuchung& a, const TzeProjektBuchung& b)
{
    return a.RecordedStart == b.RecordedStart && a.ScannerId == b.ScannerId;
}

// Whether a listed booking of the same origin stands for the one the scans
// made now: on a shared id only when it holds the values the scans give.
bool StandsFor(const TzeProjektBuchung& listed, const TzeProjektBuchung& made)
{
    if (listed.Personalnummer <= 0)
        return false;
    if (!SharedScannerId(made.ScannerId))
        return true;
    return listed.ProjectCode == made.ProjectCode && listed.Start == made.Start && listed.Ende == made.Ende &&
           listed.Text == made.Text && listed.Kostenstelle == made.Kostenstelle;
}

// The state of one rebuild.
class TBookingBuilder {
public:
    explicit TBookingBuilder(TzeProjektBuchungslist* list) : FList(list) {}

    void Run()
    {
        if (PersonalScannerList)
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
        if (FMerging)
            DedupeNew();
        KeepChangedEmployees();
        Merge();
    }

private:
    // In a list strictly ordered by key, inserting each new booking at its key
    // position (AddBooking) gives the same list as collecting the new bookings
    // and merging them in once, which saves moving the list's tail every time.
    // A list out of order (a file written by hand, say) takes the fallback,
    // AddBooking.
    void PrepareMerge()
    {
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
        FMade.assign(FKeys.size(), 0);
    }

    // AddBooking, with the insertion held back until Merge; the fallback
    // inserts at once.
    void Book(int32_t Personalnummer, const std::string& ScannerId, const std::string& ProjectCode,
              TDateTime RecordedStart, TDateTime Start, TDateTime Ende, const std::string& Text,
              const std::string& Kostenstelle)
    {
        const TBookingKey key(RecordedStart, Personalnummer);
        if (!FMerging) {
            const int before = FList->Count();
            const int at = AddBooking(FList, Personalnummer, ScannerId, ProjectCode, RecordedStart, Start, Ende, Text,
                                      Kostenstelle);
            if (FList->Count() > before)
                FAdded.push_back(FList->Booking(at));
            FMadeKeys.push_back(key);
            return;
        }
        const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), key);
        if (at != FKeys.end() && *at == key) {
            const auto index = static_cast<size_t>(at - FKeys.begin());
            FMade[index] = 1;
            TzeProjektBuchung* listed = FList->Booking(static_cast<int>(index));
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

    // Sorts the new bookings by key and keeps the first of each key.
    void DedupeNew()
    {
        if (FDeduped)
            return;
        FDeduped = true;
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
    }

    void Merge()
    {
        if (FNew.empty())
            return;
        DedupeNew();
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

    // A booking whose employee a user changed is still the booking its scans
    // make, now under another key: the booking the scans made again under the
    // old key is dropped. That is so when, at its scanner and recorded start,
    // it is the only new booking and the list holds exactly one booking whose
    // key the scans did not make. Decided for all new bookings before any goes.
    void KeepChangedEmployees()
    {
        if (FMerging)
            KeepChangedInMerge();
        else
            KeepChangedInFallback();
    }

    // The bits of a recorded start, for a table; nothing for one that equals no value.
    static std::optional<uint64_t> StartBits(TDateTime t)
    {
        if (t != t)
            return std::nullopt;
        return std::bit_cast<uint64_t>(t == 0 ? 0.0 : t);
    }

    // The fallback's bookings, found by a table of their origins.
    void KeepChangedInFallback()
    {
        if (FAdded.empty())
            return;
        std::sort(FMadeKeys.begin(), FMadeKeys.end());
        struct TOrigin {
            TzeProjektBuchung* First; // the first new booking of the origin
            int NewOnes;
            int Listed;
            const TzeProjektBuchung* Match;
        };
        std::unordered_map<uint64_t, std::vector<TOrigin>> origins;
        auto find = [&origins](const TzeProjektBuchung& b) -> TOrigin* {
            const auto bits = StartBits(b.RecordedStart);
            if (!bits)
                return nullptr;
            const auto it = origins.find(*bits);
            if (it == origins.end())
                return nullptr;
            for (TOrigin& o : it->second)
                if (o.First->ScannerId == b.ScannerId)
                    return &o;
            return nullptr;
        };
        for (TzeProjektBuchung* n : FAdded) {
            if (TOrigin* o = find(*n)) {
                ++o->NewOnes;
            } else if (const auto bits = StartBits(n->RecordedStart)) {
                origins[*bits].push_back({n, 1, 0, nullptr});
            }
        }
        const std::unordered_set<const TzeProjektBuchung*> added(FAdded.begin(), FAdded.end());
        for (TObject* obj : FList->List()) {
            const auto* b = static_cast<const TzeProjektBuchung*>(obj);
            TOrigin* o = find(*b);
            if (!o || added.count(b) || std::binary_search(FMadeKeys.begin(), FMadeKeys.end(), TBookingKey(*b)))
                continue;
            ++o->Listed;
            o->Match = b;
        }
        std::unordered_set<const TObject*> drop;
        for (const auto& [bits, list] : origins)
            for (const TOrigin& o : list)
                if (o.NewOnes == 1 && o.Listed == 1 && StandsFor(*o.Match, *o.First))
                    drop.insert(o.First);
        if (!drop.empty())
            FList->DeleteWhere([&drop](TObject* item, int) { return drop.count(item) != 0; });
    }

    // The new bookings are sorted by key and one of a key; those of an origin
    // share the key's stamp, and so do the listed ones of that origin.
    void KeepChangedInMerge()
    {
        std::vector<char> drop(FNew.size(), 0);
        bool dropping = false;
        auto stampLess = [](const TBookingKey& a, const TBookingKey& b) { return a.Stamp < b.Stamp; };
        for (size_t g = 0; g < FNew.size();) {
            size_t end = g + 1;
            while (end < FNew.size() && FNew[end].Key.Stamp == FNew[g].Key.Stamp)
                ++end;
            const auto [lo, hi] = std::equal_range(FKeys.begin(), FKeys.end(), FNew[g].Key, stampLess);
            for (size_t k = g; k < end && lo != hi; ++k) {
                const TzeProjektBuchung& n = *FNew[k].Booking;
                int newOnes = 0;
                for (size_t m = g; m < end; ++m)
                    if (SameOrigin(*FNew[m].Booking, n))
                        ++newOnes;
                if (newOnes != 1)
                    continue;
                int listed = 0;
                const TzeProjektBuchung* match = nullptr;
                for (auto it = lo; it != hi; ++it) {
                    const auto i = static_cast<size_t>(it - FKeys.begin());
                    const TzeProjektBuchung* b = FList->Booking(static_cast<int>(i));
                    if (!FMade[i] && SameOrigin(*b, n)) {
                        ++listed;
                        match = b;
                    }
                }
                if (listed == 1 && StandsFor(*match, n)) {
                    drop[k] = 1;
                    dropping = true;
                }
            }
            g = end;
        }
        if (!dropping)
            return;
        size_t kept = 0;
        for (size_t i = 0; i < FNew.size(); ++i) {
            if (drop[i])
                delete FNew[i].Booking;
            else
                FNew[kept++] = FNew[i];
        }
        FNew.erase(FNew.begin() + static_cast<std::ptrdiff_t>(kept), FNew.end());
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
        const auto it = FHelpByNumber.find(n);
        return it == FHelpByNumber.end() || it->second.empty() ? nullptr : it->second.front();
    }

    TzeHelpItem* HelpByScanner(const std::string& scannerId) const
    {
        const auto it = FHelpByScanner.find(scannerId);
        return it == FHelpByScanner.end() || it->second.empty() ? nullptr : it->second.front();
    }

    TzeHelpItem* AddHelp(TzeHelpItem* item)
    {
        FHelp.Add(item);
        FHelpByNumber[item->Personalnummer].push_back(item);
        FHelpByScanner[item->ScannerId].push_back(item);
        return item;
    }

    void RemoveHelp(TzeHelpItem* item)
    {
        auto drop = [item](std::vector<TzeHelpItem*>& items) {
            items.erase(std::find(items.begin(), items.end(), item));
        };
        drop(FHelpByNumber[item->Personalnummer]);
        drop(FHelpByScanner[item->ScannerId]);
        FHelp.RemoveAndFree(item);
    }

    TScanMa* BadgeOf(const std::string& scannerId) const
    {
        const auto it = FBadgeByScanner.find(scannerId);
        return it == FBadgeByScanner.end() ? nullptr : it->second;
    }

    int32_t PersonalScanner(const std::string& scannerId) const
    {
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
        FSound = scan.Time > SoundRulesSince;
        // What one scanner's scan handed on is not another scanner's.
        if (FSound && CurrentHelpItem && scan.ScannerId != FCurrentScanner)
            CurrentHelpItem = nullptr;
        Interpret(scan);
        if (CurrentHelpItem)
            FCurrentScanner = scan.ScannerId;
    }

    void Interpret(const TzeScan& scan)
    {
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
        if (!h.ProjectCode.empty() && !(FSound && RepeatedProject(h, scan))) {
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

    // Whether the scan comes less than RepeatWindowMs after the start of h's
    // project (both to the whole millisecond, as the times are decoded).
    static bool RepeatedProject(const TzeHelpItem& h, const TzeScan& scan)
    {
        const int64_t after = RoundedMilliseconds(scan.Time) - RoundedMilliseconds(h.Start);
        return after >= 0 && after < RepeatWindowMs;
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
    TSharedText FCurrentScanner; // of the scan after which CurrentHelpItem was last set
    bool FSound = true;          // the scan being interpreted lies after SoundRulesSince

    struct TNew {
        TBookingKey Key;
        uint32_t Made; // the order of making
        TzeProjektBuchung* Booking;
    };
    std::unordered_map<int32_t, std::vector<TzeHelpItem*>> FHelpByNumber;
    std::unordered_map<std::string, std::vector<TzeHelpItem*>> FHelpByScanner;
    std::unordered_map<std::string, TScanMa*> FBadgeByScanner;
    std::unordered_map<std::string, int32_t> FPersonalScanners; // the first of each id
    bool FMerging = false;
    std::vector<TBookingKey> FKeys; // of FList's items while merging
    std::vector<TNew> FNew;         // made, not yet listed
    bool FDeduped = false;
    std::vector<char> FMade;        // while merging: FKeys[i] was made again
    // The fallback's: the bookings AddBooking inserted, and every key made.
    std::vector<TzeProjektBuchung*> FAdded;
    std::vector<TBookingKey> FMadeKeys;
};

} // namespace

void BuildBookings(TzeProjektBuchungslist* List)
{
    if (!List)
        return;
    TBookingBuilder builder(List);
    builder.Run();
}
