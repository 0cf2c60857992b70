/*
 * Decodes UTF-8 one code point at a time through ReadCodePoint, which the conversion, length,
 * copy, case-mapping, collation and replace functions all build on. A byte that starts no valid
 * sequence is carried as a one-byte unit instead of being rejected. Converts between UTF-8,
 * ISO-8859-1 and Windows-1252, and guesses an encoding from leading marks, an inline marker or
 * UTF-8 validity. Comparison comes in two kinds: byte-wise ASCII folding in CompareText and
 * CompareStr, and a per-thread German case-insensitive QCollator behind AnsiCompareText and
 * TAnsiSortKey. Numbers are parsed as 32-bit integers and formatted from a rounded decimal digit
 * string.
 */
#include "platform/Text.h"

#include "platform/Exceptions.h"
#include "platform/SortKey.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One code point read from UTF-8: its value and byte length. A byte that
// starts no valid sequence is read alone, with valid false and its byte value.
struct CodePoint {
    char32_t value;
    size_t length;
    bool valid;
};

CodePoint ReadCodePoint(const std::string& s, size_t pos)
{
    // Reads p[0] unconditionally, so pos must be below s.size(). The ranges follow the UTF-8
    // rules. Leads 0xC0, 0xC1 and above 0xF4 are never valid. 0xE0 and 0xF0 need a high second
    // byte, so overlong forms fail. 0xED stops below the surrogates, and 0xF4 stops at U+10FFFF. A
    // bad continuation marks only the lead byte invalid, so the next read starts at the following
    // byte.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    const size_t n = s.size() - pos;
    const unsigned b0 = p[0];
    const CodePoint invalid{b0, 1, false};
    if (b0 < 0x80)
        return {b0, 1, true};
    auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1))
            return invalid;
        return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2))
            return invalid;
        return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)),
                3, true};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2) || !cont(3))
            return invalid;
        return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                                      ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
                4, true};
    }
    return invalid;
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Writes 1 to 4 bytes by range. For example, U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9
    // (0x80 | 0xE9 & 0x3F).
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text for the collator; a byte that is no valid UTF-8 is read as its
// ISO-8859-1 letter, and a control character that the collation ignores as a tab.
QString CollationText(const std::string& s)
{
    std::u32string u;
    u.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const CodePoint c = ReadCodePoint(s, i);
        const char32_t v = c.value;
        // The ranges leave out 0x09..0x0D, so tab, LF, VT, FF and CR keep their own values.
        const bool ignorable = v < 0x09 || (v >= 0x0E && v < 0x20) || v == 0x7F;
        u += ignorable ? U'\t' : v;
        i += c.length;
    }
    return QString::fromUcs4(u.data(), static_cast<qsizetype>(u.size()));
}

template <typename Map>
std::string MapLetters(const std::string& s, Map map)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const CodePoint c = ReadCodePoint(s, i);
        // Invalid bytes are copied through unchanged, so case mapping never rewrites stray
        // non-UTF-8 bytes.
        if (c.valid)
            AppendUtf8(out, map(c.value));
        else
            out += s[i];
        i += c.length;
    }
    return out;
}

// Byte offset of the code point at 0-based position n, or s.size().
size_t OffsetOfCodePoint(const std::string& s, size_t n)
{
    size_t i = 0;
    // Each step advances at least one byte, so the loop stops at s.size() when n exceeds the
    // number of code points.
    while (n > 0 && i < s.size()) {
        i += ReadCodePoint(s, i).length;
        --n;
    }
    return i;
}

bool IsTrimmed(char c)
{
    // Counts every byte up to 0x20 as white space, control characters included.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

// ---- Encodings -------------------------------------------------------------

std::string Latin1ToUtf8(const std::string& text)
{
    // Text with no byte at or above 0x80 reads the same in both encodings and is returned as is.
    // Otherwise the ASCII prefix is copied once and each later high byte becomes a two-byte
    // sequence, which the size/4 reserve only estimates.
    const auto upper = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (upper == text.end())
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    out.assign(text.begin(), upper);
    for (auto it = upper; it != text.end(); ++it)
        AppendUtf8(out, static_cast<unsigned char>(*it));
    return out;
}

std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = ReadCodePoint(text, i);
        // Each code point above U+00FF and each invalid byte becomes a single '?'.
        out += c.valid && c.value <= 0xFF ? static_cast<char>(c.value) : '?';
        i += c.length;
    }
    return out;
}

