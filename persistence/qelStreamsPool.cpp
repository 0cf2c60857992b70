// The object pool: TQelPersistent's operator new and delete take blocks of
// up to 512 bytes from it, and it reports the bytes it hands out and holds.

#include "persistence/qelStreams.h"

#include "platform/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// --- object pool -----------------------------------------------------------

namespace {

// Streamed lists hold up to millions of small objects. They are carved from
// chunks that grow from 1 MB to 32 MB, each marked for transparent huge pages
// (one page fault per 2 MB instead of per 4 KB on first touch); a freed block
// goes to the free blocks of its size. Sanitizer builds use the heap directly,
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

// A free block. The free blocks of a size are kept in bundles of up to
// BundleSize blocks, linked through Next; the first block of a bundle also
// links to the next bundle and holds the bundle's count, so that a whole
// bundle is taken or given back in O(1). Every block holds these three words.
struct TFreeBlock {
    TFreeBlock* Next;
    TFreeBlock* NextBundle; // first block of a bundle only
    size_t Count;           // first block of a bundle only
};

// Large enough that the blocks a thread takes for a parallel load lie in
// long runs, so that later loads into the freed blocks still walk memory in
// order.
constexpr size_t BundleSize = 2048;

// A thread's own supply of blocks of one size, taken from the pool a bundle
// at a time: freed blocks (linked) or a fresh stretch of a chunk.
struct TSupply {
    TFreeBlock* First = nullptr;
    size_t Count = 0; // of the linked blocks
    uint8_t* Next = nullptr;
    uint8_t* End = nullptr;
};

class TObjectPool {
public:
    // Blocks are aligned to 8 bytes (the classes say they need no more), so a
    // block is at most 7 bytes larger than its object; the smallest holds a
    // TFreeBlock, which no streamed object is smaller than.
    static constexpr size_t Step = QelPoolAlignment;
    static constexpr size_t MaxBlock = 512;
    static constexpr size_t Classes = MaxBlock / Step + 1;

    static size_t sizeClass(size_t size) { return (std::max(size, sizeof(TFreeBlock)) + Step - 1) / Step; }

    [[gnu::noinline]] void* Allocate(size_t cls)
    {
        const size_t bytes = cls * Step;
        TFreeList& list = FFree[cls];
        TLock lock(FBusy);
        if (TFreeBlock* block = list.Partial) {
            list.Partial = block->Next;
            --list.PartialCount;
            FInUse += bytes;
            return block;
        }
        return allocateMore(list, bytes);
    }

    // Blocks freed one at a time gather into a bundle; a full one joins the
    // others.
    void Free(void* block, size_t cls)
    {
        auto* freed = new (block) TFreeBlock;
        TFreeList& list = FFree[cls];
        TLock lock(FBusy);
        FInUse -= cls * Step;
        freed->Next = list.Partial;
        list.Partial = freed;
        if (++list.PartialCount == BundleSize) {
            freed->NextBundle = list.Bundles;
            freed->Count = BundleSize;
            list.Bundles = freed;
            list.Partial = nullptr;
            list.PartialCount = 0;
        }
    }

    // Fills the empty supply with up to a bundle of blocks of class cls,
    // which count as in use: the blocks being gathered, else a bundle of
    // freed ones, else a stretch of a chunk (not touched here). Freed blocks
    // come back last freed first, as from Allocate: the recent ones are still
    // in the cache, and a list freed in order is made again in order.
    void Take(size_t cls, TSupply& supply)
    {
        const size_t bytes = cls * Step;
        TFreeList& list = FFree[cls];
        TLock lock(FBusy);
        if (list.Partial) {
            supply.First = list.Partial;
            supply.Count = list.PartialCount;
            list.Partial = nullptr;
            list.PartialCount = 0;
        } else if (TFreeBlock* bundle = list.Bundles) {
            list.Bundles = bundle->NextBundle;
            supply.First = bundle;
            supply.Count = bundle->Count;
        } else if (list.Spare.Next != list.Spare.End) {
            supply.Next = list.Spare.Next;
            supply.End = list.Spare.End;
            list.Spare = {};
        } else {
            size_t count = std::min(BundleSize, static_cast<size_t>(FEnd - FNext) / bytes);
            if (!count) {
                newChunk();
                count = BundleSize;
            }
            supply.Next = FNext;
            supply.End = FNext + count * bytes;
            FNext = supply.End;
        }
        FInUse += supply.Count * bytes + static_cast<size_t>(supply.End - supply.Next);
    }

