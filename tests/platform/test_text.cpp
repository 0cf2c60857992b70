/*
 * Tests the platform text helpers. They cover Latin-1, Windows-1252 and UTF-8 conversion, UTF-8
 * validation and encoding guesses, trimming, letter case and code-point indexing. They also cover
 * the German case-insensitive collation, together with the sort keys and per-thread collator that
 * must agree with it, plus ASCII comparisons, integer and decimal-comma float formatting, and
 * replacement. Several tests check one function against another over fixed lists plus random texts
 * from a seeded generator, so failures repeat and mismatches print both inputs in hex.
 */
#include "platform/Exceptions.h"
#include "platform/SortKey.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

TEST(Text, Latin1AndUtf8)
{
    // ä ö ü ß, the first and last upper bytes, ASCII untouched.
    EXPECT_EQ(Latin1ToUtf8("M\xE4\xF6\xFC\xDF \x80\xFF."),
              "M\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xC2\x80\xC3\xBF.");
    // An empty input gives an empty output.
    EXPECT_EQ(Latin1ToUtf8(""), "");
    EXPECT_EQ(Latin1ToUtf8("\xE4"), "\xC3\xA4");
    EXPECT_EQ(Latin1ToUtf8("plain"), "plain");
    // Every byte, a zero byte among them, there and back.
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    // Each byte below 0x80 stays one byte and each of the 128 upper bytes becomes two, so 256
    // bytes give 384.
    EXPECT_EQ(Latin1ToUtf8(bytes).size(), 128u + 2 * 128u);
    // The round trip covers the zero byte, so neither direction stops at a NUL.
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(bytes)), bytes);
    EXPECT_EQ(Utf8ToLatin1("M\xC3\xBCller \xC2\x80\xC3\xBF"), "M\xFCller \x80\xFF");
    // The euro sign is no Latin-1 letter; a stray byte is no UTF-8.
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC x \xFC"), "? x ?");

    // Windows-1252: the code page's own letters at 0x80..0x9F.
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C \xE2\x80\x93\xE2\x80\x94 "
                           "\xE2\x80\xA6 \xC5\xA0\xC5\xBD \xC3\xA4\xC3\x9F"),
              "\x80 \x84\x93 \x96\x97 \x85 \x8A\x8E \xE4\xDF");
    // U+0081 (no letter of the code page), "ł" (no letter of it) and a stray byte.
    EXPECT_EQ(Utf8ToCp1252("\xC2\x81 \xC5\x82 \xFF"), "? ? ?");

    // And back: the code page's letters, its undefined bytes as U+0081 ..., Latin-1 above.
    EXPECT_EQ(Cp1252ToUtf8("\x80 \x84\x93 \x96\x97 \x85 \x8A\x8E \x9F \xE4\xDF A"),
              "\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C \xE2\x80\x93\xE2\x80\x94 \xE2\x80\xA6 "
              "\xC5\xA0\xC5\xBD \xC5\xB8 \xC3\xA4\xC3\x9F A");
    // Bytes the code page leaves undefined, and bytes from 0xA0 up, map to the code point of the
    // same value, written as two UTF-8 bytes.
    EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D\xA0\xFF"),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC2\xA0\xC3\xBF");
    EXPECT_EQ(Cp1252ToUtf8(""), "");
    // Every defined byte must survive the trip to UTF-8 and back.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // The five undefined bytes are skipped: they come back as control code points, which
        // Utf8ToCp1252 turns into '?', as checked above.
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        if (!undefined) {
            EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(byte)), byte) << b;
        }
    }
}

