/*
 * Checks the GUI platform layer while a QApplication runs. Calls queued with QueueAsyncCall run
 * only when events are processed, including inside a modal dialog's loop, and their exceptions go
 * to the application's exception handler. A TTimer with an interval turns active once it gets a
 * handler. Qt key events map to virtual key numbers and shift states, and colour values keep red
 * in the low byte. Panels, edits, combo boxes, up-downs and the canvas are then driven through
 * their setters and Qt events, and the tests check the state that results.
 */
#include "platform/Exceptions.h"
#include "platform/gui/Application.h"
#include "platform/gui/Colors.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/Keys.h"
#include "tests/gui/GuiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPalette>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Deferred, RunsAfterTheCurrentEventAlsoInANestedLoop)
{
    std::vector<std::string> order;
    // Only queued here: the call runs once events are processed, not before the next line.
    QueueAsyncCall([&]() { order.push_back("deferred"); });
    order.push_back("now");
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "deferred"}));

    // A modal loop runs deferred calls too.
    QDialog dialog;
    // Runs inside exec's own event loop, and its accept is what lets exec return at all.
    QueueAsyncCall([&]() {
        order.push_back("in loop");
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(order.back(), "in loop");
}

TEST(Deferred, ExceptionsOfDeferredCallsGoToTheApplicationHandler)
{
    std::string seen;
    // The previous handler is kept so that it can be restored after this test.
    TExceptionEvent previous = SetApplicationExceptionHandler([&](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            seen = std::string(x.ClassName()) + ": " + x.Message();
        }
    });
    QueueAsyncCall([]() { throw EConvertError("'x' is not a valid time"); });
    ProcessMessages();
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(seen, "EConvertError: 'x' is not a valid time");
}

TEST(Deferred, TimerFiresOnlyWhileEnabledWithAHandler)
{
    TTimer timer;
    int ticks = 0;
    timer.SetInterval(1);
    EXPECT_FALSE(timer.IsActive());
    timer.SetOnTimer([&]() { ++ticks; });
    // Setting the interval alone leaves the timer inactive, and giving it a handler activates it.
    EXPECT_TRUE(timer.IsActive());
    // Waits for the first tick, however loaded the machine is.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return ticks > 0; }, 10000));
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsActive());
}

TEST(Keys, VirtualKeyNumbers)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Word vk;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 13},   {Qt::Key_Enter, Qt::KeypadModifier, 13},
        {Qt::Key_Escape, Qt::NoModifier, 27},   {Qt::Key_Left, Qt::NoModifier, 37},
        {Qt::Key_Up, Qt::NoModifier, 38},       {Qt::Key_Right, Qt::NoModifier, 39},
        {Qt::Key_Down, Qt::NoModifier, 40},     {Qt::Key_A, Qt::NoModifier, 0x41},
        {Qt::Key_P, Qt::ShiftModifier, 0x50},   {Qt::Key_1, Qt::KeypadModifier, 0x61},
        {Qt::Key_5, Qt::KeypadModifier, 0x65},  {Qt::Key_Plus, Qt::KeypadModifier, 0x6B},
        {Qt::Key_Minus, Qt::KeypadModifier, 0x6D}, {Qt::Key_Slash, Qt::KeypadModifier, 0x6F},
        {Qt::Key_Plus, Qt::NoModifier, 0xBB},   {Qt::Key_F1, Qt::NoModifier, 0x70},
        {Qt::Key_Shift, Qt::ShiftModifier, 16}, {Qt::Key_7, Qt::NoModifier, '7'},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        // For example, keypad 1 gives 0x61 and top-row 7 gives '7', and Plus gives 0x6B on the
        // keypad but 0xBB otherwise.
        EXPECT_EQ(VirtualKeyOf(e), c.vk) << c.key;
    }
    QKeyEvent ctrlShift(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    // The mask ignores any other bits of the shift state.
    EXPECT_EQ(ShiftStateOf(ctrlShift) & (ssCtrl | ssShift), ssCtrl | ssShift);
}

