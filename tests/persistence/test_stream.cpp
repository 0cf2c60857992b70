/*
 * Checks the object stream format end to end with Google Test: CRC-based class identifiers, the
 * byte layout written for lists and items, reading back old and damaged input, class registration,
 * version bytes, the pooled allocator behind TQelPersistent, and a buffered reader. Most tests use
 * the ObjectStream fixture, which starts the stream system and registers the two test classes
 * before each test and finalizes it afterwards. Its write and read helpers run a TQelWriteReader
 * over a TMemoryStream. Expected bytes are built as hex text, with le() supplying each 4-byte
 * identifier in stream order.
 */
#include "persistence/Crc.h"
#include "persistence/qelStreams.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"
#include "tests/persistence/TestClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using testsupport::Hex;
using testsupport::ToHex;

namespace {

// Tests that register their own classes, such as ClassRegistry below, skip this fixture and call
// InitQelStreams and FinalizeQelStreams themselves.
class ObjectStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitQelStreams();
        RegisterStreamClass(TTestItem::StaticClass());
        RegisterStreamClass(TTestList::StaticClass());
    }
    void TearDown() override { FinalizeQelStreams(); }

    // Serializes one object into a fresh memory stream and returns every byte written, with the
    // class identifier first.
    static std::vector<uint8_t> write(const TQelPersistent& obj)
    {
        TMemoryStream m;
        TQelWriteReader w(&m, false);
        w.WriteObject(&obj);
        return m.Bytes();
    }

    struct ReadResult {
        std::unique_ptr<TQelPersistent> obj;
        int64_t consumed;
        std::string out;
    };
    // Reads one object from the given bytes. Standard output is captured around ReadObject so
    // tests can compare the messages the reader prints. consumed is the stream position
    // afterwards, which shows how far a failed read advanced.
    static ReadResult read(const std::vector<uint8_t>& bytes)
    {
        TMemoryStream m(bytes);
        TQelWriteReader r(&m, false);
        testing::internal::CaptureStdout();
        std::unique_ptr<TQelPersistent> obj(r.ReadObject());
        std::string out = testing::internal::GetCapturedStdout();
        return {std::move(obj), m.Position(), out};
    }
};

// Formats a 32-bit value as four hex bytes, least significant first, in the spaced form ToHex
// produces: le(0x12345678) gives "78 56 34 12". The mask on each of the lower three bytes keeps it
// to two digits, and the top byte needs no mask after the 24-bit shift.
std::string le(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return buf;
}

} // namespace

