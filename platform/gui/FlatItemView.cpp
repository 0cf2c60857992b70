/*
 * Shows the rows of a flat model at one uniform height under its own horizontal header, scrolling
 * vertically by whole rows. FRowHeight, set by updateRowHeight from the tallest cell of the first
 * row, is the base of all geometry: rowY and rowAtY convert between rows and viewport y through
 * the vertical scroll bar, whose value counts rows. Methods that read geometry call layoutNow
 * first, so a pending delayed layout, which recomputes the height and lays out the header, has
 * run. paintEvent stores the visible visual column range in FLeft and FRight for drawRow, hover
 * events keep FHoverRow, and accessibility notifications go out only while a screen reader is
 * active.
 */
#include "platform/gui/FlatItemView.h"

#include <QAccessible>
#include <QHeaderView>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

// The header is a child of the view and is deleted with it.
TFlatItemView::TFlatItemView(QWidget* parent) : QAbstractItemView(parent), FHeader(new QHeaderView(Qt::Horizontal, this))
{
    installAccessibility();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The row arithmetic below counts the vertical scroll bar in rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Columns can be dragged, except the first; the last one stretches to fill the width.
    FHeader->setSectionsMovable(true);
    FHeader->setStretchLastSection(true);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FHeader->setFirstSectionMovable(false);
    // A resized column changes the horizontal scroll range and the cells' positions.
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int, int, int) {
        updateGeometries();
        viewport()->update();
    });
    // A moved column changes the cells' positions, so open editors are placed again.
    connect(FHeader, &QHeaderView::sectionMoved, this, [this](int, int, int) {
        updateEditorGeometries();
        viewport()->update();
    });
    // The row height can only be measured once columns exist, so the first sections schedule a
    // layout.
    connect(FHeader, &QHeaderView::sectionCountChanged, this, [this](int oldCount, int newCount) {
        if (oldCount == 0 && newCount > 0)
            scheduleDelayedItemsLayout();
        if (isVisible())
            updateGeometries();
        viewport()->update();
    });
    // A double click on a section border fits that column to its contents.
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this](int logical) { resizeColumnToContents(logical); });
    connect(FHeader, &QHeaderView::geometriesChanged, this, [this]() { updateGeometries(); });
}

TFlatItemView::~TFlatItemView()
{
    // The header outlives this part of the view (a window's closing in
    // QWidget's destructor still makes it report its geometry).
    FHeader->disconnect(this);
    // Disconnecting keeps the header's later signals from reaching the partly destroyed view; the
    // rowsRemoved connection to the model goes too.
    disconnect(FRowsRemoved);
}

void TFlatItemView::setModel(QAbstractItemModel* model)
{
    // The same model again changes nothing, so the header is not reset.
    if (model == this->model())
        return;
    disconnect(FRowsRemoved);
    // The header's new sections emit sectionCountChanged, whose handler would call
    // updateGeometries while the view still holds the old model; the flag makes that call return
    // at once.
    FInGeometries = true; // the header's signals must not lay out a view without its model
    FHeader->setModel(model);
    FInGeometries = false;
    QAbstractItemView::setModel(model);
    // Removed rows may remove the first row, which sets the height, so the layout runs again;
    // inserted rows are handled in rowsInserted.
    if (model)
        FRowsRemoved = connect(model, &QAbstractItemModel::rowsRemoved, this, [this]() { scheduleDelayedItemsLayout(); });
}

void TFlatItemView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    // The header shares the view's selection model.
    FHeader->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

int TFlatItemView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// Row 10 with scroll value 7 and FRowHeight 20 gives y 60; rows above the top row get a negative
// y.
int TFlatItemView::rowY(int row) const { return (row - verticalScrollBar()->value()) * FRowHeight; }

int TFlatItemView::rowAtY(int y) const
{
    if (FRowHeight <= 0)
        return -1;
    if (y < 0)
        y -= FRowHeight - 1;
    const int row = verticalScrollBar()->value() + y / FRowHeight;
    return row >= 0 && row < rowCount() ? row : -1;
}

int TFlatItemView::rowsInViewport() const
{
    if (FRowHeight <= 0)
        return rowCount();
    // Whole rows only; a partly shown bottom row is not counted. Without a height, all rows count.
    return viewport()->height() / FRowHeight;
}

// Geometry queries are const but may need the scheduled layout; this runs a pending one at once.
void TFlatItemView::layoutNow() const { const_cast<TFlatItemView*>(this)->executeDelayedItemsLayout(); }

