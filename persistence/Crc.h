#pragma once
// CRC register over a buffer: the standard reflected CRC-32 table
// (polynomial 0xEDB88320), start 0xFFFFFFFF, no final inversion, so the result
// is the bitwise complement of the common CRC-32.

#include <cstdint>

uint32_t CrcUpdate(const void* buffer, uint16_t length, uint32_t crc);
uint32_t CrcOfBuffer(const void* buffer, uint16_t length);
