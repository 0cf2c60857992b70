/*
 * Shows a flat list of nodes in a Qt tree view: TBaseVirtualTree keeps the nodes in a row table
 * FRows, and TVirtualTreeModel presents that table as a one-level item model whose row is a node's
 * place. Nodes are taken from fixed blocks and a free list. Deletions inside BeginUpdate/EndUpdate
 * leave null holes that ensureRows compacts before any row lookup, and one model reset covers the
 * whole batch. Selection and the focused node live on the nodes and are pushed to the selection
 * model with FSyncing raised so the echoed signals are ignored; changes the user makes come back
 * through selectionChanged and currentChanged. TVTHeader and its columns copy their settings onto
 * the QHeaderView, and in-place editing runs through the link held in FEditLink.
 */
#include "platform/gui/VirtualTrees.h"

#include "platform/SortKey.h"
#include "platform/gui/Application.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// ---- Model ----------------------------------------------------------------------------

class TVirtualTreeModel : public QAbstractItemModel {
public:
    // T is the tree whose row table and header answer every query; the model is parented to it.
    explicit TVirtualTreeModel(TBaseVirtualTree* tree) : QAbstractItemModel(tree), T(tree) {}

    // Only top-level indexes exist; the row check goes through rowCount, which compacts the table
    // first.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || row < 0 || column < 0 || column >= columnCount())
            return QModelIndex();
        if (row >= rowCount())
            return QModelIndex();
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        // Compacting first means holes left by batched deletions are never counted as rows.
        T->ensureRows();
        return static_cast<int>(T->FRows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        // A tree without columns still reports one, so its nodes are visible; columnOf and the
        // delegate turn that column into NoColumn for handlers.
        return std::max(1, T->FHeader.Columns().Count());
    }
    TColumnIndex columnOf(const QModelIndex& index) const
    {
        return T->FHeader.Columns().Count() == 0 ? NoColumn : index.column();
    }
    bool checkable(PVirtualNode node, const QModelIndex& index) const
    {
        // A check box appears only with toCheckSupport, a ctCheckBox node and the main column, or
        // column 0 when the main column is negative.
        return (T->FOptions & toCheckSupport) && node->CheckType == ctCheckBox &&
               (index.column() == std::max(0, T->FHeader.MainColumn()));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        PVirtualNode node = T->NodeAtRow(index.row());
        if (!node)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            QString text;
            GuardedCall([&]() { text = ToQString(T->CellText(node, columnOf(index))); });
            return text;
        }
        case Qt::CheckStateRole:
            if (checkable(node, index))
                return node->CheckState == csCheckedNormal ? Qt::Checked : Qt::Unchecked;
            return QVariant();
        default:
            return QVariant();
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        PVirtualNode node = T->NodeAtRow(index.row());
        if (!node)
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        // Read-only trees still show check boxes, but the user cannot toggle them.
        if (checkable(node, index) && !T->ReadOnly())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        PVirtualNode node = T->NodeAtRow(index.row());
        // Only a check change in a checkable cell of a writable tree is accepted. True is returned
        // even when userChecked finds the state unchanged.
        if (!node || role != Qt::CheckStateRole || !checkable(node, index) || T->ReadOnly())
            return false;
        const auto state = static_cast<Qt::CheckState>(value.toInt());
        GuardedCall([&]() { T->userChecked(node, state == Qt::Checked ? csCheckedNormal : csUncheckedNormal); });
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        if (section < 0 || section >= T->FHeader.Columns().Count())
            return QVariant();
        return ToQString(T->FHeader.Columns()[section].Text());
    }

    // These wrappers let the tree call the model's protected notifications.
    void doBeginReset() { beginResetModel(); }
    void doEndReset() { endResetModel(); }
    void doBeginInsertRows(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void doEndInsertRows() { endInsertRows(); }
    void doBeginRemoveRows(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void doEndRemoveRows() { endRemoveRows(); }
    void doBeginInsertColumns(int first, int last) { beginInsertColumns(QModelIndex(), first, last); }
    void doEndInsertColumns() { endInsertColumns(); }
    void doBeginRemoveColumns(int first, int last) { beginRemoveColumns(QModelIndex(), first, last); }
    void doEndRemoveColumns() { endRemoveColumns(); }
    void doRowChanged(int row)
    {
        // The whole row is reported changed, so every cell of it repaints.
        emit dataChanged(createIndex(row, 0), createIndex(row, columnCount() - 1));
    }
    void doHeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }
    // applyOrder uses these to move persistent indexes, such as the current and selected cells,
    // with their nodes.
    QModelIndexList persistent() const { return persistentIndexList(); }
    void changePersistent(const QModelIndexList& from, const QModelIndexList& to) { changePersistentIndexList(from, to); }
    QModelIndex make(int row, int column) const { return createIndex(row, column); }

    TBaseVirtualTree* T;
};

// ---- Delegate --------------------------------------------------------------------------

