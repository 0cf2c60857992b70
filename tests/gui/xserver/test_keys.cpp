// Virtual keys of real key events: they follow the physical key in the
// current layout, as on Windows, whatever Shift or AltGr make of it.
#include "platform/gui/Keys.h"
#include "tests/common/XTestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the virtual key of every key press but the modifier keys'.
class VirtualKeys : public QObject {
public:
    std::vector<Word> seen;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() != Qt::Key_Control && k->key() != Qt::Key_Shift && k->key() != Qt::Key_AltGr &&
                k->key() != Qt::Key_Alt)
                seen.push_back(VirtualKeyOf(*k));
        }
        return false;
    }
};

} // namespace

TEST(VirtualKeysOnX, FollowThePhysicalKeyInTheLayout)
{
    QLineEdit edit;
    ASSERT_TRUE(xtest::ShowActive(&edit));
    VirtualKeys rec;
    edit.installEventFilter(&rec);
    struct Case {
        const char* Layout;
        const char* Keysym; // the layout adds Shift or AltGr where the symbol needs it
        Qt::KeyboardModifiers Mods;
        Word Vk;
    };
    const Case cases[] = {
        {"de", "plus", Qt::NoModifier, VK_OEM_PLUS},
        {"de", "asterisk", Qt::ControlModifier, VK_OEM_PLUS}, // Ctrl+Shift+"+"
        {"de", "asciitilde", Qt::NoModifier, VK_OEM_PLUS},    // AltGr+"+"
        {"de", "slash", Qt::NoModifier, '7'},                 // Shift+7
        {"de", "at", Qt::NoModifier, 'Q'},                    // AltGr+Q
        {"de", "z", Qt::NoModifier, 'Z'},
        {"de", "y", Qt::ControlModifier, 'Y'},
        {"de", "semicolon", Qt::NoModifier, VK_OEM_COMMA},
        {"de", "underscore", Qt::NoModifier, VK_OEM_MINUS},
        {"de", "KP_Add", Qt::NoModifier, VK_ADD},
        {"de", "Down", Qt::NoModifier, VK_DOWN},
        {"us", "equal", Qt::ControlModifier, VK_OEM_PLUS},
        {"us", "plus", Qt::ControlModifier, VK_OEM_PLUS},
        {"us", "exclam", Qt::NoModifier, '1'},
        {"us", "greater", Qt::NoModifier, VK_OEM_PERIOD},
        {"us", "bracketright", Qt::ControlModifier, 0},
        {"fr", "ampersand", Qt::NoModifier, '1'}, // the number row keeps its digits
        {"fr", "a", Qt::NoModifier, 'A'},
    };
    const char* layout = "";
    for (const Case& c : cases) {
        if (std::string(layout) != c.Layout)
            xtest::SetLayout(layout = c.Layout);
        rec.seen.clear();
        xtest::Tap(c.Keysym, c.Mods);
        ASSERT_EQ(rec.seen.size(), 1u) << c.Layout << " " << c.Keysym;
        EXPECT_EQ(rec.seen[0], c.Vk) << c.Layout << " " << c.Keysym;
    }
}