// The first three checks pin the CRC to a reference for "abc", show the empty buffer returns the
// start value unchanged, and show updating in two pieces gives the same result as one pass.
TEST(ClassIdentifier, MatchesReferenceValues)
{
    EXPECT_EQ(CrcOfBuffer("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(CrcOfBuffer("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CrcUpdate("bc", 2, CrcUpdate("a", 1, 0xFFFFFFFFu)), 0xCADBBE3Du);

    struct Case {
        const char* name;
        uint32_t upper, exact;
    };
    // Fixed identifiers for a set of class names, in both the upper-case form and the exact-case
    // form. These must not change, or streams written earlier would stop naming their classes.
    const Case cases[] = {
        {"TzeAbstractBase", 0x476D6F01, 0x144661FA},
        {"TzeBase", 0x5F6ADD44, 0x0FA0B5FC},
        {"TzeScan", 0x5B6D908B, 0x0BA7F833},
        {"TzeScanList", 0xB8B8DEEC, 0xEA630EBB},
        {"TzeManualScan", 0x2DD98346, 0x578466B8},
        {"TzePersonalScanner", 0xC7105009, 0xDA195A2F},
        {"TzePersonalScannerList", 0x0D6FEEC8, 0xA1C20EE6},
        {"TzeProjektBuchung", 0x257D1B49, 0x537665D3},
        {"TzeProjektBuchungslist", 0x4A8BBEE9, 0xD8B9A5D6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QelUpperNameID(c.name), c.upper) << c.name;
        EXPECT_EQ(QelNameID(c.name), c.exact) << c.name;
    }
}

// A list holding one item is written as the list header, then the item as a nested object with its
// own header and fields.
TEST_F(ObjectStream, WritesHeaderVersionsItemsAndFields)
{
    TTestList list;
    list.Add(new TTestItem(7, "ab"));
    // The item's header is the marker byte 0x14, a 4-byte count of 3 version bytes, and those
    // bytes. Its own item count follows, then Number and Text, where Text is a 4-byte length and
    // then its characters.
    const std::string item = le(QelUpperNameID("TTestItem")) +
        " 14 03 00 00 00 00 00 01"   // marker, N = 3, versions 0 0 1
        " 00 00 00 00"                // own item count
        " 07 00 00 00"                // Number
        " 02 00 00 00 61 62";         // Text
    // The list carries no version bytes (count 0) and an item count of 1, so its header is 4 + 1 +
    // 4 + 4 = 13 bytes before the item starts.
    EXPECT_EQ(ToHex(write(list)), le(QelUpperNameID("TTestList")) + " 14 00 00 00 00 01 00 00 00 " + item);

    // Read back and written again: the same bytes.
    const auto bytes = write(list);
    auto res = read(bytes);
    ASSERT_NE(res.obj, nullptr);
    EXPECT_EQ(res.consumed, static_cast<int64_t>(bytes.size()));
    // Reading must use up the whole buffer and rebuild an object that writes the identical bytes
    // again.
    EXPECT_EQ(write(*res.obj), bytes);
    auto* back = res.obj->ItemAs<TTestItem>(0);
    EXPECT_EQ(back->Number, 7);
    EXPECT_EQ(back->Text, "ab");
}

TEST_F(ObjectStream, EmptyListIsThirteenBytes)
{
    TTestList list;
    // 4 identifier bytes, 1 marker byte, a 4-byte version count of zero and a 4-byte item count of
    // zero.
    EXPECT_EQ(write(list).size(), 13u);
}

// A first byte other than the 0x14 marker is read as the old one-byte header. Here byte 1 is the
// only version, so it goes to the item's level, and the rest stays 4-byte item count 0, Number 5
// and an empty Text: 17 bytes in all.
TEST_F(ObjectStream, OldSingleByteHeaderIsTheMostDerivedVersion)
{
    // TTestItem at level 2 with the old header byte 1: Versions becomes 0 0 1.
    const auto bytes = Hex(le(QelUpperNameID("TTestItem")) + " 01 00 00 00 00 05 00 00 00 00 00 00 00");
    auto res = read(bytes);
    ASSERT_NE(res.obj, nullptr);
    EXPECT_EQ(res.obj->FormatMarker, 20);
    EXPECT_EQ(ToHex(res.obj->Versions), "00 00 01");
    EXPECT_EQ(static_cast<TTestItem*>(res.obj.get())->Number, 5);
    EXPECT_EQ(res.consumed, static_cast<int64_t>(bytes.size()));
    // Written again in the current form.
    EXPECT_EQ(ToHex(write(*res.obj)),
              le(QelUpperNameID("TTestItem")) + " 14 03 00 00 00 00 00 01 00 00 00 00 05 00 00 00 00 00 00 00");

    // Version byte 0 in the old form: the field of version 1 is absent.
    auto v0 = read(Hex(le(QelUpperNameID("TTestItem")) + " 00 00 00 00 00 01 00 00 00 41"));
    ASSERT_NE(v0.obj, nullptr);
    EXPECT_EQ(static_cast<TTestItem*>(v0.obj.get())->Text, "A");
}

TEST_F(ObjectStream, ExactCaseIdentifierIsAccepted)
{
    // The lookup also accepts the exact-case identifier. With no version bytes, the last four zero
    // bytes are the empty Text.
    auto res = read(Hex(le(QelNameID("TTestItem")) + " 14 00 00 00 00 00 00 00 00 00 00 00 00"));
    ASSERT_NE(res.obj, nullptr);
    EXPECT_EQ(&res.obj->ClassType(), &TTestItem::StaticClass());
}

TEST_F(ObjectStream, IdentifierZeroIsNoObjectAndConsumesFourBytes)
{
    // Only the identifier is consumed. The trailing bytes stay unread, and an identifier of zero
    // prints no message.
    auto res = read(Hex("00 00 00 00 14 00 00 00 00"));
    EXPECT_EQ(res.obj, nullptr);
    EXPECT_EQ(res.consumed, 4);
    EXPECT_EQ(res.out, "");
}

TEST_F(ObjectStream, UnknownClassPrintsOneLineAndGivesNil)
{
    // Like identifier zero, an unregistered identifier consumes just its 4 bytes, but it prints
    // the message.
    auto res = read(Hex("78 56 34 12 14 00 00 00 00"));
    EXPECT_EQ(res.obj, nullptr);
    EXPECT_EQ(res.out, "Versuch eine nicht beim Streamingsystem registrierte Klasse zu laden!\n");
    EXPECT_EQ(res.consumed, 4);
}

TEST_F(ObjectStream, UnknownItemLeavesAnEmptyEntry)
{
    // The list claims 2 items. The first identifier is unknown and consumes 4 bytes, so the next
    // four zero bytes are read as the second item's identifier 0. Both entries stay in the list as
    // nullptr.
    const auto bytes = Hex(le(QelUpperNameID("TTestList")) + " 14 00 00 00 00 02 00 00 00"
                           " 78 56 34 12 00 00 00 00");
    auto res = read(bytes);
    ASSERT_NE(res.obj, nullptr);
    ASSERT_EQ(res.obj->Count(), 2);
    EXPECT_EQ(res.obj->Items(0), nullptr);
    EXPECT_EQ(res.obj->Items(1), nullptr); // identifier 0
}

// Every prefix of a two-item list is read. The check compares TTestItem::Alive before and after,
// so an item left half-read must still be destroyed.
TEST_F(ObjectStream, StreamCutShortAnywhere)
{
    TTestList list;
    list.Add(new TTestItem(1, "x"));
    list.Add(new TTestItem(2, "yz"));
    const auto full = write(list);
    TTestItem last(2, "yz");
    // Offset where the second item starts: the whole list minus that item's own written size.
    const size_t secondItem = full.size() - write(last).size();
    const int alive = TTestItem::Alive;
    for (size_t len = 0; len < full.size(); ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        TMemoryStream m(cut);
        TQelWriteReader r(&m, false);
        testing::internal::CaptureStdout();
        // With fewer than 4 bytes even the list's identifier cannot be read, and that raises
        // EReadError instead of returning nullptr.
        if (len < 4) {
            EXPECT_THROW(r.ReadObject(), EReadError) << len;
            testing::internal::GetCapturedStdout();
            continue;
        }
        std::unique_ptr<TQelPersistent> obj(r.ReadObject());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out, "") << len;
        // Once the second item's 4-byte identifier is complete, that item gets an entry that stays
        // empty while the first item survives. Any earlier cut loses the list.
        if (len >= secondItem + 4) {
            // Cut inside the last item's fields: only that item is lost.
            ASSERT_NE(obj, nullptr) << len;
            ASSERT_EQ(obj->Count(), 2) << len;
            EXPECT_NE(obj->Items(0), nullptr) << len;
            EXPECT_EQ(obj->Items(1), nullptr) << len;
        } else {
            // Cut before an item's identifier (or inside the first item,
            // whose loss leaves the next identifier short): the list is lost.
            EXPECT_EQ(obj, nullptr) << len;
        }
    }
    EXPECT_EQ(TTestItem::Alive, alive); // every part-read item was freed
}

