// The edit controls and cell editors under a real X server, driven with real
// keys through the German layout and real mouse buttons.
#include "platform/gui/Dialogs.h"
#include "tests/common/XTestSupport.h"
#include "tests/controls/CellEditorHost.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QImage>

#include <gtest/gtest.h>

using celltest::EditHost;

namespace {

// Each test needs a running X server and the German layout, so typed characters and keys map as
// the cases expect.
class OnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xtest::Active());
        xtest::SetLayout("de");
    }
};

// The editor's pictures over a little more than one blink period of the caret.
std::vector<QImage> Pictures(QWidget* w)
{
    std::vector<QImage> out;
    for (int i = 0; i < 5; ++i) {
        // Five pictures a quarter blink period apart cover a little over one period, so a blinking
        // caret shows up as a change between pictures.
        xtest::Settle(QApplication::cursorFlashTime() / 4);
        out.push_back(w->grab().toImage());
    }
    return out;
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    // Images of different sizes count as differing in every pixel of the first.
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

bool Shows(const QImage& picture, QColor colour)
{
    // True as soon as any pixel has exactly the given colour.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST_F(OnX, TimesAreTypedTheWayPeopleTypeThem)
{
    struct Case {
        const char* typed;
        const char* shown; // the editor's text before Return
        const char* cell;  // the text written to the cell; empty for none
        bool refused = false;
        // Each case starts from the cell time in over; 08:00:00 unless the case sets another.
        TDateTime over = EncodeTime(8, 0, 0, 0); // the cell's time before
    } cases[] = {
        {.typed = "7", .shown = "7 :  :  ", .cell = "07:00:00"},
        {.typed = "7:3", .shown = " 7:3 :  ", .cell = "07:03:00"},
        {.typed = "07:30", .shown = "07:30:  ", .cell = "07:30:00"},
        {.typed = "0730", .shown = "07:30:  ", .cell = "07:30:00"},
        {.typed = "7:30", .shown = " 7:30:  ", .cell = "07:30:00"},
        {.typed = "7:30:15", .shown = " 7:30:15", .cell = "07:30:15"},
        {.typed = "7:5:3", .shown = " 7: 5:3 ", .cell = "07:05:03"},
        {.typed = "23:59:59", .shown = "23:59:59", .cell = "23:59:59"},
        {.typed = "24:00", .shown = "24:00:  ", .cell = "", .refused = true},
        {.typed = "7::5", .shown = " 7:  :5 ", .cell = "07:00:05"},
        // Typed over the whole selected time, the parts not typed are 0.
        {.typed = "8:00", .shown = " 8:00:  ", .cell = "08:00:00", .over = EncodeTime(22, 28, 1, 0)},
        {.typed = "1", .shown = "1 :  :  ", .cell = "01:00:00", .over = EncodeTime(22, 28, 1, 0)},
        // A key the mask refuses changes nothing, the selection included.
        {.typed = "x", .shown = "22:28:01", .cell = "", .over = EncodeTime(22, 28, 1, 0)},
        {.typed = "x8:00", .shown = " 8:00:  ", .cell = "08:00:00", .over = EncodeTime(22, 28, 1, 0)},
    };
    EditHost h;
    ASSERT_TRUE(xtest::ShowActive(&h.window));
    for (const Case& c : cases) {
        TScriptedDialogs dialogs;
        h.rows[0].start = c.over;
        h.newTexts.clear();
        // Each case opens row 0, column 3 anew.
        h.Open(0, 3);
        auto* time = h.FocusedEditor<TZdTimeEdit>();
        ASSERT_NE(time, nullptr) << c.typed;
        EXPECT_EQ(time->SelLength(), 8) << "the editor opens with the whole time selected";
        xtest::Type(QString::fromUtf8(c.typed));
        EXPECT_EQ(time->EditText(), c.shown) << c.typed;
        // Only the "x" case writes nothing without being refused; it must leave the full selection
        // 0 to 8 in place.
        if (!*c.cell && !c.refused) {
            EXPECT_EQ(std::make_pair(time->SelStart(), time->SelLength()), std::make_pair(0, 8)) << c.typed;
        }
        xtest::Tap("Return");
        EXPECT_EQ(h.newTexts, *c.cell ? std::vector<std::string>{std::string("3:") + c.cell} : std::vector<std::string>{})
            << c.typed;
        // The row's time is either the written text parsed back or the time it had before.
        EXPECT_EQ(h.rows[0].start, *c.cell ? StrToTime(c.cell) : c.over) << c.typed;
        EXPECT_EQ(dialogs.MessageTexts(),
                  c.refused ? std::vector<std::string>{"ungültige Zeit! Bitte korrigieren"} : std::vector<std::string>{})
            << c.typed;
        EXPECT_FALSE(h.tree->IsEditing()) << c.typed;
    }
}

TEST_F(OnX, AltDownAndF4OpenTheCalendarWhichWorksByKeys)
{
    EditHost h;
    ASSERT_TRUE(xtest::ShowActive(&h.window));
    h.Open(0, 2);
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->EditText(), "14.05.2015");

    // F4 opens the calendar as the active popup while the edit goes on.
    xtest::Tap("F4");
    ASSERT_TRUE(date->CalendarShown());
    EXPECT_EQ(QApplication::activePopupWidget(), date->Calendar()->window());
    // A week on, a day on, taken with Return.
    xtest::Tap("Down");
    xtest::Tap("Right");
    xtest::Tap("Return");
    EXPECT_FALSE(date->CalendarShown());
    EXPECT_EQ(date->EditText(), "22.05.2015");
    EXPECT_EQ(h.Focus(), date);
    EXPECT_TRUE(h.tree->IsEditing());
    EXPECT_TRUE(h.newTexts.empty()) << "choosing in the calendar does not end the edit";

    // Alt+Down also opens the calendar; Left moves within it and Escape closes it, so the editor
    // still shows 22.05.2015.
    xtest::Tap("Down", Qt::AltModifier);
    ASSERT_TRUE(date->CalendarShown());
    xtest::Tap("Left");
    xtest::Tap("Escape");
    EXPECT_FALSE(date->CalendarShown());
    EXPECT_EQ(date->EditText(), "22.05.2015") << "Escape closes without a choice";
    EXPECT_EQ(h.Focus(), date);
    EXPECT_TRUE(h.tree->IsEditing());

    // Return in the editor, with the calendar closed, ends the edit and writes the date.
    xtest::Tap("Return");
    EXPECT_EQ(h.newTexts, (std::vector<std::string>{"2:22.05.2015"}));
    EXPECT_FALSE(h.tree->IsEditing());
}

TEST_F(OnX, ADateEditorRefusesALetterWithoutLosingItsDate)
{
    EditHost h;
    ASSERT_TRUE(xtest::ShowActive(&h.window));
    h.Open(0, 2);
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    ASSERT_EQ(std::make_pair(date->SelStart(), date->SelLength()), std::make_pair(0, 2));

    // The refused "x" leaves both the text and the selected day as they were.
    xtest::Type("x");
    EXPECT_EQ(date->EditText(), "14.05.2015");
    EXPECT_EQ(std::make_pair(date->SelStart(), date->SelLength()), std::make_pair(0, 2));
    // In "x2" the x is refused and the 2 replaces the selected day, leaving "2 " in the day field.
    xtest::Type("x2");
    EXPECT_EQ(date->EditText(), "2 .05.2015");

    // Escape cancels, so the row keeps 14.05.2015.
    xtest::Tap("Escape");
    EXPECT_EQ(h.rows[0].date, EncodeDate(2015, 5, 14));
}

TEST_F(OnX, ADateEditorLeftOpenLooksUnfocused)
{
    EditHost h;
    ASSERT_TRUE(xtest::ShowActive(&h.window));
    h.Open(0, 2);
    auto* date = h.FocusedEditor<TZdDateEdit>();
    ASSERT_NE(date, nullptr);
    // The active highlight colour, used to find the day selection in the pictures.
    const QColor selection = date->palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_TRUE(Shows(Pictures(date).back(), selection)) << "the day is selected while it has the focus";

    // A click on the tree below the rows takes the focus; the date edit stays open.
    xtest::Click(h.tree->viewport(), QPoint(50, h.tree->viewport()->height() - 20));
    ASSERT_EQ(h.Focus(), h.tree);
    ASSERT_TRUE(h.tree->IsEditing());
    ASSERT_TRUE(date->isVisible());
    // While the tree has focus, no picture shows the selection colour and all pictures are equal,
    // so no caret blinks.
    const std::vector<QImage> pictures = Pictures(date);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_FALSE(Shows(pictures[i], selection)) << "no selection colour, picture " << i;
        EXPECT_EQ(DifferingPixels(pictures[i], pictures[0]), 0) << "no blinking caret, picture " << i;
    }

    // Clicked again, it shows its caret and the edit goes on.
    xtest::Click(date);
    EXPECT_EQ(h.Focus(), date);
    const std::vector<QImage> focused = Pictures(date);
    int changed = 0;
    for (const QImage& p : focused)
        changed += DifferingPixels(p, focused[0]) > 0;
    EXPECT_GT(changed, 0) << "the caret blinks";
    // Home and "16" overwrite the day, so Return writes 16.05.2015.
    xtest::Tap("Home");
    xtest::Type("16");
    xtest::Tap("Return");
    EXPECT_EQ(h.newTexts, (std::vector<std::string>{"2:16.05.2015"}));
}

