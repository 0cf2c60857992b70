// Commands whose message box is open while the automatic import falls due,
// answered with real keys: the import waits for the command, which finds
// its rows as it left them, and runs once the command is over.

#include "tests/app/AppTestSupport.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XTestSupport.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Streams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

TDateTime At(int day, int hour) { return EncodeDateTime(2026, 3, day, hour, 0, 0, 0); }

class CommandBoxes : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        WritePayroll();
        WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=1"}));
        std::vector<apptest::BookingSpec> bookings;
        for (int day = 2; day <= 5; ++day) {
            apptest::BookingSpec b;
            b.Personalnummer = 17;
            b.ProjectCode = "P4711/14";
            b.Start = At(day, 8);
            b.Ende = At(day, 12);
            bookings.push_back(b);
        }
        apptest::WriteScanList(ScanListPath(), {}, bookings);
        // A terminal's booking file, held back by its marker while it is written.
        TQelWriteReader writer(new TFileStream(Folder + BookingFile, fmCreate), true);
        writer.WriteInteger(1);
        TzeProjektBuchung b(23, "manual", "P4711/14", At(6, 7), At(6, 7), At(6, 9), "", "");
        writer.WriteObject(&b);
        testsupport::WriteFileText(Folder + BookingFile + ".bsy", "");
    }

    TVazerirurezid_Mainform& ShowBookings()
    {
        auto& form = CreateMainForm();
        EXPECT_TRUE(WaitForDocuments());
        EXPECT_TRUE(form.AutoReadTimer.Enabled());
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        EXPECT_TRUE(xtest::ShowActive(&form));
        xtest::SetLayout("de");
        // The program's own boxes from here on, answered with keys.
        Dialogs.reset();
        return form;
    }

    static bool WaitUntil(const std::function<bool()>& done)
    {
        return apptest::WaitUntil(done, 20000, [] { xtest::Settle(20); });
    }

    static int Imported()
    {
        int n = 0;
        for (int i = 0; i < BookingList->Count(); ++i)
            n += BookingList->Booking(i)->Personalnummer == 23 ? 1 : 0;
        return n;
    }

    // Presses the keys of a command; while its box is open the marker goes,
    // the import falls due on at least two ticks and During runs, then
    // Return answers the box.
    void WithTicksDuringTheBox(TVazerirurezid_Mainform& form, const char* keysym, Qt::KeyboardModifiers mods,
                               const std::function<void(QMessageBox&)>& During)
    {
        bool answered = false;
        // Looks for the box from the event loops the keys run, and works it
        // from inside the box's own loop.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || QApplication::activeWindow() != box)
                return;
            poll.stop();
            const int rounds = form.FImportRounds;
            EXPECT_TRUE(DeleteFile(Folder + BookingFile + ".bsy"));
            // Two intervals and a half pass.
            QElapsedTimer open;
            open.start();
            WaitUntil([&]() { return open.elapsed() > 2500; });
            EXPECT_TRUE(form.FImportRoundDue);
            EXPECT_EQ(form.FImportRounds, rounds) << "no round while the box is open";
            EXPECT_TRUE(FileExists(Folder + BookingFile));
            EXPECT_EQ(Imported(), 0);
            During(*box);
            xtest::Tap("Return");
            answered = true;
        });
        poll.start();
        xtest::Tap(keysym, mods);
        ASSERT_TRUE(WaitUntil([&]() { return answered; })) << "no box answered";
    }

    const std::string BookingFile = "manual__2026_ 3_ 6- 7_ 0_ 0_ 0_0.mbn";
};

TEST_F(CommandBoxes, ANewBookingWhoseSaveFailsIsFocusedAfterItsBoxAndTheImportFollows)
{
    auto& form = ShowBookings();
    TVirtualStringTree* tree = form.BuchTree;
    tree->SetFocusedColumn(0);
    tree->SetFocus();
    xtest::Settle();
    auto full = std::make_unique<testsupport::TSaveHookScope>(
        std::vector<testsupport::SaveRule>{{.Path = ScanListPath(), .FailAfter = 0}});
    WithTicksDuringTheBox(form, "KP_Add", Qt::ControlModifier, [&](QMessageBox& box) {
        EXPECT_NE(box.text().toStdString().find("Noch nicht gespeichert: die neue Buchung."), std::string::npos);
        full.reset(); // the disk has room again
    });
    // The new row has the focus, the selection and the editor.
    PVirtualNode node = tree->FocusedNode();
    ASSERT_NE(node, nullptr);
    auto* booking = static_cast<TzeProjektBuchung*>(node->Data);
    ASSERT_NE(booking, nullptr);
    EXPECT_EQ(booking->Personalnummer, -1);
    EXPECT_EQ(booking->ScannerId, "manual");
    EXPECT_EQ(booking, BookingList->Booking(BookingList->Count() - 1));
    EXPECT_TRUE(tree->Selected(node));
    EXPECT_EQ(tree->SelectedCount(), 1u);
    EXPECT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->EditedNode(), node);
    // The import waits for the open editor; once it is closed, the booking comes, once.
    xtest::Tap("Escape");
    if (tree->IsEditing())
        xtest::Tap("Escape");
    ASSERT_FALSE(tree->IsEditing());
    ASSERT_TRUE(WaitUntil([]() { return Imported() > 0; })) << "the import did not run after the box";
    EXPECT_EQ(Imported(), 1);
    EXPECT_EQ(BookingList->Count(), 6);
    EXPECT_EQ(tree->RootNodeCount(), 6u);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(form.AutoReadTimer.Interval(), 1000u);
}

TEST_F(CommandBoxes, ADeleteConfirmedWhileTheImportFallsDueDeletesTheMarkedRows)
{
    auto& form = ShowBookings();
    TVirtualStringTree* tree = form.BuchTree;
    // Rows 1 and 3, clicked in a column without an editor.
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        PVirtualNode n = tree->NodeAtRow(row);
        ASSERT_NE(n, nullptr);
        xtest::Click(tree->viewport(), tree->GetDisplayRect(n, 9).center(), Qt::LeftButton, mods);
    };
    click(1, Qt::NoModifier);
    click(3, Qt::ControlModifier);
    ASSERT_EQ(tree->SelectedCount(), 2u);
    ASSERT_FALSE(tree->IsEditing());
    std::set<TzeProjektBuchung*> kept{static_cast<TzeProjektBuchung*>(tree->NodeAtRow(0)->Data),
                                      static_cast<TzeProjektBuchung*>(tree->NodeAtRow(2)->Data)};
    WithTicksDuringTheBox(form, "Delete", Qt::NoModifier, [](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "Sollen die markierten Buchungen wirklich gelöscht werden?");
    });
    // Exactly the marked rows are gone; then the import runs.
    ASSERT_TRUE(WaitUntil([]() { return Imported() > 0; })) << "the import did not run after the box";
    EXPECT_EQ(Imported(), 1);
    ASSERT_EQ(BookingList->Count(), 3);
    std::set<TzeProjektBuchung*> left;
    for (int i = 0; i < BookingList->Count(); ++i)
        if (BookingList->Booking(i)->Personalnummer == 17)
            left.insert(BookingList->Booking(i));
    EXPECT_EQ(left, kept);
    EXPECT_EQ(tree->RootNodeCount(), 3u);
}

} // namespace
