#include "persistence/qelStreams.h"

#include "persistence/Crc.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// --- class identifiers -----------------------------------------------------

namespace {

std::string limitName(const std::string& name)
{
    return name.size() > 255 ? name.substr(0, 255) : name;
}

std::string asciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

bool asciiSameText(const char* a, const std::string& b)
{
    const size_t n = std::strlen(a);
    if (n != b.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A length read from damaged data that reaches past the end: fail as the
// short read would, but without allocating for it first. What is left is
// consumed, so whatever reads next starts at the end, as after a short read.
void checkRemaining(TStream* stream, int64_t count)
{
    if (stream && count > stream->Size() - stream->Position()) {
        stream->Seek(0, TSeekOrigin::soEnd);
        throw EReadError();
    }
}

int compareUnsigned(uint32_t a, uint32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

uint32_t QelNameID(const std::string& name)
{
    const std::string n = limitName(name);
    return CrcOfBuffer(n.data(), static_cast<uint16_t>(n.size()));
}

uint32_t QelUpperNameID(const std::string& name)
{
    return QelNameID(asciiUpper(limitName(name)));
}

TQelClassInfo::TQelClassInfo(const char* name, const TQelClassInfo* parent, LoadFunc load)
    : Name(name), Parent(parent), Load(load), ClassID(QelNameID(name)), UpperClassID(QelUpperNameID(name)),
      Level(parent ? parent->Level + 1 : 0)
{
}

// --- TVersionBytes ---------------------------------------------------------

TVersionBytes& TVersionBytes::operator=(const TVersionBytes& other)
{
    if (this != &other) {
        const size_t n = other.size();
        resize(0);
        resize(n);
        if (n > 0)
            std::memcpy(data(), other.data(), n);
    }
    return *this;
}

static_assert(std::endian::native == std::endian::little && sizeof(uint8_t*) == 8,
              "the tag of TVersionBytes is the lowest byte of the pointer");

uint8_t* TVersionBytes::heap() const
{
    uint8_t* block;
    std::memcpy(&block, FRaw, sizeof block);
    return block;
}

size_t TVersionBytes::size() const
{
    if (!onHeap())
        return FRaw[0] >> 1;
    uint32_t n;
    std::memcpy(&n, heap(), sizeof n);
    return n;
}

void TVersionBytes::release()
{
    if (onHeap())
        delete[] heap();
    FRaw[0] = 1;
}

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
    if (count > kept)
        std::memset(data() + kept, value, count - kept);
}

void TVersionBytes::assign(size_t count, uint8_t value)
{
    resize(0);
    resize(count, value);
}

void TVersionBytes::assign(const uint8_t* bytes, size_t count)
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

// --- object pool -----------------------------------------------------------

namespace {

// Streamed lists hold up to millions of small objects. They are carved from
// chunks that grow from 1 MB to 32 MB, each marked for transparent huge pages
// (one page fault per 2 MB instead of per 4 KB on first touch); a freed block
// goes to the free list of its size. Sanitizer builds use the heap directly,
// so that they still see every block (GCC and clang say so differently).
#if defined(__SANITIZE_ADDRESS__)
#define LUMTREK_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMTREK_POOL_ASAN 1
#endif
#endif
#ifdef LUMTREK_POOL_ASAN
constexpr bool poolObjects = false;
#else
constexpr bool poolObjects = true;
#endif

class TObjectPool {
public:
    // Blocks are aligned as the global operator new aligns them.
    static constexpr size_t Step = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static constexpr size_t MaxBlock = 512;

    void* Allocate(size_t size)
    {
        const size_t cls = sizeClass(size);
        const size_t bytes = cls * Step;
        TLock lock(FBusy);
        if (void* block = FFree[cls]) {
            std::memcpy(&FFree[cls], block, sizeof(void*));
            FInUse += bytes;
            return block;
        }
        if (static_cast<size_t>(FEnd - FNext) < bytes)
            newChunk();
        void* block = FNext;
        FNext += bytes;
        FInUse += bytes;
        return block;
    }

    void Free(void* block, size_t size)
    {
        const size_t cls = sizeClass(size);
        TLock lock(FBusy);
        FInUse -= cls * Step;
        std::memcpy(block, &FFree[cls], sizeof(void*));
        FFree[cls] = block;
    }

    size_t InUse()
    {
        TLock lock(FBusy);
        return FInUse;
    }

    size_t Reserved()
    {
        TLock lock(FBusy);
        return FReserved;
    }

private:
    struct TLock {
        explicit TLock(std::atomic<bool>& busy) : Busy(busy)
        {
            while (Busy.exchange(true, std::memory_order_acquire))
                while (Busy.load(std::memory_order_relaxed))
                    ;
        }
        ~TLock() { Busy.store(false, std::memory_order_release); }
        std::atomic<bool>& Busy;
    };

    static size_t sizeClass(size_t size) { return (std::max<size_t>(size, sizeof(void*)) + Step - 1) / Step; }

    void newChunk()
    {
        const size_t size = FChunkSize;
        FChunkSize = std::min<size_t>(FChunkSize * 2, 32 << 20);
        auto* chunk = static_cast<uint8_t*>(std::malloc(size));
        if (!chunk)
            throw std::bad_alloc();
        AdviseHugePages(chunk, size);
        FReserved += size;
        FNext = chunk;
        FEnd = chunk + size;
    }

    std::atomic<bool> FBusy{false};
    void* FFree[MaxBlock / Step + 1] = {};
    uint8_t* FNext = nullptr;
    uint8_t* FEnd = nullptr;
    size_t FChunkSize = 1 << 20;
    size_t FInUse = 0;
    size_t FReserved = 0;
};

// Never destroyed: objects may be freed during static destruction.
TObjectPool& objectPool()
{
    static TObjectPool* pool = new TObjectPool;
    return *pool;
}

} // namespace

void* TQelPersistent::operator new(size_t size)
{
    if (!poolObjects || size > TObjectPool::MaxBlock)
        return ::operator new(size);
    return objectPool().Allocate(size);
}

void TQelPersistent::operator delete(void* block, size_t size)
{
    if (!block)
        return;
    if (!poolObjects || size > TObjectPool::MaxBlock) {
        ::operator delete(block);
        return;
    }
    objectPool().Free(block, size);
}

size_t QelPoolBytesInUse()
{
    return poolObjects ? objectPool().InUse() : 0;
}

size_t QelPoolBytesReserved()
{
    return poolObjects ? objectPool().Reserved() : 0;
}

// --- TQelPersistent --------------------------------------------------------

const TQelClassInfo& TQelPersistent::StaticClass()
{
    static const TQelClassInfo info("TQelPersistent", nullptr, &TQelPersistent::LoadAs<TQelPersistent>);
    return info;
}

TQelPersistent::TQelPersistent() = default;

TQelPersistent::~TQelPersistent()
{
    FreeAll();
    Versions.clear();
}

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

uint8_t TQelPersistent::GetVersion(const TQelClassInfo& cls) const
{
    const auto level = static_cast<size_t>(classLevel(cls));
    return level < Versions.size() ? Versions[level] : 0;
}

void TQelPersistent::SetVersion(const TQelClassInfo& cls, uint8_t version)
{
    const auto level = static_cast<size_t>(classLevel(cls));
    if (Versions.size() < level + 1)
        Versions.resize(level + 1, 0);
    Versions[level] = version;
}

const TQelClassInfo& TQelPersistent::RegisteredClass() const
{
    const TQelClassInfo* found = FindClassByName(ClassType().Name);
    auto& classes = StreamClasses();
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == found)
            return *classes[i];
    throw EListError::IndexOutOfBounds(-1);
}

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
    for (const TQelClassInfo* c = &RegisteredClass(); c->Parent; c = c->Parent)
        ++depth;
    Versions.assign(static_cast<size_t>(depth), 0);
    Versions[static_cast<size_t>(depth - 1)] = FormatMarker;
    FormatMarker = 20;
}

void TQelPersistent::Store(TQelWriteReader& writer)
{
    writer.WriteByte(20);
    writer.WriteInteger(static_cast<int32_t>(Versions.size()));
    if (!Versions.empty())
        writer.WriteBuffer(Versions.data(), static_cast<int64_t>(Versions.size()));
}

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

void TQelPersistent::Insert(int index, TObject* item)
{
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
    ForEach([dest](TObject* item, int) { dest->Add(item); }, true);
}

void TQelPersistent::Sort(const OrderCompare& compare)
{
    if (Count() < 2)
        return;
    QuickSort(0, Count() - 1, compare);
}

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

// --- TQelWriteReader -------------------------------------------------------

TQelWriteReader::TQelWriteReader(TStream* stream, bool ownsStream)
    : OwnsStream(ownsStream), Stream(stream), FBlockReader(dynamic_cast<TBufferedReadStream*>(stream)),
      FBlockWriter(dynamic_cast<TBufferedWriteStream*>(stream))
{
}

TQelWriteReader::~TQelWriteReader()
{
    if (OwnsStream)
        delete Stream;
}

void TQelWriteReader::ReadBuffer(void* buffer, int64_t count)
{
    if (FBlockReader && count > 0 && Stream == FBlockReader &&
        FBlockReader->TryTake(buffer, static_cast<size_t>(count)))
        return;
    if (Stream)
        Stream->ReadBuffer(buffer, count);
}

void TQelWriteReader::WriteToStream(const void* buffer, int64_t count)
{
    if (Stream)
        Stream->WriteBuffer(buffer, count);
}

int32_t TQelWriteReader::readIntegerFromStream()
{
    if (!Stream)
        return 0;
    uint8_t b[4];
    ReadBuffer(b, 4);
    return decodeInteger(b);
}

double TQelWriteReader::readDoubleFromStream()
{
    if (!Stream)
        return 0;
    uint8_t b[8];
    ReadBuffer(b, 8);
    return decodeDouble(b);
}

uint8_t TQelWriteReader::readByteFromStream()
{
    if (!Stream)
        return 0;
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

void TQelWriteReader::readStringFromStream(std::string& value)
{
    value.clear();
    const int32_t n = ReadInteger();
    if (n < 0)
        Damaged = true;
    if (n <= 0 || !Stream)
        return;
    readStringBody(value, n);
}

void TQelWriteReader::readStringBody(std::string& value, int32_t n)
{
    value.clear();
    checkRemaining(Stream, n);
    value.resize(static_cast<size_t>(n));
    ReadBuffer(value.data(), n);
}

std::string TQelWriteReader::ReadString()
{
    std::string s;
    ReadString(s);
    return s;
}

void TQelWriteReader::WriteObject(const TQelPersistent* obj)
{
    if (!obj)
        throw Exception("Versuch ein NIL Objekt im Stream zu speichern");
    WriteInteger(static_cast<int32_t>(obj->UpperClassID()));
    const_cast<TQelPersistent*>(obj)->Store(*this);
}

TQelPersistent* TQelWriteReader::ReadObject()
{
    if (OnProgress && Stream && Stream->Size() > 0) {
        const int64_t size = Stream->Size();
        const double ratio = static_cast<double>(Stream->Position() * 100) / static_cast<double>(size);
        const auto percent = static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(ratio)));
        if (percent != LastPercent) {
            LastPercent = percent;
            OnProgress(*this, percent);
        }
    }
    const auto id = static_cast<uint32_t>(ReadInteger());
    if (id == 0)
        return nullptr;
    const TQelClassInfo* cls = FLastClass && id == FLastClassID ? FLastClass : FindClassByUpperID(id);
    if (!cls)
        cls = FindClassByID(id);
    if (cls) {
        FLastClassID = id;
        FLastClass = cls;
    }
    try {
        if (!cls)
            throw Exception("Versuch eine nicht beim Streamingsystem registrierte Klasse zu laden!");
        return cls->Load(*this);
    } catch (const Exception& e) {
        if (cls)
            Damaged = true;
        std::printf("%s\n", e.Message().c_str());
        std::fflush(stdout);
        return nullptr;
    }
}

