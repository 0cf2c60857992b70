/*
 * Exercises TStringList, a list of strings that each carry an integer object. The tests cover
 * adding, inserting, deleting and searching entries, index-range errors, conversion to and from
 * line-broken text, sorted lists with their duplicate rules, and custom sorting. Two helpers read
 * a list back as a vector and turn an EListError into its message, so each check compares plain
 * values. Searches by text ignore case throughout.
 */
#include "platform/Exceptions.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the entries through Count and operator[] so a whole list can be compared in one
// EXPECT_EQ; an empty list gives an empty vector.
std::vector<std::string> Entries(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

// Returns the message of the EListError that f throws, or "no exception" when f returns normally;
// any other exception type passes through to the test framework.
template <typename F>
std::string ListError(F f)
{
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return "no exception";
}

} // namespace

TEST(StringList, EntriesWithNumbers)
{
    TStringList staff;
    // AddObject returns the new entry's index; on an unsorted list that is 0, 1, 2, ... in call
    // order.
    EXPECT_EQ(staff.AddObject("M\xC3\xBCller", 4711), 0);
    EXPECT_EQ(staff.AddObject("Schmidt", 12), 1);
    EXPECT_EQ(staff.AddObject("Ohne Name (7)", 7), 2);
    // A second entry with number 4711, so IndexOfObject must pick the lower index.
    EXPECT_EQ(staff.AddObject("Zweiter", 4711), 3);
    // Add stores object 0, as Objects(4) confirms.
    EXPECT_EQ(staff.Add("ohne Nummer"), 4);
    EXPECT_EQ(staff.Count(), 5);
    EXPECT_EQ(staff.Strings(1), "Schmidt");
    EXPECT_EQ(staff.Objects(0), 4711);
    EXPECT_EQ(staff.Objects(4), 0);

    // Names are found without regard to case, umlauts included; numbers by the first entry.
    EXPECT_EQ(staff.IndexOf("m\xC3\x9CLLER"), 0);
    // Putting a plain ASCII letter in place of the multi-byte one gives -1: the search folds case
    // but does not treat those letters as equal.
    EXPECT_EQ(staff.IndexOf("Muller"), -1);
    EXPECT_EQ(staff.IndexOf(""), -1);
    EXPECT_EQ(staff.IndexOfObject(4711), 0);
    EXPECT_EQ(staff.IndexOfObject(99), -1);

    // Deleting index 0 shifts later entries down by one, so the second 4711 entry moves from 3 to
    // 2.
    staff.Delete(0);
    EXPECT_EQ(staff.IndexOfObject(4711), 2);
    staff.Insert(0, "Erster");
    // After the Insert the list holds 5 entries, and index 5 equals Count, which appends: Insert
    // accepts indices up to Count inclusive.
    staff.InsertObject(5, "Letzter", -1);
    EXPECT_EQ(Entries(staff), (std::vector<std::string>{"Erster", "Schmidt", "Ohne Name (7)",
                                                        "Zweiter", "ohne Nummer", "Letzter"}));
    EXPECT_EQ(staff.Objects(5), -1);
    staff.SetString(0, "Anfang");
    staff.SetObject(0, 3);
    // Exchange swaps text and object together: ("Anfang", 3) moves from 0 to 1 with both parts.
    staff.Exchange(0, 1);
    EXPECT_EQ(staff[1], "Anfang");
    EXPECT_EQ(staff.Objects(1), 3);
    staff.Clear();
    EXPECT_EQ(staff.Count(), 0);
}