void TFlatItemView::updateRow(int row)
{
    if (row >= 0 && FRowHeight > 0)
        viewport()->update(QRect(0, rowY(row), viewport()->width(), FRowHeight));
}

// Maps a visual column range, clamped to the header, to logical indexes in visual order, skipping
// hidden sections.
std::vector<int> TFlatItemView::shownColumns(int left, int right) const
{
    std::vector<int> columns;
    for (int visual = std::max(0, left); visual <= right && visual < FHeader->count(); ++visual) {
        const int logical = FHeader->logicalIndex(visual);
        if (!FHeader->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

bool TFlatItemView::updateRowHeight()
{
    // As a tree of rows of one height: the tallest cell of the first row,
    // from the first column at the left edge on.
    int height = 0;
    if (model() && itemDelegate() && rowCount() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect.setWidth(-1);
        // On screen, the measurement starts at the column at the left edge; without header
        // sections, the model's columns are taken in order.
        const bool useHeader = FHeader->count() > 0 && isVisible();
        const int count = FHeader->count() > 0 ? FHeader->count() : model()->columnCount(rootIndex());
        const int start = useHeader ? std::max(0, FHeader->visualIndexAt(0)) : 0;
        for (int visual = start; visual < count; ++visual) {
            const int logical = FHeader->count() > 0 ? FHeader->logicalIndex(visual) : visual;
            if (FHeader->isSectionHidden(logical))
                continue;
            const QModelIndex index = model()->index(0, logical, rootIndex());
            if (index.isValid())
                height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
        }
    }
    // Returns whether the height changed, so callers repaint only then. An empty model gives
    // height 0, and the FRowHeight <= 0 checks elsewhere then treat the view as having no rows to
    // place.
    if (height == FRowHeight)
        return false;
    FRowHeight = height;
    return true;
}

void TFlatItemView::doItemsLayout()
{
    // The height comes first, so the base layout and the scroll bars use the new value.
    updateRowHeight();
    QAbstractItemView::doItemsLayout();
    FHeader->doItemsLayout();
}

void TFlatItemView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // Rows arriving in an empty model bring a first row to measure.
    scheduleDelayedItemsLayout();
    QAbstractItemView::rowsInserted(parent, start, end);
}

void TFlatItemView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The first row gives every row's height.
    if (topLeft.isValid() && topLeft.row() == 0 && updateRowHeight()) {
        updateScrollBars();
        viewport()->update();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // Screen readers are told about changed cells only while accessibility is active.
    if (QAccessible::isActive())
        notifyDataChanged(topLeft, bottomRight);
}

void TFlatItemView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus())
        notifyFocus(current);
}

void TFlatItemView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (QAccessible::isActive())
        notifySelection(selected, deselected);
}

void TFlatItemView::focusInEvent(QFocusEvent* e)
{
    QAbstractItemView::focusInEvent(e);
    // Qt names the view once it has the focus; the current cell is named after that.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (QAccessible::isActive() && hasFocus() && currentIndex().isValid())
                    notifyFocus(currentIndex());
            },
            Qt::QueuedConnection);
}

// Toggles through the delegate's own key handling by sending it a Space key press, as the keyboard
// would; returns whether the delegate took the event.
bool TFlatItemView::toggleCheck(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return false;
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (!delegate)
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (index == currentIndex())
        option.state |= QStyle::State_HasFocus;
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    return delegate->editorEvent(&space, model(), option, index);
}

QRect TFlatItemView::visualRect(const QModelIndex& index) const
{
    // Cells of other models, other parents or hidden columns have no rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index))
        return QRect();
    layoutNow();
    // sectionViewportPosition already includes the horizontal scroll offset and moved columns.
    return QRect(FHeader->sectionViewportPosition(index.column()), rowY(index.row()), FHeader->sectionSize(index.column()),
                 FRowHeight);
}

QModelIndex TFlatItemView::indexAt(const QPoint& point) const
{
    layoutNow();
    const int row = rowAtY(point.y());
    if (row < 0)
        return QModelIndex();
    // logicalIndexAt accounts for the scroll offset and the columns' visual order.
    const int column = FHeader->logicalIndexAt(point.x());
    if (column < 0)
        return QModelIndex();
    return model()->index(row, column, rootIndex());
}

bool TFlatItemView::isIndexHidden(const QModelIndex& index) const { return FHeader->isSectionHidden(index.column()); }

int TFlatItemView::horizontalOffset() const { return FHeader->offset(); }

