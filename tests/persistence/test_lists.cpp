/*
 * Checks the item list of the persistent base: binary search with insertion points, walks forward
 * and backward that skip empty entries, deletion by predicate, copying, sorting and index errors.
 * Lists are built from numbers, where 0 stands for an empty entry. Each item's Number is its key.
 * TTestItem::Alive counts living items, so tests can see which items a list frees.
 */
#include "persistence/qelStreams.h"
#include "platform/Exceptions.h"
#include "tests/persistence/TestClasses.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A list of TTestItem with the given numbers (0 = an empty entry).
std::unique_ptr<TTestList> listOf(std::initializer_list<int> numbers)
{
    auto list = std::make_unique<TTestList>();
    for (int n : numbers)
        list->Add(n ? new TTestItem(n) : nullptr);
    return list;
}

int num(TObject* o)
{
    return o ? static_cast<TTestItem*>(o)->Number : 0;
}

std::vector<int> numbers(const TQelPersistent& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(num(l.Items(i)));
    return v;
}

TQelPersistent::KeyCompare keyIs(int key)
{
    // The result is the key minus the item's number, negative when the key lies before the item.
    // An empty entry counts as 0. For example, key 15 against item 10 gives 5, so the search moves
    // right.
    return [key](TObject* item, int) { return key - num(item); };
}

} // namespace

TEST(ListSearch, SearchIndexGivesPositionOrInsertionPoint)
{
    struct Case {
        std::initializer_list<int> list;
        int key;
        bool found;
        int index;
    };
    // On a miss the index is the insertion point: 15 in {10, 20} gives 1 and 55 in five items
    // gives 5. Starting the index at -7 shows that it is written even for an empty list.
    const Case cases[] = {
        {{}, 15, false, 0},
        {{10, 20}, 15, false, 1},
        {{10, 20}, 5, false, 0},
        {{10, 20}, 25, false, 2},
        {{10, 20}, 20, true, 1},
        {{10, 20}, 10, true, 0},
        {{10, 20, 30, 40, 50}, 35, false, 3},
        {{10, 20, 30, 40, 50}, 55, false, 5},
        {{10, 20, 30, 40, 50}, 50, true, 4},
        {{10}, 10, true, 0},
    };
    for (const auto& c : cases) {
        auto l = listOf(c.list);
        int index = -7;
        EXPECT_EQ(l->SearchIndex(keyIs(c.key), index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
        TObject* hit = l->Search(keyIs(c.key));
        EXPECT_EQ(num(hit), c.found ? c.key : 0) << c.key;
    }
}

TEST(ListWalks, ForEachBothWaysAndGrowingLists)
{
    auto l = listOf({1, 0, 3});
    std::vector<std::pair<int, int>> seen;
    // With false the walk runs from the last entry to the first, and the empty entry at index 1 is
    // never passed to the callback.
    l->ForEach([&](TObject* o, int i) { seen.emplace_back(num(o), i); }, false);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 2}, {1, 0}}));

    seen.clear();
    // The forward walk rereads Count as it goes. 1 is seen at count 3 and adds a 9, 3 is seen at
    // count 4 and adds another, and then both 9s at 3 and 4 are visited with no further adds.
    l->ForEach([&](TObject* o, int i) {
        seen.emplace_back(num(o), i);
        if (l->Count() < 5)
            l->Add(new TTestItem(9));
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {3, 2}, {9, 3}, {9, 4}}));
}

TEST(ListWalks, FirstThatAndLastThatSeeTheirOwnPositions)
{
    auto l = listOf({1, 2, 3, 4, 5, 6, 7});
    std::vector<int> positions;
    // Logs every index it is asked about. FirstThat stops at 2, and LastThat starts at 6 and stops
    // at 5, which gives 0, 1, 2, 6, 5.
    auto pred = [&](TObject* o, int i) {
        positions.push_back(i);
        EXPECT_EQ(num(o), i + 1);
        return i == 2 || i == 5;
    };
    EXPECT_EQ(num(l->FirstThat(pred)), 3);
    EXPECT_EQ(num(l->LastThat(pred)), 6);
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 6, 5}));
    EXPECT_EQ(l->FirstThat([](TObject*, int) { return false; }), nullptr);
}

TEST(ListWalks, DeleteWhereFreesMatchesAndSkipsEmptyEntries)
{
    const int before = TTestItem::Alive;
    auto l = listOf({1, 2, 0, 4, 6, 7});
    // Matching items are freed: of the five items only 1 and 7 stay alive. Empty entries never
    // reach the predicate, so even "true for all" leaves the 0 in place.
    l->DeleteWhere([](TObject* o, int) { return num(o) % 2 == 0; });
    EXPECT_EQ(numbers(*l), (std::vector<int>{1, 0, 7}));
    EXPECT_EQ(TTestItem::Alive, before + 2);
    l->DeleteWhere([](TObject*, int) { return true; });
    EXPECT_EQ(numbers(*l), (std::vector<int>{0}));
    EXPECT_EQ(TTestItem::Alive, before);
}