// With KeepReadItems set, a cut list is still returned, holding the items read before the cut. For
// each cut from the end of the 13-byte list header onwards, the expected number of entries comes
// from where each item ends.
TEST_F(ObjectStream, AListThatKeepsItsItemsLosesOnlyWhatTheCutReached)
{
    TTestList list;
    for (int i = 1; i <= 3; ++i)
        list.Add(new TTestItem(i, std::string(static_cast<size_t>(i), 'x')));
    const auto full = write(list);
    std::vector<size_t> ends; // where each item ends
    // Item ends are accumulated from the list header's 13 bytes plus each item's standalone
    // written size.
    size_t at = 13;
    for (int i = 1; i <= 3; ++i) {
        TTestItem item(i, std::string(static_cast<size_t>(i), 'x'));
        at += write(item).size();
        ends.push_back(at);
    }
    const int alive = TTestItem::Alive;
    for (size_t len = 13; len < full.size(); ++len) {
        TMemoryStream m(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(len)));
        TQelWriteReader r(&m, false);
        r.KeepReadItems = true;
        testing::internal::CaptureStdout();
        std::unique_ptr<TQelPersistent> obj(r.ReadObject());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.Damaged) << len;
        ASSERT_NE(obj, nullptr) << len;
        // Every item that ends before the cut is kept; one cut after its
        // identifier leaves an empty entry.
        const int whole = static_cast<int>(std::upper_bound(ends.begin(), ends.end(), len) - ends.begin());
        const size_t begin = whole == 0 ? 13 : ends[static_cast<size_t>(whole - 1)];
        // An extra empty entry appears only if the cut falls at least 4 bytes past the last whole
        // item, which means the next identifier was read. For len = ends[0] + 3 the count stays 1.
        ASSERT_EQ(obj->Count(), whole + (len >= begin + 4 ? 1 : 0)) << len;
        for (int i = 0; i < whole; ++i)
            EXPECT_EQ(obj->ItemAs<TTestItem>(i)->Number, i + 1) << len;
        if (obj->Count() > whole) {
            EXPECT_EQ(obj->Items(whole), nullptr) << len;
        }
    }
    EXPECT_EQ(TTestItem::Alive, alive);
}

TEST_F(ObjectStream, DamageIsMarkedButAnUnknownClassIsNot)
{
    const auto damaged = [](const std::vector<uint8_t>& bytes) {
        TMemoryStream m(bytes);
        TQelWriteReader r(&m, false);
        testing::internal::CaptureStdout();
        std::unique_ptr<TQelPersistent> obj(r.ReadObject());
        testing::internal::GetCapturedStdout();
        return r.Damaged;
    };
    // A list header with no version bytes. The tests append an item count and whatever follows it.
    const std::string list = le(QelUpperNameID("TTestList")) + " 14 00 00 00 00 ";
    EXPECT_FALSE(damaged(Hex(list + "01 00 00 00 78 56 34 12")));   // unknown item
    EXPECT_FALSE(damaged(Hex(list + "01 00 00 00 00 00 00 00")));   // identifier 0
    EXPECT_TRUE(damaged(Hex(list + "FF FF FF FF")));                // negative count
    EXPECT_TRUE(damaged(Hex(le(QelUpperNameID("TTestItem")) + " 14 FF FF FF FF"))); // negative version count
    // An item with no version bytes and item count 0, whose last field holds -1. The next line's
    // zero there counts as undamaged.
    EXPECT_TRUE(damaged(Hex(le(QelUpperNameID("TTestItem")) + " 14 00 00 00 00 00 00 00 00 FF FF FF FF")));
    EXPECT_FALSE(damaged(Hex(le(QelUpperNameID("TTestItem")) + " 14 00 00 00 00 00 00 00 00 00 00 00 00")));
}

