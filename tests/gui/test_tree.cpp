/*
 * Tests TVirtualStringTree, a Qt item view driven by a list of nodes. Nodes are added and deleted
 * through the tree, and texts and colours come from event callbacks only when cells are painted. A
 * model presents the nodes as rows to Qt's view, selection model and accessibility layer. TreeHost
 * builds a tree over a vector of row numbers, with each node's Data pointing into it, so a test
 * can read a node's identity back after deletions and sorts. Many tests attach
 * QAbstractItemModelTester in fatal mode to check the model's change signals while nodes are
 * deleted, added or sorted. The tests compare the node walk, the Index fields, the selection and
 * the model's rows against expected lists.
 */
#include "platform/Text.h"
#include "platform/gui/VirtualTrees.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// A tree over a vector of row texts "r<i>c<column>"; a node's data is a
// pointer to its row number.
struct TreeHost {
    std::vector<int> rows; // outlives the window, whose closing may still ask for texts
    int getTextCalls = 0;
    QWidget window;
    TVirtualStringTree* tree = new TVirtualStringTree(&window);

    explicit TreeHost(int count, int columns = 3)
    {
        window.resize(400, 300);
        tree->setGeometry(0, 0, 400, 300);
        tree->SetDefaultText("");
        tree->Header().SetOptions(tree->Header().Options() | hoVisible);
        for (int c = 0; c < columns; ++c) {
            TVirtualTreeColumn& col = tree->Header().Columns().Add();
            col.SetText("Spalte " + std::to_string(c));
            col.SetWidth(100);
        }
        // Every call is counted, so a test can tell how many texts the tree asked for; the text
        // names the node's row number and the column.
        tree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode node, TColumnIndex column, TVSTTextType, std::string& text) {
            ++getTextCalls;
            text = "r" + std::to_string(*static_cast<int*>(node->Data)) + "c" + std::to_string(column);
        };
        // Extra room for 100 more rows keeps push_back in Add from reallocating, which would leave
        // every node's Data pointing at freed memory; the tests add only a few rows beyond count.
        rows.reserve(static_cast<size_t>(count) + 100);
        tree->BeginUpdate();
        for (int i = 0; i < count; ++i)
            Add();
        tree->EndUpdate();
    }
    PVirtualNode Add()
    {
        // The new row number is the vector's size, so rows added later keep counting upward after
        // deletions and Clear.
        rows.push_back(static_cast<int>(rows.size()));
        return tree->AddChild(nullptr, &rows.back());
    }
    // Walks from the first node, so position is the node's current place in the list, not its row
    // number; past the end it gives nullptr.
    PVirtualNode Node(int position)
    {
        PVirtualNode n = tree->GetFirst();
        while (position-- > 0 && n)
            n = tree->GetNext(n);
        return n;
    }
    int Row(PVirtualNode n) { return *static_cast<int*>(n->Data); }
    std::vector<int> Order()
    {
        std::vector<int> out;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            out.push_back(Row(n));
        return out;
    }
    std::vector<uint32_t> Indexes()
    {
        std::vector<uint32_t> out;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            out.push_back(n->Index);
        return out;
    }
    // Centre of the cell's display rectangle in viewport coordinates, where mouse clicks are sent.
    QPoint CellCenter(PVirtualNode n, TColumnIndex c) { return tree->GetDisplayRect(n, c).center(); }
    void Click(PVirtualNode n, TColumnIndex c, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, CellCenter(n, c));
    }
};

