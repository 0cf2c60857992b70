// What a screen reader learns of a flat item view: a table of the model's
// rows and the header's columns, whose cells read the model's texts, with
// the column titles as header cells, the selection and the current cell;
// and the events that tell a reader of changes to them.

#include "platform/gui/FlatItemView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPointer>

#include <cstdint>
#include <vector>

namespace {

class TFlatViewAccessible;

// One cell, or with Row -1 the header cell of a column.
class TFlatViewCellAccessible : public QAccessibleInterface,
                                public QAccessibleTableCellInterface,
                                public QAccessibleActionInterface {
public:
    // The constructor records the cell's check state at creation, so takeCheckChange reports only
    // changes made after the cell was first asked for; a cell made after a change has nothing to
    // report.
    TFlatViewCellAccessible(TFlatItemView* view, int row, int column) : FView(view), FRow(row), FColumn(column)
    {
        FChecked = checkState();
    }

    int row() const { return FRow; }
    int column() const { return FColumn; }
    // Whether the check mark differs from the one last seen (and remembers the new one).
    bool takeCheckChange()
    {
        // For example, a cell that was checked (1) and is now unchecked (0) returns true and
        // stores 0, and a second call then returns false; a cell whose check mark vanished (-1)
        // also counts as a change.
        const int now = checkState();
        if (now == FChecked)
            return false;
        FChecked = now;
        return true;
    }

    bool isValid() const override
    {
        // FView is a QPointer, so once the view is destroyed every cell is invalid; the bounds are
        // checked against the current model on each call, so a kept cell whose row was removed
        // turns invalid instead of reading a wrong index.
        const QAbstractItemModel* model = FView ? FView->model() : nullptr;
        return model && FColumn >= 0 && FColumn < model->columnCount(FView->rootIndex()) &&
               FRow >= -1 && FRow < model->rowCount(FView->rootIndex());
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        // Name prefers the model's accessible text and falls back to the display text; Value is
        // always the display text, and a header cell has only a name, the column title.
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return QString();
        if (t == QAccessible::Value)
            return FRow < 0 ? QString() : index().data(Qt::DisplayRole).toString();
        if (FRow < 0)
            return FView->model()->headerData(FColumn, Qt::Horizontal, Qt::DisplayRole).toString();
        const QString accessible = index().data(Qt::AccessibleTextRole).toString();
        return accessible.isEmpty() ? index().data(Qt::DisplayRole).toString() : accessible;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // Rectangles are in global screen coordinates: a header cell spans its section and the
        // header's full height, taken from the header widget; a body cell comes from the view's
        // visualRect of its index; a hidden column gives an empty rectangle.
        if (!isValid())
            return QRect();
        QRect r;
        if (FView->header()->isSectionHidden(FColumn))
            return r;
        if (FRow < 0) {
            const QHeaderView* h = FView->header();
            r = QRect(h->sectionViewportPosition(FColumn), 0, h->sectionSize(FColumn), h->height());
            return r.translated(h->mapToGlobal(QPoint(0, 0)));
        }
        r = FView->visualRect(index());
        return r.translated(FView->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        // A hidden column is there for the indexes only.
        if (FView->header()->isSectionHidden(FColumn)) {
            s.invisible = true;
            s.offscreen = true;
        }
        if (FRow < 0)
            return s;
        // A cell is offscreen when its row lies outside the viewport, for example after scrolling,
        // even though it still exists in the table.
        const QRect visible = FView->viewport()->rect();
        if (!visible.intersects(FView->visualRect(index())))
            s.offscreen = true;
        s.selectable = true;
        if (isSelected())
            s.selected = true;
        s.focusable = true;
        // The current cell, also while its editor has the keyboard focus.
        if (FView->currentIndex() == index())
            s.focused = true;
        const QVariant check = index().data(Qt::CheckStateRole);
        if (check.isValid()) {
            s.checkable = true;
            s.checked = check.toInt() == Qt::Checked;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Only the table cell and action interfaces are offered, so this cell has no value
        // interface.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // A check mark that the user may set is toggled as with Space.
    QStringList actionNames() const override
    {
        // There is no action on a header cell, on a cell without a check mark (-1), or where the
        // model does not flag the cell both user-checkable and enabled.
        if (!isValid() || FRow < 0 || checkState() < 0)
            return {};
        const Qt::ItemFlags flags = FView->model()->flags(index());
        if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
            return {};
        return {toggleAction()};
    }
    void doAction(const QString& actionName) override
    {
        // The action list is asked again so a request that arrives after the cell lost its check
        // mark or was disabled does nothing; the view's toggleCheck then lets the delegate decide.
        if (actionName == toggleAction() && actionNames().contains(actionName))
            FView->toggleCheck(index());
    }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == toggleAction() && actionNames().contains(actionName))
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
        return {};
    }

    bool isSelected() const override
    {
        // Header cells are never selected, and without a selection model nothing is.
        return FRow >= 0 && FView->selectionModel() && FView->selectionModel()->isSelected(index());
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FColumn; }
    int rowIndex() const override { return FRow; }
    // The table is the view's own accessible interface, the same one parent returns.
    QAccessibleInterface* table() const override { return parent(); }

private:
    // The index is rebuilt from row and column on each call, so a cell stands for a place in the
    // model, not for an item.
    QModelIndex index() const { return FView->model()->index(FRow, FColumn, FView->rootIndex()); }
    // -1: no check mark, else 1 when checked.
    int checkState() const
    {
        if (!isValid() || FRow < 0)
            return -1;
        const QVariant check = index().data(Qt::CheckStateRole);
        // Any value other than Qt::Checked, PartiallyChecked included, counts as 0.
        return check.isValid() ? (check.toInt() == Qt::Checked ? 1 : 0) : -1;
    }

    QPointer<TFlatItemView> FView;
    int FRow;
    int FColumn;
    int FChecked = -1;
};

class TFlatViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // The view is reported with the Table role.
    explicit TFlatViewAccessible(TFlatItemView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // Cells this table registered are deleted with it.
    ~TFlatViewAccessible() override { dropCells(); }

    TFlatItemView* view() const { return static_cast<TFlatItemView*>(widget()); }
    QAbstractItemModel* model() const { return view()->model(); }

    // The cells are made when asked for and kept until the model changes.
    QAccessibleInterface* cell(int row, int column) const
    {
        if (!model() || column < 0 || column >= columnCount() || row < -1 || row >= rowCount())
            return nullptr;
        // The row is shifted up by one so the header row -1 maps to 0: row 5, column 2 gives (6 <<
        // 32) | 2, and the header cell of column 3 gives the key 3.
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(row + 1)) << 32) | static_cast<uint32_t>(column);
        // An id whose interface no longer exists falls through, and the new cell's id replaces it
        // under the same key.
        if (const auto it = FCells.constFind(key); it != FCells.constEnd())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
                return iface;
        auto* iface = new TFlatViewCellAccessible(view(), row, column);
        // The registry owns the cell from here; FCells holds only its id, looked up again on each
        // use.
        FCells.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    void dropCells() const
    {
        // Deleting through the registry and clearing the hash makes cell() build fresh cells on
        // the next request.
        for (const QAccessible::Id id : std::as_const(FCells))
            QAccessible::deleteAccessibleInterface(id);
        FCells.clear();
    }
    // The header row is read only when it is shown and names a column (a list
    // of one untitled column shows an empty bar).
    bool headerShown() const
    {
        // For example, a list of one column with an empty title gives false, so childCount leaves
        // out the header row and child numbering starts at row 0.
        if (view()->header()->isHidden() || !model())
            return false;
        for (int column = 0; column < columnCount(); ++column)
            if (!model()->headerData(column, Qt::Horizontal).toString().isEmpty())
                return true;
        return false;
    }

    // The cells in the changed block whose check mark changed are reported.
    // Changed texts go out only as the table model change that
    // QAbstractItemView sends, as with Qt's own views: a cell has no value
    // interface, and the bridge drops a value change of it.
    void dataChanged(int top, int bottom, int left, int right) const
    {
        // Only cells already made are checked; cells no reader asked for have no remembered state
        // and are not reported. Header cells have row -1 and fall below any top, so they are
        // skipped.
        std::vector<QAccessible::Id> checked;
        for (const QAccessible::Id id : std::as_const(FCells)) {
            auto* c = static_cast<TFlatViewCellAccessible*>(QAccessible::accessibleInterface(id));
            if (!c || c->row() < top || c->row() > bottom || c->column() < left || c->column() > right)
                continue;
            if (c->takeCheckChange())
                checked.push_back(id);
        }
        // Sent once the walk is over: a reader may ask for more cells.
        for (const QAccessible::Id id : checked)
            if (QAccessibleInterface* c = QAccessible::accessibleInterface(id)) {
                QAccessible::State changed;
                // Only the checked bit is set: it names which state changed, not its new value,
                // which the reader asks the cell for.
                changed.checked = true;
                QAccessibleStateChangeEvent event(c, changed);
                QAccessible::updateAccessibility(&event);
            }
    }

    // The children: the header cells (when the header is shown), then the cells row by row.
    int childCount() const override
    {
        if (!model())
            return 0;
        // For example, 10 rows and 3 columns under a shown header give (10 + 1) * 3 = 33 children.
        return (rowCount() + (headerShown() ? 1 : 0)) * columnCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0)
            return nullptr;
        // With the header shown and 3 columns, children 0 to 2 are the header cells (row -1) and
        // child 4 is row 0, column 1; an index past the end gives a row that cell() refuses.
        const int row = index / columns - (headerShown() ? 1 : 0);
        return cell(row, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only cells of this table are numbered; the formula reverses the one in child.
        if (!child || child->parent() != this)
            return -1;
        auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!c)
            return -1;
        return (c->rowIndex() + (headerShown() ? 1 : 0)) * columnCount() + c->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Screen coordinates are mapped into the viewport; a point on no cell gives no child.
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(p);
        return i.isValid() ? cell(i.row(), i.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // The current cell is the focus child only while the view has the keyboard focus;
        // otherwise the widget's own answer applies.
        const QModelIndex current = view()->currentIndex();
        if (view()->hasFocus() && current.isValid())
            return cell(current.row(), current.column());
        return QAccessibleWidget::focusChild();
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // A reader asks the first row for the column headers: an empty list answers with the header cells.
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // For example, a reader asking an empty model with titled columns for cell (0, 2) gets the
        // header cell (-1, 2); any other negative row is refused.
        if (row == 0 && rowCount() == 0 && headerShown())
            return cell(-1, column);
        return row < 0 ? nullptr : cell(row, column);
    }
    // Counts are taken under the view's root index, so the table covers that level only.
    int columnCount() const override { return model() ? model()->columnCount(view()->rootIndex()) : 0; }
    int rowCount() const override { return model() ? model()->rowCount(view()->rootIndex()) : 0; }
    QString columnDescription(int column) const override
    {
        return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    int selectedCellCount() const override { return static_cast<int>(selectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& i : selectedIndexes())
            cells.append(cell(i.row(), i.column()));
        return cells;
    }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        if (QItemSelectionModel* s = view()->selectionModel())
            for (const QModelIndex& i : s->selectedColumns())
                columns.append(i.column());
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (QItemSelectionModel* s = view()->selectionModel())
            for (const QModelIndex& i : s->selectedRows())
                rows.append(i.row());
        return rows;
    }
    bool isColumnSelected(int column) const override
    {
        QItemSelectionModel* s = view()->selectionModel();
        return s && s->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override
    {
        QItemSelectionModel* s = view()->selectionModel();
        return s && s->isRowSelected(row, view()->rootIndex());
    }
    // Rows are selected as a whole, so columns cannot be selected or unselected.
    bool selectRow(int row) override { return select(row, QItemSelectionModel::Select); }
    bool unselectRow(int row) override { return select(row, QItemSelectionModel::Deselect); }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The cells stand for places: they are dropped when rows or columns move, not when texts change.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // A data change keeps the cells and their remembered check marks, which dataChanged needs
        // to compare against.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            dropCells();
    }

private:
    QModelIndexList selectedIndexes() const
    {
        QItemSelectionModel* s = view()->selectionModel();
        return s ? s->selectedIndexes() : QModelIndexList();
    }
    bool select(int row, QItemSelectionModel::SelectionFlags how) const
    {
        QItemSelectionModel* s = view()->selectionModel();
        // Nothing is selected without a selection model, for a row out of range, or when the view
        // allows no selection.
        if (!s || row < 0 || row >= rowCount() || view()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        // In single selection, selecting row 3 while row 1 is selected clears row 1 first; Rows
        // widens the column 0 index to the whole row.
        if (how & QItemSelectionModel::Select && view()->selectionMode() == QAbstractItemView::SingleSelection)
            how |= QItemSelectionModel::Clear;
        s->select(model()->index(row, 0, view()->rootIndex()), how | QItemSelectionModel::Rows);
        return true;
    }

    // Mutable because cells are made lazily from const methods.
    mutable QHash<uint64_t, QAccessible::Id> FCells;
};

QList<QAccessibleInterface*> TFlatViewCellAccessible::columnHeaderCells() const
{
    QList<QAccessibleInterface*> cells;
    auto* table = dynamic_cast<TFlatViewAccessible*>(parent());
    // Without a shown, titled header, no cell has header cells.
    if (!isValid() || !table || !table->headerShown())
        return cells;
    // A header cell heads its own column.
    if (FRow < 0)
        cells.append(const_cast<TFlatViewCellAccessible*>(this));
    else if (QAccessibleInterface* header = table->cell(-1, FColumn))
        cells.append(header);
    return cells;
}

QAccessibleInterface* FlatViewAccessibleFactory(const QString& className, QObject* object)
{
    // Views without a class of their own report their base's name.
    if (className != QLatin1String("QAbstractItemView"))
        return nullptr;
    // The class name alone also matches other views without a class of their own; the cast keeps
    // this factory to flat item views and leaves the rest to other factories.
    if (auto* view = dynamic_cast<TFlatItemView*>(object))
        return new TFlatViewAccessible(view);
    return nullptr;
}

TFlatViewAccessible* TableOf(TFlatItemView* view)
{
    // The registry returns the view's cached interface, or builds one through the factory;
    // anything not built by that factory gives null.
    return dynamic_cast<TFlatViewAccessible*>(QAccessible::queryAccessibleInterface(view));
}

void SendCellEvent(TFlatViewAccessible* table, const QModelIndex& index, QAccessible::Event type)
{
    // Nothing is sent without a table or for an invalid index, such as an empty selection; cell()
    // makes the cell if no reader has asked for it yet.
    if (!table || !index.isValid())
        return;
    if (QAccessibleInterface* cell = table->cell(index.row(), index.column())) {
        QAccessibleEvent event(cell, type);
        QAccessible::updateAccessibility(&event);
    }
}

// The first cell of a selection, as Qt's views report it.
QModelIndex FirstCell(const QItemSelection& selection, const QModelIndex& root)
{
    // Ranges under other parents are skipped; the first valid range under the root supplies its
    // top-left index.
    for (const QItemSelectionRange& range : selection)
        if (range.isValid() && range.parent() == root)
            return range.topLeft();
    return QModelIndex();
}

} // namespace

// The current cell is announced as focused.
void TFlatItemView::notifyFocus(const QModelIndex& index) { SendCellEvent(TableOf(this), index, QAccessible::Focus); }

void TFlatItemView::notifySelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    TFlatViewAccessible* table = TableOf(this);
    // Only the first added and the first removed cell are announced, not each cell of the
    // selection.
    SendCellEvent(table, FirstCell(selected, rootIndex()), QAccessible::SelectionAdd);
    SendCellEvent(table, FirstCell(deselected, rootIndex()), QAccessible::SelectionRemove);
}

void TFlatItemView::notifyDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Changes below other parents are not announced, since the table covers the root's rows only.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent() != rootIndex())
        return;
    if (TFlatViewAccessible* table = TableOf(this))
        table->dataChanged(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column());
}

void TFlatItemView::installAccessibility()
{
    // The static local runs its initializer once, so the factory is installed a single time
    // however many views call this; the comma expression gives it a value to hold.
    static const bool installed = (QAccessible::installFactory(FlatViewAccessibleFactory), true);
    (void)installed;
}