// Both lengths are set to 0x7FFFFFFF, the largest positive 32-bit value, so they pass a sign check
// and fail only on the short read.
TEST_F(ObjectStream, LengthPastTheEndConsumesTheRest)
{
    // The first item's text claims 0x7FFFFFFF bytes. Like any short read, that
    // consumes the rest of the stream, so the second item's identifier cannot
    // be read and the whole list is lost, not read on from inside the text.
    TTestList list;
    list.Add(new TTestItem(1, "x"));
    list.Add(new TTestItem(2, "yz"));
    auto bytes = write(list);
    TTestItem first(1, "x");
    // The list header, plus the first item's size, minus 5 bytes for the text "x" (a 4-byte length
    // and one character), gives the offset of that length field.
    const size_t textLength = 13 + write(first).size() - 5; // list header, item up to its text
    ASSERT_EQ(ToHex({bytes.begin() + long(textLength), bytes.begin() + long(textLength) + 5}), "01 00 00 00 78");
    // Writing 0x7F into the high byte and 0xFF into the rest gives 0x7FFFFFFF in little-endian
    // order.
    bytes[textLength + 3] = 0x7F;
    bytes[textLength] = bytes[textLength + 1] = bytes[textLength + 2] = 0xFF;
    auto res = read(bytes);
    EXPECT_EQ(res.obj, nullptr);
    EXPECT_EQ(res.consumed, static_cast<int64_t>(bytes.size()));
    // The short read reports itself twice on standard output.
    EXPECT_EQ(res.out, "Stream read error\nStream read error\n");

    // The same for the count of version bytes.
    auto versions = Hex(le(QelUpperNameID("TTestItem")) + " 14 FF FF FF 7F 00 00 00");
    auto v = read(versions);
    EXPECT_EQ(v.obj, nullptr);
    EXPECT_EQ(v.consumed, static_cast<int64_t>(versions.size()));
}

TEST_F(ObjectStream, StringLengthZeroAndNegative)
{
    TMemoryStream m(Hex("00 00 00 00 FF FF FF FF 01 00 00 00 41"));
    TQelWriteReader r(&m, false);
    std::string s = "old";
    r.ReadString(s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(m.Position(), 4);
    EXPECT_FALSE(r.Damaged);
    // -1 as a length yields an empty string and sets Damaged. It consumes only its 4 bytes, so the
    // next read finds the length-1 string "A".
    r.ReadString(s);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.Damaged);
    EXPECT_EQ(r.ReadString(), "A");
}

TEST_F(ObjectStream, PrimitivesAreLittleEndian)
{
    TMemoryStream m;
    TQelWriteReader w(&m, false);
    w.WriteInteger(-2);
    w.WriteDouble(41703.3125);
    w.WriteByte(0xAB);
    w.WriteString("M123");
    // Integers are 4 bytes two's complement and doubles 8 bytes, both least significant first. A
    // string is a 4-byte length followed by its bytes. Rewinding lets the same reader read its own
    // output.
    EXPECT_EQ(ToHex(m.Bytes()), "FE FF FF FF 00 00 00 00 EA 5C E4 40 AB 04 00 00 00 4D 31 32 33");
    m.SetPosition(0);
    EXPECT_EQ(w.ReadInteger(), -2);
    EXPECT_EQ(w.ReadDouble(), 41703.3125);
    EXPECT_EQ(w.ReadByte(), 0xAB);
    EXPECT_EQ(w.ReadString(), "M123");

    // A reader without a stream returns 0 from reads and ignores writes instead of failing.
    TQelWriteReader none(nullptr, false);
    EXPECT_EQ(none.ReadInteger(), 0);
    none.WriteInteger(5); // no stream: nothing happens
}

