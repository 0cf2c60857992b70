// The scans, bookings and archive views of the main window: their make-up,
// refresh, cell texts, colours, sorting, check boxes and in-place editing.

#include "app/Vazerirurezid_mainU.h"

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU_Views.h"
#include "controls/VSTEdit.h"
#include "core/CoreSettings.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/gui/Application.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unordered_map>
#include <unordered_set>

// ---- Shared helpers ------------------------------------------------------------------

void RemoveAndFreeItems(TQelPersistent* List, const std::vector<TObject*>& Items)
{
    // Items that the list does not hold are neither removed nor freed, and a null entry in the
    // list is always kept.
    if (!List || Items.empty())
        return;
    // A set finds each doomed pointer in constant time, and because it holds every pointer once, a
    // pointer named twice in Items is freed only once.
    std::unordered_set<TObject*> doomed(Items.begin(), Items.end());
    std::vector<TObject*> kept;
    std::vector<TObject*> freed;
    kept.reserve(static_cast<size_t>(List->Count()));
    for (TObject* item : List->List()) {
        if (item && doomed.erase(item))
            freed.push_back(item);
        else
            kept.push_back(item);
    }
    // The list is rebuilt from the survivors, so they keep their former order, for example A B C D
    // minus B and D gives A C.
    List->Clear();
    for (TObject* item : kept)
        List->Add(item);
    // Freeing waits until the list has been rebuilt, so at no point does the list hold a pointer
    // that has already been deleted.
    for (TObject* item : freed)
        delete item;
}

int OldItemsDays(const TVazerirurezid_Mainform& Form)
{
    // Without the spin box, items count as old after 30 days.
    return Form.OldItems ? Form.OldItems->value() : 30;
}

int64_t AgeInDays(double Time)
{
    // The age is the difference of the whole day numbers, so a time from 23:59 yesterday is
    // already one day old at 00:01 today.
    return DayNumber(Date()) - DayNumber(Time);
}

void DeleteNodesReindexed(TBaseVirtualTree* Tree, const std::vector<PVirtualNode>& Nodes)
{
    // Nodes must be siblings in sibling order, and the first one must lead to the others; nodes
    // that are not met on the walk are deleted without renumbering.
    if (Nodes.empty())
        return;
    // Deleting the nodes one by one, each renumbering those behind it, leaves
    // every remaining node behind the first one numbered on from its index.
    uint32_t index = Nodes.front()->Index;
    // Example: siblings with indices 0 to 5, deleting 1 and 3, gives 2→1, 4→2, 5→3, while the
    // doomed nodes keep their own indices.
    size_t next = 0;
    for (PVirtualNode n = Nodes.front(); n; n = Tree->GetNextSibling(n)) {
        if (next < Nodes.size() && Nodes[next] == n)
            ++next;
        else
            n->Index = index++;
    }
    // The bracket stays open across all deletions and closes when the function returns.
    TreeUpdateBracket bracket(Tree);
    for (PVirtualNode n : Nodes)
        Tree->DeleteNode(n, false);
}

std::vector<PVirtualNode> SelectedNodes(TBaseVirtualTree* Tree, PVirtualNode First)
{
    // The node after each one is fetched first, and the result keeps the sibling order of First
    // and its later siblings.
    std::vector<PVirtualNode> nodes;
    for (PVirtualNode n = First; n;) {
        PVirtualNode next = Tree->GetNextSibling(n);
        if (Tree->Selected(n))
            nodes.push_back(n);
        n = next;
    }
    return nodes;
}

