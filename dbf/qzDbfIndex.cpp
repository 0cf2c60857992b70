#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SortKey.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace qzdbf;

namespace {

std::string entryText(const std::string& value, const std::string& recText)
{
    return " " + value + "\x01" + recText;
}

int roundPercent(int64_t done, int64_t count)
{
    return static_cast<int>(std::nearbyint(static_cast<double>(done) / (static_cast<double>(count) / 100.0)));
}

} // namespace

namespace qzdbf {

void saveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    try {
        SaveFileSafely(path, [&bytes](TStream& s) {
            s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        });
    } catch (const EStreamError& e) {
        throw EInOutError(e.Message(), EIO);
    }
}

} // namespace qzdbf

// Index entries are ordered by their value under the German, case-insensitive
// collation (the bytes read as ISO-8859-1), then by the decimal text of the
// record number: the order of " " + value + #1 + number when #1 sorts first.
struct TqzDBF::IndexEntry {
    std::string value;
    int32_t recNo;
    std::string recText;
    QString key;

    IndexEntry(std::string v, int32_t r)
        : value(std::move(v)), recNo(r), recText(std::to_string(r)),
          key(Latin1CollationText(value.data(), value.size()))
    {
    }
};

// False when the field has no index file. A name that would leave the
// table's folder is given back with an empty path.
bool TqzDBF::indexPathOf(int field, std::string& name, std::string& path) const
{
    const auto& d = FFields[static_cast<size_t>(field)];
    bool empty = true;
    for (int i = 21; i < 32; ++i)
        if (d.Bytes[static_cast<size_t>(i)] != ' ' && d.Bytes[static_cast<size_t>(i)] != 0)
            empty = false;
    if (empty)
        return false;
    name = d.IndexFileName();
    if (name.empty() || unsafeName(name))
        path.clear();
    else
        path = siblingPath(name);
    return true;
}

// Sorts the entries into the engine's order. With unique entries the later of
// two equal ones (same value by the collation, same record) is dropped;
// returns how many were dropped.
size_t TqzDBF::sortEntries(std::vector<IndexEntry>& entries, bool unique)
{
    QCollator& collator = GermanCollator();
    auto cmp = [&collator](const IndexEntry& a, const IndexEntry& b) {
        const int c = collator.compare(a.key, b.key);
        if (c != 0)
            return c;
        return a.recText.compare(b.recText);
    };
    std::stable_sort(entries.begin(), entries.end(),
        [&cmp](const IndexEntry& a, const IndexEntry& b) { return cmp(a, b) < 0; });
    if (!unique || entries.size() < 2)
        return 0;
    size_t kept = 1;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (cmp(entries[kept - 1], entries[i]) == 0)
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    const size_t dropped = entries.size() - kept;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    return dropped;
}

// The bytes of an index file: the entries in the field's order, each the
// record number and the value.
std::vector<uint8_t> TqzDBF::indexBytes(std::vector<IndexEntry>& entries, TSortByIndex order)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](int32_t n, const std::string& v) {
        uint8_t b[4];
        put32(b, n);
        bytes.insert(bytes.end(), b, b + 4);
        bytes.insert(bytes.end(), v.begin(), v.end());
    };
    if (order == dbfAlternative) {
        TStringList list;
        for (const auto& e : entries)
            list.Add(entryText(e.value, e.recText));
        if (OnAltSort)
            OnAltSort(this, list);
        for (int i = 0; i < list.Count(); ++i) {
            const std::string& s = list[i];
            // The number follows the last #1, so a value holding #1 stays whole.
            const size_t p = s.rfind('\x01');
            int32_t n = 0;
            if (p == std::string::npos || p < 1 || !TryStrToInt(s.substr(p + 1), n))
                ioError(kErrWrite);
            put(n, s.substr(1, p - 1));
        }
    } else if (order == dbfDescending) {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            put(it->recNo, it->value);
    } else {
        for (const auto& e : entries)
            put(e.recNo, e.value);
    }
    return bytes;
}