// The scroll value counts rows, so the pixel offset is that count times the row height.
int TFlatItemView::verticalOffset() const { return verticalScrollBar()->value() * FRowHeight; }

void TFlatItemView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    layoutNow();
    updateScrollBars();
    const QRect area = viewport()->rect();
    int item = index.row();
    QScrollBar* vbar = verticalScrollBar();
    const int top = vbar->value();
    // The shown rows are top up to, not including, top plus the page step, which updateScrollBars
    // sets to the whole rows that fit.
    const int bottom = top + vbar->pageStep();
    if (hint == EnsureVisible && item >= top && item < bottom) {
        // already shown
    } else if (hint == PositionAtTop || (hint == EnsureVisible && item < top)) {
        // EnsureVisible for a row below the shown range falls to the branch below and puts it at
        // the bottom.
        vbar->setValue(item);
    } else if (FRowHeight > 0) {
        // At the bottom, or in the middle with a preference for the row above.
        int y = hint == PositionAtCenter ? area.height() / 2 + FRowHeight - 1 : area.height();
        // When the viewport is no taller than one row, the row itself becomes the top row.
        if (y > FRowHeight) {
            while (item >= 0) {
                y -= FRowHeight;
                if (y < 0) {
                    ++item;
                    break;
                }
                --item;
            }
        }
        vbar->setValue(item);
    }
    const int viewportWidth = viewport()->width();
    const int offset = FHeader->offset();
    const int position = FHeader->sectionPosition(index.column());
    const int cellWidth = FHeader->sectionSize(index.column());
    QScrollBar* hbar = horizontalScrollBar();
    if (hint == PositionAtCenter) {
        hbar->setValue(position - ((viewportWidth - cellWidth) / 2));
    } else {
        // A cell left of the view, or wider than the view, is aligned at its left edge; a cell
        // beyond the right edge is aligned at its right edge.
        if (position - offset < 0 || cellWidth > viewportWidth)
            hbar->setValue(position);
        else if (position - offset + cellWidth > viewportWidth)
            hbar->setValue(position - viewportWidth + cellWidth);
    }
}

QModelIndex TFlatItemView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    layoutNow();
    const int count = rowCount();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // Without a current cell, the first row in the first visible column in visual order
        // becomes current.
        int visual = 0;
        while (visual < FHeader->count() && FHeader->isSectionHidden(FHeader->logicalIndex(visual)))
            ++visual;
        if (count > 0 && visual < FHeader->count())
            return model()->index(0, FHeader->logicalIndex(visual), rootIndex());
        return QModelIndex();
    }
    const int row = current.row();
    // Targets are clamped into the rows, so moves past either end stop at the first or last row.
    auto at = [&](int r) { return model()->index(std::clamp(r, 0, std::max(0, count - 1)), current.column(), rootIndex()); };
    if (isRightToLeft()) {
        if (cursorAction == MoveRight)
            cursorAction = MoveLeft;
        else if (cursorAction == MoveLeft)
            cursorAction = MoveRight;
    }
    const int height = viewport()->height();
    switch (cursorAction) {
    case MoveNext:
    case MoveDown:
        return at(row + 1);
    case MovePrevious:
    case MoveUp:
        return at(row - 1);
    case MoveLeft:
    case MoveRight: {
        // Rows are selected whole: the keys scroll sideways.
        QScrollBar* sb = horizontalScrollBar();
        sb->setValue(sb->value() + (cursorAction == MoveLeft ? -sb->singleStep() : sb->singleStep()));
        updateGeometries();
        viewport()->update();
        // Breaks out to return the current cell unchanged, so only the scroll position moves.
        break;
    }
    case MovePageUp:
        // Page up rounds the rows per page up and page down rounds them down: with 100 pixels and
        // FRowHeight 30, up moves 4 rows and down 3. Without a height they go to the first and
        // last row.
        return at(FRowHeight > 0 ? row - (height + FRowHeight - 1) / FRowHeight : 0);
    case MovePageDown:
        return at(FRowHeight > 0 ? row + height / FRowHeight : count - 1);
    case MoveHome:
        return at(0);
    case MoveEnd:
        return at(count - 1);
    }
    return current;
}