class TVirtualTreeDelegate : public QStyledItemDelegate {
public:
    explicit TVirtualTreeDelegate(TBaseVirtualTree* tree) : QStyledItemDelegate(tree), T(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        PVirtualNode node = T->NodeAtRow(index.row());
        QStyleOptionViewItem opt = option;
        // With no real columns the handler sees NoColumn, matching what the model passes to
        // CellText.
        const TColumnIndex column = T->FHeader.Columns().Count() == 0 ? NoColumn : index.column();
        // Without full-row selection only the main column shows the selection.
        if (!(T->FOptions & toFullRowSelect) && index.column() != std::max(0, T->FHeader.MainColumn()))
            opt.state &= ~QStyle::State_Selected;
        if (node) {
            QRect content = opt.rect;
            // The handler may shrink content; the style then paints the check box and text inside
            // what is left.
            T->cellPaint(painter, node, column, opt.rect, content);
            opt.rect = content;
        }
        // As QStyledItemDelegate::paint does, with the text drawn from one layout where that gives the same picture.
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        if (!paintText(painter, opt, style, widget))
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    TBaseVirtualTree* T;

private:
    // The common style lays a cell's text out several times for one paint (to
    // place it, to elide it, to draw it); a text on one line that fits its
    // cell is drawn as it draws it, from one layout. Returns false where the
    // style must paint the cell itself (another style, a focused or edited
    // cell, wrapped text, text that does not fit or has more lines).
    static bool paintText(QPainter* painter, QStyleOptionViewItem& opt, QStyle* style, const QWidget* widget)
    {
        // The fast path applies only to Fusion, found by class name, and to cells without focus,
        // editing or wrapping whose selection covers the whole cell.
        if (opt.text.isEmpty() || !opt.showDecorationSelected ||
            (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) ||
            (opt.features & QStyleOptionViewItem::WrapText) ||
            std::strcmp(style->metaObject()->className(), "QFusionStyle") != 0)
            return false;
        // Where the style puts the text: with every row selected as a whole the
        // text takes the cell's display area whatever the text is.
        const QString text = opt.text;
        // The text is held aside; every way out that hands the cell back to the style puts it back
        // first.
        opt.text.clear();
        // The text rect is the style's text element rect narrowed on each side by the focus frame
        // margin plus one pixel.
        const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(textMargin, 0, -textMargin, 0);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(opt.direction);
        textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        QTextLayout layout(text, opt.font);
        layout.setTextOption(textOption);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        bool oneLine = false;
        if (line.isValid()) {
            line.setLineWidth(textRect.width());
            line.setPosition(QPointF(0, 0));
            // oneLine is true only when the layout produces no second line.
            oneLine = !layout.createLine().isValid();
        }
        layout.endLayout();
        // Several lines, or a line wider than the rect (which the style would elide), go back to
        // the style with the text restored.
        if (!oneLine || line.naturalTextWidth() > textRect.width()) {
            opt.text = text;
            return false;
        }
        // alignedRect places the text's bounding box vertically in the rect; horizontal placement
        // within the line comes from the layout's alignment option.
        const QRect layoutRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                     layout.boundingRect().size().toSize(), textRect);
        // The cell without its text (nor a text to measure: the places do not
        // depend on it), then the text with the style's pen and clip.
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The pen's colour group follows the cell state: Disabled for disabled cells, Inactive
        // when the window is not active, Normal otherwise.
        QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        // Any clip the painter already has is intersected with the cell, so the text never draws
        // outside either.
        painter->setClipRegion(painter->hasClipping() ? (painter->clipRegion() & opt.rect) : QRegion(opt.rect));
        painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        layout.draw(painter, QPointF(textRect.x(), layoutRect.top()));
        painter->restore();
        return true;
    }
};

// ---- Columns and header ----------------------------------------------------------------

int TVirtualTreeColumn::Position() const { return FHeader->FTree->header()->visualIndex(FIndex); }

// Out-of-range positions are clamped: 7 in a three-column header becomes 2. The section is moved
// from its current visual index, so other columns shift by one.
void TVirtualTreeColumn::SetPosition(int position)
{
    QHeaderView* h = FHeader->FTree->header();
    const int count = FHeader->FColumns.Count();
    position = std::clamp(position, 0, count - 1);
    h->moveSection(h->visualIndex(FIndex), position);
}

int TVirtualTreeColumn::Width() const { return FWidth; }

void TVirtualTreeColumn::SetWidth(int width)
{
    // Negative widths become 0. A hidden column only records the width; SetOptions applies it once
    // the column is shown.
    FWidth = std::max(0, width);
    if (Visible())
        FHeader->FTree->header()->resizeSection(FIndex, FWidth);
}

void TVirtualTreeColumn::SetText(const std::string& text)
{
    FText = text;
    // The new text reaches the header through headerDataChanged, because headerData reads FText.
    FHeader->FTree->FModel->doHeaderChanged();
}

void TVirtualTreeColumn::SetOptions(TVTColumnOptions options)
{
    FOptions = options;
    QHeaderView* h = FHeader->FTree->header();
    h->setSectionHidden(FIndex, !Visible());
    if (Visible())
        h->resizeSection(FIndex, FWidth);
    // A column is resizable by the user only when both its coResizable and the header's
    // hoColumnResize are set.
    h->setSectionResizeMode(FIndex, (FOptions & coResizable) && (FHeader->FOptions & hoColumnResize)
                                        ? QHeaderView::Interactive
                                        : QHeaderView::Fixed);
}

TVirtualTreeColumn& TVirtualTreeColumns::Add()
{
    TVirtualTreeModel* model = FHeader->FTree->FModel;
    // The model already reports one column while there are none, so the first real column (index
    // 0) takes over that column with only a header change; every later one is a real insert, for
    // example index 2 for the third column.
    const int index = Count();
    // A tree without columns shows one column of its own; the first real one takes its place.
    if (index > 0)
        model->doBeginInsertColumns(index, index);
    FColumns.push_back(std::unique_ptr<TVirtualTreeColumn>(new TVirtualTreeColumn(FHeader, index)));
    if (index > 0)
        model->doEndInsertColumns();
    else
        model->doHeaderChanged();
    // Sections now keep their own widths; stretching applies only while the tree has no columns.
    FHeader->FTree->header()->setStretchLastSection(false);
    TVirtualTreeColumn& c = *FColumns.back();
    // Reapplying options and width pushes them onto the new header section.
    c.SetOptions(c.Options());
    c.SetWidth(c.Width());
    return c;
}

void TVirtualTreeColumns::Clear()
{
    TVirtualTreeModel* model = FHeader->FTree->FModel;
    // Column 0 stays in the model, which reports one column with none defined, so only columns 1
    // to Count-1 are removed; with a single column only the header is refreshed.
    if (Count() > 1)
        model->doBeginRemoveColumns(1, Count() - 1);
    const bool removed = Count() > 1;
    FColumns.clear();
    if (removed)
        model->doEndRemoveColumns();
    // The one remaining section spans the client area again.
    FHeader->FTree->header()->setStretchLastSection(true);
    model->doHeaderChanged();
}

void TVTHeader::SetOptions(TVTHeaderOptions options)
{
    FOptions = options;
    apply();
}

void TVTHeader::SetHeight(int height)
{
    FHeight = height;
    apply();
}

void TVTHeader::SetSortColumn(TColumnIndex column)
{
    FSortColumn = column;
    syncSortGlyph();
}

void TVTHeader::SetSortDirection(TSortDirection direction)
{
    FSortDirection = direction;
    syncSortGlyph();
}

// Pushes the header options onto the view. Sections are always clickable so that headerClicked
// receives clicks. The height is at least the font height plus 4, and every column's options are
// reapplied, since resize modes depend on hoColumnResize.
void TVTHeader::apply()
{
    QHeaderView* h = FTree->header();
    h->setVisible(FOptions & hoVisible);
    h->setSectionsMovable(FOptions & hoDrag);
    h->setSectionsClickable(true);
    h->setFixedHeight(std::max(FHeight, h->fontMetrics().height() + 4));
    for (int i = 0; i < FColumns.Count(); ++i)
        FColumns[i].SetOptions(FColumns[i].Options());
    syncSortGlyph();
}

