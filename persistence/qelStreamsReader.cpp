// The object stream's reader/writer, TQelWriteReader: objects with their
// class identifier, lists of them, and the plain values, over a byte stream.

#include "persistence/qelStreams.h"
#include "persistence/qelStreamsInternal.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using qelstreams::checkRemaining;

// --- TQelWriteReader -------------------------------------------------------

TQelWriteReader::TQelWriteReader(TStream* stream, bool ownsStream)
    : OwnsStream(ownsStream), Stream(stream), FBlockReader(dynamic_cast<TBufferedReadStream*>(stream)),
      FBlockWriter(dynamic_cast<TBufferedWriteStream*>(stream))
{
}

TQelWriteReader::~TQelWriteReader()
{
    // The stream is deleted only when the constructor got ownsStream; otherwise the caller keeps
    // ownership of it.
    if (OwnsStream)
        delete Stream;
}

void TQelWriteReader::ReadBuffer(void* buffer, int64_t count)
{
    // The fast path needs the stream itself to be a TBufferedReadStream and TryTake to report
    // success; otherwise, and for counts of zero or less, the stream's own ReadBuffer serves the
    // request.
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
    // Without a stream the value is 0 and nothing is consumed; the double and byte readers below
    // do the same.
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
    // A negative length marks the stream Damaged; like a zero length, it leaves value empty and
    // reads no body.
    if (n < 0)
        Damaged = true;
    if (n <= 0 || !Stream)
        return;
    readStringBody(value, n);
}

void TQelWriteReader::readStringBody(std::string& value, int32_t n)
{
    value.clear();
    // checkRemaining runs before resize, so its check on n comes before memory for n bytes is
    // allocated.
    checkRemaining(Stream, n);
    value.resize(static_cast<size_t>(n));
    ReadBuffer(value.data(), n);
}

void TQelWriteReader::readTextFromStream(TSharedText& value)
{
    std::string s;
    ReadString(s);
    value = Texts ? Texts->Make(s) : TSharedText(s);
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
    // The identifier of the upper-case name goes first; classOf on the reading side tries the
    // upper-case identifiers before the plain ones.
    WriteInteger(static_cast<int32_t>(obj->UpperClassID()));
    const_cast<TQelPersistent*>(obj)->Store(*this);
}

// Tries the last class found, then a scan for the upper-case identifier, then the sorted lists of
// either identifier. Only a hit updates the cache, so a miss returns null and keeps the previous
// class cached.
const TQelClassInfo* TQelWriteReader::classOf(uint32_t id)
{
    const TQelClassInfo* cls = FLastClass && id == FLastClassID ? FLastClass : FindClassByUpperID(id);
    if (!cls)
        cls = FindClassByID(id);
    if (cls) {
        FLastClassID = id;
        FLastClass = cls;
    }
    return cls;
}

TQelPersistent* TQelWriteReader::ReadObject()
{
    if (OnProgress && Stream && Stream->Size() > 0) {
        const int64_t size = Stream->Size();
        // At position 1234 of 10000 the ratio is 12.34 and rounds to 12; the callback runs only
        // when this differs from LastPercent.
        const double ratio = static_cast<double>(Stream->Position() * 100) / static_cast<double>(size);
        const auto percent = static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(ratio)));
        if (percent != LastPercent) {
            LastPercent = percent;
            OnProgress(*this, percent);
        }
    }
    // This read is outside the try, so a failing identifier read reaches the caller; ReadItems
    // catches it when KeepReadItems is set.
    const auto id = static_cast<uint32_t>(ReadInteger());
    if (id == 0)
        return nullptr;
    const TQelClassInfo* cls = classOf(id);
    try {
        if (!cls)
            throw Exception("Versuch eine nicht beim Streamingsystem registrierte Klasse zu laden!");
        TQelPersistent* obj = cls->Load(*this);
        FReadClass = cls;
        return obj;
    } catch (const Exception& e) {
        // An unregistered class leaves Damaged alone; only a registered class whose Load threw
        // sets it.
        if (cls)
            Damaged = true;
        // Either way the caller gets nullptr; the message is printed and flushed only with
        // PrintFailures, otherwise just Unprinted is set.
        if (!PrintFailures) {
            Unprinted = true;
            return nullptr;
        }
        std::printf("%s\n", e.Message().c_str());
        std::fflush(stdout);
        return nullptr;
    }
}

// Reads count objects into list and sets ItemsClass to their class when all of them share one. The
// Reserve below is capped at four bytes per remaining identifier: a count of 1000000 with 400
// bytes left reserves room for 100 more items.
void TQelWriteReader::ReadItems(TQelPersistent& list, int32_t count)
{
    ItemsClass = nullptr;
    if (count < 0)
        Damaged = true;
    ++ItemDepth;
    struct TLeave {
        int& Depth;
        ~TLeave() { --Depth; }
    } leave{ItemDepth};
    // Room for the items the rest of the stream can hold (an identifier each).
    if (count > 0 && Stream)
        list.Reserve(list.Count() + static_cast<int>(std::min<int64_t>(
                                        count, std::max<int64_t>(0, (Stream->Size() - Stream->Position()) / 4))));
    const TQelClassInfo* one = nullptr;
    bool uniform = count > 0;
    // Parallel reading needs more than one item thread, no progress callback, and the stream being
    // the buffered reader itself.
    const bool parallel = ItemThreads > 1 && !OnProgress && FBlockReader && Stream == FBlockReader;
    int idleParallelReads = 0; // those that read nothing: after a few the rest goes one by one
    for (int32_t i = 0; i < count; ++i) {
        // Where a parallel read stops, the next item is read one by one.
        if (parallel && idleParallelReads < 4 && count - i >= ParallelMinItems) {
            const TQelClassInfo* cls = nullptr;
            const int32_t n = readItemsParallel(list, count - i, cls);
            if (n > 0) {
                if (!one)
                    one = cls;
                else if (one != cls)
                    uniform = false;
            } else {
                ++idleParallelReads;
            }
            // From i 0 with n 10, i becomes 10, item 10 is then read one by one below, and the
            // loop's ++i gives 11.
            i += n;
            if (i >= count)
                break;
        }
        TQelPersistent* obj = nullptr;
        if (!KeepReadItems) {
            obj = ReadObject();
        } else {
            // Only the identifier can fail here (ReadObject catches what fails
            // inside an object): the stream ended, and what was read stays.
            try {
                obj = ReadObject();
            } catch (const EReadError&) {
                Damaged = true;
                ItemsClass = nullptr;
                return;
            }
        }
        // Null results are still added, keeping item positions, but they end the list's
        // uniformity.
        list.Add(obj);
        if (!obj)
            uniform = false;
        else if (!one)
            one = FReadClass;
        else if (one != FReadClass)
            uniform = false;
    }
    // An empty or mixed list, or one with a null item, gets a null ItemsClass.
    ItemsClass = uniform ? one : nullptr;
}
