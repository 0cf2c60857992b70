// The lock byte (header byte 14) and the holder's mark beside it.

#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include <map>
#include <mutex>

using namespace qzdbf;

namespace {

// The holder's mark: a shared lock on header byte 15, kept while the lock
// byte is taken. It goes with the process, so a lock byte without it is stale.
constexpr int64_t kHolderByte = 15;

// True when another handle than f marks a holder (or when that cannot be asked).
bool holderAlive(const TFileHandle& f)
{
    bool locked = true;
    return f.LockedElsewhere(kHolderByte, 1, locked) != 0 || locked;
}

// The handles that mark this process as a lock byte's holder, one per table
// file. The lock belongs to the process, not to an instance: it lasts until
// any instance unlocks the table, or the process ends.
struct THeldLocks {
    std::mutex mutex;
    std::map<TFileId, TFileHandle> handles;
};

THeldLocks& heldLocks()
{
    static THeldLocks held;
    return held;
}

// Keeps a handle on f's open file (whose holder lock is set) as the process's mark.
void keepHolder(const TFileHandle& f)
{
    TFileId id;
    if (f.Id(id) != 0)
        return;
    THeldLocks& held = heldLocks();
    std::lock_guard guard(held.mutex);
    if (held.handles.count(id))
        return;
    TFileHandle kept = f.Duplicate();
    if (kept.IsOpen())
        held.handles.emplace(id, std::move(kept));
}

bool sameFile(const TFileHandle& f, const std::string& path)
{
    TFileId id;
    TFileStatus st;
    return f.Id(id) == 0 && GetFileStatus(path, st) == 0 && id == st.Id;
}

} // namespace

namespace qzdbf {

bool setHolderLock(const TFileHandle& f)
{
    return f.TryLockShared(kHolderByte, 1);
}

void dropHolder(const TFileId& id)
{
    THeldLocks& held = heldLocks();
    std::lock_guard guard(held.mutex);
    held.handles.erase(id);
}

} // namespace qzdbf

// A lock byte at 1 whose holder is gone (a writer killed while it held the
// lock) counts as free, and the next Lock takes it over.
bool TqzDBF::IsLocked()
{
    TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
    if (!h.IsOpen())
        return true;
    try {
        uint8_t b = 0;
        if (readAt(h, &b, 1, 14) != 1)
            return true;
        return b == 1 && holderAlive(h);
    } catch (const EInOutError&) {
        return true;
    }
}

bool TqzDBF::Lock()
{
    FReplaced = false;
    if (IsLocked())
        return false;
    bool stale = false;
    try {
        // The lock is taken on the file that is the table when it is taken;
        // one replaced meanwhile (packed) is asked again.
        for (int attempt = 0;; ++attempt) {
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            ByteLock guard(h);
            if (!guard.locked())
                return false;
            if (!sameFile(h, tablePath())) {
                if (attempt >= 20)
                    return false;
                continue;
            }
            uint8_t b = 0;
            if (readAt(h, &b, 1, 14) != 1)
                return false;
            if (b == 1 && holderAlive(h))
                return false;
            stale = b == 1;
            if (!setHolderLock(h))
                return false;
            keepHolder(h);
            b = 1;
            writeAt(h, &b, 1, 14);
            if (FFileIsOpen) {
                TFileId id;
                if (h.Id(id) == 0 && id != FTableId)
                    FReplaced = reopenReplaced(h) ? 1 : 2;
            }
            break;
        }
    } catch (const EInOutError&) {
        return false;
    }
    // A writer that died holding the lock may have left index files half
    // updated, or a pack its indexes not yet in place: they are built anew.
    if (stale)
        rebuildIndexes();
    return true;
}

// The table at the path is another file than the one this instance reads
// (another writer packed it): its header and descriptors are read from the
// locked handle and the table is read from it from now on. True when the
// layout is the one read before, so the record buffer still fits.
bool TqzDBF::reopenReplaced(const TFileHandle& file)
{
    try {
        TDbfHeader header;
        if (readAt(file, header.Bytes.data(), 32, 0) < 32)
            return false;
        std::vector<TDbfFieldDescriptor> fields;
        for (int64_t at = 32;; at += 32) {
            TDbfFieldDescriptor d;
            const size_t n = readAt(file, d.Bytes.data(), 32, at);
            if (n >= 1 && d.Bytes[0] == 0x0D)
                break;
            if (n < 32 || fields.size() >= MaxFields)
                return false;
            fields.push_back(d);
        }
        TFileHandle reader = file.ReopenReadOnly();
        if (!reader.IsOpen())
            return false;
        bool same = header.HeaderLength() == FHeader.HeaderLength() && header.RecordLength() == FHeader.RecordLength()
            && static_cast<int>(fields.size()) == FieldCount;
        for (size_t i = 0; same && i < fields.size(); ++i)
            same = fields[i].Bytes == FFields[i + 1].Bytes;
        TFileId id;
        reader.Id(id);
        FTableFile = std::move(reader);
        FTableId = id;
        FHeader = header;
        FieldCount = static_cast<int32_t>(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            FFields[i + 1] = fields[i];
        invalidateSlots();
        FKnownSize = -1;
        dropReadAhead();
        FRecordsHeld = -1;
        if (!same)
            FRecordBuffer.assign(header.RecordLength(), 0);
        return same;
    } catch (const EInOutError&) {
        return false;
    }
}

void TqzDBF::Unlock()
{
    const bool locked = IsLocked();
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        ByteLock guard(h);
        if (locked) {
            const uint8_t b = 0;
            writeAt(h, &b, 1, 14);
        }
        TFileId id;
        if (h.Id(id) == 0)
            dropHolder(id);
    } catch (const EInOutError&) {
        // Ignored, as every failure of the lock operations.
    }
}
