// The real-input helpers themselves: keys through the server's layout, mouse
// clicks, focus and a popup under the window manager.
#include "tests/common/XTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One recorded press; the scan code names the physical key, which stays the same whichever layout
// turns it into a Qt key.
struct KeySeen {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scanCode;
};

// Records the key presses that reach a widget.
class KeyRecorder : public QObject {
public:
    std::vector<KeySeen> seen;
    // Always returns false, so the widget still receives every key. Control and Shift presses are
    // skipped, so only the key that carries the modifiers is recorded.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Control || k->key() == Qt::Key_Shift)
                return false;
            seen.push_back({k->key(), k->modifiers(), k->nativeScanCode()});
        }
        return false;
    }
};

struct Form {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    QComboBox* combo = new QComboBox(&window);
    Form()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(combo);
        // Three items, so that Down from the first item "eins" lands on "zwei".
        combo->addItems({"eins", "zwei", "drei"});
        window.resize(300, 150);
    }
};

} // namespace

TEST(RealInput, RunsOnXWithAWindowManager)
{
    ASSERT_TRUE(xtest::Active());
    Form f;
    ASSERT_TRUE(xtest::ShowActive(&f.window));
    xtest::Click(f.second);
    EXPECT_EQ(QApplication::focusWidget(), f.second);
    xtest::Tap("Tab");
    EXPECT_EQ(QApplication::focusWidget(), f.combo);
}

TEST(RealInput, TypesThroughTheGermanAndTheUsLayout)
{
    Form f;
    ASSERT_TRUE(xtest::ShowActive(&f.window));
    xtest::Click(f.first);

    xtest::SetLayout("de");
    // On the German layout "+" is a plain key, "*" needs Shift and "@" needs AltGr, so this text
    // drives the helper through every modifier path as well as umlauts and ß.
    xtest::Type(QString::fromUtf8("Müller+*@ 14:30ß"));
    EXPECT_EQ(f.first->text(), QString::fromUtf8("Müller+*@ 14:30ß"));

    // The physical key right of "ü" is "+" on a German keyboard, "]" on a US one.
    KeyRecorder rec;
    f.first->installEventFilter(&rec);
    // Asking for "plus" with Ctrl+Shift gives Asterisk, which is what Shift makes of that key on
    // the German layout; the scan code is checked so the layout's mapping is tested apart from the
    // key.
    xtest::Tap("plus", Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].key, Qt::Key_Asterisk);
    EXPECT_EQ(rec.seen[0].mods, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rec.seen[0].scanCode, 35u);

    xtest::SetLayout("us");
    f.first->clear();
    xtest::Type("y=+]");
    EXPECT_EQ(f.first->text(), "y=+]");
    rec.seen.clear();
    // The same physical key, tapped by keycode under the US layout, arrives as "]".
    xtest::TapKeycode(35);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].key, Qt::Key_BracketRight);
}

TEST(RealInput, OpensAPopupAndChoosesWithKeys)
{
    Form f;
    ASSERT_TRUE(xtest::ShowActive(&f.window));
    // The click opens the popup. Down moves from "eins" to "zwei", and Return takes it and closes
    // the popup, with the focus back on the combo.
    xtest::Click(f.combo);
    ASSERT_TRUE(f.combo->view()->isVisible());
    xtest::Tap("Down");
    xtest::Tap("Return");
    EXPECT_FALSE(f.combo->view()->isVisible());
    EXPECT_EQ(f.combo->currentText(), "zwei");
    EXPECT_EQ(QApplication::focusWidget(), f.combo);
}