void TQelWriteReader::ReadItems(TQelPersistent& list, int32_t count)
{
    if (count < 0)
        Damaged = true;
    // Room for the items the rest of the stream can hold (an identifier each).
    if (count > 0 && Stream)
        list.Reserve(list.Count() + static_cast<int>(std::min<int64_t>(
                                        count, std::max<int64_t>(0, (Stream->Size() - Stream->Position()) / 4))));
    for (int32_t i = 0; i < count; ++i) {
        if (!KeepReadItems) {
            list.Add(ReadObject());
            continue;
        }
        // Only the identifier can fail here (ReadObject catches what fails
        // inside an object): the stream ended, and what was read stays.
        try {
            list.Add(ReadObject());
        } catch (const EReadError&) {
            Damaged = true;
            return;
        }
    }
}

// --- class registry --------------------------------------------------------

namespace {

struct Registry {
    std::vector<const TQelClassInfo*> classes;
    TQelPersistent byID;
    TQelPersistent byUpperID; // owns the entries
    ~Registry() { byID.Clear(); }
};

std::unique_ptr<Registry>& registry()
{
    static std::unique_ptr<Registry> r;
    return r;
}

Registry& reg()
{
    auto& r = registry();
    if (!r)
        r = std::make_unique<Registry>();
    return *r;
}

} // namespace

