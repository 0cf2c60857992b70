// The simulated scanners, driven through the bound entry points in the order
// the scanner commands call them.

#include "core/ScannerPacket.h"
#include "tests/scanner/ScannerFixture.h"

#include <array>
#include <vector>

namespace {

using testsupport::Hex;
using testsupport::ToHex;

class ScannerSimTest : public ScannerLibraryTest {
protected:
    // The complete library is installed and bound before every test. A failed load stops the test,
    // and the base TearDown unloads it again.
    void SetUp() override
    {
        ScannerLibraryTest::SetUp();
        Install(CSP2SIM_LIBRARY);
        ASSERT_TRUE(LoadCsp2Library());
    }

    // Opens the port and checks that a scanner answers.
    void Open(int port)
    {
        // The port must open and a scanner must answer. Any other result stops the test.
        ASSERT_EQ(Csp2Api.csp2InitEx(port), 0);
        ASSERT_EQ(Csp2Api.csp2Interrogate(), 0);
    }

    std::array<uint8_t, Csp2PacketSize> Packet(int index)
    {
        std::array<uint8_t, Csp2PacketSize> buf{};
        // The buffer starts zeroed and the call's result is ignored, so a packet that is not
        // filled reads as length 0.
        Csp2Api.csp2GetPacket(buf.data(), index, Csp2PacketSize);
        return buf;
    }

    // The packet's bytes as the length byte counts them.
    std::string PacketHex(int index)
    {
        const auto buf = Packet(index);
        // The length byte plus the 1 + buf[0] bytes it counts; the zero bytes after them are left
        // out.
        return ToHex(std::vector<uint8_t>(buf.begin(), buf.begin() + 1 + buf[0]));
    }

    std::string CodeType(int id)
    {
        char buf[Csp2CodeTypeSize] = {};
        Csp2Api.csp2GetCodeType(id, buf, Csp2CodeTypeSize);
        return buf;
    }
};

TEST_F(ScannerSimTest, DeviceIdGivesTheScannerId)
{
    WriteScanner(3, "DeviceId = 00 00 01 2A 0B 00 00 00\n");
    Open(3);
    std::array<uint8_t, Csp2DeviceIdSize> id{};
    EXPECT_GE(Csp2Api.csp2GetDeviceId(id.data(), Csp2DeviceIdSize), 0);
    // The buffer holds nine bytes. The file gave eight, so the ninth stays 00.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(id.begin(), id.end())), "00 00 01 2A 0B 00 00 00 00");
    EXPECT_EQ(ScannerIdFromDeviceId(id), "12A0B000000");
    EXPECT_EQ(Csp2Api.csp2Restore(), 0);
}

TEST_F(ScannerSimTest, PacketsCarryCodeTypeBarcodeAndTimeStamp)
{
    WriteScanner(7,
        "# two stored barcodes\n"
        "Barcode = 6 2013-11-20 09:20:45 M123\n"
        "Barcode = 1 2013-11-20 09:21:02 P4711/13 \n");
    Open(7);
    // ReadData returns the number of stored packets.
    ASSERT_EQ(Csp2Api.csp2ReadData(), 2);

    // L = 9: code id, 4 bytes of barcode, 4 bytes of time stamp.
    EXPECT_EQ(PacketHex(0), "09 06 4D 31 32 33 B5 44 D2 CD");
    TScannerPacket p;
    ASSERT_TRUE(DecodeScannerPacket(Packet(0), p));
    EXPECT_EQ(p.Barcode, "M123");
    EXPECT_EQ(CodeType(p.CodeId), "Code 128");
    ASSERT_TRUE(p.TimeValid);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", p.Time), "20.11.2013 09:20:45");

    ASSERT_TRUE(DecodeScannerPacket(Packet(1), p));
    // The trailing space of the line is kept in the barcode.
    EXPECT_EQ(p.Barcode, "P4711/13 "); // the text runs to the end of the line
    EXPECT_EQ(CodeType(p.CodeId), "Code 39");
    EXPECT_EQ(FormatDateTime("hh:nn:ss", p.Time), "09:21:02");
}

TEST_F(ScannerSimTest, BarcodeTextIsSentAsIso88591)
{
    WriteScanner(4, "Barcode = 6 2024-01-02 03:04:05 Mü€\n");
    Open(4);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 1);
    // "€" has no ISO-8859-1 code and arrives as 3F, the byte for '?'. The length 8 counts the code
    // id, three text bytes and four stamp bytes.
    EXPECT_EQ(PacketHex(0), "08 06 4D FC 3F 14 41 88 58");
}

TEST_F(ScannerSimTest, MonthZeroGivesTheInvalidTime)
{
    WriteScanner(5, "Barcode = 6 2013-00-20 09:20:45 M1\n");
    Open(5);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 1);
    TScannerPacket p;
    ASSERT_TRUE(DecodeScannerPacket(Packet(0), p));
    EXPECT_EQ(p.Barcode, "M1");
    EXPECT_EQ(p.Stamp.Month, 0);
    EXPECT_FALSE(p.TimeValid);
}

