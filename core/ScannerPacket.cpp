/*
 * Turns the scanner library's raw buffers into program values and back, with no shared state.
 * DecodeScannerPacket uses the time-stamp decoders for the last four bytes of a packet, and
 * ScannerClockRecord builds the record for csp2SetTime.
 */
#include "core/ScannerPacket.h"

std::string ScannerIdFromDeviceId(const std::array<uint8_t, Csp2DeviceIdSize>& buffer)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string id;
    size_t i = 0;
    while (i < 8 && buffer[i] == 0)
        ++i;
    for (; i < 8; ++i) {
        id += digits[buffer[i] >> 4];
        id += digits[buffer[i] & 15];
    }
    const size_t first = id.find_first_not_of('0');
    return first == std::string::npos ? std::string() : id.substr(first);
}

TScannerTimeStamp DecodeScannerTimeStamp(const uint8_t* bytes)
{
    // Big-endian bits from high to low: seconds 6, minutes 6, hour 5, day 5, month 4, year offset
    // 6; a year field of 24 gives 2024.
    const uint32_t v = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8)
        | uint32_t{bytes[3]};
    TScannerTimeStamp s;
    s.Second = static_cast<int>((v >> 26) & 0x3F);
    s.Minute = static_cast<int>((v >> 20) & 0x3F);
    s.Hour = static_cast<int>((v >> 15) & 0x1F);
    s.Day = static_cast<int>((v >> 10) & 0x1F);
    s.Month = static_cast<int>((v >> 6) & 0x0F);
    s.Year = 2000 + static_cast<int>(v & 0x3F);
    return s;
}

bool TryScannerTimeStampToDateTime(const TScannerTimeStamp& stamp, TDateTime& result)
{
    return TryEncodeDateTime(stamp.Year, stamp.Month, stamp.Day, stamp.Hour, stamp.Minute, stamp.Second, 0,
        result);
}

bool DecodeScannerPacket(const std::array<uint8_t, Csp2PacketSize>& buffer, TScannerPacket& packet)
{
    const int len = buffer[0];
    if (len < 5)
        return false;
    packet = TScannerPacket{};
    packet.CodeId = buffer[1];
    // L counts the code id, the barcode and the 4 stamp bytes. For L = 10 the barcode is bytes
    // 2..6 and the stamp is bytes 7..10, starting at len - 3.
    const int textBytes = len - 5;
    for (int i = 0; i < textBytes && i < Csp2MaxBarcodeLength && buffer[2 + i] != 0; ++i)
        packet.Barcode += static_cast<char>(buffer[2 + i]);
    packet.Stamp = DecodeScannerTimeStamp(buffer.data() + len - 3);
    packet.TimeValid = TryScannerTimeStampToDateTime(packet.Stamp, packet.Time);
    if (!packet.TimeValid)
        packet.Time = Date();
    return true;
}

std::array<uint8_t, 6> ScannerClockRecord(TDateTime value)
{
    int year, month, day, hour, min, sec, msec;
    DecodeDateTime(value, year, month, day, hour, min, sec, msec);
    return {static_cast<uint8_t>(sec), static_cast<uint8_t>(min), static_cast<uint8_t>(hour),
        static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint8_t>(year - 2000)};
}
