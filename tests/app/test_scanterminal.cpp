// The scan terminal: key routing of a keyboard barcode reader, the checks of
// the fields, the scans it makes and the scan files it writes.

#include "app/ManualScanU.h"

#include "app/KeldoData.h"
#include "app/ProjektwaehlenU.h"

#include "tests/app/TerminalTestSupport.h"
#include "tests/common/SaveHook.h"

#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

using terminaltest::Press;
using terminaltest::TerminalTest;
using terminaltest::TypeCode;

namespace {

// Each test drives a terminal form whose Execute is answered by a scripted dialog, with the tick
// count and the scan folder under the fixture's control.
class ScanTerminal : public TerminalTest {
protected:
    void TearDown() override
    {
        // The form is destroyed before the base teardown runs, while the fixture's environment
        // still exists.
        form.reset();
        TerminalTest::TearDown();
    }

    // The form as Execute prepares it, shown and active; body runs while it is "open".
    void Run(const std::function<void(TManualScanForm&)>& body)
    {
        // The form is made once and reused by later Run calls in the same test. Resetting form, as
        // one test does, gives a fresh one.
        if (!form)
            form = std::make_unique<TManualScanForm>();
        TScriptedDialogs dialogs;
        // Execute shows the form through the dialog layer, and this scripted answer runs in its
        // place. It makes the form active with focus in the employee field, processes pending
        // events, runs body, hides the form and returns its result as Execute's.
        dialogs.FormAnswers.push_back([&](QWidget& w) {
            auto& f = static_cast<TManualScanForm&>(w);
            terminaltest::ShowActive(f);
            f.cbPersonal->setFocus();
            QApplication::processEvents();
            body(f);
            f.hide();
            return f.result();
        });
        Result = form->Execute();
        // Only messages shown during this Run are gathered. Messages outside Run need a
        // TScriptedDialogs of their own.
        Messages = dialogs.MessageTexts();
    }

    // The tick count moves on, as between two scans of the reader.
    void Later(uint64_t ms = 1000)
    {
        // Tick accumulates from 100000, so Later() followed by Later(499) puts the clock at
        // 101499.
        Tick += ms;
        SetFixedTickCount(Tick);
    }

    std::vector<TzeManualScan*> Scans()
    {
        std::vector<TzeManualScan*> out;
        // Reads each node's scan in view order, to check what OK added.
        for (PVirtualNode n = form->Tree->GetFirst(); n; n = form->Tree->GetNext(n))
            out.push_back(form->Tree->NodeData<TzeManualScan>(n));
        return out;
    }

    std::unique_ptr<TManualScanForm> form;
    bool Result = false;
    std::vector<std::string> Messages;
    // The tick count the tests start from, advanced by Later.
    uint64_t Tick = 100000;
};

// Reads what a field shows: a combo box's current text, a line edit's text, or an empty string for
// any other widget.
std::string TextOf(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    return {};
}

} // namespace

TEST_F(ScanTerminal, ExecutePreparesTheListsAndTheClock)
{
    // With cost types switched off, Execute hides the cost type field and its label. The lists
    // come from the test data and the date label from the fixed clock.
    Main->cbKostenarterfassen->setChecked(false);
    Run([](TManualScanForm& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Manuelle Scanerfassung");
        EXPECT_EQ(f.cbPersonal->Items(), (std::vector<std::string>{"Anna Berg", "Bernd Cramer", "Ärmel Öz"}));
        EXPECT_EQ(f.edKostenstelle->Items(), (std::vector<std::string>{"Büro", "Lager"}));
        EXPECT_EQ(f.edKostenart->Items(), (std::vector<std::string>{"Arbeitszeit", "Fahrzeit", "Rüstzeit"}));
        EXPECT_EQ(f.lbDateTime->text().toStdString(), "Fr, 14.03.2025 09:05:07");
        EXPECT_EQ(f.FLastKey, 13);
        // The last-letter tick lies 500 ms before the starting tick, so a letter right after
        // opening already counts as coming after a pause.
        EXPECT_EQ(f.FLastLetterTick, 100000u - 500u);
        EXPECT_TRUE(f.edKostenart->isHidden());
        EXPECT_TRUE(f.lbKostenart->isHidden());
        EXPECT_FALSE(f.edKostenstelle->isHidden());
        EXPECT_FALSE(f.BitBtn4->isHidden());
        EXPECT_EQ(f.cbPersonal->Style(), csDropDown);
        EXPECT_TRUE(f.Label7->isHidden());
        EXPECT_FALSE(f.Keytimer.Enabled());
        // BitBtn1 closes without a scan, so Execute returns false. The tree's five columns are
        // checked after the form is closed.
        f.BitBtn1->click();
    });
    EXPECT_FALSE(Result);
    ASSERT_EQ(form->Tree->Header().Columns().Count(), 5);
    EXPECT_EQ(form->Tree->Header().Columns()[3].Text(), "Datum / Zeit");
}