namespace {

template <class T> T* DataOf(PVirtualNode Node)
{
    // The cast is not checked, so each caller must know which data type its view holds.
    return Node ? static_cast<T*>(Node->Data) : nullptr;
}

template <class V> int CompareValues(V a, V b)
{
    // Only operator< is needed, for example (2,5) gives -1, (5,2) gives 1 and equal values give 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

void SetUpHeader(TVTHeader& header)
{
    // Sort glyphs are shown, and TreeHeaderClick sets the sort column and direction that they
    // display.
    header.SetOptions(hoVisible | hoColumnResize | hoDrag | hoShowSortGlyphs);
    header.SetHeight(header.DefaultHeight());
}

void AddColumn(TVirtualStringTree* tree, const char* title, int width = DefaultColumnWidth,
               TVTColumnOptions options = DefaultColumnOptions)
{
    // Columns are numbered in the order they are added, and the handlers below address them by
    // that number.
    TVirtualTreeColumn& c = tree->Header().Columns().Add();
    c.SetText(title);
    c.SetWidth(width);
    c.SetOptions(options);
}

// The popup menu of a view; the tree receives the shortcuts of its items.
QMenu* MakeMenu(TVirtualStringTree* tree, const char* name, const std::function<void()>& onPopup = {})
{
    // The menu is a child of the tree, so it goes away together with the tree.
    auto* menu = new QMenu(tree);
    menu->setObjectName(name);
    menu->setToolTipsVisible(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request position is in viewport coordinates, so it is mapped to the screen before the
    // popup opens.
    QObject::connect(tree, &QWidget::customContextMenuRequested, menu,
                     [tree, menu](const QPoint& pos) { menu->popup(tree->viewport()->mapToGlobal(pos)); });
    // onPopup runs through GuardedCall every time the menu is about to show.
    if (onPopup)
        QObject::connect(menu, &QMenu::aboutToShow, menu, [onPopup]() { GuardedCall(onPopup); });
    return menu;
}

QAction* MakeItem(QMenu* menu, TVirtualStringTree* tree, const char* name, const char* caption, const char* hint,
                  bool deleteKey, const std::function<void(QObject*)>& handler)
{
    auto* action = new QAction(QString::fromUtf8(caption), menu);
    action->setObjectName(name);
    if (hint) {
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(QString::fromUtf8(hint));
    }
    // The Delete key only fires while the tree or one of its children has focus, because the
    // action is added to the tree with a widget-with-children context.
    if (deleteKey) {
        action->setShortcut(QKeySequence(Qt::Key_Delete));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tree->addAction(action);
    }
    menu->addAction(action);
    // The handler receives its own action as the sender.
    QObject::connect(action, &QAction::triggered, menu, [action, handler]() { GuardedCall([&]() { handler(action); }); });
    return action;
}

} // namespace

// ---- Scans view ----------------------------------------------------------------------

void TVazerirurezid_Mainform::CreateScanPage()
{
    auto* layout = new QVBoxLayout(TabSheet1);
    ScanOptionsGroup = new QGroupBox(QString::fromUtf8(" Ansichtoptionen "), TabSheet1);
    auto* groupLayout = new QHBoxLayout(ScanOptionsGroup);
    // While this box is checked, AddScanNode admits only scans whose CodeType is exactly "Code
    // 128".
    cbValidScansOnly = new QCheckBox(QString::fromUtf8("Nur gültige Scans zeigen"), ScanOptionsGroup);
    cbValidScansOnly->setObjectName("cbValidScansOnly");
    cbValidScansOnly->setToolTip(
        QString::fromUtf8("Wenn diese Option aktiviert ist, werden nur Barcodes des Typs \"Code 128\" angezeigt"));
    // The default is set before the toggled connection exists, so building the page does not
    // trigger a refresh.
    cbValidScansOnly->setChecked(true);
    groupLayout->addWidget(cbValidScansOnly);
    groupLayout->addStretch();
    layout->addWidget(ScanOptionsGroup);
    // Like the check box's click event, a change made by the program refreshes too.
    connect(cbValidScansOnly, &QCheckBox::toggled, this,
            [this](bool) { GuardedCall([&]() { cbValidScansOnlyClick(cbValidScansOnly); }); });

    // Column 2 (Zeit) is the only scan column that is compared by value, and all the others are
    // compared by their text.
    ScanTree = new TVirtualStringTree(TabSheet1);
    ScanTree->setObjectName("ScanTree");
    ScanTree->setAccessibleName(QStringLiteral("Scans"));
    ScanTree->SetDefaultText("");
    ScanTree->SetTreeOptions(toFullRowSelect | toMultiSelect | toShowHorzGridLines | toShowVertGridLines);
    SetUpHeader(ScanTree->Header());
    AddColumn(ScanTree, "Scanner");
    AddColumn(ScanTree, "Scantyp");
    AddColumn(ScanTree, "Zeit");
    AddColumn(ScanTree, "Scan");
    AddColumn(ScanTree, "Buchungstext", 150);
    layout->addWidget(ScanTree, 1);

    ScanTree->OnGetText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TVSTTextType t, std::string& text) {
        ScanTreeGetText(s, n, c, t, text);
    };
    ScanTree->OnBeforeItemErase = [this](TBaseVirtualTree* s, TCanvas& cv, PVirtualNode n, const QRect& r, TColor& color,
                                         TItemEraseAction& action) { ScanTreeBeforeItemErase(s, cv, n, r, color, action); };
    ScanTree->OnCompareNodes = [this](TBaseVirtualTree* s, PVirtualNode a, PVirtualNode b, TColumnIndex c, int& result) {
        ScanTreeCompareNodes(s, a, b, c, result);
    };
    ScanTree->OnHeaderClick = [this](TVTHeader* h, TColumnIndex c, TMouseButton b, TShiftState sh, int x, int y) {
        TreeHeaderClick(h, c, b, sh, x, y);
    };

    // The popup handler does nothing; it only fills the onPopup slot.
    ScanTreeMenu = MakeMenu(ScanTree, "ScanTreeMenu", [this]() { ScanTreeMenuPopup(ScanTreeMenu); });
    // Of the scan menu entries, only the delete entry gets the Delete key.
    markierteScanslschen1 = MakeItem(ScanTreeMenu, ScanTree, "markierteScanslschen1", "markierte Scans löschen", nullptr,
                                     true, [this](QObject* s) { markierteScanslschen1Click(s); });
    AlteBuchungenlschen3 = MakeItem(ScanTreeMenu, ScanTree, "AlteBuchungenlschen3", "Alte Buchungen löschen", nullptr,
                                    false, [this](QObject* s) { KillOldScans(s); });
    Scanlistneusortieren1 = MakeItem(ScanTreeMenu, ScanTree, "Scanlistneusortieren1", "Scanlist neu sortieren", nullptr,
                                     false, [this](QObject* s) { Scanlistneusortieren1Click(s); });
}

void TVazerirurezid_Mainform::RefreshScanTree()
{
    TreeUpdateBracket bracket(ScanTree);
    // Rows come back in list order, so any sort shown before is cleared and the glyph does not
    // claim an order the rows no longer have.
    ScanTree->Header().SetSortColumn(NoColumn);
    ScanTree->Clear();
    // If there is no ScanList, the view stays empty.
    if (ScanList)
        ScanList->ForEach([this](TObject* item, int) { AddScanNode(static_cast<TzeScan*>(item)); });
    // With Refit set, only columns from an earlier full fit that nobody has resized are widened.
    FitColumnsToContent(true, {ScanTree});
}

void TVazerirurezid_Mainform::AddScanNode(TzeScan* Scan)
{
    // Null scans are skipped, and with the box unchecked every non-null scan gets a row.
    if (Scan && (Scan->CodeType == "Code 128" || !cbValidScansOnly->isChecked()))
        ScanTree->AddChild(nullptr, Scan);
}

void TVazerirurezid_Mainform::ScanTreeGetText(TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                                              std::string& CellText)
{
    // A row without data keeps the cell text the caller passed in.
    if (TzeScan* scan = DataOf<TzeScan>(Node))
        CellText = scan->GetText(Column);
}

void TVazerirurezid_Mainform::ScanTreeBeforeItemErase(TBaseVirtualTree*, TCanvas&, PVirtualNode Node, const QRect&,
                                                      TColor& ItemColor, TItemEraseAction& EraseAction)
{
    // Stripes follow the node index, which is why deletions renumber the indices of the rows that
    // remain.
    ItemColor = (Node->Index % 2) ? StripeColor : EvenRowColor;
    EraseAction = eaColor;
}

void TVazerirurezid_Mainform::ScanTreeCompareNodes(TBaseVirtualTree*, PVirtualNode Node1, PVirtualNode Node2,
                                                   TColumnIndex Column, int& Result)
{
    TzeScan* a = DataOf<TzeScan>(Node1);
    TzeScan* b = DataOf<TzeScan>(Node2);
    // If either row has no data, Result keeps the value the caller passed in.
    if (!a || !b)
        return;
    // Column 2 is compared by its time value, and every other column by its text through
    // AnsiCompareText.
    if (Column == 2)
        Result = CompareValues(a->Time, b->Time);
    else
        Result = AnsiCompareText(a->GetText(Column), b->GetText(Column));
}

void TVazerirurezid_Mainform::TreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, TMouseButton, TShiftState, int, int)
{
    // Clicking the current sort column again flips its direction, while any other column becomes
    // the new sort column.
    if (Column == Sender->SortColumn())
        Sender->SetSortDirection(Sender->SortDirection() == sdAscending ? sdDescending : sdAscending);
    else
        Sender->SetSortColumn(Column);
    TBaseVirtualTree* tree = Sender->Treeview();
    const TColumnIndex column = Sender->SortColumn();
    // The bookings and archive views share this handler and their column numbers, so one rule
    // covers both.
    const bool bookings = tree == BuchTree || tree == Archivtree;
    // Bookings: columns 2 to 4 are sorted by value and the rest by text; scans: column 2 by value,
    // the rest by text.
    const bool byText = bookings ? column != 2 && column != 3 && column != 4 : tree == ScanTree && column != 2;
    bool allData = true;
    // The check stops at the first row that has no data.
    for (PVirtualNode n = tree->GetFirst(); n && allData; n = tree->GetNext(n))
        allData = n->Data != nullptr;
    // A text column is sorted by one collation key per row, made from the text
    // the comparison handler would fetch at every comparison (a document
    // look-up for some columns): the same order, without fetching the texts
    // again and again; a value column by the one value per row its handler
    // compares. A row without data compares equal to every other row in the
    // handlers, which no key can give; such a view takes the handlers.
    const bool byValue = !byText && (bookings || tree == ScanTree);
    if (!allData || (!byText && !byValue)) {
        tree->SortTree(column, Sender->SortDirection(), true);
        return;
    }
    if (byValue) {
        if (!bookings) {
            tree->SortTreeByValue(column, Sender->SortDirection(),
                                  [](PVirtualNode n) { return DataOf<TzeScan>(n)->Time; });
            return;
        }
        // The keys match TreeCompareNodes: the full start time for column 2, and the millisecond
        // of the day of start or end for columns 3 and 4.
        tree->SortTreeByValue(column, Sender->SortDirection(), [column](PVirtualNode n) -> double {
            const TzeProjektBuchung* b = DataOf<TzeProjektBuchung>(n);
            return column == 2 ? b->Start : MillisecondOfTheDay(column == 3 ? b->Start : b->Ende);
        });
        return;
    }
    if (bookings) {
        // Many rows name the same document; each name is looked up once per sort.
        std::unordered_map<std::string, const TKeldoDoc*> documents;
        // While the pointer is set, BuchTreeGetText looks document names up in this map, which
        // lives only as long as the sort.
        FSortDocuments = &documents;
        struct Reset {
            std::unordered_map<std::string, const TKeldoDoc*>*& Documents;
            ~Reset() { Documents = nullptr; }
        } reset{FSortDocuments};
        // Keys come from the same text that is displayed, placeholders such as "nicht gefunden"
        // included, so the order matches what is on screen.
        tree->SortTreeByText(Sender->SortDirection(), [this, tree, column](PVirtualNode n) {
            std::string text;
            BuchTreeGetText(tree, n, column, ttNormal, text);
            return text;
        });
        return;
    }
    // Scan rows are sorted by the text their GetText returns for the column.
    tree->SortTreeByText(Sender->SortDirection(),
                         [column](PVirtualNode n) { return DataOf<TzeScan>(n)->GetText(column); });
}

