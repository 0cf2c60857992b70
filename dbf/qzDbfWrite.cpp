/*
 * Writes the table: field values go into the record buffer, and Post, Append and Delete put that
 * buffer or a deletion flag into the table file at header length plus record number times record
 * length. Post and Delete take the table lock and refuse a table replaced meanwhile; Append raises
 * the record count in the file first, then calls Post with FInAppend set so the lock it holds is
 * not taken again, and puts the count back when the record was not written. MakeField fills
 * descriptors in FFields, which CreateTable writes after a fresh 32-byte header. Handlers such as
 * OnChange and OnDelete can cancel a write.
 */
#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>

using namespace qzdbf;

void TqzDBF::putField(const FieldSlot& slot, const std::string& value)
{
    // A buffer not yet sized, or a slot starting beyond it, makes the call do nothing.
    if (FRecordBuffer.empty() || slot.offset >= FRecordBuffer.size())
        return;
    std::string v = value;
    if (v.size() < slot.length) {
        const size_t pad = slot.length - v.size();
        // Numeric and memo fields are right-aligned: "42" in an N field of length 5 becomes "
        // 42".
        switch (slot.type) {
        case 'F':
        case 'M':
        case 'N':
            v.insert(0, pad, ' ');
            break;
        default:
            // C and L as the format has it; D, T and others blank the rest too,
            // so an empty value leaves the field blank.
            v.append(pad, ' ');
            break;
        }
    }
    // A value longer than the field is cut to the field's length, and a slot running past the
    // buffer's end is cut there too.
    const size_t n = std::min<size_t>(slot.length, FRecordBuffer.size() - slot.offset);
    std::memcpy(FRecordBuffer.data() + slot.offset, v.data(), n);
}

void TqzDBF::SetField(const std::string& Name, const std::string& Value)
{
    const FieldSlot* s = findField(Name);
    // An unknown name is ignored; only the buffer changes, and Post or Append writes it to the
    // table.
    if (!s || FRecordBuffer.empty())
        return;
    putField(*s, Value);
}

bool TqzDBF::incRecordCount()
{
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        uint8_t b[4];
        // A count at its maximum cannot be raised: the new record would have no number.
        if (readAt(h, b, 4, 4) != 4 || get32(b) == INT32_MAX)
            return false;
        const int32_t count = get32(b) + 1;
        put32(b, count);
        writeAt(h, b, 4, 4);
        closeChecked(h);
        FHeader.SetRecordCount(count);
        FRecordsHeld = -1;
        return true;
    } catch (const EInOutError&) {
        return false;
    }
}

void TqzDBF::IncRecordCount()
{
    // The result is dropped; callers that need it use incRecordCount.
    incRecordCount();
}

uint8_t TqzDBF::Post(int32_t N)
{
    // Status: 0 written; 1 table locked or lock not taken; 2 cancelled by OnChange; 3 not
    // writable, table replaced, indexes refused or write failed.
    uint8_t status = 3;
    if (FReadOnly || !FFileIsExist || !FFileIsOpen)
        return status;
    // Under Append the caller already holds the lock, so Post neither takes nor releases it; the
    // flag is cleared at once so a Post made from a handler locks as usual.
    const bool underAppend = FInAppend;
    FInAppend = false;
    status = 1;
    if (!underAppend) {
        if (IsLocked())
            return status;
        // Taking the lock is atomic; losing it to another writer counts as locked.
        if (!Lock())
            return status;
    }
    // Runs on every return below, the early ones included.
    Finally unlock([this, underAppend] {
        if (!underAppend)
            Unlock();
    });
    // Record N of a table packed meanwhile is another record.
    if (!underAppend && FReplaced != 0) {
        ReportError("Table was replaced meanwhile: record not written");
        return 3;
    }

    status = 2;
    bool cancel = false;
    // RecNo is set before OnChange so the handler sees which record is being written.
    RecNo = N;
    if (OnChange)
        OnChange(this, cancel);
    if (cancel)
        return status;

    FWriteFailed = false;
    try {
        status = 3;
        // Indexes are updated before the record is written; a refusal leaves the table file
        // untouched.
        if (!UpdateIndexes(N))
            return status;
        try {
            if (N < 0)
                ioError(EINVAL);
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            // Header length 97 and record length 21 put record 2 at 97 + 2 * 21 = 139.
            const int64_t pos = FHeader.HeaderLength() + static_cast<int64_t>(N) * FHeader.RecordLength();
            if (!FRecordBuffer.empty()) {
                // A blank first byte marks the record as not deleted, so posting over a record
                // Delete flagged with '*' clears that flag.
                FRecordBuffer[0] = ' ';
                dropReadAhead();
                writeAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos);
            }
            closeChecked(h);
            status = 0;
            // A write past the size known so far makes that size unknown again.
            if (FKnownSize >= 0 && pos + static_cast<int64_t>(FRecordBuffer.size()) > FKnownSize)
                FKnownSize = -1;
        } catch (const EInOutError&) {
            // FWriteFailed tells Append's restoreCount that the write may have left part of a
            // record to cut off.
            FWriteFailed = true;
            ReportError("Error writing table");
            status = 3;
        }
        if (OnChanged)
            OnChanged(this);
    } catch (...) {
        // Any other exception, from UpdateIndexes or OnChanged, is swallowed here after N is taken
        // out of the indexes, and the status set so far is returned.
        RemoveFromIndexes(N);
    }
    return status;
}

