/*
 * Tests the edit control family (text, combo, number, date, time and button edits) on its own,
 * outside any tree: default properties, colours for focus and required state, the underline
 * drawing, which keys reach OnKeyPress, first-letter upper case, alignment style bits, button
 * glyphs and geometry, and deferred Release. The Host template puts the control and a second
 * TZdEdit into a shown, active panel. Enter and Leave move the focus between the two, so the
 * control's focus handling runs on each call. The constructor leaves the focus on the second edit,
 * so the first Enter is always a real gain of focus.
 */
#include "controls/ZdEdit.h"
#include "platform/DateTime.h"
#include "tests/gui/GuiTestSupport.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Two distinct colours, used as the focused colour and as the colour a control starts with, so
// each state can be told from the other and from DefaultRequiredColor.
inline constexpr TColor Focus = 0x00CCFFCC;
inline constexpr TColor Before = 0x00DDEEFF;

// A window holding the control under test and a second edit to take the focus.
template <class C> struct Host {
    TPanel window;
    C* control = new C(&window);
    TZdEdit* other = new TZdEdit(&window);
    Host()
    {
        window.resize(300, 120);
        control->move(10, 10);
        other->move(10, 60);
        // The window is shown and activated before any SetFocus, so focus changes take effect.
        guitest::ShowActive(window);
        other->SetFocus();
    }
    void Enter() { control->SetFocus(); }
    void Leave() { other->SetFocus(); }
};

} // namespace

TEST(ZdEdit, DefaultsOfTheFamily)
{
    TZdEdit e;
    EXPECT_EQ(e.Alignment(), taLeftJustify);
    EXPECT_EQ(e.EditStyle(), esCtl3D);
    EXPECT_EQ(e.FocusedColor(), clWindow);
    // The default required colour and the default size of 101 by 21 are fixed values; the combo
    // shares the width.
    EXPECT_EQ(e.RequiredColor(), 0x0000FFFFu);
    EXPECT_EQ(e.Keys(), 0u);
    EXPECT_EQ(e.LineStyle(), bsRaised);
    EXPECT_FALSE(e.Required());
    EXPECT_FALSE(e.FirstCharUpperCase());
    // Before any focus change, OldColor equals the current colour.
    EXPECT_EQ(e.OldColor(), e.Color());
    EXPECT_EQ(e.width(), 101);
    EXPECT_EQ(e.height(), 21);
    TZdComboEdit c;
    EXPECT_TRUE(c.AutoSelect());
    EXPECT_EQ(c.width(), 101);
}

TEST(ZdEdit, RequiredEmptyEditShowsTheColoursOfItsState)
{
    Host<TZdEdit> h;
    h.control->SetColor(Before);
    h.control->SetFocusedColor(Focus);
    // A first visit remembers the colour.
    h.Enter();
    h.Leave();
    EXPECT_EQ(h.control->Color(), Before);
    // With an empty text, turning Required on shows the warning colour at once, without a focus
    // change.
    h.control->SetRequired(true);
    EXPECT_EQ(h.control->Color(), DefaultRequiredColor) << "turned on with an empty text";
    h.Enter();
    EXPECT_EQ(h.control->Color(), Focus);
    EXPECT_EQ(h.control->OldColor(), Before) << "entering while showing the warning colour keeps the old colour";
    h.Leave();
    EXPECT_EQ(h.control->Color(), DefaultRequiredColor);
    h.Enter();
    // Leaving with a non-empty text restores Before, the colour remembered on the first visit.
    guitest::TypeText(h.control, "x");
    h.Leave();
    EXPECT_EQ(h.control->Color(), Before);
    // Turned off while showing the warning colour: back to the old colour.
    h.control->SetText("");
    h.control->UpdateRequiredColor();
    EXPECT_EQ(h.control->Color(), DefaultRequiredColor);
    h.control->SetRequired(false);
    EXPECT_EQ(h.control->Color(), Before);
}

TEST(ZdEdit, UnderlinedEditTakesItsParentsColourAgain)
{
    Host<TZdEdit> h;
    h.window.SetColor(0x00336699);
    h.control->SetFocusedColor(Focus);
    // Underline style turns on ParentColor and drops the frame, so the edit shows the window's
    // colour.
    h.control->SetEditStyle(esUnderline);
    EXPECT_TRUE(h.control->ParentColor());
    EXPECT_EQ(h.control->Color(), 0x00336699u);
    EXPECT_FALSE(h.control->hasFrame());
    h.Enter();
    // Focus shows the focused colour by clearing ParentColor; leaving sets it again.
    EXPECT_EQ(h.control->Color(), Focus);
    EXPECT_FALSE(h.control->ParentColor());
    h.Leave();
    EXPECT_TRUE(h.control->ParentColor());
    EXPECT_EQ(h.control->Color(), 0x00336699u);
    // Required off with ParentColor set: the parent's colour again.
    h.control->SetText("x");
    h.control->SetRequired(true);
    h.window.SetColor(0x00112233);
    h.control->SetRequired(false);
    EXPECT_EQ(h.control->Color(), 0x00112233u);
    h.control->SetEditStyle(esCtl3D);
    EXPECT_FALSE(h.control->ParentColor());
    EXPECT_TRUE(h.control->hasFrame());
}

