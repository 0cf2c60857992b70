// The list view with 100,000 rows: building it, painting a screenful (also
// after scrolling), and sorting it by a text column the way the bookings
// view does (cell texts from OnGetText, compared by the German collation,
// or the values behind a column), also by one collation key or one value per
// row; beside a plain QTreeView over a QSortFilterProxyModel of the same
// texts and values, sorting them (the texts by the German collation) and
// painting a screenful at the same places (the ratios are printed at the end).
// Run by hand: build-*/tests/benchmarks/lumtrek_bench_tree

#include "platform/Text.h"
#include "platform/gui/VirtualTrees.h"
#include "tests/benchmarks/BenchRatios.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 100000;

// One row's data; the tree's nodes point at these items, and every cell text is derived from them.
struct Item {
    std::string employee;
    std::string project;
    int minutes;
};

const std::vector<Item>& items()
{
    // Built once per process with a fixed seed, so each run sorts and paints the same rows; the
    // names mix umlauts and a lowercase initial, so the text order depends on the collation and
    // not on byte values.
    static const std::vector<Item> all = []() {
        std::mt19937 rng(42);
        const char* names[] = {"Meier", "Müller", "Schulz", "Österreicher", "Becker", "Zander", "Äbi", "wagner"};
        std::vector<Item> v;
        v.reserve(Rows);
        for (int i = 0; i < Rows; ++i)
            v.push_back({std::string(names[rng() % 8]) + " " + std::to_string(rng() % 1000),
                         "P" + std::to_string(1000 + rng() % 9000) + "/" + std::to_string(10 + rng() % 20),
                         static_cast<int>(rng() % 1440)});
        return v;
    }();
    return all;
}

void setUp(TVirtualStringTree& tree)
{
    tree.SetDefaultText("");
    tree.SetTreeOptions(toFullRowSelect | toMultiSelect | toExtendedFocus | toShowHorzGridLines | toShowVertGridLines);
    tree.Header().SetOptions(tree.Header().Options() | hoVisible);
    for (const char* title : {"Mitarbeiter", "Projekt", "Beginn"}) {
        TVirtualTreeColumn& c = tree.Header().Columns().Add();
        c.SetText(title);
        c.SetWidth(200);
    }
    // Gives each cell text the tree asks for, also while sorting by text; column 2 shows the
    // minutes as hours and minutes, so 605 becomes 10:05.
    tree.OnGetText = [](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c, TVSTTextType, std::string& text) {
        const Item& item = *static_cast<const Item*>(n->Data);
        switch (c) {
        case 0: text = item.employee; break;
        case 1: text = item.project; break;
        default: text = Format("%02d:%02d", item.minutes / 60, item.minutes % 60); break;
        }
    };
    tree.OnBeforeItemErase = [](TBaseVirtualTree*, TCanvas&, PVirtualNode n, const QRect&, TColor& color, TItemEraseAction& action) {
        // Rows alternate between two background colours by the parity of their index.
        color = (n->Index % 2) ? 0xE4F4F8 : 0xFFFFFF;
        action = eaColor;
    };
    // Column 2 compares the values, as the views do for times; the others the texts.
    tree.OnCompareNodes = [&tree](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex c, int& result) {
        // Minutes lie between 0 and 1439, so the difference cannot overflow and its sign gives the
        // order; the other columns fetch both cell texts through tree.Text on every comparison.
        if (c == 2)
            result = static_cast<const Item*>(a->Data)->minutes - static_cast<const Item*>(b->Data)->minutes;
        else
            result = AnsiCompareText(tree.Text(a, c), tree.Text(b, c));
    };
}

void fill(TVirtualStringTree& tree)
{
    // Clear comes first, so repeated calls on one tree replace the rows instead of adding to them;
    // BeginUpdate and EndUpdate bracket the 100,000 additions.
    tree.BeginUpdate();
    tree.Clear();
    for (const Item& item : items())
        tree.AddChild(nullptr, const_cast<Item*>(&item));
    tree.EndUpdate();
}