void TVTHeader::syncSortGlyph()
{
    QHeaderView* h = FTree->header();
    // Blocking the header's signals keeps the indicator change from coming back through
    // sortIndicatorChanged.
    const QSignalBlocker block(h);
    // The glyph shows only with hoShowSortGlyphs and a non-negative sort column; otherwise the
    // indicator is set to section -1.
    const bool shown = (FOptions & hoShowSortGlyphs) && FSortColumn >= 0;
    h->setSortIndicatorShown(shown);
    h->setSortIndicator(shown ? FSortColumn : -1, FSortDirection == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    h->viewport()->update();
}

// ---- Tree ---------------------------------------------------------------------------------

namespace {

// Without toRightClickSelect a right click on the rows changes neither the
// selection nor the focus: the view's menu then acts on what the user had
// selected. (The menu itself comes with the context-menu event.) With the
// option, a right click selects like a left one, except that on a selected
// row it keeps the selection.
class TRightClickFilter : public QObject {
public:
    explicit TRightClickFilter(TBaseVirtualTree* tree) : QObject(tree), FTree(tree) {}
    // Presses, releases and double clicks of the right button on the viewport are accepted and
    // stopped before the view sees them, unless toRightClickSelect is set. Other events, the
    // context-menu event among them, pass.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::RightButton || (FTree->TreeOptions() & toRightClickSelect))
            return false;
        e->accept();
        return true;
    }

private:
    TBaseVirtualTree* FTree;
};

} // namespace

TBaseVirtualTree::TBaseVirtualTree(QWidget* parent) : TFlatItemView(parent), FHeader(this), FModel(new TVirtualTreeModel(this))
{
    // The filter is parented to the tree and sits on the viewport, where the mouse events arrive.
    viewport()->installEventFilter(new TRightClickFilter(this));
    setModel(FModel);
    setItemDelegate(new TVirtualTreeDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without columns of its own the tree's one column spans the client area.
    header()->setStretchLastSection(true);
    header()->setDefaultSectionSize(DefaultColumnWidth);
    // A minimum section size of 0 lets SetWidth(0) collapse a column.
    header()->setMinimumSectionSize(0);
    SetControlColorValue(this, FColor);
    applyOptions();
    FHeader.apply();

    QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) {
        // The tree's header-click handling runs inside GuardedCall.
        GuardedCall([&]() { headerClicked(logical); });
    });
    // Whenever the header's indicator changes, it is set back from FSortColumn and FSortDirection,
    // so only SetSortColumn and SetSortDirection decide it.
    QObject::connect(header(), &QHeaderView::sortIndicatorChanged, this, [this](int, Qt::SortOrder) { FHeader.syncSortGlyph(); });
    QObject::connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // User resizes are kept in FWidth. A size of 0 is not stored, so a section shrunk to
        // nothing keeps the width it had.
        if (logical >= 0 && logical < FHeader.Columns().Count() && size > 0)
            FHeader.Columns()[logical].FWidth = size;
        updateEditBounds();
    });
    // Moving sections, resizing or scrolling moves the cell under an open editor, so its bounds
    // are recomputed.
    QObject::connect(header(), &QHeaderView::sectionMoved, this, [this](int, int, int) { updateEditBounds(); });
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { updateEditBounds(); });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { updateEditBounds(); });
}

TBaseVirtualTree::~TBaseVirtualTree()
{
    // The link must not reach a dying tree: drop it without ending the edit.
    FEditLink.reset();
    // The view is detached before the rows and node blocks go, so it never asks the model about
    // freed nodes.
    setModel(nullptr);
    FRows.clear();
    freeAllNodes();
}

namespace {

// Node addresses stay fixed, because each block is allocated once and never moved.
constexpr size_t NodesPerBlock = 4096;

// A freed node stays in its block; the address sanitizer is told, so a use
// of a deleted node is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define LUMTREK_NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMTREK_NODE_ASAN 1
#endif
#endif

#ifdef LUMTREK_NODE_ASAN
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
void PoisonNode(PVirtualNode node) { __asan_poison_memory_region(node, sizeof *node); }
void UnpoisonNode(PVirtualNode node) { __asan_unpoison_memory_region(node, sizeof *node); }
#else
void PoisonNode(PVirtualNode) {}
void UnpoisonNode(PVirtualNode) {}
#endif

} // namespace

// The most recently freed node is reused first and reset to a default node. Otherwise the next
// slot of the last block is taken, and a new block is added when that one is full.
PVirtualNode TBaseVirtualTree::newNode()
{
    if (!FFreeNodes.empty()) {
        PVirtualNode node = FFreeNodes.back();
        FFreeNodes.pop_back();
        UnpoisonNode(node);
        *node = TVirtualNode();
        return node;
    }
    if (FNodeBlocks.empty() || FLastBlockUsed == NodesPerBlock) {
        FNodeBlocks.push_back(std::make_unique<TVirtualNode[]>(NodesPerBlock));
        FLastBlockUsed = 0;
    }
    return &FNodeBlocks.back()[FLastBlockUsed++];
}

void TBaseVirtualTree::freeNode(PVirtualNode Node)
{
    // The memory stays in its block; under the address sanitizer it is marked unusable until
    // newNode hands it out again.
    PoisonNode(Node);
    FFreeNodes.push_back(Node);
}

void TBaseVirtualTree::freeAllNodes()
{
    // Free nodes are unpoisoned before their blocks are released; swapping with an empty vector
    // also frees the list's storage.
    for (PVirtualNode node : FFreeNodes)
        UnpoisonNode(node);
    std::vector<PVirtualNode>().swap(FFreeNodes);
    FNodeBlocks.clear();
    FLastBlockUsed = 0;
}

void TBaseVirtualTree::SetTreeOptions(TVTOptions options)
{
    FOptions = options;
    applyOptions();
}

// The read-only flag is one of the tree options, so it goes through SetTreeOptions.
void TBaseVirtualTree::SetReadOnly(bool value) { SetTreeOptions(value ? FOptions | toReadOnly : FOptions & ~toReadOnly); }

