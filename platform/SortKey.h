#pragma once
// The German comparison of AnsiCompareText for code that sorts many texts:
// its collator, and collation keys (a key costs about one comparison to make,
// and comparing two keys is a byte comparison).

#include <QCollator>
#include <QString>

#include <cstddef>
#include <string>

// The German, case-insensitive collator behind AnsiCompareText and
// TAnsiSortKey. Each thread has its own, made on first use (making one is
// costly, and a collator is not thread-safe): use it on the calling thread
// only, and leave its settings as they are.
QCollator& GermanCollator();

// Raw single-byte text (a dBase field's bytes) for GermanCollator(): each byte
// is its ISO-8859-1 letter, nothing else is mapped. The collator passes over
// control characters here, unlike AnsiCompareText, so a key made of parts
// with a separator between them compares part by part to keep the separator's
// place.
inline QString Latin1CollationText(const char* bytes, size_t count)
{
    return QString::fromLatin1(bytes, static_cast<qsizetype>(count));
}

// True when text holds ASCII letters and digits only. Such texts compare under
// GermanCollator() as their capitals compare byte by byte (digits before
// letters, a shorter text before a longer one it begins), which costs far less
// than a collation key.
inline bool CollatesAsCapitals(const std::string& text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// The capitals of such a text, for comparing as above.
inline std::string CollationCapitals(const std::string& text)
{
    std::string capitals = text;
    for (char& c : capitals)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    return capitals;
}

class TAnsiSortKey {
public:
    // On the thread that compares the keys (each thread has its own collator).
    explicit TAnsiSortKey(const std::string& text);

    // Negative, 0 or positive, with the sign AnsiCompareText gives for the two texts.
    int Compare(const TAnsiSortKey& other) const
    {
        if (FEmpty || other.FEmpty)
            return FEmpty == other.FEmpty ? 0 : (FEmpty ? -1 : 1);
        return FKey.compare(other.FKey);
    }

private:
    // The collator puts an empty text before every other one, even one that
    // collates as nothing; its key alone would not.
    bool FEmpty;
    QCollatorSortKey FKey;
};
