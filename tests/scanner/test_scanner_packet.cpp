// Reading the scanner library's buffers, from bytes laid out in the open.

#include "core/ScannerPacket.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::Hex;

// A library buffer of N bytes, zero after the given ones.
template <size_t N>
std::array<uint8_t, N> Buffer(const std::string& hex)
{
    // The array starts zeroed, so only the given bytes are set and the rest stay 0.
    std::array<uint8_t, N> buf{};
    const auto bytes = Hex(hex);
    std::copy(bytes.begin(), bytes.end(), buf.begin());
    return buf;
}

// Fixed sizes of the template, so the tests can pass just the hex text.
const auto DeviceId = Buffer<Csp2DeviceIdSize>;
const auto PacketBuffer = Buffer<Csp2PacketSize>;

TEST(ScannerIdTest, FromDeviceId)
{
    const struct {
        const char* Bytes;
        const char* Id;
    } cases[] = {
        {"00 00 01 2A 0B 00 00 00 00", "12A0B000000"},
        {"00 0C 01 02 03 04 05 06", "C010203040506"},
        {"12 34 56 78 9A BC DE F0", "123456789ABCDEF0"},
        {"00 00 00 00 00 00 00 00", ""},
        {"00 00 00 00 00 00 00 00 FF", ""}, // the ninth byte is not part of the id
        {"00 00 00 00 00 00 00 05", "5"},
    };
    // The expected id is the first eight bytes written as hex digits with the leading zeros
    // dropped. For example, "00 00 01 2A 0B 00 00 00" gives 0000012A0B000000, which becomes
    // "12A0B000000".
    for (const auto& c : cases)
        EXPECT_EQ(ScannerIdFromDeviceId(DeviceId(c.Bytes)), c.Id) << c.Bytes;
}

TEST(ScannerTimeStampTest, BitsOfTheFourBytes)
{
    const auto b = Hex("B5 44 D2 CD");
    const TScannerTimeStamp s = DecodeScannerTimeStamp(b.data());
    EXPECT_EQ(s.Second, 45);
    EXPECT_EQ(s.Minute, 20);
    EXPECT_EQ(s.Hour, 9);
    EXPECT_EQ(s.Day, 20);
    EXPECT_EQ(s.Month, 11);
    EXPECT_EQ(s.Year, 2013);

    // With every bit set, each field shows its maximum: 63 for seconds and minutes, 31 for hours
    // and days, 15 for months, and 2063 for the year.
    const auto all = Hex("FF FF FF FF");
    const TScannerTimeStamp m = DecodeScannerTimeStamp(all.data());
    EXPECT_EQ(m.Second, 63);
    EXPECT_EQ(m.Minute, 63);
    EXPECT_EQ(m.Hour, 31);
    EXPECT_EQ(m.Day, 31);
    EXPECT_EQ(m.Month, 15);
    EXPECT_EQ(m.Year, 2063);
}

TEST(ScannerTimeStampTest, ValidAndInvalidTimes)
{
    const struct {
        TScannerTimeStamp Stamp;
        bool Valid;
    } cases[] = {
        {{.Year = 2013, .Month = 11, .Day = 20, .Hour = 9, .Minute = 20, .Second = 45}, true},
        {{.Year = 2016, .Month = 2, .Day = 29, .Hour = 23, .Minute = 59, .Second = 59}, true},
        {{.Year = 2000, .Month = 1, .Day = 1, .Hour = 0, .Minute = 0, .Second = 0}, true},
        {{.Year = 2013, .Month = 0, .Day = 20, .Hour = 9, .Minute = 20, .Second = 45}, false},
        {{.Year = 2013, .Month = 13, .Day = 20, .Hour = 9, .Minute = 20, .Second = 45}, false},
        {{.Year = 2013, .Month = 11, .Day = 0, .Hour = 9, .Minute = 20, .Second = 45}, false},
        {{.Year = 2013, .Month = 4, .Day = 31, .Hour = 9, .Minute = 20, .Second = 45}, false},
        {{.Year = 2015, .Month = 2, .Day = 29, .Hour = 9, .Minute = 20, .Second = 45}, false},
        {{.Year = 2013, .Month = 11, .Day = 20, .Hour = 24, .Minute = 0, .Second = 0}, false},
        {{.Year = 2013, .Month = 11, .Day = 20, .Hour = 9, .Minute = 60, .Second = 45}, false},
        {{.Year = 2013, .Month = 11, .Day = 20, .Hour = 9, .Minute = 20, .Second = 60}, false},
    };
    // Only the return value is checked. The cases cover month 0 and 13, day 0, April 31, February
    // 29 in a leap and in a common year, and hour 24, minute 60 and second 60.
    for (const auto& c : cases) {
        TDateTime t = -1;
        EXPECT_EQ(TryScannerTimeStampToDateTime(c.Stamp, t), c.Valid)
            << c.Stamp.Year << "-" << c.Stamp.Month << "-" << c.Stamp.Day << " " << c.Stamp.Hour << ":"
            << c.Stamp.Minute << ":" << c.Stamp.Second;
    }
}

