/*
 * Builds DBF table files byte by byte for the tests, and records the engine's reports and events.
 * Table::Bytes lays out a 32-byte header, one 32-byte descriptor per Field from Descriptor, the
 * terminator, the records as given and an optional 0x1A. Record makes those records from values
 * padded to the field lengths. Recorder hooks TqzDBF's callbacks so that each report becomes one
 * text line.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "tests/common/TestSupport.h"

#include <cstring>

namespace dbftest {

std::vector<uint8_t> Descriptor(const Field& f)
{
    // Layout: the name in bytes 0..10, cut at 11 characters; the type at 11; length, decimals and
    // the two index flags at 16..19; the index name bytes at 21..31; every other byte stays zero.
    std::vector<uint8_t> d(32, 0);
    std::memcpy(d.data(), f.name.data(), std::min<size_t>(11, f.name.size()));
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = f.length;
    d[17] = f.decimals;
    d[18] = f.req;
    d[19] = f.sort;
    std::memcpy(&d[21], f.index.data(), std::min<size_t>(11, f.index.size()));
    return d;
}

std::vector<uint8_t> Table::Bytes() const
{
    // The flag byte plus every field length, so fields of 2 and 5 bytes give 8.
    unsigned recLen = 1;
    for (const auto& f : fields)
        recLen += f.length;
    // 32 bytes of header, 32 per field and one terminator byte, so two fields give 97.
    const unsigned hdrLen = 32 + 32 * static_cast<unsigned>(fields.size()) + 1;
    // A negative count writes the real number of records; any other value is written as is, so a
    // header can disagree with its records.
    const auto n = static_cast<uint32_t>(count >= 0 ? count : static_cast<int32_t>(records.size()));
    // After four fixed leading bytes come the record count as 4 bytes, then the header length and
    // record length as 2 bytes each, all little-endian.
    std::vector<uint8_t> b = {0x03, 124, 1, 2,
                              static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 24),
                              static_cast<uint8_t>(hdrLen), static_cast<uint8_t>(hdrLen >> 8),
                              static_cast<uint8_t>(recLen), static_cast<uint8_t>(recLen >> 8)};
    // The rest of the 32-byte header is zero except byte 14, which is taken from lockByte.
    b.resize(32, 0);
    b[14] = lockByte;
    for (const auto& f : fields) {
        const auto d = Descriptor(f);
        b.insert(b.end(), d.begin(), d.end());
    }
    b.insert(b.end(), terminator.begin(), terminator.end());
    for (const auto& r : records)
        b.insert(b.end(), r.begin(), r.end());
    if (eofMarker)
        b.push_back(0x1A);
    return b;
}

std::string Table::Write(const std::string& path) const
{
    testsupport::WriteFileBytes(path, Bytes());
    return path;
}

std::string Record(const std::vector<Field>& fields, const std::vector<std::string>& values, char flag)
{
    // Every record starts with its flag byte; missing values become blanks and longer ones are cut
    // to the field length.
    std::string r(1, flag);
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string v = i < values.size() ? values[i] : std::string();
        v.resize(fields[i].length, ' ');
        r += v;
    }
    return r;
}

void Recorder::Attach(TqzDBF& dbf, bool events)
{
    // Each handler holds its own copy of the shared pointer, so the lines live as long as the
    // engine keeps its handlers.
    auto log = store;
    dbf.OnError = [log](TqzDBF*, const std::string& m) { log->push_back("error " + m); };
    dbf.OnWarn = [log](TqzDBF*, const std::string& m) { log->push_back("warning " + m); };
    // Without events only the error and warning reports are recorded.
    if (!events)
        return;
    dbf.OnLoaded = [log](TqzDBF* s) { log->push_back("OnLoaded " + std::to_string(s->RecNo)); };
    dbf.OnNavigate = [log](TqzDBF*, int32_t p) { log->push_back("OnNavigate " + std::to_string(p)); };
    dbf.OnOpened = [log](TqzDBF*, bool o) { log->push_back(std::string("OnOpened ") + (o ? "1" : "0")); };
    dbf.OnClosed = [log](TqzDBF*) { log->push_back("OnClosed"); };
}

std::vector<std::string> Recorder::Take()
{
    std::vector<std::string> out;
    // Swapping empties lines in place, so the reference into store stays valid.
    out.swap(lines);
    return out;
}

// Only A..Z change, so umlaut bytes and any other non-ASCII byte pass through.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Little-endian 32-bit read; at() throws if fewer than four bytes remain.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8)
        | (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

} // namespace dbftest
