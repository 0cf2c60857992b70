#pragma once
// The virtual string tree: a list view whose top-level nodes each carry one
// data pointer and whose cell texts are asked for only when they are shown
// (OnGetText). Built on Qt's model/view (a flat item view over a model of its
// own), so keyboard use and styles come with it; a view of a million rows
// costs one small node and one entry in the table of rows per row, and no
// widget or layout item per row.
//
// What the list views of the program use: top-level nodes with the index the
// view keeps, columns with index, position, width, title and options, a
// header with sort column, direction and glyph, begin/end update, selection,
// the focused node and column, check boxes, read-only mode, row and cell
// colours, sorting by OnCompareNodes, and in-place editing through edit
// links (IVTEditLink): the tree obtains a link from OnCreateEditor, calls
// PrepareEdit, SetBounds and BeginEdit, and later EndEdit or CancelEdit.
//
// Selection and focus live in the nodes; the Qt selection model mirrors them.

#include "platform/Exceptions.h"
#include "platform/gui/Colors.h"
#include "platform/gui/Controls.h"
#include "platform/gui/FlatItemView.h"
#include "platform/gui/Keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class TBaseVirtualTree;
class TVTHeader;
class TVirtualTreeModel;

using TColumnIndex = int32_t;
inline constexpr TColumnIndex NoColumn = -1;

enum TCheckType { ctNone, ctCheckBox };
enum TCheckState { csUncheckedNormal, csCheckedNormal };
enum TSortDirection { sdAscending, sdDescending };
enum TItemEraseAction { eaColor, eaDefault, eaNone };
enum TVTCellPaintMode { cpmPaint, cpmGetContentMargin };
enum TVSTTextType { ttNormal, ttStatic };

// A view holds one node per row: kept to 16 bytes.
struct TVirtualNode {
    void* Data = nullptr;
    uint32_t Index = 0; // the position index the view keeps
    TCheckType CheckType : 1 = ctNone;
    TCheckState CheckState : 1 = csUncheckedNormal;

private:
    friend class TBaseVirtualTree;
    friend class TVirtualTreeModel;
    uint32_t FSelected : 1 = 0;
    uint32_t FPlace : 29 = 0; // the node's place in the tree's table of rows
};
static_assert(sizeof(TVirtualNode) == 16);
using PVirtualNode = TVirtualNode*;

// The edit link: reference counted through std::shared_ptr.
class IVTEditLink {
public:
    virtual ~IVTEditLink() = default;
    virtual bool BeginEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual bool PrepareEdit(TBaseVirtualTree* Tree, PVirtualNode Node, TColumnIndex Column) = 0;
    virtual QRect GetBounds() = 0;
    virtual void ProcessMessage(QEvent* Message) = 0;
    virtual void SetBounds(const QRect& R) = 0;
};
using TEditLinkPtr = std::shared_ptr<IVTEditLink>;

// ---- Columns and header ---------------------------------------------------------

enum TVTColumnOption : uint32_t {
    coAllowClick = 0x0001,
    coDraggable = 0x0002,
    coEnabled = 0x0004,
    coParentColor = 0x0008,
    coResizable = 0x0010,
    coShowDropMark = 0x0020,
    coVisible = 0x0040,
    coAllowFocus = 0x0080,
};
using TVTColumnOptions = uint32_t;
inline constexpr TVTColumnOptions DefaultColumnOptions =
    coAllowClick | coDraggable | coEnabled | coParentColor | coResizable | coShowDropMark | coVisible | coAllowFocus;
inline constexpr int DefaultColumnWidth = 50;

class TVirtualTreeColumn {
public:
    TColumnIndex Index() const { return FIndex; }
    // Display position, left to right.
    int Position() const;
    void SetPosition(int position);
    int Width() const;
    void SetWidth(int width);
    const std::string& Text() const { return FText; }
    void SetText(const std::string& text);
    TVTColumnOptions Options() const { return FOptions; }
    void SetOptions(TVTColumnOptions options);
    bool Visible() const { return FOptions & coVisible; }

private:
    friend class TVTHeader;
    friend class TVirtualTreeColumns;
    friend class TBaseVirtualTree;
    TVirtualTreeColumn(TVTHeader* header, TColumnIndex index) : FHeader(header), FIndex(index) {}
    TVTHeader* FHeader;
    TColumnIndex FIndex;
    std::string FText;
    TVTColumnOptions FOptions = DefaultColumnOptions;
    int FWidth = DefaultColumnWidth;
};