void TVazerirurezid_Mainform::cbValidScansOnlyClick(QObject*)
{
    // Each toggle rebuilds the view from ScanList with the new filter.
    RefreshScanTree();
}

void TVazerirurezid_Mainform::markierteScanslschen1Click(QObject*)
{
    // Only Yes goes on; No or closing the dialog keeps everything as it is.
    if (MessageDlg("Möchten Sie wirklich alle markierten Scans löschen?\rHinweis: Diese Funktion löscht die Scans nur "
                   "aus der Liste und\rnicht aus den angeschlossenen Scannern.",
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    {
        // The update bracket ends before the lists are saved.
        TreeUpdateBracket bracket(ScanTree);
        DeleteSelectedScans(ScanTree->GetFirst());
    }
    SaveListsForCommand("das Löschen der markierten Scans");
}

void TVazerirurezid_Mainform::DeleteSelectedScans(PVirtualNode Node)
{
    // Nodes are gathered before anything is deleted, because deleting a node changes the siblings
    // of those behind it.
    const std::vector<PVirtualNode> nodes = SelectedNodes(ScanTree, Node);
    std::vector<TObject*> scans;
    for (PVirtualNode n : nodes)
        if (TzeScan* scan = DataOf<TzeScan>(n))
            scans.push_back(scan);
    // The scans leave the list and are freed first, and their nodes are deleted afterwards.
    RemoveAndFreeItems(ScanList, scans);
    for (PVirtualNode n : nodes)
        ScanTree->DeleteNode(n, false);
}

void TVazerirurezid_Mainform::KillOldScans(QObject*)
{
    // The walk starts at the first row, so every scan row is checked.
    KillOldScanNodes(ScanTree->GetFirst());
    SaveListsForCommand("das Löschen der alten Scans");
}

void TVazerirurezid_Mainform::KillOldScanNodes(PVirtualNode Node)
{
    const int days = OldItemsDays(*this);
    std::vector<PVirtualNode> nodes;
    std::vector<TObject*> scans;
    for (PVirtualNode n = Node; n; n = ScanTree->GetNextSibling(n)) {
        TzeScan* scan = DataOf<TzeScan>(n);
        // Only scans strictly older than the limit go: with 30 days, a scan 31 days old is deleted
        // and one 30 days old stays.
        if (scan && AgeInDays(scan->Time) > days) {
            nodes.push_back(n);
            scans.push_back(scan);
        }
    }
    // Nodes are deleted before their scans are freed.
    DeleteNodesReindexed(ScanTree, nodes);
    RemoveAndFreeItems(ScanList, scans);
}

void TVazerirurezid_Mainform::Scanlistneusortieren1Click(QObject*)
{
    // The list itself is sorted, then the view is rebuilt in list order, then the list is saved.
    SortScanList();
    RefreshScanTree();
    SaveListsForCommand("die neue Sortierung der Scanliste");
}

void TVazerirurezid_Mainform::SortScanList()
{
    SortScansByKey(ScanList);
}

void TVazerirurezid_Mainform::ScanTreeMenuPopup(QObject*) {}

// ---- Bookings and archive views ----------------------------------------------------

void TVazerirurezid_Mainform::CreateBookingPages()
{
    // Both views allow multi-selection, and only BuchTree adds check boxes on top of these
    // options.
    const TVTOptions common = toFullRowSelect | toMultiSelect | toExtendedFocus | toShowHorzGridLines | toShowVertGridLines;

    auto* bookingLayout = new QVBoxLayout(TabSheet3);
    BuchTree = new TVirtualStringTree(TabSheet3);
    BuchTree->setObjectName("BuchTree");
    BuchTree->setAccessibleName(QStringLiteral("Projektbuchungen"));
    BuchTree->SetDefaultText("");
    BuchTree->SetTreeOptions(common | toCheckSupport);
    SetUpHeader(BuchTree->Header());
    AddColumn(BuchTree, "Mitarbeiter", 120);
    AddColumn(BuchTree, "Projekt", 250);
    AddColumn(BuchTree, "Datum", 60);
    AddColumn(BuchTree, "Beginn", 100);
    AddColumn(BuchTree, "Ende", 100);
    // Column 5 is hidden, yet it keeps its number, so columns 6 to 11 keep the numbers used by
    // GetText, BuchTreeEditing and BuchTreeNewText.
    AddColumn(BuchTree, "", DefaultColumnWidth, DefaultColumnOptions & ~coVisible);
    AddColumn(BuchTree, "Buchungstext");
    AddColumn(BuchTree, "Kostenstelle", 70);
    AddColumn(BuchTree, "Betreff");
    AddColumn(BuchTree, "Kunde", 100);
    AddColumn(BuchTree, "Kostenart");
    AddColumn(BuchTree, "Lohnart");
    // Display order: Mitarbeiter, Projekt, Betreff, Kunde, Datum, Beginn, Ende, (5), Buchungstext, ...
    const int order[] = {0, 1, 8, 9, 2, 3, 4, 5, 6, 7, 10, 11};
    // The loop covers all twelve columns added above.
    for (int position = 0; position < 12; ++position)
        BuchTree->Header().Columns()[order[position]].SetPosition(position);
    bookingLayout->addWidget(BuchTree);

    auto* archiveLayout = new QVBoxLayout(TabSheet4);
    Archivtree = new TVirtualStringTree(TabSheet4);
    Archivtree->setObjectName("Archivtree");
    Archivtree->setAccessibleName(QStringLiteral("Archiv"));
    Archivtree->SetDefaultText("");
    Archivtree->SetTreeOptions(common);
    SetUpHeader(Archivtree->Header());
    AddColumn(Archivtree, "Mitarbeiter", 120);
    AddColumn(Archivtree, "Projekt", 250);
    AddColumn(Archivtree, "Datum", 60);
    AddColumn(Archivtree, "Beginn", 100);
    AddColumn(Archivtree, "Ende", 100);
    // The archive has only columns 0 to 5, so its rows never take the document lookup used for
    // columns 8 and 9.
    AddColumn(Archivtree, "exportiert am");
    archiveLayout->addWidget(Archivtree);

    // Text, colours, comparison and header clicks use the same handlers for both views, and the
    // booking handlers work by column number.
    for (TVirtualStringTree* tree : {BuchTree, Archivtree}) {
        tree->OnGetText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TVSTTextType t, std::string& text) {
            BuchTreeGetText(s, n, c, t, text);
        };
        tree->OnBeforeItemErase = [this](TBaseVirtualTree* s, TCanvas& cv, PVirtualNode n, const QRect& r, TColor& color,
                                         TItemEraseAction& action) { BuchTreeBeforeItemErase(s, cv, n, r, color, action); };
        tree->OnBeforeCellPaint = [this](TBaseVirtualTree* s, TCanvas& cv, PVirtualNode n, TColumnIndex c,
                                         TVTCellPaintMode m, const QRect& cell, QRect& content) {
            BuchTreeBeforeCellPaint(s, cv, n, c, m, cell, content);
        };
        tree->OnCompareNodes = [this](TBaseVirtualTree* s, PVirtualNode a, PVirtualNode b, TColumnIndex c, int& result) {
            TreeCompareNodes(s, a, b, c, result);
        };
        tree->OnHeaderClick = [this](TVTHeader* h, TColumnIndex c, TMouseButton b, TShiftState sh, int x, int y) {
            TreeHeaderClick(h, c, b, sh, x, y);
        };
    }
    // The check, edit, focus and new-text handlers are set on BuchTree only, so the archive cannot
    // be edited.
    BuchTree->OnChecked = [this](TBaseVirtualTree* s, PVirtualNode n) { BuchTreeChecked(s, n); };
    BuchTree->OnCreateEditor = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TEditLinkPtr& link) {
        BuchTreeCreateEditor(s, n, c, link);
    };
    BuchTree->OnEditing = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, bool& allowed) {
        BuchTreeEditing(s, n, c, allowed);
    };
    BuchTree->OnFocusChanged = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c) { BuchTreeFocusChanged(s, n, c); };
    BuchTree->OnNewText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, const std::string& text) {
        BuchTreeNewText(s, n, c, text);
    };

    BuchtreeMenu = MakeMenu(BuchTree, "BuchtreeMenu");
    KillBuchTreeItems = MakeItem(BuchtreeMenu, BuchTree, "KillBuchTreeItems", "markierte Buchungen löschen", nullptr, true,
                                 [this](QObject* s) { KillBuchTreeItemsClick(s); });
    AlteBuchungenlschen2 = MakeItem(BuchtreeMenu, BuchTree, "AlteBuchungenlschen2", "Alte Buchungen löschen", nullptr,
                                    false, [this](QObject* s) { KillOldBuchItems(s); });

    ArchivTreeMenu = MakeMenu(Archivtree, "ArchivTreeMenu");
    // The archive's delete entry uses the same handler as the bookings view.
    killArchivTreeItems = MakeItem(ArchivTreeMenu, Archivtree, "killArchivTreeItems", "markierte Buchungen löschen",
                                   "Löscht die markierten Buchungen endgültig", true,
                                   [this](QObject* s) { KillBuchTreeItemsClick(s); });
    Exportrckgngig1 = MakeItem(ArchivTreeMenu, Archivtree, "Exportrckgngig1", "Export rückgängig",
                               "Macht den Export für die markierten Buchungen rückgängig. (Diese erscheinen dann wieder "
                               "in der Liste Projektbuchungen)",
                               false, [this](QObject* s) { Exportrckgngig1Click(s); });
    AlteBuchungenlschen1 = MakeItem(ArchivTreeMenu, Archivtree, "AlteBuchungenlschen1", "Alte Buchungen löschen", nullptr,
                                    false, [this](QObject* s) { KillOldArchivItems(s); });
}

