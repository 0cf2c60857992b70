/*
 * Tests cell editing in a virtual tree through the EditHost fixture. Open(row, column) starts an
 * edit, FocusedEditor fetches the open editor by its widget type, and Key sends keys through the
 * host. Each text written back to a cell is recorded in newTexts as "column:text". The checks
 * cover how Return, Escape, arrows and focus loss end, keep or move an edit, how time and date
 * texts become cell texts, and how editor links and their editor sets are made and freed. Editors
 * are freed only when deferred calls run, so tests that check freeing call FlushDeferredCalls
 * first.
 */
#include "controls/VSTEdit.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "platform/gui/Dialogs.h"
#include "tests/controls/CellEditorHost.h"
#include "tests/gui/GuiTestSupport.h"

#include <QComboBox>
#include <QHeaderView>

#include <gtest/gtest.h>

using celltest::EditHost;

TEST(CellEditor, ReturnWritesOnceAndOnlyAChange)
{
    EditHost h;
    h.Open(0, 1);
    auto* edit = h.FocusedEditor<TZdEdit>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "P1234/15");
    EXPECT_EQ(edit->parentWidget(), h.tree->viewport());
    // The editor is a child of the viewport and covers exactly the cell's display rectangle, so it
    // sits over the cell it edits.
    EXPECT_EQ(edit->geometry(), h.tree->GetDisplayRect(h.Node(0), 1));
    // Selecting everything first makes the typed text replace "P1234/15" instead of being added to
    // it.
    edit->selectAll();
    guitest::TypeText(edit, "P0001/16");
    h.Key(Qt::Key_Return);
    // A single "1:P0001/16" entry shows that the write is prefixed with the column index and that
    // Return wrote exactly once.
    EXPECT_EQ(h.newTexts, (std::vector<std::string>{"1:P0001/16"}));
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(h.Focus(), h.tree);
    EXPECT_TRUE(h.tree->Selected(h.Node(0)));

    // Cleared so the second half sees only what the untouched edit of row 1, column 5 writes.
    h.newTexts.clear();
    h.Open(1, 5);
    ASSERT_NE(h.FocusedEditor<TZdEdit>(), nullptr);
    h.Key(Qt::Key_Return);
    EXPECT_TRUE(h.newTexts.empty()) << "no change, no OnNewText";
    EXPECT_FALSE(h.tree->IsEditing());
}

TEST(CellEditor, EscapeCancelsAndADroppedDownListOnlyCloses)
{
    EditHost h;
    h.Open(0, 1);
    // The typed "x" changes the editor's text, so the later check on rows[0].code shows that
    // Escape threw the change away.
    guitest::TypeText(h.Focus(), "x");
    h.Key(Qt::Key_Escape);
    EXPECT_TRUE(h.newTexts.empty());
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_EQ(h.Focus(), h.tree);
    EXPECT_EQ(h.rows[0].code, "P1234/15");

    h.Open(1, 0);
    auto* combo = h.FocusedEditor<TZdComboEdit>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Text(), "Müller");
    // The popup is opened on the editor itself, so the next Escape goes to the list view and not
    // through the host.
    combo->showPopup();
    ASSERT_TRUE(combo->DroppedDown());
    // With the list down the keys belong to the list.
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_TRUE(h.tree->IsEditing()) << "the edit goes on";
    // With the list closed, a second Escape reaches the editor and cancels the edit.
    h.Key(Qt::Key_Escape);
    EXPECT_FALSE(h.tree->IsEditing());
}

TEST(CellEditor, ComboWritesTheChosenItemAndNothingWithoutAChoice)
{
    EditHost h;
    // "4711" is no item: nothing is selected.
    h.rows[2].editable = true;
    h.Open(2, 0);
    auto* combo = h.FocusedEditor<TZdComboEdit>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->ItemIndex(), -1);
    // With the list style and no selected item, the editor has no item to write, so Return ends
    // the edit without an entry.
    EXPECT_EQ(combo->Style(), csDropDownList);
    h.Key(Qt::Key_Return);
    EXPECT_TRUE(h.newTexts.empty());

    h.Open(0, 0);
    combo = h.FocusedEditor<TZdComboEdit>();
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    // Down in the open list moves to the next item and the list's Return takes it; the Return sent
    // through the host then ends the edit and writes the chosen "Müller".
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    h.Key(Qt::Key_Return);
    EXPECT_EQ(h.newTexts, (std::vector<std::string>{"0:Müller"}));
}