TEST_F(ScanTerminal, WithoutDropDownsThereIsNoPickerAndNoListButton)
{
    // Without drop-downs, the combos become simple edits and the project picker button is hidden.
    Main->cbTreeDropdown->setChecked(false);
    Run([](TManualScanForm& f) {
        EXPECT_TRUE(f.BitBtn4->isHidden());
        EXPECT_EQ(f.cbPersonal->Style(), csSimple);
        EXPECT_EQ(f.edKostenstelle->Style(), csSimple);
        EXPECT_EQ(f.edKostenart->Style(), csSimple);
    });
}

TEST_F(ScanTerminal, ABadgeAndAProjectFromTheReaderMakeAScanFile)
{
    Run([&](TManualScanForm& f) {
        f.edBuchungstext->SetText("Montage");
        // After Shift the M is routed: the employee field is emptied and takes the rest.
        f.cbPersonal->SetText("alt");
        // TypeCode sends a whole code as reader input, key by key.
        TypeCode(f, "M4711$007");
        EXPECT_EQ(TextOf(f.cbPersonal), "4711$007");
        EXPECT_EQ(f.focusWidget(), f.cbPersonal);
        // Return leaves the employee field. Its exit looks up 4711 as Anna Berg and keeps what
        // follows the $ as extra text.
        Press(f, Qt::Key_Return, "\r");
        EXPECT_EQ(f.focusWidget(), f.edProjekt);
        EXPECT_EQ(TextOf(f.cbPersonal), "Anna Berg");
        EXPECT_EQ(f.FExtraText, "007");

        // The routed P goes to the project field. The cost type is then typed as its item index 2.
        TypeCode(f, "P0012/15");
        EXPECT_EQ(TextOf(f.edProjekt), "P0012/15");
        f.edKostenart->SetText("2");
        Press(f, Qt::Key_Return, "\r");
        // A routed O confirms the entry like OK, without any message.
        TypeCode(f, "O");
    });
    EXPECT_EQ(Messages, std::vector<std::string>{});
    const std::vector<TzeManualScan*> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    // The saved scan holds the employee number, not the name shown in the field.
    EXPECT_EQ(scans[0]->Personalnummer, 4711);
    // Cost type 2 by its index (number 40), then the badge's extra text.
    EXPECT_EQ(scans[0]->ProjectCode, "P0012/15###040$007");
    EXPECT_EQ(scans[0]->Kostenstelle, "");
    // The time comes from the fixed clock, including its 123 ms.
    EXPECT_EQ(scans[0]->Time, EncodeDateTime(2025, 3, 14, 9, 5, 7, 123));
    EXPECT_EQ(scans[0]->Text, "Montage");
    EXPECT_EQ(form->Tree->Text(form->Tree->GetFirst(), 1), "P0012/15###040$007");

    // Exactly one file is written, named MS plus a drawn number plus .scn, with no .bsy marker
    // left beside it. Reading it back gives the same scan.
    EXPECT_EQ(FilesLike("*.bsy"), std::vector<std::string>{});
    const std::vector<std::string> files = FilesLike("MS*");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(0, 2), "MS");
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".scn");
    auto objects = terminaltest::ReadObjects(Folder + files[0], 1);
    auto* read = dynamic_cast<TzeManualScan*>(objects[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ProjectCode, "P0012/15###040$007");
    EXPECT_EQ(read->Personalnummer, 4711);

    // The entry fields are emptied, the booking text stays.
    EXPECT_EQ(form->cbPersonal->Text(), "");
    EXPECT_EQ(form->edProjekt->Text(), "");
    EXPECT_EQ(form->edKostenart->Text(), "");
    EXPECT_EQ(form->edBuchungstext->Text(), "Montage");
    EXPECT_EQ(form->FExtraText, "007");
    // OK sets 16, then the routed key that ran it counts as consumed.
    EXPECT_EQ(form->FLastKey, 0);
}