void TVazerirurezid_Mainform::EndBookingEdit()
{
    // Returns at once when there is no tree or no edit is open.
    if (!BuchTree || !BuchTree->IsEditing())
        return;
    BuchTree->EndEditNode();
    // An edit that does not end (one that is ending already) must still let go of its row.
    if (BuchTree->IsEditing())
        BuchTree->CancelEditNode();
}

void TVazerirurezid_Mainform::DetachBookingTrees()
{
    // The edit is ended before the trees are cleared, so no editor stays open on a row that has
    // been removed.
    EndBookingEdit();
    if (BuchTree)
        BuchTree->Clear();
    if (Archivtree)
        Archivtree->Clear();
}

namespace {

// Room for a caption with its sort glyph, and for a cell's text margins.
constexpr int CaptionMargin = 28;
constexpr int CellMargin = 12;
// Both the caption width and the cell widths are capped at this value.
constexpr int MaxFittedWidth = 300;
// Rows looked at: enough for a first impression, cheap for long lists.
constexpr int MeasuredRows = 500;

int FittingWidth(TVirtualStringTree* tree, TColumnIndex column, std::initializer_list<const char*> samples)
{
    // Example: a caption 60 px wide gives 88, a sample 70 px wide gives 82, and a row 250 px wide
    // gives 262, which is below the cap of 300, so the result is 262.
    int width = tree->header()->fontMetrics().horizontalAdvance(ToQString(tree->Header().Columns()[column].Text())) +
                CaptionMargin;
    const QFontMetrics cells = tree->fontMetrics();
    for (const char* sample : samples)
        width = std::max(width, cells.horizontalAdvance(QString::fromUtf8(sample)) + CellMargin);
    int rows = 0;
    // GetNext walks the rows in tree order, and the count stops after MeasuredRows rows.
    for (PVirtualNode n = tree->GetFirst(); n && rows < MeasuredRows; n = tree->GetNext(n), ++rows)
        width = std::max(width, cells.horizontalAdvance(ToQString(tree->Text(n, column))) + CellMargin);
    return std::min(width, MaxFittedWidth);
}

} // namespace

