// Loading a data file on several threads gives exactly what loading it item
// by item gives: the lists, the damage flag, what is printed and what fails,
// for whole files and for damaged ones.

#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <climits>
#include <random>

using namespace coretest;
using testsupport::WriteFileBytes;

namespace {

// What a load gives, as far as anyone can see it.
struct Outcome {
    std::string failure; // the message of what the load raised
    TLoadStatus status = TLoadStatus::Ok;
    std::string printed;
    std::string entries;      // the lists' entries, "null" for an empty one
    std::vector<uint8_t> image; // the lists written back

    bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o)
{
    const auto lines = std::count(o.printed.begin(), o.printed.end(), '\n');
    const size_t between = o.entries.find(' ');
    return "failure '" + o.failure + "', damaged " + std::to_string(o.status == TLoadStatus::Damaged) + ", " +
           std::to_string(lines) + " lines printed, " + std::to_string(o.image.size()) + " bytes written, " +
           o.entries.substr(0, o.entries.find(':')) + " and " +
           o.entries.substr(between + 1, o.entries.find(':', between) - between - 1) + " entries";
}

template <class L>
std::string entriesOf(const L* list)
{
    std::string out = std::to_string(list ? list->Count() : -1) + ":";
    for (int i = 0; list && i < list->Count(); ++i) {
        const TObject* item = list->Items(i);
        out += item ? std::string(typeid(*item).name()) : std::string("null");
        out += ",";
    }
    return out;
}

// Scans and bookings of every stored version, with texts of all lengths:
// empty, short, longer than a window, Latin-1, and texts that hold the very
// bytes an item of the list starts with.
std::vector<uint8_t> mixedFile(int scans, int bookings, size_t longText)
{
    std::mt19937 random(20261217);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto lookalike = [](uint32_t id) {
        const auto b = Bytes().i32(id).u8(20).i32(4).u8(0).u8(0).u8(0).u8(2).i32(0).b;
        return std::string(b.begin(), b.end());
    };
    const auto text = [&](int kind) -> std::string {
        switch (kind) {
        case 0: return "";
        case 1: return "P" + std::to_string(pick(50));
        case 2: return std::string(static_cast<size_t>(pick(40) + 16), static_cast<char>('a' + pick(26)));
        case 3: return "Gr\xFC\xDF" "e";
        case 4: return lookalike(idScan) + lookalike(idBooking);
        default: return std::string(longText, 'L');
        }
    };
    const auto someText = [&] { return text(pick(100) < 3 ? 5 : pick(5)); };
    Bytes b;
    b.object(idScanList, {}, scans);
    for (int i = 0; i < scans; ++i) {
        const auto v = static_cast<uint8_t>(pick(10) < 8 ? 2 : pick(2));
        b.object3(idScan, v).str(someText()).str(pick(2) ? "Code 128" : "EAN").f64(40000.0 + i).str(someText());
        if (v >= 1)
            b.str(someText());
    }
    b.object(idBookingList, {}, bookings);
    for (int i = 0; i < bookings; ++i) {
        const auto v = static_cast<uint8_t>(pick(10) < 8 ? 8 : pick(8) + 1);
        b.object3(idBooking, v).i32(pick(1000)).str(someText()).f64(40000.0 + i).f64(40000.5 + i);
        if (v == 1)
            b.u8(7);
        if (v >= 2)
            b.f64(pick(2) ? 0.0 : 40001.0);
        if (v >= 3)
            b.f64(39999.0 + i);
        if (v >= 4)
            b.u8(static_cast<uint8_t>(pick(2)));
        if (v >= 5)
            b.str(someText());
        if (v >= 6)
            b.str(someText());
        if (v >= 8)
            b.str(someText());
    }
    return b.b;
}

// A scan of version 2 with short texts that hold no bytes of an item's start.
Bytes& plainScan(Bytes& b, int i, int32_t items = 0)
{
    return b.object3(idScan, 2, items).str("B" + std::to_string(1000 + i % 9000)).str("Code 128").f64(40000.0 + i).str("P7").str("");
}

// depth scans, each holding the next as its one item.
std::vector<uint8_t> nestedScan(int depth)
{
    Bytes b;
    for (int level = 1; level <= depth; ++level)
        b.object3(idScan, 2, level < depth ? 1 : 0);
    for (int level = 1; level <= depth; ++level)
        b.str("N").str("Code 128").f64(40000.0 + level).str("P7").str("");
    return b.b;
}

class ParallelLoad : public GlobalsTest {
protected:
    void TearDown() override
    {
        TQelWriteReader::ParallelMinItems = savedMinItems;
        TQelWriteReader::ParallelWindowBytes = savedWindow;
        TQelWriteReader::DataFileItemThreads = savedThreads;
        GlobalsTest::TearDown();
    }

