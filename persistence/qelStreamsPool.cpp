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
    // Blocks are aligned to 8 bytes (the classes say they need no more), so a
    // block is at most 7 bytes larger than its object.
    static constexpr size_t Step = QelPoolAlignment;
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
