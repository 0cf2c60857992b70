#pragma once
// The bookings view of a shown, active main window under the real X server:
// two bookings, three employees, and helpers that click cells and check
// which editor is open.

#include "tests/app/BookingViewsFixture.h"
#include "tests/common/XTestSupport.h"

#include "controls/ZdEdit.h"
#include "core/zetypes.h"
#include "platform/StringList.h"
#include "platform/gui/Deferred.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace xbookings {

using bookingviews::At;

inline TZdComboEdit* FocusedCombo() { return dynamic_cast<TZdComboEdit*>(QApplication::focusWidget()); }

// The combo's list is shown (it has the focus then).
inline bool ListShown(TZdComboEdit* combo) { return combo && combo->view()->isVisible() && combo->DroppedDown(); }

class XBookingViews : public bookingviews::BookingViews {
protected:
    void SetUp() override
    {
        BookingViews::SetUp();
        apptest::SetStaff({{"Müller", 17}, {"Schmidt", 23}, {"Weber", 31}});
        first = Add(17, "P4711/14", At(2015, 5, 14, 8, 0), At(2015, 5, 14, 12, 30));
        second = Add(23, "P4711/14", At(2015, 5, 15, 8, 0), At(2015, 5, 15, 12, 30));
        first->Kostenstelle = "Verwaltung";
        Form->RefreshBookingTrees();
        Form->PageControl1->setCurrentWidget(Form->TabSheet3);
        ASSERT_TRUE(xtest::ShowActive(Form));
    }
    void TearDown() override
    {
        if (Buch && Buch->IsEditing())
            Buch->CancelEditNode();
        FlushDeferredCalls();
        BookingViews::TearDown();
    }

    void ClickCell(int row, TColumnIndex column, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        PVirtualNode n = Buch->NodeAtRow(row);
        ASSERT_NE(n, nullptr);
        Buch->ScrollIntoView(n, false, true);
        xtest::Settle();
        xtest::Click(Buch->viewport(), Buch->GetDisplayRect(n, column).center(), button, mods);
    }

    // The editor of the cell is open and has the focus.
    ::testing::AssertionResult EditingAt(int row, TColumnIndex column)
    {
        if (!Buch->IsEditing())
            return ::testing::AssertionFailure() << "no editor open";
        if (Buch->EditedNode() != Buch->NodeAtRow(row) || Buch->EditColumn() != column)
            return ::testing::AssertionFailure()
                   << "editing row " << Buch->RowOf(Buch->EditedNode()) << " column " << Buch->EditColumn();
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !focus->isVisible() || focus->parentWidget() != Buch->viewport())
            return ::testing::AssertionFailure()
                   << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing");
        return ::testing::AssertionSuccess();
    }

    TzeProjektBuchung* first = nullptr;
    TzeProjektBuchung* second = nullptr;
};

} // namespace xbookings
