#pragma once
// Shared immutable texts: a TSharedText is an 8-byte handle into one table of
// texts that every holder of the same bytes shares. The data lists hold
// millions of texts with few distinct values (scanner ids, code types,
// barcodes), so each value is kept once.
//
// Texts enter the table and stay until the program ends (the table is
// bounded by the distinct values ever made). A text never changes once it is
// in the table, so reading through a handle needs no lock on any thread.
// Any thread may make texts at once with others: finding a text the table
// holds takes no lock, only a new text locks the table briefly. Equal texts
// have equal handles, whichever thread made them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace sharedtext {

inline uint64_t Load8(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint64_t Load4(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// What the table compares: a text of up to 15 bytes itself (its bytes and
// its length), a longer one by its hash (and then by its bytes).
struct TKey {
    uint64_t Low = 0;
    uint64_t High = 0; // the length in the top byte; 0xff for a long text

    static constexpr size_t MaxInline = 15;

    TKey() = default;
    explicit TKey(std::string_view text)
    {
        const char* p = text.data();
        const size_t n = text.size();
        if (n >= 8 && n <= MaxInline) {
            Low = Load8(p);
            High = (n > 8 ? Load8(p + n - 8) >> (8 * (16 - n)) : 0) | uint64_t(n) << 56;
        } else if (n >= 4 && n < 8) {
            Low = Load4(p) | Load4(p + n - 4) << (8 * (n - 4));
            High = uint64_t(n) << 56;
        } else if (n < 4) {
            Low = n == 0 ? 0
                         : uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 * (n / 2) |
                               uint64_t(uint8_t(p[n - 1])) << 8 * (n - 1);
            High = uint64_t(n) << 56;
        } else {
            Low = LongHash(text);
            High = uint64_t(0xff) << 56;
        }
    }

    bool Inline() const { return (High >> 56) != 0xff; }
    bool operator==(const TKey& other) const { return Low == other.Low && High == other.High; }
    uint64_t Hash() const
    {
        uint64_t h = (Low ^ 0x9e3779b97f4a7c15ull) * 0xff51afd7ed558ccdull;
        h ^= (High + (h >> 29)) * 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 32);
    }

    static uint64_t LongHash(std::string_view text)
    {
        constexpr uint64_t mul = 0xff51afd7ed558ccdull;
        uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
        const char* p = text.data();
        size_t n = text.size();
        for (; n >= 8; p += 8, n -= 8) {
            h = (h ^ Load8(p)) * mul;
            h ^= h >> 32;
        }
        if (n > 0)
            h = (h ^ (Load8(p + n - 8) >> (8 * (8 - n)))) * mul;
        h ^= h >> 29;
        return h;
    }
};

} // namespace sharedtext

class TSharedText {
public:
    TSharedText() = default;
    TSharedText(std::string_view text) : FText(Intern(text)) {}
    TSharedText(const std::string& text) : FText(Intern(text)) {}
    TSharedText(const char* text) : FText(Intern(text)) {}

    TSharedText& operator=(std::string_view text) { FText = Intern(text); return *this; }
    TSharedText& operator=(const std::string& text) { FText = Intern(text); return *this; }
    TSharedText& operator=(const char* text) { FText = Intern(text); return *this; }

    const std::string& str() const { return FText ? *FText : Empty(); }
    operator const std::string&() const { return str(); }

    bool empty() const { return !FText; }
    size_t size() const { return FText ? FText->size() : 0; }
    size_t length() const { return size(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    char operator[](size_t index) const { return str()[index]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    std::string substr(size_t pos = 0, size_t count = std::string::npos) const { return str().substr(pos, count); }
    template <class... A>
    size_t find(A&&... args) const { return str().find(std::forward<A>(args)...); }
    template <class... A>
    size_t rfind(A&&... args) const { return str().rfind(std::forward<A>(args)...); }
    template <class... A>
    int compare(A&&... args) const { return str().compare(std::forward<A>(args)...); }
    void clear() { FText = nullptr; }

    // Same handle, same text: one table holds every text.
    friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.FText == b.FText; }
    friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
    friend auto operator<=>(const TSharedText& a, const TSharedText& b) { return a.str() <=> b.str(); }
    friend auto operator<=>(const TSharedText& a, const std::string& b) { return a.str() <=> b; }
    friend auto operator<=>(const TSharedText& a, const char* b) { return a.str() <=> b; }

    friend std::string operator+(const TSharedText& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const std::string& a, const TSharedText& b) { return a + b.str(); }
    friend std::string operator+(const TSharedText& a, const char* b) { return a.str() + b; }
    friend std::string operator+(const char* a, const TSharedText& b) { return a + b.str(); }
    friend std::string operator+(const TSharedText& a, char b) { return a.str() + b; }
    friend std::string operator+(char a, const TSharedText& b) { return a + b.str(); }
    friend std::string operator+(const TSharedText& a, const TSharedText& b) { return a.str() + b.str(); }

    // The table's entry of text, made when it is new; nullptr for an empty text.
    static const std::string* Intern(std::string_view text);

private:
    friend class TSharedTextBatch;
    explicit TSharedText(const std::string* text) : FText(text) {}
    static const std::string& Empty();

    const std::string* FText = nullptr;
};

std::ostream& operator<<(std::ostream& out, const TSharedText& text);

// Makes many texts fast (a load makes millions): it remembers the texts it
// made last in a cache (16,384 entries, about 400 KB: room for the barcodes
// in use over a stretch of a file, which come back within it) and hands out
// their handles again without a look-up in the table. A text not in the cache
// is looked up as TSharedText does. A batch holds no lock; it belongs to one
// thread at a time, and several threads may each use their own at once.
class TSharedTextBatch {
public:
    TSharedTextBatch();
    ~TSharedTextBatch();
    TSharedTextBatch(const TSharedTextBatch&) = delete;
    TSharedTextBatch& operator=(const TSharedTextBatch&) = delete;

    [[gnu::always_inline]] TSharedText Make(std::string_view text)
    {
        if (text.empty())
            return {};
        const sharedtext::TKey key(text);
        const uint64_t hash = key.Hash();
        TEntry& entry = FRecent[hash & (Recent - 1)];
        if (entry.Text && entry.Key == key && (key.Inline() || *entry.Text == text))
            return TSharedText(entry.Text);
        entry.Key = key;
        entry.Text = Intern(text, key, hash);
        return TSharedText(entry.Text);
    }

private:
    static constexpr size_t Recent = 16384; // a power of 2
    struct TEntry {
        sharedtext::TKey Key;
        const std::string* Text = nullptr;
    };
    static const std::string* Intern(std::string_view text, const sharedtext::TKey& key, uint64_t hash);
    std::unique_ptr<TEntry[]> FRecent;
};

// Bytes the table takes from the heap (its texts, its index and the smaller
// indexes it outgrew, kept for readers that may still probe them), and the
// number of texts it holds.
size_t SharedTextBytes();
size_t SharedTextCount();