TEST_F(ScanTerminal, RoutingLettersOutsideAScanStartAreTyped)
{
    Run([&](TManualScanForm& f) {
        // Right after opening a lone M (no Shift) is routed.
        Press(f, Qt::Key_M, "m");
        EXPECT_EQ(TextOf(f.cbPersonal), "");
        // The routed key is consumed, so FLastKey drops to 0 and the field stays empty.
        EXPECT_EQ(f.FLastKey, 0);
        // Now letters go to the field.
        Press(f, Qt::Key_M, "m");
        Press(f, Qt::Key_A, "a");
        EXPECT_EQ(TextOf(f.cbPersonal), "ma");
        // Cost centre at a scan start; keypad keys route like their letters.
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        Press(f, Qt::Key_Plus, "+", Qt::KeypadModifier);
        EXPECT_EQ(f.focusWidget(), f.edKostenstelle);
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        // Keypad 1 after Shift moves to the project field and leaves "a" there. Keypad 5 then
        // replaces that with "e".
        Press(f, Qt::Key_1, "1", Qt::KeypadModifier);
        EXPECT_EQ(f.focusWidget(), f.edProjekt);
        EXPECT_EQ(TextOf(f.edProjekt), "a");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        Press(f, Qt::Key_5, "5", Qt::KeypadModifier);
        EXPECT_EQ(TextOf(f.edProjekt), "e");
        // A character after Shift that has no key code of its own ends the scan start.
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        Press(f, Qt::Key_Dollar, "$", Qt::ShiftModifier);
        // This m comes after the ended scan start, so it is typed, not routed.
        Press(f, Qt::Key_M, "m");
        EXPECT_EQ(TextOf(f.edProjekt), "e$m");
        EXPECT_EQ(f.focusWidget(), f.edProjekt);
    });
}

TEST_F(ScanTerminal, ReturnMovesOnOnceAndNotFromAButton)
{
    Run([&](TManualScanForm& f) {
        // A lone a right after opening is routed to the project field.
        Press(f, Qt::Key_A, "a");
        EXPECT_EQ(f.focusWidget(), f.edProjekt);
        // Return moves on to the picker button. Back in the project field, a second Return leaves
        // the focus where it is.
        Press(f, Qt::Key_Return, "\r");
        EXPECT_EQ(f.focusWidget(), f.BitBtn4);
        f.edProjekt->setFocus();
        Press(f, Qt::Key_Return, "\r");
        EXPECT_EQ(f.focusWidget(), f.edProjekt);
        f.btnOk->setFocus();
        // FLastKey is cleared first, so it is the button itself, not a repeated Return, that keeps
        // the focus on OK.
        f.FLastKey = 0;
        Press(f, Qt::Key_Return, "\r");
        EXPECT_EQ(f.focusWidget(), f.btnOk);
    });
}

TEST_F(ScanTerminal, EndCodeGoesToOkAndConfirmsInTimeMode)
{
    Main->cbTimeScanStart->setChecked(true);
    Run([&](TManualScanForm& f) {
        // The tick moves 1000 ms past opening, so E counts as a letter after a pause. In time mode
        // it fills the project and jumps to OK.
        Later();
        f.cbPersonal->SetText("Bernd Cramer");
        Press(f, Qt::Key_E, "E", Qt::ShiftModifier);
        EXPECT_EQ(TextOf(f.edProjekt), "E");
        EXPECT_EQ(f.focusWidget(), f.btnOk);
        // The check of the key-down that follows starts the automatic OK.
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        EXPECT_TRUE(f.Keytimer.Enabled());
        // The automatic OK waits 200 ms. Calling the timer handler directly stands for it firing:
        // the timer stops and the scan is saved with Bernd Cramer's number 12.
        EXPECT_EQ(f.Keytimer.Interval(), 200u);
        f.KeytimerTimer(nullptr);
        EXPECT_FALSE(f.Keytimer.Enabled());
    });
    const std::vector<TzeManualScan*> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]->ProjectCode, "E");
    EXPECT_EQ(scans[0]->Personalnummer, 12);
}