TEST(CellEditor, UpAndDownMoveBetweenRows)
{
    EditHost h;
    // Column 5 holds "Größe" in row 0 and "Text" in row 1.
    h.Open(0, 5);
    // Up in the first row: the editor gets the key, the edit goes on, the row stays selected.
    h.Key(Qt::Key_Up);
    EXPECT_TRUE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(0));
    EXPECT_TRUE(h.tree->Selected(h.Node(0)));

    // Down from row 0 moves the focus and the selection to row 1 and opens the same column's
    // editor there.
    h.Key(Qt::Key_Down);
    EXPECT_TRUE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(1));
    EXPECT_EQ(h.FocusedEditor<TZdEdit>()->Text(), "Text");
    EXPECT_FALSE(h.tree->Selected(h.Node(0)));
    EXPECT_TRUE(h.tree->Selected(h.Node(1)));
    // Down to a row whose cell may not be edited: the edit ends, the tree keeps the focus there.
    h.Key(Qt::Key_Down);
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(2));
    EXPECT_EQ(h.Focus(), h.tree);
    EXPECT_TRUE(h.tree->Selected(h.Node(2)));
}

TEST(CellEditor, LeftAndRightByCaretAndByColumnIndex)
{
    EditHost h;
    h.Open(0, 5);
    auto* edit = h.FocusedEditor<TZdEdit>();
    ASSERT_NE(edit, nullptr);
    // Right at the end of "Größe" (five characters, seven bytes) moves on; column 6 may not be edited.
    edit->end(false);
    EXPECT_EQ(edit->SelStart(), 5);
    h.Key(Qt::Key_Right);
    EXPECT_FALSE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->FocusedColumn(), 6);
    EXPECT_EQ(h.Focus(), h.tree);

    // Reopened because the Right above ended the edit.
    h.Open(0, 5);
    edit = h.FocusedEditor<TZdEdit>();
    // With the caret at 1, the first Left only moves the caret to 0; only the second Left, at 0,
    // leaves the column.
    edit->setCursorPosition(1);
    h.Key(Qt::Key_Left);
    EXPECT_TRUE(h.tree->IsEditing()) << "the caret moves first";
    EXPECT_EQ(edit->SelStart(), 0);
    h.Key(Qt::Key_Left);
    // Column 4 is hidden: the edit goes to column 3, the time.
    EXPECT_EQ(h.tree->FocusedColumn(), 3);
    auto* time = h.FocusedEditor<TZdTimeEdit>();
    ASSERT_NE(time, nullptr);
    // The time editor moves on Left when its first character is the selected one.
    QTest::keyClick(time, Qt::Key_Home);
    // Home selects the first character, so the selection ends at 1; that is the case in which Left
    // leaves the time editor.
    EXPECT_EQ(time->SelStart() + time->SelLength(), 1);
    h.Key(Qt::Key_Left);
    EXPECT_EQ(h.tree->FocusedColumn(), 2);
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->SelLength(), 2) << "the day is selected";
    // In the date editor Right always moves.
    h.Key(Qt::Key_Right);
    EXPECT_EQ(h.tree->FocusedColumn(), 3);
    EXPECT_TRUE(h.tree->IsEditing());
}

TEST(CellEditor, ColumnsAreWalkedByIndexNotByPosition)
{
    EditHost h;
    // Show column 5 first on screen; Left from column 1 still goes to column 0.
    h.tree->Header().Columns()[5].SetPosition(0);
    h.Open(0, 1);
    auto* edit = h.FocusedEditor<TZdEdit>();
    // The caret is at the start, so Left leaves the cell instead of moving the caret.
    edit->home(false);
    h.Key(Qt::Key_Left);
    EXPECT_EQ(h.tree->FocusedColumn(), 0);
    EXPECT_NE(h.FocusedEditor<TZdComboEdit>(), nullptr);
}

