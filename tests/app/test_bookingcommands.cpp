// The booking list commands: deleting selected and old bookings, undoing the
// export, reorganizing from the scans, and the export.

#include "core/zebuilder.h"
#include "platform/Files.h"
#include "tests/app/BookingViewsFixture.h"
#include "tests/common/TestSupport.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

using bookingviews::At;

namespace {

// Tests the booking list commands by triggering the form's actions and buttons on the BookingViews
// fixture, then reading the booking list and the two trees: Buch for unexported bookings, Archiv
// for exported ones. Dialogs works as a script. Its MessageAnswers and PathAnswers are used up in
// order by the questions each command asks, and Shown records every dialog for the checks.
// BookingReorganize and BookingExport each add a SetUp that seeds scans or bookings before their
// tests run.
class BookingCommands : public bookingviews::BookingViews {};

TEST_F(BookingCommands, DeletingSelectedBookingsAsksFirstInBothViews)
{
    // Bookings given a fifth argument carry an export time and land in Archiv; the rest land in
    // Buch.
    Add(17, "P1/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 9, 0));
    Add(17, "P2/14", At(2015, 3, 3, 8, 0), At(2015, 3, 3, 9, 0));
    Add(17, "P3/14", At(2015, 3, 4, 8, 0), At(2015, 3, 4, 9, 0));
    Add(17, "P4/14", At(2015, 3, 5, 8, 0), At(2015, 3, 5, 9, 0), At(2015, 3, 6, 7, 0));
    Add(17, "P5/14", At(2015, 3, 6, 8, 0), At(2015, 3, 6, 9, 0), At(2015, 3, 7, 7, 0));
    Form->RefreshBookingTrees();
    // Row 1 of Buch is P2/14 and row 0 of Archiv is P4/14, so each view has one marked booking.
    Buch->SetSelected(Buch->NodeAtRow(1), true);
    Archiv->SetSelected(Archiv->NodeAtRow(0), true);

    // A No answer must leave all five bookings in place.
    Dialogs->MessageAnswers = {mrNo};
    Form->KillBuchTreeItems->trigger();
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Sollen die markierten Buchungen wirklich gelöscht werden?");
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(BookingList->Count(), 5);

    // Two answers are queued: the first for this delete, the second for the archive delete at the
    // end of the test.
    Dialogs->MessageAnswers = {mrYes, mrYes};
    Form->KillBuchTreeItems->trigger();
    EXPECT_EQ(ListCodes(), (std::vector<std::string>{"P1/14", "P3/14", "P4/14", "P5/14"}));
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P1/14", "P3/14"}));
    EXPECT_EQ(Indexes(Buch), (std::vector<uint32_t>{0, 2})) << "no renumbering";
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P4/14", "P5/14"})) << "the other view is untouched";

    // Uses the second queued Yes and removes only the marked archived booking, P4/14.
    Form->killArchivTreeItems->trigger();
    EXPECT_EQ(ListCodes(), (std::vector<std::string>{"P1/14", "P3/14", "P5/14"}));
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P5/14"}));
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P1/14", "P3/14"}));
}

TEST_F(BookingCommands, OldBookingsGoByTheirRecordedStartAndOnlyFromTheirView)
{
    // With now at 31.03 10:00 and a limit of 30 days, the cutoff falls on 01.03 00:00, so "old" at
    // 28.02 23:59 goes and "kept" at 01.03 00:00 stays.
    SetFixedNow(At(2015, 3, 31, 10, 0));
    Form->OldItems->setValue(30);
    Add(17, "old", At(2015, 2, 28, 23, 59), At(2015, 3, 1, 1, 0));
    Add(17, "kept", At(2015, 3, 1, 0, 0), At(2015, 3, 1, 1, 0));
    // Recorded in time but moved back by an edit of "Datum": the recorded start counts.
    Add(17, "edited", At(2015, 1, 1, 8, 0), At(2015, 1, 1, 9, 0), 0, At(2015, 3, 20, 8, 0));
    Add(17, "old archived", At(2015, 2, 27, 8, 0), At(2015, 2, 27, 9, 0), At(2015, 2, 28, 7, 0));
    Add(17, "archived", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 9, 0), At(2015, 3, 3, 7, 0));
    Form->RefreshBookingTrees();

    // This delete acts on Buch alone and asks no question.
    Form->AlteBuchungenlschen2->trigger();
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"kept", "edited"}));
    EXPECT_EQ(Indexes(Buch), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"old archived", "archived"}));

    // The archive delete removes "old archived", which started on 27.02, before the cutoff.
    Form->AlteBuchungenlschen1->trigger();
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"archived"}));
    EXPECT_EQ(ListCodes(), (std::vector<std::string>{"kept", "archived", "edited"}));
}