TEST_F(ScanTerminal, InTimeModeOnlyALetterAfterAPauseIsRouted)
{
    Main->cbTimeScanStart->setChecked(true);
    Run([&](TManualScanForm& f) {
        // Tick 100001 is 501 ms past the last-letter tick of 99500.
        Later(1);
        Press(f, Qt::Key_P, "P", Qt::ShiftModifier); // first letter after opening: routed
        EXPECT_EQ(TextOf(f.edProjekt), "P");
        Later(499);
        Press(f, Qt::Key_A, "A", Qt::ShiftModifier); // less than 500 ms on: typed
        EXPECT_EQ(TextOf(f.edProjekt), "PA");
        Later(1);
        Press(f, Qt::Key_A, "A", Qt::ShiftModifier); // exactly 500 ms after the routed letter: typed
        EXPECT_EQ(TextOf(f.edProjekt), "PAA");
        // This A comes 501 ms after the routed P but only 1 ms after the previous A. The pause is
        // counted from the last routed letter, not the last key, so the A is routed and replaces
        // the text.
        Later(1);
        Press(f, Qt::Key_A, "A", Qt::ShiftModifier);
        EXPECT_EQ(TextOf(f.edProjekt), "A");
    });
}

TEST_F(ScanTerminal, AutomaticConfirmationNeedsEveryShownFieldOrAComingScan)
{
    Main->cbTimeScanStart->setChecked(true);
    // The coming scan code that the automatic confirmation checks the project against.
    Main->edKommenScan->setText("A9999/99");
    Run([&](TManualScanForm& f) {
        f.cbPersonal->SetText("Anna Berg");
        f.edProjekt->SetText("P0012/15");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        EXPECT_FALSE(f.Keytimer.Enabled()); // cost centre, booking text and cost type are empty
        f.edKostenstelle->SetText("Lager");
        f.edBuchungstext->SetText("x");
        f.edKostenart->SetText("Fahrzeit");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        // With every shown field filled, the key-down check starts the automatic OK.
        EXPECT_TRUE(f.Keytimer.Enabled());
        f.edKostenart->SetText("");
        // A project equal to the coming scan code makes up for the now empty cost type.
        f.edProjekt->SetText("A9999/99");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        EXPECT_TRUE(f.Keytimer.Enabled());
        f.StopKeyTimer();
    });
    Main->cbTimeScanStart->setChecked(false);
    form.reset();
    Run([&](TManualScanForm& f) {
        f.cbPersonal->SetText("Anna Berg");
        f.edProjekt->SetText("E");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        EXPECT_FALSE(f.Keytimer.Enabled()); // nothing confirms on its own outside time mode
    });
}

TEST_F(ScanTerminal, HiddenCostCentreTakesNoFocus)
{
    // With the cost centre not captured, a routed K is consumed without moving focus, and the text
    // set in the hidden field just before ends up empty.
    Main->cbKostenstelleErfassen->setChecked(false);
    Run([&](TManualScanForm& f) {
        f.edKostenstelle->SetText("Lager");
        Press(f, Qt::Key_Shift, {}, Qt::ShiftModifier);
        Press(f, Qt::Key_K, "K", Qt::ShiftModifier);
        EXPECT_EQ(f.FLastKey, 0);
        EXPECT_EQ(f.focusWidget(), f.cbPersonal);
        EXPECT_EQ(TextOf(f.edKostenstelle), "");
    });
}

TEST_F(ScanTerminal, OkRefusesAnInvalidEntrySilently)
{
    Run([&](TManualScanForm& f) {
        // An unknown employee blocks OK without a message and leaves the field as typed.
        f.cbPersonal->SetText("Niemand");
        f.edProjekt->SetText("P0012/15");
        f.btnOkClick(nullptr);
        EXPECT_EQ(TextOf(f.cbPersonal), "Niemand");
        // Whether X12 passes depends on the main form's project check, asked beforehand. An empty
        // answer means accepted, and one node is added.
        const std::string refused = Main->CheckProjectNumber("X12");
        f.cbPersonal->SetText("Anna Berg");
        f.edProjekt->SetText("X12");
        f.btnOkClick(nullptr);
        if (refused.empty())
            EXPECT_EQ(f.Tree->RootNodeCount(), 1u);
        else
            EXPECT_EQ(f.Tree->RootNodeCount(), 0u);
    });
    EXPECT_EQ(Messages, std::vector<std::string>{});
}