TEST(CellEditor, ModifiedKeysGoToTheEditor)
{
    EditHost h;
    h.Open(0, 1);
    auto* edit = h.FocusedEditor<TZdEdit>();
    edit->home(false);
    // Shift+Return, Ctrl+Left and Shift+Escape all stay in the editor: none of them ends the edit
    // or changes the column.
    h.Key(Qt::Key_Return, Qt::ShiftModifier);
    h.Key(Qt::Key_Left, Qt::ControlModifier);
    h.Key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(h.tree->IsEditing());
    EXPECT_EQ(h.tree->FocusedColumn(), 1);
    EXPECT_EQ(edit->Text(), "P1234/15") << "Return never inserts";
}

TEST(CellEditor, FocusLossEndsTextTimeAndComboEditsButNotADateEdit)
{
    EditHost h;
    h.Open(0, 1);
    // Typing "9" changes the text, so the focus loss that ends the edit also writes exactly one
    // text.
    guitest::TypeText(h.Focus(), "9");
    h.outside->SetFocus();
    EXPECT_FALSE(h.tree->IsEditing());
    ASSERT_EQ(h.newTexts.size(), 1u);

    // The time and combo edits are left untouched; only the ending of the edit is checked here.
    h.Open(0, 3);
    h.outside->SetFocus();
    EXPECT_FALSE(h.tree->IsEditing()) << "time";

    h.Open(0, 0);
    h.outside->SetFocus();
    EXPECT_FALSE(h.tree->IsEditing()) << "combo";

    h.Open(0, 2);
    // The date editor survives focus loss and stays visible until focus moves elsewhere inside the
    // tree.
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    h.outside->SetFocus();
    EXPECT_TRUE(h.tree->IsEditing()) << "focus loss never ends a date edit";
    EXPECT_TRUE(date->isVisible());
    // A click on another cell moves the focus in the tree and ends it.
    QTest::mouseClick(h.tree->viewport(), Qt::LeftButton, Qt::NoModifier, h.tree->GetDisplayRect(h.Node(1), 1).center());
    EXPECT_EQ(h.tree->FocusedNode(), h.Node(1));
    EXPECT_NE(h.FocusedEditor<TZdEdit>(), nullptr) << "the clicked cell's editor is open";
}

TEST(CellEditor, TimeTextsAreCompletedOrRefused)
{
    struct Case {
        const char* text; // the editor's text at Return
        const char* cell; // written to the cell; none when refused
    } cases[] = {
        {" 7:5 : 3", "07:05:03"},
        {"16:  :  ", "16:00:00"},
        {" 0:  :  ", "00:00:00"},
        {"  :30:00", nullptr}, // an emptied hour is no time
        {"  :  :  ", nullptr},
        {"25:00:00", nullptr},
    };
    // One host serves all cases; each case opens row 1, column 3, whose time is 09:30:00.
    EditHost h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh dialog object per case, so Shown and MessageTexts hold only this case's
        // messages.
        TScriptedDialogs dialogs;
        h.newTexts.clear();
        h.Open(1, 3);
        auto* time = h.FocusedEditor<TZdTimeEdit>();
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->EditText(), "09:30:00");
        // SetText puts the case text into the mask as given, so Return sees exactly that text. For
        // example, " 7:5 : 3" has the fields " 7", "5 " and " 3", which become 07, 05 and 03.
        time->SetText(c.text);
        EXPECT_EQ(time->EditText(), c.text);
        h.Key(Qt::Key_Return);
        EXPECT_FALSE(h.tree->IsEditing());
        if (c.cell) {
            EXPECT_EQ(h.newTexts, (std::vector<std::string>{std::string("3:") + c.cell}));
            EXPECT_TRUE(dialogs.Shown.empty());
        } else {
            EXPECT_TRUE(h.newTexts.empty()) << "the cell keeps its time";
            EXPECT_EQ(dialogs.MessageTexts(), (std::vector<std::string>{"ungültige Zeit! Bitte korrigieren"}));
            // Type and buttons are checked only when exactly one dialog was shown, so Shown[0] is
            // never read from an empty list.
            if (dialogs.Shown.size() == 1) {
                EXPECT_EQ(dialogs.Shown[0].Type, mtError);
                EXPECT_EQ(dialogs.Shown[0].Buttons, TMsgDlgButtons{mbOK});
            }
        }
        // A case that wrote a time changed rows[1].start; resetting it lets the next case open on
        // 09:30:00 again.
        h.rows[1].start = EncodeTime(9, 30, 0, 0);
    }
}