void TBaseVirtualTree::applyOptions()
{
    // With toMultiSelect the user extends the selection with Shift and Ctrl; without it one row at
    // a time is selected.
    setSelectionMode((FOptions & toMultiSelect) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    viewport()->update();
}

void TBaseVirtualTree::SetColor(TColor color)
{
    FColor = color;
    SetControlColorValue(this, color);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(color));
    setPalette(pal);
    // Widgets on the viewport, such as an open editor, are told about the new colour.
    for (QObject* child : viewport()->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            NotifyParentColorChanged(w);
    viewport()->update();
}

TVirtualTreeStates TBaseVirtualTree::TreeStates() const
{
    TVirtualTreeStates s = 0;
    if (FPainting)
        s |= tsPainting;
    if (FEditLink)
        s |= tsEditing;
    if (FUpdateCount)
        s |= tsUpdating;
    return s;
}

void TBaseVirtualTree::ensureRows() const
{
    // The common case of no holes costs a single test.
    if (!FHoles)
        return;
    // Live nodes slide down and get their new places: [a, null, b, null, c] becomes [a, b, c] with
    // places 0, 1 and 2. The skip tables describe holes only, so they are dropped.
    size_t to = 0;
    for (PVirtualNode n : FRows)
        if (n) {
            n->FPlace = static_cast<uint32_t>(to);
            FRows[to++] = n;
        }
    FRows.resize(to);
    FHoles = 0;
    std::vector<uint32_t>().swap(FSkipForward);
    std::vector<uint32_t>().swap(FSkipBack);
}

// Returns the first live node at place or after it. FSkipForward links each hole to a later place,
// and every hop through a hole shortens the link. With holes at 3, 4 and 5, a walk from 3 sets
// FSkipForward[3] to 5 and FSkipForward[4] to 6, so the next walk from 3 needs two hops.
PVirtualNode TBaseVirtualTree::skipHolesFrom(size_t place) const
{
    const size_t end = FRows.size();
    while (place < end && !FRows[place]) {
        const size_t next = FSkipForward[place];
        if (next < end && !FRows[next])
            FSkipForward[place] = FSkipForward[next];
        place = next;
    }
    return place < end ? FRows[place] : nullptr;
}

// Returns the last live node before place. FSkipBack[p] for a hole p names the place whose
// predecessor comes next. With a live node at 2 and holes at 3 and 4, a call with 5 reads
// FSkipBack[4] = 4, shortens it to 3, moves to 3 and returns FRows[2].
PVirtualNode TBaseVirtualTree::skipHolesUpTo(size_t place) const
{
    while (place > 0 && !FRows[place - 1]) {
        const size_t before = FSkipBack[place - 1];
        if (before > 0 && !FRows[before - 1])
            FSkipBack[place - 1] = FSkipBack[before - 1];
        place = before;
    }
    return place > 0 ? FRows[place - 1] : nullptr;
}

void TBaseVirtualTree::makeHole(PVirtualNode Node)
{
    const size_t place = Node->FPlace;
    // The skip tables grow lazily to the table's size; their entries for live places are never
    // read.
    if (FSkipForward.size() < FRows.size()) {
        FSkipForward.resize(FRows.size());
        FSkipBack.resize(FRows.size());
    }
    FRows[place] = nullptr;
    FSkipForward[place] = static_cast<uint32_t>(place + 1);
    FSkipBack[place] = static_cast<uint32_t>(place);
    ++FHoles;
    // The table keeps its size while FCount drops; ensureRows removes the hole later.
    --FCount;
}

PVirtualNode TBaseVirtualTree::NodeAtRow(int row) const
{
    // After compaction a row number equals a node's place.
    ensureRows();
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return FRows[static_cast<size_t>(row)];
}

int TBaseVirtualTree::RowOf(PVirtualNode Node) const
{
    if (!Node)
        return -1;
    ensureRows();
    // FPlace is valid only once holes are compacted, which ensureRows guarantees.
    return static_cast<int>(Node->FPlace);
}

void TBaseVirtualTree::beginStructureChange()
{
    // Only the first structural change of an update batch begins the model reset; the outermost
    // EndUpdate ends it.
    if (!FResetPending) {
        FResetPending = true;
        FModel->doBeginReset();
    }
}

PVirtualNode TBaseVirtualTree::AddChild(PVirtualNode Parent, void* Data)
{
    // Only a flat list exists: a parent is refused with an exception, and a read-only tree adds
    // nothing and returns nullptr.
    if (Parent)
        throw Exception("only top-level nodes are supported");
    if (ReadOnly())
        return nullptr;
    // Places are limited to 2^29 - 1 = 536870911. Compacting may win back room from holes before
    // the limit raises.
    constexpr size_t MaxPlaces = (size_t{1} << 29) - 1;
    if (FRows.size() >= MaxPlaces)
        ensureRows();
    if (FRows.size() >= MaxPlaces)
        throw Exception("too many nodes");
    auto link = [&]() {
        PVirtualNode node = newNode();
        node->Data = Data;
        // Index is the count of live nodes, so without reindexing an index can repeat one that is
        // still in use after a deletion.
        node->Index = FCount;
        node->FPlace = static_cast<uint32_t>(FRows.size());
        FRows.push_back(node);
        ++FCount;
        return node;
    };
    // Inside an update the node is appended under the pending reset without a per-row
    // notification.
    if (FUpdateCount > 0) {
        beginStructureChange();
        return link();
    }
    // Compacting first makes FRows.size() the row the new node really takes.
    ensureRows();
    const int row = static_cast<int>(FRows.size());
    FModel->doBeginInsertRows(row, row);
    PVirtualNode node = link();
    FModel->doEndInsertRows();
    return node;
}

void TBaseVirtualTree::DeleteNode(PVirtualNode Node, bool Reindex)
{
    if (!Node || ReadOnly())
        return;
    // An edit on this node is cancelled before the node goes.
    if (FEditLink && FEditNode == Node)
        CancelEditNode();
    // An edit that is ending already keeps the link until it returns.
    if (FEditNode == Node)
        FEditNode = nullptr;
    // The counter lets callers such as SetText see that a handler deleted nodes.
    ++FDeletions;
    if (Node == FFocusedNode) {
        FFocusedNode = nullptr;
        // The current index is cleared with FSyncing raised, so currentChanged does not report a
        // new focus.
        if (!FResetPending && selectionModel()) {
            ++FSyncing;
            selectionModel()->clearCurrentIndex();
            --FSyncing;
        }
    }
    if (Reindex) {
        // The nodes after the deleted one take consecutive indexes from its own: deleting index 2
        // gives them 2, 3 and so on.
        uint32_t index = Node->Index;
        for (PVirtualNode n = GetNext(Node); n; n = GetNext(n))
            n->Index = index++;
    }
    // Inside a batch the node only leaves a hole, which costs constant time; the pending reset
    // covers the view.
    if (FUpdateCount > 0 || FResetPending) {
        beginStructureChange();
        makeHole(Node);
        freeNode(Node);
        return;
    }
    ensureRows();
    const int row = static_cast<int>(Node->FPlace);
    FModel->doBeginRemoveRows(row, row);
    // Outside a batch the row is erased at once, and every later node's place moves down by one.
    FRows.erase(FRows.begin() + row);
    --FCount;
    for (size_t i = static_cast<size_t>(row); i < FRows.size(); ++i)
        FRows[i]->FPlace = static_cast<uint32_t>(i);
    FModel->doEndRemoveRows();
    freeNode(Node);
}

void TBaseVirtualTree::Clear()
{
    if (ReadOnly())
        return;
    // Clearing drops the edit, the focused node and every node. It is counted as a deletion, so
    // SetText sees it.
    if (FEditLink)
        CancelEditNode();
    FEditNode = nullptr;
    FFocusedNode = nullptr;
    ++FDeletions;
    auto freeAll = [&]() {
        freeAllNodes();
        FCount = 0;
        // The table of rows goes too: a list refilled grows it again as needed.
        std::vector<PVirtualNode>().swap(FRows);
        FHoles = 0;
        std::vector<uint32_t>().swap(FSkipForward);
        std::vector<uint32_t>().swap(FSkipBack);
    };
    if (FUpdateCount > 0 || FResetPending) {
        beginStructureChange();
        freeAll();
        return;
    }
    FModel->doBeginReset();
    freeAll();
    FModel->doEndReset();
}

// There is no hierarchy or hiding, so the visible neighbour is simply the next or previous node;
// the flag is ignored.
PVirtualNode TBaseVirtualTree::GetNextVisible(PVirtualNode Node, bool) const { return GetNext(Node); }

PVirtualNode TBaseVirtualTree::GetPreviousVisible(PVirtualNode Node, bool) const { return GetPrevious(Node); }

PVirtualNode TBaseVirtualTree::GetFirstSelected() const
{
    // A linear scan in row order that skips holes.
    for (PVirtualNode n : FRows)
        if (n && n->FSelected)
            return n;
    return nullptr;
}

PVirtualNode TBaseVirtualTree::GetNextSelected(PVirtualNode Node) const
{
    if (!Node)
        return nullptr;
    // The scan starts just after Node's place, so it assumes Node is still in the table.
    for (size_t place = Node->FPlace + size_t{1}; place < FRows.size(); ++place)
        if (PVirtualNode n = FRows[place]; n && n->FSelected)
            return n;
    return nullptr;
}

uint32_t TBaseVirtualTree::SelectedCount() const
{
    uint32_t c = 0;
    for (PVirtualNode n : FRows)
        c += n && n->FSelected ? 1 : 0;
    return c;
}

void TBaseVirtualTree::BeginUpdate()
{
    // Updates nest; only the outermost call turns painting off.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TBaseVirtualTree::EndUpdate()
{
    // Unmatched EndUpdate calls are ignored, and only the outermost ends the batch.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount > 0)
        return;
    if (FResetPending) {
        ensureRows();
        // A table grown row by row may hold room for as many rows again.
        if (FRows.capacity() - FRows.size() > FRows.size() / 8 + 256)
            FRows.shrink_to_fit();
        FResetPending = false;
        FModel->doEndReset();
        // The reset cleared the selection model, so the selection and current node kept on the
        // nodes are pushed again.
        pushSelection();
        pushCurrent();
    }
    setUpdatesEnabled(true);
    viewport()->update();
    updateEditBounds();
}

void TBaseVirtualTree::pushSelection()
{
    if (FResetPending || !selectionModel())
        return;
    ensureRows();
    QItemSelection sel;
    const int last = FModel->columnCount() - 1;
    int start = -1;
    // The loop runs one row past the end, so a run reaching the last row is closed as well. Rows
    // 1, 2 and 5 selected give the ranges 1 to 2 and 5 to 5, each across all columns.
    for (int row = 0; row <= static_cast<int>(FRows.size()); ++row) {
        const bool s = row < static_cast<int>(FRows.size()) && FRows[static_cast<size_t>(row)]->FSelected;
        if (s && start < 0)
            start = row;
        if (!s && start >= 0) {
            sel.select(FModel->make(start, 0), FModel->make(row - 1, last));
            start = -1;
        }
    }
    ++FSyncing;
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    --FSyncing;
}

void TBaseVirtualTree::pushCurrent()
{
    if (FResetPending || !selectionModel())
        return;
    ++FSyncing;
    if (FFocusedNode) {
        // With toExtendedFocus the current cell is the focused column, otherwise the main column;
        // negative values become 0, and the result is capped to the model's columns.
        const int column = (FOptions & toExtendedFocus) ? std::max(0, FFocusedColumn) : std::max(0, FHeader.MainColumn());
        selectionModel()->setCurrentIndex(FModel->index(RowOf(FFocusedNode), std::min(column, FModel->columnCount() - 1)),
                                          QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->clearCurrentIndex();
    }
    --FSyncing;
}

void TBaseVirtualTree::SetSelected(PVirtualNode Node, bool Value)
{
    if (!Node || Node->FSelected == Value)
        return;
    // In single selection every other node is deselected and the whole selection is pushed again.
    if (Value && !(FOptions & toMultiSelect)) {
        for (PVirtualNode n : FRows)
            if (n)
                n->FSelected = false;
        Node->FSelected = true;
        pushSelection();
        return;
    }
    Node->FSelected = Value;
    // During a pending reset only the node's flag changes; EndUpdate pushes it later.
    if (FResetPending || !selectionModel())
        return;
    ++FSyncing;
    const QModelIndex i = FModel->index(RowOf(Node), 0);
    selectionModel()->select(i, (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                    QItemSelectionModel::Rows);
    --FSyncing;
}

void TBaseVirtualTree::ClearSelection()
{
    for (PVirtualNode n : FRows)
        if (n)
            n->FSelected = false;
    pushSelection();
}

void TBaseVirtualTree::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    TFlatItemView::selectionChanged(selected, deselected);
    // Changes the tree pushed itself, or that arrive during a reset, are already on the nodes.
    if (FSyncing || FResetPending)
        return;
    for (const QItemSelectionRange& r : deselected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (PVirtualNode n = NodeAtRow(row))
                n->FSelected = false;
    for (const QItemSelectionRange& r : selected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (PVirtualNode n = NodeAtRow(row))
                n->FSelected = true;
}

void TBaseVirtualTree::DoFocusChange(PVirtualNode Node, TColumnIndex Column)
{
    if (OnFocusChanged)
        OnFocusChanged(this, Node, Column);
}

void TBaseVirtualTree::SetFocusedNode(PVirtualNode Node)
{
    if (Node == FFocusedNode)
        return;
    // An open edit ends first; the focus-change event fires after the view's current index has
    // been updated.
    if (FEditLink)
        EndEditNode();
    FFocusedNode = Node;
    pushCurrent();
    DoFocusChange(Node, FFocusedColumn);
}

void TBaseVirtualTree::SetFocusedColumn(TColumnIndex Column)
{
    if (Column == FFocusedColumn)
        return;
    if (FEditLink)
        EndEditNode();
    FFocusedColumn = Column;
    pushCurrent();
    DoFocusChange(FFocusedNode, Column);
}

void TBaseVirtualTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    TFlatItemView::currentChanged(current, previous);
    // An invalid current index leaves the focused node unchanged.
    if (FSyncing || FResetPending || !current.isValid())
        return;
    PVirtualNode node = NodeAtRow(current.row());
    // The focused column is NoColumn without columns, the clicked column with toExtendedFocus, and
    // otherwise the main column.
    const TColumnIndex column =
        FHeader.Columns().Count() == 0 ? NoColumn : (FOptions & toExtendedFocus) ? current.column() : FHeader.MainColumn();
    if (node == FFocusedNode && column == FFocusedColumn)
        return;
    GuardedCall([&]() {
        if (FEditLink)
            EndEditNode();
        FFocusedNode = node;
        FFocusedColumn = column;
        DoFocusChange(node, column);
    });
}

void TBaseVirtualTree::SetCheckType(PVirtualNode Node, TCheckType Type)
{
    if (!Node)
        return;
    Node->CheckType = Type;
    InvalidateNode(Node);
}

void TBaseVirtualTree::SetCheckState(PVirtualNode Node, TCheckState State)
{
    if (!Node)
        return;
    Node->CheckState = State;
    InvalidateNode(Node);
}

void TBaseVirtualTree::userChecked(PVirtualNode Node, TCheckState State)
{
    // Only user toggles go through here, and OnChecked fires only on a real change; SetCheckState
    // fires nothing.
    if (Node->CheckState == State)
        return;
    Node->CheckState = State;
    InvalidateNode(Node);
    if (OnChecked)
        OnChecked(this, Node);
}

int TBaseVirtualTree::DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column)
{
    // Without a handler every pair compares equal, and the stable sort keeps the order.
    int result = 0;
    if (OnCompareNodes)
        OnCompareNodes(this, Node1, Node2, Column, result);
    return result;
}

void TBaseVirtualTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool)
{
    ensureRows();
    // The third argument is ignored.
    std::vector<PVirtualNode> sorted = FRows;
    // Sorted in a copy: a comparison that raises leaves the order as it was.
    if (Direction == sdAscending)
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](PVirtualNode a, PVirtualNode b) { return DoCompare(a, b, Column) < 0; });
    else
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](PVirtualNode a, PVirtualNode b) { return DoCompare(b, a, Column) < 0; });
    applyOrder(sorted);
}