namespace {

// Windows-1252's letters at 0x80..0x9F; 0 where the code page has none.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

std::string Cp1252ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A byte 0x80..0x9F with a nonzero table entry becomes that letter. Every other byte,
        // including those with a zero entry, maps to the code point of the same value.
        const char16_t letter = c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : 0;
        AppendUtf8(out, letter != 0 ? letter : c);
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& text)
{
    const auto& high = Cp1252High;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = ReadCodePoint(text, i);
        // Advancing before the checks keeps the position right whichever branch sets byte.
        i += c.length;
        char byte = '?';
        if (c.valid) {
            // ASCII and U+00A0..U+00FF are the same single byte in both encodings. Other code
            // points go to the table search, and anything not found, like an invalid byte, stays
            // '?'.
            if (c.value < 0x80 || (c.value >= 0xA0 && c.value <= 0xFF)) {
                byte = static_cast<char>(c.value);
            } else {
                for (int k = 0; k < 32; ++k) {
                    if (high[k] != 0 && high[k] == c.value) {
                        byte = static_cast<char>(0x80 + k);
                        break;
                    }
                }
            }
        }
        out += byte;
    }
    return out;
}

bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = ReadCodePoint(text, i);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

std::string DefaultTextEncoding()
{
    return EncodingCP1252;
}

std::string GuessEncoding(const std::string& text, const std::string& systemEncoding)
{
    // Checks run in a fixed order: empty text, the three leading marks, the inline marker, then
    // UTF-8 validity. A leading mark or marker therefore decides before the content is examined.
    if (text.empty())
        return "";
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return EncodingUTF8BOM;
    if (text.compare(0, 2, "\xFF\xFE") == 0)
        return EncodingUCS2LE;
    if (text.compare(0, 2, "\xFE\xFF") == 0)
        return EncodingUCS2BE;
    static const std::string marker = "{%encoding ";
    // The marker is matched case-insensitively. The name runs up to '}', NUL, LF, CR or the end of
    // the text, and is lower-cased with hyphens dropped, so "{%encoding UTF-8}" yields "utf8".
    if (SameText(text.substr(0, marker.size()), marker)) {
        size_t end = marker.size();
        while (end < text.size() && text[end] != '}' && text[end] != '\0' && text[end] != '\n' &&
               text[end] != '\r')
            ++end;
        std::string name;
        for (char c : LowerCase(text.substr(marker.size(), end - marker.size())))
            if (c != '-')
                name += c;
        return name;
    }
    // Pure ASCII passes this test, so it is reported as UTF-8, and so is empty-free text with
    // valid multi-byte sequences.
    if (IsValidUtf8(text))
        return EncodingUTF8;
    // Text that failed the UTF-8 test cannot be read as UTF-8, so a UTF-8 system encoding is
    // replaced by Latin-1.
    return systemEncoding == EncodingUTF8 ? std::string(EncodingLatin1) : systemEncoding;
}

// ---- Characters ------------------------------------------------------------

