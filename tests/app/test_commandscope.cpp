// The timer's import and the failure boxes of background saves while a
// command runs: the import only notes that a round is due and runs once when
// the command is over; the boxes wait for the command and for a cell editor.

#include "tests/app/AppTestSupport.h"
#include "tests/common/SaveHook.h"

#include "app/ListSaver.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/gui/Deferred.h"

#include <QElapsedTimer>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>

using apptest::WaitUntil;

namespace {

TDateTime At(int day, int hour) { return EncodeDateTime(2026, 3, day, hour, 0, 0, 0); }

class CommandScope : public apptest::AppTest {
protected:
    TVazerirurezid_Mainform& Start()
    {
        WritePayroll();
        // The timer runs but never falls due by itself: the test ticks.
        WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=999"}));
        apptest::BookingSpec b;
        b.Personalnummer = 17;
        b.ProjectCode = "P4711/14";
        b.Start = At(2, 8);
        b.Ende = At(2, 12);
        apptest::WriteScanList(ScanListPath(), {}, {b});
        auto& form = CreateMainForm();
        EXPECT_TRUE(WaitForDocuments());
        EXPECT_TRUE(form.AutoReadTimer.Enabled());
        return form;
    }

    void WriteBookingFile(const char* name, int hour)
    {
        TQelWriteReader writer(new TFileStream(Folder + name, fmCreate), true);
        writer.WriteInteger(1);
        TzeProjektBuchung b(23, "manual", "P4711/14", At(6, hour), At(6, hour), At(6, hour + 1), "", "");
        writer.WriteObject(&b);
    }


    // A save of the day that fails, on the saver's thread, and its outcome handled.
    void FailingBackgroundSave(TVazerirurezid_Mainform& form)
    {
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0}});
        form.SaveListsNow(false);
        form.FListSaver->Wait();
        FlushDeferredCalls();
    }
};

TEST_F(CommandScope, TicksDuringACommandImportNothingAndOneRoundFollowsIt)
{
    auto& form = Start();
    WriteBookingFile("m1.mbn", 7);
    const int rounds = form.FImportRounds;
    PVirtualNode row = form.BuchTree->GetFirst();
    {
        TCommandScope outer(form);
        {
            TCommandScope inner(form); // a command's deferred step or a nested handler
            form.AutoReadTimerTimer(nullptr);
        }
        FlushDeferredCalls();
        form.AutoReadTimerTimer(nullptr);
        form.AutoReadTimerTimer(nullptr);
        FlushDeferredCalls();
        EXPECT_EQ(form.FImportRounds, rounds);
        EXPECT_TRUE(form.FImportRoundDue);
        EXPECT_EQ(BookingList->Count(), 1);
        EXPECT_EQ(form.BuchTree->GetFirst(), row) << "the rows stay while the command holds them";
        EXPECT_TRUE(FileExists(Folder + "m1.mbn"));
    }
    EXPECT_EQ(BookingList->Count(), 1) << "the round waits for the event loop";
    FlushDeferredCalls();
    EXPECT_EQ(form.FImportRounds, rounds + 1);
    EXPECT_FALSE(form.FImportRoundDue);
    EXPECT_EQ(BookingList->Count(), 2);
    EXPECT_EQ(form.BuchTree->RootNodeCount(), 2u);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(form.AutoReadTimer.Interval(), 999000u);

    // A command that ends while the bookings view edits leaves the round to a later tick.
    WriteBookingFile("m2.mbn", 9);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.BuchTree->EditNode(form.BuchTree->GetFirst(), 6);
    ASSERT_TRUE(form.BuchTree->IsEditing());
    {
        TCommandScope command(form);
        form.AutoReadTimerTimer(nullptr);
    }
    FlushDeferredCalls();
    EXPECT_EQ(form.FImportRounds, rounds + 1);
    EXPECT_EQ(BookingList->Count(), 2);
    form.BuchTree->CancelEditNode();
    FlushDeferredCalls();
    form.AutoReadTimerTimer(nullptr);
    EXPECT_EQ(form.FImportRounds, rounds + 2);
    EXPECT_EQ(BookingList->Count(), 3);
}

TEST_F(CommandScope, ABackgroundSavesFailureBoxWaitsForTheCommandAndTheCellEditor)
{
    auto& form = Start();
    const auto shown = [&]() { return Dialogs->MessageTexts().size(); };
    {
        TCommandScope command(form);
        FailingBackgroundSave(form);
        EXPECT_EQ(shown(), 0u) << "not while the command runs";
    }
    ASSERT_TRUE(WaitUntil([&]() { return shown() == 1u; }));
    EXPECT_NE(Dialogs->MessageTexts()[0].find("Die Daten konnten nicht gespeichert werden:"), std::string::npos);

    // A save that succeeds mends the failures that wait for their box.
    ASSERT_TRUE(form.SaveListsNow(true));
    {
        TCommandScope command(form);
        FailingBackgroundSave(form);
        ASSERT_TRUE(form.SaveListsNow(true));
    }
    EXPECT_TRUE(WaitUntil([&]() { return !form.FSaveFailureRetry.Enabled(); }));
    EXPECT_EQ(shown(), 1u);

    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.BuchTree->EditNode(form.BuchTree->GetFirst(), 6);
    ASSERT_TRUE(form.BuchTree->IsEditing());
    FailingBackgroundSave(form);
    QElapsedTimer editing;
    editing.start();
    WaitUntil([&]() { return editing.elapsed() > 1200; });
    EXPECT_EQ(shown(), 1u) << "not while a cell editor is open";
    form.BuchTree->CancelEditNode();
    EXPECT_TRUE(WaitUntil([&]() { return shown() == 2u; }));
}

} // namespace