void TqzDBF::UpdateCurrent()
{
    // A handler can fill the buffer before it is posted; the record is then reloaded from the
    // file, and Post's status is not passed on.
    if (OnActualize)
        OnActualize(this, dbfUpdate);
    Post(RecNo);
    GoToRecord(RecNo);
}

void TqzDBF::Append()
{
    if (FReadOnly || !FFileIsExist || !FFileIsOpen || IsLocked())
        return;
    if (!Lock())
        return;
    // Lets the success path release the lock early without the guard releasing it again.
    bool unlocked = false;
    Finally unlock([this, &unlocked] {
        if (!unlocked)
            Unlock();
    });
    // A table packed meanwhile takes the record at its own end, as long as its fields are the same.
    if (FReplaced == 2) {
        ReportError("Table was replaced meanwhile: record not added");
        return;
    }

    if (OnActualize)
        OnActualize(this, dbfNew);

    bool raised = false;
    bool written = false;
    // Stays -1 when the table could not be opened, which keeps restoreCount from cutting anything.
    int64_t sizeBefore = -1;
    // A count raised for a record that was not written is put back, and the
    // bytes a failed write left of the record are cut off again, so no reader
    // finds a partial record after the last one.
    auto restoreCount = [this, &raised, &written, &sizeBefore] {
        // raised is cleared on the first restore, so the later calls from the catch clauses do
        // nothing.
        if (!raised || written)
            return;
        raised = false;
        FHeader.SetRecordCount(FHeader.RecordCount() - 1);
        try {
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            writeAt(h, &FHeader.Bytes[4], 4, 4);
            const int64_t records = FHeader.HeaderLength()
                + static_cast<int64_t>(FHeader.RecordCount()) * FHeader.RecordLength();
            // Only the end marker, if anything, lay after the records; other
            // bytes there are not ours to cut.
            const int64_t keep = sizeBefore > records + 1 ? sizeBefore : records;
            if (FWriteFailed && sizeBefore >= 0 && sizeOf(h) > keep)
                if (const int err = h.Truncate(keep))
                    ioError(err);
            closeChecked(h);
            FKnownSize = -1;
            dropReadAhead();
        } catch (const EInOutError&) {
        }
    };
    try {
        {
            TFileHandle h(tablePath(), TFileHandle::ofRead);
            if (h.IsOpen())
                sizeBefore = sizeOf(h);
        }
        FWriteFailed = false;
        // The new record's number is the old count: with 10 records the new one is record 10.
        if (!incRecordCount())
            ioError(EIO);
        raised = true;
        {
            // The header as held, with the lock byte still taken.
            TDbfHeader h = FHeader;
            h.Bytes[14] = 1;
            TFileHandle f(tablePath(), TFileHandle::ofReadWrite);
            require(f);
            writeAt(f, h.Bytes.data(), 32, 0);
            closeChecked(f);
        }
        FInAppend = true;
        uint8_t status;
        try {
            status = Post(RecordCount() - 1);
        } catch (...) {
            FInAppend = false;
            throw;
        }
        // Post returns before clearing the flag when the table is read-only or closed, so it is
        // cleared here in every case.
        FInAppend = false;
        // Any status other than 0 puts the count back.
        written = status == 0;
        restoreCount();
        // The record write is over: the new record is loaded and announced
        // with the table free again, as after a Post of its own.
        unlocked = true;
        Unlock();
        GoToRecord(RecordCount() - 1);
    } catch (const EInOutError&) {
        restoreCount();
        ReportError("Cannot add new item");
    } catch (...) {
        restoreCount();
        throw;
    }
    if (OnAdded)
        OnAdded(this);
}