TEST_F(BookingCommands, UndoingTheExportMovesTheSelectedBookingsBack)
{
    Add(17, "P1/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 9, 0), At(2015, 3, 3, 7, 0));
    TzeProjektBuchung* b = Add(17, "P2/14", At(2015, 3, 3, 8, 0), At(2015, 3, 3, 9, 0), At(2015, 3, 4, 7, 0));
    b->Confirmed = false;
    Form->RefreshBookingTrees();
    ASSERT_TRUE(Buch->GetFirst() == nullptr);
    Archiv->SetSelected(Archiv->NodeAtRow(1), true);

    // Undoing the export clears the stamp of the marked booking only and asks nothing.
    Form->Exportrckgngig1->trigger();
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_EQ(b->ExportedAt, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P2/14"}));
    EXPECT_EQ(Buch->GetFirst()->CheckState, csCheckedNormal);
    EXPECT_FALSE(b->Confirmed) << "the flag keeps the last click";
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P1/14"}));
}

class BookingReorganize : public BookingCommands {
protected:
    // The scans on 2 March are a badge at 8:00, projects at 8:01 and 10:00, and an end scan at
    // 12:00. They give the two bookings P4711/14 and P4712/14.
    void SetUp() override
    {
        BookingCommands::SetUp();
        const TDateTime day = At(2015, 3, 2, 0, 0);
        const struct {
            const char* Data;
            int Hour, Min;
        } scans[] = {{"M17", 8, 0}, {"P4711/14", 8, 1}, {"P4712/14", 10, 0}, {"E", 12, 0}};
        for (const auto& s : scans)
            AddScan(ScanList, "S1", s.Data, "Code 128", day + EncodeTime(s.Hour, s.Min, 0, 0), "", TScanSource::Import);
        BuildBookings();
    }
    // The reorganize asks a Yes/No/Cancel question first, so one Yes is queued before each run.
    void BuildBookings()
    {
        Dialogs->MessageAnswers = {mrYes};
        Form->btnReorganizeClick(Form->btnReorganize);
    }
};

TEST_F(BookingReorganize, RebuildsTheUnexportedBookingsAndDropsCorrections)
{
    ASSERT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4711/14", "P4712/14"}));
    EXPECT_EQ(Dialogs->Shown.at(0).Text, "Achtung!\rDiese Funktion überschreibt manuell korrigierte Zeiten!\rFortsetzen?");
    EXPECT_EQ(Dialogs->Shown.at(0).Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    TzeProjektBuchung* first = BookingAt(Buch, 0);
    // Three changes are set up: the start of the first booking is corrected to 7:30, the second is
    // stamped as exported, and Ctrl with the keypad plus in column 9 adds a manual booking, so the
    // list grows from two to three.
    first->SetStart(At(2015, 3, 2, 7, 30));
    BookingAt(Buch, 1)->SetExportedAt(At(2015, 3, 3, 7, 0));
    Form->RefreshBookingTrees();
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    Buch->SetFocusedColumn(9);
    Word key = VK_ADD;
    Form->FormKeyDown(Form, key, ssCtrl);
    ASSERT_EQ(BookingList->Count(), 3);

    // Neither No nor Cancel may rebuild anything.
    for (int answer : {mrNo, mrCancel}) {
        Dialogs->MessageAnswers = {answer};
        Form->btnReorganizeClick(Form->btnReorganize);
        EXPECT_EQ(BookingList->Count(), 3);
    }

    BuildBookings();
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4711/14"}));
    // The rebuilt booking starts again at the 08:01 scan.
    EXPECT_EQ(Column(Buch, 3), (std::vector<std::string>{"08:01:00"})) << "the correction is gone";
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P4712/14"})) << "the archive stays";
    EXPECT_EQ(ListCodes(), (std::vector<std::string>{"P4711/14", "P4712/14"})) << "the manual booking is gone";
    // All four scans survive the rebuild.
    EXPECT_EQ(Form->ScanTree->RootNodeCount(), 4u);
    // Zero update counts show that each tree's updates were ended as often as they were begun.
    EXPECT_EQ(Buch->UpdateCount(), 0);
    EXPECT_EQ(Archiv->UpdateCount(), 0);
    EXPECT_EQ(Form->ScanTree->UpdateCount(), 0);
}

// Two employees on one scanner, the second badge and a project in one second:
// the rebuild after the re-sort gives what the read gave.
TEST_F(BookingReorganize, KeepsTheBadgeBeforeTheProjectOfTheSameSecond)
{
    // Clears both lists so that only the eight scans below count.
    ScanList->FreeAll();
    BookingList->FreeAll();
    const struct {
        const char* Data;
        int Hour, Min, Sec;
    } scans[] = {{"M17", 7, 0, 7}, {"P4711/24", 7, 0, 8}, {"M23", 7, 0, 9},  {"P4711/24", 7, 0, 9},
                 {"M17", 12, 0, 5}, {"E", 12, 0, 6},       {"M23", 12, 0, 10}, {"E", 12, 0, 11}};
    for (const auto& s : scans)
        AddScan(ScanList, "COM7", s.Data, "Code 128", At(2015, 3, 2, s.Hour, s.Min, s.Sec), "", TScanSource::Import);
    // The global BuildBookings builds straight from the scans without the form's dialog. It gives
    // the reference result that the rebuild through the button must match.
    const std::vector<std::string> read = {"P4711/24", "P4711/24"};
    ::BuildBookings(BookingList);
    Form->RefreshBookingTrees();
    ASSERT_EQ(Column(Buch, 3), (std::vector<std::string>{"07:00:08", "07:00:09"}));
    ASSERT_EQ(Column(Buch, 4), (std::vector<std::string>{"12:00:06", "12:00:11"}));

    // The rebuild through the button must give the same codes, starts and ends as the direct
    // build, even though M23 and the second P4711/24 share 07:00:09.
    BuildBookings();
    EXPECT_EQ(Column(Buch, 1), read);
    EXPECT_EQ(Column(Buch, 3), (std::vector<std::string>{"07:00:08", "07:00:09"}));
    EXPECT_EQ(Column(Buch, 4), (std::vector<std::string>{"12:00:06", "12:00:11"}));
}

TEST_F(BookingReorganize, CommitsAnOpenEditFirstAndDoesNothingOnAReadOnlyView)
{
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    // Focusing column 6 of the first booking opens its in-place editor.
    Buch->SetFocusedColumn(6);
    Buch->SetFocusedNode(Buch->GetFirst());
    ASSERT_TRUE(Buch->IsEditing());
    // Starting the tree updates ends the open edit and raises the update count to 1.
    Form->BeginTreeUpdates();
    EXPECT_FALSE(Buch->IsEditing());
    EXPECT_EQ(Buch->UpdateCount(), 1);
    Form->EndTreeUpdates();
    EXPECT_EQ(Buch->UpdateCount(), 0);

    Buch->SetReadOnly(true);
    // The record is cleared so that the empty check covers only the rebuild on the read-only view.
    Dialogs->Shown.clear();
    BuildBookings();
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4711/14", "P4712/14"}));
    EXPECT_EQ(BookingList->Count(), 2);
    FlushDeferredCalls();
}

class BookingExport : public BookingCommands {
protected:
    // Now is fixed at 31.03 10:00. The bookings are one from the day before, one from today and
    // one with employee -1.
    void SetUp() override
    {
        BookingCommands::SetUp();
        SetFixedNow(At(2015, 3, 31, 10, 0));
        Add(17, "P4711/14", At(2015, 3, 30, 8, 0), At(2015, 3, 30, 12, 0));
        Add(17, "P4712/14", At(2015, 3, 31, 8, 0), At(2015, 3, 31, 9, 0));
        Add(-1, "P4713/14", At(2015, 3, 30, 13, 0), At(2015, 3, 30, 14, 0)); // faulty
        Form->RefreshBookingTrees();
    }
};

TEST_F(BookingExport, WritesTheFileAndMovesTheExportedBookingsToTheArchive)
{
    const std::string file = Folder + "out.csv";
    Dialogs->PathAnswers = {file};
    // Only the save dialog appears, and the faulty booking stays in Buch.
    Form->btnExportClick(Form->btnExport);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].kind, TDialogRecord::SaveFile);
    const std::string text = testsupport::ReadFileText(file);
    // Two newline characters mean two lines, one for each valid booking, written with CRLF
    // endings.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P4711/14", "P4712/14"}));
    // The export stamp of both bookings is the fixed now.
    EXPECT_EQ(Column(Archiv, 5), (std::vector<std::string>(2, "31.03.2015 10:00:00")));
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4713/14"}));

    // Nothing left to export: an empty file all the same.
    Dialogs->PathAnswers = {file};
    // The second run writes an empty file, and Buch still holds only the faulty booking.
    Form->btnExportClick(Form->btnExport);
    EXPECT_EQ(testsupport::ReadFileText(file), "");
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4713/14"}));
}

TEST_F(BookingExport, CancelledDialogAndTodaysBookingsStayBehind)
{
    // No path answer is queued, so the save dialog is cancelled and nothing is archived.
    Form->btnExportClick(Form->btnExport); // the scripted dialog cancels
    EXPECT_EQ(Archiv->RootNodeCount(), 0u);

    ASSERT_NE(Form->cbDontExportToday, nullptr);
    // With the check box set, today's booking P4712/14 stays in Buch and only the one from 30.03
    // is archived.
    Form->cbDontExportToday->setChecked(true);
    Dialogs->PathAnswers = {Folder + "out.csv"};
    Form->btnExportClick(Form->btnExport);
    EXPECT_EQ(Column(Archiv, 1), (std::vector<std::string>{"P4711/14"}));
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P4713/14", "P4712/14"}));
}

TEST_F(BookingExport, AFailureIsReportedAndStampsNothing)
{
    // A path through a file where a folder is expected cannot be created.
    testsupport::WriteFileText(Folder + "blocker", "x");
    Dialogs->PathAnswers = {Folder + "blocker/out.csv"};
    Form->btnExportClick(Form->btnExport);
    // Exactly one error message starts with the fixed text and names the failing path.
    ASSERT_EQ(Dialogs->MessageTexts().size(), 1u);
    const std::string message = Dialogs->MessageTexts()[0];
    EXPECT_EQ(message.rfind("Der Export ist fehlgeschlagen; keine Buchung wurde als exportiert markiert.\r\n", 0), 0u)
        << message;
    EXPECT_NE(message.find("blocker"), std::string::npos) << message;
    EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
    EXPECT_EQ(Archiv->RootNodeCount(), 0u);
    // All three bookings remain in Buch, each with an export stamp of zero.
    EXPECT_EQ(Buch->RootNodeCount(), 3u);
    for (int i = 0; i < BookingList->Count(); ++i)
        EXPECT_EQ(BookingList->Booking(i)->ExportedAt, 0);

    // A format without "jj" fails the same way.
    Form->edPnrFormat->setText("nnnn");
    // The second failure adds a second message naming "jj" and leaves no file behind.
    Dialogs->PathAnswers = {Folder + "out.csv"};
    Form->btnExportClick(Form->btnExport);
    ASSERT_EQ(Dialogs->MessageTexts().size(), 2u);
    EXPECT_NE(Dialogs->MessageTexts()[1].find("jj"), std::string::npos) << Dialogs->MessageTexts()[1];
    EXPECT_EQ(Archiv->RootNodeCount(), 0u);
    EXPECT_FALSE(FileExists(Folder + "out.csv"));
}

} // namespace

namespace {

TEST_F(BookingCommands, TheDeleteKeyOfTheViewAsksButNotFromACellEditor)
{
    Add(17, "P1/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 9, 0));
    Form->RefreshBookingTrees();
    guitest::ShowActive(*Form);
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    // The bookings view needs the focus and a marked booking for the Delete key to reach its
    // delete question, which is answered No.
    Buch->SetFocus();
    Buch->SetSelected(Buch->GetFirst(), true);
    Dialogs->MessageAnswers = {mrNo};
    QTest::keyClick(Buch, Qt::Key_Delete);
    EXPECT_EQ(Dialogs->MessageTexts(), (std::vector<std::string>{"Sollen die markierten Buchungen wirklich gelöscht werden?"}));

    // The text editor keeps the key for its own text.
    Buch->SetFocusedColumn(6);
    Buch->SetFocusedNode(Buch->GetFirst());
    ASSERT_TRUE(Buch->IsEditing());
    // Delete typed into the editor must not raise a second question or remove the booking.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(Dialogs->MessageTexts().size(), 1u);
    EXPECT_EQ(BookingList->Count(), 1);
    // The edit is cancelled and the deferred calls are run before the test ends.
    Buch->CancelEditNode();
    FlushDeferredCalls();
}

} // namespace