// Rows as Qt's selection model sees them, sorted so they can be compared with expected lists.
std::vector<int> SelectedRowsOfView(TBaseVirtualTree* tree)
{
    std::vector<int> out;
    for (const QModelIndex& i : tree->selectionModel()->selectedRows())
        out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(VirtualTree, NodesKeepTheirIndexesAsDeletionAsks)
{
    TreeHost h(5);
    // Fatal mode stops the test at the first inconsistent signal the model sends while the tree
    // changes below.
    QAbstractItemModelTester tester(h.tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(h.tree->RootNodeCount(), 5u);
    EXPECT_EQ(h.Indexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // DeleteNode with false leaves the other nodes' indexes alone, so a gap remains where 1 was.
    h.tree->DeleteNode(h.Node(1), false);
    EXPECT_EQ(h.Indexes(), (std::vector<uint32_t>{0, 2, 3, 4}));
    // With true, the nodes behind are renumbered from the deleted node's index: Node(2) holds
    // Index 3, so the last node drops from 4 to 3.
    h.tree->DeleteNode(h.Node(2), true);
    EXPECT_EQ(h.Order(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(h.Indexes(), (std::vector<uint32_t>{0, 2, 3})) << "the nodes behind count on from the deleted node's index";
    PVirtualNode added = h.Add();
    // Three nodes remain before the add, so the new node gets Index 3.
    EXPECT_EQ(added->Index, 3u) << "a new node takes the number of nodes as its index";
    EXPECT_EQ(h.tree->model()->rowCount(), 4);
    EXPECT_EQ(h.tree->GetPreviousVisible(h.tree->GetFirst()), nullptr);
    EXPECT_EQ(h.tree->GetNextVisible(h.tree->GetLast()), nullptr);
    h.tree->Clear();
    EXPECT_EQ(h.tree->RootNodeCount(), 0u);
    EXPECT_EQ(h.tree->GetFirst(), nullptr);
}

TEST(VirtualTree, NodesMadeAfterDeletionsStartFreshAndKeepTheListInOrder)
{
    // More nodes than one block of the tree's node store holds.
    TreeHost h(5000);
    QAbstractItemModelTester tester(h.tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<int> expected = h.Order();
    PVirtualNode marked = h.Node(4100);
    // The node to be deleted carries a check box, a check mark and the selection, so new nodes
    // made later can be checked for leftovers of it.
    h.tree->SetCheckType(marked, ctCheckBox);
    h.tree->SetCheckState(marked, csCheckedNormal);
    h.tree->SetSelected(marked, true);
    // Deletions inside and outside an update bracket, then new nodes in their places.
    h.tree->DeleteNode(marked);
    expected.erase(expected.begin() + 4100);
    h.tree->BeginUpdate();
    // Each position is taken in the list as it stands after the previous deletion, and expected is
    // erased at the same position to stay in step.
    for (int position : {4500, 10, 0, 4095})
        h.tree->DeleteNode(h.Node(position)), expected.erase(expected.begin() + position);
    h.tree->EndUpdate();
    for (int i = 0; i < 7; ++i) {
        PVirtualNode added = h.Add();
        expected.push_back(h.Row(added));
        // Each new node's Index is the node count minus one, so it numbers after all the others.
        EXPECT_EQ(added->Index, h.tree->RootNodeCount() - 1);
        EXPECT_EQ(added->CheckType, ctNone);
        EXPECT_EQ(added->CheckState, csUncheckedNormal);
        EXPECT_FALSE(h.tree->Selected(added));
    }
    EXPECT_EQ(h.tree->SelectedCount(), 0u);
    EXPECT_EQ(h.Order(), expected);
    EXPECT_EQ(h.tree->model()->rowCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(h.Row(h.tree->GetLast()), expected.back());
    EXPECT_EQ(h.tree->GetNextVisible(h.tree->GetLast()), nullptr);

    h.tree->Clear();
    EXPECT_EQ(h.tree->GetFirst(), nullptr);
    for (int i = 0; i < 3; ++i)
        h.Add();
    // After Clear the indexes start again at 0, while the row numbers keep rising.
    EXPECT_EQ(h.Indexes(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(h.tree->model()->rowCount(), 3);
}

TEST(VirtualTree, WalksInsideAnUpdateSkipTheNodesDeletedThere)
{
    TreeHost h(3000);
    QAbstractItemModelTester tester(h.tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    h.tree->SetTreeOptions(toMultiSelect | toFullRowSelect);
    std::vector<int> expected = h.Order();
    // All four selected rows are deleted below, so no selection survives the deletions.
    for (int row : {5, 6, 1500, 2999})
        h.tree->SetSelected(h.Node(row), true);
    // Walks from the last node with GetPrevious but builds the list in forward order, so it can be
    // compared with the forward walk.
    auto backwards = [&]() {
        std::vector<int> out;
        for (PVirtualNode n = h.tree->GetLast(); n; n = h.tree->GetPrevious(n))
            out.insert(out.begin(), h.Row(n));
        return out;
    };
    auto selected = [&]() {
        std::vector<int> out;
        for (PVirtualNode n = h.tree->GetFirstSelected(); n; n = h.tree->GetNextSelected(n))
            out.push_back(h.Row(n));
        return out;
    };
    h.tree->BeginUpdate();
    // The first and the last nodes, long runs, single ones, a selected one.
    auto erase = [&](int row) {
        // The node is found by row number, since positions shift with every deletion.
        PVirtualNode n = h.tree->GetFirst();
        while (h.Row(n) != row)
            n = h.tree->GetNext(n);
        // Even rows renumber the nodes behind them and odd rows do not, so both kinds of deletion
        // are mixed.
        h.tree->DeleteNode(n, row % 2 == 0);
        expected.erase(std::find(expected.begin(), expected.end(), row));
    };
    for (int row = 0; row < 40; ++row)
        erase(row);
    // Every other row from 2999 down to 2001.
    for (int row = 2999; row > 2000; row -= 2)
        erase(row);
    for (int row = 100; row < 1900; ++row)
        if (row % 97 != 0)
            erase(row);
    // Forward and backward walks inside the bracket already skip all deleted nodes; the model's
    // row count is checked only after EndUpdate.
    EXPECT_EQ(h.Order(), expected);
    EXPECT_EQ(backwards(), expected);
    EXPECT_EQ(h.tree->RootNodeCount(), expected.size());
    EXPECT_EQ(selected(), (std::vector<int>{}));
    // The last node is row 2998, the highest even row left; it is selected before a new node is
    // added behind it.
    h.tree->SetSelected(h.tree->GetLast(), true);
    h.Add();
    expected.push_back(3000);
    EXPECT_EQ(h.Order(), expected);
    EXPECT_EQ(backwards(), expected);
    EXPECT_EQ(selected(), (std::vector<int>{2998}));
    h.tree->EndUpdate();
    EXPECT_EQ(h.tree->model()->rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < static_cast<int>(expected.size()); ++row)
        ASSERT_EQ(h.Row(h.tree->NodeAtRow(row)), expected[static_cast<size_t>(row)]);
    // In the view the selected row is second to last, because the new row 3000 follows it.
    EXPECT_EQ(SelectedRowsOfView(h.tree), (std::vector<int>{static_cast<int>(expected.size()) - 2}));

    // Deleting from the front, one after another.
    h.tree->BeginUpdate();
    // Each deletion makes the next node the first one, so the loop ends when the list is empty.
    while (PVirtualNode n = h.tree->GetFirst())
        h.tree->DeleteNode(n);
    EXPECT_EQ(h.tree->GetLast(), nullptr);
    h.tree->EndUpdate();
    EXPECT_EQ(h.tree->model()->rowCount(), 0);
}

TEST(VirtualTree, UpdateBracketRebuildsOnceAndKeepsSelectionAndFocus)
{
    TreeHost h(10);
    QAbstractItemModelTester tester(h.tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    h.tree->SetTreeOptions(toMultiSelect | toFullRowSelect);
    h.tree->SetSelected(h.Node(3), true);
    h.tree->SetSelected(h.Node(7), true);
    PVirtualNode focused = h.Node(7);
    h.tree->SetFocusedNode(focused);
    int resets = 0;
    // Counts model resets to show that the nested brackets rebuild the model once, at the
    // outermost EndUpdate.
    QObject::connect(h.tree->model(), &QAbstractItemModel::modelReset, [&]() { ++resets; });

    h.tree->BeginUpdate();
    // Nested: only the matching outer EndUpdate ends the bracket.
    h.tree->BeginUpdate();
    // Walk taking the next sibling first, deleting every unselected node.
    for (PVirtualNode n = h.tree->GetFirst(); n;) {
        // The next sibling is taken before n may be deleted, since n must not be walked
        // afterwards.
        PVirtualNode next = h.tree->GetNextSibling(n);
        if (!h.tree->Selected(n))
            h.tree->DeleteNode(n, false);
        n = next;
    }
    h.Add();
    h.tree->EndUpdate();
    EXPECT_EQ(resets, 0);
    h.tree->EndUpdate();
    EXPECT_EQ(resets, 1);
    // Rows 3 and 7 were selected and survive; row 10 is the one added.
    EXPECT_EQ(h.Order(), (std::vector<int>{3, 7, 10}));
    EXPECT_EQ(h.tree->model()->rowCount(), 3);
    // Selection and focus carry over the rebuild: rows 3 and 7 now sit at model rows 0 and 1, and
    // the current index stays on row 7.
    EXPECT_EQ(SelectedRowsOfView(h.tree), (std::vector<int>{0, 1}));
    EXPECT_EQ(h.tree->FocusedNode(), focused);
    EXPECT_EQ(h.tree->currentIndex().row(), 1);
}

TEST(VirtualTree, CellTextsAreAskedForOnlyWhenPainted)
{
    TreeHost h(100000);
    // Building the tree asks for no text at all.
    EXPECT_EQ(h.getTextCalls, 0);
    guitest::ShowActive(h.window);
    // Grabbing paints the viewport, which asks texts only for the rows on screen, a small part of
    // the 100000 nodes.
    const QImage shot = h.tree->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(h.getTextCalls, 0);
    EXPECT_LT(h.getTextCalls, 1000) << "only the visible rows are asked";
}

TEST(VirtualTree, SortingIsStableFollowsTheDirectionAndKeepsSelection)
{
    TreeHost h(6);
    QAbstractItemModelTester tester(h.tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    h.tree->SetTreeOptions(toMultiSelect | toFullRowSelect);
    // Key: row % 3, so 0 and 3, 1 and 4, 2 and 5 are equal.
    h.tree->OnCompareNodes = [&](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex column, int& result) {
        EXPECT_EQ(column, 1);
        result = h.Row(a) % 3 - h.Row(b) % 3;
    };
    h.tree->SetSelected(h.Node(4), true);
    h.tree->SetFocusedNode(h.Node(4));
    // A stable ascending sort by row % 3 keeps equal keys in their earlier order: 0 before 3, 1
    // before 4, 2 before 5.
    h.tree->SortTree(1, sdAscending);
    EXPECT_EQ(h.Order(), (std::vector<int>{0, 3, 1, 4, 2, 5}));
    EXPECT_EQ(h.Indexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << "indexes follow the sorted order";
    // Row 4 was selected and focused; it now stands at position 3, and both the selection and the
    // current index follow it there.
    EXPECT_EQ(SelectedRowsOfView(h.tree), (std::vector<int>{3}));
    EXPECT_EQ(h.tree->currentIndex().row(), 3);
    // Descending reverses the key order but not the order among equals: 2 and 5, then 1 and 4,
    // then 0 and 3.
    h.tree->SortTree(1, sdDescending);
    EXPECT_EQ(h.Order(), (std::vector<int>{2, 5, 1, 4, 0, 3}));
    EXPECT_EQ(SelectedRowsOfView(h.tree), (std::vector<int>{3}));

    // A comparison that raises leaves the order as it was.
    h.tree->OnCompareNodes = [](TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, int&) {
        throw Exception("ungültigs Projektnummernformat (kein jj enthalten)");
    };
    // The handler's exception reaches the caller of SortTree.
    EXPECT_THROW(h.tree->SortTree(0, sdAscending), Exception);
    EXPECT_EQ(h.Order(), (std::vector<int>{2, 5, 1, 4, 0, 3}));
}

TEST(VirtualTree, SortingByTextKeysGivesTheOrderOfTheComparisonHandler)
{
    // Texts with equal keys (case, Latin-1 bytes against UTF-8), empty ones,
    // a control character and text that collates as nothing.
    const std::vector<std::string> texts = {
        "M\xC3\xBCller", "", "muller", "M\xFCller", "Zander", "m\xC3\xBCLLER", "\xC3\xA4pfel", "Apfel", "",
        "a\x01" "b", "ab", "\xC2\xAD", "Apfel", "\xC3\x96l", "Oase", "10", "9", " x", "x", "Muster"};
    // Each text appears on three rows.
    const int count = static_cast<int>(texts.size()) * 3;
    // row * 7 mod 20 scatters the texts over the rows; because 7 and 20 share no factor, each of
    // the 20 texts lands on exactly 3 of the 60 rows.
    auto textOf = [&](int row) { return texts[static_cast<size_t>(row * 7 % static_cast<int>(texts.size()))]; };
    for (TSortDirection direction : {sdAscending, sdDescending}) {
        TreeHost byHandler(count);
        TreeHost byKeys(count);
        // The reference order is SortTree through this handler, which compares with
        // AnsiCompareText; SortTreeByText must reproduce it.
        byHandler.tree->OnCompareNodes = [&](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int& r) {
            r = AnsiCompareText(textOf(byHandler.Row(a)), textOf(byHandler.Row(b)));
        };
        // A first sort by another order, so that equal texts do not start in row order.
        for (TreeHost* h : {&byHandler, &byKeys})
            h->tree->SortTreeByText(sdDescending, [h](PVirtualNode n) { return std::to_string(h->Row(n) % 4); });
        ASSERT_EQ(byHandler.Order(), byKeys.Order());
        byHandler.tree->SetSelected(byHandler.Node(5), true);
        byKeys.tree->SetSelected(byKeys.Node(5), true);

        byHandler.tree->SortTree(0, direction);
        int calls = 0;
        // The key function must be called once per row, so the keys are taken before the sort, not
        // in each comparison.
        byKeys.tree->SortTreeByText(direction, [&](PVirtualNode n) {
            ++calls;
            return textOf(byKeys.Row(n));
        });
        EXPECT_EQ(byKeys.Order(), byHandler.Order());
        EXPECT_EQ(calls, count) << "one text per row";
        // Indexes and the selected row must agree too, so the keyed sort renumbers nodes and keeps
        // the selection as SortTree does.
        EXPECT_EQ(byKeys.Indexes(), byHandler.Indexes());
        EXPECT_EQ(SelectedRowsOfView(byKeys.tree), SelectedRowsOfView(byHandler.tree));
    }
}

TEST(VirtualTree, SortingByValuesGivesTheOrderOfTheComparisonHandler)
{
    // Many equal values, signed zeros, infinities; then a value that is not a
    // number, which compares equal to every other in the handler.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {3, -0.0, 1.5, 0.0, 3, -inf, 1.5, inf, 2, 3, -7.25, 0.0};
    for (bool withNaN : {false, true}) {
        if (withNaN)
            values[4] = std::numeric_limits<double>::quiet_NaN();
        // Each of the 12 values lands on 4 rows, since 5 and 12 share no factor.
        const int count = static_cast<int>(values.size()) * 4;
        auto valueOf = [&](int row) { return values[static_cast<size_t>(row * 5 % static_cast<int>(values.size()))]; };
        for (TSortDirection direction : {sdAscending, sdDescending}) {
            SCOPED_TRACE(std::string(withNaN ? "with NaN, " : "") +
                         (direction == sdAscending ? "ascending" : "descending"));
            TreeHost byHandler(count);
            TreeHost byValues(count);
            for (TreeHost* h : {&byHandler, &byValues}) {
                h->tree->OnCompareNodes = [&valueOf, h](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex,
                                                        int& r) {
                    const double x = valueOf(h->Row(a));
                    const double y = valueOf(h->Row(b));
                    // Compares with < only, so -0.0 equals 0.0, and NaN is neither less nor
                    // greater than any value.
                    r = x < y ? -1 : (y < x ? 1 : 0);
                };
                // A first sort by another order, so that equal values do not start in row order.
                h->tree->SortTreeByText(sdDescending, [h](PVirtualNode n) { return std::to_string(h->Row(n) % 3); });
                h->tree->SetSelected(h->Node(7), true);
            }
            byHandler.tree->SortTree(2, direction);
            int calls = 0;
            byValues.tree->SortTreeByValue(2, direction, [&](PVirtualNode n) {
                ++calls;
                return valueOf(byValues.Row(n));
            });
            EXPECT_EQ(byValues.Order(), byHandler.Order());
            EXPECT_EQ(byValues.Indexes(), byHandler.Indexes());
            EXPECT_EQ(SelectedRowsOfView(byValues.tree), SelectedRowsOfView(byHandler.tree));
            if (!withNaN) {
                EXPECT_EQ(calls, count) << "one value per row";
            }
        }
    }
}

TEST(VirtualTree, HeaderClickReachesTheHandlerAndTheGlyphFollowsTheHeader)
{
    TreeHost h(3);
    guitest::ShowActive(h.window);
    std::vector<TColumnIndex> clicked;
    // The handler, not the tree, changes the sort state: a click on the sort column flips the
    // direction, and any other column becomes the sort column.
    h.tree->OnHeaderClick = [&](TVTHeader* header, TColumnIndex column, TMouseButton, TShiftState, int, int) {
        clicked.push_back(column);
        if (column == header->SortColumn())
            header->SetSortDirection(header->SortDirection() == sdAscending ? sdDescending : sdAscending);
        else
            header->SetSortColumn(column);
    };
    QHeaderView* hv = h.tree->header();
    auto clickSection = [&](int logical) {
        // Middle of the section in the header viewport's coordinates, which takes moved sections
        // and scrolling into account.
        const QPoint p(hv->sectionViewportPosition(logical) + hv->sectionSize(logical) / 2, hv->height() / 2);
        QTest::mouseClick(hv->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    };
    // No sort column is set at the start, so no indicator is shown.
    EXPECT_FALSE(hv->isSortIndicatorShown());
    clickSection(2);
    EXPECT_EQ(h.tree->Header().SortColumn(), 2);
    EXPECT_EQ(h.tree->Header().SortDirection(), sdAscending);
    // The header view's indicator follows SortColumn and SortDirection set through TVTHeader.
    EXPECT_TRUE(hv->isSortIndicatorShown());
    EXPECT_EQ(hv->sortIndicatorSection(), 2);
    EXPECT_EQ(hv->sortIndicatorOrder(), Qt::AscendingOrder);
    clickSection(2);
    EXPECT_EQ(h.tree->Header().SortDirection(), sdDescending);
    EXPECT_EQ(hv->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(clicked, (std::vector<TColumnIndex>{2, 2}));
    // Clearing the sort column hides the indicator.
    h.tree->Header().SetSortColumn(NoColumn);
    EXPECT_FALSE(hv->isSortIndicatorShown());
    EXPECT_EQ(h.tree->Header().SortDirection(), sdDescending) << "the direction stays";
}

TEST(VirtualTree, ColumnsKeepIndexPositionWidthAndVisibility)
{
    TreeHost h(2, 4);
    TVirtualTreeColumns& cols = h.tree->Header().Columns();
    // Moving column 3 to position 0 shifts column 0 to position 1.
    cols[3].SetPosition(0);
    EXPECT_EQ(cols[3].Position(), 0);
    EXPECT_EQ(cols[0].Position(), 1);
    // Clearing coVisible hides the header section with the same logical index.
    cols[1].SetOptions(cols[1].Options() & ~coVisible);
    EXPECT_TRUE(h.tree->header()->isSectionHidden(1));
    EXPECT_EQ(cols[1].Width(), 100) << "a hidden column keeps its width";
    cols[1].SetOptions(cols[1].Options() | coVisible);
    EXPECT_EQ(h.tree->header()->sectionSize(1), 100);
    EXPECT_EQ(h.tree->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Spalte 2"));
}

TEST(VirtualTree, UserClicksSetFocusAndSelection)
{
    TreeHost h(6);
    guitest::ShowActive(h.window);
    h.tree->SetTreeOptions(toMultiSelect | toFullRowSelect | toExtendedFocus);
    std::vector<std::pair<PVirtualNode, TColumnIndex>> changes;
    h.tree->OnFocusChanged = [&](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c) { changes.emplace_back(n, c); };

    // Taking the focus focuses no node.
    h.tree->SetFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.tree->FocusedNode(), nullptr);
    EXPECT_TRUE(changes.empty());

    // A click on row 2, column 1 focuses that cell and selects the row; Ctrl adds row 4 without
    // deselecting row 2.
    h.Click(h.Node(2), 1);
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(2));
    EXPECT_EQ(h.tree->FocusedColumn(), 1);
    EXPECT_TRUE(h.tree->Selected(h.Node(2)));
    h.Click(h.Node(4), 2, Qt::ControlModifier);
    EXPECT_TRUE(h.tree->Selected(h.Node(2)));
    EXPECT_TRUE(h.tree->Selected(h.Node(4)));
    EXPECT_EQ(h.tree->SelectedCount(), 2u);
    EXPECT_EQ(h.tree->GetFirstSelected(), h.Node(2));
    EXPECT_EQ(h.tree->GetNextSelected(h.Node(2)), h.Node(4));
    // One focus change per click, the second with node and column of the Ctrl click.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], std::make_pair(h.Node(4), 2));

    // Keys move the focused column by display position.
    guitest::Key(h.tree, Qt::Key_Left);
    // From column 2, Left gives column 1.
    EXPECT_EQ(h.tree->FocusedColumn(), 1);

    h.tree->SetFocusedColumn(0);
    h.tree->SetFocusedNode(h.Node(1));
    // Setting the column and then the node raises OnFocusChanged with both, and Qt's current index
    // follows.
    EXPECT_EQ(changes.back(), std::make_pair(h.Node(1), 0));
    EXPECT_EQ(h.tree->currentIndex().row(), 1);
    EXPECT_EQ(h.tree->currentIndex().column(), 0);

    // Deleting the focused node focuses none and raises nothing.
    const size_t before = changes.size();
    // The focus is cleared with the node, and no OnFocusChanged is raised for it.
    h.tree->DeleteNode(h.Node(1));
    EXPECT_EQ(h.tree->FocusedNode(), nullptr);
    EXPECT_EQ(changes.size(), before);
}

TEST(VirtualTree, CheckBoxesRaiseOnCheckedOnlyForTheUser)
{
    TreeHost h(3);
    guitest::ShowActive(h.window);
    h.tree->SetTreeOptions(toCheckSupport | toFullRowSelect);
    std::vector<PVirtualNode> checked;
    h.tree->OnChecked = [&](TBaseVirtualTree*, PVirtualNode n) { checked.push_back(n); };
    // Setting check type and state from code raises OnChecked for none of the nodes.
    for (PVirtualNode n = h.tree->GetFirst(); n; n = h.tree->GetNext(n)) {
        h.tree->SetCheckType(n, ctCheckBox);
        h.tree->SetCheckState(n, csCheckedNormal);
    }
    EXPECT_TRUE(checked.empty());
    PVirtualNode n = h.Node(1);
    const QModelIndex idx = h.tree->model()->index(1, 0);
    // The model reports the check mark through Qt::CheckStateRole.
    EXPECT_EQ(idx.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The space bar toggles the focused node's box.
    h.tree->SetFocus();
    h.tree->SetFocusedNode(n);
    guitest::Key(h.tree, Qt::Key_Space);
    EXPECT_EQ(n->CheckState, csUncheckedNormal);
    EXPECT_EQ(checked, (std::vector<PVirtualNode>{n}));

    h.tree->SetReadOnly(true);
    guitest::Key(h.tree, Qt::Key_Space);
    EXPECT_EQ(n->CheckState, csUncheckedNormal) << "a read-only tree changes no check mark";
    // Read-only also drops the user-checkable flag from the model's cell.
    EXPECT_FALSE(h.tree->model()->flags(idx) & Qt::ItemIsUserCheckable);
}

TEST(VirtualTree, RowAndCellColoursComeFromTheEvents)
{
    TreeHost h(4);
    bool paintingSeen = false;
    h.tree->OnBeforeItemErase = [&](TBaseVirtualTree* t, TCanvas&, PVirtualNode n, const QRect&, TColor& color,
                                    TItemEraseAction& action) {
        // Notes whether IsPainting holds inside the erase event; after painting it must be false
        // again.
        paintingSeen = paintingSeen || t->IsPainting();
        // TColor values are in BGR byte order: 0xE4F4F8 is drawn as RGB F8,F4,E4, and 0x0000FF as
        // pure red.
        color = (n->Index % 2) ? 0xE4F4F8 : 0xFFFFFF;
        action = eaColor;
    };
    h.tree->OnBeforeCellPaint = [&](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode n, TColumnIndex c, TVTCellPaintMode,
                                    const QRect& cell, QRect&) {
        if (n->Index == 2 && c == 1) {
            canvas.Brush.Color = 0x0000FF;
            canvas.FillRect(cell);
        }
    };
    guitest::ShowActive(h.window);
    const QImage shot = h.tree->viewport()->grab().toImage();
    auto pixel = [&](int row, int column) {
        const QRect r = h.tree->GetDisplayRect(h.Node(row), column);
        return shot.pixelColor(r.right() - 3, r.center().y());
    };
    EXPECT_EQ(pixel(0, 0), QColor(0xFF, 0xFF, 0xFF));
    // Row 1 has an odd Index and so gets the tinted colour.
    EXPECT_EQ(pixel(1, 0), QColor(0xF8, 0xF4, 0xE4));
    EXPECT_EQ(pixel(2, 1), QColor(0xFF, 0x00, 0x00));
    // Cell (2, 2) is not filled by the cell event and shows the row colour of the even Index 2.
    EXPECT_EQ(pixel(2, 2), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(paintingSeen);
    EXPECT_FALSE(h.tree->IsPainting());
}

TEST(VirtualTree, CellsLookAsTheStylePaintsThem)
{
    // The tree draws a text that fits its cell itself, as Fusion would; behind
    // a proxy the style paints every cell. Both pictures must be the same.
    auto fusion = std::unique_ptr<QStyle>(QStyleFactory::create("Fusion"));
    QProxyStyle proxy(QStyleFactory::create("Fusion"));
    const std::vector<std::string> texts = {"Müller 17", "", "Ein Text, der für diese Spalte viel zu lang ist",
                                            "zwei\nZeilen", "P4711/14", "Äbi", " x "};
    // Two option sets: full-row select with both grid lines, and cell selection with check boxes
    // and vertical lines only.
    for (const TVTOptions options : {toFullRowSelect | toMultiSelect | toShowHorzGridLines | toShowVertGridLines,
                                     toMultiSelect | toCheckSupport | toShowVertGridLines}) {
        QImage shots[2];
        for (int side = 0; side < 2; ++side) {
            TreeHost h(40);
            h.tree->setStyle(side == 0 ? fusion.get() : static_cast<QStyle*>(&proxy));
            h.tree->SetTreeOptions(options);
            h.tree->OnGetText = [&](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c, TVSTTextType,
                                    std::string& text) {
                // The index row * 3 + column, modulo 7, cycles the short, empty, too long and
                // two-line texts through the cells.
                text = texts[static_cast<size_t>(h.Row(n) * 3 + c) % texts.size()];
            };
            h.tree->OnBeforeItemErase = [](TBaseVirtualTree*, TCanvas&, PVirtualNode n, const QRect&, TColor& color,
                                           TItemEraseAction& action) {
                color = (n->Index % 2) ? 0xE4F4F8 : 0xFFFFFF;
                action = eaColor;
            };
            h.tree->OnBeforeCellPaint = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode n, TColumnIndex c,
                                           TVTCellPaintMode, const QRect& cell, QRect&) {
                if (n->Index % 5 == 2 && c != 1) {
                    canvas.Brush.Color = 0x8880F6;
                    canvas.FillRect(cell);
                }
            };
            for (PVirtualNode n = h.tree->GetFirst(); n; n = h.tree->GetNext(n)) {
                h.tree->SetCheckType(n, n->Index % 2 ? ctCheckBox : ctNone);
                h.tree->SetCheckState(n, n->Index % 4 == 1 ? csCheckedNormal : csUncheckedNormal);
                h.tree->SetSelected(n, n->Index % 3 == 0);
            }
            h.tree->SetFocusedNode(h.Node(4));
            guitest::ShowActive(h.window);
            h.tree->SetFocus();
            // Scrolled 20 pixels to the side, so partly hidden cells are compared as well.
            h.tree->horizontalScrollBar()->setValue(20);
            shots[side] = h.tree->viewport()->grab().toImage();
        }
        // The two pictures must match pixel for pixel.
        EXPECT_TRUE(shots[0] == shots[1]);
    }
}

namespace {

// An edit link that records the calls the tree makes.
struct FakeLink : IVTEditLink {
    std::vector<std::string>* log;
    bool prepareResult = true;
    // Once stopping is set, further EndEdit and CancelEdit calls return false, and so does
    // BeginEdit.
    bool stopping = false;
    TBaseVirtualTree* tree = nullptr;
    QRect bounds;
    bool reentrantResult = true;
    // Runs inside EndEdit and CancelEdit, as a handler of the new text may.
    std::function<void()> whileStopping;

    explicit FakeLink(std::vector<std::string>* l) : log(l) {}
    bool BeginEdit() override
    {
        log->push_back("BeginEdit");
        return !stopping;
    }
    bool CancelEdit() override
    {
        if (stopping)
            return false;
        stopping = true;
        log->push_back("CancelEdit");
        if (whileStopping)
            whileStopping();
        // Calls back into the tree while the tree is already ending the edit; the result is kept
        // so the test can check that the call got false.
        reentrantResult = tree->CancelEditNode();
        return true;
    }
    bool EndEdit() override
    {
        if (stopping)
            return false;
        stopping = true;
        log->push_back("EndEdit");
        if (whileStopping)
            whileStopping();
        reentrantResult = tree->EndEditNode();
        return true;
    }
    bool PrepareEdit(TBaseVirtualTree* t, PVirtualNode, TColumnIndex c) override
    {
        tree = t;
        log->push_back("PrepareEdit " + std::to_string(c));
        return prepareResult;
    }
    QRect GetBounds() override { return bounds; }
    void ProcessMessage(QEvent*) override {}
    void SetBounds(const QRect& r) override
    {
        bounds = r;
        log->push_back("SetBounds");
    }
};

} // namespace

TEST(VirtualTree, EditProtocol)
{
    TreeHost h(3);
    guitest::ShowActive(h.window);
    std::vector<std::string> log;
    // A weak pointer, so the test can see when the tree has released the link.
    std::weak_ptr<FakeLink> last;
    bool allow = false;
    bool prepare = true;
    h.tree->OnEditing = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex c, bool& allowed) {
        log.push_back("Editing " + std::to_string(c));
        allowed = allow;
    };
    h.tree->OnCreateEditor = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TEditLinkPtr& link) {
        auto l = std::make_shared<FakeLink>(&log);
        l->prepareResult = prepare;
        last = l;
        link = l;
    };
    std::vector<std::string> newTexts;
    h.tree->OnNewText = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex c, const std::string& t) {
        newTexts.push_back(std::to_string(c) + ":" + t);
    };
    PVirtualNode n = h.Node(1);

    // OnEditing refuses, so no editor is created and only the Editing call is logged.
    EXPECT_FALSE(h.tree->EditNode(n, 2));
    EXPECT_EQ(log, (std::vector<std::string>{"Editing 2"}));
    EXPECT_EQ(h.tree->FocusedNode(), n) << "EditNode focuses the node";

    log.clear();
    allow = true;
    ASSERT_TRUE(h.tree->EditNode(n, 2));
    // The protocol's order: OnEditing, PrepareEdit, SetBounds with the cell's rectangle, then
    // BeginEdit.
    EXPECT_EQ(log, (std::vector<std::string>{"Editing 2", "PrepareEdit 2", "SetBounds", "BeginEdit"}));
    EXPECT_EQ(last.lock()->bounds, h.tree->GetDisplayRect(n, 2));
    EXPECT_TRUE(h.tree->IsEditing());
    EXPECT_TRUE(h.tree->TreeStates() & tsEditing);
    // While one edit runs, EditNode on another cell returns true but starts nothing: the log gets
    // no new entries.
    EXPECT_TRUE(h.tree->EditNode(h.Node(2), 0)) << "an edit in progress stays";
    EXPECT_EQ(log.size(), 4u);

    // SetText raises OnNewText with the column and the text.
    h.tree->SetText(n, 2, "neu");
    EXPECT_EQ(newTexts, (std::vector<std::string>{"2:neu"}));

    // The link's own call back into the tree finds the edit ending and gets False.
    log.clear();
    std::shared_ptr<FakeLink> keep = last.lock();
    EXPECT_TRUE(h.tree->EndEditNode());
    EXPECT_FALSE(keep->reentrantResult);
    EXPECT_EQ(log, (std::vector<std::string>{"EndEdit"}));
    EXPECT_FALSE(h.tree->IsEditing());
    // No edit is left to end, so the call returns false.
    EXPECT_FALSE(h.tree->EndEditNode());
    keep.reset();
    // Once the test's own shared pointer is dropped the link is freed, so the tree kept no
    // reference after the edit ended.
    EXPECT_TRUE(last.expired()) << "the tree lets go of the link";

    ASSERT_TRUE(h.tree->EditNode(n, 1));
    log.clear();
    EXPECT_TRUE(h.tree->CancelEditNode());
    EXPECT_EQ(log, (std::vector<std::string>{"CancelEdit"}));
    EXPECT_TRUE(last.expired());

    // A link that refuses to prepare is dropped at once.
    prepare = false;
    EXPECT_FALSE(h.tree->EditNode(n, 1));
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_TRUE(last.expired());

    prepare = true;
    h.tree->SetReadOnly(true);
    log.clear();
    EXPECT_FALSE(h.tree->EditNode(n, 1));
    EXPECT_FALSE(h.tree->CanEdit(n, 1));
    EXPECT_TRUE(log.empty()) << "a read-only tree asks nobody";
}

TEST(VirtualTree, NodesFreedWhileTheEditEndsAreNotTouchedAfterwards)
{
    TreeHost h(3);
    guitest::ShowActive(h.window);
    std::vector<std::string> log;
    std::function<void()> whileStopping;
    h.tree->OnEditing = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) { allowed = true; };
    h.tree->OnCreateEditor = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TEditLinkPtr& link) {
        auto l = std::make_shared<FakeLink>(&log);
        // whileStopping is copied when the editor is created, so each scenario below sets it
        // before calling EditNode.
        l->whileStopping = whileStopping;
        link = l;
    };
    // The edited node is deleted while its edit is being accepted.
    whileStopping = [&]() { h.tree->DeleteNode(h.Node(1)); };
    ASSERT_TRUE(h.tree->EditNode(h.Node(1), 1));
    // EndEditNode still returns true, and the deleted node is gone from the walk.
    EXPECT_TRUE(h.tree->EndEditNode());
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_EQ(h.Order(), (std::vector<int>{0, 2}));
    // The whole tree is cleared while an edit is being cancelled.
    whileStopping = [&]() { h.tree->Clear(); };
    ASSERT_TRUE(h.tree->EditNode(h.Node(0), 1));
    EXPECT_TRUE(h.tree->CancelEditNode());
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->RootNodeCount(), 0u);

    // A new-text handler that deletes the node it was given.
    PVirtualNode added = h.Add();
    h.tree->OnNewText = [&](TBaseVirtualTree*, PVirtualNode node, TColumnIndex, const std::string&) { h.tree->DeleteNode(node); };
    // The handler deletes the node it was given; SetText returns with that node gone.
    h.tree->SetText(added, 1, "weg");
    EXPECT_EQ(h.tree->RootNodeCount(), 0u);
}

TEST(VirtualTree, ReadOnlyTreeTakesNoNodesAndDeletesNone)
{
    TreeHost h(2);
    h.tree->SetReadOnly(true);
    int dummy = 0;
    // AddChild returns nullptr, and the DeleteNode and Clear after it leave both nodes in place.
    EXPECT_EQ(h.tree->AddChild(nullptr, &dummy), nullptr);
    h.tree->DeleteNode(h.tree->GetFirst());
    h.tree->Clear();
    EXPECT_EQ(h.tree->RootNodeCount(), 2u);
    h.tree->SortTree(0, sdDescending);
    EXPECT_EQ(h.tree->RootNodeCount(), 2u) << "sorting still works";
}

TEST(VirtualTree, EditOnClickDoubleClickAndScrolling)
{
    TreeHost h(200);
    guitest::ShowActive(h.window);
    // With toEditOnClick every click on the focused cell asks OnEditing; the handler refuses, so
    // no editor opens.
    h.tree->SetTreeOptions(toExtendedFocus | toEditOnClick);
    int edits = 0;
    h.tree->OnEditing = [&](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) {
        ++edits;
        allowed = false;
    };
    h.Click(h.Node(1), 1);
    EXPECT_EQ(edits, 1) << "a click on the focused cell asks to edit it";
    h.Click(h.Node(1), 1);
    EXPECT_EQ(edits, 2);

    int doubles = 0;
    h.tree->OnDblClick = [&](QObject* sender) {
        EXPECT_EQ(sender, h.tree);
        ++doubles;
    };
    QTest::mouseDClick(h.tree->viewport(), Qt::LeftButton, Qt::NoModifier, h.CellCenter(h.Node(2), 0));
    EXPECT_EQ(doubles, 1);

    PVirtualNode far = h.Node(180);
    // Row 180 lies far below the 300 pixel viewport; ScrollIntoView brings the centre of its cell
    // into view.
    EXPECT_FALSE(h.tree->viewport()->rect().intersects(h.tree->GetDisplayRect(far, 0)));
    h.tree->ScrollIntoView(far, true);
    EXPECT_TRUE(h.tree->viewport()->rect().contains(h.tree->GetDisplayRect(far, 0).center()));
}

TEST(VirtualTree, KeysMoveTheFocusAsInATreeOfRows)
{
    TreeHost h(200);
    guitest::ShowActive(h.window);
    h.tree->SetFocus();
    h.tree->SetFocusedNode(h.Node(0));
    const int height = h.tree->viewport()->height();
    const int rowHeight = h.tree->rowHeight();
    ASSERT_GT(rowHeight, 0);
    auto key = [&](Qt::Key k) {
        QTest::keyClick(h.tree, k);
        return h.Row(h.tree->FocusedNode());
    };
    EXPECT_EQ(key(Qt::Key_Down), 1);
    // PageDown moves by the whole rows that fit: a 280 pixel viewport with 20 pixel rows gives 14,
    // so from row 1 to row 15.
    EXPECT_EQ(key(Qt::Key_PageDown), 1 + height / rowHeight) << "a screenful of whole rows down";
    EXPECT_EQ(key(Qt::Key_End), 199);
    EXPECT_TRUE(h.tree->viewport()->rect().contains(h.tree->GetDisplayRect(h.Node(199), 0)));
    EXPECT_EQ(key(Qt::Key_Down), 199) << "the last row stays focused";
    // PageUp also counts a partly visible row, rounding up: 290 pixels with 20 pixel rows gives
    // 15, so from 199 to 184.
    EXPECT_EQ(key(Qt::Key_PageUp), 199 - (height + rowHeight - 1) / rowHeight) << "a screenful up, part rows counted";
    EXPECT_EQ(key(Qt::Key_Home), 0);
    EXPECT_EQ(key(Qt::Key_Up), 0);
    // After Home the view is scrolled back to the very top.
    EXPECT_EQ(h.tree->viewport()->rect().top(), h.tree->GetDisplayRect(h.Node(0), 0).top());
    // Every row has one height; the click lands on the row under the mouse.
    const QRect third = h.tree->GetDisplayRect(h.Node(3), 1);
    // Column 1 starts at x = 100 because each column is 100 pixels wide, and row 3 starts at 3 *
    // rowHeight with the view at the top.
    EXPECT_EQ(third, QRect(100, 3 * rowHeight, 100, rowHeight));
    h.Click(h.Node(3), 1);
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(3));
    EXPECT_TRUE(h.tree->Selected(h.Node(3)));
}

TEST(VirtualTree, AScreenReaderSeesTheRowsAsATable)
{
    TreeHost h(5);
    guitest::ShowActive(h.window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(h.tree);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->columnCount(), 3);
    // The header's cells come first, then the rows.
    ASSERT_EQ(iface->childCount(), 6 * 3);
    // Child 1 is the header cell of column 1.
    EXPECT_EQ(iface->child(1)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name).toStdString(), "Spalte 1");
    QAccessibleInterface* cell = table->cellAt(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), "r2c1");
    EXPECT_EQ(cell->parent(), iface);
    // Cell (2, 1) is child 3 * 3 + 1 = 10: one header row of 3 cells and rows 0 and 1 come before
    // it, then column 1.
    EXPECT_EQ(iface->indexOfChild(cell), 3 * 3 + 1);
    EXPECT_EQ(iface->child(3 * 3 + 1), cell);
    ASSERT_EQ(cell->tableCellInterface()->columnHeaderCells().size(), 1);
    EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells()[0]->text(QAccessible::Name).toStdString(), "Spalte 1");
    EXPECT_EQ(iface->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

    h.tree->SetTreeOptions(toMultiSelect | toFullRowSelect);
    h.tree->SetSelected(h.Node(2), true);
    h.tree->SetSelected(h.Node(4), true);
    // The cell taken before the selection changed reports it: with full-row select, selecting row
    // 2 selects its cell in column 1.
    EXPECT_TRUE(cell->state().selected);
    EXPECT_TRUE(table->isRowSelected(4));
    EXPECT_EQ(table->selectedRows(), QList<int>({2, 4}));
    EXPECT_TRUE(table->unselectRow(4));
    EXPECT_FALSE(h.tree->Selected(h.Node(4))) << "the tree's nodes follow";

    h.tree->SetFocus();
    h.tree->SetFocusedNode(h.Node(1));
    QAccessibleInterface* focused = iface->focusChild();
    ASSERT_NE(focused, nullptr);
    // The focus child is the focused row's cell in column 0.
    EXPECT_EQ(focused->text(QAccessible::Name).toStdString(), "r1c0");
    EXPECT_TRUE(focused->state().focused);

    // After a sort the cells read the rows where they now stand.
    h.tree->OnCompareNodes = [&](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int& result) {
        result = h.Row(a) - h.Row(b);
    };
    h.tree->SortTree(0, sdDescending);
    // Descending by row puts row 4 first, and the cell at table row 0 reads its text now.
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name).toStdString(), "r4c0");
}

TEST(VirtualTree, AScreenReaderFindsHeadersHiddenColumnsAndCheckActions)
{
    // An empty list names its columns through the first row, as a reader asks.
    TreeHost empty(0);
    guitest::ShowActive(empty.window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(empty.tree);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_EQ(table->rowCount(), 0);
    for (int c = 0; c < 3; ++c) {
        // cellAt(0, c) gives a cell though there are no rows, so its column header can be found;
        // row 1 gives none.
        QAccessibleInterface* first = table->cellAt(0, c);
        ASSERT_NE(first, nullptr) << c;
        ASSERT_NE(first->tableCellInterface(), nullptr);
        const QList<QAccessibleInterface*> headers = first->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(headers.size(), 1) << c;
        EXPECT_EQ(headers[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(headers[0]->text(QAccessible::Name).toStdString(), "Spalte " + std::to_string(c));
    }
    EXPECT_EQ(table->cellAt(1, 0), nullptr);

    TreeHost h(3);
    guitest::ShowActive(h.window);
    iface = QAccessible::queryAccessibleInterface(h.tree);
    table = iface->tableInterface();
    // A hidden column stays in the indexes but is marked as not shown.
    h.tree->Header().Columns()[1].SetOptions(h.tree->Header().Columns()[1].Options() & ~coVisible);
    // Row -1 stands for the header cell, reached through child(1); row 0 for a body cell in the
    // same column.
    for (int row : {-1, 0}) {
        QAccessibleInterface* hidden = row < 0 ? iface->child(1) : table->cellAt(row, 1);
        ASSERT_NE(hidden, nullptr);
        EXPECT_TRUE(hidden->state().invisible) << row;
        EXPECT_TRUE(hidden->rect().isEmpty()) << row;
        // The neighbouring column 2 stays visible.
        EXPECT_FALSE(table->cellAt(0, 2)->state().invisible);
    }

    // Check marks: the cell that has one offers the toggle, which acts as Space does.
    h.tree->SetTreeOptions(toCheckSupport | toFullRowSelect);
    h.tree->SetCheckType(h.Node(1), ctCheckBox);
    std::vector<PVirtualNode> checked;
    h.tree->OnChecked = [&](TBaseVirtualTree*, PVirtualNode n) { checked.push_back(n); };
    // Only column 0 of a row with a check box offers the toggle action.
    QAccessibleInterface* box = table->cellAt(1, 0);
    ASSERT_NE(box->actionInterface(), nullptr);
    EXPECT_EQ(box->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    EXPECT_TRUE(box->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::toggleAction()).size() == 1);
    EXPECT_TRUE(table->cellAt(0, 0)->actionInterface()->actionNames().isEmpty()) << "a row without a box";
    EXPECT_TRUE(table->cellAt(1, 2)->actionInterface()->actionNames().isEmpty()) << "another column";
    EXPECT_FALSE(box->state().checked);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(h.Node(1)->CheckState, csCheckedNormal);
    EXPECT_TRUE(box->state().checked);
    EXPECT_EQ(checked, (std::vector<PVirtualNode>{h.Node(1)})) << "as for the user's click";
    h.tree->SetReadOnly(true);
    // Read-only: no action is offered, and doing it anyway changes nothing.
    EXPECT_TRUE(box->actionInterface()->actionNames().isEmpty());
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(h.Node(1)->CheckState, csCheckedNormal) << "a read-only tree changes no check mark";
}

TEST(VirtualTree, AListOfOneUntitledColumnShowsAReaderNoHeader)
{
    // No columns are added, so the table has one column, no header row, and the text handler is
    // given column -1.
    TreeHost h(2, 0);
    guitest::ShowActive(h.window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(h.tree);
    ASSERT_EQ(iface->tableInterface()->columnCount(), 1);
    ASSERT_EQ(iface->childCount(), 2);
    for (int i = 0; i < iface->childCount(); ++i) {
        EXPECT_EQ(iface->child(i)->role(), QAccessible::Cell) << i;
        EXPECT_TRUE(iface->child(i)->tableCellInterface()->columnHeaderCells().isEmpty()) << i;
    }
    // Both children are body cells: with no header row, child 1 is row 1.
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name).toStdString(), "r1c-1");
}