class TVirtualTreeColumns {
public:
    int Count() const { return static_cast<int>(FColumns.size()); }
    TVirtualTreeColumn& operator[](int index) const { return *FColumns.at(static_cast<size_t>(index)); }
    TVirtualTreeColumn& Add();
    void Clear();

private:
    friend class TVTHeader;
    explicit TVirtualTreeColumns(TVTHeader* header) : FHeader(header) {}
    TVTHeader* FHeader;
    std::vector<std::unique_ptr<TVirtualTreeColumn>> FColumns;
};

enum TVTHeaderOption : uint32_t {
    hoColumnResize = 0x0001,
    hoDrag = 0x0002,
    hoShowSortGlyphs = 0x0004,
    hoVisible = 0x0008,
};
using TVTHeaderOptions = uint32_t;

class TVTHeader {
public:
    TBaseVirtualTree* Treeview() const { return FTree; }
    TVirtualTreeColumns& Columns() { return FColumns; }
    const TVirtualTreeColumns& Columns() const { return FColumns; }
    TVTHeaderOptions Options() const { return FOptions; }
    void SetOptions(TVTHeaderOptions options);
    int Height() const { return FHeight; }
    void SetHeight(int height);
    int DefaultHeight() const { return 17; }
    // NoColumn: no sort column and no sort glyph.
    TColumnIndex SortColumn() const { return FSortColumn; }
    void SetSortColumn(TColumnIndex column);
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TSortDirection direction);
    TColumnIndex MainColumn() const { return FMainColumn; }
    void SetMainColumn(TColumnIndex column) { FMainColumn = column; }

private:
    friend class TBaseVirtualTree;
    friend class TVirtualTreeColumn;
    friend class TVirtualTreeColumns;
    explicit TVTHeader(TBaseVirtualTree* tree) : FTree(tree), FColumns(this) {}
    void apply();
    void syncSortGlyph();

    TBaseVirtualTree* FTree;
    TVirtualTreeColumns FColumns;
    TVTHeaderOptions FOptions = hoColumnResize | hoDrag | hoShowSortGlyphs;
    int FHeight = 17;
    TColumnIndex FSortColumn = NoColumn;
    TSortDirection FSortDirection = sdAscending;
    TColumnIndex FMainColumn = 0;
};

// ---- Tree options and states ----------------------------------------------------

enum TVTOption : uint32_t {
    toShowHorzGridLines = 0x0001,
    toShowVertGridLines = 0x0002,
    toFullRowSelect = 0x0004,
    toMultiSelect = 0x0008,
    toExtendedFocus = 0x0010,
    toCheckSupport = 0x0020,
    toEditable = 0x0040,
    toEditOnClick = 0x0080,
    toReadOnly = 0x0100,
    toRightClickSelect = 0x0200,
};
using TVTOptions = uint32_t;

enum TVirtualTreeState : uint32_t {
    tsPainting = 0x0001,
    tsEditing = 0x0002,
    tsUpdating = 0x0004,
};
using TVirtualTreeStates = uint32_t;

// ---- The tree ----------------------------------------------------------------------

class TBaseVirtualTree : public TFlatItemView {
public:
    explicit TBaseVirtualTree(QWidget* parent = nullptr);
    ~TBaseVirtualTree() override;

