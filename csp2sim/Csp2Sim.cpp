// A simulated Opticon scanner library: the 37 entry points of the vendor's
// library, serving scanners that are described by small text files, one per
// COM port. See README.md in this folder for the file format. Standard
// library only; the exports use the C calling convention of the platform.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// Each entry point gets C linkage, so its symbol name is not mangled, and default visibility, so
// it stays exported even when the build hides other symbols.
#define CSP2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;

// Result codes of the library.
constexpr int32_t kNoError = 0;
// Returned by every entry point that needs a port when no port file is found, or when csp2InitEx
// has not selected a port or csp2Restore has released it.
constexpr int32_t kCommunicationError = -1;
// Returned for a null buffer, a packet index outside the packets of the last csp2ReadData, or a
// buffer too small for the whole result.
constexpr int32_t kBadParam = -2;

// Packet byte 0 holds the text length plus 5 (code id byte and 4 time bytes), so 250 text bytes
// give 255, the largest value one byte holds.
constexpr int kMaxBarcode = 250; // the length byte counts at most 255: code id, text, 4 time bytes

// Lowercases byte by byte, so keys and file names compare without regard to ASCII letter case.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// The folder named by LUMTREK_CSP2SIM_DIR when that is set and not empty, else "csp2sim" beside
// the running executable, e.g. /opt/app/bin/prog gives /opt/app/bin/csp2sim; readlink adds no
// terminator, so its length n builds the string, and an unreadable link falls back to a relative
// "csp2sim".
fs::path simFolder()
{
    if (const char* dir = std::getenv("LUMTREK_CSP2SIM_DIR"); dir && *dir)
        return fs::path(dir);
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return fs::path("csp2sim");
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path() / "csp2sim";
}

// "COM<port>.txt" in the folder, letter case not mattering.
std::optional<fs::path> portFile(int32_t port)
{
    // The exact name "COM3.txt" is tried first, so the usual case needs no folder walk; otherwise
    // "com3.TXT" and the like are matched in lower case, and any folder error ends the walk with
    // no result.
    const std::string wanted = "com" + std::to_string(port) + ".txt";
    std::error_code ec;
    const fs::path folder = simFolder();
    if (fs::is_regular_file(folder / ("COM" + std::to_string(port) + ".txt"), ec))
        return folder / ("COM" + std::to_string(port) + ".txt");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == wanted && it->is_regular_file(ec))
            return it->path();
    return std::nullopt;
}

// Read in binary mode, so a CR before each LF stays in the line; splitSetting removes it from
// values and trim removes it from keys.
std::vector<std::string> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool writeLines(const fs::path& file, const std::vector<std::string>& lines)
{
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines)
            out << l << '\n';
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    return !ec;
}

// Splits "Key = value"; false for blank lines, comments and lines without "=".
// The value keeps its inner and trailing blanks: barcode texts may hold them.
bool splitSetting(const std::string& line, std::string& key, std::string& value)
{
    // The blank and "#" tests use the trimmed line, the split uses the raw one.
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#')
        return false;
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = lower(trim(line.substr(0, eq)));
    // Only blanks and tabs after "=" and CR or LF at the end are removed: "Barcode =  6 2024-03-05
    // 14:30:15 A1  " keeps "6 2024-03-05 14:30:15 A1  ".
    size_t b = eq + 1;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
        ++b;
    size_t e = line.size();
    while (e > b && (line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    value = line.substr(b, e - b);
    return true;
}

// The whole trimmed text must be a decimal number: " -3 " gives -3, "12x" gives false.
bool parseInt(const std::string& text, long& out)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    out = std::strtol(t.c_str(), &end, 10);
    return end && *end == '\0';
}

// Whitespace-separated tokens of one or two hex digits: "0A ff 7" gives 0A FF 07; one bad token
// such as "0x" or "123" empties the result and clears ok, while an empty text gives no bytes with
// ok true.
std::vector<uint8_t> parseHex(const std::string& text, bool& ok)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string tok;
    ok = true;
    while (in >> tok) {
        if (tok.size() > 2 || !std::isxdigit(static_cast<unsigned char>(tok[0]))
            || (tok.size() == 2 && !std::isxdigit(static_cast<unsigned char>(tok[1])))) {
            ok = false;
            return {};
        }
        bytes.push_back(static_cast<uint8_t>(std::strtoul(tok.c_str(), nullptr, 16)));
    }
    return bytes;
}