bool TqzDBF::UpdateIndexes(int32_t N)
{
    if (!FStoreByIndex)
        return true;
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        const std::string report = "Cannot open IDX \"" + name + "\"";
        if (path.empty()) {
            ReportError(report);
            continue;
        }
        const auto& d = FFields[static_cast<size_t>(i)];
        // The record's own bytes by the field's place, so a descriptor whose
        // name the look-up by name cannot find still gets entries of its size.
        const std::string value = fieldBytes(i);
        const size_t entrySize = d.Length() + 4u;
        if (!FileExists(path)) {
            // Not caught: the caller removes the record from the indexes.
            std::vector<uint8_t> bytes(4);
            put32(bytes.data(), N);
            bytes.insert(bytes.end(), value.begin(), value.end());
            TFileHandle h(path, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
            require(h);
            writeAt(h, bytes.data(), bytes.size(), 0);
            closeChecked(h);
            continue;
        }
        try {
            std::vector<IndexEntry> entries;
            bool found = false;
            bool malformed = false;
            {
                TFileHandle h(path, TFileHandle::ofRead);
                require(h);
                std::vector<uint8_t> buf(entrySize);
                for (;;) {
                    const size_t n = readSeq(h, buf.data(), entrySize);
                    if (n == 0)
                        break;
                    if (n < entrySize) {
                        malformed = true;
                        break;
                    }
                    const int32_t rec = get32(buf.data());
                    if (rec == N) {
                        entries.emplace_back(value, rec);
                        found = true;
                    } else {
                        entries.emplace_back(std::string(reinterpret_cast<const char*>(buf.data()) + 4, d.Length()), rec);
                    }
                }
            }
            if (!found && !malformed)
                entries.emplace_back(value, N);
            if (sortEntries(entries, d.Req() == dbfUnique) > 0) {
                ReportWarning("Duplicate in Unique");
                return false;
            }
            if (malformed)
                ioError(kErrRead);
            saveBytes(path, indexBytes(entries, d.Sort()));
        } catch (const EInOutError&) {
            ReportError(report);
        }
    }
    return true;
}

void TqzDBF::RemoveFromIndexes(int32_t N)
{
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        if (path.empty()) {
            ReportError("Cannot open IDX \"" + name + "\"");
            continue;
        }
        TFileHandle in(path, TFileHandle::ofRead);
        if (!in.IsOpen()) {
            ReportError("Cannot open IDX \"" + name + "\"");
            continue;
        }
        const size_t entrySize = FFields[static_cast<size_t>(i)].Length() + 4u;
        const std::string temp = ChangeFileExt(path, ".$$$");
        bool complete = false;
        try {
            TFileHandle out(temp, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
            require(out);
            std::vector<uint8_t> buf(entrySize);
            for (;;) {
                const size_t n = readSeq(in, buf.data(), entrySize);
                if (n == 0)
                    break;
                if (n < entrySize)
                    ioError(kErrRead);
                if (get32(buf.data()) != N)
                    writeSeq(out, buf.data(), entrySize);
            }
            closeChecked(out);
            complete = true;
        } catch (const EInOutError&) {
            ReportWarning("Cannot create IDX");
        }
        closeChecked(in);
        // One rename puts the copy in place: the index is never lost.
        if (complete && !ReplaceFile(temp, path)) {
            ReportWarning("Cannot create IDX");
            complete = false;
        }
        if (!complete)
            UnlinkFile(temp);
    }
}

void TqzDBF::MakeIndex(const std::string& IdxFile, const std::string& FieldName)
{
    if (!FFileIsExist || !FFileIsOpen || RecordCount() <= 0)
        return;
    try {
        std::unique_ptr<TSafeFileWriter> writer;
        try {
            writer = std::make_unique<TSafeFileWriter>(IdxFile);
        } catch (const EStreamError& e) {
            throw EInOutError(e.Message(), EIO);
        }
        const int32_t count = RecordCount();
        if (count >= 2147483647) {
            ReportWarning("File is too large");
            writer->Commit();
            return;
        }
        int field = 0;
        for (int i = 1; i <= FieldCount && i <= MaxFields; ++i)
            if (FFields[static_cast<size_t>(i)].TrimmedName() == FieldName) {
                field = i;
                break;
            }
        const TDbfFieldDescriptor settings = FFields[static_cast<size_t>(field ? field : std::clamp(FieldCount, 0, MaxFields))];
        std::vector<IndexEntry> entries;
        int last = -1;
        // RecordCount() is asked each time: a damaged table ends at its last whole record.
        for (int32_t r = 0; r < RecordCount(); ++r) {
            GoToRecord(r);
            if (r >= RecordCount())
                break;
            entries.emplace_back(field ? fieldBytes(field) : GetField(FieldName), r);
            const int percent = roundPercent(r + 1, count);
            if (percent != last) {
                last = percent;
                if (OnProgress)
                    OnProgress(this, "Make index sort", percent);
            }
        }
        // Every record comes once, so nothing is dropped in practice.
        for (size_t k = sortEntries(entries, settings.Req() == dbfUnique); k > 0; --k)
            ReportError("Duplicate in Unique");
        if (OnProgress)
            OnProgress(this, "Write indes sort", last);
        // Written through the writer made at the start, so a failure keeps the old file.
        const std::vector<uint8_t> bytes = indexBytes(entries, settings.Sort());
        try {
            writer->Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            writer->Commit();
        } catch (const EStreamError& e) {
            throw EInOutError(e.Message(), EIO);
        }
    } catch (const EInOutError&) {
        ReportError("Cannot create IDX");
    }
}

