// Reading a long list's items on several threads. The bytes ahead are taken
// a window at a time and cut into equal shares, a few per thread; each
// thread takes the share of its own number, then the others one after the
// other as they are free, reading each from the file into a buffer of
// their own (with a little of the next share). A share's part starts at
// the first place in its share that looks like the start of an item of the
// list's class, and it reads items from there up to where the next part
// starts, its reader at the calling reader's depth of nested lists. The
// parts are taken in order as long as each one began exactly where the one
// before it ended: the first begins at an item, so by induction every part
// taken read the very items that reading one by one reads. Whatever a part
// could not read cleanly (another class, an empty entry, damage, the end of
// its buffer) ends the parts taken there, and the caller reads on from that
// item.

#include "persistence/qelStreams.h"

#include "platform/Process.h"
#include "platform/Streams.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The start of an object of the list's class: its identifier, the header's
// marker and its count of version bytes, as the window's first item has them.
constexpr size_t SignatureSize = 9;
constexpr uint8_t HeaderMarker = 20;

// The part of one share of a window. Each on cache lines of its own: the
// threads grow their parts' lists all the time.
struct alignas(128) TPart {
    int64_t From = -1;    // stream position where it starts; -1: no start found
    bool Reached = false; // read up to where the next one starts (or its buffer ends), not stopped early
    std::vector<TObject*> Items;
    int64_t Base = 0;          // the stream position of its share
    std::vector<uint32_t> Ends; // after each item, from Base
};

// The first place in [from, to) where the signature stands; npos when none.
size_t findSignature(const uint8_t* bytes, size_t size, size_t from, size_t to, const uint8_t* signature)
{
    constexpr size_t npos = size_t(-1);
    if (size < SignatureSize)
        return npos;
    to = std::min(to, size - SignatureSize + 1);
    for (size_t i = from; i < to;) {
        const void* hit = std::memchr(bytes + i, signature[0], to - i);
        if (!hit)
            break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + i, signature, SignatureSize) == 0)
            return i;
        ++i;
    }
    return npos;
}

void freeItems(std::vector<TObject*>& items, size_t from)
{
    for (size_t i = from; i < items.size(); ++i)
        delete static_cast<TQelPersistent*>(items[i]);
    items.resize(std::min(from, items.size()));
}

// Reads items from bytes[from, size), which stand at stream position base:
// objects of class cls, each read as ReadObject reads it with depth lists
// around it (those of the reading thread's reader), until one ends at
// or after limit. Stops before the first one that has another identifier,
// fails, leaves the reader damaged or would print a failure (of an item of
// its own).
void readPart(const uint8_t* bytes, size_t size, int64_t base, size_t from, size_t limit, uint32_t id,
              const TQelClassInfo& cls, int depth, TSharedTextBatch* texts, TPart& part)
{
    part.Items.clear();
    part.Ends.clear();
    size_t pos = from;
    try {
        TBufferedReadStream view(bytes + from, size - from, base + static_cast<int64_t>(from));
        TQelWriteReader reader(&view, false);
        reader.Texts = texts;
        reader.PrintFailures = false;
        reader.ItemDepth = depth;
        uint8_t idBytes[4];
        std::memcpy(idBytes, &id, 4);
        while (pos < limit && size - pos >= 4 && std::memcmp(bytes + pos, idBytes, 4) == 0) {
            view.Skip(4);
            TQelPersistent* obj = nullptr;
            try {
                obj = cls.Load(reader);
            } catch (...) {
                break;
            }
            if (reader.Damaged || reader.Unprinted) {
                delete obj;
                break;
            }
            const auto end = static_cast<size_t>(view.Position() - base);
            try {
                part.Items.push_back(obj);
                part.Ends.push_back(static_cast<uint32_t>(end));
            } catch (...) {
                // No room to keep it: what was read before stands.
                part.Items.resize(part.Ends.size());
                delete obj;
                break;
            }
            pos = end;
        }
    } catch (...) {
        // No memory for the reader: nothing read.
    }
    part.Reached = pos >= limit;
}

// What the threads do with one window.
struct TWindowJob {
    const TFileStream* File = nullptr;
    int64_t Base = 0;  // the stream position the window starts at: an item's
    int64_t End = 0;   // where the window ends (at most the stream's end)
    size_t Share = 0;  // bytes of each share
    uint8_t Signature[SignatureSize] = {};
    const TQelClassInfo* Class = nullptr;
    int Depth = 0;     // the reading thread's ItemDepth, its list's items' depth
    TSharedTextBatch* Texts = nullptr; // the reading thread's; nullptr: the threads make texts on their own
};

