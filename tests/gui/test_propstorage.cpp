/*
 * Tests TPropStorage, which saves chosen properties of a form and its named child widgets to an
 * XML file and puts them back when the form is first shown. The kept list names properties either
 * of the form or, with a dotted path, of a child found by object name. Save writes them, and
 * Restored reports whether the restore has run. Each test saves from one Form in an inner scope
 * and restores into a second Form built on the same file, so only the file carries state between
 * the two.
 */
#include "platform/gui/PropStorage.h"
#include "platform/gui/VirtualTrees.h"
#include "tests/common/TestSupport.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Semicolon-separated names: a bare name is a property of the form, a dotted one belongs to the
// child with that object name.
const char* const Kept = "BuchTree.Header;Height;Left;PageControl1.ActivePage;ScanTree.Header;Top;Width";

// A form with a page control of three pages and two list views of four columns.
struct Form {
    QWidget window;
    QTabWidget* tabs;
    TVirtualStringTree* buch;
    TVirtualStringTree* scan;
    // Created last, once all children exist and carry their starting values.
    std::unique_ptr<TPropStorage> storage;

    explicit Form(const std::string& file, const char* kept = Kept)
    {
        window.setObjectName("MainForm");
        auto* layout = new QVBoxLayout(&window);
        tabs = new QTabWidget(&window);
        tabs->setObjectName("PageControl1");
        layout->addWidget(tabs);
        for (const char* name : {"TabSheet1", "TabSheet3", "TabConfig"}) {
            auto* page = new QWidget;
            page->setObjectName(name);
            tabs->addTab(page, name);
        }
        // Starts on the middle page, so a restored page can be told apart from the default.
        tabs->setCurrentIndex(1);
        buch = makeTree("BuchTree", tabs->widget(1));
        scan = makeTree("ScanTree", tabs->widget(0));
        window.resize(600, 300);
        // The storage is given the finished form with its default size of 600 by 300 and the
        // middle page, the values every test expects when nothing is restored.
        storage = std::make_unique<TPropStorage>(&window, file, kept);
    }

    static TVirtualStringTree* makeTree(const char* name, QWidget* page)
    {
        auto* tree = new TVirtualStringTree(page);
        tree->setObjectName(name);
        for (int i = 0; i < 4; ++i) {
            auto& c = tree->Header().Columns().Add();
            c.SetText("c" + std::to_string(i));
            c.SetWidth(60);
        }
        return tree;
    }

    // Display position of each column, listed by column index.
    std::vector<int> Positions(TVirtualStringTree* tree) const
    {
        std::vector<int> p;
        for (int i = 0; i < tree->Header().Columns().Count(); ++i)
            p.push_back(tree->Header().Columns()[i].Position());
        return p;
    }
    std::vector<int> Widths(TVirtualStringTree* tree) const
    {
        std::vector<int> w;
        for (int i = 0; i < tree->Header().Columns().Count(); ++i)
            w.push_back(tree->Header().Columns()[i].Width());
        return w;
    }
};

} // namespace