bool TqzDBF::ReindexAll()
{
    if (IsLocked() || !Lock())
        return false;
    Finally unlock([this] { Unlock(); });
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        if (path.empty()) {
            ReportError("Cannot create IDX");
            continue;
        }
        MakeIndex(path, FFields[static_cast<size_t>(i)].TrimmedName());
    }
    return true;
}

// A walk over every entry of the index file, not a keyed search: the engine
// compares no key, the OnQuery handler decides about each entry's trimmed value
// (Accept: load the record and raise OnFound; Cancel: stop). See qzDbf.h.
void TqzDBF::SearchByKey(const std::string& IdxName, const std::string& IdxField)
{
    if (!FFileIsExist || !FFileIsOpen || RecordCount() <= 0 || !OnQuery || !OnFound)
        return;
    const std::string shown = ExtractFilePath(FFileName) + IdxName;
    try {
        TFileHandle h(ResolvePath(ExtractFilePath(tablePath()) + IdxName), TFileHandle::ofRead);
        require(h);
        const std::string key = upperAscii(IdxField);
        const FieldSlot* field = nullptr;
        for (const auto& s : fieldSlots())
            if (s.name == key) {
                field = &s;
                break;
            }
        if (!field) {
            ReportWarning("Index field \"" + IdxField + "\" not found");
            return;
        }
        // Handlers may reopen or redefine the table: keep the key length, not the slot.
        const uint32_t keyLength = field->length;
        const int32_t entrySize = static_cast<int32_t>(keyLength) + 4;
        const auto size = static_cast<int32_t>(sizeOf(h));
        if (size % entrySize != 0) {
            ReportError("Error of reading IDX \"" + IdxName + "\"");
            return;
        }
        const int32_t count = size / entrySize;
        bool accept = false;
        bool cancel = false;
        int last = -1;
        std::vector<uint8_t> buf(static_cast<size_t>(entrySize));
        for (int32_t e = 0; e < count; ++e) {
            if (readSeq(h, buf.data(), buf.size()) != buf.size())
                ioError(kErrRead);
            accept = false;
            const std::string value = trimBytes(reinterpret_cast<const char*>(buf.data()) + 4, keyLength);
            OnQuery(this, IdxName, IdxField, value, accept, cancel);
            if (accept) {
                GoToRecord(get32(buf.data()));
                OnFound(this);
            }
            const int percent = cancel ? 100 : roundPercent(e + 1, count);
            if (percent != last) {
                last = percent;
                if (OnProgress)
                    OnProgress(this, "Search by key", percent);
            }
            if (cancel)
                break;
        }
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportError("Cannot open IDX \"" + shown + "\"");
    }
}

// Every index file of the open table built again from its records, by a
// helper instance, so this one's record buffer and position stay.
void TqzDBF::rebuildIndexes()
{
    if (!FFileIsOpen)
        return;
    std::vector<std::pair<std::string, std::string>> indexes;   // path, field
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (indexPathOf(i, name, path) && !path.empty())
            indexes.emplace_back(path, FFields[static_cast<size_t>(i)].TrimmedName());
    }
    if (indexes.empty())
        return;
    TqzDBF fixer;
    fixer.OnError = [this](TqzDBF*, const std::string& m) { ReportError(m); };
    fixer.OnWarn = [this](TqzDBF*, const std::string& m) { ReportWarning(m); };
    fixer.OnAltSort = [this](TqzDBF*, TStringList& list) {
        if (OnAltSort)
            OnAltSort(this, list);
    };
    fixer.FFileName = FFileName;
    fixer.FActualPath = tablePath();
    fixer.FFileIsExist = true;
    if (!fixer.Open())
        return;
    for (const auto& [path, field] : indexes) {
        if (fixer.RecordCount() > 0) {
            fixer.MakeIndex(path, field);
        } else {
            try {
                saveBytes(path, {});
            } catch (const EInOutError&) {
                ReportError("Cannot create IDX");
            }
        }
    }
    fixer.Close();
}
