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
