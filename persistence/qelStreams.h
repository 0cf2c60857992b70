#pragma once
// Owning object lists that write themselves to a binary object stream, the
// reader/writer of that stream, the class registry that maps the 32-bit class
// identifiers of a stream back to classes, and the program's log file.

#include "persistence/SharedText.h"
#include "platform/Object.h"
#include "platform/Streams.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQelPersistent;
class TQelWriteReader;
class TStream;
class TBufferedReadStream;
class TBufferedWriteStream;

// The alignment of the object pool's blocks (TQelPersistent's operator new):
// enough for the streamed classes, which hold pointers, numbers and doubles.
inline constexpr size_t QelPoolAlignment = 8;

// Class metadata of a streamable class: its name as declared, its parent and
// its reading constructor. One static record per class; identifiers are
// computed once from the name.
struct TQelClassInfo {
    using LoadFunc = TQelPersistent* (*)(TQelWriteReader&);

    TQelClassInfo(const char* name, const TQelClassInfo* parent, LoadFunc load);

    const char* Name;
    const TQelClassInfo* Parent; // nullptr only for TQelPersistent
    LoadFunc Load;
    uint32_t ClassID;      // CRC of the name as declared
    uint32_t UpperClassID; // CRC of the name in ASCII upper case: what streams carry
    uint32_t Level;        // ancestors up to TQelPersistent: the index of its version byte
};

// Identifier of a class name (at most 255 characters are used).
uint32_t QelNameID(const std::string& name);
uint32_t QelUpperNameID(const std::string& name);

// Declares the metadata of a streamable class inside its body.
#define QEL_CLASS(Class)                                                   \
public:                                                                    \
    static const TQelClassInfo& StaticClass();                             \
    const TQelClassInfo& ClassType() const override { return StaticClass(); }

// Defines the metadata in the class's source file. The object pool aligns
// its blocks to 8 bytes (QelPoolAlignment), and no further.
#define QEL_IMPLEMENT_CLASS(Class, ParentClass)                            \
    static_assert(alignof(Class) <= QelPoolAlignment,                      \
                  #Class " needs more alignment than the object pool gives"); \
    const TQelClassInfo& Class::StaticClass()                              \
    {                                                                      \
        static const TQelClassInfo info(#Class, &ParentClass::StaticClass(), \
                                        &TQelPersistent::LoadAs<Class>);   \
        return info;                                                       \
    }

// The version bytes of an object's header, one per class level, in eight
// bytes: up to seven inside (the first byte holds the size, tagged), longer
// ones (only damaged or foreign streams have them) in a heap block that starts
// with the size.
class TVersionBytes {
public:
    TVersionBytes() = default;
    TVersionBytes(const TVersionBytes& other) { *this = other; }
    TVersionBytes& operator=(const TVersionBytes& other);
    ~TVersionBytes() { release(); }

    size_t size() const { return onHeap() ? heapSize() : FRaw[0] >> 1; }
    bool empty() const { return size() == 0; }
    uint8_t* data() { return onHeap() ? heap() + HeapHeader : FRaw + 1; }
    const uint8_t* data() const { return onHeap() ? heap() + HeapHeader : FRaw + 1; }
    uint8_t& operator[](size_t index) { return data()[index]; }
    uint8_t operator[](size_t index) const { return data()[index]; }
    // As std::vector's: added bytes take value, the first ones are kept.
    void resize(size_t count, uint8_t value = 0);
    void assign(size_t count, uint8_t value);
    // In place of the bytes held: count bytes from bytes.
    void assign(const uint8_t* bytes, size_t count)
    {
        if (count > InlineSize || onHeap()) {
            assignSlow(bytes, count);
            return;
        }
        FRaw[0] = static_cast<uint8_t>(count * 2 + 1);
        // Four bytes for the data classes (four class levels): one fixed copy.
        if (count == 4)
            std::memcpy(FRaw + 1, bytes, 4);
        else if (count > 0)
            std::memcpy(FRaw + 1, bytes, count);
    }
    void clear() { resize(0); }
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(data(), data() + size()); }

private:
    static constexpr size_t InlineSize = 7;
    static constexpr size_t HeapHeader = 4;
    // Heap blocks are aligned, so a pointer's lowest bit is 0; the inline size is stored as 2 * size + 1.
    bool onHeap() const { return (FRaw[0] & 1) == 0; }
    uint8_t* heap() const;
    size_t heapSize() const;
    void assignSlow(const uint8_t* bytes, size_t count);
    void release();
    alignas(8) uint8_t FRaw[8] = {1};
};

