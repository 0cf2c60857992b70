// Writers in other processes: a lock held by a live process, a lock left by a
// killed one, appends beside packs, and packs killed part-way.

#include "tests/dbf/DbfTestSupport.h"

#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace dbftest;
using testsupport::NewTempDir;
using testsupport::ReadFileBytes;
using Lines = std::vector<std::string>;

namespace {

// NR is six characters wide, so every index entry that indexMismatch checks carries a six-byte
// value, and makeTable's NR values from 100000 upward fill all six characters.
const std::vector<Field> kFields = {{"NAME", 'C', 6}, {"NR", 'N', 6, 0, "NUMMERN IDX", 1, 0}};

// Record i gets NAME "alt<i>" and NR 100000+i, so record 3 reads "alt3 100003". Indexes listed in
// deleted are written with the '*' flag instead of ' '. The result of Write for dir + "T.DBF" is
// what the tests use as the table path.
std::string makeTable(const std::string& dir, int records, std::vector<int> deleted = {})
{
    Table t;
    t.fields = kFields;
    for (int i = 0; i < records; ++i) {
        const bool gone = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
        t.records.push_back(Record(kFields, {"alt" + std::to_string(i), std::to_string(100000 + i)}, gone ? '*' : ' '));
    }
    return t.Write(dir + "T.DBF");
}

// A child process running f; returns its pid. The child ends with f's result.
template <class F> pid_t spawn(F f)
{
    // fork copies the whole test process. The child runs f on its own copy of the captured state
    // and leaves through _exit, so it runs no atexit handlers or static destructors belonging to
    // the parent's objects.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(f());
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits normally yields its exit status, and one ended by a signal yields 128
    // plus the signal number. For example, SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The table as the engine reads it: "NAME NR" per live record, in file order.
Lines liveRecords(const std::string& path)
{
    TqzDBF dbf;
    dbf.SetFileName(path);
    Lines out;
    // A single "not open" line makes any comparison against expected records fail visibly.
    if (!dbf.Open())
        return {"not open"};
    dbf.First();
    // RecordCount includes deleted records, so the loop visits every slot and only filters deleted
    // ones out of the result.
    while (dbf.RecordCount() > dbf.RecNo) {
        if (!dbf.CurrentRecDeleted())
            out.push_back(dbf.GetFieldTrimmed("NAME") + " " + dbf.GetFieldTrimmed("NR"));
        dbf.Next();
    }
    return out;
}

// Every entry of the NR index names a record holding that value, and every
// record has one entry.
std::string indexMismatch(const std::string& dir)
{
    TqzDBF dbf;
    dbf.SetFileName(dir + "T.DBF");
    if (!dbf.Open())
        return "table does not open";
    const auto idx = ReadFileBytes(dir + "NUMMERN .IDX");
    // Each entry is 10 bytes: a 32-bit record number followed by the six-character NR value. A
    // size not divisible by ten means a partial entry.
    if (idx.size() % 10 != 0)
        return "index size " + std::to_string(idx.size());
    // Deleted records count too, so the index must hold exactly one entry per slot of the table.
    if (static_cast<int32_t>(idx.size() / 10) != dbf.RecordCount())
        return std::to_string(idx.size() / 10) + " entries for " + std::to_string(dbf.RecordCount()) + " records";
    for (size_t at = 0; at < idx.size(); at += 10) {
        const auto rec = static_cast<int32_t>(Get32(idx, at));
        const std::string value(idx.begin() + static_cast<long>(at) + 4, idx.begin() + static_cast<long>(at) + 10);
        dbf.GoToRecord(rec);
        // The untrimmed field is compared, so the six bytes must match exactly, padding included.
        if (rec < 0 || rec >= dbf.RecordCount() || dbf.GetField("NR") != value)
            return "entry " + std::to_string(rec) + " " + value + " names record " + dbf.GetField("NR");
    }
    // An empty string means every entry matched, and the tests compare against "".
    return {};
}

} // namespace

TEST(DbfWriters, ALockHeldByALiveProcessHoldsAndOneLeftByAKilledProcessIsTakenOver)
{
    const std::string dir = NewTempDir();
    const std::string path = makeTable(dir, 3);
    int ready[2];
    // The holder writes one byte to this pipe only after its Lock succeeded.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = spawn([&] {
        TqzDBF dbf;
        dbf.SetFileName(path);
        if (!dbf.Lock())
            return 1;
        const char c = 'x';
        if (::write(ready[1], &c, 1) != 1)
            return 2;
        ::pause();
        return 0;
    });
    char c = 0;
    // This blocks until the holder owns the lock, so every write below meets a lock held by a live
    // process.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    dbf.GoToRecord(1);
    dbf.SetField("NAME", "neu");
    EXPECT_TRUE(dbf.IsLocked());
    // While the live holder keeps the lock, Post and Delete return 1 and Append adds nothing, so
    // RecordCount stays 3.
    EXPECT_EQ(dbf.Post(1), 1);
    EXPECT_EQ(dbf.Delete(1), 1);
    dbf.Append();
    EXPECT_EQ(dbf.RecordCount(), 3);
    EXPECT_EQ(ReadFileBytes(path)[14], 1);

    // Killed while it holds the lock: byte 14 stays 1, but nobody holds it.
    ::kill(holder, SIGKILL);
    EXPECT_EQ(waitFor(holder), 128 + SIGKILL);
    EXPECT_EQ(ReadFileBytes(path)[14], 1);
    // The holder is gone, so the set byte 14 alone no longer counts as held, and the following
    // Post takes the lock over and succeeds with 0.
    EXPECT_FALSE(dbf.IsLocked());
    EXPECT_EQ(dbf.Post(1), 0);
    dbf.SetField("NAME", "dazu");
    // Append keeps NR 100001 from record 1, where the current values came from, so the new record
    // reads "dazu 100001".
    dbf.Append();
    EXPECT_EQ(dbf.RecordCount(), 4);
    dbf.GoToRecord(0);
    EXPECT_EQ(dbf.Delete(0), 0);
    // Byte 14 is back at 0, so the lock that was taken over is released after the writes.
    EXPECT_EQ(ReadFileBytes(path)[14], 0);
    EXPECT_EQ(liveRecords(path), (Lines{"neu 100001", "alt2 100002", "dazu 100001"}));
    EXPECT_EQ(rec.Take(), Lines{});

    // The same after a writer killed in the middle of an append.
    const pid_t appender = spawn([&] {
        TqzDBF w;
        w.SetFileName(path);
        if (!w.Open())
            return 1;
        // The child leaves with status 0 from inside the append, before Append returns; 2 means
        // OnActualize was never raised.
        w.OnActualize = [](TqzDBF*, TPostAct) { ::_exit(0); };
        w.Append();
        return 2;
    });
    EXPECT_EQ(waitFor(appender), 0);
    // The killed append leaves byte 14 set, and the next Post must take it over.
    EXPECT_EQ(ReadFileBytes(path)[14], 1);
    dbf.GoToRecord(3);
    dbf.SetField("NAME", "danach");
    EXPECT_EQ(dbf.Post(3), 0);
    EXPECT_EQ(ReadFileBytes(path)[14], 0);
    // The list holds no record from the killed append, and record 3 ("dazu") carries the new name.
    EXPECT_EQ(liveRecords(path), (Lines{"neu 100001", "alt2 100002", "danach 100001"}));
}