void TVazerirurezid_Mainform::FitColumnsToContent(bool Refit, std::initializer_list<const TVirtualStringTree*> Views)
{
    struct Wanted {
        TVirtualStringTree* Tree;
        TColumnIndex Column;
        std::initializer_list<const char*> Samples;
        // A column with a width of its own keeps it, unless its caption or a date does not fit
        // in this font.
        bool GrowOnly = false;
    };
    // Samples stand for texts of the column's kind while the lists are short.
    const Wanted wanted[] = {
        {BuchTree, 2, {"00.00.0000"}, true},
        {BuchTree, 7, {}, true},
        {Archivtree, 2, {"00.00.0000"}, true},
        {ScanTree, 0, {"12A0B3C4"}},
        {ScanTree, 1, {"Code 128"}},
        {ScanTree, 2, {"00.00.00 00:00:00"}},
        {ScanTree, 3, {"P0000/00$000"}},
        {BuchTree, 6, {"manuelle Buchung"}},
        {BuchTree, 8, {"nicht gefunden"}},
        {BuchTree, 10, {}},
        {BuchTree, 11, {"000"}},
        {Archivtree, 5, {"00.00.0000 00:00:00"}},
    };
    // A full fit forgets the widths recorded earlier and fits every wanted column afresh.
    if (!Refit)
        FFittedColumns.clear();
    for (const Wanted& w : wanted) {
        // An empty Views list means all views, and a view that has not been built yet is skipped.
        if (!w.Tree || (Views.size() > 0 && std::find(Views.begin(), Views.end(), w.Tree) == Views.end()))
            continue;
        TVirtualTreeColumn& column = w.Tree->Header().Columns()[w.Column];
        if (Refit) {
            // A width the user or the stored layout gave stays.
            const auto before = std::find_if(FFittedColumns.begin(), FFittedColumns.end(), [&](const TFittedColumn& f) {
                return f.Tree == w.Tree && f.Column == w.Column;
            });
            // Example: a fitted width of 100 is recorded and the user drags the column to 140;
            // since 140 is not 100, every refit skips it until the next full fit.
            if (before == FFittedColumns.end() || before->Width != column.Width())
                continue;
            // A refit only widens, so the columns do not jump at every rebuild.
            column.SetWidth(std::max(column.Width(), FittingWidth(w.Tree, w.Column, w.Samples)));
            // The record follows the widened width, so the next refit still sees the column as
            // untouched.
            before->Width = column.Width();
            continue;
        }
        const int fitting = FittingWidth(w.Tree, w.Column, w.Samples);
        // A GrowOnly column keeps a wider width it already has; the other columns take exactly the
        // fitted width.
        column.SetWidth(w.GrowOnly ? std::max(column.Width(), fitting) : fitting);
        // Only columns fitted here are recorded, and only those can be widened by later refits.
        FFittedColumns.push_back({w.Tree, w.Column, column.Width()});
    }
}