uint8_t TqzDBF::Delete(int32_t N)
{
    // Status as in Post: 0 deleted, 3 not writable; 1 covers a locked table, a lock not taken, a
    // replaced table, a cancel by OnDelete and an I/O failure.
    uint8_t status = 3;
    if (FReadOnly || !FFileIsExist || !FFileIsOpen)
        return status;
    status = 1;
    if (IsLocked() || !Lock())
        return status;
    Finally unlock([this] { Unlock(); });
    if (FReplaced != 0) {
        ReportError("Table was replaced meanwhile: record not deleted");
        return status;
    }

    bool confirm = true;
    if (OnDelete)
        OnDelete(this, confirm);
    if (!confirm)
        return status;

    try {
        // When N is already loaded the buffer is written as held, edits not yet posted included.
        const bool loaded = RecNo == N;
        RecNo = N;
        if (N < 0)
            ioError(EINVAL);
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        const int64_t pos = FHeader.HeaderLength() + static_cast<int64_t>(N) * FHeader.RecordLength();
        if (!FRecordBuffer.empty()) {
            // Another record than the loaded one is read first, so only its
            // flag changes.
            if (!loaded && readAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos) != FRecordBuffer.size())
                ioError(kErrRead);
            FRecordBuffer[0] = '*';
            dropReadAhead();
            writeAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos);
        }
        closeChecked(h);
        // Indexes change only after the flag is in the file.
        RemoveFromIndexes(N);
        status = 0;
    } catch (const EInOutError&) {
        ReportError("Cannot delete item");
    }
    // OnDeleted is raised after a failed write as well.
    if (OnDeleted)
        OnDeleted(this);
    return status;
}

bool TqzDBF::MakeField(uint8_t Posit, const std::string& Name, char FType, uint8_t Len, uint8_t Places,
                       const std::string& IdxName, TFieldReq Req, TSortByIndex Sort)
{
    const std::string name = trimBytes(Name);
    const char type = upperAscii(FType);
    // The '\0' type is tested apart because strchr also finds the list's terminating NUL.
    if (name.empty() || std::strchr("CDFLMNT", type) == nullptr || type == '\0' || Len == 0 || Posit < 1
        || Posit > MaxFields) {
        ReportError("Bad field definition");
        return false;
    }
    TDbfFieldDescriptor d;
    const std::string stored = upperAscii(name.substr(0, 11));
    std::memcpy(d.Bytes.data(), stored.data(), stored.size());
    d.Bytes[11] = static_cast<uint8_t>(type);
    switch (type) {
    // D, M and T get fixed lengths whatever Len says, though Len must still be nonzero.
    case 'D': d.Bytes[16] = 8; break;
    case 'M': d.Bytes[16] = 10; break;
    case 'T': d.Bytes[16] = 6; break;
    default: d.Bytes[16] = Len; break;
    }
    // Only F keeps decimal places; N fields get 0.
    d.Bytes[17] = type == 'F' ? Places : 0;
    if (!IdxName.empty()) {
        std::string base, ext;
        const size_t dot = IdxName.find('.');
        if (dot != std::string::npos) {
            // "cust.ndx" gives base "cust" and extension "ndx", stored as "CUST    NDX" in the
            // eleven bytes from 21; with no dot the extension is IDX.
            ext = padRight(trimBytes(IdxName.substr(dot + 1, 3)), 3);
            base = trimBytes(IdxName.substr(0, dot));
        } else {
            base = trimBytes(IdxName);
            ext = "IDX";
        }
        const std::string idx = upperAscii(padRight(base.substr(0, 8), 8) + ext.substr(0, 3));
        std::memcpy(&d.Bytes[21], idx.data(), std::min<size_t>(11, idx.size()));
        // Requirement and sort are stored only together with an index name.
        d.Bytes[18] = static_cast<uint8_t>(Req);
        d.Bytes[19] = static_cast<uint8_t>(Sort);
    }
    // The descriptor replaces whatever position Posit held; it reaches a file only through
    // CreateTable.
    FFields[Posit] = d;
    invalidateSlots();
    return true;
}

