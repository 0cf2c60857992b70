/*
 * Tests TZdNumEdit: how precision shapes the comma-separated text, how typed expressions are
 * evaluated or refused against the range, Ctrl+Up and Ctrl+Down steps, clipboard and drops gated
 * by SetEditorEnabled, units, the layout of its parts, the track-bar popup and the gauge drawing.
 * Tests that need keyboard focus build a TPanel with the edit inside and show it active; the
 * others use a bare edit that is never shown.
 */
#include "controls/ZdEdit.h"
#include "tests/gui/GuiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

TEST(ZdNumEdit, FormattingByPrecision)
{
    TZdNumEdit e;
    EXPECT_EQ(e.Text(), "0,00");
    e.SetValue(3.14159);
    EXPECT_EQ(e.Text(), "3,14");
    // Value gives the rounded value shown, not the 3.14159 that was set.
    EXPECT_DOUBLE_EQ(e.Value(), 3.14) << "the value as shown";
    // The text stays "3,14" until the next SetValue, which then shows three decimals.
    e.SetPrecision(-1);
    EXPECT_EQ(e.Text(), "3,14");
    e.SetValue(3.14159);
    EXPECT_EQ(e.Text(), "3,142");
    e.SetPrecision(9);
    // Precision is clamped to -1..6 and the track-bar width to 50..300.
    EXPECT_EQ(e.Precision(), 6);
    e.SetPrecision(-5);
    EXPECT_EQ(e.Precision(), -1);
    e.SetTrackBarWidth(20);
    EXPECT_EQ(e.TrackBarWidth(), 50);
    e.SetTrackBarWidth(400);
    EXPECT_EQ(e.TrackBarWidth(), 300);
}

TEST(ZdNumEdit, TypedTextsAreEvaluatedOrRefused)
{
    TZdNumEdit e;
    e.SetText("2*3+1");
    // The text is evaluated as an expression: 2*3+1 = 7, and "1,5*2" reads the comma as the
    // decimal separator.
    EXPECT_EQ(e.TextToValue(), 7.0);
    e.SetValue(e.TextToValue());
    EXPECT_EQ(e.Text(), "7,00");
    e.SetText("1,5*2");
    EXPECT_EQ(e.TextToValue(), 3.0);
    // Outside the range, and unreadable: the last value comes back, the caret one to the left.
    e.SetText("150");
    e.SetSelStart(3);
    EXPECT_EQ(e.TextToValue(), 3.0);
    EXPECT_EQ(e.Text(), "3,00");
    EXPECT_EQ(e.SelStart(), 2);
    e.SetText("2**");
    EXPECT_EQ(e.TextToValue(), 3.0);
    e.SetText("1/0");
    EXPECT_EQ(e.TextToValue(), 3.0) << "an infinite value is refused";
    // An empty text reads as 0, clamped, and shows it.
    e.SetText("");
    EXPECT_EQ(e.TextToValue(), 0.0);
    EXPECT_EQ(e.Text(), "0,00");
    e.SetMinValue(5);
    e.SetMaxValue(10);
    EXPECT_EQ(e.Text(), "5,00") << "the new lower bound lifts the value";
    e.SetText("");
    EXPECT_EQ(e.TextToValue(), 5.0);
    // Equal bounds: no range at all.
    e.SetMinValue(0);
    e.SetMaxValue(0);
    e.SetValue(12345);
    EXPECT_EQ(e.Text(), "12345,00");
    e.SetValue(-3);
    EXPECT_EQ(e.Text(), "-3,00");
    // EvaluateText throws on an incomplete expression, where TextToValue keeps the last value.
    EXPECT_THROW(e.EvaluateText("2+"), Exception);
}

TEST(ZdNumEdit, CtrlUpAndDownStepToTheBounds)
{
    struct Case {
        double from;
        Qt::Key key;
        double to;
    };
    // Steps of 1 that stop at the bounds 0 and 100: 0.5 goes down to 0, not -0.5.
    const Case cases[] = {{98, Qt::Key_Up, 99}, {99, Qt::Key_Up, 100},  {100, Qt::Key_Up, 100},
                          {1, Qt::Key_Down, 0}, {0.5, Qt::Key_Down, 0}, {50, Qt::Key_Down, 49}};
    for (const Case& c : cases) {
        TPanel window;
        auto* e = new TZdNumEdit(&window);
        guitest::ShowActive(window);
        e->SetFocus();
        e->SetValue(c.from);
        guitest::Key(e, c.key, Qt::ControlModifier);
        EXPECT_EQ(e->TextToValue(), c.to) << c.from;
        // The up-down control is back at 50 after every step.
        EXPECT_EQ(e->UpDown()->Position(), 50);
    }
}

