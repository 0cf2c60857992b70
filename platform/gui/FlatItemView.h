#pragma once
// A view of the top-level rows of a model, all of one height, under a
// header of columns. It looks and behaves as a tree view of top-level rows
// without decoration (rows selected as a whole, the first column fixed in
// place, vertical scrolling by rows, horizontal by pixels, the same keys),
// but computes a row's place from the scroll position instead of laying out
// every row: it keeps nothing per row, so a million rows cost no memory here.
// Screen readers see it as a table of the model's rows and the header's columns
// and hear of the current cell, the selection and the check marks as they
// change, as with Qt's own item views.

#include <QAbstractItemView>

#include <vector>

class QHeaderView;

class TFlatItemView : public QAbstractItemView {
public:
    explicit TFlatItemView(QWidget* parent = nullptr);
    ~TFlatItemView() override;

    QHeaderView* header() const { return FHeader; }
    // The height of every row: the first row's size hint, 0 without rows.
    int rowHeight() const { return FRowHeight; }

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    int sizeHintForColumn(int column) const override;
    void resizeColumnToContents(int column);
    // Toggles a cell's check mark as Space does on the current cell (the
    // delegate decides); false where the cell has none that the user may set.
    bool toggleCheck(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    QSize viewportSizeHint() const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* e) override;

    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

    // Paints one row: option.rect is the row across the viewport.
    virtual void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    // Screen readers see the view as a table of its rows and columns.
    static void installAccessibility();
    // What a screen reader is told (only while accessibility is active).
    void notifyFocus(const QModelIndex& index);
    void notifySelection(const QItemSelection& selected, const QItemSelection& deselected);
    void notifyDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    int rowCount() const;
    // The viewport's y of a row, and the row at a y (-1: none).
    int rowY(int row) const;
    int rowAtY(int y) const;
    int rowsInViewport() const;
    bool updateRowHeight();
    void updateScrollBars();
    void layoutNow() const;
    void updateRow(int row);
    // The visible columns from visual index left to right, in visual order.
    std::vector<int> shownColumns(int left, int right) const;

    QHeaderView* FHeader;
    QMetaObject::Connection FRowsRemoved;
    int FRowHeight = 0;
    int FHoverRow = -1;
    bool FInGeometries = false;
    // The visual columns the current paint area spans.
    mutable int FLeft = 0;
    mutable int FRight = -1;
};