TEST(CellEditor, DateCellsTakeTheShortDate)
{
    EditHost h;
    h.Open(0, 2);
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    // The day is selected when the editor opens, so the typed "15" replaces "14" and the cell gets
    // 15.05.2015.
    EXPECT_EQ(date->EditText(), "14.05.2015");
    guitest::TypeText(date, "15");
    h.Key(Qt::Key_Return);
    EXPECT_EQ(h.newTexts, (std::vector<std::string>{"2:15.05.2015"}));
}

TEST(CellEditor, LinkAndEditorSetAreFreedAfterTheTreeLetsGo)
{
    EditHost h;
    h.Open(0, 1);
    // The QPointer becomes null when the editor is destroyed, so it shows when the editor is
    // actually freed.
    QPointer<QWidget> editor = h.Focus();
    ASSERT_FALSE(editor.isNull());
    h.Key(Qt::Key_Escape);
    EXPECT_FALSE(editor.isNull()) << "freed only through the queue";
    // A late change of the hidden editor reaches no link.
    static_cast<TZdEdit*>(editor.data())->SetText("late");
    FlushDeferredCalls();
    EXPECT_TRUE(editor.isNull());
}

TEST(CellEditor, PrepareEditRefusals)
{
    EditHost h;
    // A set with no parent; CreateTextLink fills link with a text link owned by this set.
    auto* set = new TVSTEditor(nullptr);
    TEditLinkPtr link;
    set->CreateTextLink(link, "x");
    // A tree of another class.
    struct OtherTree : TBaseVirtualTree {
    } other;
    // PrepareEdit checks the tree's class and throws EInvalidCast for any other subclass of
    // TBaseVirtualTree.
    EXPECT_THROW(link->PrepareEdit(&other, nullptr, 0), EInvalidCast);
    // No editor of the link's kind.
    delete set->Editor.data();
    EXPECT_FALSE(link->PrepareEdit(h.tree, h.Node(0), 1));
    link.reset();

    // A link made by hand with no owner set and no kind refuses to prepare an edit.
    auto noKind = std::make_shared<TVSTEditorLink>();
    EXPECT_FALSE(noKind->PrepareEdit(h.tree, h.Node(0), 1));
    FlushDeferredCalls();
}