TEST(ListWalks, DeleteWhereGivesIndexesAfterEarlierDeletionsAndStopsCleanlyOnARaise)
{
    const int before = TTestItem::Alive;
    auto l = listOf({2, 1, 0, 4, 3, 6, 5});
    std::vector<std::pair<int, int>> seen; // number, index
    // Each index is the one after earlier deletions. 2 is deleted at 0, so 1 is seen at 0, the
    // empty entry sits at 1 unseen, 4 is deleted at 2, and so on.
    l->DeleteWhere([&](TObject* o, int index) {
        seen.emplace_back(num(o), index);
        return num(o) % 2 == 0;
    });
    // Each item at the index it has once the earlier matches are gone.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}, {4, 2}, {3, 2}, {6, 3}, {5, 3}}));
    EXPECT_EQ(numbers(*l), (std::vector<int>{1, 0, 3, 5}));

    auto r = listOf({2, 1, 4, 7, 6, 8});
    // The throw at 7 leaves 2 and 4 already deleted, while 6 and 8, which also match, stay because
    // the walk never reaches them.
    EXPECT_THROW(r->DeleteWhere([](TObject* o, int) {
        if (num(o) == 7)
            throw Exception("kaputt");
        return num(o) % 2 == 0;
    }),
                 Exception);
    // The matches before the raise are gone, the rest is untouched.
    EXPECT_EQ(numbers(*r), (std::vector<int>{1, 7, 6, 8}));
    // Freeing both lists brings Alive back to its start, so the lists free the items they still
    // hold.
    l.reset();
    r.reset();
    EXPECT_EQ(TTestItem::Alive, before);
}

TEST(ListWalks, CopyToSharesItems)
{
    auto src = listOf({1, 0, 2});
    auto dst = listOf({5});
    // src's non-empty entries are appended after dst's own 5, and src keeps its entries.
    src->CopyTo(dst.get(), false);
    EXPECT_EQ(numbers(*dst), (std::vector<int>{5, 1, 2}));
    EXPECT_EQ(numbers(*src), (std::vector<int>{1, 0, 2}));
    TTestList shared;
    src->CopyTo(&shared, true);
    EXPECT_EQ(shared.Items(0), src->Items(0));
    shared.Clear();
    // dst shares two of src's items: drop them before it is freed.
    dst->Delete(2);
    dst->Delete(1);
    src->CopyTo(nullptr, true);
}

TEST(ListSort, OrdersAndLeavesEqualItemsAsTheProcedureDoes)
{
    auto l = listOf({5, 3, 9, 1, 7, 3, 8});
    // The comparison returns a difference, negative, zero or positive, like the sorting procedure
    // expects.
    l->Sort([](TObject* a, TObject* b) { return num(a) - num(b); });
    EXPECT_EQ(numbers(*l), (std::vector<int>{1, 3, 3, 5, 7, 8, 9}));

    // Two equal items: I and J meet at the pivot and swap them.
    auto two = std::make_unique<TTestList>();
    auto* a = new TTestItem(1, "a");
    auto* b = new TTestItem(1, "b");
    two->Add(a);
    two->Add(b);
    // The sort is not stable. Two equal items come out swapped.
    two->Sort([](TObject* x, TObject* y) { return num(x) - num(y); });
    EXPECT_EQ(two->Items(0), b);
    EXPECT_EQ(two->Items(1), a);

    // Equal keys in a larger list: the order this quicksort leaves.
    auto eq = std::make_unique<TTestList>();
    const char* tags[] = {"a", "b", "c", "d", "e"};
    // Keys 2, 1, 2, 1, 2 tagged a to e end as d, b, e, a, c; the test pins this exact order.
    const int keys[] = {2, 1, 2, 1, 2};
    for (int i = 0; i < 5; ++i)
        eq->Add(new TTestItem(keys[i], tags[i]));
    eq->Sort([](TObject* x, TObject* y) { return num(x) - num(y); });
    std::string order;
    for (int i = 0; i < 5; ++i)
        order += eq->ItemAs<TTestItem>(i)->Text;
    EXPECT_EQ(order, "dbeac");
}

TEST(ListBase, IndexErrorsAndPlainOperations)
{
    auto l = listOf({1, 2});
    // Bounds are checked at both ends, and the message carries the rejected index.
    EXPECT_THROW(l->Items(2), EListError);
    EXPECT_THROW(l->Delete(-1), EListError);
    try {
        l->Items(5);
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    TObject* first = l->Items(0);
    // Remove gives back the former position and leaves the item alive, so the test frees it
    // itself.
    EXPECT_EQ(l->Remove(first), 0);
    delete first;
    EXPECT_EQ(numbers(*l), (std::vector<int>{2}));
}