TEST(Colors, ValuesAndSystemColours)
{
    // The red value is the low byte: 0xE4F4F8 has red 0xF8, green 0xF4 and blue 0xE4.
    EXPECT_EQ(GetRValue(0xE4F4F8), 0xF8);
    EXPECT_EQ(GetGValue(0xE4F4F8), 0xF4);
    EXPECT_EQ(GetBValue(0xE4F4F8), 0xE4);
    EXPECT_EQ(ToQColor(0x8880F6), QColor(0xF6, 0x80, 0x88));
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    // System colours resolve to the current palette's active colours.
    EXPECT_EQ(ToQColor(clWindow), QApplication::palette().color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(ToQColor(clBtnFace), QApplication::palette().color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(ToQColor(clHighlight), QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // Only the low 24 bits are kept, so 0x12345678 becomes 0x345678.
    EXPECT_EQ(ColorToRGB(0x12345678), 0x345678u);
}

TEST(Controls, ColourAndParentColour)
{
    TPanel parent;
    parent.SetColor(0x123456);
    TCustomEdit edit;
    SetParentControl(&edit, &parent);
    // An edit starts with clWindow, not its parent's colour.
    EXPECT_EQ(edit.Color(), clWindow);
    edit.SetParentColor(true);
    EXPECT_EQ(edit.Color(), 0x123456u);
    // The parent's change reaches a child that takes its colour.
    parent.SetColor(0x654321);
    EXPECT_EQ(edit.Color(), 0x654321u);
    // Setting a colour ends "parent colour".
    edit.SetColor(clYellow);
    EXPECT_FALSE(edit.ParentColor());
    parent.SetColor(0x111111);
    EXPECT_EQ(edit.Color(), clYellow);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 255, 0));
}

TEST(Controls, ComboItemsAndUserChanges)
{
    TCustomComboBox combo;
    combo.SetStyle(csDropDownList);
    int changes = 0;
    combo.OnChange = [&](QObject*) { ++changes; };
    // Items are split on CRLF, and the trailing separator adds no empty item.
    combo.SetItemsText("Meier\r\nMüller\r\nSchulz\r\n");
    EXPECT_EQ(combo.Items(), (std::vector<std::string>{"Meier", "Müller", "Schulz"}));
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "");
    // The lookup ignores case, including 'ü' against 'Ü'.
    EXPECT_EQ(combo.IndexOf("MÜLLER"), 1);
    EXPECT_EQ(combo.IndexOf("4711"), -1);
    combo.SetItemIndex(2);
    EXPECT_EQ(combo.Text(), "Schulz");
    // Setting the index from code raises no OnChange.
    EXPECT_EQ(changes, 0);
    // A key the user presses changes the item and raises OnChange.
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(combo.Text(), "Müller");
    EXPECT_EQ(changes, 1);
    // Empty text clears every item.
    combo.SetItemsText("");
    EXPECT_TRUE(combo.Items().empty());
}

TEST(Controls, ComboListClosedByTheApplicationIsNoLongerDroppedDown)
{
    QWidget window;
    auto* combo = new TCustomComboBox(&window);
    combo->SetStyle(csDropDownList);
    combo->SetItemsText("Meier\r\nMüller\r\n");
    guitest::ShowActive(window);
    combo->setFocus();
    combo->showPopup();
    ASSERT_TRUE(combo->DroppedDown());
    combo->hidePopup();
    EXPECT_FALSE(combo->DroppedDown());
    // Switching to another application closes every popup without hidePopup.
    combo->showPopup();
    ASSERT_TRUE(combo->DroppedDown());
    // The application losing activation closes the popup without calling hidePopup.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(combo->DroppedDown());
}

TEST(Controls, UpDownWrapsAndCanvasLinesExcludeTheirEnd)
{
    TUpDown ud;
    ud.SetMin(0);
    ud.SetMax(2);
    ud.SetWrap(true);
    std::vector<TUDBtnType> clicks;
    ud.OnClick = [&](QObject*, TUDBtnType b) { clicks.push_back(b); };
    ud.SetPosition(2);
    // The position wraps at both ends: Next from 2 (max) gives 0, and Prev from 0 gives 2.
    ud.Click(btNext);
    EXPECT_EQ(ud.Position(), 0);
    ud.Click(btPrev);
    EXPECT_EQ(ud.Position(), 2);
    EXPECT_EQ(clicks, (std::vector<TUDBtnType>{btNext, btPrev}));

    QImage img(10, 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TCanvas c(&p);
    c.Pen.Color = clRed;
    c.MoveTo(0, 2);
    c.LineTo(10, 2);
    c.Pen.Color = clBlack;
    c.MoveTo(0, 3);
    // LineTo leaves its end point unpainted, so the line to x=5 colours x=0..4, and the line to 10
    // reaches x=9, the last column.
    c.LineTo(5, 3);
    p.end();
    EXPECT_EQ(img.pixelColor(9, 2), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(4, 3), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(5, 3), QColor(255, 255, 255));
}