TEST(Text, Utf8Validity)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // The last case holds a NUL inside a three-byte string and is valid, so IsValidUtf8 works over
    // the length, not up to a terminator.
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"M\xC3\xBCller", true},
        {"\xE2\x82\xAC", true},           // euro sign
        {"\xF0\x9F\x98\x80", true},       // U+1F600
        {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
        {"M\xFCller", false},             // Latin-1 byte
        {"\xC3", false},                  // cut short
        {"\xC3\x28", false},              // bad continuation
        {"\xC0\xAF", false},              // overlong
        {"\xE0\x80\xAF", false},          // overlong
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xBF", false},                  // lone continuation byte
        {std::string("a\0b", 3), true},
    };
    // PrintToString shows the failing input with its bytes escaped.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Text, EncodingGuess)
{
    struct Case {
        std::string text;
        std::string system;
        std::string guess;
    };
    // A byte-order mark decides the guess ahead of the content. A leading {%encoding ...}
    // directive names the encoding, and the result is in lower case without the hyphen. A text
    // that is not UTF-8 gets the system encoding, or iso88591 when that is utf8.
    const Case cases[] = {
        {"", "utf8", ""},
        {"abc", "utf8", "utf8"},
        {"M\xC3\xBCller", "utf8", "utf8"},
        // Not UTF-8: ISO-8859-1 only where the system encoding is UTF-8.
        {"M\xFCller", "utf8", "iso88591"},
        {"M\xFCller", "cp1252", "cp1252"},
        {"\xEF\xBB\xBF" "abc", "utf8", "utf8bom"},
        {"\xFF\xFE" "a", "utf8", "ucs2le"},
        {"\xFE\xFF" "a", "utf8", "ucs2be"},
        {"{%encoding CP-1250}\xFC", "utf8", "cp1250"},
        {"{%Encoding UTF-8\nrest", "utf8", "utf8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuessEncoding(c.text, c.system), c.guess) << testing::PrintToString(c.text);
    // The program's system encoding is the single-byte code page, so a
    // Latin-1 text is never guessed as ISO-8859-1.
    EXPECT_EQ(DefaultTextEncoding(), "cp1252");
    // With no system argument the guess follows DefaultTextEncoding, so the Latin-1 text is
    // guessed as cp1252.
    EXPECT_EQ(GuessEncoding("M\xFCller"), "cp1252");
    EXPECT_EQ(GuessEncoding("M\xC3\xBCller"), "utf8");
}

TEST(Text, TrimsCodePointsUpToTheBlank)
{
    // Blank, tab, CR, LF, 0x01, 0x1F and NUL are all trimmed from the ends; the inner blank and
    // the multi-byte letters stay.
    const std::string padded = std::string(" \t\r\n\x01\x1F", 6) + "\xC3\x84pfel \xC3\x9F" +
                               std::string("\0 \x1F", 3);
    EXPECT_EQ(Trim(padded), "\xC3\x84pfel \xC3\x9F");
    EXPECT_EQ(TrimLeft(padded), "\xC3\x84pfel \xC3\x9F" + std::string("\0 \x1F", 3));
    EXPECT_EQ(TrimRight(padded), std::string(" \t\r\n\x01\x1F", 6) + "\xC3\x84pfel \xC3\x9F");
    // A no-break space (U+00A0) is above the blank and stays.
    EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
    // A text of blanks trims to empty.
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim(" 12 "), "12");
}

TEST(Text, LetterCase)
{
    // UpperCase and LowerCase change ASCII letters only; the multi-byte letters pass through
    // unchanged.
    EXPECT_EQ(UpperCase("m\xC3\xBCller-x1"), "M\xC3\xBCLLER-X1");
    EXPECT_EQ(LowerCase("M\xC3\x9CLLER"), "m\xC3\x9Cller");
    // The Ansi variants fold non-ASCII letters too. The final two-byte letter is left as it is by
    // AnsiUpperCase, and the text keeps its length.
    EXPECT_EQ(AnsiUpperCase("m\xC3\xBCller stra\xC3\x9F" "e"), "M\xC3\x9CLLER STRA\xC3\x9F" "E");
    EXPECT_EQ(AnsiLowerCase("\xC3\x84\xC3\x96\xC3\x9C ABC"), "\xC3\xA4\xC3\xB6\xC3\xBC abc");
    // A byte that is no UTF-8 is kept as it is.
    EXPECT_EQ(AnsiUpperCase("a\xFC" "b"), "A\xFC" "B");
}

TEST(Text, CodePointPositions)
{
    const std::string mueller = "M\xC3\xBCller";
    // Length counts code points: the two-byte letter counts once, so 7 bytes give 6.
    EXPECT_EQ(Utf8Length(mueller), 6);
    EXPECT_EQ(Utf8Length(""), 0);
    EXPECT_EQ(Utf8Length("\xE2\x82\xAC\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(Utf8Length("M\xFCller"), 6); // a Latin-1 byte counts as one character

    struct Case {
        int index, count;
        std::string part;
    };
    // Utf8Copy takes a 1-based code-point index. An index below 1 starts at the first character
    // without shortening the count, so {0,2} gives two characters. A count past the end stops at
    // the end, and an index past the length or a count of 0 or less gives empty.
    const Case cases[] = {
        {1, 1, "M"}, {2, 1, "\xC3\xBC"}, {2, 3, "\xC3\xBCll"}, {0, 2, "M\xC3\xBC"},
        {-5, 1, "M"}, {5, 100, "er"},    {6, 1, "r"},          {7, 1, ""},
        {2, 0, ""},  {2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8Copy(mueller, c.index, c.count), c.part) << c.index << "," << c.count;

    // Utf8Pos gives a 1-based code-point position, counting the two-byte letter once, so ll is at
    // 3; a miss and an empty needle both give 0.
    EXPECT_EQ(Utf8Pos("ll", mueller), 3);
    EXPECT_EQ(Utf8Pos("\xC3\xBC", mueller), 2);
    EXPECT_EQ(Utf8Pos("x", mueller), 0);
    EXPECT_EQ(Utf8Pos("", mueller), 0);
}

TEST(Text, GermanCollationIgnoringCase)
{
    std::vector<std::string> names = {
        "Zander", "\xC3\xA4pfel", "Apfel", "Muster", "M\xC3\xBCller", "apfelbaum",
        "\xC3\x96l", "Ozean", "Oase", "mueller", "Muller"};
    // The expected order ignores case, puts mueller before Muller since e sorts before l, and
    // places each entry with a leading two-byte letter directly after its ASCII spelling.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    const std::vector<std::string> expected = {
        "Apfel", "\xC3\xA4pfel", "apfelbaum", "mueller", "Muller", "M\xC3\xBCller", "Muster",
        "Oase", "\xC3\x96l", "Ozean", "Zander"};
    EXPECT_EQ(names, expected);

    // Texts that differ only in case compare equal, non-ASCII letters included.
    EXPECT_EQ(AnsiCompareText("M\xC3\x9CLLER", "m\xC3\xBCller"), 0);
    EXPECT_TRUE(AnsiSameText("pp01234", "PP01234"));
    EXPECT_FALSE(AnsiSameText("M\xC3\xBCller", "Muller"));
    // Blanks count, so ab and a b differ.
    EXPECT_FALSE(AnsiSameText("ab", "a b"));
    // The empty text sorts before any other.
    EXPECT_LT(AnsiCompareText("", "a"), 0);
    EXPECT_GT(AnsiCompareText("b", ""), 0);
    EXPECT_EQ(AnsiCompareText("", ""), 0);

    // Separators of index entries keep their place; "10" sorts before "9".
    EXPECT_LT(AnsiCompareText(std::string(" ab\x01" "12"), std::string(" ab1\x01" "2")), 0);
    EXPECT_LT(AnsiCompareText(std::string(" x\x01" "10"), std::string(" x\x01" "9")), 0);
    // The 0x01 separator is not passed over.
    EXPECT_NE(AnsiCompareText(std::string("a\x01" "b"), "ab"), 0);

    // Latin-1 bytes compare as their letters.
    EXPECT_GT(AnsiCompareText("M\xFCller", "M\xE4ller"), 0);
    // A Latin-1 byte and the same letter in UTF-8 compare equal.
    EXPECT_EQ(AnsiCompareText("M\xFCller", "M\xC3\xBCller"), 0);
}

// Quotes the text and writes bytes below 0x20 and from 0x7F up as \xHH, so messages show control
// and multi-byte bytes exactly; the 8-byte buffer holds the four-character escape and its NUL.
std::string ToHexText(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        out += hex;
    }
    return out + "\"";
}

TEST(Text, SortKeysCompareAsTheCollation)
{
    // The fixed texts mix case, Latin-1 and UTF-8 spellings, separators, digits and bytes at the
    // edges of the byte ranges.
    std::vector<std::string> texts = {
        "", "a", "A", "\xC3\xA4", "\xE4", "ae", "Apfel", "\xC3\xA4pfel", "apfelbaum", "M\xC3\xBCller", "MUELLER",
        "Muller", "M\xFCller", "\xC3\x9F", "ss", "SS", "\xC2\xAD", "\xC2\xAD" "a", "a\x01" "b", "ab", "a\tb",
        "a b", " ab\x01" "12", " ab1\x01" "2", "10", "9", "P4711/15", "p4711/15", "\xFF", "\x80", "\xE2\x82\xAC",
        "\x7F", "z", "\xC3\x96l", "Oase"};
    // And random texts over letters that collate closely.
    std::mt19937 rng(5);
    // The modulus below, 13, must equal the number of pieces, or it reads past the array.
    const char* pieces[] = {"a", "A", "\xC3\xA4", "\xE4", "e", "s", "\xC3\x9F", " ", "-", "\x01", "\xC2\xAD", "1", "0"};
    for (int i = 0; i < 300; ++i) {
        std::string t;
        // Zero to four pieces each (rng() % 5), so empty texts occur too.
        for (int n = static_cast<int>(rng() % 5); n > 0; --n)
            t += pieces[rng() % 13];
        texts.push_back(t);
    }
    // Reduces a result to -1, 0 or 1, since only the sign of either comparison is defined.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    std::vector<TAnsiSortKey> keys;
    for (const std::string& t : texts)
        keys.emplace_back(t);
    // Every ordered pair, each text against itself included, must agree in sign between
    // TAnsiSortKey::Compare and AnsiCompareText; ASSERT stops at the first mismatch.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts.size(); ++j)
            ASSERT_EQ(sign(keys[i].Compare(keys[j])), sign(AnsiCompareText(texts[i], texts[j])))
                << ToHexText(texts[i]) << " against " << ToHexText(texts[j]);
}

TEST(Text, LettersAndDigitsCollateAsTheirCapitals)
{
    // Texts of ASCII letters and digits in both cases and of different lengths, where case folding
    // and digit order matter.
    std::vector<std::string> texts = {"", "0", "9", "10", "A", "a", "Z", "z", "PA00001", "pa00001", "PA0001", "PA00001A",
                                      "PZ99999", "UA00001", "P1", "PN", "Pn"};
    std::mt19937 rng(11);
    const std::string alphabet = "0159AaBbMmNnPpUuZz";
    for (int i = 0; i < 300; ++i) {
        std::string t;
        // Zero to five characters each (rng() % 6).
        for (int n = static_cast<int>(rng() % 6); n > 0; --n)
            t += alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const std::string& a : texts) {
        // Every such text must be accepted, and byte-wise comparison of the CollationCapitals
        // results must agree in sign with AnsiCompareText.
        ASSERT_TRUE(CollatesAsCapitals(a)) << a;
        for (const std::string& b : texts)
            ASSERT_EQ(sign(CollationCapitals(a).compare(CollationCapitals(b))), sign(AnsiCompareText(a, b)))
                << a << " against " << b;
    }
    // Texts with hyphen, blank, slash, control bytes or non-ASCII bytes are rejected.
    for (const char* other : {"P-1", "P 1", "P/1", "\xC4", "a\x01", "\xC3\xA4"})
        EXPECT_FALSE(CollatesAsCapitals(other)) << other;
}

TEST(Text, SharedCollatorComparesLatin1BytesAsAnsiCompareText)
{
    QCollator* here = &GermanCollator();
    // Repeated calls in one thread return the same collator.
    EXPECT_EQ(&GermanCollator(), here);
    QCollator* other = nullptr;
    // A call on another thread yields a different object; join ensures other is set before it is
    // read.
    std::thread([&other] { other = &GermanCollator(); }).join();
    EXPECT_NE(other, here);   // one per thread

    auto latin1 = [](const std::string& a, const std::string& b) {
        // Turns each byte string into collation text with Latin1CollationText over its length and
        // compares the results with this thread's collator.
        return GermanCollator().compare(Latin1CollationText(a.data(), a.size()), Latin1CollationText(b.data(), b.size()));
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const std::string texts[] = {"", "\xC4pfel", "Apfel", "apfelbaum", "M\xFCller", "MUELLER", "Muller", "\xDF", "ss",
                                 "a b", "ab", "P4711/15", "p4711/15", "\xD6l", "Oase", "z"};
    // For every pair the collator's sign matches AnsiCompareText's.
    for (const auto& a : texts)
        for (const auto& b : texts)
            EXPECT_EQ(sign(latin1(a, b)), sign(AnsiCompareText(a, b))) << ToHexText(a) << " against " << ToHexText(b);
    // Control characters are passed over, where AnsiCompareText keeps them.
    EXPECT_EQ(latin1("a\x01" "b", "ab"), 0);
    EXPECT_NE(AnsiCompareText("a\x01" "b", "ab"), 0);
}

TEST(Text, AsciiComparisons)
{
    // CompareText folds ASCII case only; with an equal prefix the longer text is greater.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("Code 128", "CODE 128"), 0);
    EXPECT_GT(CompareText("abc", "AB"), 0);
    EXPECT_TRUE(SameText("TzeScan", "TZESCAN"));
    // Only ASCII letters fold.
    EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84"));
    // CompareStr compares bytes exactly, so upper-case ASCII sorts before lower-case.
    EXPECT_GT(CompareStr("a", "B"), 0);
    EXPECT_LT(CompareStr("A", "a"), 0);
    EXPECT_EQ(CompareStr("x", "x"), 0);
}

TEST(Text, Integers)
{
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(4711), "4711");

    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Accepted: optional leading blanks, an optional sign and decimal digits within the 32-bit
    // range. Rejected: trailing blanks, any other trailing character, hex or dollar prefixes,
    // exponents, grouping points and overflow.
    const Case cases[] = {
        {"42", true, 42},
        {"+7", true, 7},
        {"-0", true, 0},
        {"   42", true, 42},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" ", false, 0},
        {"42 ", false, 0},
        {"4a", false, 0},
        {"1e3", false, 0},
        {"$10", false, 0},
        {"0x10", false, 0},
        {"1.000", false, 0},
    };
    for (const Case& c : cases) {
        // Starting at -99 shows that a failed parse leaves the output untouched.
        int32_t v = -99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    EXPECT_EQ(StrToInt("-12"), -12);
    // StrToIntDef returns the default only when the text fails to parse.
    EXPECT_EQ(StrToIntDef("x", 10), 10);
    EXPECT_EQ(StrToIntDef("999999", 10), 999999);
    try {
        StrToInt("M12");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message quotes the rejected text.
        EXPECT_EQ(e.Message(), "'M12' is not a valid integer value");
    }
}

TEST(Text, FloatsWithDecimalComma)
{
    struct Case {
        double value;
        const char* text;
    };
    // FloatToStr writes up to 15 significant digits with a decimal comma and no trailing zeros,
    // and switches to E notation for very large or small values. The 16-digit integer is rounded
    // to 15 digits and shown as E15.
    const Case general[] = {
        {0.0, "0"},          {1.5, "1,5"},       {-1.5, "-1,5"},
        {100.0, "100"},      {1e20, "1E20"},     {1.5e-7, "1,5E-7"},
        {0.00001, "0,00001"}, {1.0 / 3, "0,333333333333333"},
        {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1,23456789012346E15"},
    };
    for (const Case& c : general)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;

    EXPECT_EQ(FloatToStrF(3.14159, TFloatFormat::ffFixed, 15, 2), "3,14");
    EXPECT_EQ(FloatToStrF(3.0, TFloatFormat::ffFixed, 15, 2), "3,00");
    // -0.001 rounds to zero and prints without a minus sign.
    EXPECT_EQ(FloatToStrF(-0.001, TFloatFormat::ffFixed, 15, 2), "0,00");
    EXPECT_EQ(FloatToStrF(-2.5, TFloatFormat::ffFixed, 15, 1), "-2,5");
    // Halves round away from zero, also across a carry.
    EXPECT_EQ(FloatToStrF(2.5, TFloatFormat::ffFixed, 15, 0), "3");
    // 0.125 is exact in binary, so this is a true half and rounds up to 0,13.
    EXPECT_EQ(FloatToStrF(0.125, TFloatFormat::ffFixed, 15, 2), "0,13");
    EXPECT_EQ(FloatToStrF(0.006, TFloatFormat::ffFixed, 15, 2), "0,01");
    // The carry reaches the integer part: 9.999 gives 10,00.
    EXPECT_EQ(FloatToStrF(9.999, TFloatFormat::ffFixed, 15, 2), "10,00");
    EXPECT_EQ(FloatToStrF(0.0, TFloatFormat::ffFixed, 15, 2), "0,00");
    EXPECT_EQ(FloatToStrF(3.14159, TFloatFormat::ffGeneral, 4, 0), "3,142");
    // With ffGeneral, precision 4 gives four significant digits, and in E form the digits argument
    // 2 gives a two-digit exponent, E04.
    EXPECT_EQ(FloatToStrF(12345.0, TFloatFormat::ffGeneral, 4, 2), "1,235E04");
}

TEST(Text, ReplacingAndFormatting)
{
    // Only the first match is replaced unless rfReplaceAll is set.
    EXPECT_EQ(StringReplace("a.b.c", ".", ","), "a,b.c");
    EXPECT_EQ(StringReplace("a.b.c", ".", ",", rfReplaceAll), "a,b,c");
    // An empty pattern changes nothing.
    EXPECT_EQ(StringReplace("a.b.c", "", ","), "a.b.c");
    // Matches do not overlap: the search resumes after each replacement.
    EXPECT_EQ(StringReplace("abab", "ab", "x", rfReplaceAll), "xx");
    // rfIgnoreCase also folds non-ASCII letters.
    EXPECT_EQ(StringReplace("M\xC3\xBCller und M\xC3\x9CLLER", "m\xC3\xBCller", "X",
                            rfReplaceAll | rfIgnoreCase),
              "X und X");
    EXPECT_EQ(StringReplace("Abc abc", "ABC", "x", rfIgnoreCase), "x abc");
    EXPECT_EQ(StringReplace("nnnn/jj", "JJ", "14", rfIgnoreCase), "nnnn/14");

    // Format follows printf: %2d pads 5 to a blank and 5.
    EXPECT_EQ(Format("%s_%2d_%2d_%d", "/p/manual_", 2014, 5, 0), "/p/manual__2014_ 5_0");
    EXPECT_EQ(Format("%s - %s - %s", "a", "INFO", "b"), "a - INFO - b");
    EXPECT_EQ(Format("%s", ""), "");
}