TEST(ZdEdit, LineStyleIsTakenOnlyWhileUnderlined)
{
    Host<TZdEdit> h;
    // In esCtl3D the setter keeps bsRaised.
    h.control->SetLineStyle(bsLowered);
    EXPECT_EQ(h.control->LineStyle(), bsRaised) << "ignored in esCtl3D";
    h.control->SetEditStyle(esUnderline);
    EXPECT_FALSE(h.control->HasCanvas());
    const QImage raised = h.control->grab().toImage();
    EXPECT_TRUE(h.control->HasCanvas()) << "made on the first underline paint";
    // The underline takes the two bottom pixel rows: raised draws highlight above shadow, lowered
    // swaps the two. Column 5 is sampled.
    const int bottom = raised.height() - 1;
    EXPECT_EQ(raised.pixelColor(5, bottom - 1).rgb(), ToQColor(clBtnHighlight).rgb());
    EXPECT_EQ(raised.pixelColor(5, bottom).rgb(), ToQColor(clBtnShadow).rgb());
    h.control->SetLineStyle(bsLowered);
    EXPECT_EQ(h.control->LineStyle(), bsLowered);
    const QImage lowered = h.control->grab().toImage();
    EXPECT_EQ(lowered.pixelColor(5, bottom - 1).rgb(), ToQColor(clBtnShadow).rgb());
    EXPECT_EQ(lowered.pixelColor(5, bottom).rgb(), ToQColor(clBtnHighlight).rgb());
}

TEST(ZdEdit, ReturnNeverReachesTheEditButReachesTheCombo)
{
    Host<TZdEdit> h;
    std::vector<char32_t> pressed;
    // The handler records each character it gets, after any change the control makes to it.
    h.control->OnKeyPress = [&](QObject*, char32_t& k) { pressed.push_back(k); };
    h.Enter();
    guitest::TypeText(h.control, "ab");
    // Return inserts nothing; the handler sees it as 0.
    guitest::Key(h.control, Qt::Key_Return);
    EXPECT_EQ(h.control->Text(), "ab");
    EXPECT_EQ(pressed, (std::vector<char32_t>{U'a', U'b', 0})) << "the handler sees Return as #0";

    // Escape is kept unless ksEscape is in Keys.
    pressed.clear();
    // Without ksEscape in Keys the handler sees Escape as 27; with ksEscape it sees 0, as for
    // Return.
    guitest::Key(h.control, Qt::Key_Escape);
    h.control->SetKeys(KeySetOf(ksEscape));
    guitest::Key(h.control, Qt::Key_Escape);
    EXPECT_EQ(pressed, (std::vector<char32_t>{27, 0}));

    // The combo passes Return on unchanged, as 13.
    Host<TZdComboEdit> c;
    std::vector<char32_t> comboPressed;
    c.control->OnKeyPress = [&](QObject*, char32_t& k) { comboPressed.push_back(k); };
    c.Enter();
    guitest::Key(c.control, Qt::Key_Return);
    EXPECT_EQ(comboPressed, (std::vector<char32_t>{13}));
}

TEST(ZdEdit, TabAndArrowsStayInTheEdit)
{
    Host<TZdEdit> h;
    h.Enter();
    // Tab does not move the focus to the second edit.
    guitest::Key(h.control, Qt::Key_Tab);
    EXPECT_TRUE(h.control->hasFocus());
}

TEST(ZdEdit, FirstCharUpperCase)
{
    struct Case {
        std::string before;
        bool selectAll;
        QString typed;
        std::string after;
    };
    // Only a letter typed into an empty text is raised: "a" and "z" become upper case, while "7",
    // "ä", typing over a selected "x" and typing after "x" stay as typed.
    const Case cases[] = {
        {"", false, "a", "A"},          {"", false, "z", "Z"},      {"x", true, "a", "a"},
        {"x", false, "b", "xb"},        {"", false, "7", "7"},      {"", false, QStringLiteral("ä"), "ä"},
    };
    for (const Case& c : cases) {
        Host<TZdEdit> h;
        h.control->SetFirstCharUpperCase(true);
        h.control->SetText(c.before);
        h.Enter();
        if (c.selectAll)
            h.control->selectAll();
        else
            h.control->end(false);
        guitest::TypeText(h.control, c.typed);
        EXPECT_EQ(h.control->Text(), c.after) << c.before << " + " << c.typed.toStdString();
    }
    // In the combo only the first of the typed letters is raised: "mai" becomes "Mai".
    Host<TZdComboEdit> combo;
    combo.control->SetFirstCharUpperCase(true);
    combo.Enter();
    guitest::TypeText(combo.control, "mai");
    EXPECT_EQ(combo.control->Text(), "Mai");
}