void TFlatItemView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || rect.isNull())
        return;
    layoutNow();
    // Corners are normalised, and in right-to-left layout left and right swap so tl lies in the
    // visually first column.
    const QPoint tl(isRightToLeft() ? std::max(rect.left(), rect.right()) : std::min(rect.left(), rect.right()),
                    std::min(rect.top(), rect.bottom()));
    const QPoint br(isRightToLeft() ? std::min(rect.left(), rect.right()) : std::max(rect.left(), rect.right()),
                    std::max(rect.top(), rect.bottom()));
    QModelIndex topLeft = indexAt(tl);
    QModelIndex bottomRight = indexAt(br);
    // A rectangle outside all cells selects nothing, but still clears when the command asks for
    // it.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    const int count = rowCount();
    if (!topLeft.isValid())
        topLeft = model()->index(0, 0, rootIndex());
    if (!bottomRight.isValid())
        bottomRight = model()->index(count - 1, FHeader->logicalIndex(FHeader->count() - 1), rootIndex());
    // A selection that starts or ends on a disabled cell is ignored.
    if (!(model()->flags(topLeft) & Qt::ItemIsEnabled) || !(model()->flags(bottomRight) & Qt::ItemIsEnabled))
        return;
    // The visible columns between the two, in runs of adjoining logical indexes.
    const int a = FHeader->visualIndex(topLeft.column());
    const int b = FHeader->visualIndex(bottomRight.column());
    // Selection ranges use logical indexes, and moved columns can make visually adjoining columns
    // non-adjoining. Visible logical columns {0, 1, 3, 4} give two ranges, 0 to 1 and 3 to 4.
    std::vector<int> columns = shownColumns(std::min(a, b), std::max(a, b));
    std::sort(columns.begin(), columns.end());
    const int top = std::min(topLeft.row(), bottomRight.row());
    const int bottom = std::max(topLeft.row(), bottomRight.row());
    QItemSelection selection;
    for (size_t i = 0; i < columns.size();) {
        size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(model()->index(top, columns[i], rootIndex()),
                                             model()->index(bottom, columns[j], rootIndex())));
        i = j + 1;
    }
    selectionModel()->select(selection, command);
}

QRegion TFlatItemView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    if (FRowHeight <= 0)
        return region;
    const QRect viewportRect = viewport()->rect();
    const int first = verticalScrollBar()->value();
    // One row past the last whole row is included, for the partly shown bottom row.
    const int last = first + viewportRect.height() / FRowHeight + 1;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Only the rows on screen matter.
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom)
            continue;
        const int y = rowY(top);
        const int height = (bottom - top + 1) * FRowHeight;
        for (int column = range.left(); column <= range.right(); ++column) {
            if (FHeader->isSectionHidden(column))
                continue;
            const QRect r(FHeader->sectionViewportPosition(column), y, FHeader->sectionSize(column), height);
            if (viewportRect.intersects(r))
                region += r;
        }
    }
    return region;
}

void TFlatItemView::updateScrollBars()
{
    QSize viewportSize = viewport()->size();
    if (!viewportSize.isValid())
        viewportSize = QSize(0, 0);
    const int count = rowCount();
    int itemsInViewport = FRowHeight <= 0 ? count : viewportSize.height() / FRowHeight;
    if (count > 0)
        itemsInViewport = std::max(1, itemsInViewport);
    QScrollBar* vbar = verticalScrollBar();
    // Counted in rows: 50 rows with 10 fitting gives 0 to 40 with page step 10. With fewer rows
    // than fit, the negative maximum leaves 0 as the only value.
    vbar->setRange(0, count - itemsInViewport);
    vbar->setPageStep(itemsInViewport);
    vbar->setSingleStep(1);

    const int columnCount = FHeader->count();
    int columnsInViewport = 0;
    // Counts how many columns, taken from the right end, fit in the viewport; 600 pixels with 3
    // fitting gives a single step of 600 / 4 = 150, and the step is at least 2 pixels.
    for (int width = 0, visual = columnCount - 1; visual >= 0; --visual) {
        width += FHeader->sectionSize(FHeader->logicalIndex(visual));
        if (width > viewportSize.width())
            break;
        ++columnsInViewport;
    }
    if (columnCount > 0)
        columnsInViewport = std::max(1, columnsInViewport);
    const int length = FHeader->length();
    const QSize maxSize = maximumViewportSize();
    // When no vertical scroll bar is needed, the width without scroll bars is used, so the
    // horizontal bar does not appear only because of the vertical bar's space.
    if (maxSize.width() >= length && vbar->maximum() <= 0)
        viewportSize = maxSize;
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setPageStep(viewportSize.width());
    hbar->setRange(0, std::max(length - viewportSize.width(), 0));
    hbar->setSingleStep(std::max(viewportSize.width() / (columnsInViewport + 1), 2));
}