TEST_F(ScannerSimTest, SecondReadReturnsTheSamePackets)
{
    WriteScanner(3, "Barcode = 6 2013-11-20 09:20:45 M123\nBarcode = 6 2013-11-20 09:25:00 P1000/13\n");
    Open(3);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 2);
    const std::string first = PacketHex(0) + " | " + PacketHex(1);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 2);
    EXPECT_EQ(PacketHex(0) + " | " + PacketHex(1), first);
    // Also after closing and opening the port again: reading keeps the data.
    EXPECT_EQ(Csp2Api.csp2Restore(), 0);
    Open(3);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 2);
    EXPECT_EQ(PacketHex(0) + " | " + PacketHex(1), first);
}

TEST_F(ScannerSimTest, ClearDataEmptiesTheScanner)
{
    WriteScanner(3,
        "DeviceId = 00 0C 01\n"
        "Barcode = 6 2013-11-20 09:20:45 M123\n"
        "Packet = 09 06 4D 31 32 33 B5 44 D2 CD\n");
    Open(3);
    ASSERT_EQ(Csp2Api.csp2ReadData(), 2);
    // ClearData removes both stored entries from the file: the Barcode line and the raw Packet
    // line, which ReadData counted as one packet each. Only the DeviceId line is kept.
    Csp2Api.csp2ClearData();
    EXPECT_EQ(testsupport::ReadFileText(ScannerFile(3)), "DeviceId = 00 0C 01\n");
    EXPECT_EQ(Csp2Api.csp2ReadData(), 0);
}

TEST_F(ScannerSimTest, ClockRecordReachesTheScannersFile)
{
    WriteScanner(9, "DeviceId = 01\nClock = 2020-01-01 00:00:00\n");
    const auto record = ScannerClockRecord(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0));
    EXPECT_EQ(ToHex(std::vector<uint8_t>(record.begin(), record.end())), ToHex({9, 7, 14, 5, 3, 26}));
    Open(9);
    // SetTime rewrites the Clock line in place and leaves the other lines as they were.
    Csp2Api.csp2SetTime(record.data());
    EXPECT_EQ(testsupport::ReadFileText(ScannerFile(9)), "DeviceId = 01\nClock = 2026-03-05 14:07:09\n");
}

TEST_F(ScannerSimTest, PortFileIsFoundWithoutRegardToCase)
{
    // A file named in lower case with an upper-case extension still serves port 11. Open asserts
    // that it answers.
    testsupport::WriteFileText(SimDir + "com11.TXT", "DeviceId = 02\n");
    Open(11);
}

// Error results set up per scanner, and the calls that give them.
TEST_F(ScannerSimTest, ErrorResultsSetPerScanner)
{
    std::array<uint8_t, Csp2DeviceIdSize> id{};
    // No file: no scanner on that port.
    EXPECT_NE(Csp2Api.csp2InitEx(20), 0);

    WriteScanner(21, "InitEx = -1\n");
    EXPECT_EQ(Csp2Api.csp2InitEx(21), -1);

    WriteScanner(22, "Interrogate = -1\n");
    // Only Interrogate is set to fail here, so InitEx opens the port and Restore closes it
    // normally.
    EXPECT_EQ(Csp2Api.csp2InitEx(22), 0);
    EXPECT_EQ(Csp2Api.csp2Interrogate(), -1);
    EXPECT_EQ(Csp2Api.csp2Restore(), 0);

    // Each key names a call whose result it sets. The Barcode line shows that ReadData fails even
    // with data present.
    WriteScanner(23, "GetDeviceId = -7\nReadData = -9\nRestore = -8\nBarcode = 6 2013-11-20 09:20:45 M1\n");
    Open(23);
    EXPECT_EQ(Csp2Api.csp2GetDeviceId(id.data(), Csp2DeviceIdSize), -7);
    EXPECT_EQ(Csp2Api.csp2ReadData(), -9);
    EXPECT_EQ(Csp2Api.csp2Restore(), -8);
    // The failing restore still closed the port.
    EXPECT_EQ(Csp2Api.csp2Interrogate(), -1);
}

TEST_F(ScannerSimTest, CodeTypeNameIsCutToTheBuffer)
{
    char buf[5] = {'x', 'x', 'x', 'x', 'x'};
    // A five-byte buffer takes four characters and the terminator, so "Code 128" for id 6 is cut
    // to "Code". An id with no name gives "Unknown".
    Csp2Api.csp2GetCodeType(6, buf, 5);
    EXPECT_EQ(std::string(buf), "Code");
    EXPECT_EQ(CodeType(200), "Unknown");
}

} // namespace
