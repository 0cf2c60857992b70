#pragma once
// What the program reads from the scanner library's buffers: the scanner id
// from the device id, barcode packets with their time stamp, and the clock
// record that sets a scanner's time.

#include "platform/DateTime.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int32_t Csp2DeviceIdSize = 9;    // the buffer handed to csp2GetDeviceId
constexpr int32_t Csp2PacketSize = 258;    // the buffer handed to csp2GetPacket
constexpr int32_t Csp2CodeTypeSize = 41;   // the buffer handed to csp2GetCodeType
constexpr int Csp2MaxBarcodeLength = 40;   // longer barcodes are cut to this many bytes

// Upper-case hex of the first 8 bytes, from the first byte that is not zero
// on, without leading "0" characters; "" for an id of zero bytes only.
std::string ScannerIdFromDeviceId(const std::array<uint8_t, Csp2DeviceIdSize>& buffer);

// The fields of a 4-byte time stamp as stored, not checked.
struct TScannerTimeStamp {
    int Year = 2000;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

TScannerTimeStamp DecodeScannerTimeStamp(const uint8_t* bytes);
// False when the fields make no valid date or time of day (month 0, day 31 of
// a 30-day month, minutes 60 ...).
bool TryScannerTimeStampToDateTime(const TScannerTimeStamp& stamp, TDateTime& result);

struct TScannerPacket {
    uint8_t CodeId = 0;
    std::string Barcode;    // ISO-8859-1 bytes as the scanner sent them
    TScannerTimeStamp Stamp;
    bool TimeValid = false; // the stamp is a valid date and time
    TDateTime Time = 0;     // the stamp's value; today at 00:00 when it is not valid
};

// Decodes a packet as csp2GetPacket lays it out: byte 0 the count L of bytes
// that follow, byte 1 the code id, L - 5 bytes of barcode (ending early at a
// zero byte, cut to Csp2MaxBarcodeLength), then 4 bytes of time stamp. False
// for a packet with L below 5, which has no room for its parts.
bool DecodeScannerPacket(const std::array<uint8_t, Csp2PacketSize>& buffer, TScannerPacket& packet);

// Seconds, minutes, hours, day, month, year - 2000 of a date and time
// (years 2000 to 2255).
std::array<uint8_t, 6> ScannerClockRecord(TDateTime value);