void TVazerirurezid_Mainform::RefreshBookingTrees()
{
    // The open edit is ended before Clear, because the editor belongs to a row.
    EndBookingEdit();
    TreeUpdateBracket bookings(BuchTree);
    TreeUpdateBracket archive(Archivtree);
    BuchTree->Clear();
    Archivtree->Clear();
    // Each booking is placed by AddBookingNode, either in the bookings view or in the archive.
    if (BookingList)
        BookingList->ForEach([this](TObject* item, int) { AddBookingNode(static_cast<TzeProjektBuchung*>(item)); });
    FitColumnsToContent(true, {BuchTree, Archivtree});
}

void TVazerirurezid_Mainform::AddBookingNode(TzeProjektBuchung* Booking)
{
    if (!Booking)
        return;
    // An ExportedAt of zero marks a booking that has not been exported, and it goes into the
    // editable view with a check box.
    if (Booking->ExportedAt == 0) {
        if (PVirtualNode node = BuchTree->AddChild(nullptr, Booking)) {
            BuchTree->SetCheckType(node, ctCheckBox);
            // The check box starts from IsAccepted; when the user toggles it, BuchTreeChecked
            // passes the new state to SetConfirmed.
            BuchTree->SetCheckState(node, Booking->IsAccepted() ? csCheckedNormal : csUncheckedNormal);
        }
    } else {
        Archivtree->AddChild(nullptr, Booking);
    }
}