std::vector<const TQelClassInfo*>& StreamClasses()
{
    return reg().classes;
}

TQelPersistent& StreamClassesByID()
{
    return reg().byID;
}

TQelPersistent& StreamClassesByUpperID()
{
    return reg().byUpperID;
}

const TQelClassInfo* FindClassByName(const std::string& name)
{
    for (const TQelClassInfo* c : StreamClasses())
        if (asciiSameText(c->Name, name))
            return c;
    return nullptr;
}

const TQelClassInfo* FindClassByUpperID(uint32_t id)
{
    for (const TQelClassInfo* c : StreamClasses())
        if (c->UpperClassID == id)
            return c;
    return nullptr;
}

const TQelClassInfo* FindClassByID(uint32_t id)
{
    auto* e = static_cast<TClassListItem*>(StreamClassesByID().Search(
        [id](TObject* item, int) { return compareUnsigned(id, static_cast<TClassListItem*>(item)->ClassID); }));
    if (!e)
        e = static_cast<TClassListItem*>(StreamClassesByUpperID().Search([id](TObject* item, int) {
            return compareUnsigned(id, static_cast<TClassListItem*>(item)->UpperClassID);
        }));
    return e ? e->ClassRef : nullptr;
}

void RegisterStreamClass(const TQelClassInfo& cls)
{
    Registry& r = reg();
    const TQelClassInfo* c = &cls;
    auto registered = [&r](const TQelClassInfo* x) {
        for (const TQelClassInfo* y : r.classes)
            if (y == x)
                return true;
        return false;
    };
    while (!registered(c)) {
        if (FindClassByName(c->Name))
            throw EAbort();
        r.classes.push_back(c);
        auto* entry = new TClassListItem(*c);
        r.byID.Add(entry);
        r.byUpperID.Add(entry);
        if (!c->Parent)
            break;
        c = c->Parent;
    }
    if (r.byID.Count() > 1)
        r.byID.Sort([](TObject* a, TObject* b) {
            return compareUnsigned(static_cast<TClassListItem*>(a)->ClassID, static_cast<TClassListItem*>(b)->ClassID);
        });
    if (r.byUpperID.Count() > 1)
        r.byUpperID.Sort([](TObject* a, TObject* b) {
            return compareUnsigned(static_cast<TClassListItem*>(a)->UpperClassID,
                                   static_cast<TClassListItem*>(b)->UpperClassID);
        });
}