// UTF-8 text to ISO-8859-1 bytes; code points above U+00FF become "?",
// bytes that are not UTF-8 are taken as they are.
std::string toLatin1(const std::string& s)
{
    // The lead byte gives the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4) and
    // each following byte must be 10xxxxxx; "ü" (C3 BC) becomes the byte FC, "€" (E2 82 AC) is
    // above FF and becomes "?", and a cut or stray sequence copies one byte and moves on.
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len > 0 && i + static_cast<size_t>(len) <= s.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; valid && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (!valid) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += static_cast<size_t>(len);
    }
    return out;
}

// The scanner's time-stamp bits: seconds 6, minutes 6, hours 5, day 5,
// month 4, year - 2000 6, from the highest bit of the first byte on.
void packTime(int year, int month, int day, int hour, int minute, int second, uint8_t* b)
{
    // The fields fill the 32 bits from the top down and are stored high byte first: 2024-03-05
    // 14:30:15 gives 0x3DE714D8, bytes 3D E7 14 D8.
    const uint32_t v = (static_cast<uint32_t>(second) << 26) | (static_cast<uint32_t>(minute) << 20)
        | (static_cast<uint32_t>(hour) << 15) | (static_cast<uint32_t>(day) << 10)
        | (static_cast<uint32_t>(month) << 6) | static_cast<uint32_t>(year - 2000);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

// "<code id> <yyyy-mm-dd> <hh:nn:ss> <text>" to a packet; false when malformed.
bool barcodePacket(const std::string& value, std::vector<uint8_t>& packet)
{
    // %n records how many characters the code id, date and time used, so the barcode text starts
    // right after the seconds.
    int code = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    if (std::sscanf(value.c_str(), "%d %d-%d-%d %d:%d:%d%n", &code, &y, &mo, &d, &h, &mi, &s, &used) != 7)
        return false;
    // The limits are the field widths of packTime (year 2000 to 2063, month to 15, day and hour to
    // 31, minutes and seconds to 63), not calendar limits.
    if (code < 0 || code > 255 || y < 2000 || y > 2063 || mo < 0 || mo > 15 || d < 0 || d > 31 || h < 0
        || h > 31 || mi < 0 || mi > 63 || s < 0 || s > 63)
        return false;
    std::string text = value.substr(static_cast<size_t>(used));
    // Only the one separating blank is dropped; further leading blanks belong to the barcode text.
    if (!text.empty() && text[0] == ' ')
        text.erase(0, 1);
    text = toLatin1(text);
    // Cut after the Latin-1 conversion, so the limit counts the bytes sent.
    if (text.size() > kMaxBarcode)
        text.resize(kMaxBarcode);
    // Layout: length byte, code id, text, 4 time bytes; text "A123" gives length 9 in a 10-byte
    // packet.
    const size_t len = text.size() + 5;
    packet.assign(len + 1, 0);
    packet[0] = static_cast<uint8_t>(len);
    packet[1] = static_cast<uint8_t>(code);
    std::memcpy(packet.data() + 2, text.data(), text.size());
    packTime(y, mo, d, h, mi, s, packet.data() + 2 + text.size());
    return true;
}

// The port's settings and stored packets as they stand in its file.
struct Scanner {
    fs::path file;
    // All lines are kept as read, so csp2ClearData and csp2SetTime can rewrite the file with its
    // other settings and comments intact.
    std::vector<std::string> lines;
    std::vector<uint8_t> deviceId = std::vector<uint8_t>(8, 0);
    std::vector<std::vector<uint8_t>> packets;
    // 0, the default, is the success result of each of these calls.
    int32_t initEx = 0, interrogate = 0, restore = 0, getDeviceId = 0;
    std::optional<int32_t> readData;
};

bool isDataKey(const std::string& key)
{
    return key == "barcode" || key == "packet";
}

// The file is read again on every call, so edits to it take effect at once; a later line of a key
// overrides an earlier one, barcode and packet lines add packets in file order, malformed lines
// are skipped, and a deviceid of more than 8 bytes is ignored while a shorter one is padded with
// zeros.
std::optional<Scanner> loadScanner(int32_t port)
{
    const auto file = portFile(port);
    if (!file)
        return std::nullopt;
    Scanner sc;
    sc.file = *file;
    sc.lines = readLines(*file);
    for (const std::string& line : sc.lines) {
        std::string key, value;
        if (!splitSetting(line, key, value))
            continue;
        long n = 0;
        bool ok = false;
        if (key == "deviceid") {
            auto bytes = parseHex(value, ok);
            if (ok && bytes.size() <= 8) {
                bytes.resize(8, 0);
                sc.deviceId = bytes;
            }
        } else if (key == "barcode") {
            std::vector<uint8_t> p;
            if (barcodePacket(value, p))
                sc.packets.push_back(std::move(p));
        } else if (key == "packet") {
            auto bytes = parseHex(value, ok);
            if (ok && !bytes.empty())
                sc.packets.push_back(std::move(bytes));
        } else if (parseInt(value, n)) {
            const auto r = static_cast<int32_t>(n);
            if (key == "initex")
                sc.initEx = r;
            else if (key == "interrogate")
                sc.interrogate = r;
            else if (key == "restore")
                sc.restore = r;
            else if (key == "getdeviceid")
                sc.getDeviceId = r;
            else if (key == "readdata")
                sc.readData = r;
        }
    }
    return sc;
}

// The library talks to one port at a time, as the vendor's does.
int32_t gPort = -1;
// The packets taken by the last csp2ReadData; csp2GetPacket serves only these, so packets added to
// the file later appear after the next read.
std::vector<std::vector<uint8_t>> gPackets;

// Empty when no port is selected or its file has gone since csp2InitEx.
std::optional<Scanner> openScanner()
{
    if (gPort < 0)
        return std::nullopt;
    return loadScanner(gPort);
}

const char* codeTypeName(int32_t id)
{
    static const char* const names[] = {
        "Unknown", "Code 39", "Codabar", "Industrial 2 of 5", "Interleaved 2 of 5", "Code 93",
        "Code 128", "UPC-A", "UPC-E", "EAN-13", "EAN-8", "MSI/Plessey", "GS1 DataBar", "QR Code",
        "Data Matrix", "PDF417",
    };
    // Ids outside the table give "Unknown".
    if (id < 0 || id >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return names[0];
    return names[id];
}

} // namespace

// ---- the nine entry points the program calls ----

CSP2_EXPORT int32_t csp2InitEx(int32_t port)
{
    const auto sc = loadScanner(port);
    if (!sc)
        return kCommunicationError;
    // A nonzero InitEx setting is returned as is and leaves the earlier port selected.
    if (sc->initEx != 0)
        return sc->initEx;
    gPort = port;
    gPackets.clear();
    return kNoError;
}

CSP2_EXPORT int32_t csp2Interrogate()
{
    const auto sc = openScanner();
    // The Interrogate setting, 0 unless the file sets it.
    return sc ? sc->interrogate : kCommunicationError;
}

CSP2_EXPORT int32_t csp2Restore()
{
    const auto sc = openScanner();
    // The port is released even when its file is missing.
    gPort = -1;
    gPackets.clear();
    return sc ? sc->restore : kCommunicationError;
}

CSP2_EXPORT int32_t csp2GetDeviceId(uint8_t* buffer, int32_t size)
{
    const auto sc = openScanner();
    if (!sc)
        return kCommunicationError;
    // Only a negative GetDeviceId setting fails the call; a positive one still copies the id.
    if (sc->getDeviceId < 0)
        return sc->getDeviceId;
    if (!buffer || size < 8)
        return kBadParam;
    std::memcpy(buffer, sc->deviceId.data(), 8);
    return kNoError;
}

CSP2_EXPORT int32_t csp2ReadData()
{
    const auto sc = openScanner();
    if (!sc)
        return kCommunicationError;
    // A negative ReadData setting fails the read; otherwise the result is the number of packets
    // taken.
    if (sc->readData && *sc->readData < 0)
        return *sc->readData;
    gPackets = sc->packets;
    return static_cast<int32_t>(gPackets.size());
}

CSP2_EXPORT int32_t csp2GetPacket(uint8_t* buffer, int32_t index, int32_t size)
{
    if (!buffer || index < 0 || index >= static_cast<int32_t>(gPackets.size()))
        return kBadParam;
    const auto& p = gPackets[static_cast<size_t>(index)];
    // The buffer must hold the whole packet; nothing is copied partly, and the result is the byte
    // count.
    if (size < static_cast<int32_t>(p.size()))
        return kBadParam;
    std::memcpy(buffer, p.data(), p.size());
    return static_cast<int32_t>(p.size());
}

CSP2_EXPORT int32_t csp2GetCodeType(int32_t codeId, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return kBadParam;
    const char* name = codeTypeName(codeId);
    // Cut to size - 1 bytes and terminated; size 5 with "Code 128" gives "Code" and 4.
    const size_t n = std::min(std::strlen(name), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

CSP2_EXPORT int32_t csp2ClearData()
{
    auto sc = openScanner();
    if (!sc)
        return kCommunicationError;
    // Only barcode and packet lines are removed; settings and comments stay.
    std::vector<std::string> kept;
    for (const std::string& line : sc->lines) {
        std::string key, value;
        if (!(splitSetting(line, key, value) && isDataKey(key)))
            kept.push_back(line);
    }
    gPackets.clear();
    return writeLines(sc->file, kept) ? kNoError : kCommunicationError;
}

CSP2_EXPORT int32_t csp2SetTime(const uint8_t* clock)
{
    auto sc = openScanner();
    if (!sc)
        return kCommunicationError;
    if (!clock)
        return kBadParam;
    char text[64];
    // clock holds seconds, minutes, hours, day, month and year - 2000 in bytes 0 to 5:
    // {15,30,14,5,3,24} gives "Clock = 2024-03-05 14:30:15".
    std::snprintf(text, sizeof text, "Clock = %04d-%02d-%02d %02d:%02d:%02d", 2000 + clock[5], clock[4], clock[3],
        clock[2], clock[1], clock[0]);
    bool replaced = false;
    for (std::string& line : sc->lines) {
        std::string key, value;
        if (splitSetting(line, key, value) && key == "clock") {
            line = text;
            replaced = true;
        }
    }
    // Every existing Clock line is replaced; the line is appended only when there was none.
    if (!replaced)
        sc->lines.push_back(text);
    return writeLines(sc->file, sc->lines) ? kNoError : kCommunicationError;
}

// ---- the others: present so the library loads, with nothing to do ----

#define CSP2_NOOP(name) \
    CSP2_EXPORT int32_t name() { return kNoError; }

// Each of these takes no arguments here and returns kNoError.
CSP2_NOOP(csp2Init)
CSP2_NOOP(csp2WakeUp)
CSP2_NOOP(csp2DataAvailable)
CSP2_NOOP(csp2PowerDown)
CSP2_NOOP(csp2GetTime)
CSP2_NOOP(csp2SetDefaults)
CSP2_NOOP(csp2GetProtocol)
CSP2_NOOP(csp2GetSystemStatus)
CSP2_NOOP(csp2GetSwVersion)
CSP2_NOOP(csp2GetASCIIMode)
CSP2_NOOP(csp2GetRTCMode)
CSP2_NOOP(csp2SetRetryCount)
CSP2_NOOP(csp2GetRetryCount)
CSP2_NOOP(csp2GetDllVersion)
#ifndef CSP2SIM_LEAVE_OUT_TIMESTAMP2STR
CSP2_NOOP(csp2TimeStamp2Str)
#endif
CSP2_NOOP(csp2TimeStamp2StrEx)
CSP2_NOOP(csp2ReadRawData)
CSP2_NOOP(csp2SetParam)
CSP2_NOOP(csp2GetParam)
CSP2_NOOP(csp2GetCTS)
CSP2_NOOP(csp2SetDTR)
CSP2_NOOP(csp2SetDebugMode)
CSP2_NOOP(csp2StartPolling)
CSP2_NOOP(csp2StopPolling)
CSP2_NOOP(csp2EnablePolling)
CSP2_NOOP(csp2DisablePolling)
CSP2_NOOP(csp2GetCommInfo)
CSP2_NOOP(csp2SetMultiParam)