void TBaseVirtualTree::SortTreeByText(TSortDirection Direction, const std::function<std::string(PVirtualNode)>& Text)
{
    // Rows often share texts: one key per distinct text, ranked once, then the
    // rows sorted by their text's rank (equal keys share a rank).
    std::vector<PVirtualNode> nodes;
    std::vector<uint32_t> textOf;
    std::unordered_map<std::string, uint32_t> distinct;
    std::vector<TAnsiSortKey> keys;
    nodes.reserve(FCount);
    textOf.reserve(FCount);
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n)) {
        nodes.push_back(n);
        auto [at, added] = distinct.try_emplace(Text(n), static_cast<uint32_t>(keys.size()));
        if (added)
            keys.emplace_back(at->first);
        textOf.push_back(at->second);
    }
    std::vector<uint32_t> byKey(keys.size());
    for (uint32_t i = 0; i < byKey.size(); ++i)
        byKey[i] = i;
    std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) { return keys[a].Compare(keys[b]) < 0; });
    std::vector<uint32_t> rank(keys.size());
    for (size_t i = 0; i < byKey.size(); ++i)
        rank[byKey[i]] = i > 0 && keys[byKey[i]].Compare(keys[byKey[i - 1]]) == 0 ? rank[byKey[i - 1]]
                                                                                   : static_cast<uint32_t>(i);
    std::vector<uint32_t> order(nodes.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (Direction == sdAscending)
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return rank[textOf[a]] < rank[textOf[b]]; });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return rank[textOf[b]] < rank[textOf[a]]; });
    std::vector<PVirtualNode> sorted;
    sorted.reserve(nodes.size());
    for (uint32_t i : order)
        sorted.push_back(nodes[i]);
    applyOrder(sorted);
}