    // Takes back what a supply did not hand out, and empties it.
    void GiveBack(size_t cls, TSupply& supply)
    {
        const size_t bytes = cls * Step;
        TFreeList& list = FFree[cls];
        TFreeBlock* stretch = nullptr;
        size_t stretchCount = 0;
        {
            TLock lock(FBusy);
            if (TFreeBlock* first = supply.First) {
                first->NextBundle = list.Bundles;
                first->Count = supply.Count;
                list.Bundles = first;
                FInUse -= supply.Count * bytes;
            }
            if (supply.Next != supply.End) {
                FInUse -= static_cast<size_t>(supply.End - supply.Next);
                // A stretch is kept as it is if the size has no spare one;
                // linking it would touch its pages, which may never be used.
                if (list.Spare.Next == list.Spare.End) {
                    list.Spare = {nullptr, 0, supply.Next, supply.End};
                    supply.Next = supply.End;
                }
            }
        }
        // Else its blocks become a bundle, linked outside the lock.
        for (uint8_t* at = supply.Next; at != supply.End; at += bytes) {
            auto* block = new (at) TFreeBlock;
            block->Next = stretch;
            stretch = block;
            ++stretchCount;
        }
        supply = {};
        if (stretch) {
            TLock lock(FBusy);
            stretch->NextBundle = list.Bundles;
            stretch->Count = stretchCount;
            list.Bundles = stretch;
        }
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

    // The free blocks of one size: whole bundles, the blocks being gathered
    // into the next one, and a stretch of a chunk a supply gave back unused.
    struct TFreeList {
        TFreeBlock* Bundles = nullptr;
        TFreeBlock* Partial = nullptr;
        size_t PartialCount = 0;
        TSupply Spare;
    };

    // Allocate's less common cases, under its lock: a block from a bundle
    // (the rest become the blocks being gathered), the spare stretch or a chunk.
    [[gnu::noinline]] void* allocateMore(TFreeList& list, size_t bytes)
    {
        void* block;
        if (TFreeBlock* bundle = list.Bundles) {
            list.Bundles = bundle->NextBundle;
            list.Partial = bundle->Next;
            list.PartialCount = bundle->Count - 1;
            block = bundle;
        } else if (list.Spare.Next != list.Spare.End) {
            block = list.Spare.Next;
            list.Spare.Next += bytes;
        } else {
            if (static_cast<size_t>(FEnd - FNext) < bytes)
                newChunk();
            block = FNext;
            FNext += bytes;
        }
        FInUse += bytes;
        return block;
    }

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
    TFreeList FFree[Classes];
    uint8_t* FNext = nullptr;
    uint8_t* FEnd = nullptr;
    size_t FChunkSize = 1 << 20;
    size_t FInUse = 0;
    size_t FReserved = 0;
};

static_assert(sizeof(TQelPersistent) >= sizeof(TFreeBlock), "no streamed object is smaller than the smallest block");
static_assert(BundleSize * TObjectPool::MaxBlock <= (1 << 20), "a bundle fits in the smallest chunk");

// Never destroyed: objects may be freed during static destruction.
TObjectPool& objectPool()
{
    static TObjectPool* pool = new TObjectPool;
    return *pool;
}

// The supplies of this thread's stash (plain data: nothing to make or
// destroy per thread).
struct TThreadStash {
    bool Active = false;
    TSupply Supply[TObjectPool::Classes];
};
constinit thread_local TThreadStash threadStash;

// Hands out a block from the supply, refilling it first if it is empty.
void* supplyBlock(size_t cls, TSupply& supply);

// The common case, inline: the supply has blocks.
inline void* stashAllocate(size_t cls, TSupply& supply)
{
    if (TFreeBlock* block = supply.First) {
        supply.First = block->Next;
        --supply.Count;
        return block;
    }
    if (supply.Next != supply.End) {
        void* block = supply.Next;
        supply.Next += cls * TObjectPool::Step;
        return block;
    }
    return supplyBlock(cls, supply);
}

[[gnu::noinline]] void* supplyBlock(size_t cls, TSupply& supply)
{
    objectPool().Take(cls, supply);
    return stashAllocate(cls, supply);
}

} // namespace

TQelPoolStash::TQelPoolStash()
{
    if (poolObjects && !threadStash.Active) {
        threadStash.Active = true;
        FOwns = true;
    }
}

TQelPoolStash::~TQelPoolStash()
{
    if (!FOwns)
        return;
    TThreadStash& stash = threadStash;
    stash.Active = false;
    for (size_t cls = 0; cls < TObjectPool::Classes; ++cls)
        if (stash.Supply[cls].First || stash.Supply[cls].Next != stash.Supply[cls].End)
            objectPool().GiveBack(cls, stash.Supply[cls]);
}

void* TQelPersistent::operator new(size_t size)
{
    if (!poolObjects || size > TObjectPool::MaxBlock)
        return ::operator new(size);
    const size_t cls = TObjectPool::sizeClass(size);
    if (TThreadStash& stash = threadStash; stash.Active)
        return stashAllocate(cls, stash.Supply[cls]);
    return objectPool().Allocate(cls);
}

void TQelPersistent::operator delete(void* block, size_t size)
{
    if (!block)
        return;
    if (!poolObjects || size > TObjectPool::MaxBlock) {
        ::operator delete(block);
        return;
    }
    objectPool().Free(block, TObjectPool::sizeClass(size));
}

size_t QelPoolBytesInUse()
{
    return poolObjects ? objectPool().InUse() : 0;
}

size_t QelPoolBytesReserved()
{
    return poolObjects ? objectPool().Reserved() : 0;
}