// An owning list of objects that streams itself. The plain list operations
// (Add, Insert, Delete, Clear) only drop or add pointers; the destructor frees
// every item. Entries may be nullptr after a damaged stream; every walk skips them.
class TQelPersistent : public TObject {
public:
    using Action = std::function<void(TObject* item, int index)>;
    using Predicate = std::function<bool(TObject* item, int index)>;
    // Negative when the wanted key lies before the item, 0 on a match, positive after.
    using KeyCompare = std::function<int(TObject* item, int index)>;
    // Negative when a goes before b.
    using OrderCompare = std::function<int(TObject* a, TObject* b)>;

    TQelPersistent();
    ~TQelPersistent() override;

    // The objects come from a pool of large blocks (see QelPoolBytesInUse).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    static const TQelClassInfo& StaticClass();
    virtual const TQelClassInfo& ClassType() const { return StaticClass(); }

    // The reading constructor of class C: a new C read from the stream. A
    // failure frees the part-built object (and the items read so far) and passes on.
    template <class C>
    static TQelPersistent* LoadAs(TQelWriteReader& reader)
    {
        auto obj = std::make_unique<C>();
        static_cast<TQelPersistent*>(obj.get())->ReadFields(reader);
        return obj.release();
    }

    virtual void Store(TQelWriteReader& writer);

    uint32_t ClassID() const { return ClassType().ClassID; }
    uint32_t UpperClassID() const { return ClassType().UpperClassID; }

    // The version byte of class level cls; 0 when the header holds none.
    uint8_t GetVersion(const TQelClassInfo& cls) const
    {
        return cls.Level < Versions.size() ? Versions[cls.Level] : 0;
    }
    void SetVersion(const TQelClassInfo& cls, uint8_t version);
    const TQelClassInfo& RegisteredClass() const;

    // Plain list.
    int Count() const { return FItems ? static_cast<int>(FItems->size()) : 0; }
    TObject* Items(int index) const;
    template <class T>
    T* ItemAs(int index) const { return static_cast<T*>(Items(index)); }
    void SetItem(int index, TObject* item);
    int Add(TObject* item);
    void AddItems(TObject* const* items, size_t count); // at the end, in their order
    void Insert(int index, TObject* item);
    void Delete(int index);          // drops the pointer only
    void Exchange(int a, int b);
    int IndexOf(const TObject* item) const;
    int Remove(const TObject* item); // drops the pointer; its former index or -1
    void Clear();                    // drops the pointers only
    void Assign(std::vector<TObject*> items); // in place of the pointers held, which are dropped only
    void FreeAll();                  // deletes and frees every item, last first
    void Reserve(int count);         // room for count items, without changing the list
    const std::vector<TObject*>& List() const { return FItems ? *FItems : NoItems(); }

    // Operations on the items.
    void ForEach(const Action& action, bool forwards = true);
    TObject* FirstThat(const Predicate& pred);
    TObject* LastThat(const Predicate& pred);
    void DeleteWhere(const Predicate& pred);
    TObject* Search(const KeyCompare& compare);
    bool SearchIndex(const KeyCompare& compare, int& index);
    void CopyTo(TQelPersistent* dest, bool clearFirst);
    void Sort(const OrderCompare& compare);

    TVersionBytes Versions;

protected:
    // Reads this object's part of the stream, base class first: every override
    // calls its parent's ReadFields before reading its own fields.
    virtual void ReadFields(TQelWriteReader& reader);

private:
    void QuickSort(int l, int r, const OrderCompare& compare);
    static const std::vector<TObject*>& NoItems();
    std::vector<TObject*>& items(); // made on first use: most objects hold no items

    std::unique_ptr<std::vector<TObject*>> FItems;

public:
    uint8_t FormatMarker = 20; // last, so that a derived class's first small field shares its word
};

// Bytes of the object pool: handed out and not freed (with each block's
// rounding), and taken from the heap in all (the blocks in use, the freed
// ones kept for reuse and the rest of the last chunk).
size_t QelPoolBytesInUse();
size_t QelPoolBytesReserved();

// While it lives, the pooled objects its thread makes (TQelPersistent's
// operator new) take their blocks from a supply of the thread's own, without
// the pool's lock; the supply of each block size is refilled under one lock
// with a bundle of up to 2,048 blocks, freed ones first, so that several
// threads making objects at once share the freed blocks. The supply counts as
// in use until the stash ends and gives back what it did not hand out.
// Blocks are freed to the pool as always, on any thread. Made and ended on
// the thread that uses it; one inside another on that thread does nothing,
// and so does every one in a build that leaves the pool to the heap.
class TQelPoolStash {
public:
    TQelPoolStash();
    ~TQelPoolStash();
    TQelPoolStash(const TQelPoolStash&) = delete;
    TQelPoolStash& operator=(const TQelPoolStash&) = delete;

private:
    bool FOwns = false; // the outermost on its thread
};