TEST_F(ObjectStream, NilObjectAndFailingWrites)
{
    TMemoryStream m;
    TQelWriteReader w(&m, false);
    try {
        // A null object must raise a plain Exception before any byte is written. The size check
        // below confirms that.
        w.WriteObject(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Versuch ein NIL Objekt im Stream zu speichern");
        EXPECT_STREQ(e.ClassName(), "Exception");
    }
    EXPECT_EQ(m.Size(), 0);

    // A stream that fails partway through a write makes WriteObject raise EWriteError.
    TFailingStream failing(10);
    TQelWriteReader fw(&failing, false);
    TTestItem item(1, "long enough text");
    EXPECT_THROW(fw.WriteObject(&item), EWriteError);
}

// Version bytes are indexed by class level: TQelPersistent at 0, TTestBase at 1, TTestItem at 2.
TEST_F(ObjectStream, VersionsByClassLevel)
{
    TTestItem item;
    EXPECT_EQ(item.GetVersion(TTestItem::StaticClass()), 0);
    // Setting a level beyond the current size grows the vector with zeros, so setting level 1 to 3
    // gives "00 03".
    item.SetVersion(TTestBase::StaticClass(), 3);
    EXPECT_EQ(ToHex(item.Versions), "00 03");
    item.SetVersion(TTestItem::StaticClass(), 2);
    EXPECT_EQ(ToHex(item.Versions), "00 03 02");
    // A lower level is overwritten in place without changing the length.
    item.SetVersion(TQelPersistent::StaticClass(), 9);
    EXPECT_EQ(ToHex(item.Versions), "09 03 02");
    EXPECT_EQ(item.GetVersion(TTestBase::StaticClass()), 3);
}

// Two equal-size items are written back to back and read back with a progress handler attached.
TEST_F(ObjectStream, ProgressReportsPercentChanges)
{
    TTestList list;
    for (int i = 0; i < 3; ++i)
        list.Add(new TTestItem(i));
    TMemoryStream m;
    TQelWriteReader w(&m, false);
    w.WriteObject(list.ItemAs<TQelPersistent>(0));
    w.WriteObject(list.ItemAs<TQelPersistent>(1));
    m.SetPosition(0);
    std::vector<int> seen;
    w.OnProgress = [&](TQelWriteReader&, uint8_t p) { seen.push_back(p); };
    delete w.ReadObject();
    delete w.ReadObject();
    // Only a change of percent is reported. The other value reached falls at half the stream,
    // where the first item ends.
    EXPECT_EQ(seen, std::vector<int>({50})); // 0 % at the start equals LastPercent
}

// Registering a class also registers its ancestors, listed from the class itself upward.
// Registering a class again adds nothing.
TEST(ClassRegistry, RegistersAncestorsInOrderAndAbortsOnNameClash)
{
    InitQelStreams();
    RegisterStreamClass(TTestItem::StaticClass());
    RegisterStreamClass(TTestList::StaticClass());
    RegisterStreamClass(TTestItem::StaticClass()); // again: nothing changes
    std::vector<std::string> names;
    for (auto* c : StreamClasses())
        names.push_back(c->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"TTestItem", "TTestBase", "TQelPersistent", "TTestList"}));

    // A class whose name clashes with a registered one aborts with EAbort and leaves the four
    // entries as they were.
    EXPECT_THROW(RegisterStreamClass(TTESTITEM_Clash::StaticClass()), EAbort);
    EXPECT_EQ(StreamClasses().size(), 4u);

    // Both identifier lists ascend.
    for (auto* list : {&StreamClassesByID(), &StreamClassesByUpperID()})
        for (int i = 1; i < list->Count(); ++i) {
            auto* a = list->ItemAs<TClassListItem>(i - 1);
            auto* b = list->ItemAs<TClassListItem>(i);
            EXPECT_LT(list == &StreamClassesByID() ? a->ClassID : a->UpperClassID,
                      list == &StreamClassesByID() ? b->ClassID : b->UpperClassID);
        }
    // Lookup by name ignores case. FindClassByID matches both identifier forms, while
    // FindClassByUpperID matches only the upper-case one.
    EXPECT_EQ(FindClassByName("ttestlist"), &TTestList::StaticClass());
    EXPECT_EQ(FindClassByID(QelNameID("TTestBase")), &TTestBase::StaticClass());
    EXPECT_EQ(FindClassByID(QelUpperNameID("TTestBase")), &TTestBase::StaticClass());
    EXPECT_EQ(FindClassByUpperID(QelNameID("TTestBase")), nullptr);

    // Restarting the stream system empties the registry, so asking an object for its registered
    // class raises EListError.
    FinalizeQelStreams();
    InitQelStreams();
    TTestItem unregistered;
    EXPECT_THROW(unregistered.RegisteredClass(), EListError);
    FinalizeQelStreams();
}

