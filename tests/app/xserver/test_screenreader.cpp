// A screen reader follows the bookings view: the latest focus event names
// the cell the user is on, after clicks, arrow keys and a closed editor, and
// a booking's check mark is set through the cell's action. Qt's bridge sends
// every event of a session to a listening reader without a complaint.

#include "tests/app/ChildRun.h"
#include "tests/app/xserver/XBookingViews.h"
#include "tests/gui/AccessibleEvents.h"
#include "tests/gui/BridgeOutput.h"

#include <QAccessible>
#include <QHeaderView>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Logical columns of the bookings view.
constexpr int Mitarbeiter = 0;
constexpr int Projekt = 1;
constexpr int Datum = 2;
constexpr int Betreff = 8;
constexpr int Kunde = 9;

class ScreenReader : public xbookings::XBookingViews {
protected:
    ::testing::AssertionResult LastFocusIs(int row, int column)
    {
        const guitest::AccessibleEvent* e = events.Last(QAccessible::Focus);
        if (e && e->IsCell(Buch, row, column))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the last focus event: " << events.DescribeLast(QAccessible::Focus);
    }

    guitest::AccessibleEvents events;
};

} // namespace

TEST_F(ScreenReader, TheLatestFocusEventNamesTheCellTheUserIsOn)
{
    ASSERT_TRUE(xtest::AccessibilityOn());
    ClickCell(0, Betreff);
    ASSERT_FALSE(Buch->IsEditing());
    EXPECT_TRUE(LastFocusIs(0, Betreff));
    EXPECT_EQ(events.Last(QAccessible::Focus)->Name.toStdString(), "Dach decken");
    xtest::Tap("Down");
    EXPECT_TRUE(LastFocusIs(1, Betreff));
    xtest::Tap("Right");
    EXPECT_TRUE(LastFocusIs(1, Kunde));

    // Into the date: its editor is announced; Escape brings the reader back to the cell.
    xtest::Tap("Right");
    ASSERT_TRUE(EditingAt(1, Datum));
    const guitest::AccessibleEvent* editor = events.Last(QAccessible::Focus);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Object, QApplication::focusWidget()) << editor->Describe();
    xtest::Tap("Escape");
    ASSERT_FALSE(Buch->IsEditing());
    ASSERT_TRUE(Buch->hasFocus());
    EXPECT_TRUE(LastFocusIs(1, Datum));
}

TEST_F(ScreenReader, ACheckMarkIsToggledThroughTheCellsAction)
{
    ASSERT_TRUE(xtest::AccessibilityOn());
    ClickCell(0, Betreff);
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(Buch)->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* cell = table->cellAt(1, Mitarbeiter);
    ASSERT_NE(cell, nullptr);
    const bool before = cell->state().checked;
    EXPECT_TRUE(before) << "a booking starts accepted";
    ASSERT_NE(cell->actionInterface(), nullptr);
    ASSERT_EQ(cell->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    // Off and on again: the booking is confirmed by the user then.
    for (const bool expected : {false, true}) {
        SCOPED_TRACE(expected ? "on" : "off");
        events.Clear();
        table->cellAt(1, Mitarbeiter)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        xtest::Settle();
        EXPECT_EQ(Buch->NodeAtRow(1)->CheckState, expected ? csCheckedNormal : csUncheckedNormal);
        EXPECT_EQ(second->Confirmed, expected) << "the booking follows its check mark";
        const guitest::AccessibleEvent* changed = events.Last(QAccessible::StateChanged);
        ASSERT_NE(changed, nullptr);
        EXPECT_TRUE(changed->IsCell(Buch, 1, Mitarbeiter)) << changed->Describe();
        EXPECT_TRUE(changed->Changed.checked);
        EXPECT_EQ(table->cellAt(1, Mitarbeiter)->state().checked, expected);
    }
    EXPECT_TRUE(Buch->hasFocus()) << "the action leaves the focus where it was";
}

// The child's side: a session of moves, edits and sorts under a listening
// reader. No recorder of events here: it would keep them from the bridge.
class ScreenReaderChild : public xbookings::XBookingViews {
protected:
    void ClickHeader(int column)
    {
        QHeaderView* header = Buch->header();
        xtest::Click(header, QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                    header->height() / 2));
        xtest::Settle();
    }
};

TEST_F(ScreenReaderChild, Session)
{
    std::string folder, step;
    if (!apptest::ChildStep(folder, step))
        GTEST_SKIP() << "run by the bridge test only";
    ASSERT_TRUE(xtest::AccessibilityOn());
    // One warning that shows the bridge sends object events and its output reaches the parent.
    guitest::SendValueChangeOf(Form->TabSheet3);

    // Moves: each opens the cell's editor or leaves one.
    ClickCell(0, Betreff);
    xtest::Tap("Down");
    xtest::Tap("Up");
    ClickCell(0, Projekt);
    ASSERT_TRUE(EditingAt(0, Projekt));
    // An edit that changes texts of the row.
    xtest::Tap("a", Qt::ControlModifier);
    xtest::Type("A0815/13");
    xtest::Tap("Return");
    xtest::Settle();
    ASSERT_EQ(first->ProjectCode, "A0815/13");
    EXPECT_EQ(Buch->Text(Buch->NodeAtRow(0), Betreff), "Fenster");
    xtest::Tap("Down");
    xtest::Tap("Escape");
    // Sorted by the subject both ways, then moved through again.
    ClickHeader(Betreff);
    EXPECT_EQ(Buch->Text(Buch->NodeAtRow(0), Betreff), "Dach decken");
    ClickHeader(Betreff);
    EXPECT_EQ(Buch->Text(Buch->NodeAtRow(0), Betreff), "Fenster");
    xtest::Tap("Up");
    xtest::Tap("Down");
    xtest::Settle();
    apptest::AnswerParentAndWait(HasFailure() ? '0' : '1');
}

TEST_F(ScreenReader, TheBridgeTakesEveryEventOfASessionThatMovesEditsAndSorts)
{
    ASSERT_TRUE(xtest::AccessibilityOn());
    guitest::ObjectEventListener reader;
    ASSERT_EQ(reader.Error(), "");
    const std::string errors = Folder + "child-stderr.txt";
    {
        apptest::TChildRun child(Folder, "ScreenReaderChild.Session", "session", errors);
        EXPECT_EQ(child.Answer(120000), '1') << "the child's session did not pass";
    }
    std::stringstream text;
    text << std::ifstream(errors).rdbuf();
    const std::string warnings = guitest::LinesWith(text.str(), guitest::kValueChangedWithoutValue);
    const std::string probe = guitest::LinesWith(warnings, "\"TabSheet3\"");
    ASSERT_EQ(std::count(probe.begin(), probe.end(), '\n'), 1)
        << "the bridge did not warn of the child's own value change of its page; the child printed:\n" << text.str();
    EXPECT_EQ(warnings, probe) << "the bridge dropped events of the session";
}
