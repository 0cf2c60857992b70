#pragma once
// Collation keys for sorting many texts by the German comparison of
// AnsiCompareText: a key costs about one comparison to make, and comparing two
// keys is a byte comparison.

#include <QCollator>

#include <string>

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
