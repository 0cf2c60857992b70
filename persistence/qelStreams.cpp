// The owning object lists: TQelPersistent's list operations, searches and
// sorting, its header (the version bytes, TVersionBytes) and its reading and
// writing of that header. The other parts of the unit: see qelStreamsInternal.h.

#include "persistence/qelStreams.h"
#include "persistence/qelStreamsInternal.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <algorithm>
#include <bit>
#include <cstring>

using qelstreams::checkRemaining;

// --- TVersionBytes ---------------------------------------------------------

TVersionBytes& TVersionBytes::operator=(const TVersionBytes& other)
{
    // Self-assignment would free the source. resize(0) then resize(n) first drops any old heap
    // block and leaves n zeroed bytes, so the old bytes are never carried into the new storage
    // before the copy.
    if (this != &other) {
        const size_t n = other.size();
        resize(0);
        resize(n);
        if (n > 0)
            std::memcpy(data(), other.data(), n);
    }
    return *this;
}

// The tag is the low bit of FRaw[0]. On a little-endian 64-bit machine that byte is the lowest
// byte of a stored heap pointer, which is even for an aligned block, while inline sizes are stored
// odd as 2 * size + 1.
static_assert(std::endian::native == std::endian::little && sizeof(uint8_t*) == 8,
              "the tag of TVersionBytes is the lowest byte of the pointer");

// The pointer is read with memcpy from the raw bytes. It only means something while onHeap()
// holds.
uint8_t* TVersionBytes::heap() const
{
    uint8_t* block;
    std::memcpy(&block, FRaw, sizeof block);
    return block;
}

// A heap block's first HeapHeader bytes hold the byte count as a uint32_t, and the version bytes
// follow it.
size_t TVersionBytes::heapSize() const
{
    uint32_t n;
    std::memcpy(&n, heap(), sizeof n);
    return n;
}

// Resetting the tag to 1 means inline size 0, so FRaw never goes on naming a freed block.
void TVersionBytes::release()
{
    if (onHeap())
        delete[] heap();
    FRaw[0] = 1;
}

// The kept bytes are copied out before release() can free their heap block. For example, growing
// from 3 inline bytes to 10 allocates 14 bytes, stores 10 in the header, copies 3 bytes and fills
// 7 with value. Shrinking to 7 goes inline with tag 15.
void TVersionBytes::resize(size_t count, uint8_t value)
{
    const size_t old = size();
    if (count == old)
        return;
    const size_t kept = std::min(count, old);
    if (count <= InlineSize) {
        uint8_t bytes[InlineSize];
        if (kept > 0)
            std::memcpy(bytes, data(), kept);
        release();
        FRaw[0] = static_cast<uint8_t>(count * 2 + 1);
        if (kept > 0)
            std::memcpy(FRaw + 1, bytes, kept);
    } else {
        auto* block = new uint8_t[HeapHeader + count];
        const auto n = static_cast<uint32_t>(count);
        std::memcpy(block, &n, sizeof n);
        if (kept > 0)
            std::memcpy(block + HeapHeader, data(), kept);
        release();
        std::memcpy(FRaw, &block, sizeof block);
    }
    // data() already points at the new storage here, inline or heap.
    if (count > kept)
        std::memset(data() + kept, value, count - kept);
}

// Emptying first means no old byte is kept, so every one of the count bytes takes value.
void TVersionBytes::assign(size_t count, uint8_t value)
{
    resize(0);
    resize(count, value);
}

// Reached when count exceeds InlineSize or a heap block is held. For an inline result, release()
// frees the block and the tag is set directly; otherwise a fresh block is made. Either way the old
// bytes are overwritten, not kept.
void TVersionBytes::assignSlow(const uint8_t* bytes, size_t count)
{
    if (count <= InlineSize) {
        release();
        FRaw[0] = static_cast<uint8_t>(count * 2 + 1);
    } else {
        resize(0);
        resize(count);
    }
    if (count > 0)
        std::memcpy(data(), bytes, count);
}

// --- TQelPersistent --------------------------------------------------------

const TQelClassInfo& TQelPersistent::StaticClass()
{
    // This is the root record, with parent nullptr. It is built on the first call as a
    // function-local static.
    static const TQelClassInfo info("TQelPersistent", nullptr, &TQelPersistent::LoadAs<TQelPersistent>);
    return info;
}

TQelPersistent::TQelPersistent() = default;

TQelPersistent::~TQelPersistent()
{
    FreeAll();
    Versions.clear();
}

// Each pointer is popped before it is deleted, so an item's destructor never sees itself still in
// the list. The vector itself stays allocated.
void TQelPersistent::FreeAll()
{
    while (FItems && !FItems->empty()) {
        TObject* item = FItems->back();
        FItems->pop_back();
        delete item;
    }
}

static int classLevel(const TQelClassInfo& cls)
{
    return static_cast<int>(cls.Level);
}