// The threads that read parts: kept for the whole run (made on first use),
// with their buffers, their parts' lists and a batch of texts each, so that
// the next load finds their memory ready (fresh pages are slow to touch, and
// taking or giving back memory while the threads run stalls them all). One
// parallel read at a time uses them; the reading thread is one of them.
class TPartReaders {
public:
    // The readers with the given threads (the calling one among them) for
    // windows of windowSize bytes, held until the lock is released; nullptr
    // while another read uses them.
    static TPartReaders* Take(size_t threads, size_t windowSize, std::unique_lock<std::mutex>& lock)
    {
        static std::mutex mutex;
        static TPartReaders* readers = nullptr; // never destroyed: threads may still wait at exit
        static int owner = 0;
        lock = std::unique_lock<std::mutex>(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return nullptr;
        // A forked child has none of its parent's threads.
        if (readers && (readers->FThreadCount != threads || owner != CurrentProcessId())) {
            if (owner == CurrentProcessId())
                delete readers;
            readers = nullptr;
        }
        if (!readers) {
            readers = new TPartReaders(threads);
            owner = CurrentProcessId();
        }
        readers->reserve(windowSize);
        return readers;
    }

    std::vector<TPart>& Parts() { return FParts; }
    TWindowJob& Job() { return FJob; }
    size_t ShareSize() const { return shareOf(FWindowSize, FParts.size()); }

    // Brackets one parallel read: in between, the threads make their
    // objects from pool stashes of their own.
    void Begin() { meet(Phase::Begin); }
    void End() { meet(Phase::End); }
    // Reads every part of the window, this thread taking its turn.
    void Read() { meet(Phase::Read); }

private:
    enum class Phase { Begin, Read, End, Quit };

    // A few shares per thread, so that a thread held up by others on the
    // machine holds up only the share it reads.
    static constexpr size_t SharesPerThread = 8;

    explicit TPartReaders(size_t threads)
        : FThreadCount(threads), FParts(threads * SharesPerThread), FMeet(static_cast<std::ptrdiff_t>(threads))
    {
        for (size_t k = 1; k < threads; ++k)
            FTexts.push_back(std::make_unique<TSharedTextBatch>());
        try {
            for (size_t k = 1; k < threads; ++k)
                FThreads.emplace_back([this, k] { run(k); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~TPartReaders() { stop(); }

    // Each buffer holds a share and what the search for the next part's
    // start may look at: a quarter share more.
    static size_t shareOf(size_t windowSize, size_t n)
    {
        return std::clamp<size_t>(windowSize / n, SignatureSize, size_t(1) << 30);
    }
    static size_t slackOf(size_t share) { return share / 4 + SignatureSize; }

    void reserve(size_t windowSize)
    {
        if (windowSize == FWindowSize)
            return;
        const size_t share = shareOf(windowSize, FParts.size());
        FBuffers.clear();
        FWindowSize = 0;
        for (size_t k = 0; k < FThreadCount; ++k)
            FBuffers.emplace_back(new uint8_t[share + slackOf(share) + SignatureSize]);
        FWindowSize = windowSize;
    }

    // One round of all threads, this one taking its turn.
    void meet(Phase phase)
    {
        FPhase = phase;
        FNextPart.store(FThreadCount, std::memory_order_relaxed);
        FMeet.arrive_and_wait();
        work(0, FJob.Texts);
        FMeet.arrive_and_wait();
    }

    // The shares of a window as thread t gets to them: share t first (so
    // which thread reads a share is known for the first few), then the next
    // free ones.
    void work(size_t t, TSharedTextBatch* texts)
    {
        if (FPhase != Phase::Read)
            return;
        readShare(t, texts, FBuffers[t].get());
        for (size_t k; (k = FNextPart.fetch_add(1, std::memory_order_relaxed)) < FParts.size();)
            readShare(k, texts, FBuffers[t].get());
    }

    // Part k of the window: its share from the file, where it starts (part
    // 0 at the window's start, part k at the first signature in the first
    // slack bytes of its share) and where the next part starts, found the
    // same way in the bytes of the next share it holds too.
    void readShare(size_t k, TSharedTextBatch* texts, uint8_t* buffer)
    {
        TPart& part = FParts[k];
        part.Items.clear();
        part.Ends.clear();
        part.From = -1;
        part.Reached = false;
        const size_t share = FJob.Share;
        const int64_t from = FJob.Base + static_cast<int64_t>(share * k);
        part.Base = from;
        const size_t slack = slackOf(share);
        const bool last = k + 1 == FParts.size();
        const int64_t to = std::min(FJob.End, last ? FJob.End : from + static_cast<int64_t>(share + slack + SignatureSize));
        if (from >= to)
            return;
        const size_t got = static_cast<size_t>(std::max<int64_t>(0, FJob.File->ReadAt(buffer, to - from, from)));
        const uint8_t* bytes = buffer;
        const size_t start = k == 0 ? 0 : findSignature(bytes, got, 0, slack, FJob.Signature);
        if (start == size_t(-1) || got < SignatureSize)
            return;
        size_t limit = got;
        if (!last)
            limit = std::min(limit, findSignature(bytes, got, share, share + slack, FJob.Signature));
        part.From = from + static_cast<int64_t>(start);
        uint32_t id;
        std::memcpy(&id, FJob.Signature, 4);
        readPart(bytes, got, from, start, limit, id, *FJob.Class, FJob.Depth, texts, part);
    }

    void run(size_t k)
    {
        std::optional<TQelPoolStash> blocks;
        for (;;) {
            FMeet.arrive_and_wait();
            const Phase phase = FPhase;
            if (phase == Phase::Quit)
                return;
            if (phase == Phase::Begin)
                blocks.emplace();
            else if (phase == Phase::End)
                blocks.reset();
            // Each thread makes its texts through a batch of its own.
            work(k, FJob.Texts ? FTexts[k - 1].get() : nullptr);
            FMeet.arrive_and_wait();
        }
    }

    // The threads leave at the next meeting; any that could not be started
    // are dropped from it.
    void stop()
    {
        FPhase = Phase::Quit;
        for (size_t k = FThreads.size() + 1; k < FThreadCount; ++k)
            FMeet.arrive_and_drop();
        FMeet.arrive_and_wait();
        for (std::thread& t : FThreads)
            t.join();
        FThreads.clear();
    }

    const size_t FThreadCount;
    std::vector<TPart> FParts;
    std::atomic<size_t> FNextPart{0};
    std::vector<std::unique_ptr<uint8_t[]>> FBuffers; // one per thread: a share and its slack
    std::vector<std::unique_ptr<TSharedTextBatch>> FTexts; // of threads 1 on
    std::barrier<> FMeet;
    std::vector<std::thread> FThreads;
    Phase FPhase = Phase::Begin;
    TWindowJob FJob;
    size_t FWindowSize = 0;
};

} // namespace

unsigned TQelWriteReader::DataFileItemThreads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

int32_t TQelWriteReader::readItemsParallel(TQelPersistent& list, int32_t count, const TQelClassInfo*& cls)
{
    cls = nullptr;
    // The threads read the file themselves.
    const auto* file = dynamic_cast<const TFileStream*>(FBlockReader->Inner());
    if (!file || count <= 0)
        return 0;
    std::unique_lock<std::mutex> lock;
    const size_t threads = std::clamp<size_t>(ItemThreads, 1, 64);
    TPartReaders* readers = nullptr;
    try {
        readers = TPartReaders::Take(threads, ParallelWindowBytes, lock);
    } catch (...) {
        // No threads or no memory for them: the items are read one by one.
    }
    if (!readers)
        return 0; // or another load uses them
    TQelPoolStash blocks;
    TWindowJob& job = readers->Job();
    job = {};
    job.File = file;
    job.Texts = Texts;
    job.Depth = ItemDepth;
    job.Share = readers->ShareSize();
    readers->Begin();
    struct TEnd {
        TPartReaders* Readers;
        ~TEnd()
        {
            Readers->End();
            for (TPart& part : Readers->Parts())
                part.Items.clear();
        }
    } end{readers};
    int32_t taken = 0;
    while (taken < count) {
        // The window from the position on, starting with an item of a
        // registered class with the header of today's streams.
        job.Base = FBlockReader->Position();
        job.End = std::min(FBlockReader->Size(), job.Base + static_cast<int64_t>(job.Share * readers->Parts().size()));
        if (file->ReadAt(job.Signature, SignatureSize, job.Base) != static_cast<int64_t>(SignatureSize) ||
            job.Signature[4] != HeaderMarker)
            break;
        uint32_t id;
        std::memcpy(&id, job.Signature, 4);
        const TQelClassInfo* found = classOf(id);
        if (!found || (cls && found != cls))
            break;
        cls = found;
        job.Class = found;
        readers->Read();

        // The parts in order, while each starts where the one before ended.
        int64_t pos = job.Base;
        bool stopped = false;
        for (TPart& part : readers->Parts()) {
            if (stopped || part.From != pos) {
                stopped = true;
                freeItems(part.Items, 0);
                continue;
            }
            const size_t n = std::min(part.Items.size(), static_cast<size_t>(count - taken));
            list.AddItems(part.Items.data(), n);
            if (n > 0)
                pos = part.Base + part.Ends[n - 1];
            taken += static_cast<int32_t>(n);
            if (n < part.Items.size() || !part.Reached)
                stopped = true;
            freeItems(part.Items, n);
        }
        FBlockReader->Skip(static_cast<size_t>(pos - job.Base));
        if (pos == job.Base)
            break;
    }
    if (taken > 0)
        FReadClass = cls;
    return taken;
}