// Each accessor and mutator checks its index and raises EListError naming the bad index; Insert
// allows up to Count. None of the failed calls changes the list, as the final Count shows.
TEST(StringList, IndexErrors)
{
    TStringList list;
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(ListError([&] { (void)list.Strings(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ListError([&] { (void)list[-1]; }), "List index out of bounds (-1)");
    EXPECT_EQ(ListError([&] { (void)list.Objects(5); }), "List index out of bounds (5)");
    EXPECT_EQ(ListError([&] { list.Delete(2); }), "List index out of bounds (2)");
    // Index 2 (equal to Count) would append, so 3 is the first index Insert rejects.
    EXPECT_EQ(ListError([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
    EXPECT_EQ(ListError([&] { list.SetObject(-1, 0); }), "List index out of bounds (-1)");
    // The message names the offending index, here the second argument.
    EXPECT_EQ(ListError([&] { list.Exchange(0, 2); }), "List index out of bounds (2)");
    EXPECT_EQ(list.Count(), 2);
}

TEST(StringList, TextWithLineBreaks)
{
    TStringList list;
    // An empty list gives empty text, with no break.
    EXPECT_EQ(list.Text(), "");
    list.Add("A");
    list.Add("B");
    // Every entry, the last one included, ends with CR LF.
    EXPECT_EQ(list.Text(), "A\r\nB\r\n");

    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // SetText breaks at CR LF, a lone LF or a lone CR. A final break adds no empty entry, a blank
    // line between breaks does, a text of one break gives one empty entry and an empty text gives
    // none.
    const Case cases[] = {
        {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"one", {"one"}},
        {"\r\n", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Each SetText replaces the previous content, so the cases do not accumulate.
        list.SetText(c.text);
        EXPECT_EQ(Entries(list), c.lines) << testing::PrintToString(c.text);
    }
    list.SetText("x\r\ny");
    // Entries created by SetText carry object 0.
    EXPECT_EQ(list.Objects(1), 0);
}

TEST(StringList, SortedListsKeepTheirOrder)
{
    TStringList list;
    list.Add("Zander");
    list.Add("\xC3\xA4pfel");
    list.Add("Muster");
    // Turning Sorted on reorders the existing entries at once by the case-insensitive collation.
    list.SetSorted(true);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"\xC3\xA4pfel", "Muster", "Zander"}));
    // Add on a sorted list inserts at the collation position and returns that index, here 1.
    EXPECT_EQ(list.Add("M\xC3\xBCller"), 1);
    // Apfel goes to 0, shifting every other entry up by one, so Muster is now at 3 and Zander at
    // 4.
    EXPECT_EQ(list.AddObject("Apfel", 5), 0);

    int index = -1;
    // Find searches the sorted order: on a hit it sets index to the match and returns true,
    // ignoring case.
    EXPECT_TRUE(list.Find("MUSTER", index));
    EXPECT_EQ(index, 3);
    // On a miss it returns false and sets index to the insertion point: N falls after Muster and
    // before Zander, at 4.
    EXPECT_FALSE(list.Find("N", index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(list.IndexOf("zander"), 4);
    EXPECT_EQ(list.IndexOf("Y"), -1);

    // Equal texts: refused quietly, refused with an error, or accepted.
    EXPECT_EQ(list.Add("muster"), 3);
    EXPECT_EQ(list.Count(), 5);
    list.SetDuplicates(TDuplicates::dupError);
    // dupError raises instead and adds nothing.
    EXPECT_EQ(ListError([&] { list.Add("MUSTER"); }), "String list does not allow duplicates");
    list.SetDuplicates(TDuplicates::dupAccept);
    // dupAccept stores the equal text; Add returns 3 and Count grows to 6.
    EXPECT_EQ(list.Add("MUSTER"), 3);
    EXPECT_EQ(list.Count(), 6);

    // Positional changes could break the order, so Insert and SetString raise on a sorted list.
    EXPECT_EQ(ListError([&] { list.Insert(0, "x"); }), "Operation not allowed on sorted list");
    EXPECT_EQ(ListError([&] { list.SetString(0, "x"); }), "Operation not allowed on sorted list");
}

TEST(StringList, IndexEntriesOrderByValueThenRecordText)
{
    // Entries of the form " " + value + 0x01 + record number.
    TStringList list;
    // The expected order shows the 0x01 separator sorting before digits and letters, so the
    // shorter value comes first. Values equal apart from case are ordered by record number
    // compared as text, so 10 comes before 3 and 9.
    list.SetSorted(true);
    for (const char* e : {" abc\x01" "9", " abc\x01" "10", " ab1\x01" "2", " ab\x01" "12",
                          " ABC\x01" "3"})
        list.Add(e);
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{" ab\x01" "12", " ab1\x01" "2", " abc\x01" "10",
                                        " ABC\x01" "3", " abc\x01" "9"}));
    // The same record twice is refused; different records never compare equal.
    EXPECT_EQ(list.Add(" abc\x01" "9"), 4);
    EXPECT_EQ(list.Count(), 5);
}

TEST(StringList, CustomOrder)
{
    TStringList list;
    for (const char* s : {"b", "c", "a", "B"})
        list.Add(s);
    // CustomSort passes the list and two indices to the comparer. Swapping the operands of the
    // byte-wise CompareStr gives descending order, and upper-case ASCII bytes sort below
    // lower-case ones, so B ends last.
    list.CustomSort([](const TStringList& l, int a, int b) { return CompareStr(l[b], l[a]); });
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"c", "b", "a", "B"}));
    // Equal texts keep their order.
    list.Sort();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b", "B", "c"}));

    // A sorted list is not reordered, as in the run-time.
    list.SetSorted(true);
    // With Sorted set, CustomSort leaves the entries where they are.
    list.CustomSort([](const TStringList& l, int a, int b) { return CompareStr(l[b], l[a]); });
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b", "B", "c"}));
}