void BM_Build(benchmark::State& state)
{
    // One tree serves all iterations, with handlers and columns set once; only the filling is
    // timed.
    TVirtualStringTree tree;
    setUp(tree);
    for (auto _ : state) {
        fill(tree);
        benchmark::DoNotOptimize(tree.RootNodeCount());
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// A filled tree of a screen's size, shown.
void showFilled(TVirtualStringTree& tree)
{
    // setUp adds three columns on each call, so each tree here gets it once; the size equals the
    // one given to the plain QTreeView.
    setUp(tree);
    fill(tree);
    tree.resize(900, 700);
    tree.show();
}

void BM_BuildShowAndPaint(benchmark::State& state)
{
    // A new tree every iteration, so the time covers setup, filling, showing, one paint and the
    // tree's destruction.
    for (auto _ : state) {
        TVirtualStringTree tree;
        showFilled(tree);
        QImage image(tree.viewport()->size(), QImage::Format_RGB32);
        tree.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_BuildShowAndPaint)->Unit(benchmark::kMillisecond);

void BM_PaintScreenful(benchmark::State& state)
{
    TVirtualStringTree tree;
    showFilled(tree);
    QImage image(tree.viewport()->size(), QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        // Each screenful at another place of the list.
        QScrollBar* bar = tree.verticalScrollBar();
        // Integer division keeps the position within range: step cycles from 0 to 96, and with a
        // maximum of 9,700 the positions are 0, 100, and so on up to 9,600.
        bar->setValue((bar->maximum() / 97) * (step++ % 97));
        tree.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State& state)
{
    TVirtualStringTree tree;
    setUp(tree);
    fill(tree);
    TSortDirection direction = sdAscending;
    for (auto _ : state) {
        // Alternating the direction makes each sort start from the reverse of the order it must
        // produce, not from a list that is already sorted.
        tree.SortTree(static_cast<TColumnIndex>(state.range(0)), direction);
        direction = direction == sdAscending ? sdDescending : sdAscending;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
// 0: by the employee text (German collation); 2: by the time value.
BENCHMARK(BM_SortByColumn)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// By the time value, one value per row.
void BM_SortByValueKeys(benchmark::State& state)
{
    TVirtualStringTree tree;
    setUp(tree);
    fill(tree);
    TSortDirection direction = sdAscending;
    for (auto _ : state) {
        // The key comes straight from the item, without OnGetText or the compare handler.
        tree.SortTreeByValue(2, direction, [](PVirtualNode n) { return static_cast<const Item*>(n->Data)->minutes; });
        direction = direction == sdAscending ? sdDescending : sdAscending;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_SortByValueKeys)->Unit(benchmark::kMillisecond);

// By the employee text, one collation key per row.
void BM_SortByTextKeys(benchmark::State& state)
{
    TVirtualStringTree tree;
    setUp(tree);
    fill(tree);
    TSortDirection direction = sdAscending;
    for (auto _ : state) {
        // The employee text is read from the item, not formatted through OnGetText.
        tree.SortTreeByText(direction, [](PVirtualNode n) { return static_cast<const Item*>(n->Data)->employee; });
        direction = direction == sdAscending ? sdDescending : sdAscending;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_SortByTextKeys)->Unit(benchmark::kMillisecond);

// The yardstick: Qt's own view and sort proxy over the same texts, compared
// by the German collation.
class GermanProxy : public QSortFilterProxyModel {
public:
    GermanProxy()
    {
        // Case-insensitive, so 'wagner' sorts among the other W names and not by its case.
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    }

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override
    {
        // Compares the display texts of the two source cells; here column 0 holds the employee
        // names.
        return FCollator.compare(a.data().toString(), b.data().toString()) < 0;
    }

private:
    QCollator FCollator{QLocale(QLocale::German, QLocale::Germany)};
};

void BM_Yardstick_QTreeViewProxySort(benchmark::State& state)
{
    // Only the employee column, the one that BM_SortByColumn/0 and BM_SortByTextKeys sort by; the
    // view is never shown, and the loop times only the proxy's sort.
    QStringList texts;
    texts.reserve(Rows);
    for (const Item& item : items())
        texts.push_back(QString::fromStdString(item.employee));
    QStringListModel model(texts);
    GermanProxy proxy;
    proxy.setSourceModel(&model);
    QTreeView view;
    view.setModel(&proxy);
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        proxy.sort(0, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_Yardstick_QTreeViewProxySort)->Unit(benchmark::kMillisecond);

// The plain Qt side: a model of the same three columns (the texts the tree
// shows; the minutes as the sort role of the time column), in a QTreeView over
// a QSortFilterProxyModel, of the tree's size and column widths.
class PlainModel : public QAbstractTableModel {
public:
    // A valid parent has no rows and no columns, so the model is a flat table of Rows rows by
    // three columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Reads the shared items by row, so the model keeps no copy of its own.
        const Item& item = items()[static_cast<size_t>(index.row())];
        // Qt::UserRole gives the raw minutes for any column; the by-value yardstick sorts on this
        // role, so column 2 compares integers and not its HH:MM texts.
        if (role == Qt::UserRole)
            return item.minutes;
        if (role != Qt::DisplayRole)
            return QVariant();
        switch (index.column()) {
        case 0: return QString::fromStdString(item.employee);
        case 1: return QString::fromStdString(item.project);
        default: return QString::asprintf("%02d:%02d", item.minutes / 60, item.minutes % 60);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        static const char* titles[] = {"Mitarbeiter", "Projekt", "Beginn"};
        // Sections run from 0 to 2, as columnCount allows.
        return QString::fromUtf8(titles[section]);
    }
};

struct PlainView {
    // Members are destroyed in reverse order, so the view goes first, then the proxy, then the
    // model each of them depends on.
    PlainModel model;
    QSortFilterProxyModel proxy;
    QTreeView view;
    PlainView()
    {
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Three columns of 200 and no stretching of the last one, as in the tree that setUp
        // builds.
        for (int c = 0; c < 3; ++c)
            view.header()->resizeSection(c, 200);
        view.header()->setStretchLastSection(false);
    }
};

void BM_Yardstick_QTreeViewProxySortByValue(benchmark::State& state)
{
    PlainView plain;
    plain.proxy.setSortRole(Qt::UserRole);
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        plain.proxy.sort(2, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_Yardstick_QTreeViewProxySortByValue)->Unit(benchmark::kMillisecond);

void BM_Yardstick_QTreeViewPaintScreenful(benchmark::State& state)
{
    PlainView plain;
    plain.view.resize(900, 700);
    plain.view.show();
    QImage image(plain.view.viewport()->size(), QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        QScrollBar* bar = plain.view.verticalScrollBar();
        // The same position arithmetic as BM_PaintScreenful, so both views paint at matching
        // places.
        bar->setValue((bar->maximum() / 97) * (step++ % 97));
        plain.view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_Yardstick_QTreeViewPaintScreenful)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen lets the run go ahead without a display unless the caller has named a platform; it
    // must be set before QApplication is created.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each entry names a tree benchmark and its Qt yardstick as they are registered; a slash and a
    // number pick the Arg of BM_SortByColumn.
    benchratios::Run({
        {"value sort by keys vs QTreeView + QSortFilterProxyModel", "BM_SortByValueKeys",
         "BM_Yardstick_QTreeViewProxySortByValue", 1.0},
        {"value sort by the handler vs QTreeView + QSortFilterProxyModel", "BM_SortByColumn/2",
         "BM_Yardstick_QTreeViewProxySortByValue", 1.0},
        {"a screenful after scrolling vs the same in a plain QTreeView", "BM_PaintScreenful",
         "BM_Yardstick_QTreeViewPaintScreenful", 1.0},
        {"text sort by keys vs QTreeView + QSortFilterProxyModel", "BM_SortByTextKeys", "BM_Yardstick_QTreeViewProxySort",
         0.5},
        {"text sort by the handler vs QTreeView + QSortFilterProxyModel", "BM_SortByColumn/0",
         "BM_Yardstick_QTreeViewProxySort", 0.5},
    });
    benchmark::Shutdown();
    return 0;
}