// Versions grows with zero bytes up to the class's level. For example, Level 3 on an empty header
// gives four bytes, and index 3 takes version.
void TQelPersistent::SetVersion(const TQelClassInfo& cls, uint8_t version)
{
    const auto level = static_cast<size_t>(classLevel(cls));
    if (Versions.size() < level + 1)
        Versions.resize(level + 1, 0);
    Versions[level] = version;
}

// The class is found by name and then checked against the registry list. When it is absent,
// IndexOutOfBounds(-1) is raised.
const TQelClassInfo& TQelPersistent::RegisteredClass() const
{
    const TQelClassInfo* found = FindClassByName(ClassType().Name);
    auto& classes = StreamClasses();
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == found)
            return *classes[i];
    throw EListError::IndexOutOfBounds(-1);
}

// A marker of 20 starts the current header: an int32 count, then that many version bytes. The
// bytes are taken straight from the buffer when it holds them; otherwise checkRemaining runs
// before Versions is sized to a count read from the stream.
void TQelPersistent::ReadFields(TQelWriteReader& reader)
{
    FormatMarker = reader.ReadByte();
    if (FormatMarker == 20) {
        const int32_t n = reader.ReadInteger();
        if (n < 0)
            throw EReadError();
        if (const uint8_t* bytes = reader.ViewBuffered(static_cast<size_t>(n))) {
            Versions.assign(bytes, static_cast<size_t>(n));
            return;
        }
        checkRemaining(reader.Stream, n);
        Versions.resize(static_cast<size_t>(n));
        if (n > 0)
            reader.ReadBuffer(Versions.data(), n);
        return;
    }
    // Old header: one byte, the version of the most derived class.
    int depth = 1;
    // depth counts the registered class and its ancestors. For a class three levels below
    // TQelPersistent, depth is 4 and Versions becomes {0,0,0,marker}.
    for (const TQelClassInfo* c = &RegisteredClass(); c->Parent; c = c->Parent)
        ++depth;
    Versions.assign(static_cast<size_t>(depth), 0);
    Versions[static_cast<size_t>(depth - 1)] = FormatMarker;
    // The marker is rewritten to 20, so the header now stands as current and Store writes it in
    // that form.
    FormatMarker = 20;
}

// The layout written here is the one ReadFields reads when the marker is 20.
void TQelPersistent::Store(TQelWriteReader& writer)
{
    writer.WriteByte(20);
    writer.WriteInteger(static_cast<int32_t>(Versions.size()));
    if (!Versions.empty())
        writer.WriteBuffer(Versions.data(), static_cast<int64_t>(Versions.size()));
}

// One shared empty vector lets List() return a reference without allocating FItems.
const std::vector<TObject*>& TQelPersistent::NoItems()
{
    static const std::vector<TObject*> none;
    return none;
}

std::vector<TObject*>& TQelPersistent::items()
{
    if (!FItems)
        FItems = std::make_unique<std::vector<TObject*>>();
    return *FItems;
}

TObject* TQelPersistent::Items(int index) const
{
    // Count() is 0 while FItems is null, so this check also guards the dereference.
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    return (*FItems)[static_cast<size_t>(index)];
}

void TQelPersistent::SetItem(int index, TObject* item)
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    (*FItems)[static_cast<size_t>(index)] = item;
}

int TQelPersistent::Add(TObject* item)
{
    items().push_back(item);
    return Count() - 1;
}

void TQelPersistent::AddItems(TObject* const* items, size_t count)
{
    if (count > 0)
        this->items().insert(this->items().end(), items, items + count);
}

void TQelPersistent::Insert(int index, TObject* item)
{
    // index == Count() is allowed and appends.
    if (index < 0 || index > Count())
        throw EListError::IndexOutOfBounds(index);
    auto& list = items();
    list.insert(list.begin() + index, item);
}

void TQelPersistent::Reserve(int count)
{
    if (count > 0)
        items().reserve(static_cast<size_t>(count));
}

void TQelPersistent::Assign(std::vector<TObject*> list)
{
    items() = std::move(list);
}

// Only the pointer is dropped; the item is not freed.
void TQelPersistent::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    FItems->erase(FItems->begin() + index);
}

void TQelPersistent::Exchange(int a, int b)
{
    if (a < 0 || a >= Count())
        throw EListError::IndexOutOfBounds(a);
    if (b < 0 || b >= Count())
        throw EListError::IndexOutOfBounds(b);
    std::swap((*FItems)[static_cast<size_t>(a)], (*FItems)[static_cast<size_t>(b)]);
}

int TQelPersistent::IndexOf(const TObject* item) const
{
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
            return static_cast<int>(i);
    return -1;
}

// Only the first matching entry is dropped.
int TQelPersistent::Remove(const TObject* item)
{
    const int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
    return i;
}

