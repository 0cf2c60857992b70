#pragma once
// The platform's string list: texts with one integer attached to each entry
// (the run-time's object slot used as a number). Names are compared with the
// German, case-insensitive AnsiCompareText, unsorted lists by a linear walk,
// sorted ones by binary search. Not thread-safe; a plain value type.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a sorted list does with a text that compares equal to one it holds.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Order of two entries given by index: negative, 0 or positive.
using TStringListSortCompare = std::function<int(const TStringList& list, int index1, int index2)>;

class TStringList {
public:
    // Both return the entry's index. In a sorted list the text goes to its
    // place; an equal text is refused by dupIgnore (the index of the one held
    // is returned) or dupError (EListError).
    int Add(const std::string& text);
    int AddObject(const std::string& text, int64_t object);
    // Index 0 .. Count(); EListError on a sorted list.
    void Insert(int index, const std::string& text);
    void InsertObject(int index, const std::string& text, int64_t object);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index errors raise EListError "List index out of bounds (%d)".
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void SetString(int index, const std::string& text); // EListError on a sorted list
    int64_t Objects(int index) const;
    void SetObject(int index, int64_t object);

    // First entry whose text equals by AnsiCompareText, -1 when none.
    int IndexOf(const std::string& text) const;
    // First entry with this number, -1 when none.
    int IndexOfObject(int64_t object) const;
    // Sorted lists: whether an equal text is held, and index := its position
    // or the position where it would go.
    bool Find(const std::string& text, int& index) const;

    // Each entry followed by CR LF.
    std::string Text() const;
    // Replaces the entries by the lines of text, split at CR LF, LF or CR; a
    // line break at the end adds no empty entry. Numbers become 0.
    void SetText(const std::string& text);

    bool Sorted() const { return FSorted; }
    // Switching on sorts the entries.
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }

    // By AnsiCompareText; entries that compare equal keep their order.
    // As in the run-time, both do nothing on a list that is Sorted (switch
    // Sorted off first to reorder one).
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);

private:
    struct Item {
        std::string text;
        int64_t object = 0;
    };
    void CheckIndex(int index) const;
    void InsertItem(int index, const std::string& text, int64_t object);

    std::vector<Item> FItems;
    bool FSorted = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};
