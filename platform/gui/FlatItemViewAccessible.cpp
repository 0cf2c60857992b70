// What a screen reader learns of a flat item view: a table of the model's
// rows and the header's columns, whose cells read the model's texts, with
// the column titles as header cells, the selection and the current cell.

#include "platform/gui/FlatItemView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

#include <cstdint>

namespace {

class TFlatViewAccessible;

// One cell, or with Row -1 the header cell of a column.
class TFlatViewCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TFlatViewCellAccessible(TFlatItemView* view, int row, int column) : FView(view), FRow(row), FColumn(column) {}

    bool isValid() const override
    {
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
        if (!isValid())
            return QRect();
        QRect r;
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
        if (FRow < 0)
            return s;
        const QRect visible = FView->viewport()->rect();
        if (!visible.intersects(FView->visualRect(index())))
            s.offscreen = true;
        s.selectable = true;
        if (isSelected())
            s.selected = true;
        s.focusable = true;
        if (FView->hasFocus() && FView->currentIndex() == index())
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
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return FRow >= 0 && FView->selectionModel() && FView->selectionModel()->isSelected(index());
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FColumn; }
    int rowIndex() const override { return FRow; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QModelIndex index() const { return FView->model()->index(FRow, FColumn, FView->rootIndex()); }

    QPointer<TFlatItemView> FView;
    int FRow;
    int FColumn;
};

class TFlatViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TFlatViewAccessible(TFlatItemView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TFlatViewAccessible() override { dropCells(); }

    TFlatItemView* view() const { return static_cast<TFlatItemView*>(widget()); }
    QAbstractItemModel* model() const { return view()->model(); }

    // The cells are made when asked for and kept until the model changes.
    QAccessibleInterface* cell(int row, int column) const
    {
        if (!model() || column < 0 || column >= columnCount() || row < -1 || row >= rowCount())
            return nullptr;
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(row + 1)) << 32) | static_cast<uint32_t>(column);
        if (const auto it = FCells.constFind(key); it != FCells.constEnd())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
                return iface;
        auto* iface = new TFlatViewCellAccessible(view(), row, column);
        FCells.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    void dropCells() const
    {
        for (const QAccessible::Id id : std::as_const(FCells))
            QAccessible::deleteAccessibleInterface(id);
        FCells.clear();
    }
    bool headerShown() const { return !view()->header()->isHidden(); }

    // The children: the header cells (when the header is shown), then the cells row by row.
    int childCount() const override
    {
        if (!model())
            return 0;
        return (rowCount() + (headerShown() ? 1 : 0)) * columnCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0)
            return nullptr;
        const int row = index / columns - (headerShown() ? 1 : 0);
        return cell(row, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->parent() != this)
            return -1;
        auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!c)
            return -1;
        return (c->rowIndex() + (headerShown() ? 1 : 0)) * columnCount() + c->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(p);
        return i.isValid() ? cell(i.row(), i.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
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
    QAccessibleInterface* cellAt(int row, int column) const override { return row < 0 ? nullptr : cell(row, column); }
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
    bool selectRow(int row) override { return select(row, QItemSelectionModel::Select); }
    bool unselectRow(int row) override { return select(row, QItemSelectionModel::Deselect); }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

private:
    QModelIndexList selectedIndexes() const
    {
        QItemSelectionModel* s = view()->selectionModel();
        return s ? s->selectedIndexes() : QModelIndexList();
    }
    bool select(int row, QItemSelectionModel::SelectionFlags how) const
    {
        QItemSelectionModel* s = view()->selectionModel();
        if (!s || row < 0 || row >= rowCount() || view()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        if (how & QItemSelectionModel::Select && view()->selectionMode() == QAbstractItemView::SingleSelection)
            how |= QItemSelectionModel::Clear;
        s->select(model()->index(row, 0, view()->rootIndex()), how | QItemSelectionModel::Rows);
        return true;
    }

    mutable QHash<uint64_t, QAccessible::Id> FCells;
};

QList<QAccessibleInterface*> TFlatViewCellAccessible::columnHeaderCells() const
{
    QList<QAccessibleInterface*> cells;
    if (FRow < 0 || !isValid() || FView->header()->isHidden())
        return cells;
    if (auto* table = dynamic_cast<TFlatViewAccessible*>(parent()))
        if (QAccessibleInterface* header = table->cell(-1, FColumn))
            cells.append(header);
    return cells;
}

QAccessibleInterface* FlatViewAccessibleFactory(const QString& className, QObject* object)
{
    // Views without a class of their own report their base's name.
    if (className != QLatin1String("QAbstractItemView"))
        return nullptr;
    if (auto* view = dynamic_cast<TFlatItemView*>(object))
        return new TFlatViewAccessible(view);
    return nullptr;
}

} // namespace

void TFlatItemView::installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(FlatViewAccessibleFactory), true);
    (void)installed;
}