// The version bytes behave as a byte vector, kept inside the object or not.
TEST_F(ObjectStream, VersionBytesResizeAsAVector)
{
    // Each step either resizes, keeping the old contents, or assigns, replacing them all. Sizes
    // move up and down across small and large lengths, and a plain std::vector replays the same
    // steps as the reference.
    struct Step {
        size_t size;
        uint8_t value;
        bool assign;
    };
    const std::vector<Step> steps = {{3, 1, false}, {8, 2, false}, {9, 3, false}, {20, 4, false}, {12, 5, false},
                                     {8, 6, false}, {2, 7, true},  {30, 8, true},  {0, 9, false}, {5, 10, false}};
    TVersionBytes bytes;
    std::vector<uint8_t> plain;
    for (const Step& s : steps) {
        if (s.assign) {
            bytes.assign(s.size, s.value);
            plain.assign(s.size, s.value);
        } else {
            bytes.resize(s.size, s.value);
            plain.resize(s.size, s.value);
        }
        // Changing the last byte after every step shows whether later resizes keep the data or
        // leave stale bytes behind.
        if (!plain.empty())
            bytes[plain.size() - 1] = plain.back() = static_cast<uint8_t>(s.value + 100);
        ASSERT_EQ(std::vector<uint8_t>(bytes), plain) << s.size;
        ASSERT_EQ(bytes.size(), plain.size());
        ASSERT_EQ(bytes.empty(), plain.empty());
        const TVersionBytes copy = bytes;
        TVersionBytes assigned;
        // Assigning onto an instance already holding 25 bytes checks that assignment replaces a
        // larger buffer's contents and size.
        assigned.resize(25);
        assigned = copy;
        ASSERT_EQ(std::vector<uint8_t>(assigned), plain);
    }
}

// A header with more version bytes than a class has levels reads and writes
// back unchanged.
TEST_F(ObjectStream, LongVersionHeadersWriteBackUnchanged)
{
    // TTestItem has three levels. Counts above that, including 9 and 40, must survive a write and
    // a read with every byte kept.
    for (const int n : {0, 1, 8, 9, 40}) {
        TTestItem item(5, "text");
        item.Versions.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            item.Versions[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
        TMemoryStream m;
        TQelWriteReader w(&m, false);
        w.WriteObject(&item);
        m.SetPosition(0);
        TQelWriteReader r(&m, false);
        std::unique_ptr<TQelPersistent> back(r.ReadObject());
        ASSERT_TRUE(back) << n;
        TMemoryStream again;
        TQelWriteReader w2(&again, false);
        w2.WriteObject(back.get());
        EXPECT_EQ(ToHex(again.Bytes()), ToHex(m.Bytes())) << n;
        EXPECT_EQ(back->Versions.size(), item.Versions.size()) << n;
    }
}

// Objects of every size made and freed on several threads at once keep their
// contents, and freeing them all gives every pooled byte back.
TEST_F(ObjectStream, PooledObjectsKeepTheirContentsAcrossThreads)
{
    // Pool usage is sampled before and after, so every block taken by the threads must be
    // returned.
    const size_t before = QelPoolBytesInUse();
    auto work = [](int seed) {
        std::vector<std::unique_ptr<TQelPersistent>> objects;
        for (int i = 0; i < 20000; ++i) {
            // Every third step frees an object at a spread-out index, so frees interleave with
            // allocations of both classes.
            if (i % 3 == 2 && !objects.empty()) {
                objects.erase(objects.begin() + (i * 7 + seed) % static_cast<int>(objects.size()));
                continue;
            }
            if (i % 2)
                objects.emplace_back(new TTestItem(seed * 100000 + i, std::string(static_cast<size_t>(i % 40), 'a')));
            else
                objects.emplace_back(new TTestList);
        }
        for (const auto& obj : objects)
            if (auto* item = dynamic_cast<TTestItem*>(obj.get()))
                if (item->Number / 100000 != seed || item->Text.size() != static_cast<size_t>(item->Number % 100000 % 40))
                    return false;
        return true;
    };
    std::vector<std::thread> threads;
    std::vector<char> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { ok[static_cast<size_t>(t)] = work(t + 1); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<char>(4, 1));
    EXPECT_EQ(QelPoolBytesInUse(), before);
}

// Pooled blocks as the pool tests make them: each filled with a byte of its own.
struct TPoolBlock {
    // Start of the block as returned by TQelPersistent::operator new.
    unsigned char* At;
    size_t Size;
    unsigned char Fill;
};

TPoolBlock newPoolBlock(size_t size, unsigned char fill)
{
    // Calls the class allocation operator directly, so the blocks come from the same pool the
    // streamable objects use.
    TPoolBlock block{static_cast<unsigned char*>(TQelPersistent::operator new(size)), size, fill};
    std::memset(block.At, fill, size);
    return block;
}

bool poolBlockIntact(const TPoolBlock& block)
{
    return std::all_of(block.At, block.At + block.Size, [&](unsigned char c) { return c == block.Fill; });
}

// The start of the first of two blocks that overlap, or nullptr.
const unsigned char* overlappingPoolBlock(std::vector<TPoolBlock> blocks)
{
    // The vector is a copy, so sorting does not reorder the caller's blocks. After sorting by
    // start address, any overlap also shows between neighbours: if block i reaches some later
    // block, it reaches the next one, which starts no later.
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.At < b.At; });
    for (size_t i = 1; i < blocks.size(); ++i)
        if (blocks[i - 1].At + blocks[i - 1].Size > blocks[i].At)
            return blocks[i - 1].At;
    return nullptr;
}