TEST(DbfWriters, AppendsBesidePacksAreAllKept)
{
    const std::string dir = NewTempDir();
    const std::string path = makeTable(dir, 20);
    {
        TqzDBF dbf;
        dbf.SetFileName(path);
        ASSERT_TRUE(dbf.Open());
        // Builds NUMMERN .IDX before the appender, which stores by index, starts adding to it.
        ASSERT_TRUE(dbf.ReindexAll());
    }
    int confirmed[2];
    ASSERT_EQ(::pipe(confirmed), 0);
    constexpr int kAppends = 150;
    const pid_t appender = spawn([&] {
        ::close(confirmed[0]);
        TqzDBF dbf;
        bool failed = false;
        dbf.OnError = [&failed](TqzDBF*, const std::string&) { failed = true; };
        dbf.OnWarn = dbf.OnError;
        bool added = false;
        dbf.OnAdded = [&added](TqzDBF*) { added = true; };
        dbf.SetStoreByIndex(true);
        dbf.SetFileName(path);
        if (!dbf.Open())
            return 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // i advances only on a confirmed append. An attempt that neither added nor failed, such as
        // one meeting the packer's lock, is retried with the same number, and the loop stops after
        // 60 seconds.
        for (int i = 0; i < kAppends && std::chrono::steady_clock::now() < until;) {
            dbf.SetField("NAME", "neu");
            dbf.SetField("NR", std::to_string(i));
            // Cleared before each attempt so the callbacks report only this Append.
            added = failed = false;
            dbf.Append();
            // Only numbers reported as added go to the parent, and the test later demands each one
            // in the table exactly once.
            if (added && !failed) {
                // Reported as appended: the number must be in the table afterwards.
                const int32_t n = i++;
                if (::write(confirmed[1], &n, sizeof n) != sizeof n)
                    return 2;
            } else if (failed) {
                return 3;
            }
        }
        return 0;
    });
    const pid_t packer = spawn([&] {
        TqzDBF dbf;
        int packs = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs until ten packs have succeeded, or for at most 60 seconds.
        for (int round = 0; packs < 10 && std::chrono::steady_clock::now() < until; ++round) {
            dbf.SetFileName(path);
            if (dbf.Open()) {
                dbf.GoToRecord(0);
                // Deleting record 0 each round gives the packs something to remove.
                dbf.Delete(0);   // an old record, or nothing while the table is locked
                dbf.Close();
            }
            dbf.OnWarn = [](TqzDBF*, const std::string&) {};   // "Table is locked": tried again
            if (dbf.Pack())
                ++packs;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return packs == 10 ? 0 : 4;
    });
    ::close(confirmed[1]);
    std::set<int> reported;
    int32_t n;
    while (::read(confirmed[0], &n, sizeof n) == sizeof n)
        reported.insert(n);
    ::close(confirmed[0]);
    EXPECT_EQ(waitFor(appender), 0);
    EXPECT_EQ(waitFor(packer), 0);
    // Every append was confirmed, so the appender did not stop at its deadline.
    EXPECT_EQ(static_cast<int>(reported.size()), kAppends);

    std::map<int, int> present;
    int old = 0;
    for (const auto& line : liveRecords(path)) {
        if (line.rfind("neu ", 0) == 0)
            ++present[std::atoi(line.c_str() + 4)];
        else
            ++old;
    }
    for (int i : reported)
        EXPECT_EQ(present[i], 1) << "append " << i;
    // Together with the check above, no number appears that was never reported.
    EXPECT_EQ(present.size(), reported.size());
    EXPECT_GE(old, 10);
    // At least one of the 20 original records, and at most ten, is expected to have been deleted.
    EXPECT_LT(old, 20);
    EXPECT_EQ(ReadFileBytes(path)[14], 0);
    EXPECT_EQ(indexMismatch(dir), "");
    // No temporary pack file is left behind once all packs have finished.
    EXPECT_TRUE(FindFiles(dir + "*_temp_pack*").empty());
}

TEST(DbfWriters, AWriterNoticesThatItsTableWasPacked)
{
    const std::string dir = NewTempDir();
    // Records 1 and 3 are deleted, so the pack leaves alt0, alt2 and alt4 as records 0, 1 and 2.
    const std::string path = makeTable(dir, 5, {1, 3});
    TqzDBF writer;
    Recorder rec;
    rec.Attach(writer, false);
    writer.SetFileName(path);
    ASSERT_TRUE(writer.Open());

    TqzDBF packer;
    packer.SetFileName(path);
    ASSERT_TRUE(packer.Pack());

    // Record 4 of the old table is record 2 now: a post of "4" would hit nothing
    // or another record, so it is refused and the table read anew.
    writer.GoToRecord(4);
    writer.SetField("NAME", "vier");
    // The refused Post returns 3 and the writer re-reads the table, as the RecordCount of 3 shows.
    EXPECT_EQ(writer.Post(4), 3);
    EXPECT_EQ(rec.Take(), Lines{"error Table was replaced meanwhile: record not written"});
    EXPECT_EQ(writer.RecordCount(), 3);
    writer.GoToRecord(2);
    EXPECT_EQ(writer.GetFieldTrimmed("NAME"), "alt4");
    writer.SetField("NAME", "vier");
    EXPECT_EQ(writer.Post(2), 0);
    writer.SetField("NAME", "neu");
    // The appended record takes NR 100004 from record 2, the current one.
    writer.Append();
    EXPECT_EQ(writer.RecordCount(), 4);
    EXPECT_EQ(liveRecords(path), (Lines{"alt0 100000", "alt2 100002", "vier 100004", "neu 100004"}));
    EXPECT_EQ(rec.Take(), Lines{});

    // A locked table is not packed, and the lock stays.
    TqzDBF other;
    other.SetFileName(path);
    ASSERT_TRUE(other.Lock());
    Recorder packed;
    packed.Attach(packer, false);
    // The lock belongs to another object, so Pack gives up with a warning rather than waiting, and
    // leaves byte 14 set.
    EXPECT_FALSE(packer.Pack());
    EXPECT_EQ(packed.Take(), Lines{"warning Table is locked"});
    EXPECT_EQ(ReadFileBytes(path)[14], 1);
    other.Unlock();
}

TEST(DbfWriters, APackKilledAtAnyStepLeavesATableWithItsOwnIndexes)
{
    // The steps by the events a pack raises: asked, copying a record, building
    // the new index, writing it, done.
    const char* const steps[] = {"OnErase", "OnLoaded", "Make index sort", "Write indes sort", "OnErased"};
    // Each step is tried in a fresh table, so no step sees what an earlier killed pack left
    // behind.
    for (const char* step : steps) {
        const std::string dir = NewTempDir();
        // Deleting 0, 2 and 3 leaves alt1, alt4 and alt5 live.
        const std::string path = makeTable(dir, 6, {0, 2, 3});
        {
            TqzDBF dbf;
            dbf.SetFileName(path);
            ASSERT_TRUE(dbf.Open());
            // The index matches the table before the pack, so a mismatch later can only come from
            // the killed pack.
            ASSERT_TRUE(dbf.ReindexAll());
        }
        ASSERT_EQ(indexMismatch(dir), "");
        const std::string what = step;
        const pid_t pid = spawn([&] {
            TqzDBF dbf;
            auto kill = [](const std::string& at, const std::string& step) {
                if (at == step)
                    ::_exit(0);
            };
            dbf.OnErase = [&](TqzDBF*, const std::string&, bool&) { kill("OnErase", what); };
            dbf.OnLoaded = [&](TqzDBF* s) {
                // RecNo 4 is alt4, the second live record, so the kill comes after alt1 has been
                // copied.
                if (s->RecNo == 4)
                    kill("OnLoaded", what);
            };
            // The progress operation name is matched against the step, which covers "Make index
            // sort" and "Write indes sort".
            dbf.OnProgress = [&](TqzDBF*, const std::string& op, int32_t) { kill(op, what); };
            dbf.OnErased = [&](TqzDBF*) { kill("OnErased", what); };
            dbf.SetFileName(path);
            dbf.Pack();
            // Reached only if the step never fired, and the status 1 then fails the ASSERT below.
            return 1;
        });
        ASSERT_EQ(waitFor(pid), 0) << step;
        const Lines live = liveRecords(path);
        // Whatever the step, a reader sees the three live records and an index that matches them.
        EXPECT_EQ(live, (Lines{"alt1 100001", "alt4 100004", "alt5 100005"})) << step;
        EXPECT_EQ(indexMismatch(dir), "") << step;

        // The next writer carries on, over a lock the killed pack may have left.
        TqzDBF dbf;
        Recorder rec;
        rec.Attach(dbf, false);
        dbf.SetStoreByIndex(true);
        dbf.SetFileName(path);
        ASSERT_TRUE(dbf.Open()) << step;
        dbf.SetField("NAME", "neu");
        dbf.SetField("NR", "7");
        dbf.Append();
        // NR reads "7", so the appended record is the current one even when stored by index.
        EXPECT_EQ(dbf.GetFieldTrimmed("NR"), "7") << step;
        EXPECT_EQ(indexMismatch(dir), "") << step;
        // The pack must succeed over any lock the killed pack left set.
        EXPECT_TRUE(dbf.Pack()) << step;
        EXPECT_EQ(liveRecords(path), (Lines{"alt1 100001", "alt4 100004", "alt5 100005", "neu 7"})) << step;
        EXPECT_EQ(indexMismatch(dir), "") << step;
        EXPECT_TRUE(FindFiles(dir + "*_temp_pack*").empty()) << step;
        EXPECT_EQ(rec.Take(), Lines{}) << step;
    }
}

TEST(DbfWriters, AStaleLockRebuildsTheIndexesOfTheTable)
{
    // What a pack killed between putting the table and its indexes in place
    // leaves: the new table, still locked by nobody, beside an old index.
    const std::string dir = NewTempDir();
    Table t;
    t.fields = kFields;
    t.records = {Record(kFields, {"a", "3"}), Record(kFields, {"b", "1"})};
    // Byte 14 is set with no process holding the lock, as after a killed pack.
    t.lockByte = 1;
    t.Write(dir + "T.DBF");
    testsupport::WriteFileBytes(dir + "NUMMERN .IDX", testsupport::Hex("05 00 00 00 20 20 20 20 20 31"
                                                                      "02 00 00 00 20 20 20 20 20 33"));
    // The index written above does not match the table.
    ASSERT_NE(indexMismatch(dir), "");
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetStoreByIndex(true);
    dbf.SetFileName(dir + "T.DBF");
    ASSERT_TRUE(dbf.Open());
    dbf.GoToRecord(1);
    dbf.SetField("NAME", "bb");
    // Taking over the stale lock rebuilds the indexes before the post, so the index matches
    // afterwards.
    EXPECT_EQ(dbf.Post(1), 0);
    EXPECT_EQ(indexMismatch(dir), "");
    EXPECT_EQ(liveRecords(dir + "T.DBF"), (Lines{"a 3", "bb 1"}));
    EXPECT_EQ(ReadFileBytes(dir + "T.DBF")[14], 0);
    EXPECT_EQ(rec.Take(), Lines{});
}
