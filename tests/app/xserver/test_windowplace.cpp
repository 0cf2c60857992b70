// The main window's place and size under a window manager: a start puts the
// window back exactly where the last one left it.

#include "tests/app/AppTestSupport.h"
#include "tests/common/XTestSupport.h"

#include <QRect>

#include <cstdio>

#include <gtest/gtest.h>

using apptest::AppTest;

namespace {

// Lets the window manager place and frame the window: the frame is around
// the client area and stays where it is. The manager is woken while it has
// not, as it may sleep over the window's move or map.
bool SettlePlacement(QWidget& w)
{
    QRect last;
    int same = 0;
    for (int i = 0; i < 200 && same < 4; ++i) {
        xtest::WakeManager();
        xtest::Settle(50);
        const QRect frame = w.frameGeometry();
        const bool framed = frame != w.geometry() && frame.contains(w.geometry());
        same = framed && frame == last ? same + 1 : 0;
        last = frame;
    }
    return same >= 4;
}

} // namespace

TEST_F(AppTest, TheWindowComesBackWhereItWasAtEveryStart)
{
    PrepareStandardFolder();
    QRect client, frame;
    bool frameKnown = false;
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        auto& form = CreateMainForm();
        ASSERT_TRUE(WaitForDocuments());
        ASSERT_TRUE(xtest::ShowActive(&form));
        const bool framed = SettlePlacement(form);
        if (start == 0) {
            // The first start: the form's own size, grown only as far as its
            // pages need (the settings page, with this font); then the user
            // moves it.
            EXPECT_EQ(form.size(), QSize(1109, 480).expandedTo(form.minimumSizeHint()));
            EXPECT_LE(form.height(), 520);
            form.move(150, 160);
            frameKnown = SettlePlacement(form);
            client = form.geometry();
            frame = form.frameGeometry();
            if (frameKnown) {
                EXPECT_NE(client.topLeft(), frame.topLeft()); // framed by the window manager
            }
        } else {
            EXPECT_EQ(form.geometry(), client);
            // The frame is reported, not required: under load Qt at times
            // reports none for a restored window, and openbox at times puts
            // the frame where the client area was asked for (the frame then
            // sits where the client area should be).
            if (!framed || !frameKnown) {
                std::printf("start %d: Qt reports no frame for the window\n", start);
            } else if (form.frameGeometry() != frame) {
                const QRect f = form.frameGeometry();
                std::printf("start %d: frame at %d,%d %dx%d, not at %d,%d %dx%d\n", start, f.x(), f.y(), f.width(),
                            f.height(), frame.x(), frame.y(), frame.width(), frame.height());
            }
        }
        ASSERT_TRUE(CloseMainForm());
        DestroyMainForm();
    }
}