TEST(ZdNumEdit, CutAndPasteOnlyWhenTheEditorIsEnabled)
{
    TPanel window;
    auto* e = new TZdNumEdit(&window);
    guitest::ShowActive(window);
    e->SetFocus();
    e->SetValue(42);
    // With the editor disabled, which is the default, Ctrl+X neither cuts nor clears and Ctrl+V
    // does not paste.
    QApplication::clipboard()->setText("7");
    e->selectAll();
    guitest::Key(e, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e->Text(), "42,00");
    guitest::Key(e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->Text(), "42,00");
    e->SetEditorEnabled(true);
    e->selectAll();
    guitest::Key(e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->Text(), "7");
}

TEST(ZdNumEdit, DropsOnlyWhenTheEditorIsEnabled)
{
    TPanel window;
    auto* e = new TZdNumEdit(&window);
    guitest::ShowActive(window);
    e->SetValue(43);
    // A drag of "33" from elsewhere, dropped on the edit's text.
    auto drop = [&]() {
        QMimeData data;
        data.setText("33");
        // The drop point is near the right end of the text, so "33" lands after "43,00".
        const QPointF at(e->width() - 10, e->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e, &dropped);
        return enter.isAccepted();
    };
    struct Case {
        bool editorEnabled;
        bool readOnly;
        // A drop is taken only when the editor is enabled and the edit is not read-only.
        bool accepted;
    } cases[] = {{.editorEnabled = false, .readOnly = false, .accepted = false},
                 {.editorEnabled = true, .readOnly = true, .accepted = false},
                 {.editorEnabled = true, .readOnly = false, .accepted = true}};
    for (const Case& c : cases) {
        e->SetEditorEnabled(c.editorEnabled);
        e->SetReadOnly(c.readOnly);
        e->SetText("43,00");
        EXPECT_EQ(drop(), c.accepted) << c.editorEnabled << c.readOnly;
        EXPECT_EQ(e->Text(), c.accepted ? "43,0033" : "43,00") << c.editorEnabled << c.readOnly;
    }
}

TEST(ZdNumEdit, UnitsAreWrittenAndRead)
{
    TZdNumEdit e;
    e.SetValueUnit("kg");
    EXPECT_EQ(e.Text(), "0,00 kg");
    e.SetValue(3.5);
    EXPECT_EQ(e.Text(), "3,50 kg");
    EXPECT_EQ(e.TextToValue(), 3.5);
    EXPECT_DOUBLE_EQ(e.Value(), 3.5);
    // StripUnit cuts the word after the space whatever it is, as "12 x" shows; a text without a
    // space stays whole.
    EXPECT_EQ(e.StripUnit("3,50 kg"), "3,50");
    EXPECT_EQ(e.StripUnit("12 x"), "12");
    EXPECT_EQ(e.StripUnit("kg"), "kg");
}

TEST(ZdNumEdit, PartsLayoutAndMinimumHeight)
{
    TZdNumEdit e;
    EXPECT_FALSE(e.TrackBarEnabled());
    EXPECT_TRUE(e.DropButton()->isHidden());
    EXPECT_TRUE(e.ButtonPanel()->isHidden());
    EXPECT_TRUE(e.Gauge()->isHidden());
    EXPECT_NE(e.WindowStyle() & WS_CLIPCHILDREN, 0u);
    e.resize(120, 5);
    // The height does not go below 9.
    EXPECT_EQ(e.height(), 9);
    e.SetBounds(0, 0, 120, 30);
    // Panel right of the text, above the gauge; gauge along the bottom.
    EXPECT_EQ(e.ButtonPanel()->geometry(), QRect(120 - 4 - 11 - 0 - 3, 0, 11 + 3, 30 - 3 - 3 - 1));
    EXPECT_EQ(e.Gauge()->geometry(), QRect(0, 30 - 4 - 3 - 1, 116, 5));
    e.SetTrackBarEnabled(true);
    EXPECT_FALSE(e.DropButton()->isHidden());
    // The drop button adds another 11 to the panel's width: 11 + 11 + 3 = 25.
    EXPECT_EQ(e.ButtonPanel()->width(), 11 + 11 + 3);
    EXPECT_EQ(e.Popup()->WindowExStyle(), 0x188u);
    // The popup is a child window without popup, caption or thick-frame styles.
    EXPECT_NE(e.Popup()->WindowStyle() & WS_CHILD, 0u);
    EXPECT_EQ(e.Popup()->WindowStyle() & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), 0u);
}