void TqzDBF::CreateTable(const std::string& Name, uint16_t RecLen, uint16_t NFields)
{
    if (FFileIsOpen)
        Close();
    FHeader = TDbfHeader();
    FHeader.Bytes[0] = 3;
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    // The year is kept modulo 100, with month and day, in bytes 1 to 3.
    FHeader.Bytes[1] = static_cast<uint8_t>(y % 100);
    FHeader.Bytes[2] = static_cast<uint8_t>(m);
    FHeader.Bytes[3] = static_cast<uint8_t>(d);
    FHeader.SetRecordCount(0);
    // 32 header bytes, 32 per descriptor and one terminator byte: three fields give 129.
    FHeader.SetHeaderLength(static_cast<uint16_t>(NFields * 32 + 33));
    // One byte more than the fields for the deletion flag, so RecLen must be the sum of the field
    // lengths, as Pack computes it.
    FHeader.SetRecordLength(static_cast<uint16_t>(RecLen + 1));
    FFileName = Name;
    FActualPath = ResolvePath(Name);
    // Name, path and header are already replaced when too many fields are refused, and no file is
    // written.
    if (NFields > MaxFields) {
        ReportError("Cannot create new DBF file");
        return;
    }
    try {
        TFileHandle h(FActualPath, TFileHandle::ofReadWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
        require(h);
        // FFileIsOpen is true only while the file is written, and the guard clears it on every
        // exit.
        FFileIsOpen = true;
        Finally closed([this] { FFileIsOpen = false; });
        writeSeq(h, FHeader.Bytes.data(), 32);
        for (int i = 1; i <= NFields; ++i) {
            auto& f = FFields[static_cast<size_t>(i)];
            if (OnMakeFields) {
                // With OnMakeFields set the descriptor is reset first, so the handler starts from
                // zeros and what MakeField stored at this position is replaced by the handler's
                // values.
                f = TDbfFieldDescriptor();
                charay11 name{}, idx{};
                std::memcpy(name.data(), &f.Bytes[0], 11);
                std::memcpy(idx.data(), &f.Bytes[21], 11);
                char type = static_cast<char>(f.Bytes[11]);
                uint8_t len = f.Bytes[16], places = f.Bytes[17];
                auto req = static_cast<TFieldReq>(f.Bytes[18]);
                auto sort = static_cast<TSortByIndex>(f.Bytes[19]);
                OnMakeFields(this, i, name, type, len, places, idx, req, sort);
                for (int k = 0; k < 11; ++k)
                    f.Bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(upperAscii(name[static_cast<size_t>(k)]));
                f.Bytes[11] = static_cast<uint8_t>(upperAscii(type));
                f.Bytes[16] = len;
                f.Bytes[17] = places;
                std::memcpy(&f.Bytes[21], idx.data(), 11);
                f.Bytes[18] = static_cast<uint8_t>(req);
                f.Bytes[19] = static_cast<uint8_t>(sort);
                invalidateSlots();
            }
            writeSeq(h, f.Bytes.data(), 32);
        }
        // 0x0D ends the descriptors and is the byte counted in the header length; 0x1A follows
        // after the records.
        const uint8_t end[2] = {0x0D, 0x1A};
        writeSeq(h, end, 2);
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportError("Cannot create new DBF file");
    }
    FFileIsOpen = false;
}

void TqzDBF::ClearMdxFlag(const std::string& Name)
{
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        const uint8_t zero = 0;
        // The header byte at offset 28 is cleared in the table, while the .mdx file is looked for
        // beside Name rather than beside the table.
        writeAt(h, &zero, 1, 28);
        DeleteFile(ChangeFileExt(Name, ".mdx"));
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportWarning("Cannot open table");
    }
}