TEST(PropStorage, KeepsPositionSizePageAndColumnLayoutsAcrossRuns)
{
    // A fresh temporary directory, so no file from an earlier test is found.
    const std::string file = testsupport::NewTempDir() + "lumtrek.xml";
    {
        Form f(file);
        // The form is shown before it is changed, because Save writes nothing for a form never
        // shown.
        f.window.show();
        f.window.move(40, 30);
        f.window.resize(700, 350);
        f.tabs->setCurrentIndex(2);
        auto& cols = f.buch->Header().Columns();
        cols[0].SetWidth(120);
        cols[3].SetWidth(33);
        // Moving column 2 to position 0 pushes columns 0 and 1 one place right, so the positions
        // become 1, 2, 0, 3.
        cols[2].SetPosition(0);
        f.buch->Header().SetSortColumn(3);
        f.buch->Header().SetSortDirection(sdDescending);
        f.scan->Header().Columns()[1].SetWidth(77);
        f.storage->Save();
    }
    Form g(file);
    // Rows filled before the first show keep their order: the restored header
    // shows its sort column and direction, it does not sort.
    int values[] = {1, 3, 2};
    for (int& v : values)
        g.buch->AddChild(nullptr, &v);
    g.buch->OnCompareNodes = [](TBaseVirtualTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int& result) {
        result = *static_cast<int*>(a->Data) - *static_cast<int*>(b->Data);
    };
    EXPECT_FALSE(g.storage->Restored());
    g.window.show(); // restores on the first show
    EXPECT_TRUE(g.storage->Restored());
    EXPECT_EQ(g.window.pos(), QPoint(40, 30));
    EXPECT_EQ(g.window.size(), QSize(700, 350));
    EXPECT_EQ(g.tabs->currentWidget()->objectName(), QString("TabConfig"));
    // Widths and positions come back by column index, and the Header entry carries the sort column
    // and direction as well.
    EXPECT_EQ(g.Widths(g.buch), (std::vector<int>{120, 60, 60, 33}));
    EXPECT_EQ(g.Positions(g.buch), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(g.buch->Header().SortColumn(), 3);
    EXPECT_EQ(g.buch->Header().SortDirection(), sdDescending);
    std::vector<int> order;
    for (PVirtualNode n = g.buch->GetFirst(); n; n = g.buch->GetNext(n))
        order.push_back(*static_cast<int*>(n->Data));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    // ScanTree's header is restored separately; it never had a sort column, so it keeps NoColumn.
    EXPECT_EQ(g.Widths(g.scan), (std::vector<int>{60, 77, 60, 60}));
    EXPECT_EQ(g.scan->Header().SortColumn(), NoColumn);
}

TEST(PropStorage, OnlyTheListedPropertiesAreKept)
{
    const std::string file = testsupport::NewTempDir() + "lumtrek.xml";
    {
        // Only the form's Width, the ScanTree header and two entries for objects that do not exist
        // are kept; the unknown ones must be passed over without harm.
        Form f(file, "Width;ScanTree.Header;Nowhere.Header;Missing.ActivePage");
        f.window.show();
        f.window.resize(640, 320);
        f.tabs->setCurrentIndex(2);
        f.buch->Header().Columns()[0].SetWidth(99);
        f.scan->Header().Columns()[0].SetWidth(98);
        f.storage->Save();
    }
    // The restoring form uses the full default list, but only what the file holds can come back,
    // so Height, the page and BuchTree keep their defaults.
    Form g(file);
    g.window.show();
    EXPECT_EQ(g.window.width(), 640);
    EXPECT_EQ(g.window.height(), 300);                 // not listed when saved
    EXPECT_EQ(g.tabs->currentIndex(), 1);              // not listed
    EXPECT_EQ(g.Widths(g.buch)[0], 60);                // not listed
    // ScanTree.Header was listed when saving, so its width of 98 comes back.
    EXPECT_EQ(g.Widths(g.scan)[0], 98);
}

TEST(PropStorage, DamagedMissingOrUnshownLeavesEverythingAsItIs)
{
    const std::string dir = testsupport::NewTempDir();
    // No file: the form keeps its own values.
    {
        Form f(dir + "none.xml");
        f.window.show();
        EXPECT_EQ(f.window.size(), QSize(600, 300));
        EXPECT_EQ(f.tabs->currentIndex(), 1);
    }
    // A file cut short restores nothing; values out of range are passed over.
    testsupport::WriteFileText(dir + "cut.xml", "<?xml version=\"1.0\"?>\n<CONFIG><MainForm Width=\"640\" He");
    // Every value here is out of range or not a number except the width of column 0; position 7,
    // column index 12 and sort column 9 all lie beyond the four columns.
    testsupport::WriteFileText(dir + "odd.xml",
                               "<?xml version=\"1.0\"?>\n<CONFIG><MainForm Width=\"-5\" Height=\"x\">"
                               "<PageControl1 ActivePage=\"NoSuchPage\"/>"
                               "<BuchTree><Header SortColumn=\"9\"><Column Index=\"0\" Position=\"7\" Width=\"44\"/>"
                               "<Column Index=\"12\" Width=\"1\"/></Header></BuchTree></MainForm></CONFIG>");
    {
        Form f(dir + "cut.xml");
        f.window.show();
        EXPECT_EQ(f.window.size(), QSize(600, 300));
    }
    {
        Form f(dir + "odd.xml");
        f.window.show();
        EXPECT_EQ(f.window.size(), QSize(600, 300));
        EXPECT_EQ(f.tabs->currentIndex(), 1);
        // Only column 0's width of 44 is taken; the invalid position leaves the order as built.
        EXPECT_EQ(f.Widths(f.buch), (std::vector<int>{44, 60, 60, 60}));
        EXPECT_EQ(f.Positions(f.buch), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(f.buch->Header().SortColumn(), NoColumn);
    }
    // A form never shown (a terminal run) does not overwrite the kept state.
    const std::string before = testsupport::ReadFileText(dir + "odd.xml");
    {
        Form f(dir + "odd.xml");
        // Save on a form never shown leaves the file exactly as it was.
        f.storage->Save();
    }
    EXPECT_EQ(testsupport::ReadFileText(dir + "odd.xml"), before);
}