// Reader and writer of the object stream over a byte stream.
class TQelWriteReader : public TObject {
public:
    using ProgressEvent = std::function<void(TQelWriteReader& sender, uint8_t percent)>;

    TQelWriteReader(TStream* stream, bool ownsStream);
    ~TQelWriteReader() override;

    void ReadBuffer(void* buffer, int64_t count);
    // Inline: a save makes a dozen small writes per object, most of them
    // straight into the block writer's buffer.
    void WriteBuffer(const void* buffer, int64_t count)
    {
        if (FBlockWriter && count > 0 && Stream == FBlockWriter &&
            FBlockWriter->TryPut(buffer, static_cast<size_t>(count)))
            return;
        WriteToStream(buffer, count);
    }

    // Little-endian, whatever the machine.
    void WriteInteger(int32_t value)
    {
        const auto u = static_cast<uint32_t>(value);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        WriteBuffer(b, 4);
    }
    // Inline as the writes: a load makes a dozen small reads per object,
    // most of them straight from the block reader's buffer.
    int32_t ReadInteger()
    {
        if (const uint8_t* b = ViewBuffered(4))
            return decodeInteger(b);
        return readIntegerFromStream();
    }
    void WriteDouble(double value)
    {
        uint64_t u;
        std::memcpy(&u, &value, 8);
        uint8_t b[8];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(b, &u, 8);
        } else {
            for (int i = 0; i < 8; ++i)
                b[i] = static_cast<uint8_t>(u >> (8 * i));
        }
        WriteBuffer(b, 8);
    }
    double ReadDouble()
    {
        if (const uint8_t* b = ViewBuffered(8))
            return decodeDouble(b);
        return readDoubleFromStream();
    }
    void WriteByte(uint8_t value) { WriteBuffer(&value, 1); }
    uint8_t ReadByte()
    {
        if (const uint8_t* b = ViewBuffered(1))
            return *b;
        return readByteFromStream();
    }
    void WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
    bool ReadBoolean() { return ReadByte() != 0; }
    void WriteString(const std::string& value)
    {
        WriteInteger(static_cast<int32_t>(value.size()));
        WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
    }
    void ReadString(std::string& value)
    {
        const uint8_t* b = ViewBuffered(4);
        if (!b) {
            readStringFromStream(value);
            return;
        }
        const int32_t n = decodeInteger(b);
        if (n <= 0) {
            value.clear();
            if (n < 0)
                Damaged = true;
            return;
        }
        if (const uint8_t* text = ViewBuffered(static_cast<size_t>(n)))
            value.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
        else
            readStringBody(value, n);
    }
    std::string ReadString();
    // A string as a shared text: made through Texts when set, else on its own.
    [[gnu::always_inline]] void ReadText(TSharedText& value)
    {
        size_t available = 0;
        const uint8_t* b = FBlockReader && Stream == FBlockReader ? FBlockReader->Buffered(available) : nullptr;
        if (available >= 4) {
            const int32_t n = decodeInteger(b);
            if (n == 0) {
                FBlockReader->Skip(4);
                value.clear();
                return;
            }
            if (n > 0 && static_cast<size_t>(n) <= available - 4) {
                FBlockReader->Skip(4 + static_cast<size_t>(n));
                const std::string_view bytes(reinterpret_cast<const char*>(b + 4), static_cast<size_t>(n));
                value = Texts ? Texts->Make(bytes) : TSharedText(bytes);
                return;
            }
        }
        readTextFromStream(value);
    }

    // The next count bytes straight from the block reader's buffer, passed
    // over; nullptr (nothing read) when the stream is no block reader or its
    // buffer does not hold them. Valid until the next read.
    const uint8_t* ViewBuffered(size_t count)
    {
        return FBlockReader && Stream == FBlockReader ? FBlockReader->TryView(count) : nullptr;
    }

    // Raises "Versuch ein NIL Objekt im Stream zu speichern" for nullptr.
    void WriteObject(const TQelPersistent* obj);
    // One object of whatever registered class the stream names, or nullptr for
    // identifier 0, an unknown class or a failed read (its message goes to
    // standard output). A stream too short for the identifier raises.
    TQelPersistent* ReadObject();
    // Reads count objects into list (a negative count reads none and is
    // damage). A stream too short for an identifier raises, unless
    // KeepReadItems is set: then the items read so far stay.
    void ReadItems(TQelPersistent& list, int32_t count);

    bool OwnsStream;
    TStream* Stream;
    uint8_t LastPercent = 0;
    ProgressEvent OnProgress;

    // Set once anything read did not follow the format: an object of a
    // registered class that could not be read, a negative string length or
    // count, or a list that kept what it read before the stream failed. An
    // unknown class identifier alone does not set it.
    bool Damaged = false;
    // When set, a list whose stream fails where its next item is due keeps
    // the items read so far (and sets Damaged) instead of being lost as a
    // whole. The data files read with it; off after construction.
    bool KeepReadItems = false;
    // Where ReadText makes its texts when set: a load's batch.
    TSharedTextBatch* Texts = nullptr;
    // When false, ReadObject prints no failure and sets Unprinted instead
    // (the threads of a parallel read, whose items may be read again).
    bool PrintFailures = true;
    bool Unprinted = false;
    // Threads that read the items of a long list at once; 1 reads them one
    // by one. The list comes out exactly as reading them one by one gives:
    // what does not read cleanly there is read one by one.
    unsigned ItemThreads = 1;
    // Lists with fewer items left than this, streams that are no block
    // reader over a file and readers with OnProgress read one by one; the bytes ahead
    // are taken ParallelWindowBytes at a time. Tests make both small.
    static inline int32_t ParallelMinItems = 32768;
    static inline size_t ParallelWindowBytes = size_t(32) << 20;
    // What the data files' loads take for ItemThreads: the machine's cores, at most 8.
    static unsigned DataFileItemThreads;
    // Set by ReadItems: the one registered class of every item it read, or
    // nullptr when it read none, an empty entry or items of several classes.
    // After reading a list, the class of its items (nested lists are read
    // before their list's ReadItems ends).
    const TQelClassInfo* ItemsClass = nullptr;
    // The lists whose items are being read around the object read now:
    // ReadItems counts them, the data classes limit how deep they nest. The
    // threads of a parallel read count on from their list's depth.
    int ItemDepth = 0;