void TVazerirurezid_Mainform::BuchTreeGetText(TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                                              std::string& CellText)
{
    TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node);
    if (!booking)
        return;
    // There are three states: still loading, where every cell shows the placeholder; loaded
    // without a list, where columns 8 and 9 stay empty; and loaded with a list, where the lookup
    // runs.
    if (!FDocuments) {
        // A loader that ended without a list (it reported why) leaves nothing to wait for.
        if (!FDocumentsLoaded)
            CellText = "wird geladen...";
        else if (Column != 8 && Column != 9)
            CellText = booking->GetText(Column);
        return;
    }
    // A project-number format that cannot split the code leaves the cell empty.
    try {
        if (Column != 8 && Column != 9) {
            CellText = booking->GetText(Column);
            return;
        }
        // Columns 8 and 9 come from the document that the project code in column 1 points to.
        const std::string code = booking->GetText(1);
        // Only codes that begin with A or P, in either case, are looked up; for any other code the
        // cell stays empty.
        if (code.empty() || (code[0] != 'A' && code[0] != 'P' && code[0] != 'a' && code[0] != 'p'))
            return;
        const std::string format = CoreSettings().PnrFormat();
        // The year index is taken as a single Latin-1 byte and turned into UTF-8, so that it
        // matches the names the document list holds.
        const char yearChar = static_cast<char>(booking->GetProjectYearIndex(format));
        // A or a becomes U, while P and p are kept as written; the year character and the running
        // number follow.
        std::string name = std::string(1, (code[0] == 'A' || code[0] == 'a') ? 'U' : code[0]) +
                           Latin1ToUtf8(std::string(1, yearChar)) + booking->GetRunningNumberText(format);
        const TKeldoDoc* doc = nullptr;
        if (FSortDocuments) {
            // try_emplace makes one lookup per name during a sort, and a miss is stored as null so
            // it is not looked up again.
            auto [at, added] = FSortDocuments->try_emplace(name, nullptr);
            if (added)
                at->second = FDocuments->FindByName(name);
            doc = at->second;
        } else {
            doc = FDocuments->FindByName(name);
        }
        if (!doc)
            CellText = "nicht gefunden";
        else
            CellText = Column == 8 ? doc->Subject : doc->Customer;
    } catch (const Exception&) {
    }
}

void TVazerirurezid_Mainform::BuchTreeBeforeItemErase(TBaseVirtualTree*, TCanvas&, PVirtualNode Node, const QRect&,
                                                      TColor& ItemColor, TItemEraseAction& EraseAction)
{
    // A faulty booking is painted in FaultyColor instead of its stripe colour.
    ItemColor = (Node->Index % 2) ? StripeColor : EvenRowColor;
    if (TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node); booking && booking->IsFaulty())
        ItemColor = FaultyColor;
    EraseAction = eaColor;
}

void TVazerirurezid_Mainform::BuchTreeBeforeCellPaint(TBaseVirtualTree*, TCanvas& Canvas, PVirtualNode Node,
                                                      TColumnIndex Column, TVTCellPaintMode, const QRect& CellRect, QRect&)
{
    TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node);
    if (!booking)
        return;
    // Column -1 stands for a tree without columns; a negative personnel number, such as the -1 of
    // a booking added with Ctrl+Plus, marks the name cell, and an end before the start marks
    // column 4.
    if (((Column == -1 || Column == 0) && booking->Personalnummer < 0) || (Column == 4 && booking->Ende < booking->Start)) {
        Canvas.Brush.Color = AttentionColor;
        Canvas.FillRect(CellRect);
    }
}

void TVazerirurezid_Mainform::TreeCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                                               TColumnIndex Column, int& Result)
{
    TzeProjektBuchung* a = DataOf<TzeProjektBuchung>(Node1);
    TzeProjektBuchung* b = DataOf<TzeProjektBuchung>(Node2);
    if (!a || !b)
        return;
    // The cases match the keys TreeHeaderClick sorts by, so sorting with keys and sorting through
    // this handler give the same order.
    switch (Column) {
    case 2:
        Result = CompareValues(a->Start, b->Start);
        break;
    case 3:
        Result = CompareValues(MillisecondOfTheDay(a->Start), MillisecondOfTheDay(b->Start));
        break;
    case 4:
        Result = CompareValues(MillisecondOfTheDay(a->Ende), MillisecondOfTheDay(b->Ende));
        break;
    default: {
        std::string text1;
        std::string text2;
        // Other columns compare the displayed text, document lookups included.
        BuchTreeGetText(Sender, Node1, Column, ttNormal, text1);
        BuchTreeGetText(Sender, Node2, Column, ttNormal, text2);
        Result = AnsiCompareText(text1, text2);
        break;
    }
    }
}

void TVazerirurezid_Mainform::BuchTreeChecked(TBaseVirtualTree*, PVirtualNode Node)
{
    if (TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node)) {
        // Only csCheckedNormal counts as confirmed; any other state sets the booking to
        // unconfirmed.
        booking->SetConfirmed(Node->CheckState == csCheckedNormal);
        SaveListsSoon();
    }
}

void TVazerirurezid_Mainform::BuchTreeFocusChanged(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column)
{
    // Focusing a cell opens its editor straight away, and the reopening in BuchTreeNewText relies
    // on this.
    if (Node)
        Sender->EditNode(Node, Column);
}

