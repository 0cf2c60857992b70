// The table of shared texts behind TSharedText: the texts in stable storage,
// found by an open-addressing index over their hashes.
//
// Look-ups take no lock. The index is published through an atomic pointer;
// a slot, once filled, never changes: its key words are written first and
// its text pointer last (release), so a reader that sees the pointer
// (acquire) sees the key and the text. A reader that finds an empty slot
// only knows the text was not there when it looked, so it looks again under
// the mutex, where every insert happens. Growing builds a new index and
// publishes it; the old ones stay (a reader may still be probing one) and
// are counted in the table's bytes.

#include "persistence/SharedText.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace {

using sharedtext::TKey;

class TTextTable {
public:
    TTextTable() { publish(std::make_unique<TIndex>(1024)); }

    // The entry of text if it is in the table, else nullptr; any thread, no
    // lock. text is not empty.
    const std::string* Find(std::string_view text, const TKey& key, uint64_t h) const
    {
        return find(*FIndex.load(std::memory_order_acquire), text, key, h);
    }

    // The entry of text, made when it is new. text is not empty.
    const std::string* Intern(std::string_view text, const TKey& key, uint64_t h)
    {
        if (const std::string* found = Find(text, key, h))
            return found;
        std::lock_guard<std::mutex> guard(FMutex);
        if ((FCount + 1) * 2 > index().Mask + 1)
            grow();
        const TIndex& current = index();
        for (size_t i = h & current.Mask;; i = (i + 1) & current.Mask) {
            TSlot& slot = current.Slots[i];
            const std::string* stored = slot.Text.load(std::memory_order_relaxed);
            if (!stored) {
                FTexts.emplace_back(text);
                const std::string& made = FTexts.back();
                if (made.capacity() > ShortCapacity)
                    FHeapBytes += made.capacity() + 1;
                ++FCount;
                slot.Fill(key, &made);
                return &made;
            }
            if (slot.Matches(key) && (key.Inline() || *stored == text))
                return stored;
        }
    }

    size_t Bytes() const
    {
        std::lock_guard<std::mutex> guard(FMutex);
        return FTexts.size() * sizeof(std::string) + FHeapBytes + FIndexBytes;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(FMutex);
        return FCount;
    }

private:
    struct TSlot {
        std::atomic<uint64_t> Low{0};
        std::atomic<uint64_t> High{0};
        std::atomic<const std::string*> Text{nullptr}; // null: empty

        // Only one thread writes: the one holding the mutex.
        void Fill(const TKey& key, const std::string* text)
        {
            Low.store(key.Low, std::memory_order_relaxed);
            High.store(key.High, std::memory_order_relaxed);
            Text.store(text, std::memory_order_release);
        }
        // Call after reading a non-null Text (acquire, or under the mutex).
        bool Matches(const TKey& key) const
        {
            return Low.load(std::memory_order_relaxed) == key.Low &&
                   High.load(std::memory_order_relaxed) == key.High;
        }
        TKey Key() const
        {
            TKey key;
            key.Low = Low.load(std::memory_order_relaxed);
            key.High = High.load(std::memory_order_relaxed);
            return key;
        }
    };
    struct TIndex {
        explicit TIndex(size_t size) : Mask(size - 1), Slots(new TSlot[size]) {}
        const size_t Mask; // size - 1, size a power of 2
        const std::unique_ptr<TSlot[]> Slots;
    };
    // What a string holds in itself; longer texts take heap memory. Not a
    // constant expression with every compiler and library.
    static inline const size_t ShortCapacity = std::string().capacity();

    static const std::string* find(const TIndex& index, std::string_view text, const TKey& key, uint64_t h)
    {
        for (size_t i = h & index.Mask;; i = (i + 1) & index.Mask) {
            const TSlot& slot = index.Slots[i];
            const std::string* stored = slot.Text.load(std::memory_order_acquire);
            if (!stored)
                return nullptr;
            if (slot.Matches(key) && (key.Inline() || *stored == text))
                return stored;
        }
    }

    // With the mutex held: only its holder changes the index.
    const TIndex& index() const { return *FIndex.load(std::memory_order_relaxed); }

    void grow()
    {
        const TIndex& old = index();
        auto grown = std::make_unique<TIndex>((old.Mask + 1) * 2);
        for (size_t j = 0; j <= old.Mask; ++j) {
            const TSlot& slot = old.Slots[j];
            const std::string* text = slot.Text.load(std::memory_order_relaxed);
            if (!text)
                continue;
            const TKey key = slot.Key();
            size_t i = key.Hash() & grown->Mask;
            while (grown->Slots[i].Text.load(std::memory_order_relaxed))
                i = (i + 1) & grown->Mask;
            grown->Slots[i].Fill(key, text);
        }
        publish(std::move(grown));
    }

    void publish(std::unique_ptr<TIndex> index)
    {
        FIndexBytes += (index->Mask + 1) * sizeof(TSlot);
        FIndex.store(index.get(), std::memory_order_release);
        FIndexes.push_back(std::move(index));
    }

    mutable std::mutex FMutex; // held to insert, grow and count
    std::atomic<const TIndex*> FIndex{nullptr}; // the current one, at most half full
    std::vector<std::unique_ptr<TIndex>> FIndexes; // every index made, the current one last
    std::deque<std::string> FTexts; // never moves a text once made
    size_t FCount = 0;
    size_t FHeapBytes = 0;
    size_t FIndexBytes = 0;
};

// Never destroyed: objects that hold texts may be freed during static destruction.
TTextTable& table()
{
    static TTextTable* t = new TTextTable;
    return *t;
}

} // namespace

const std::string* TSharedText::Intern(std::string_view text)
{
    if (text.empty())
        return nullptr;
    const TKey key(text);
    return table().Intern(text, key, key.Hash());
}

const std::string& TSharedText::Empty()
{
    static const std::string* empty = new std::string;
    return *empty;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text)
{
    return out << text.str();
}

TSharedTextBatch::TSharedTextBatch() : FRecent(new TEntry[Recent]) {}

TSharedTextBatch::~TSharedTextBatch() = default;

const std::string* TSharedTextBatch::Intern(std::string_view text, const TKey& key, uint64_t hash)
{
    return table().Intern(text, key, hash);
}

size_t SharedTextBytes()
{
    return table().Bytes();
}

size_t SharedTextCount()
{
    return table().Count();
}