TEST(ZdEdit, AlignmentStyleBits)
{
    TZdEdit e;
    // The mask 7 keeps the low three Windows edit-style bits, which hold multiline and alignment.
    // The plain edit always carries ES_MULTILINE; the date and time edits do not.
    EXPECT_EQ(e.WindowStyle() & 7u, ES_MULTILINE);
    e.SetAlignment(taRightJustify);
    EXPECT_EQ(e.WindowStyle() & 7u, ES_MULTILINE | ES_RIGHT);
    EXPECT_TRUE(e.alignment() & Qt::AlignRight);
    e.SetAlignment(taCenter);
    EXPECT_EQ(e.WindowStyle() & 7u, ES_MULTILINE | ES_CENTER);

    TZdDateEdit d;
    EXPECT_EQ(d.WindowStyle() & 7u, 0u);
    d.SetAlignment(taRightJustify);
    EXPECT_EQ(d.WindowStyle() & 7u, ES_RIGHT);
    TZdTimeEdit t;
    t.SetAlignment(taCenter);
    EXPECT_EQ(t.WindowStyle() & 7u, ES_CENTER);
}

TEST(ZdButtonEdit, GlyphStyles)
{
    TZdButtonEdit e;
    EXPECT_EQ(e.GlyphStyle(), gsDefault);
    EXPECT_TRUE(e.Button()->Glyph().isNull());
    e.SetGlyphStyle(gsDropDown);
    // gsDropDown loads the system combo bitmap; gsDefault empties the glyph again.
    EXPECT_EQ(e.Button()->Glyph().toImage(), LoadSystemBitmap(OBM_COMBO).toImage());
    e.SetGlyphStyle(gsDefault);
    EXPECT_TRUE(e.Button()->Glyph().isNull()) << "gsDefault clears the glyph";
    QPixmap own(5, 5);
    own.fill(Qt::blue);
    e.Button()->SetGlyph(own);
    e.SetGlyphStyle(gsCustom);
    EXPECT_EQ(e.Button()->Glyph().size(), QSize(5, 5)) << "gsCustom keeps it";

    struct Case {
        TGlyphStyle style;
        const char* name;
        QSize size;
    };
    // Expected size of each built-in glyph, named after its resource.
    const Case cases[] = {{gsCheck, "CHECKGLYPH", {13, 13}},         {gsDate, "DATEGLYPH", {14, 14}},
                          {gsDirectory, "DIRECTORYGLYPH", {14, 12}}, {gsEllipsis, "ELLIPSISGLYPH", {13, 13}},
                          {gsFile, "FILEGLYPH", {13, 13}},           {gsHelp, "HELPGLYPH", {13, 13}},
                          {gsHome, "HOMEGLYPH", {13, 13}},           {gsMail, "MAILGLYPH", {13, 13}},
                          {gsOpen, "OPENGLYPH", {13, 13}},           {gsSave, "SAVEGLYPH", {13, 13}},
                          {gsSearch, "SEARCHGLYPH", {13, 13}},       {gsTime, "TIMEGLYPH", {13, 13}}};
    for (const Case& c : cases) {
        e.SetGlyphStyle(c.style);
        EXPECT_EQ(e.Button()->Glyph().size(), c.size) << c.name;
        EXPECT_EQ(e.Button()->NumGlyphs(), 1);
        // Each glyph is also a resource under :/bitmaps/ named after the case.
        QFile f(QStringLiteral(":/bitmaps/") + c.name + QStringLiteral(".bmp"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray bmp = f.readAll();
        EXPECT_EQ(bmp.left(2), QByteArray("BM"));
        // Offset 28 of a BMP file is the bit-count field of its info header, which follows the
        // 14-byte file header.
        EXPECT_EQ(static_cast<int>(bmp[28]), 4) << c.name << " has 4 bits per pixel";
    }
    EXPECT_EQ(LoadGlyph("DROPDOWNGLYPH").size(), QSize(9, 8));
    EXPECT_EQ(LoadGlyph("DROPLEFTGLYPH").size(), QSize(9, 9));
}

TEST(ZdButtonEdit, ButtonGeometryEnablingAndClicks)
{
    Host<TZdButtonEdit> h;
    h.control->resize(150, 30);
    // The button is one pixel narrower than it is tall and lies inside the edit's width.
    EXPECT_EQ(h.control->Button()->width(), h.control->Button()->height() - 1);
    EXPECT_LE(h.control->Button()->geometry().right(), h.control->width() - 1);
    // The button's enabled state follows the edit's.
    h.control->setEnabled(false);
    EXPECT_FALSE(h.control->Button()->isEnabled());
    h.control->setEnabled(true);
    EXPECT_TRUE(h.control->Button()->isEnabled());

    // The button is raised in esCtl3D and flat in esCtl2D.
    EXPECT_TRUE(h.control->Button()->Flat() == false) << "raised in esCtl3D";
    h.control->SetEditStyle(esCtl2D);
    EXPECT_TRUE(h.control->Button()->Flat());

    bool clickingSeen = false;
    QObject* sender = nullptr;
    // ButtonClicking is true only while the handler runs, and the sender is the button.
    h.control->SetOnButtonClick([&](QObject* s) {
        sender = s;
        clickingSeen = h.control->ButtonClicking();
    });
    h.control->Button()->Click();
    EXPECT_TRUE(clickingSeen);
    EXPECT_EQ(sender, h.control->Button());
    EXPECT_FALSE(h.control->ButtonClicking());
    // Clearing the handler also clears the button's OnClick.
    h.control->SetOnButtonClick(nullptr);
    EXPECT_FALSE(static_cast<bool>(h.control->Button()->OnClick));
}

TEST(ZdEdit, ReleaseFreesAfterTheCurrentEvent)
{
    QPointer<TZdEdit> edit = new TZdEdit;
    QPointer<TZdComboEdit> combo = new TZdComboEdit;
    QPointer<TZdNumEdit> num = new TZdNumEdit;
    QPointer<TZdTimeEdit> time = new TZdTimeEdit;
    // Release defers the deletion; each control is still alive until pending events are processed.
    edit->Release();
    combo->Release();
    num->Release();
    time->Release();
    EXPECT_FALSE(edit.isNull());
    ProcessMessages();
    EXPECT_TRUE(edit.isNull());
    EXPECT_TRUE(combo.isNull());
    EXPECT_TRUE(num.isNull());
    EXPECT_TRUE(time.isNull());
}

// ---- date and time edits ----------------------------------------------------------------

TEST(ZdDateEdit, FocusSelectsTheDay)
{
    Host<TZdDateEdit> h;
    // The date shows as 14.05.2015, so the first two characters are the day.
    h.control->SetDate(EncodeDate(2015, 5, 14));
    h.Enter();
    EXPECT_EQ(h.control->SelStart(), 0);
    EXPECT_EQ(h.control->SelLength(), 2);
}

TEST(ZdDateTimeEdit, RequiredColourFollowsEveryTextChange)
{
    Host<TZdTimeEdit> h;
    h.control->SetColor(Before);
    h.control->SetFocusedColor(Focus);
    h.control->SetTime(EncodeTime(8, 0, 0, 0));
    h.control->SetRequired(true);
    h.Enter();
    EXPECT_EQ(h.control->Color(), Focus);
    // Emptying a required time while it has focus shows the warning colour at once.
    h.control->SetText("");
    EXPECT_EQ(h.control->Color(), DefaultRequiredColor) << "at once, with the focus";
    // A valid time again brings back OldColor, Before, even though the edit still has focus.
    h.control->SetTime(EncodeTime(9, 0, 0, 0));
    EXPECT_EQ(h.control->Color(), Before) << "the old colour, not the focus colour";

    // A date edit that is not required keeps the focused colour when emptied.
    Host<TZdDateEdit> d;
    d.control->SetFocusedColor(Focus);
    d.Enter();
    d.control->SetDate(EncodeDate(2015, 1, 2));
    d.control->SetText("");
    EXPECT_EQ(d.control->Color(), Focus) << "not required: the focus colour stays";
}

TEST(ZdDateTimeEdit, LineStyleHasNoEffectAndTheTimeButtonIsAlwaysShown)
{
    TZdDateEdit d;
    // The date edit keeps bsRaised, and the time edit shows its button even without focus.
    d.SetLineStyle(bsLowered);
    EXPECT_EQ(d.LineStyle(), bsRaised);
    Host<TZdTimeEdit> h;
    EXPECT_FALSE(h.control->ButtonOnlyWhenFocused());
    EXPECT_TRUE(h.control->Button()->isVisible());
}