TEST(CellEditor, ComboFactoriesFillTheList)
{
    // Each set belongs to its link and goes with it.
    TStringList staff;
    // Each name carries an object value, 1 and 2.
    staff.AddObject("Meier", 1);
    staff.AddObject("Müller", 2);
    auto* set = new TVSTEditor(nullptr);
    TEditLinkPtr link;
    // "müller" is looked up among the items, so the combo opens with "Müller" at index 1 selected.
    set->CreateComboLinkFromStrings(link, "müller", staff, csDropDownList);
    EXPECT_EQ(set->ComboEditor->Items(), (std::vector<std::string>{"Meier", "Müller"}));
    EXPECT_EQ(set->ComboEditor->ItemIndex(), 1) << "found without regard to case";
    // The combo factory leaves the set's number editor hidden and its track bar off.
    EXPECT_TRUE(set->NumEditor->isHidden());
    EXPECT_FALSE(set->NumEditor->TrackBarEnabled());

    auto* empty = new TVSTEditor(nullptr);
    TEditLinkPtr link2;
    // An empty array leaves the list empty; "0" matches nothing, so no item is selected.
    empty->CreateComboLinkFromArray(link2, "0", {}, csDropDownList);
    EXPECT_TRUE(empty->ComboEditor->Items().empty());
    EXPECT_EQ(empty->ComboEditor->ItemIndex(), -1);

    auto* typed = new TVSTEditor(nullptr);
    TEditLinkPtr link3;
    // The items come as one string separated by CRLF; the final separator adds no empty item, so
    // only "a" and "b" are listed.
    typed->CreateComboLink(link3, "frei", "a\r\nb\r\n", csDropDown);
    EXPECT_EQ(typed->ComboEditor->Text(), "frei");
    EXPECT_EQ(typed->ComboEditor->Items(), (std::vector<std::string>{"a", "b"}));

    // Kept to show that the set's editors live until deferred calls run, even after every link is
    // released.
    QPointer<TZdComboEdit> combo = set->ComboEditor;
    link.reset();
    link2.reset();
    link3.reset();
    EXPECT_FALSE(combo.isNull());
    FlushDeferredCalls();
    EXPECT_TRUE(combo.isNull());
}

TEST(CellEditor, ButtonAndNumberEditorsStayOpenWhileBusy)
{
    EditHost h;
    int kind = ekButton;
    // The handler replaces link creation for every Open; kind is captured by reference, so
    // changing it before the second Open yields a number editor.
    h.tree->OnCreateEditor = [&](TBaseVirtualTree* sender, PVirtualNode, TColumnIndex, TEditLinkPtr& link) {
        // No factory makes these kinds; a link is put together by hand.
        auto* set = new TVSTEditor(nullptr);
        // The set is parented to the tree, and FOwner and FKind are set directly because no
        // factory makes these kinds.
        set->SetParent(sender);
        set->NumEditor->SetTrackBarEnabled(true);
        auto l = std::make_shared<TVSTEditorLink>();
        l->FOwner = set;
        l->FKind = kind;
        link = l;
    };
    h.Open(0, 1);
    auto* button = h.FocusedEditor<TZdButtonEdit>();
    ASSERT_NE(button, nullptr);
    bool editingDuringClick = false;
    // The handler moves focus out of the editor during the click and records whether the edit
    // survived that.
    button->SetOnButtonClick([&](QObject*) {
        h.outside->SetFocus(); // as a dialog would take it
        editingDuringClick = h.tree->IsEditing();
    });
    button->Button()->Click();
    EXPECT_TRUE(editingDuringClick) << "focus loss during a button click keeps the edit";
    // Once the click is over, focus loss ends the edit as usual.
    button->SetFocus();
    h.outside->SetFocus();
    EXPECT_FALSE(h.tree->IsEditing());

    kind = ekNumber;
    h.Open(1, 1);
    auto* num = h.FocusedEditor<TZdNumEdit>();
    ASSERT_NE(num, nullptr);
    guitest::TypeText(num, "7");
    // Mouse down on the drop button opens the popup; while it is down, focus loss leaves the edit
    // open.
    num->DropButton()->OnMouseDown(num->DropButton(), TMouseButton::mbLeft, 0, 1, 1);
    ASSERT_TRUE(num->DroppedDown());
    h.outside->SetFocus();
    EXPECT_TRUE(h.tree->IsEditing()) << "the popup is shown";
    // Releasing the button and refocusing returns the editor to normal, so the next focus loss
    // ends the edit and writes.
    num->DropButton()->OnMouseUp(num->DropButton(), TMouseButton::mbLeft, 0, 1, 1);
    num->SetFocus();
    h.outside->SetFocus();
    EXPECT_FALSE(h.tree->IsEditing());
    ASSERT_FALSE(h.newTexts.empty());
    // The typed "7" is written as "7,00": the number formatted from its value with two decimals
    // and a comma.
    EXPECT_EQ(h.newTexts.back(), "1:7,00") << "the number's text as formatted from its value";
}
