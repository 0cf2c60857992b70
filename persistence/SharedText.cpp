// The table of shared texts behind TSharedText: the texts in stable storage,
// found by an open-addressing index over their hashes.

#include "persistence/SharedText.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <ostream>
#include <vector>

namespace {

using sharedtext::TKey;

class TTextTable {
public:
    // Recursive: a batch holds it while its thread may make single texts too.
    std::recursive_mutex Mutex;

    // Call with Mutex held; text is not empty.
    const std::string* Intern(std::string_view text, const TKey& key, uint64_t h)
    {
        if ((FCount + 1) * 2 > FSlots.size())
            grow();
        const size_t mask = FSlots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            TSlot& slot = FSlots[i];
            if (!slot.Text) {
                FTexts.emplace_back(text);
                const std::string& stored = FTexts.back();
                if (stored.capacity() > ShortCapacity)
                    FHeapBytes += stored.capacity() + 1;
                slot = {key, &stored};
                ++FCount;
                return &stored;
            }
            if (slot.Key == key && (key.Inline() || *slot.Text == text))
                return slot.Text;
        }
    }

    size_t Bytes() const
    {
        return FTexts.size() * sizeof(std::string) + FHeapBytes + FSlots.capacity() * sizeof(TSlot);
    }
    size_t Count() const { return FCount; }

private:
    struct TSlot {
        TKey Key;
        const std::string* Text = nullptr;
    };
    static constexpr size_t ShortCapacity = std::string().capacity();

    void grow()
    {
        std::vector<TSlot> slots(FSlots.empty() ? 1024 : FSlots.size() * 2);
        const size_t mask = slots.size() - 1;
        for (const TSlot& slot : FSlots) {
            if (!slot.Text)
                continue;
            size_t i = slot.Key.Hash() & mask;
            while (slots[i].Text)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        FSlots.swap(slots);
    }

    std::deque<std::string> FTexts; // never moves a text once made
    std::vector<TSlot> FSlots;      // at most half full
    size_t FCount = 0;
    size_t FHeapBytes = 0;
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
    TTextTable& t = table();
    std::lock_guard<std::recursive_mutex> guard(t.Mutex);
    const TKey key(text);
    return t.Intern(text, key, key.Hash());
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

TSharedTextBatch::TSharedTextBatch() : FRecent(new TEntry[Recent])
{
    table().Mutex.lock();
}

TSharedTextBatch::~TSharedTextBatch()
{
    table().Mutex.unlock();
}

const std::string* TSharedTextBatch::InternLocked(std::string_view text, const TKey& key, uint64_t hash)
{
    return table().Intern(text, key, hash);
}

size_t SharedTextBytes()
{
    TTextTable& t = table();
    std::lock_guard<std::recursive_mutex> guard(t.Mutex);
    return t.Bytes();
}

size_t SharedTextCount()
{
    TTextTable& t = table();
    std::lock_guard<std::recursive_mutex> guard(t.Mutex);
    return t.Count();
}