    // Events.
    std::function<void(TBaseVirtualTree* Sender, TCanvas& Canvas, PVirtualNode Node, const QRect& ItemRect,
                       TColor& ItemColor, TItemEraseAction& EraseAction)>
        OnBeforeItemErase;
    std::function<void(TBaseVirtualTree* Sender, TCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                       TVTCellPaintMode Mode, const QRect& CellRect, QRect& ContentRect)>
        OnBeforeCellPaint;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column, int& Result)>
        OnCompareNodes;
    std::function<void(TVTHeader* Sender, TColumnIndex Column, TMouseButton Button, TShiftState Shift, int X, int Y)>
        OnHeaderClick;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node)> OnChecked;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column)> OnFocusChanged;
    std::function<void(QObject* Sender)> OnDblClick;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, bool& Allowed)> OnEditing;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TEditLinkPtr& EditLink)>
        OnCreateEditor;

    TVTHeader& Header() { return FHeader; }
    const TVTHeader& Header() const { return FHeader; }
    TVTOptions TreeOptions() const { return FOptions; }
    void SetTreeOptions(TVTOptions options);
    bool ReadOnly() const { return FOptions & toReadOnly; }
    void SetReadOnly(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TVirtualTreeStates TreeStates() const;
    bool IsEditing() const { return FEditLink != nullptr; }
    bool IsPainting() const { return FPainting > 0; }

    // Nodes (top level only; Parent must be nullptr). Read-only trees accept
    // no new nodes and delete none.
    PVirtualNode AddChild(PVirtualNode Parent, void* Data = nullptr);
    // Reindex: the nodes behind move one index down.
    void DeleteNode(PVirtualNode Node, bool Reindex = true);
    void Clear();
    uint32_t RootNodeCount() const { return FCount; }
    PVirtualNode GetFirst() const { return liveFrom(0); }
    PVirtualNode GetLast() const { return liveUpTo(FRows.size()); }
    PVirtualNode GetNext(PVirtualNode Node) const { return Node ? liveFrom(Node->FPlace + size_t{1}) : nullptr; }
    PVirtualNode GetPrevious(PVirtualNode Node) const { return Node ? liveUpTo(Node->FPlace) : nullptr; }
    PVirtualNode GetNextSibling(PVirtualNode Node) const { return GetNext(Node); }
    PVirtualNode GetPreviousSibling(PVirtualNode Node) const { return GetPrevious(Node); }
    PVirtualNode GetNextVisible(PVirtualNode Node, bool ConsiderChildrenAbove = true) const;
    PVirtualNode GetPreviousVisible(PVirtualNode Node, bool ConsiderChildrenAbove = true) const;
    PVirtualNode GetFirstSelected() const;
    PVirtualNode GetNextSelected(PVirtualNode Node) const;
    uint32_t SelectedCount() const;
    void* GetNodeData(PVirtualNode Node) const { return Node ? Node->Data : nullptr; }
    template <class T> T* NodeData(PVirtualNode Node) const { return static_cast<T*>(GetNodeData(Node)); }
    // The node shown in a row (0-based), nullptr outside.
    PVirtualNode NodeAtRow(int row) const;
    int RowOf(PVirtualNode Node) const;

    // Nested; painting and the view's knowledge of the nodes wait for the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    bool Selected(PVirtualNode Node) const { return Node && Node->FSelected; }
    void SetSelected(PVirtualNode Node, bool Value);
    void ClearSelection();
    PVirtualNode FocusedNode() const { return FFocusedNode; }
    void SetFocusedNode(PVirtualNode Node);
    TColumnIndex FocusedColumn() const { return FFocusedColumn; }
    void SetFocusedColumn(TColumnIndex Column);

    TCheckType CheckType(PVirtualNode Node) const { return Node ? Node->CheckType : ctNone; }
    void SetCheckType(PVirtualNode Node, TCheckType Type);
    TCheckState CheckState(PVirtualNode Node) const { return Node ? Node->CheckState : csUncheckedNormal; }
    // Setting the state raises no OnChecked; only the user's click does.
    void SetCheckState(PVirtualNode Node, TCheckState State);

    // Sorts the top-level nodes by OnCompareNodes (stable); the indexes follow the new order.
    void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
    // Sorts the top-level nodes by the texts Text gives, fetched once per node
    // and compared by one German collation key each (stable): the order
    // SortTree gives when OnCompareNodes compares the same texts with AnsiCompareText.
    void SortTreeByText(TSortDirection Direction, const std::function<std::string(PVirtualNode)>& Text);
    // Sorts the top-level nodes by the values Value gives, fetched once per
    // node and compared with < (stable): the order SortTree gives when
    // OnCompareNodes compares the same values with <. A value that is not a
    // number compares equal to every other there, which no key can give: then
    // the nodes are sorted by SortTree(Column, Direction).
    void SortTreeByValue(TColumnIndex Column, TSortDirection Direction, const std::function<double(PVirtualNode)>& Value);

    // In-place editing.
    bool CanEdit(PVirtualNode Node, TColumnIndex Column);
    bool EditNode(PVirtualNode Node, TColumnIndex Column);
    bool EndEditNode();
    bool CancelEditNode();
    TColumnIndex EditColumn() const { return FEditColumn; }
    PVirtualNode EditedNode() const { return FEditLink ? FEditNode : nullptr; }

    void SetFocus() { setFocus(Qt::OtherFocusReason); }
    void ScrollIntoView(PVirtualNode Node, bool Center, bool Horizontally = false);
    // A cell's rectangle in the coordinates of the client area (the viewport).
    QRect GetDisplayRect(PVirtualNode Node, TColumnIndex Column) const;
    void InvalidateNode(PVirtualNode Node);
    void RepaintNode(PVirtualNode Node) { InvalidateNode(Node); }
    void Invalidate();

    // The cell text as shown (string trees); "" here.
    virtual std::string CellText(PVirtualNode Node, TColumnIndex Column);
    // Compare by OnCompareNodes (0 without a handler).
    virtual int DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column);