void TBaseVirtualTree::SortTreeByValue(TColumnIndex Column, TSortDirection Direction,
                                       const std::function<double(PVirtualNode)>& Value)
{
    struct Keyed {
        double Key;
        uint32_t At; // the node's place before the sort: equal keys keep their order
    };
    std::vector<PVirtualNode> nodes;
    std::vector<Keyed> keyed;
    nodes.reserve(FCount);
    keyed.reserve(FCount);
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n)) {
        const double key = Value(n);
        // A single NaN key sends the whole sort to SortTree and its comparison handler, since NaN
        // has no place in the order of the doubles.
        if (std::isnan(key)) {
            SortTree(Column, Direction);
            return;
        }
        keyed.push_back({key, static_cast<uint32_t>(nodes.size())});
        nodes.push_back(n);
    }
    // With the place as the last key every pair differs, so a plain sort gives the stable order.
    if (Direction == sdAscending)
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            // Keys that are neither smaller nor larger count as equal, and the earlier place then
            // wins. Descending (below) orders the keys larger first, but breaks ties the same way.
            return a.Key < b.Key || (!(b.Key < a.Key) && a.At < b.At);
        });
    else
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return b.Key < a.Key || (!(a.Key < b.Key) && a.At < b.At);
        });
    std::vector<PVirtualNode> sorted;
    sorted.reserve(nodes.size());
    for (const Keyed& k : keyed)
        sorted.push_back(nodes[k.At]);
    applyOrder(sorted);
}

void TBaseVirtualTree::applyOrder(const std::vector<PVirtualNode>& sorted)
{
    // Index and place both become the node's sorted position, so indexes restart from 0 in the new
    // order.
    auto relink = [&]() {
        for (size_t i = 0; i < sorted.size(); ++i) {
            sorted[i]->Index = static_cast<uint32_t>(i);
            sorted[i]->FPlace = static_cast<uint32_t>(i);
        }
        FRows = sorted;
        FHoles = 0;
        std::vector<uint32_t>().swap(FSkipForward);
        std::vector<uint32_t>().swap(FSkipBack);
    };
    // During a pending reset the view learns of the new order when the reset ends.
    if (FResetPending) {
        relink();
        return;
    }
    emit FModel->layoutAboutToBeChanged();
    // Persistent indexes are tied to nodes before relinking and mapped to the nodes' new rows
    // afterwards; one that pointed at a hole becomes invalid.
    const QModelIndexList from = FModel->persistent();
    std::vector<std::pair<PVirtualNode, int>> at;
    at.reserve(static_cast<size_t>(from.size()));
    for (const QModelIndex& i : from)
        at.emplace_back(NodeAtRow(i.row()), i.column());
    relink();
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto& [node, column] : at)
        to.push_back(node ? FModel->make(static_cast<int>(node->FPlace), column) : QModelIndex());
    FModel->changePersistent(from, to);
    emit FModel->layoutChanged();
    updateEditBounds();
}

