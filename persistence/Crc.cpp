#include "persistence/Crc.h"

#include <zlib.h>

uint32_t CrcUpdate(const void* buffer, uint16_t length, uint32_t crc)
{
    if (length == 0)
        return crc;
    // zlib inverts on entry and exit; undo both to run the bare register.
    const uLong r = crc32(static_cast<uLong>(~crc & 0xFFFFFFFFu), static_cast<const Bytef*>(buffer), length);
    return ~static_cast<uint32_t>(r);
}

uint32_t CrcOfBuffer(const void* buffer, uint16_t length)
{
    return CrcUpdate(buffer, length, 0xFFFFFFFFu);
}
