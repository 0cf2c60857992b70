#pragma once
// Helpers of the core tests: a builder for object-stream bytes written in the
// open, reading and writing single objects through memory streams, and a
// fixture that resets the global lists.

#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace coretest {

// Class identifiers as streams carry them.
inline constexpr uint32_t idScan = 0x5B6D908B;
inline constexpr uint32_t idScanList = 0xB8B8DEEC;
inline constexpr uint32_t idManualScan = 0x2DD98346;
inline constexpr uint32_t idPersonalScanner = 0xC7105009;
inline constexpr uint32_t idPersonalScannerList = 0x0D6FEEC8;
inline constexpr uint32_t idBooking = 0x257D1B49;
inline constexpr uint32_t idBookingList = 0x4A8BBEE9;

// Little-endian object-stream bytes, built field by field.
struct Bytes {
    std::vector<uint8_t> b;

    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& i32(int64_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s)
    {
        i32(static_cast<int64_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // Class identifier, marker 20, the version bytes, then the own item count.
    Bytes& object(uint32_t id, const std::vector<uint8_t>& versions, int32_t items = 0)
    {
        i32(id).u8(20).i32(static_cast<int64_t>(versions.size()));
        b.insert(b.end(), versions.begin(), versions.end());
        return i32(items);
    }
    // A data object of level 3 with version v of its own class.
    Bytes& object3(uint32_t id, uint8_t v, int32_t items = 0) { return object(id, {0, 0, 0, v}, items); }
};

inline std::unique_ptr<TQelPersistent> ReadOne(const std::vector<uint8_t>& bytes)
{
    TQelWriteReader reader(new TMemoryStream(bytes), true);
    return std::unique_ptr<TQelPersistent>(reader.ReadObject());
}

template <class T>
std::unique_ptr<T> ReadAs(const std::vector<uint8_t>& bytes)
{
    auto obj = ReadOne(bytes);
    auto* typed = dynamic_cast<T*>(obj.get());
    if (typed)
        obj.release();
    return std::unique_ptr<T>(typed);
}

inline std::vector<uint8_t> WriteOne(const TQelPersistent& obj)
{
    TMemoryStream stream;
    TQelWriteReader writer(&stream, false);
    writer.WriteObject(&obj);
    return stream.Bytes();
}

// Frees the global lists before and after each test.
class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    static void ResetGlobals();
};

} // namespace coretest
