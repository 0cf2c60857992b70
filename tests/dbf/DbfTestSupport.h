#pragma once
// Tables built byte by byte in the open, and an engine whose reports and
// events are recorded.

#include "dbf/qzDbf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dbftest {

struct Field {
    std::string name;
    char type;
    uint8_t length;
    uint8_t decimals = 0;
    std::string index = "";   // descriptor bytes 21..31, padded with NULs
    uint8_t req = 0;
    uint8_t sort = 0;
};

struct Table {
    std::vector<Field> fields;
    // Whole records, flag byte included.
    std::vector<std::string> records;
    int32_t count = -1;            // header's record count; -1: records.size()
    std::string terminator = "\x0D";
    bool eofMarker = false;        // 0x1A after the last record
    uint8_t lockByte = 0;

    std::vector<uint8_t> Bytes() const;
    std::string Write(const std::string& path) const;
};

std::vector<uint8_t> Descriptor(const Field& f);
// A record from field values, each padded with blanks on the right to its length.
std::string Record(const std::vector<Field>& fields, const std::vector<std::string>& values, char flag = ' ');

// Records reports and events as lines ("error ...", "warning ...", "OnLoaded" ...).
// The lines outlive the recorder, so an engine freed after it may still report.
struct Recorder {
    std::shared_ptr<std::vector<std::string>> store = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& lines = *store;
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    void Attach(TqzDBF& dbf, bool events = true);
    std::vector<std::string> Take();
};

std::string LowerAscii(std::string s);
uint32_t Get32(const std::vector<uint8_t>& b, size_t at);

} // namespace dbftest
