// Time cells of the bookings view edited with real keys: a time whose hour
// was emptied is refused and the booking keeps its time, an open booking
// stays open; blank minutes and seconds still read as 0.

#include "tests/app/xserver/XBookingViews.h"

#include <QApplication>

namespace {

using bookingviews::At;

class TimeCells : public xbookings::XBookingViews {
protected:
    void SetUp() override
    {
        XBookingViews::SetUp();
        second->Ende = 0; // the second row is an open booking
        const auto shown = Buch->OnNewText;
        Buch->OnNewText = [this, shown](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, const std::string& text) {
            newTexts.push_back(std::to_string(c) + ":" + text);
            shown(s, n, c, text);
        };
        Buch->viewport()->update();
    }

    // Opens the time editor of a cell from another cell, so that the click
    // changes the focused cell.
    TZdTimeEdit* OpenTime(int row, TColumnIndex column)
    {
        ClickCell(row == 0 ? 1 : 0, 6);
        ClickCell(row, column);
        if (!EditingAt(row, column))
            return nullptr;
        return dynamic_cast<TZdTimeEdit*>(QApplication::focusWidget());
    }

    std::vector<std::string> newTexts;
};

TEST_F(TimeCells, AnEmptiedHourIsRefusedAndTheBookingKeepsItsTime)
{
    struct Case {
        const char* Name;
        int Row;
        TColumnIndex Column;
        std::function<void(int row, TColumnIndex column)> Empty;
        const char* Shown; // the editor's text before Return
    };
    // A double-click on the hour selects its two digits, and Space blanks them.
    const auto spaceOverHour = [this](int row, TColumnIndex column) {
        const QRect cell = Buch->GetDisplayRect(Buch->NodeAtRow(row), column);
        xtest::DoubleClick(Buch->viewport(), QPoint(cell.left() + 6, cell.center().y()));
        xtest::Settle();
        xtest::Tap("space");
    };
    // The editor opens with the whole time selected.
    const auto deleteAll = [](int, TColumnIndex) { xtest::Tap("Delete"); };
    const Case cases[] = {
        {"open booking, Ende, Space over the hour", 1, 4, spaceOverHour, "  :00:00"},
        {"open booking, Ende, Delete", 1, 4, deleteAll, "  :  :  "},
        {"closed booking, Beginn, Space over the hour", 0, 3, spaceOverHour, "  :00:00"},
        {"closed booking, Beginn, Delete", 0, 3, deleteAll, "  :  :  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs->Shown.clear();
        newTexts.clear();
        TZdTimeEdit* time = OpenTime(c.Row, c.Column);
        ASSERT_NE(time, nullptr);
        c.Empty(c.Row, c.Column);
        xtest::Settle();
        EXPECT_EQ(time->EditText(), c.Shown);
        xtest::Tap("Return");
        xtest::Settle();
        EXPECT_EQ(Dialogs->MessageTexts(), (std::vector<std::string>{"ungültige Zeit! Bitte korrigieren"}));
        if (Dialogs->Shown.size() == 1) {
            EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
            EXPECT_EQ(Dialogs->Shown[0].Buttons, TMsgDlgButtons{mbOK});
        }
        EXPECT_TRUE(newTexts.empty()) << "the cell is not written";
        EXPECT_FALSE(Buch->IsEditing());
        EXPECT_EQ(first->Start, At(2015, 5, 14, 8, 0));
        EXPECT_EQ(first->Ende, At(2015, 5, 14, 12, 30));
        EXPECT_EQ(second->Start, At(2015, 5, 15, 8, 0));
        EXPECT_EQ(second->Ende, 0.0) << "the open booking stays open";
        EXPECT_EQ(Buch->Text(Buch->NodeAtRow(1), 4), "");
    }
}

TEST_F(TimeCells, AnHourAloneIsTheFullHour)
{
    for (int row : {1, 0}) {
        SCOPED_TRACE(row);
        Dialogs->Shown.clear();
        newTexts.clear();
        TZdTimeEdit* time = OpenTime(row, 4);
        ASSERT_NE(time, nullptr);
        xtest::Type("16");
        EXPECT_EQ(time->EditText(), "16:  :  ");
        xtest::Tap("Return");
        xtest::Settle();
        EXPECT_TRUE(Dialogs->Shown.empty());
        EXPECT_EQ(newTexts, (std::vector<std::string>{"4:16:00:00"}));
    }
    EXPECT_EQ(second->Ende, At(2015, 5, 15, 16, 0)) << "the open booking is closed at 16:00";
    EXPECT_EQ(first->Ende, At(2015, 5, 14, 16, 0));
}

} // namespace