void TFlatItemView::updateGeometries()
{
    // Placing the header emits geometriesChanged, which calls this again; the flag stops that
    // recursion.
    if (FInGeometries)
        return;
    FInGeometries = true;
    int height = 0;
    if (!FHeader->isHidden()) {
        height = std::max(FHeader->minimumHeight(), FHeader->sizeHint().height());
        height = std::min(height, FHeader->maximumHeight());
    }
    // The header sits in the top viewport margin, at its size hint bounded by its minimum and
    // maximum height, or 0 when hidden.
    setViewportMargins(0, height, 0, 0);
    const QRect vg = viewport()->geometry();
    FHeader->setGeometry(QRect(vg.left(), vg.top() - height, vg.width(), height));
    // Called through the meta-object because updateGeometries is a protected slot of the header.
    QMetaObject::invokeMethod(FHeader, "updateGeometries");
    updateScrollBars();
    // The flag is cleared before the base call, so later changes lay out again.
    FInGeometries = false;
    QAbstractItemView::updateGeometries();
}

void TFlatItemView::scrollContentsBy(int dx, int dy)
{
    dx = isRightToLeft() ? -dx : dx;
    if (dx)
        FHeader->setOffset(horizontalScrollBar()->value());
    if (rowCount() == 0 || FRowHeight <= 0)
        return;
    // Redrawn as a whole when nothing stays on screen.
    if (std::abs(dy) > std::min(rowCount(), rowsInViewport())) {
        verticalScrollBar()->update();
        viewport()->update();
        return;
    }
    // The base class shifts pixels, so rows are scaled to pixels.
    QAbstractItemView::scrollContentsBy(dx, dy * FRowHeight);
}

QSize TFlatItemView::viewportSizeHint() const
{
    layoutNow();
    const int count = rowCount();
    if (count == 0 || FRowHeight <= 0)
        return QAbstractItemView::viewportSizeHint();
    // Wide enough for every column and tall enough for every row plus the header.
    return QSize(FHeader->length(), count * FRowHeight + (FHeader->isHidden() ? 0 : FHeader->height()));
}

// Measures the column's widest cell hint. A header precision of 0 measures the rows on screen
// only, a negative one every row, and a positive one that many rows. It starts with the rows on
// screen, then takes rows below and above by turns. With 5000 rows, row 100 at the top, 30 rows on
// screen and precision 1000, rows 100 to 129 come first and then 130, 99, 131, 98 and so on.
int TFlatItemView::sizeHintForColumn(int column) const
{
    layoutNow();
    const int count = rowCount();
    if (count == 0 || FRowHeight <= 0)
        return -1;
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The rows on screen, then by turns the ones below and above, up to the header's precision.
    const int precision = FHeader->resizeContentsPrecision();
    int start = std::min(verticalScrollBar()->value(), count - 1);
    int end = std::min(count - 1, start + std::max(0, rowsInViewport() - 1));
    // When the view shows the last row, the start moves up by the precision, or to the first row
    // for a negative one, since there are no rows below to take.
    if (end == count - 1)
        start = precision < 0 ? 0 : std::max(0, end - std::max(precision, 1));
    int width = 0;
    int processed = 0;
    auto measure = [&](int row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        ++processed;
    };
    for (int row = start; row <= end && (precision <= 0 || processed < precision); ++row)
        measure(row);
    int above = start - 1;
    int below = end + 1;
    while ((precision < 0 || processed < precision) && (above >= 0 || below < count)) {
        if ((processed % 2 && above >= 0) || below >= count)
            measure(above--);
        else
            measure(below++);
    }
    return width;
}

void TFlatItemView::resizeColumnToContents(int column)
{
    layoutNow();
    if (column < 0 || column >= FHeader->count())
        return;
    const int contents = sizeHintForColumn(column);
    // The wider of the contents and the header label; the -1 of an empty column loses to the
    // label, and a hidden header counts 0.
    const int header = FHeader->isHidden() ? 0 : FHeader->sectionSizeHint(column);
    FHeader->resizeSection(column, std::max(contents, header));
}

