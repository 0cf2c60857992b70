#pragma once
// Text helpers over std::string holding UTF-8, with the run-time's names.
// "Characters" are code points; a byte that does not start a valid UTF-8
// sequence counts as one character of its own (read as its ISO-8859-1 letter
// where a comparison needs a letter), so raw single-byte texts never break a
// routine. Comparisons use German rules, never the machine's locale.

#include "platform/DateTime.h"

#include <cstdint>
#include <string>

// ---- Encodings -------------------------------------------------------------

// Names as the encoding guess gives them.
inline constexpr const char* EncodingUTF8 = "utf8";
inline constexpr const char* EncodingUTF8BOM = "utf8bom";
inline constexpr const char* EncodingUCS2LE = "ucs2le";
inline constexpr const char* EncodingUCS2BE = "ucs2be";
inline constexpr const char* EncodingLatin1 = "iso88591";
inline constexpr const char* EncodingCP1252 = "cp1252";

// Each byte 0x80..0xFF becomes the two-byte UTF-8 form of U+0080..U+00FF.
std::string Latin1ToUtf8(const std::string& text);
// Code points above U+00FF, and bytes that are no valid UTF-8, become '?'.
std::string Utf8ToLatin1(const std::string& text);
// Windows-1252: U+0000..U+007F and U+00A0..U+00FF as they are, the code page's
// own letters (euro sign, typographic quotes, dashes ...) at 0x80..0x9F, '?' for
// the rest and for bytes that are no valid UTF-8.
std::string Utf8ToCp1252(const std::string& text);
// The reverse: the code page's letters at 0x80..0x9F as their Unicode
// characters; the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// and every other byte as U+0000..U+00FF, as Windows decodes them.
std::string Cp1252ToUtf8(const std::string& text);

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text);

// The system's default text encoding. It counts as a single-byte code page, as
// on the program's own platform, never as UTF-8.
std::string DefaultTextEncoding();

// The encoding guess: "" for an empty text; a byte-order mark gives "utf8bom",
// "ucs2le" or "ucs2be"; a leading "{%encoding NAME}" gives NAME in lower case
// without '-'; valid UTF-8 (plain ASCII included) gives "utf8"; anything else
// gives the system encoding, or "iso88591" when the system encoding is UTF-8.
std::string GuessEncoding(const std::string& text,
                          const std::string& systemEncoding = DefaultTextEncoding());

// ---- Characters ------------------------------------------------------------

// Remove code points up to U+0020 (control characters and the blank) at the ends.
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);

// ASCII letters only; every other byte stays.
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
// Every letter by Unicode's one-to-one case mapping (so "ß" stays "ß").
std::string AnsiUpperCase(const std::string& text);
std::string AnsiLowerCase(const std::string& text);

// Number of code points.
int Utf8Length(const std::string& text);
// Up to count code points from the 1-based position index, as Pascal's Copy:
// an index below 1 counts as 1; past the end or a count below 1 gives "".
std::string Utf8Copy(const std::string& text, int index, int count);
// 1-based code-point position of the first occurrence of sub, 0 when none or sub is empty.
int Utf8Pos(const std::string& sub, const std::string& text);

// ---- Comparison ------------------------------------------------------------

// German collation (QCollator for de_DE), letter case ignored: "Äpfel" sorts
// next to "Apfel", "Müller" before "Muster". Control characters, which the
// collation would skip, count as a tab, so a separator such as 0x01 keeps its
// place (" ab" 0x01 "12" sorts before " ab1" 0x01 "2").
// Negative, 0 or positive. Callable from any thread (one collator per thread).
int AnsiCompareText(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);
// ASCII letters compared without case, everything else by byte value; the
// difference of the first bytes that differ.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
// Byte order, case-sensitive.
int CompareStr(const std::string& a, const std::string& b);

// ---- Numbers ---------------------------------------------------------------

std::string IntToStr(int64_t value);
// Decimal only (no "$hex"): optional leading blanks, an optional sign, digits,
// nothing after them, within the signed 32-bit range.
bool TryStrToInt(const std::string& text, int32_t& value);
// Raises EConvertError "'text' is not a valid integer value".
int32_t StrToInt(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t defaultValue);

enum class TFloatFormat { ffGeneral, ffFixed };
// ffGeneral: the shortest text of up to precision significant digits, in
// scientific form ("1,5E-7") below 0.00001 or when the integer part needs more
// than precision digits; digits is the exponent's minimum length.
// ffFixed: digits decimals; scientific when the integer part needs more than
// precision digits. The decimal separator is the settings' (',').
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = DefaultFormatSettings());
// ffGeneral with 15 digits.
std::string FloatToStr(double value, const TFormatSettings& settings = DefaultFormatSettings());

// ---- Replacing and formatting ----------------------------------------------

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first occurrence, or all with rfReplaceAll; rfIgnoreCase
// matches letters by their upper-case form.
std::string StringReplace(const std::string& text, const std::string& oldPattern,
                          const std::string& newPattern, unsigned flags = 0);

// printf-style formatting into a std::string (pass std::string as .c_str()).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
