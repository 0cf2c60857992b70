#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StringList.h"

using namespace qzdbf;

bool TqzDBF::Pack()
{
    bool result = false;
    auto* second = new TqzDBF(this);
    bool confirm = true;
    if (OnErase)
        OnErase(this, ExtractFileName(FFileName), confirm);
    if (!confirm) {
        delete second;
        return false;
    }
    SetFileName(FFileName);
    const std::string temp = ChangeFileExt(FFileName, "") + "_temp_pack.dbf";
    DeleteFile(temp);
    if (!FFileIsExist) {
        delete second;
        return false;
    }
    // The table's lock is held for the whole pack, so no other writer changes
    // the table between the copy and the replacement.
    if (!Lock()) {
        ReportWarning("Table is locked");
        delete second;
        return false;
    }

    // The new index files are built beside the old ones before the packed
    // copy replaces the table, and take their places right after it, while
    // the new table is still locked: a pack that ends early leaves the old
    // table with its old indexes, one killed in between a locked table whose
    // stale lock makes the next writer rebuild them (see Lock).
    struct PendingIndex {
        std::string path, temp, field;
    };
    std::vector<PendingIndex> pending;
    TFileHandle holder;   // the packed copy's handle, holding its lock across the replacement
    auto cleanUp = [&] {
        if (FFileIsOpen)
            Close();
        if (second->FFileIsOpen)
            second->Close();
        if (!result) {
            DeleteFile(temp);
            for (const auto& p : pending)
                UnlinkFile(p.temp);
            Unlock();
        }
        holder.Close();
        delete second;
    };
    try {
        if (Open()) {
            First();
            int recLen = 0;
            for (int i = 1; i <= FieldCount; ++i) {
                TDbfFieldDescriptor d;
                GetFieldDescriptor(i, d);
                recLen += d.Length();
                // The whole descriptor: name, type, length, decimals,
                // uniqueness, order and index file name as they are.
                second->FFields[static_cast<size_t>(i)] = d;
            }
            second->invalidateSlots();
            second->CreateTable(temp, static_cast<uint16_t>(recLen), static_cast<uint16_t>(FieldCount));
            second->SetFileName(temp);
            int32_t copied = 0;
            if (second->Open()) {
                const auto& from = fieldSlots();
                while (RecordCount() > RecNo) {
                    if (!CurrentRecDeleted()) {
                        const auto& to = second->fieldSlots();
                        for (size_t i = 0; i < from.size() && i < to.size(); ++i)
                            second->putField(to[i], trimBytes(fieldBytes(static_cast<int>(i) + 1)));
                        second->Append();
                        ++copied;
                    }
                    Next();
                }
            }
            // An incomplete copy never replaces the table.
            bool complete = second->FFileIsOpen && second->RecordCount() == copied;
            if (complete) {
                bool failed = false;
                second->OnError = [this, &failed](TqzDBF*, const std::string& m) {
                    failed = true;
                    ReportError(m);
                };
                second->OnWarn = [this](TqzDBF*, const std::string& m) { ReportWarning(m); };
                second->OnAltSort = [this](TqzDBF*, TStringList& list) {
                    if (OnAltSort)
                        OnAltSort(this, list);
                };
                second->OnProgress = [this](TqzDBF*, const std::string& what, int32_t percent) {
                    if (OnProgress)
                        OnProgress(this, what, percent);
                };
                for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
                    std::string name, path;
                    if (!indexPathOf(i, name, path) || path.empty())
                        continue;
                    PendingIndex p{path, ChangeFileExt(path, "") + "_temp_pack" + ExtractFileExt(path),
                                   FFields[static_cast<size_t>(i)].TrimmedName()};
                    // Also what a pack killed while it wrote this index left.
                    UnlinkFile(p.temp);
                    for (const auto& e : FindFiles(p.temp + ".~*"))
                        UnlinkFile(ExtractFilePath(p.temp) + e.Name);
                    pending.push_back(p);
                    if (second->RecordCount() > 0) {
                        second->MakeIndex(p.temp, p.field);
                    } else {
                        try {
                            saveBytes(p.temp, {});
                        } catch (const EInOutError&) {
                            ReportError("Cannot create IDX");
                        }
                    }
                    if (!FileExists(p.temp))
                        failed = true;
                }
                second->OnError = nullptr;
                second->OnWarn = nullptr;
                second->OnAltSort = nullptr;
                second->OnProgress = nullptr;
                complete = !failed;
            }
            if (FFileIsOpen)
                Close();
            if (second->FFileIsOpen)
                second->Close();
            if (complete && FileExists(temp)) {
                // The packed copy takes the table's place in one rename, under
                // the table's own name and permissions, already locked.
                const std::string target = tablePath();
                const std::string packed = ResolvePath(temp);
                TFileStatus st;
                if (GetFileStatus(target, st) == 0)
                    SetFilePermissions(packed, st.Permissions);
                holder = TFileHandle(packed, TFileHandle::ofReadWrite);
                TFileStatus old;
                const bool known = GetFileStatus(target, old) == 0;
                if (holder.IsOpen() && known && setHolderLock(holder)) {
                    const uint8_t one = 1;
                    writeAt(holder, &one, 1, 14);
                    if (ReplaceFile(packed, target)) {
                        result = true;
                        // The old table's lock goes with the old table.
                        dropHolder(old.Id);
                        for (const auto& p : pending)
                            if (!ReplaceFile(p.temp, p.path))
                                ReportError("Cannot create IDX");
                        pending.clear();
                        {
                            ByteLock guard(holder);
                            const uint8_t zero = 0;
                            writeAt(holder, &zero, 1, 14);
                        }
                        if (OnErased)
                            OnErased(this);
                    }
                }
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return result;
}