// --- log file --------------------------------------------------------------

const char* const LogLevelNames[4] = {"DEBUG", "INFO", "WARNUNG", "FEHLER"};

std::string LogFileName()
{
    return ChangeFileExt(ExecutablePath(), ".log");
}

namespace {

EInOutError ioError(int err)
{
    switch (err) {
    case ENOENT: return EInOutError("File not found", 2);
    case EACCES: return EInOutError("Access denied", 5);
    case ENOSPC: return EInOutError("Disk full", 112);
    default: return EInOutError(SysErrorMessage(err), err);
    }
}

void appendLine(const std::string& path, const std::string& line)
{
    // Append mode on an existing file only, as the log is recreated at start.
    TFileHandle log(ResolvePath(path), TFileHandle::ofWrite | TFileHandle::ofAppend);
    if (!log.IsOpen())
        throw ioError(log.OpenError());
    const std::string data = line + "\r\n";
    size_t done = 0;
    int err = log.Write(data.data(), data.size(), done);
    if (err == 0 && done < data.size())
        err = ENOSPC;
    const int closed = log.Close();
    if (err == 0)
        err = closed;
    if (err)
        throw ioError(err);
}

} // namespace

void Log(const std::string& text, uint8_t level)
{
    const char* levelName = level < 4 ? LogLevelNames[level] : "";
    // Short date and long time, the time also at midnight.
    const TFormatSettings& fs = DefaultFormatSettings();
    const std::string stamp = FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, Now(), fs);
    const std::string line = stamp + " - " + levelName + " - " + text;
    try {
        appendLine(LogFileName(), line);
    } catch (const Exception& e) {
        std::printf("Fehler beim speichern des Startlogs %s, Message %s, wanna write %s\n", e.ClassName(),
                    e.Message().c_str(), line.c_str());
        std::fflush(stdout);
    }
}

void CreateLogFile()
{
    const std::string path = ResolvePath(LogFileName());
    if (const int err = UnlinkFile(path); err != 0 && err != ENOENT)
        throw ioError(err);
    TFileHandle log(path, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
    if (!log.IsOpen())
        throw ioError(log.OpenError());
    log.Close();
    Log("Logfile angelegt", 1);
}

// --- unit start-up and shut-down -------------------------------------------

void InitQelStreams()
{
    CreateLogFile();
    Log("qelstreams initialization", 1);
    registry() = std::make_unique<Registry>();
}

void FinalizeQelStreams()
{
    Log("qelstreams finalization", 1);
    registry().reset();
    Log("qelstreams finalization done", 1);
}