// The pool keeps its promise: every block is aligned to QelPoolAlignment, the
// most a streamable class may need (its definition checks that), also those
// handed out by a stash, which gives back at its end what it did not hand out.
TEST_F(ObjectStream, PooledBlocksOfEverySizeAreAlignedAsThePoolPromises)
{
    // One pass without a stash and two with one. The second stash pass runs on a pool that the
    // earlier passes already used.
    for (const bool inStash : {false, true, true}) {
        const size_t before = QelPoolBytesInUse();
        std::vector<TPoolBlock> blocks;
        {
            // The stash lives only inside this block, so it ends before the blocks are checked and
            // freed with the sized delete.
            std::optional<TQelPoolStash> stash;
            if (inStash)
                stash.emplace();
            // Three blocks of each size from 1 to 600 bytes. The fill byte size + i wraps past
            // 255, which is fine since each block is compared only with its own fill.
            for (size_t size = 1; size <= 600; ++size)
                for (int i = 0; i < 3; ++i)
                    blocks.push_back(newPoolBlock(size, static_cast<unsigned char>(size + i)));
        }
        size_t misaligned = 0;
        for (const auto& block : blocks)
            misaligned += reinterpret_cast<uintptr_t>(block.At) % QelPoolAlignment != 0;
        EXPECT_EQ(misaligned, 0u) << inStash;
        EXPECT_EQ(overlappingPoolBlock(blocks), nullptr) << inStash;
        EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), poolBlockIntact), static_cast<long>(blocks.size())) << inStash;
        for (const auto& block : blocks)
            TQelPersistent::operator delete(block.At, block.Size);
        EXPECT_EQ(QelPoolBytesInUse(), before) << inStash;
    }
}

// Eight threads with stashes (one with a second inside, opened midway) make
// and free blocks of two sizes while another thread frees, without a stash,
// blocks made before: no two live blocks overlap, all keep their contents,
// and freeing them gives every byte back. Once the pool has held as many
// blocks as such a round may need at once, rounds take no more from the
// heap: the stashes share the freed blocks instead of carving new ones.
TEST_F(ObjectStream, ThreadsWithStashesShareTheFreedBlocks)
{
    // Steps and Old set the workload. Sizes are the two block sizes used, and Stashed is the most
    // a stash holds of one size.
    constexpr int Threads = 8;
    constexpr int Steps = 30000; // a third of them frees one of the thread's blocks
    constexpr int Old = 40000;
    constexpr size_t Sizes[] = {72, 104};
    constexpr size_t Stashed = 2048; // the most a stash holds of a size

    const size_t before = QelPoolBytesInUse();
    // As many blocks of each size as may be live or stashed at once.
    {
        std::vector<TPoolBlock> warm;
        for (const size_t size : Sizes)
            for (size_t i = 0; i < Old / 2 + Threads * (Steps / 3 + 1 + Stashed); ++i)
                warm.push_back({static_cast<unsigned char*>(TQelPersistent::operator new(size)), size, 0});
        for (const auto& block : warm)
            TQelPersistent::operator delete(block.At, block.Size);
    }
    // The amount reserved after warm-up is the ceiling that both rounds must stay under.
    const size_t reserved = QelPoolBytesReserved();

    for (int round = 0; round < 2; ++round) {
        std::vector<TPoolBlock> old;
        for (int i = 0; i < Old; ++i)
            old.push_back(newPoolBlock(Sizes[i % 2], static_cast<unsigned char>(i)));
        bool oldIntact = true;
        std::vector<std::vector<TPoolBlock>> kept(Threads);
        std::vector<char> ok(Threads, 0);
        std::vector<std::thread> threads;
        // This thread has no stash. It frees the old blocks while the stashed threads allocate,
        // and checks each block first, so a block handed out twice shows up.
        threads.emplace_back([&] {
            for (const auto& block : old) {
                oldIntact = oldIntact && poolBlockIntact(block);
                TQelPersistent::operator delete(block.At, block.Size);
            }
        });
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                TQelPoolStash stash;
                std::optional<TQelPoolStash> inner;
                std::vector<TPoolBlock>& mine = kept[static_cast<size_t>(t)];
                bool intact = true;
                for (int i = 0; i < Steps; ++i) {
                    // Thread 0 opens a nested stash halfway through, while it still holds blocks
                    // taken under the outer one.
                    if (t == 0 && i == Steps / 2)
                        inner.emplace();
                    if (i % 3 == 2) {
                        // At the first free (i = 2) the thread already holds two blocks, so mine
                        // is never empty here.
                        const size_t at = static_cast<size_t>(i * 7 + t) % mine.size();
                        intact = intact && poolBlockIntact(mine[at]);
                        TQelPersistent::operator delete(mine[at].At, mine[at].Size);
                        // Moving the last block into the freed slot removes it without shifting
                        // the rest. Order does not matter.
                        mine[at] = mine.back();
                        mine.pop_back();
                        continue;
                    }
                    mine.push_back(newPoolBlock(Sizes[i % 2], static_cast<unsigned char>(t * 31 + i)));
                }
                ok[static_cast<size_t>(t)] = intact;
            });
        for (auto& thread : threads)
            thread.join();

        std::vector<TPoolBlock> live;
        for (const auto& mine : kept)
            live.insert(live.end(), mine.begin(), mine.end());
        EXPECT_TRUE(oldIntact) << round;
        EXPECT_EQ(ok, std::vector<char>(Threads, 1)) << round;
        EXPECT_EQ(std::count_if(live.begin(), live.end(), poolBlockIntact), static_cast<long>(live.size())) << round;
        EXPECT_EQ(overlappingPoolBlock(live), nullptr) << round;
        for (const auto& block : live)
            TQelPersistent::operator delete(block.At, block.Size);
        EXPECT_EQ(QelPoolBytesInUse(), before) << round;
        // Each round must fit inside the warmed-up reserve. If freed blocks were not shared across
        // stashes, new memory would have been taken.
        EXPECT_EQ(QelPoolBytesReserved(), reserved) << round;
    }
}