std::string Trim(const std::string& text)
{
    // Code points up to U+0020 are single bytes; no byte of a longer sequence is that small.
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsTrimmed(text[b]))
        ++b;
    while (e > b && IsTrimmed(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string TrimLeft(const std::string& text)
{
    size_t b = 0;
    while (b < text.size() && IsTrimmed(text[b]))
        ++b;
    return text.substr(b);
}

std::string TrimRight(const std::string& text)
{
    size_t e = text.size();
    while (e > 0 && IsTrimmed(text[e - 1]))
        --e;
    return text.substr(0, e);
}

std::string UpperCase(const std::string& text)
{
    std::string out = text;
    // Only ASCII letters change. Bytes of multi-byte sequences are all 0x80 or above, so they stay
    // intact.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AnsiUpperCase(const std::string& text)
{
    // Maps each code point on its own, so the byte length can change when the other case has a
    // different UTF-8 length.
    return MapLetters(text, [](char32_t c) { return QChar::toUpper(c); });
}

std::string AnsiLowerCase(const std::string& text)
{
    return MapLetters(text, [](char32_t c) { return QChar::toLower(c); });
}

int Utf8Length(const std::string& text)
{
    int n = 0;
    // Each invalid byte counts as one code point.
    for (size_t i = 0; i < text.size(); i += ReadCodePoint(text, i).length)
        ++n;
    return n;
}

std::string Utf8Copy(const std::string& text, int index, int count)
{
    // index is 1-based and clamped to 1. An index past the end gives an empty string because b
    // lands at text.size(). For example, Utf8Copy("äbc", 2, 2) starts after the two bytes of ä and
    // returns "bc".
    if (index < 1)
        index = 1;
    if (count < 1)
        return "";
    const size_t b = OffsetOfCodePoint(text, static_cast<size_t>(index - 1));
    size_t e = b;
    for (int k = 0; k < count && e < text.size(); ++k)
        e += ReadCodePoint(text, e).length;
    return text.substr(b, e - b);
}

int Utf8Pos(const std::string& sub, const std::string& text)
{
    if (sub.empty())
        return 0;
    int position = 1;
    // Compares bytes at each code point start and returns a 1-based code point position. In "äb"
    // the pattern "b" is at position 2, though it starts at byte offset 2.
    for (size_t i = 0; i < text.size(); i += ReadCodePoint(text, i).length, ++position) {
        if (text.compare(i, sub.size(), sub) == 0)
            return position;
    }
    return 0;
}

// ---- Comparison ------------------------------------------------------------

QCollator& GermanCollator()
{
    // thread_local gives each thread its own collator, built on its first use there, so threads
    // never share one instance.
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Builds the key with the same collator and CollationText preparation as AnsiCompareText. FEmpty
// records whether the source text was empty.
TAnsiSortKey::TAnsiSortKey(const std::string& text)
    : FEmpty(text.empty()), FKey(GermanCollator().sortKey(CollationText(text)))
{
}

int AnsiCompareText(const std::string& a, const std::string& b)
{
    // Both texts are prepared by CollationText on every call, while a TAnsiSortKey does that work
    // once per text.
    return GermanCollator().compare(CollationText(a), CollationText(b));
}

bool AnsiSameText(const std::string& a, const std::string& b)
{
    return AnsiCompareText(a, b) == 0;
}

int CompareText(const std::string& a, const std::string& b)
{
    // Folds only ASCII a..z to upper case and returns the first byte difference, else the length
    // difference. "abc" against "ABD" gives 'C' - 'D' = -1, and "ab" against "abc" gives -1.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z')
            ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z')
            cb -= 'a' - 'A';
        if (ca != cb)
            return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(const std::string& a, const std::string& b)
{
    // The size test settles texts of unequal length without scanning.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes are compared unsigned, so any byte of a multi-byte sequence sorts after every
        // ASCII byte.
        const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        if (d != 0)
            return d;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// ---- Numbers ---------------------------------------------------------------

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

bool TryStrToInt(const std::string& text, int32_t& value)
{
    // Accepts only leading spaces, one optional sign and at least one digit. Trailing spaces, an
    // empty string or a lone sign return false and leave value untouched.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
        // The loop allows 2147483648 so that "-2147483648" parses, and the test after the sign
        // rejects "2147483648". Stopping here also keeps n from overflowing on long digit runs.
        if (n > 2147483648LL)
            return false;
    }
    if (negative)
        n = -n;
    if (n > 2147483647LL)
        return false;
    value = static_cast<int32_t>(n);
    return true;
}

int32_t StrToInt(const std::string& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

namespace {

// A decimal number as its digits and the exponent of the first one:
// 0.0125 is {"125", -2}. No trailing zeros; zero is {"0", 0}.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// |value| exactly enough to round at any of the first 18 digits.
Decimal ExactDigits(double value)
{
    char buf[80];
    // "%.40e" prints one digit before the point and 40 after, so digits holds 41 characters,
    // trailing zeros included. For example, 12345 gives "12345000…" with exponent 4.
    std::snprintf(buf, sizeof buf, "%.40e", std::fabs(value));
    const char* e = std::strchr(buf, 'e');
    Decimal d;
    d.exponent = std::atoi(e + 1);
    for (const char* p = buf; p != e; ++p)
        if (*p != '.')
            d.digits += *p;
    return d;
}

// Keeps `keep` digits, rounding half away from zero as the run-time does
// (12345 to four digits is 1235, not 1234).
Decimal RoundDigits(const Decimal& exact, int keep)
{
    Decimal d;
    // A negative keep or an all-zero digit string gives zero. keep 0 keeps no digit but still
    // rounds: "6" with exponent -1 (0.6) becomes "1" with exponent 0.
    if (keep < 0 || exact.digits.empty() || exact.digits == std::string(exact.digits.size(), '0'))
        return {"0", 0};
    d.exponent = exact.exponent;
    d.digits = exact.digits.substr(0, static_cast<size_t>(std::min<int>(keep, static_cast<int>(exact.digits.size()))));
    const bool up = static_cast<size_t>(keep) < exact.digits.size() &&
                    exact.digits[static_cast<size_t>(keep)] >= '5';
    if (up) {
        int i = static_cast<int>(d.digits.size()) - 1;
        // A carry through all nines adds a leading 1 and raises the exponent. "9996" with exponent
        // 3, kept to three digits, becomes "000", then "1000" with exponent 4, and "1" once
        // trailing zeros go.
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9')
            d.digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<size_t>(i)];
        } else {
            d.digits.insert(0, 1, '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        return {"0", 0};
    return d;
}

std::string Scientific(bool negative, const Decimal& d, int expDigits, char decimalSeparator)
{
    std::string s = negative ? "-" : "";
    // RoundDigits always leaves at least one digit, so digits[0] exists. expDigits pads the
    // exponent with zeros: exponent -6 with expDigits 2 gives "E-06", and a positive exponent gets
    // no '+'.
    s += d.digits[0];
    if (d.digits.size() > 1) {
        s += decimalSeparator;
        s += d.digits.substr(1);
    }
    s += 'E';
    if (d.exponent < 0)
        s += '-';
    std::string e = std::to_string(std::abs(d.exponent));
    if (static_cast<int>(e.size()) < expDigits)
        e.insert(0, static_cast<size_t>(expDigits) - e.size(), '0');
    return s + e;
}

// The digits laid out without exponent, with at least minDecimals decimals.
std::string Positional(bool negative, const Decimal& d, int minDecimals, char decimalSeparator)
{
    // Digit k of the text stands for 10^(exponent - k); positions outside are zeros.
    auto digitAt = [&](int power) {
        const int k = d.exponent - power;
        return k >= 0 && k < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(k)]
                                                                : '0';
    };
    // The last power printed is the lower of the last significant digit's power and -minDecimals.
    // For {"125", -2} with minDecimals 0 it is -4. The integer part is the single 0 at power 0,
    // then powers -1..-4 give 0, 1, 2 and 5, making "0.0125".
    const int lastPower = std::min(d.exponent - static_cast<int>(d.digits.size()) + 1, -minDecimals);
    std::string s;
    if (negative)
        s += '-';
    // Starting at max(exponent, 0) prints one 0 before the separator for values below 1, and zeros
    // after the last digit for large ones: {"12", 3} gives "1200".
    for (int power = std::max(d.exponent, 0); power >= 0; --power)
        s += digitAt(power);
    if (lastPower < 0) {
        s += decimalSeparator;
        for (int power = -1; power >= lastPower; --power)
            s += digitAt(power);
    }
    return s;
}

} // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Clamped to 1..18, the digits ExactDigits gives enough of to round at.
    precision = std::clamp(precision, 1, 18);
    const Decimal exact = ExactDigits(value);
    Decimal d = RoundDigits(exact, precision);
    const bool isZero = d.digits == "0";

    // ffFixed applies only while the integer part fits in precision digits. Larger values fall
    // through to the scientific form below.
    if (format == TFloatFormat::ffFixed && (isZero || d.exponent < precision)) {
        digits = std::clamp(digits, 0, 18);
        // Rounded to the significant digits first, then to the decimals.
        const int keep = std::min(precision, d.exponent + 1 + digits);
        Decimal f = keep >= 0 ? RoundDigits(d, keep) : Decimal{"0", 0};
        // A value that rounds to zero prints without a minus sign.
        const bool negative = value < 0 && f.digits != "0";
        return Positional(negative, f, digits, settings.DecimalSeparator);
    }

    const bool negative = value < 0 && !isZero;
    // Scientific form is used when the exponent reaches precision or falls below -5. With
    // ffGeneral, precision 15 and digits 0, 1e20 prints "1E20" and 0.000001 rounds up to "1E-6",
    // while 0.00001 stays "0.00001".
    if (!isZero && (d.exponent >= precision || d.exponent < -5))
        return Scientific(negative, d, format == TFloatFormat::ffGeneral ? digits : 0,
                          settings.DecimalSeparator);
    return Positional(negative, d, 0, settings.DecimalSeparator);
}

std::string FloatToStr(double value, const TFormatSettings& settings)
{
    // ffGeneral with precision 15 and no minimum exponent width, using the decimal separator from
    // settings.
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

// ---- Replacing and formatting ----------------------------------------------

namespace {

// Upper-case code points with the byte offset where each starts; bytes that
// are no valid UTF-8 get values above the Unicode range, so they only match themselves.
struct FoldedText {
    std::vector<char32_t> chars;
    std::vector<size_t> offsets;
};

FoldedText Fold(const std::string& s)
{
    FoldedText f;
    for (size_t i = 0; i < s.size();) {
        const CodePoint c = ReadCodePoint(s, i);
        // Each code point folds to exactly one value, so chars and offsets stay index-aligned with
        // the original bytes.
        f.chars.push_back(c.valid ? QChar::toUpper(c.value) : 0x110000 + c.value);
        f.offsets.push_back(i);
        i += c.length;
    }
    // The extra end offset lets a match that ends at the last code point find its end byte.
    f.offsets.push_back(s.size());
    return f;
}

} // namespace

std::string StringReplace(const std::string& text, const std::string& oldPattern,
                          const std::string& newPattern, unsigned flags)
{
    // An empty pattern returns the text unchanged in both modes.
    if (oldPattern.empty())
        return text;
    const bool all = (flags & rfReplaceAll) != 0;
    std::string out;
    if ((flags & rfIgnoreCase) == 0) {
        size_t from = 0;
        for (;;) {
            // The search resumes after the replaced bytes, so matches never overlap and newPattern
            // is never searched again.
            const size_t at = text.find(oldPattern, from);
            if (at == std::string::npos)
                break;
            out.append(text, from, at - from);
            out += newPattern;
            from = at + oldPattern.size();
            if (!all)
                break;
        }
        out.append(text, from, std::string::npos);
        return out;
    }

    const FoldedText t = Fold(text);
    const FoldedText p = Fold(oldPattern);
    const size_t n = t.chars.size();
    const size_t m = p.chars.size();
    size_t copied = 0; // byte offset of what is not yet copied
    size_t i = 0;
    bool replaced = false;
    // Without rfReplaceAll the loop stops after the first replacement. A match moves i past the
    // pattern and a mismatch moves it one code point, so matches do not overlap. For example,
    // "aAa" with "aa" replaced by "X", ignoring case, gives "Xa".
    while (i + m <= n && (all || !replaced)) {
        bool match = true;
        for (size_t k = 0; k < m && match; ++k)
            match = t.chars[i + k] == p.chars[k];
        if (!match) {
            ++i;
            continue;
        }
        // Untouched spans are copied from the original bytes, so only matched spans change.
        out.append(text, copied, t.offsets[i] - copied);
        out += newPattern;
        copied = t.offsets[i + m];
        i += m;
        replaced = true;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures and uses up its va_list, hence the copy; the second call
    // writes with the original. Passing size n + 1 lets the terminating null land in the string's
    // own terminator slot. A result of 0, or a negative one on error, returns an empty string.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}