TEST_F(ScanTerminal, CostTypeAndExtraTextOnlyForProjectAndOrderCodes)
{
    // Cost types resolve by name, ignoring case, or by item index: "Fahrzeit" gives 003,
    // "rüstzeit" 040 and index 0 gives 001. "-1" adds no cost part but keeps the extra text, and
    // "E" takes neither.
    const struct {
        std::string project, costType, extra, code;
    } cases[] = {
        {"P0012/15", "Fahrzeit", "", "P0012/15###003"},
        {"a0012/15", "rüstzeit", "9", "a0012/15###040$9"},
        {"P0012/15", "0", "", "P0012/15###001"},
        {"P0012/15", "3", "", "P0012/15"},  // no item 3, no name "3"
        {"P0012/15", "-1", "x", "P0012/15$x"},
        {"E", "Fahrzeit", "007", "E"},
    };
    Run([&](TManualScanForm& f) {
        for (const auto& c : cases) {
            f.cbPersonal->SetText("Anna Berg");
            f.edProjekt->SetText(c.project);
            f.edKostenart->SetText(c.costType);
            f.FExtraText = c.extra;
            // Each OK saves one scan and a file of its own, and leaves FLastKey at 16.
            f.btnOkClick(nullptr);
        }
    });
    std::vector<std::string> codes;
    for (TzeManualScan* s : Scans())
        codes.push_back(s->ProjectCode);
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.code);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(form->FLastKey, 16);
    EXPECT_EQ(FilesLike("*.scn").size(), std::size(cases));
    EXPECT_EQ(FilesLike("*.bsy").size(), 0u);
}

TEST_F(ScanTerminal, ExitHandlersLookUpAndWarn)
{
    form = std::make_unique<TManualScanForm>();
    TManualScanForm& f = *form;
    // Each case types into one field, calls its exit handler directly, and checks the text left
    // and any warning. Cost centre "0012" resolves to Lager while "12" is refused. Here "3" finds
    // Fahrzeit by number, unlike OK, where "3" as an index finds nothing.
    const struct {
        TCustomComboBox* field;
        void (TManualScanForm::*exit)(QObject*);
        std::string typed, after, message;
    } cases[] = {
        {f.cbPersonal, &TManualScanForm::cbPersonalExit, "4711", "Anna Berg", ""},
        {f.cbPersonal, &TManualScanForm::cbPersonalExit, "BERND CRAMER$12", "BERND CRAMER", ""},
        {f.cbPersonal, &TManualScanForm::cbPersonalExit, "47x1", "47x1", "Dies ist keine gültige Personalnummer!"},
        {f.cbPersonal, &TManualScanForm::cbPersonalExit, "999$1", "999", "Diese Personalnummer wurde nicht gefunden!"},
        {f.edKostenstelle, &TManualScanForm::edKostenstelleExit, "0012", "Lager", ""},
        {f.edKostenstelle, &TManualScanForm::edKostenstelleExit, "12", "12",
         "Die angegebene Kostenstelle ist nicht vorhanden!"},
        {f.edKostenart, &TManualScanForm::edKostenartExit, "3", "Fahrzeit", ""},
        {f.edKostenart, &TManualScanForm::edKostenartExit, "040", "Rüstzeit", ""},
        {f.edKostenart, &TManualScanForm::edKostenartExit, "FAHRZEIT", "FAHRZEIT", ""},
        {f.edKostenart, &TManualScanForm::edKostenartExit, "5", "5", "Die angegebene Kostenart ist nicht vorhanden!"},
    };
    TScriptedDialogs staff; // Execute's lists: the staff copy is taken there
    staff.FormAnswers.push_back([](QWidget&) { return mrCancel; });
    f.Execute();
    for (const auto& c : cases) {
        // A new scripted dialog for each case collects only that case's warnings.
        TScriptedDialogs dialogs;
        c.field->SetText(c.typed);
        (f.*c.exit)(nullptr);
        EXPECT_EQ(c.field->Text(), c.after) << c.typed;
        const std::vector<std::string> expected = c.message.empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{c.message};
        EXPECT_EQ(dialogs.MessageTexts(), expected) << c.typed;
    }
    // "999$1" is refused as not found, yet its extra text "1" is still kept, and it is the last
    // employee case.
    EXPECT_EQ(f.FExtraText, "1");
    // Leaving the employee field empty keeps the extra text.
    f.cbPersonal->SetText("");
    f.cbPersonalExit(nullptr);
    EXPECT_EQ(f.FExtraText, "1");
}