void TVazerirurezid_Mainform::BuchTreeEditing(TBaseVirtualTree*, PVirtualNode, TColumnIndex Column, bool& Allowed)
{
    // Columns -1 to 7 can be edited; the document columns and those after them cannot.
    Allowed = Column <= 7;
}

void TVazerirurezid_Mainform::BuchTreeCreateEditor(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                                   TEditLinkPtr& EditLink)
{
    // The link is reset first, so a row without data gets no editor.
    EditLink = nullptr;
    TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node);
    if (!booking)
        return;
    TVSTEditor* editor = booking->CreateEditor(Sender, Column, EditLink);
    // Without a link nobody else frees the editor set.
    if (editor && !EditLink)
        editor->Release();
}

void TVazerirurezid_Mainform::BuchTreeNewText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                              const std::string& NewText)
{
    TzeProjektBuchung* booking = DataOf<TzeProjektBuchung>(Node);
    if (!booking)
        return;
    // The save is requested before the text is checked, so an unchanged or rejected text requests
    // it too.
    SaveListsSoon();
    TDateTime value = 0;
    switch (Column) {
    case -1:
    case 0:
        // A name the staff list does not hold changes nothing.
        if (StaffList)
            if (const int index = StaffList->IndexOf(NewText); index >= 0)
                booking->SetPersonalnummer(static_cast<int32_t>(StaffList->Objects(index)));
        break;
    case 1: {
        // The code is stored even when the check below rejects it.
        booking->SetProjectCode(NewText);
        const std::string message = CheckProjectNumber(booking->ProjectCode);
        if (message.empty())
            break;
        MessageDlg(message, mtError, {mbRetry});
        // Reopen the editor on this cell once the edit that delivered the text
        // has ended, also when that edit ended by moving to another cell.
        QueueAsyncCall([tree = QPointer<TBaseVirtualTree>(Sender), Node, Column, booking]() {
            if (!tree)
                return;
            // Node may already have been freed, so it is only compared until it is found among the
            // live rows, and its Data must still be this booking.
            PVirtualNode n = tree->GetFirst();
            while (n && n != Node)
                n = tree->GetNext(n);
            if (!n || n->Data != booking)
                return; // the row is gone
            auto editingIt = [&]() {
                return tree->IsEditing() && tree->EditedNode() == Node && tree->EditColumn() == Column;
            };
            if (editingIt())
                return;
            // The edit that the move to another cell opened is cancelled, so the focus can come
            // back to this cell.
            if (tree->IsEditing())
                tree->CancelEditNode(); // the editor opened on the cell moved to
            if (tree->FocusedNode() != Node) {
                tree->ClearSelection();
                tree->SetFocusedNode(Node);
                tree->SetSelected(Node, true);
            }
            if (tree->FocusedColumn() != Column)
                tree->SetFocusedColumn(Column); // opens the editor through the focus change
            // If the focus change opened no editor here, for example because the column was
            // already focused, the editor is opened directly.
            if (!editingIt()) {
                if (tree->IsEditing())
                    tree->CancelEditNode();
                tree->EditNode(Node, Column);
            }
        });
        break;
    }
    case 2:
        // Texts that are no date or time (none of the editors delivers one) change nothing.
        if (TryStrToDate(NewText, value)) {
            const TDateTime day = DateOf(value);
            booking->SetStart(day + TimeOf(booking->Start));
            booking->SetEnde(day + TimeOf(booking->Ende));
        }
        break;
    case 3:
        if (TryStrToTime(NewText, value))
            booking->SetStart(DateOf(booking->Start) + value);
        break;
    case 4:
        if (TryStrToTime(NewText, value))
            booking->SetEnde(DateOf(booking->Start) + value);
        break;
    case 6:
        booking->Text = NewText;
        break;
    case 7:
        booking->SetKostenstelle(NewText);
        break;
    default:
        break;
    }
}

void TVazerirurezid_Mainform::FormKeyDown(QObject*, Word& Key, TShiftState Shift)
{
    // Only Ctrl with either plus key, and only while the bookings tab is showing, adds a booking.
    if (!(Shift & ssCtrl) || PageControl1->currentWidget() != TabSheet3 || (Key != VK_ADD && Key != VK_OEM_PLUS))
        return;
    // A read-only view takes no new node, and then the list takes no booking either.
    if (BuchTree->ReadOnly() || !BookingList)
        return;
    const TDateTime now = Now();
    // The unique_ptr owns the booking until the list takes it, so it is freed if adding the node
    // throws.
    auto booking = std::make_unique<TzeProjektBuchung>(-1, "manual", "", now, now, 0, "", "");
    PVirtualNode node = BuchTree->AddChild(nullptr, booking.get());
    // The first booking added to an empty list sets fixed widths for columns 0 to 4.
    if (BookingList->Count() == 0) {
        const int widths[] = {150, 150, 100, 100, 100};
        for (int i = 0; i < 5; ++i)
            BuchTree->Header().Columns()[i].SetWidth(widths[i]);
    }
    // release hands ownership to the list only at this point, after the node and the widths are in
    // place.
    BookingList->Insert(BookingList->Count(), booking.release());
    SaveListsForCommand("die neue Buchung");
    // Only the new row ends up selected and focused.
    BuchTree->ClearSelection();
    BuchTree->SetFocusedNode(node);
    BuchTree->SetSelected(node, true);
}
