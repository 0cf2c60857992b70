#pragma once
// Shared immutable texts: a TSharedText is an 8-byte handle into one table of
// texts that every holder of the same bytes shares. The data lists hold
// millions of texts with few distinct values (scanner ids, code types,
// barcodes), so each value is kept once.
//
// Texts enter the table and stay until the program ends (the table is
// bounded by the distinct values ever made). A text never changes once it is
// in the table, so reading through a handle needs no lock on any thread;
// making a text locks the table, or runs inside a TSharedTextBatch that holds
// the lock for many texts. Equal texts have equal handles.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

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

// Makes many texts under one lock of the table (a load makes millions): the
// table is locked from construction to destruction, so a batch lives only as
// long as the loop that makes its texts. It remembers the last text of each
// slot (a field of a class, say) and hands out its handle again without a
// lookup when the bytes are equal. Texts made outside the batch on the same
// thread meanwhile are fine; other threads wait for the batch to end.
class TSharedTextBatch {
public:
    static constexpr unsigned Slots = 8;

    TSharedTextBatch();
    ~TSharedTextBatch();
    TSharedTextBatch(const TSharedTextBatch&) = delete;
    TSharedTextBatch& operator=(const TSharedTextBatch&) = delete;

    // The text of the bytes; slot < Slots.
    TSharedText Make(std::string_view text, unsigned slot)
    {
        if (text.empty())
            return {};
        const std::string* last = FLast[slot];
        if (last && last->size() == text.size() &&
            std::char_traits<char>::compare(last->data(), text.data(), text.size()) == 0)
            return TSharedText(last);
        last = InternLocked(text);
        FLast[slot] = last;
        return TSharedText(last);
    }

private:
    static const std::string* InternLocked(std::string_view text);
    const std::string* FLast[Slots] = {};
};

// Bytes the table takes from the heap (its texts and its index), and the
// number of texts it holds.
size_t SharedTextBytes();
size_t SharedTextCount();