void TFlatItemView::paintEvent(QPaintEvent* e)
{
    layoutNow();
    QPainter painter(viewport());
    const int count = rowCount();
    if (count == 0 || FHeader->count() == 0 || FRowHeight <= 0 || !itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const int width = viewport()->width();
    const int first = verticalScrollBar()->value();
    const QRegion region = e->region();
    // With several rectangles, each is widened to the whole width and rows already drawn are
    // skipped, so no row is painted twice.
    const bool multipleRects = region.rectCount() > 1;
    std::vector<int> drawn;
    for (const QRect& a : region) {
        const QRect area = multipleRects ? QRect(0, a.y(), width, a.height()) : a;
        int left = FHeader->visualIndexAt(area.left());
        int right = FHeader->visualIndexAt(area.right());
        if (isRightToLeft()) {
            // visualIndexAt gives -1 past the columns; the missing end is filled with the first or
            // last column according to the layout direction.
            left = left == -1 ? FHeader->count() - 1 : left;
            right = right == -1 ? 0 : right;
        } else {
            left = left == -1 ? 0 : left;
            right = right == -1 ? FHeader->count() - 1 : right;
        }
        // drawRow reads this range to skip columns outside the area being painted.
        FLeft = std::min(left, right);
        FRight = std::max(left, right);
        for (int row = first + std::max(0, area.top()) / FRowHeight; row < count; ++row) {
            const int y = rowY(row);
            if (y > area.bottom())
                break;
            if (multipleRects && std::find(drawn.begin(), drawn.end(), row) != drawn.end())
                continue;
            option.rect = QRect(0, y, width, FRowHeight);
            // State_Sibling marks rows that have a row below them.
            option.state = state | (row + 1 < count ? QStyle::State_Sibling : QStyle::State_None);
            drawRow(&painter, option, model()->index(row, 0, rootIndex()));
            if (multipleRects)
                drawn.push_back(row);
        }
    }
}

void TFlatItemView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    const QModelIndex current = currentIndex();
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool widgetHasFocus = hasFocus();
    const bool hoverRow = index.row() == FHoverRow;
    // Rows are selected as a whole: the selection spans the cells.
    opt.showDecorationSelected = true;
    // A cell's position in the row comes from all shown columns, not just the painted range, so a
    // partial repaint keeps the row's true ends.
    const std::vector<int> columns = shownColumns(0, FHeader->count() - 1);
    for (size_t i = 0; i < columns.size(); ++i) {
        const int logical = columns[i];
        const int visual = FHeader->visualIndex(logical);
        if (visual < FLeft || visual > FRight)
            continue;
        const QModelIndex cell = model()->index(index.row(), logical, rootIndex());
        if (!cell.isValid())
            continue;
        opt.state = state;
        opt.viewItemPosition = columns.size() == 1    ? QStyleOptionViewItem::OnlyOne
                               : i == 0                ? QStyleOptionViewItem::Beginning
                               : i + 1 == columns.size() ? QStyleOptionViewItem::End
                                                         : QStyleOptionViewItem::Middle;
        if (selectionModel()->isSelected(cell))
            opt.state |= QStyle::State_Selected;
        if (widgetHasFocus && current == cell)
            opt.state |= QStyle::State_HasFocus;
        // Hover applies to the whole row, matching the row-wise selection.
        opt.state.setFlag(QStyle::State_MouseOver, hoverRow);
        if (enabled) {
            QPalette::ColorGroup group;
            if (!(model()->flags(cell) & Qt::ItemIsEnabled)) {
                opt.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            } else {
                group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
            }
            opt.palette.setCurrentColorGroup(group);
        }
        opt.rect = QRect(FHeader->sectionViewportPosition(logical), option.rect.y(), FHeader->sectionSize(logical),
                         option.rect.height());
        // The row's panel (without the selection, which the cell paints).
        QStyleOptionViewItem panel = opt;
        // The panel is drawn without the selection state; the delegate paints the selection on the
        // cell.
        panel.state &= ~QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &panel, painter, this);
        itemDelegateForIndex(cell)->paint(painter, opt, cell);
    }
}

void TFlatItemView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click below the rows does nothing.
    if (state() != NoState || !viewport()->rect().contains(e->position().toPoint()))
        return;
    // Only in no special state (not editing or dragging), inside the viewport and on a row.
    if (rowAtY(e->position().toPoint().y()) < 0)
        return;
    QAbstractItemView::mouseDoubleClickEvent(e);
}

bool TFlatItemView::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const int row =
            e->type() == QEvent::HoverLeave ? -1 : indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()).row();
        // Only a change of row repaints, and then both the old and the new row; indexAt gives -1
        // below the rows and HoverLeave gives -1 as well.
        if (row != FHoverRow) {
            updateRow(FHoverRow);
            FHoverRow = row;
            updateRow(row);
        }
        break;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(e);
}