TEST_F(OnX, MiddleButtonPasteOnlyWhenTheNumberEditMayBeEdited)
{
    TPanel window;
    window.resize(200, 60);
    auto* e = new TZdNumEdit(&window);
    e->setGeometry(10, 10, 150, 24);
    ASSERT_TRUE(xtest::ShowActive(&window));
    // The middle button pastes from the X selection, which is set to "33".
    QApplication::clipboard()->setText("33", QClipboard::Selection);
    // A point near the right end, so a paste lands after "43,00".
    const QPoint end(e->width() - 10, e->height() / 2);
    struct Case {
        bool editorEnabled;
        bool readOnly;
        const char* text;
    } cases[] = {{.editorEnabled = false, .readOnly = false, .text = "43,00"},
                 {.editorEnabled = true, .readOnly = true, .text = "43,00"},
                 {.editorEnabled = true, .readOnly = false, .text = "43,0033"}};
    for (const Case& c : cases) {
        e->SetEditorEnabled(c.editorEnabled);
        e->SetReadOnly(c.readOnly);
        e->SetText("43,00");
        xtest::Click(e, end, Qt::MiddleButton);
        ASSERT_TRUE(e->underMouse()) << "the click reached the edit";
        EXPECT_EQ(e->Text(), c.text) << c.editorEnabled << c.readOnly;
    }
}
