/*
 * Keeps each entry as a text and a 64-bit number in one vector, with sorted mode as a flag. Add,
 * AddObject, Find and IndexOf consult the flag, while Insert, InsertObject and SetString refuse to
 * run under it. Sorting reorders entries through CustomSort. SetSorted calls it before raising the
 * flag because CustomSort returns at once on a sorted list. SetText splits its input into lines
 * and feeds each through Add, so a sorted list's duplicate rule also applies to loaded text, and
 * index-taking accessors raise EListError through CheckIndex.
 */
#include "platform/StringList.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"

#include <algorithm>
#include <numeric>

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
}

// Checks no bounds. AddObject passes Count() or a position from Find, and InsertObject checks
// 0..Count() first.
void TStringList::InsertItem(int index, const std::string& text, int64_t object)
{
    FItems.insert(FItems.begin() + index, Item{text, object});
}

int TStringList::Add(const std::string& text)
{
    return AddObject(text, 0);
}

int TStringList::AddObject(const std::string& text, int64_t object)
{
    int index = Count();
    // In a sorted list, Find leaves index at the first entry not below text. A duplicate kept
    // under dupAccept therefore goes before the equal entries already held. An unsorted list
    // always appends at Count().
    if (FSorted && Find(text, index)) {
        if (FDuplicates == TDuplicates::dupIgnore)
            return index;
        if (FDuplicates == TDuplicates::dupError)
            throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, text, object);
    return index;
}

void TStringList::Insert(int index, const std::string& text)
{
    InsertObject(index, text, 0);
}

void TStringList::InsertObject(int index, const std::string& text, int64_t object)
{
    if (FSorted)
        throw EListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        throw EListError::IndexOutOfBounds(index);
    InsertItem(index, text, object);
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

void TStringList::Clear()
{
    FItems.clear();
}

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].text;
}

void TStringList::SetString(int index, const std::string& text)
{
    if (FSorted)
        throw EListError("Operation not allowed on sorted list");
    CheckIndex(index);
    FItems[static_cast<size_t>(index)].text = text;
}

int64_t TStringList::Objects(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].object;
}

void TStringList::SetObject(int index, int64_t object)
{
    CheckIndex(index);
    FItems[static_cast<size_t>(index)].object = object;
}

int TStringList::IndexOf(const std::string& text) const
{
    if (FSorted) {
        int index = -1;
        return Find(text, index) ? index : -1;
    }
    // Uses the same case-insensitive collation as Find, so the result on an unsorted list is the
    // first equal entry by position.
    for (int i = 0; i < Count(); ++i)
        if (AnsiCompareText(FItems[static_cast<size_t>(i)].text, text) == 0)
            return i;
    return -1;
}

int TStringList::IndexOfObject(int64_t object) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].object == object)
            return i;
    return -1;
}

bool TStringList::Find(const std::string& text, int& index) const
{
    // First position whose text is not below the one searched.
    int lo = 0;
    // Binary search that keeps moving left after a hit, so index ends at the first of several
    // equal entries. For a, b, b, c and "b" it ends at 1; for "bb" it ends at 3. It is only
    // meaningful when entries are in AnsiCompareText order.
    int hi = Count();
    bool found = false;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = AnsiCompareText(FItems[static_cast<size_t>(mid)].text, text);
        if (c < 0) {
            lo = mid + 1;
        } else {
            if (c == 0)
                found = true;
            hi = mid;
        }
    }
    index = lo;
    return found;
}

std::string TStringList::Text() const
{
    std::string out;
    for (const Item& item : FItems) {
        out += item.text;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A CR directly followed by LF counts as one break. So "a" CR LF "b" LF gives "a" and "b",
    // with start at the end and no trailing entry. "a" LF LF "b" gives "a", an empty line and "b".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    Clear();
    // Lines go through Add, so on a sorted list they are placed in order and duplicates follow
    // FDuplicates.
    for (const std::string& line : lines)
        Add(line);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == FSorted)
        return;
    // Sort must run before FSorted is set, because CustomSort returns at once on a list already
    // marked sorted.
    if (sorted)
        Sort();
    FSorted = sorted;
}

void TStringList::Sort()
{
    CustomSort([](const TStringList& list, int a, int b) {
        return AnsiCompareText(list.FItems[static_cast<size_t>(a)].text,
                               list.FItems[static_cast<size_t>(b)].text);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    if (FSorted || Count() < 2)
        return;
    // The comparison sees the list as it was; the new order is applied afterwards.
    std::vector<int> order(FItems.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(FItems.size());
    // order is a permutation of 0..Count()-1, so each item is moved out exactly once and none is
    // lost or doubled.
    for (int i : order)
        sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
    FItems = std::move(sorted);
}