protected:
    virtual void DoNewText(PVirtualNode Node, TColumnIndex Column, const std::string& Text);
    void DoFocusChange(PVirtualNode Node, TColumnIndex Column);
    // Counts the deletions of nodes, so that a caller can tell whether an
    // event handler freed nodes it still holds.
    uint64_t Deletions() const { return FDeletions; }

    void paintEvent(QPaintEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    friend class TVTHeader;
    friend class TVirtualTreeColumn;
    friend class TVirtualTreeColumns;
    friend class TVirtualTreeModel;
    friend class TVirtualTreeDelegate;

    // The rows are the nodes of FRows in their order. Deleting nodes inside an
    // update leaves empty places (holes) there, closed up by ensureRows; until
    // then a node's place is not its row.
    void ensureRows() const;
    // The first node at a place from place on, the last one before place (nullptr: none).
    PVirtualNode liveFrom(size_t place) const
    {
        if (place < FRows.size() && (FRows[place] || !FHoles))
            return FRows[place];
        return FHoles ? skipHolesFrom(place) : nullptr;
    }
    PVirtualNode liveUpTo(size_t place) const
    {
        if (place > 0 && place <= FRows.size() && FRows[place - 1])
            return FRows[place - 1];
        return FHoles ? skipHolesUpTo(place) : nullptr;
    }
    PVirtualNode skipHolesFrom(size_t place) const;
    PVirtualNode skipHolesUpTo(size_t place) const;
    void makeHole(PVirtualNode Node);
    // Relinks the top-level nodes in the order given (all of them), keeping
    // the view's current and selected rows on their nodes.
    void applyOrder(const std::vector<PVirtualNode>& sorted);
    void beginStructureChange();
    void pushSelection();
    void pushCurrent();
    bool doEdit(PVirtualNode Node, TColumnIndex Column);
    void clearEditState();
    void updateEditBounds();
    void applyOptions();
    // Nodes live in blocks the tree owns, one allocation per block instead of
    // one per node; a deleted node's place goes to a later new node.
    PVirtualNode newNode();
    void freeNode(PVirtualNode Node);
    void freeAllNodes();
    void cellPaint(QPainter* painter, PVirtualNode Node, TColumnIndex Column, const QRect& cell, QRect& content);
    void drawGridLines(QPainter* painter, const std::vector<QRect>& rows) const;
    void userChecked(PVirtualNode Node, TCheckState State);
    void headerClicked(int logical);

    TVTHeader FHeader;
    TVirtualTreeModel* FModel;
    TVTOptions FOptions = 0;
    TColor FColor = clWindow;

    uint32_t FCount = 0;
    uint64_t FDeletions = 0;
    mutable std::vector<PVirtualNode> FRows; // nullptr: a hole
    mutable size_t FHoles = 0;
    // While there are holes: for a hole, a later place (or the end) and one
    // past an earlier place (or 0), each at most the next node's; shortened
    // as they are followed.
    mutable std::vector<uint32_t> FSkipForward;
    mutable std::vector<uint32_t> FSkipBack;
    std::vector<std::unique_ptr<TVirtualNode[]>> FNodeBlocks;
    size_t FLastBlockUsed = 0; // nodes handed out from the last block
    std::vector<PVirtualNode> FFreeNodes;

    int FUpdateCount = 0;
    bool FResetPending = false;
    int FSyncing = 0;
    mutable int FPainting = 0;
    mutable std::vector<QRect> FGridRows; // rows painted in this paint event, for their grid lines
    bool FInFocusIn = false;

    PVirtualNode FFocusedNode = nullptr;
    TColumnIndex FFocusedColumn = 0;

    TEditLinkPtr FEditLink;
    PVirtualNode FEditNode = nullptr;
    TColumnIndex FEditColumn = NoColumn;
};

// The string tree: cell texts from OnGetText, written back through OnNewText.
class TCustomVirtualStringTree : public TBaseVirtualTree {
public:
    explicit TCustomVirtualStringTree(QWidget* parent = nullptr);

    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                       std::string& CellText)>
        OnGetText;
    std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, const std::string& NewText)>
        OnNewText;

    // The text a cell starts with before OnGetText ("Node" until set).
    const std::string& DefaultText() const { return FDefaultText; }
    void SetDefaultText(const std::string& text) { FDefaultText = text; }

    // Text[Node, Column]: reading asks OnGetText; writing raises OnNewText and repaints the node.
    std::string Text(PVirtualNode Node, TColumnIndex Column);
    void SetText(PVirtualNode Node, TColumnIndex Column, const std::string& Value);

    std::string CellText(PVirtualNode Node, TColumnIndex Column) override;

protected:
    void DoNewText(PVirtualNode Node, TColumnIndex Column, const std::string& Text) override;

private:
    std::string FDefaultText = "Node";
};

class TVirtualStringTree : public TCustomVirtualStringTree {
public:
    using TCustomVirtualStringTree::TCustomVirtualStringTree;
};
