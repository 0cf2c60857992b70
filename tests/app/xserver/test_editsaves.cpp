// The save of a cell edit under real keys: keys typed into a cell editor
// hold it up until the typing pauses; keys that only move through the list do
// not, so a program killed while the user moves about keeps the edit.

#include "tests/app/AppTestSupport.h"
#include "tests/app/ChildRun.h"
#include "tests/common/SaveHook.h"
#include "tests/common/XTestSupport.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditSaves : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
    }

    void WriteBookings()
    {
        std::vector<apptest::BookingSpec> bookings;
        for (int day = 2; day <= 4; ++day) {
            apptest::BookingSpec b;
            b.Personalnummer = 17;
            b.ProjectCode = "P4711/14";
            b.Start = EncodeDateTime(2026, 3, day, 8, 0, 0, 0);
            b.Ende = EncodeDateTime(2026, 3, day, 12, 0, 0, 0);
            bookings.push_back(b);
        }
        apptest::WriteScanList(ScanListPath(), {}, bookings);
    }

    // The shown, active main window on its bookings page.
    TVazerirurezid_Mainform& ShowBookings()
    {
        auto& form = CreateMainForm();
        WaitForDocuments();
        form.AutoReadTimer.SetEnabled(false);
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        EXPECT_TRUE(xtest::ShowActive(&form));
        return form;
    }

    static void ClickCell(TVazerirurezid_Mainform& form, int row, TColumnIndex column)
    {
        PVirtualNode n = form.BuchTree->NodeAtRow(row);
        ASSERT_NE(n, nullptr);
        xtest::Click(form.BuchTree->viewport(), form.BuchTree->GetDisplayRect(n, column).center());
    }

    // Types text over the "Buchungstext" of the row and confirms it with Return.
    static void EditText(TVazerirurezid_Mainform& form, int row, const char* text)
    {
        ClickCell(form, row, 6);
        ASSERT_TRUE(form.BuchTree->IsEditing());
        xtest::Tap("a", Qt::ControlModifier);
        xtest::Type(QString::fromUtf8(text));
        xtest::Tap("Return");
        ASSERT_FALSE(form.BuchTree->IsEditing());
    }

    static void Wait(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            xtest::Settle(20);
    }

    static std::string SavedText(const std::string& path, int row)
    {
        testsupport::ResetCoreGlobals();
        if (LoadScanList(path) != TLoadStatus::Ok || BookingList->Count() <= row)
            return "(not readable)";
        return BookingList->Booking(row)->Text;
    }
};

// The child's side: the edit, then the arrow keys, then it waits for the kill.
class EditSavesChild : public EditSaves {};

TEST_F(EditSavesChild, Step)
{
    std::string folder, step;
    if (!apptest::ChildStep(folder, step))
        GTEST_SKIP() << "run by the kill tests only";
    UseFolder(folder);
    auto& form = ShowBookings();
    ASSERT_EQ(RunMode, 1);
    xtest::SetLayout("de");
    EditText(form, 0, "korrigiert");
    EXPECT_EQ(BookingList->Booking(0)->Text, "korrigiert");
    EXPECT_TRUE(form.FDeferredListSave.Enabled()) << "the save waits for the pause";
    // Up and down the list for 12 seconds.
    QElapsedTimer moving;
    moving.start();
    for (int i = 0; moving.elapsed() < 12000; ++i) {
        xtest::Tap(i % 4 < 2 ? "Down" : "Up");
        xtest::Settle(150);
    }
    apptest::AnswerParentAndWait(HasFailure() ? '0' : '1');
}

TEST_F(EditSaves, AnEditConfirmedWithReturnSurvivesAKillWhileTheUserMovesThroughTheList)
{
    WriteBookings();
    apptest::TChildRun child(Folder, "EditSavesChild.Step", "arrows");
    ASSERT_EQ(child.Answer(90000), '1') << "the child did not finish its step";
    EXPECT_TRUE(child.Kill());
    EXPECT_EQ(SavedText(ScanListPath(), 0), "korrigiert");
}

TEST_F(EditSaves, TypingIntoACellHoldsTheSaveUpUntilItPauses)
{
    WriteBookings();
    auto& form = ShowBookings();
    xtest::SetLayout("de");
    testsupport::TSaveHookScope counting({});
    EditText(form, 0, "erst");
    // The next cell's editor takes keys for longer than the pause.
    ClickCell(form, 1, 6);
    ASSERT_TRUE(form.BuchTree->IsEditing());
    for (const char* key : {"x", "y", "z", "BackSpace", "x", "y", "z", "BackSpace", "u"}) {
        Wait(500);
        xtest::Tap(key);
    }
    EXPECT_EQ(counting.Saves(ScanListPath()), 0) << "held up while the user types";
    Wait(3500);
    EXPECT_EQ(counting.Saves(ScanListPath()), 1) << "saved once the typing paused";
    form.BuchTree->CancelEditNode();
    DestroyMainForm();
    EXPECT_EQ(SavedText(ScanListPath(), 0), "erst");
}

} // namespace