// A block reader's buffer ends anywhere inside the fields: reading whole,
// damaged and cut streams through it gives what reading from memory gives.
TEST_F(ObjectStream, TheBlockReaderReadsObjectsAsMemoryDoes)
{
    // Twelve items with negative and positive numbers and texts of lengths from 0 to 16, so field
    // boundaries fall at many offsets.
    TTestList list;
    for (int i = 0; i < 12; ++i)
        list.Add(new TTestItem(i * 1000 - 3, std::string(static_cast<size_t>(i * 3 % 17), static_cast<char>('a' + i))));
    const auto full = write(list);
    // The first item's (empty) text given a negative length.
    TTestItem first(-3);
    // The first item has empty text, so its last 4 bytes are the text length. Setting them to -1
    // gives a second input with damage early in the stream.
    const size_t textAt = 13 + write(first).size() - 4;
    ASSERT_EQ(ToHex({full.begin() + long(textAt), full.begin() + long(textAt) + 4}), "00 00 00 00");
    auto negative = full;
    negative[textAt] = negative[textAt + 1] = negative[textAt + 2] = negative[textAt + 3] = 0xFF;
    // The items read, an empty entry as "-".
    const auto describe = [](const TQelPersistent& obj) {
        std::string text = std::to_string(obj.Count()) + ":";
        for (TObject* item : obj.List()) {
            const auto* t = static_cast<const TTestItem*>(item);
            text += t ? std::to_string(t->Number) + "=" + t->Text + ";" : "-;";
        }
        return text;
    };
    struct Read {
        std::string rewritten;
        int64_t position;
        bool damaged;
        bool raised;
        std::string out;
    };
    // Collects everything observable from one read: the items, the final position, Damaged,
    // whether EReadError was raised (as it is for cuts under 4 bytes), and the printed output.
    const auto readWith = [&describe](TStream* stream, bool keep) {
        TQelWriteReader r(stream, false);
        r.KeepReadItems = keep;
        Read result{{}, 0, false, false, {}};
        testing::internal::CaptureStdout();
        try {
            std::unique_ptr<TQelPersistent> obj(r.ReadObject());
            if (obj)
                result.rewritten = describe(*obj);
        } catch (const EReadError&) {
            result.raised = true;
        }
        result.out = testing::internal::GetCapturedStdout();
        result.position = stream->Position();
        result.damaged = r.Damaged;
        return result;
    };
    for (const auto& bytes : {full, negative}) {
        // Every prefix up to and including the whole stream, including those too short for any
        // identifier.
        for (size_t len = 0; len <= bytes.size(); ++len) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
            // The buffer sizes include 1 and other small values that leave a buffer boundary
            // inside a 4-byte field. The buffered stream must match plain memory on every field of
            // the result.
            for (const size_t bufferSize : {1, 3, 5, 8, 13, 64, 4096}) {
                for (const bool keep : {false, true}) {
                    TMemoryStream plain(cut);
                    TBufferedReadStream buffered(std::make_unique<TMemoryStream>(cut), bufferSize);
                    const Read a = readWith(&plain, keep);
                    const Read b = readWith(&buffered, keep);
                    const std::string where = std::to_string(len) + "/" + std::to_string(bufferSize);
                    ASSERT_EQ(b.rewritten, a.rewritten) << where;
                    ASSERT_EQ(b.position, a.position) << where;
                    ASSERT_EQ(b.damaged, a.damaged) << where;
                    ASSERT_EQ(b.raised, a.raised) << where;
                    ASSERT_EQ(b.out, a.out) << where;
                }
            }
        }
    }
}