bool TBaseVirtualTree::CanEdit(PVirtualNode Node, TColumnIndex Column)
{
    if (!Node || ReadOnly())
        return false;
    // The OnEditing handler can allow or refuse what toEditable suggests.
    bool allowed = (FOptions & toEditable) != 0;
    if (OnEditing)
        OnEditing(this, Node, Column, allowed);
    return allowed;
}

bool TBaseVirtualTree::EditNode(PVirtualNode Node, TColumnIndex Column)
{
    // With an edit already open this reports true without starting another.
    if (FEditLink)
        return true;
    if (ReadOnly() || !Node)
        return false;
    // Changing the focus runs handlers that may open an edit themselves or move the focus
    // elsewhere; both cases are checked before editing.
    if (Node != FFocusedNode)
        SetFocusedNode(Node);
    if (FEditLink)
        return true;
    if (Node != FFocusedNode || !CanEdit(Node, Column))
        return false;
    return doEdit(Node, Column);
}

bool TBaseVirtualTree::doEdit(PVirtualNode Node, TColumnIndex Column)
{
    TEditLinkPtr link;
    if (OnCreateEditor)
        OnCreateEditor(this, Node, Column, link);
    if (!link)
        return false;
    // The link is installed before PrepareEdit, so code run meanwhile sees tsEditing.
    FEditLink = link;
    FEditNode = Node;
    FEditColumn = Column;
    bool ok = false;
    try {
        ok = link->PrepareEdit(this, Node, Column);
    } catch (...) {
        clearEditState();
        throw;
    }
    // If a handler replaced or ended the link during PrepareEdit, the other link's state is left
    // alone and false is returned.
    if (!ok || FEditLink != link) {
        if (FEditLink == link)
            clearEditState();
        return false;
    }
    // The cell is scrolled into view before its rectangle is taken for the editor.
    scrollTo(FModel->index(RowOf(Node), std::max(0, Column)), QAbstractItemView::EnsureVisible);
    link->SetBounds(GetDisplayRect(Node, Column));
    if (!link->BeginEdit()) {
        if (FEditLink == link)
            clearEditState();
        return false;
    }
    return FEditLink == link;
}

void TBaseVirtualTree::clearEditState()
{
    // The link is moved out first, so while it is destroyed the tree no longer refers to it.
    TEditLinkPtr dying = std::move(FEditLink);
    FEditLink.reset();
    FEditNode = nullptr;
    FEditColumn = NoColumn;
    // The link dies here, after the tree has forgotten it.
    dying.reset();
}

bool TBaseVirtualTree::EndEditNode()
{
    if (!FEditLink)
        return false;
    // The copy keeps the link alive through EndEdit even if a handler drops FEditLink.
    TEditLinkPtr link = FEditLink;
    const bool result = link->EndEdit();
    // When EndEdit returns false, the edit stays open.
    if (result && FEditLink == link) {
        // The node may have been deleted while the link was ending the edit.
        PVirtualNode node = FEditNode;
        clearEditState();
        InvalidateNode(node);
    }
    return result;
}

bool TBaseVirtualTree::CancelEditNode()
{
    if (!FEditLink)
        return false;
    TEditLinkPtr link = FEditLink;
    const bool result = link->CancelEdit();
    if (result && FEditLink == link) {
        // The node may have been deleted while the link was ending the edit.
        PVirtualNode node = FEditNode;
        clearEditState();
        InvalidateNode(node);
    }
    return result;
}

void TBaseVirtualTree::updateEditBounds()
{
    if (!FEditLink || FResetPending || !FEditNode)
        return;
    FEditLink->SetBounds(GetDisplayRect(FEditNode, FEditColumn));
}

void TBaseVirtualTree::ScrollIntoView(PVirtualNode Node, bool Center, bool Horizontally)
{
    if (!Node || FResetPending)
        return;
    // Unless Horizontally is set, the horizontal scroll position is restored after scrollTo.
    const int h = horizontalScrollBar()->value();
    scrollTo(FModel->index(RowOf(Node), std::max(0, FFocusedColumn)),
             Center ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
    if (!Horizontally)
        horizontalScrollBar()->setValue(h);
}

QRect TBaseVirtualTree::GetDisplayRect(PVirtualNode Node, TColumnIndex Column) const
{
    // An empty rect is returned while a reset is pending, because rows are not yet valid in the
    // view.
    if (!Node || FResetPending)
        return QRect();
    return visualRect(FModel->index(RowOf(Node), std::max(0, Column)));
}

void TBaseVirtualTree::InvalidateNode(PVirtualNode Node)
{
    if (!Node || FResetPending)
        return;
    const int row = RowOf(Node);
    if (row >= 0)
        FModel->doRowChanged(row);
}

void TBaseVirtualTree::Invalidate() { viewport()->update(); }

std::string TBaseVirtualTree::CellText(PVirtualNode, TColumnIndex) { return std::string(); }

void TBaseVirtualTree::DoNewText(PVirtualNode, TColumnIndex, const std::string&) {}

void TBaseVirtualTree::cellPaint(QPainter* painter, PVirtualNode Node, TColumnIndex Column, const QRect& cell, QRect& content)
{
    if (!OnBeforeCellPaint)
        return;
    GuardedCall([&]() {
        TCanvas canvas(painter);
        painter->save();
        // The painter is saved and restored around the handler, so its pen and brush changes do
        // not reach the style's painting.
        OnBeforeCellPaint(this, canvas, Node, Column, cpmPaint, cell, content);
        painter->restore();
    });
}

void TBaseVirtualTree::headerClicked(int logical)
{
    // The handler runs only for columns with coAllowClick. It always gets mbLeft, and the position
    // is the cursor's position in header coordinates at handling time.
    if (logical >= 0 && logical < FHeader.Columns().Count() && (FHeader.Columns()[logical].Options() & coAllowClick) &&
        OnHeaderClick) {
        const QPoint p = header()->mapFromGlobal(QCursor::pos());
        OnHeaderClick(&FHeader, logical, TMouseButton::mbLeft, CurrentShiftState(), p.x(), p.y());
    }
    // Resynced after the handler, which may have changed the sort column or direction.
    FHeader.syncSortGlyph();
}

void TBaseVirtualTree::paintEvent(QPaintEvent* e)
{
    // drawRow collects row rectangles in FGridRows while FPainting is raised; the lines are drawn
    // once the rows are done.
    FGridRows.clear();
    ++FPainting;
    TFlatItemView::paintEvent(e);
    --FPainting;
    // The rows do not overlap, so their grid lines, drawn last in each row,
    // can as well be drawn after all rows, at once.
    if (!FGridRows.empty()) {
        QPainter painter(viewport());
        drawGridLines(&painter, FGridRows);
        FGridRows.clear();
    }
}

void TBaseVirtualTree::drawGridLines(QPainter* painter, const std::vector<QRect>& rows) const
{
    // A line one pixel wide covers the pixels from one end to the other, as
    // the rectangle one pixel across between them does; filled, it costs less.
    const QColor color = ToQColor(clBtnFace);
    // Each horizontal line lies on the bottom pixel row of its row.
    if (FOptions & toShowHorzGridLines)
        for (const QRect& r : rows)
            painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    if (FOptions & toShowVertGridLines) {
        const QHeaderView* h = header();
        std::vector<int> xs;
        // Vertical lines go on the last pixel of each visible section, taken in visual order.
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (!h->isSectionHidden(logical))
                xs.push_back(h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1);
        }
        // One line per column through each run of adjoining rows.
        for (size_t first = 0; first < rows.size();) {
            size_t last = first;
            while (last + 1 < rows.size() && rows[last + 1].top() == rows[last].bottom() + 1)
                ++last;
            for (const int x : xs)
                painter->fillRect(QRect(QPoint(x, rows[first].top()), QPoint(x, rows[last].bottom())), color);
            first = last + 1;
        }
    }
}

void TBaseVirtualTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* self = const_cast<TBaseVirtualTree*>(this);
    PVirtualNode node = NodeAtRow(index.row());
    const QRect rowRect(0, option.rect.y(), viewport()->width(), option.rect.height());
    TColor itemColor = FColor;
    TItemEraseAction action = eaDefault;
    if (node && OnBeforeItemErase) {
        GuardedCall([&]() {
            TCanvas canvas(painter);
            painter->save();
            OnBeforeItemErase(self, canvas, node, rowRect, itemColor, action);
            painter->restore();
        });
    }
    // eaColor fills with the handler's colour and eaDefault with the tree's; any other action
    // leaves the row for the handler to have painted.
    if (action == eaColor)
        painter->fillRect(rowRect, ToQColor(itemColor));
    else if (action == eaDefault)
        painter->fillRect(rowRect, ToQColor(FColor));
    TFlatItemView::drawRow(painter, option, index);
    if (FOptions & (toShowHorzGridLines | toShowVertGridLines)) {
        // In a paint event the lines wait for its end.
        if (FPainting)
            FGridRows.push_back(rowRect);
        else
            drawGridLines(painter, {rowRect});
    }
}

void TBaseVirtualTree::focusInEvent(QFocusEvent* e)
{
    // Taking the focus does not focus a node.
    FInFocusIn = true;
    TFlatItemView::focusInEvent(e);
    FInFocusIn = false;
}

QModelIndex TBaseVirtualTree::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // While focus-in is handled and nothing is current, an invalid index keeps the view from
    // making the first row current.
    if (FInFocusIn && !currentIndex().isValid())
        return QModelIndex();
    if ((cursorAction == MoveLeft || cursorAction == MoveRight) && (FOptions & toExtendedFocus)) {
        const QModelIndex current = currentIndex();
        if (!current.isValid())
            return TFlatItemView::moveCursor(cursorAction, modifiers);
        const QHeaderView* h = header();
        int visual = h->visualIndex(current.column());
        const int step = cursorAction == MoveLeft ? -1 : 1;
        // Left and right move to the nearest visible section in visual order; at either end the
        // current cell stays.
        for (visual += step; visual >= 0 && visual < h->count(); visual += step) {
            const int logical = h->logicalIndex(visual);
            if (!h->isSectionHidden(logical))
                return FModel->index(current.row(), logical);
        }
        return current;
    }
    return TFlatItemView::moveCursor(cursorAction, modifiers);
}

void TBaseVirtualTree::mouseReleaseEvent(QMouseEvent* e)
{
    TFlatItemView::mouseReleaseEvent(e);
    // Only a left release with toEditOnClick and no open edit counts.
    if (!(FOptions & toEditOnClick) || e->button() != Qt::LeftButton || FEditLink)
        return;
    const QModelIndex i = indexAt(e->position().toPoint());
    if (!i.isValid())
        return;
    PVirtualNode node = NodeAtRow(i.row());
    const TColumnIndex column = FHeader.Columns().Count() == 0 ? NoColumn : i.column();
    // Edits only when the released cell is the focused node and column.
    if (node && node == FFocusedNode && column == FFocusedColumn)
        GuardedCall([&]() { EditNode(node, column); });
}

void TBaseVirtualTree::mouseDoubleClickEvent(QMouseEvent* e)
{
    TFlatItemView::mouseDoubleClickEvent(e);
    if (OnDblClick)
        GuardedCall([&]() { OnDblClick(this); });
}

// ---- String tree --------------------------------------------------------------------------

TCustomVirtualStringTree::TCustomVirtualStringTree(QWidget* parent) : TBaseVirtualTree(parent) {}

std::string TCustomVirtualStringTree::Text(PVirtualNode Node, TColumnIndex Column) { return CellText(Node, Column); }

void TCustomVirtualStringTree::SetText(PVirtualNode Node, TColumnIndex Column, const std::string& Value)
{
    // The handler may delete nodes; if the count changed, the whole view repaints instead of a row
    // that may no longer exist.
    const uint64_t deletions = Deletions();
    DoNewText(Node, Column, Value);
    // The handler may have deleted the node.
    if (Deletions() == deletions)
        InvalidateNode(Node);
    else
        Invalidate();
}

std::string TCustomVirtualStringTree::CellText(PVirtualNode Node, TColumnIndex Column)
{
    // The handler receives FDefaultText and may replace it.
    std::string text = FDefaultText;
    if (OnGetText)
        OnGetText(this, Node, Column, ttNormal, text);
    return text;
}

void TCustomVirtualStringTree::DoNewText(PVirtualNode Node, TColumnIndex Column, const std::string& Text)
{
    if (OnNewText)
        OnNewText(this, Node, Column, Text);
}