TEST(ScannerPacketTest, LayoutOfThePacket)
{
    TScannerPacket p;
    ASSERT_TRUE(DecodeScannerPacket(PacketBuffer("09 06 4D 31 32 33 B5 44 D2 CD"), p));
    EXPECT_EQ(p.CodeId, 6);
    EXPECT_EQ(p.Barcode, "M123");
    ASSERT_TRUE(p.TimeValid);
    EXPECT_EQ(p.Time, EncodeDateTime(2013, 11, 20, 9, 20, 45, 0));

    // L = 5: no barcode at all.
    ASSERT_TRUE(DecodeScannerPacket(PacketBuffer("05 06 B5 44 D2 CD"), p));
    EXPECT_EQ(p.Barcode, "");
    EXPECT_TRUE(p.TimeValid);

    // The barcode ends early at a zero byte; the time stamp still sits at the end.
    ASSERT_TRUE(DecodeScannerPacket(PacketBuffer("09 06 41 00 42 43 B5 44 D2 CD"), p));
    EXPECT_EQ(p.Barcode, "A");
    EXPECT_EQ(p.Time, EncodeDateTime(2013, 11, 20, 9, 20, 45, 0));

    // ISO-8859-1 bytes are handed on as they are.
    ASSERT_TRUE(DecodeScannerPacket(PacketBuffer("07 06 4D FC B5 44 D2 CD"), p));
    EXPECT_EQ(p.Barcode, "M\xFC");

    // Month bits 0: today at 00:00 instead.
    SetFixedNow(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0));
    const bool decoded = DecodeScannerPacket(PacketBuffer("06 06 4D B5 44 D0 0D"), p);
    // Cleared before the ASSERT below, since a failing ASSERT returns at once and would otherwise
    // leave the fixed time set for later tests.
    SetFixedNow(std::nullopt);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(p.TimeValid);
    EXPECT_EQ(p.Stamp.Month, 0);
    // An invalid stamp yields the fixed "now" date at midnight, not its 14:07:09.
    EXPECT_EQ(p.Time, EncodeDate(2026, 3, 5));
}

TEST(ScannerPacketTest, PacketsTooShortAreRefused)
{
    TScannerPacket p;
    // Each is too short for a code id plus four stamp bytes: length 0, length 1 with only the code
    // id, and length 4 with the code id and three stamp bytes.
    for (const char* hex : {"00", "01 06", "04 06 B5 44 D2"})
        EXPECT_FALSE(DecodeScannerPacket(PacketBuffer(hex), p)) << hex;
}

TEST(ScannerPacketTest, LongBarcodesAreCutTo40Bytes)
{
    // 0x32 is 50: 50 minus the code id and the four stamp bytes leaves 45 barcode bytes.
    std::string hex = "32 06"; // L = 50: 45 bytes of barcode
    for (int i = 0; i < 45; ++i)
        hex += " 41";
    hex += " B5 44 D2 CD";
    TScannerPacket p;
    ASSERT_TRUE(DecodeScannerPacket(PacketBuffer(hex), p));
    EXPECT_EQ(p.Barcode, std::string(40, 'A'));
    EXPECT_TRUE(p.TimeValid);

    // The longest packet the length byte allows.
    auto full = PacketBuffer("FF 06");
    // 0xFF counts 255 bytes after the length byte: the code id at 1, barcode bytes 2..251 and the
    // stamp at 252..255.
    std::fill(full.begin() + 2, full.begin() + 252, 'B');
    const auto stamp = Hex("B5 44 D2 CD");
    std::copy(stamp.begin(), stamp.end(), full.begin() + 252);
    ASSERT_TRUE(DecodeScannerPacket(full, p));
    EXPECT_EQ(p.Barcode, std::string(40, 'B'));
    EXPECT_EQ(p.Time, EncodeDateTime(2013, 11, 20, 9, 20, 45, 0));
}

TEST(ScannerClockTest, RecordOfADateAndTime)
{
    const struct {
        TDateTime Value;
        const char* Bytes;
    } cases[] = {
        {EncodeDateTime(2026, 3, 5, 14, 7, 9, 0), "09 07 0E 05 03 1A"},
        {EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), "00 00 00 01 01 00"},
        {EncodeDateTime(2063, 12, 31, 23, 59, 59, 0), "3B 3B 17 1F 0C 3F"},
        // Rounded to the millisecond first, so a hair below a second counts as the full second.
        {EncodeDateTime(2026, 3, 5, 14, 7, 9, 0) - 0.0001 / 86400, "09 07 0E 05 03 1A"},
    };
    // The last case lies 0.0001/86400 of a day, that is 0.1 ms, below 14:07:09. It rounds to
    // 14:07:09.000 and so expects the same bytes as the first case.
    for (const auto& c : cases) {
        const auto r = ScannerClockRecord(c.Value);
        EXPECT_EQ(testsupport::ToHex(std::vector<uint8_t>(r.begin(), r.end())), c.Bytes);
    }
}

} // namespace