TEST_F(ScanTerminal, AScanFileThatCannotBeWrittenIsNamedWithItsCauseAndKeepsTheEntry)
{
    // Every failure message ends with this note that the entry stays in the fields for another OK.
    const std::string kept = "\r\nDer Scan wurde nicht gespeichert. Er steht noch in den Feldern und kann mit "
                             "\"OK\" noch einmal gespeichert werden.";
    // A one-byte file named blocker, so no folder path beneath it can exist.
    testsupport::WriteFileBytes(Folder + "blocker", {0x01});
    Run([&](TManualScanForm& f) {
        f.cbPersonal->SetText("Anna Berg");
        f.edProjekt->SetText("P0012/15");
        f.edKostenstelle->SetText("Büro");
        {
            // A full disk.
            testsupport::TSaveHookScope full({{.Path = Folder + "MS*.scn", .FailAfter = 3, .ErrorCode = ENOSPC}});
            // Under the hook, writes to MS*.scn fail with ENOSPC, and the message names that
            // cause.
            f.btnOkClick(nullptr);
        }
        // A program folder below a file: not even the marker can be made.
        SetProgramFolder(Folder + "blocker/sub/");
        f.btnOkClick(nullptr);
        // Neither failure adds a node or clears the fields.
        EXPECT_EQ(f.Tree->RootNodeCount(), 0u);
        EXPECT_EQ(TextOf(f.cbPersonal), "Anna Berg");
        EXPECT_EQ(TextOf(f.edProjekt), "P0012/15");
        EXPECT_EQ(TextOf(f.edKostenstelle), "Büro");
        EXPECT_EQ(FilesLike("MS*"), std::vector<std::string>{});
        SetProgramFolder(Folder);
        // Back in the real folder, the same entry saves.
        f.btnOkClick(nullptr);
        EXPECT_EQ(f.Tree->RootNodeCount(), 1u);
    });
    ASSERT_EQ(Messages.size(), 2u);
    // The file's number is drawn: compare around it.
    const auto expectAround = [](const std::string& text, const std::string& before, const std::string& after) {
        EXPECT_EQ(text.substr(0, before.size()), before) << text;
        ASSERT_GE(text.size(), before.size() + after.size()) << text;
        EXPECT_EQ(text.substr(text.size() - after.size()), after) << text;
        // What lies between prefix and suffix must be a nonempty run of digits.
        const std::string number = text.substr(before.size(), text.size() - before.size() - after.size());
        EXPECT_FALSE(number.empty());
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
    };
    expectAround(Messages[0], "Die Datei \"" + Folder + "MS",
                 ".scn\" konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend Speicherplatz." + kept);
    // The second message names the .scn.bsy marker, which is made before the scan file and here
    // already fails.
    expectAround(Messages[1], "Die Datei \"" + Folder + "blocker/sub/MS",
                 ".scn.bsy\" konnte nicht gespeichert werden: Ein Teil des Pfades ist kein Ordner." + kept);
    // After both failures and the final save, exactly one scan file exists and no marker is left.
    EXPECT_EQ(FilesLike("*.scn").size(), 1u);
    EXPECT_EQ(FilesLike("*.bsy").size(), 0u);
}

TEST_F(ScanTerminal, ProjectPickerWaitsForTheDocumentList)
{
    Run([&](TManualScanForm& f) {
        // Without a document list on the main form, the picker button leaves the project as typed
        // and shows nothing.
        f.edProjekt->SetText("P1");
        f.BitBtn4Click(nullptr);
        EXPECT_EQ(TextOf(f.edProjekt), "P1");
    });
    EXPECT_EQ(Messages, std::vector<std::string>{});
}