TEST(ZdNumEdit, DropButtonShowsTheTrackAndTheTrackSetsTheValue)
{
    TPanel window;
    window.resize(300, 200);
    auto* e = new TZdNumEdit(&window);
    e->move(10, 10);
    e->SetTrackBarEnabled(true);
    guitest::ShowActive(window);
    e->SetValue(25);
    TSpeedButton* drop = e->DropButton();
    // The button's handlers are called directly with coordinates relative to the button, not
    // through real mouse events.
    drop->OnMouseDown(drop, TMouseButton::mbLeft, 0, 2, 2);
    EXPECT_TRUE(e->DroppedDown());
    EXPECT_TRUE(e->Popup()->isVisible());
    // Value 25 in the range 0..100 gives track position 250.
    EXPECT_EQ(e->TrackBar()->Position(), 250);
    EXPECT_EQ(e->Popup()->width(), 125);
    EXPECT_TRUE(drop->Down());
    // Far to the right of the track: the upper bound.
    const QPoint right = drop->mapFromGlobal(e->TrackBar()->mapToGlobal(QPoint(e->TrackBar()->width() + 50, 5)));
    drop->OnMouseMove(drop, ssLeft, right.x(), right.y());
    EXPECT_EQ(e->TextToValue(), 100.0);
    const QPoint left = drop->mapFromGlobal(e->TrackBar()->mapToGlobal(QPoint(-50, 5)));
    drop->OnMouseMove(drop, ssLeft, left.x(), left.y());
    EXPECT_EQ(e->TextToValue(), 0.0);
    // The release closes the popup and raises the button again.
    drop->OnMouseUp(drop, TMouseButton::mbLeft, 0, left.x(), left.y());
    EXPECT_FALSE(e->DroppedDown());
    EXPECT_FALSE(e->Popup()->isVisible());
    EXPECT_FALSE(drop->Down());
}

TEST(ZdNumEditGauge, BarColourAndLength)
{
    TZdNumEdit e;
    TPanel notAnEdit;
    // Constructing a gauge on a panel that is not a TZdNumEdit throws EInvalidCast.
    EXPECT_THROW(TZdNumEditGauge g(&notAnEdit), EInvalidCast);
    e.SetGaugeBeginColor(clBlack);
    e.SetGaugeEndColor(clWhite);
    e.SetValue(50);
    QImage img(101, 5, QImage::Format_RGB32);
    // Red marks every pixel the bar leaves unpainted.
    img.fill(Qt::red);
    QPainter p(&img);
    TCanvas c(&p);
    e.Gauge()->DrawBar(c, QRect(0, 0, 101, 5));
    p.end();
    // F = round(50 * 256 / 100 + 1) = 129; 255 * 129 / 256 = 128. The bar ends before X = 51.
    EXPECT_EQ(img.pixelColor(10, 2), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(50, 2), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(51, 2), QColor(255, 0, 0));

    // Around a centre: from the centre to the value, with a line at the centre.
    e.SetGaugeAroundCenter(50);
    e.SetValue(75);
    img.fill(Qt::red);
    QPainter p2(&img);
    TCanvas c2(&p2);
    e.Gauge()->DrawBar(c2, QRect(0, 0, 101, 5));
    p2.end();
    // Left of the centre stays red, since the bar runs from the centre at 50 to the value at 75.
    EXPECT_EQ(img.pixelColor(40, 2), QColor(255, 0, 0));
    // The line at the centre is drawn in clWindowFrame.
    EXPECT_EQ(img.pixelColor(51, 2).rgb(), ToQColor(clWindowFrame).rgb());
    EXPECT_EQ(img.pixelColor(60, 2), QColor(128, 128, 128)) << "F = round(25 * 256 / 50 + 1) = 129";
}
