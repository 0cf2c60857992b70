// The main window's place and size under a window manager: a start puts the
// window back exactly where the user left it, frame and client area.

#include "tests/app/AppTestSupport.h"
#include "tests/common/XTestSupport.h"

#include <QPoint>
#include <QRect>
#include <QWindow>

#include <map>
#include <ostream>

#include <gtest/gtest.h>

using apptest::AppTest;

void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

// The frame is measured on the server, where the user sees it, and in Qt's
// window; QWidget::frameGeometry() is not compared: Qt keeps there the
// margins it read while the manager was still building the frame.
TEST_F(AppTest, TheWindowComesBackWhereItWasAtEveryStart)
{
    PrepareStandardFolder();
    // Where the user drags the frame to, at the first start and again at the
    // third; five starts follow the last move.
    const std::map<int, QPoint> moves{{0, QPoint(150, 160)}, {2, QPoint(310, 95)}};
    xtest::Placement kept;
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        auto& form = CreateMainForm();
        ASSERT_TRUE(WaitForDocuments());
        ASSERT_TRUE(xtest::ShowActive(&form));
        ASSERT_TRUE(xtest::SettlePlacement(&form));
        const xtest::Placement shown = xtest::PlacementOf(&form);
        if (start == 0) {
            // The form's own size, grown only as far as its pages need (the
            // settings page, with this font).
            EXPECT_EQ(form.size(), QSize(1109, 480).expandedTo(form.minimumSizeHint()));
            EXPECT_LE(form.height(), 520);
        } else {
            EXPECT_EQ(shown.Client, kept.Client) << xtest::Describe(shown);
            EXPECT_EQ(shown.Frame, kept.Frame) << xtest::Describe(shown);
            EXPECT_EQ(form.geometry(), kept.Client);
            EXPECT_EQ(form.windowHandle()->frameGeometry(), kept.Frame);
        }
        if (const auto move = moves.find(start); move != moves.end()) {
            xtest::MoveFrame(&form, move->second);
            ASSERT_TRUE(xtest::SettlePlacement(&form));
            kept = xtest::PlacementOf(&form);
            ASSERT_EQ(kept.Frame.topLeft(), move->second) << xtest::Describe(kept);
        }
        ASSERT_TRUE(CloseMainForm());
        DestroyMainForm();
    }
}