TEST_F(ScanTerminal, ProjectPickerFillsTheProjectAndMovesToTheCostCentre)
{
    TKeldoDocList docs;
    docs.AddSorted(new TKeldoDoc("PN01234", "P1234/13", "Dach decken", "Kunde A"));
    // The main form's document list points at this local list holding one document.
    Main->FDocuments = &docs;
    Run([&](TManualScanForm& f) {
        TScriptedDialogs picks;
        // The scripted picker focuses its first row and answers OK.
        picks.FormAnswers.push_back([](QWidget& w) {
            auto& picker = static_cast<TProjektwaehlenform&>(w);
            picker.Tree->SetFocusedNode(picker.Tree->GetFirst());
            return int(mrOk);
        });
        f.FLastKey = 0;
        f.BitBtn4Click(nullptr);
        // Picking fills in the project number, moves focus to the cost centre and sets FLastKey to
        // 16.
        EXPECT_EQ(TextOf(f.edProjekt), "P1234/13");
        EXPECT_EQ(f.focusWidget(), f.edKostenstelle);
        EXPECT_EQ(f.FLastKey, 16);
        // Cancelled: nothing changes.
        f.FLastKey = 0;
        f.edProjekt->SetText("P1");
        f.BitBtn4Click(nullptr);
        EXPECT_EQ(TextOf(f.edProjekt), "P1");
        EXPECT_EQ(f.FLastKey, 0);
    });
}

TEST_F(ScanTerminal, TerminalsStartedInTheSameTickKeepEveryScanInAFileOfItsOwn)
{
    // Both seed their numbers from the same tick count, so they draw the same ones.
    form = std::make_unique<TManualScanForm>();
    TManualScanForm second;
    {
        TScriptedDialogs dialogs;
        for (int i = 0; i < 2; ++i)
            dialogs.FormAnswers.push_back([](QWidget&) { return static_cast<int>(mrCancel); });
        // Both forms are executed and cancelled so that each one is prepared.
        form->Execute();
        second.Execute();
    }
    TManualScanForm* forms[] = {form.get(), &second};
    const int rounds = 100;
    const TDateTime time = EncodeDateTime(2025, 3, 14, 8, 0, 0, 0);
    // Both writers run 100 rounds. Each scan's number, 1000 times the writer plus the round, shows
    // who wrote it and in which round.
    terminaltest::WriteAtOnce(rounds, [&](int writer, int round) {
        forms[writer]->WriteScanFile(TzeManualScan(1000 * writer + round, "P0012/15", "", time, ""));
    });

    std::vector<int32_t> numbers;
    for (const std::string& name : FilesLike("MS*.scn")) {
        TQelWriteReader reader(new TFileStream(Folder + name, fmOpenRead), true);
        std::unique_ptr<TQelPersistent> object(reader.ReadObject());
        auto* scan = dynamic_cast<TzeManualScan*>(object.get());
        ASSERT_NE(scan, nullptr) << name;
        // Each file must hold exactly one scan and nothing after it.
        EXPECT_EQ(reader.Stream->Position(), reader.Stream->Size()) << name;
        numbers.push_back(scan->Personalnummer);
    }
    std::sort(numbers.begin(), numbers.end());
    // The sorted numbers must equal all the numbers written, so no scan was lost or overwritten.
    EXPECT_EQ(numbers, terminaltest::NumbersWrittenAtOnce(rounds));
    EXPECT_EQ(FilesLike("*.bsy"), std::vector<std::string>{});
}

TEST_F(ScanTerminal, AMarkerThatCannotBeDeletedIsReportedAndTheScanIsInTheFile)
{
    form = std::make_unique<TManualScanForm>();
    terminaltest::TMarkerStuck<TzeManualScan> scan(4711, "P0012/15", "", EncodeDateTime(2025, 3, 14, 8, 0, 0, 0), "");
    TScriptedDialogs dialogs;
    // The scan is written with a marker that cannot be deleted. The warning names both marker and
    // file, and the scan can still be read from the file.
    const std::string path = form->WriteScanFile(scan);
    EXPECT_EQ(dialogs.MessageTexts(),
              std::vector<std::string>{"Die Sperrdatei \"" + path + ".bsy\" konnte nicht gelöscht werden. Der Eintrag ist in \"" +
                                       path + "\" gespeichert, wird aber erst in einigen Minuten eingelesen."});
    auto objects = terminaltest::ReadObjects(path, 1);
    auto* read = dynamic_cast<TzeManualScan*>(objects[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Personalnummer, 4711);
}

TEST_F(ScanTerminal, TypingAtOnceGoesToTheEmployeeField)
{
    form = std::make_unique<TManualScanForm>();
    // Keys typed right after Execute starts must land in the employee field.
    EXPECT_TRUE(terminaltest::FirstFocusIs([&] { form->Execute(); }, form->cbPersonal));
}
