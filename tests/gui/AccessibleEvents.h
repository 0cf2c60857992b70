#pragma once
// Records what Qt's accessibility layer hands to the platform's bridge, and
// so to a screen reader: every event, with the object it names read as the
// event comes. Only events that Qt builds while accessibility is active come,
// and while it records they go to it in place of the bridge.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

namespace guitest {

struct AccessibleEvent {
    QAccessible::Event Type = QAccessible::InvalidEvent;
    QAccessible::Role Role = QAccessible::NoRole;
    QString Name;
    // The widget named; for a cell, its table's.
    QObject* Object = nullptr;
    // For a cell (-1: a header cell); -2 otherwise.
    int Row = -2;
    int Column = -2;
    QAccessible::State Changed; // of a state change
    QVariant Value;             // of a value change
    // Of a table model change: its kind and the block of cells.
    int ModelChange = -1;
    int FirstRow = -1, LastRow = -1, FirstColumn = -1, LastColumn = -1;

    bool IsCell(QObject* table, int row, int column) const { return Object == table && Row == row && Column == column; }
    std::string Describe() const
    {
        std::string text = "event " + std::to_string(static_cast<int>(Type)) + " on \"" + Name.toStdString() + "\"";
        if (Row != -2)
            text += " cell (" + std::to_string(Row) + ", " + std::to_string(Column) + ")";
        if (Object)
            text += " of " + (Object->objectName().isEmpty() ? std::string(Object->metaObject()->className())
                                                             : Object->objectName().toStdString());
        return text;
    }
};

class AccessibleEvents {
public:
    AccessibleEvents() : FOld(QAccessible::installUpdateHandler(&AccessibleEvents::record)) { current() = this; }
    ~AccessibleEvents()
    {
        QAccessible::installUpdateHandler(FOld);
        current() = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    std::vector<AccessibleEvent> All;

    // The latest event of the type (nullptr: none since the last Clear).
    const AccessibleEvent* Last(QAccessible::Event type) const
    {
        for (auto it = All.rbegin(); it != All.rend(); ++it)
            if (it->Type == type)
                return &*it;
        return nullptr;
    }
    std::string DescribeLast(QAccessible::Event type) const
    {
        const AccessibleEvent* e = Last(type);
        return e ? e->Describe() : std::string("none");
    }
    void Clear() { All.clear(); }

private:
    static AccessibleEvents*& current()
    {
        static AccessibleEvents* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event)
    {
        AccessibleEvents* self = current();
        if (!self)
            return;
        AccessibleEvent e;
        e.Type = event->type();
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            e.Role = iface->role();
            e.Name = iface->text(QAccessible::Name);
            e.Object = iface->object();
            if (QAccessibleTableCellInterface* cell = iface->tableCellInterface()) {
                e.Row = cell->rowIndex();
                e.Column = cell->columnIndex();
                if (QAccessibleInterface* table = cell->table())
                    e.Object = table->object();
            }
        }
        if (e.Type == QAccessible::StateChanged)
            e.Changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (e.Type == QAccessible::ValueChanged)
            e.Value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        if (e.Type == QAccessible::TableModelChanged) {
            const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
            e.ModelChange = change->modelChangeType();
            e.FirstRow = change->firstRow();
            e.LastRow = change->lastRow();
            e.FirstColumn = change->firstColumn();
            e.LastColumn = change->lastColumn();
        }
        self->All.push_back(e);
    }

    QAccessible::UpdateHandler FOld;
};

} // namespace guitest