    Outcome load(bool parallel, unsigned threads = 4, int32_t minItems = 2)
    {
        TQelWriteReader::ParallelMinItems = parallel ? minItems : INT_MAX;
        TQelWriteReader::DataFileItemThreads = threads;
        Outcome o;
        testing::internal::CaptureStdout();
        try {
            o.status = LoadScanList(file);
        } catch (const Exception& e) {
            o.failure = e.Message();
        }
        o.printed = testing::internal::GetCapturedStdout();
        o.entries = entriesOf(ScanList) + " " + entriesOf(BookingList);
        if (o.failure.empty())
            o.image = TakeScanListImage()->Bytes();
        return o;
    }

    // The file loaded one by one and on threads, with small windows.
    void expectSameLoads(const std::vector<uint8_t>& bytes, const std::string& what)
    {
        WriteFileBytes(file, bytes);
        const Outcome one = load(false);
        for (size_t window : {size_t(64), size_t(1000), size_t(1) << 16}) {
            TQelWriteReader::ParallelWindowBytes = window;
            const Outcome many = load(true);
            ASSERT_TRUE(many == one) << what << ", window " << window << "\none by one: " << describe(one)
                                     << "\non threads: " << describe(many);
        }
    }

    std::string dir = testsupport::NewTempDir("parallel");
    std::string file = dir + "Scanlist.bin";
    const int32_t savedMinItems = TQelWriteReader::ParallelMinItems;
    const size_t savedWindow = TQelWriteReader::ParallelWindowBytes;
    const unsigned savedThreads = TQelWriteReader::DataFileItemThreads;
};

} // namespace

TEST_F(ParallelLoad, AWholeFileLoadsAsItemByItem)
{
    const auto bytes = mixedFile(3000, 1000, 3000);
    WriteFileBytes(file, bytes);
    const Outcome one = load(false);
    ASSERT_EQ(one.status, TLoadStatus::Ok);
    ASSERT_EQ(ScanList->Count(), 3000);
    ASSERT_EQ(BookingList->Count(), 1000);
    for (unsigned threads : {2u, 3u, 8u})
        for (size_t window : {size_t(16), size_t(200), size_t(4096), size_t(4) << 20}) {
            TQelWriteReader::ParallelWindowBytes = window;
            EXPECT_TRUE(load(true, threads) == one) << threads << " threads, window " << window;
        }
}