private:
    // WriteBuffer's way when the block writer's buffer does not take the bytes.
    void WriteToStream(const void* buffer, int64_t count);

    static int32_t decodeInteger(const uint8_t* b)
    {
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                    uint32_t(b[3]) << 24);
    }
    static double decodeDouble(const uint8_t* b)
    {
        uint64_t u = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&u, b, 8);
        } else {
            for (int i = 0; i < 8; ++i)
                u |= uint64_t(b[i]) << (8 * i);
        }
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    int32_t readIntegerFromStream();
    double readDoubleFromStream();
    uint8_t readByteFromStream();
    void readStringFromStream(std::string& value);
    // ReadText's way when the block reader's buffer does not hold the string.
    void readTextFromStream(TSharedText& value);
    // The text of a string whose length n > 0 was read; value is cleared first.
    void readStringBody(std::string& value, int32_t n);
    // Reads up to count items of one class into list on ItemThreads threads
    // (see qelStreamsParallel.cpp); the number read, their class in cls.
    // Stops early (even at 0) where an item does not read cleanly.
    int32_t readItemsParallel(TQelPersistent& list, int32_t count, const TQelClassInfo*& cls);

    // The stream as a block reader or writer, when it is one: small reads and
    // writes then take the buffer directly.
    TBufferedReadStream* FBlockReader = nullptr;
    TBufferedWriteStream* FBlockWriter = nullptr;
    // The registered class of a stream's identifier (by its upper-case name,
    // else by its name), or nullptr; remembered for the next look-up.
    const TQelClassInfo* classOf(uint32_t id);
    // The class of the identifier read last: a list's items are mostly of one class.
    uint32_t FLastClassID = 0;
    const TQelClassInfo* FLastClass = nullptr;
    // The class of the object ReadObject returned last.
    const TQelClassInfo* FReadClass = nullptr;
};

// One registry entry.
class TClassListItem : public TObject {
public:
    explicit TClassListItem(const TQelClassInfo& cls)
        : ClassRef(&cls), ClassID(cls.ClassID), UpperClassID(cls.UpperClassID) {}
    const TQelClassInfo* ClassRef;
    uint32_t ClassID;
    uint32_t UpperClassID;
};

// The class registry, created by InitQelStreams.
std::vector<const TQelClassInfo*>& StreamClasses();
TQelPersistent& StreamClassesByID();
TQelPersistent& StreamClassesByUpperID();

// Registers the class and its ancestors up to TQelPersistent; a different
// class of an already registered name raises EAbort.
void RegisterStreamClass(const TQelClassInfo& cls);
const TQelClassInfo* FindClassByName(const std::string& name);
const TQelClassInfo* FindClassByUpperID(uint32_t id);
const TQelClassInfo* FindClassByID(uint32_t id);

// Log file.
extern const char* const LogLevelNames[4];
std::string LogFileName();
// Appends one line; never raises (a failure goes to standard output).
void Log(const std::string& text, uint8_t level = 1);
// Deletes and recreates the log, then logs "Logfile angelegt". Raises EInOutError.
void CreateLogFile();

// Unit start-up and shut-down, called in a fixed order from main and test mains.
void InitQelStreams();
void FinalizeQelStreams();