void TQelPersistent::Clear()
{
    if (FItems)
        FItems->clear();
}

void TQelPersistent::ForEach(const Action& action, bool forwards)
{
    int i = forwards ? 0 : Count() - 1;
    // Count() is re-read on each step, so an action that changes the list changes the walk. Null
    // entries are passed over but still use up their index.
    while ((forwards && i < Count()) || (!forwards && i >= 0)) {
        if (TObject* item = Items(i))
            action(item, i);
        i += forwards ? 1 : -1;
    }
}

TObject* TQelPersistent::FirstThat(const Predicate& pred)
{
    for (int i = 0; i < Count(); ++i) {
        TObject* item = Items(i);
        if (item && pred(item, i))
            return item;
    }
    return nullptr;
}

TObject* TQelPersistent::LastThat(const Predicate& pred)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TObject* item = Items(i);
        if (item && pred(item, i))
            return item;
    }
    return nullptr;
}

void TQelPersistent::DeleteWhere(const Predicate& pred)
{
    // One pass that closes the gaps as it goes; pred sees each item with the
    // index it has at that moment, as if every earlier match had been deleted
    // at once. When pred raises, the list holds what it would then.
    if (!FItems)
        return;
    auto& list = *FItems;
    size_t kept = 0;
    size_t i = 0;
    try {
        for (; i < list.size(); ++i) {
            TObject* item = list[i];
            if (item && pred(item, static_cast<int>(kept))) {
                // The slot is cleared before the item is deleted. If pred raises, the catch erases
                // the stale slots [kept, i). For example, in [A,B,C,D], with B deleted and a throw
                // at D, kept is 2 and i is 3, which leaves [A,C,D].
                list[i] = nullptr;
                delete item;
                continue;
            }
            list[kept++] = item;
        }
    } catch (...) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.begin() + static_cast<std::ptrdiff_t>(i));
        throw;
    }
    list.resize(kept);
}

// This is a binary search over a list sorted the way compare expects. For three items, mid starts
// at 1; c < 0 gives hi = 0, and the loop ends with lo == hi == 0, so item 0 is checked last. hi
// may also fall below lo, which means no match.
TObject* TQelPersistent::Search(const KeyCompare& compare)
{
    if (Count() == 0)
        return nullptr;
    int lo = 0;
    int hi = Count() - 1;
    int mid = hi / 2;
    while (lo < hi) {
        TObject* item = Items(mid);
        const int c = compare(item, mid);
        if (c == 0)
            return item;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
        mid = lo + (hi - lo) / 2;
    }
    if (lo == hi) {
        TObject* item = Items(lo);
        if (compare(item, lo) == 0)
            return item;
    }
    return nullptr;
}

// On a miss, index is where the key would be inserted. For example, with [10,20,30] and key 25:
// mid 1 gives c > 0, so lo = 2; then lo == hi, and 30 gives c < 0, so index is 2. An empty list
// gives index 0 and false.
bool TQelPersistent::SearchIndex(const KeyCompare& compare, int& index)
{
    int lo = 0;
    int hi = Count() - 1;
    int mid = hi / 2;
    bool found = false;
    index = 0;
    while (lo < hi) {
        const int c = compare(Items(mid), mid);
        if (c == 0) {
            found = true;
            index = mid;
            break;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
        index = mid;
        mid = lo + (hi - lo) / 2;
    }
    if (!found && lo == hi) {
        const int c = compare(Items(lo), lo);
        if (c == 0) {
            found = true;
            index = lo;
        } else if (c > 0) {
            index = lo + 1;
        } else {
            index = lo;
        }
    }
    return found;
}

void TQelPersistent::CopyTo(TQelPersistent* dest, bool clearFirst)
{
    if (!dest)
        return;
    if (clearFirst)
        dest->Clear();
    // Only pointers are added, so both lists then hold the same items. Null entries are not
    // copied.
    ForEach([dest](TObject* item, int) { dest->Add(item); }, true);
}

void TQelPersistent::Sort(const OrderCompare& compare)
{
    // Returning early here also ensures FItems exists before QuickSort dereferences it.
    if (Count() < 2)
        return;
    QuickSort(0, Count() - 1, compare);
}

// This is a Hoare partition around the middle element's pointer, so swaps do not move the pivot
// value. It recurses on the left part and loops on the right part. Equal items may change order.
void TQelPersistent::QuickSort(int l, int r, const OrderCompare& compare)
{
    auto& a = *FItems;
    do {
        int i = l;
        int j = r;
        TObject* p = a[static_cast<size_t>((l + r) / 2)];
        do {
            while (compare(a[static_cast<size_t>(i)], p) < 0)
                ++i;
            while (compare(a[static_cast<size_t>(j)], p) > 0)
                --j;
            if (i <= j) {
                std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j, compare);
        l = i;
    } while (l < r);
}