TEST_F(ParallelLoad, DamagedFilesLoadAsItemByItem)
{
    const auto whole = mixedFile(400, 150, 300);
    std::mt19937 random(17);
    const auto at = [&random, &whole] { return static_cast<size_t>(random() % whole.size()); };
    // Cut anywhere.
    for (int i = 0; i < 25; ++i) {
        const size_t cut = at();
        expectSameLoads(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)),
                        "cut at " + std::to_string(cut));
    }
    // A byte changed anywhere: lengths and counts that reach too far or are
    // negative, unknown identifiers, markers of the old header.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x14)})
        for (int i = 0; i < 20; ++i) {
            auto bytes = whole;
            const size_t where = at();
            bytes[where] = value;
            expectSameLoads(bytes, "byte " + std::to_string(where) + " set to " + std::to_string(value));
        }
    // Entries the threads leave to the one-by-one reading, in the middle of the scans.
    // The first 200 scans are the same in both files.
    const size_t middle = mixedFile(200, 0, 300).size() - Bytes().object(idBookingList, {}, 0).b.size();
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> inserts = {
        {"an empty entry", Bytes().i32(0).b},
        {"a booking", Bytes().object3(idBooking, 8).i32(5).str("P").f64(1).f64(2).f64(0).f64(1).u8(0).str("").str("").str("S").b},
        {"a scan with items", Bytes().object3(idScan, 2, 1).object3(idScan, 2).str("S").str("C").f64(1).str("D").str("").str("S").str("C").f64(1).str("D").str("").b},
        {"a scan with a negative length", Bytes().object3(idScan, 2).str("S").str("C").f64(1).i32(-1).str("").b},
        {"an unknown class", Bytes().i32(0x12345678).u8(20).i32(0).i32(0).b},
    };
    for (const auto& [what, item] : inserts) {
        auto bytes = mixedFile(400, 150, 300);
        // Before the 201st scan, counted in the list's count (the last field of its header).
        bytes.insert(bytes.begin() + static_cast<long>(middle), item.begin(), item.end());
        bytes[9] = static_cast<uint8_t>(401 & 0xFF);
        bytes[10] = static_cast<uint8_t>(401 >> 8);
        expectSameLoads(bytes, what);
    }
}

// The limit of nested items holds on every thread as it does one by one: an
// item nested one level past it damages the load wherever it is read, one
// nested exactly to it loads whole.
TEST_F(ParallelLoad, ItemsNestedToTheLimitLoadAsItemByItemOnEveryThread)
{
    constexpr int scans = 32800; // more than a list needs to be read on threads
    constexpr int before = 2000; // plain scans ahead of the nested one
    constexpr int bookings = 50;
    for (const int depth : {100, 101}) {
        Bytes b;
        b.object(idScanList, {}, scans);
        const size_t first = b.b.size();
        for (int i = 0; i < before; ++i)
            plainScan(b, i);
        const size_t at = b.b.size() - first; // the nested scan, from the window's start
        const auto nested = nestedScan(depth);
        b.raw(nested);
        for (int i = before + 1; i < scans; ++i)
            plainScan(b, i);
        b.object(idBookingList, {}, bookings);
        for (int i = 0; i < bookings; ++i)
            b.object3(idBooking, 8).i32(5).str("P").f64(1).f64(2).f64(0).f64(1).u8(0).str("").str("").str("S");
        WriteFileBytes(file, b.b);

        const Outcome one = load(false);
        const std::string what = "nested " + std::to_string(depth) + " deep";
        if (depth == 100) {
            ASSERT_EQ(one.status, TLoadStatus::Ok) << what;
            ASSERT_EQ(ScanList->Count(), scans);
            ASSERT_EQ(BookingList->Count(), bookings);
        } else {
            ASSERT_EQ(one.status, TLoadStatus::Damaged) << what;
        }

        // Thread t (0 the calling one) reads share t of a window first. The
        // first window starts at the first scan; its shares are sized so
        // that the nested scan is the first item of share t (all of it in
        // share 0 for t = 0).
        for (const unsigned threads : {2u, 8u}) {
            const size_t shares = 8 * threads;
            for (size_t t = 0; t < threads; ++t) {
                const size_t share = t == 0 ? at + nested.size() + 64 : at / t;
                ASSERT_GT(share + share / 4, nested.size());
                TQelWriteReader::ParallelWindowBytes = shares * share;
                const Outcome many = load(true, threads);
                EXPECT_TRUE(many == one) << what << ", read by thread " << t << " of " << threads
                                         << "\none by one: " << describe(one) << "\non threads: " << describe(many);
            }
        }
        // And as the program loads it.
        for (int run = 0; run < 3; ++run) {
            TQelWriteReader::ParallelWindowBytes = savedWindow;
            const Outcome many = load(true, savedThreads, savedMinItems);
            EXPECT_TRUE(many == one) << what << ", the program's threads"
                                     << "\none by one: " << describe(one) << "\non threads: " << describe(many);
        }
    }
}
