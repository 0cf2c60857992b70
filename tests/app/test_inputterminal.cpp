// The booking-entry terminal: checks of an entry, the bookings it makes and
// the booking file it writes.

#include "app/InputTerminalU.h"

#include "app/KeldoData.h"
#include "app/ProjektwaehlenU.h"

#include "tests/app/TerminalTestSupport.h"
#include "tests/common/SaveHook.h"

#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/MaskEdit.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cerrno>

using terminaltest::TerminalTest;

namespace {

// Fixture that builds a fresh terminal form for each test on top of the shared terminal setup. The
// form is created after the base SetUp and destroyed before the base TearDown, so it only ever
// exists while the base fixture's state is in place.
class InputTerminal : public TerminalTest {
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        // The form is built after the base SetUp because the form reads the master data and
        // settings while it is being constructed. The optional-fields test relies on this when it
        // switches settings off before building its own form.
        form = std::make_unique<TInputTerminalForm>();
    }
    void TearDown() override
    {
        // Resetting the form first means it is destroyed before the base fixture's teardown runs.
        form.reset();
        TerminalTest::TearDown();
    }

    // A complete, valid entry.
    void FillEntry(const std::string& employee = "Anna Berg", const std::string& project = "P0012/15")
    {
        // Each value passes every check that BitBtn1Click makes: an employee from the list and a
        // project code the tests treat as valid. The begin time of 8:00 is before the end time of
        // 9:30. The date is 13 March, one day before the form's default date, so the tests can
        // tell a typed date from the default.
        form->ComboBox1->SetText(employee);
        form->edProjektName->SetText(project);
        form->DateEdit1->SetDate(EncodeDate(2025, 3, 13));
        form->edStart->SetTime(EncodeTime(8, 0, 0, 0));
        form->edStop->SetTime(EncodeTime(9, 30, 0, 0));
    }

    TzeProjektBuchung* Booking(int index)
    {
        // GetNext walks the nodes in tree order, so index 0 gives the first node, 1 the next, and
        // so on.
        PVirtualNode n = form->Tree->GetFirst();
        while (n && index-- > 0)
            n = form->Tree->GetNext(n);
        return form->Tree->NodeData<TzeProjektBuchung>(n);
    }

    std::unique_ptr<TInputTerminalForm> form;
};

} // namespace

// The form starts with an empty employee field, wage type "001" and text "manuelle Buchung". The
// date defaults to 14 March and the begin time is 0, which the take-over check treats as no time.
TEST_F(InputTerminal, StartsWithTheMasterDataAndTheDefaults)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "InputTerminalForm");
    EXPECT_EQ(form->ComboBox1->Items(), (std::vector<std::string>{"Anna Berg", "Bernd Cramer", "Ärmel Öz"}));
    EXPECT_EQ(form->ComboBox1->Text(), "");
    EXPECT_EQ(form->edKostenstelle->Items(), (std::vector<std::string>{"Büro", "Lager"}));
    EXPECT_EQ(form->edLohnart->Text(), "001");
    EXPECT_EQ(form->edBuchungsText->Text(), "manuelle Buchung");
    EXPECT_EQ(form->DateEdit1->Date(), EncodeDate(2025, 3, 14));
    EXPECT_EQ(form->edStart->Time(), 0.0);
    EXPECT_EQ(form->BitBtn1->text().toStdString(), "Übernehmen und Neueingabe");
    EXPECT_TRUE(form->BitBtn1->isDefault());
    EXPECT_EQ(form->BitBtn2->text().toStdString(), "Eingabe abschließen");
    EXPECT_EQ(form->BitBtn4->text().toStdString(), "Projekt ...");
    EXPECT_FALSE(form->edLohnart->isHidden());
    EXPECT_FALSE(form->lbKostenstelle->isHidden());
}

TEST_F(InputTerminal, OptionalFieldsFollowTheSettingsAndStillCount)
{
    // These settings are cleared before the local form is built, so it hides the fields while it
    // is being constructed. The fixture's form was built earlier and is not affected.
    Main->cbLohnarterfassen->setChecked(false);
    Main->cbKostenstelleErfassen->setChecked(false);
    Main->cbBuchungstexterfassen->setChecked(false);
    TInputTerminalForm hidden;
    EXPECT_TRUE(hidden.edLohnart->isHidden());
    EXPECT_TRUE(hidden.lbLohnart->isHidden());
    EXPECT_TRUE(hidden.edKostenstelle->isHidden());
    EXPECT_TRUE(hidden.lbKostenstelle->isHidden());
    EXPECT_TRUE(hidden.edBuchungsText->isHidden());
    EXPECT_TRUE(hidden.lbBuchungstext->isHidden());

    // The hidden fields still feed the booking. The default wage type 001 is appended to the code,
    // the cost centre typed into the hidden field is kept, and the default text is used.
    hidden.ComboBox1->SetText("Anna Berg");
    hidden.edProjektName->SetText("P0012/15");
    hidden.edKostenstelle->SetText("Lager");
    hidden.edStart->SetTime(EncodeTime(8, 0, 0, 0));
    hidden.edStop->SetTime(EncodeTime(9, 0, 0, 0));
    // The handler is called directly with a null sender, as in every test here.
    hidden.BitBtn1Click(nullptr);
    PVirtualNode n = hidden.Tree->GetFirst();
    ASSERT_NE(n, nullptr);
    auto* b = hidden.Tree->NodeData<TzeProjektBuchung>(n);
    // The booking's code joins the project and the wage type with '$'.
    EXPECT_EQ(b->ProjectCode, "P0012/15$001");
    EXPECT_EQ(b->Kostenstelle, "Lager");
    EXPECT_EQ(b->Text, "manuelle Buchung");
}

TEST_F(InputTerminal, EmployeeFieldTakesANameOrAPersonnelNumber)
{
    // Each case lists the typed text, the field text after leaving it, and the expected warning,
    // where empty means no dialog. A name stays exactly as typed, in any case. A personnel number
    // that is found is replaced by the name, so 4711 becomes Anna Berg. A non-numeric entry such
    // as 47x1 and an unknown number such as 999 stay in the field and raise different warnings.
    const struct {
        std::string typed, after, message;
    } cases[] = {
        {"", "", ""},
        {"anna berg", "anna berg", ""},
        {"ärmel öz", "ärmel öz", ""},
        {"4711", "Anna Berg", ""},
        {"47x1", "47x1", "Dies ist keine gültige Personalnummer!"},
        {"999", "999", "Diese Personalnummer wurde nicht gefunden!"},
    };
    for (const auto& c : cases) {
        // A new scripted dialog set for each case keeps the messages of one case out of the next.
        TScriptedDialogs dialogs;
        form->ComboBox1->SetText(c.typed);
        form->ComboBox1Exit(nullptr);
        EXPECT_EQ(form->ComboBox1->Text(), c.after) << c.typed;
        const std::vector<std::string> expected = c.message.empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{c.message};
        EXPECT_EQ(dialogs.MessageTexts(), expected) << c.typed;
        for (const TDialogRecord& r : dialogs.Shown)
            EXPECT_EQ(r.Type, mtWarning);
    }
}

TEST_F(InputTerminal, CostCentreFieldTakesANameOrAPaddedNumber)
{
    // A cost-centre name stays as typed, even in capitals. A four-digit number is replaced by its
    // name: 0012 becomes Lager and 0007 becomes Büro. The same number without leading zeros, 12,
    // is refused, as is the unknown 0099, and both texts are left in the field.
    const struct {
        std::string typed, after;
        bool refused;
    } cases[] = {
        {"", "", false},
        {"LAGER", "LAGER", false},
        {"0012", "Lager", false},
        {"0007", "Büro", false},
        {"12", "12", true},
        {"0099", "0099", true},
    };
    for (const auto& c : cases) {
        TScriptedDialogs dialogs;
        form->edKostenstelle->SetText(c.typed);
        form->edKostenstelleExit(nullptr);
        EXPECT_EQ(form->edKostenstelle->Text(), c.after) << c.typed;
        EXPECT_EQ(dialogs.MessageTexts().size(), c.refused ? 1u : 0u) << c.typed;
        if (c.refused) {
            EXPECT_EQ(dialogs.MessageTexts()[0], "Die angegebene Kostenstelle ist nicht vorhanden!");
        }
    }
}

TEST_F(InputTerminal, ProjectFieldShowsTheCheckOfTheMainWindow)
{
    // The expected message comes from Main->CheckProjectNumber itself, so this test fixes no rule
    // about which codes are valid. The form only has to show that message. An empty field is never
    // checked and shows nothing.
    for (const std::string code : {"", "P0012/15", "X12", "P12a4/13"}) {
        TScriptedDialogs dialogs;
        form->edProjektName->SetText(code);
        form->edProjektNameExit(nullptr);
        const std::string message = code.empty() ? std::string() : Main->CheckProjectNumber(code);
        const std::vector<std::string> expected = message.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{message};
        EXPECT_EQ(dialogs.MessageTexts(), expected) << code;
    }
}

TEST_F(InputTerminal, TakeOverRefusesAnIncompleteEntryWithTheFirstFault)
{
    // The form is shown and active so that focusWidget reports where a refusal moves the focus.
    terminaltest::ShowActive(*form);
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
        TMsgDlgButtons buttons;
        QWidget* focus;
    };
    // Each case spoils exactly one field of a valid entry, and only the first fault is reported.
    // The first four faults show an OK button and put the focus on the faulty field. The
    // time-order faults show a Cancel button and leave the focus on BitBtn3, where the loop put
    // it. Equal times are refused just like an end before the begin.
    const Case cases[] = {
        {"no employee", [&] { form->ComboBox1->SetText("Niemand"); },
         "Bitte geben Sie eine gültige Personalnummer ein oder wählen aus der Liste", {mbOK}, form->ComboBox1},
        {"no begin", [&] { form->edStart->SetText(""); }, "Bitte geben Sie eine gültige Uhrzeit bei Beginn ein!",
         {mbOK}, form->edStart},
        {"begin at midnight", [&] { form->edStart->SetTime(0); },
         "Bitte geben Sie eine gültige Uhrzeit bei Beginn ein!", {mbOK}, form->edStart},
        {"no end", [&] { form->edStop->SetTime(0); }, "Bitte geben Sie eine gültige Uhrzeit bei Ende ein!", {mbOK},
         form->edStop},
        {"equal times", [&] { form->edStop->SetTime(EncodeTime(8, 0, 0, 0)); },
         "Die Endezeit kann nicht kleiner sein als die Startzeit!", {mbCancel}, form->BitBtn3},
        {"end before begin", [&] { form->edStop->SetTime(EncodeTime(7, 59, 59, 0)); },
         "Die Endezeit kann nicht kleiner sein als die Startzeit!", {mbCancel}, form->BitBtn3},
    };
    for (const Case& c : cases) {
        // FillEntry rewrites every field, so only the field spoiled in this case is wrong.
        FillEntry();
        c.spoil();
        // The focus is parked on BitBtn3 so that a refusal which does not move the focus shows up
        // as BitBtn3 staying focused.
        form->BitBtn3->setFocus();
        TScriptedDialogs dialogs;
        form->BitBtn1Click(nullptr);
        ASSERT_EQ(dialogs.Shown.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.Shown[0].Text, c.message) << c.name;
        EXPECT_EQ(dialogs.Shown[0].Type, mtError) << c.name;
        EXPECT_EQ(dialogs.Shown[0].Buttons, c.buttons) << c.name;
        EXPECT_EQ(form->focusWidget(), c.focus) << c.name;
        // A refused entry adds no node.
        EXPECT_EQ(form->Tree->RootNodeCount(), 0u) << c.name;
    }

    // A refused project code shows the main window's message.
    FillEntry("Anna Berg", "X12");
    const std::string message = Main->CheckProjectNumber("X12");
    TScriptedDialogs dialogs;
    form->BitBtn1Click(nullptr);
    // The checks apply only if the main window refuses X12, because this test does not decide
    // whether that code is valid.
    if (!message.empty()) {
        EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{message});
        EXPECT_EQ(form->focusWidget(), form->edProjektName);
        EXPECT_EQ(form->Tree->RootNodeCount(), 0u);
    }
}

TEST_F(InputTerminal, TakeOverAddsTheBookingAndPreparesTheNext)
{
    terminaltest::ShowActive(*form);
    // The lower-case name is still matched to personnel number 4711 when the booking is made.
    FillEntry("anna berg");
    // A short wage type is padded to three digits, so "5" becomes "005" both in the field and in
    // the code "P0012/15$005".
    form->edLohnart->SetText("5");
    form->edKostenstelle->SetText("Lager");
    // An empty booking text falls back to "manuelle Buchung".
    form->edBuchungsText->SetText("");
    TScriptedDialogs dialogs;
    form->BitBtn1Click(nullptr);
    EXPECT_EQ(dialogs.Shown.size(), 0u);
    ASSERT_EQ(form->Tree->RootNodeCount(), 1u);
    TzeProjektBuchung* b = Booking(0);
    EXPECT_EQ(b->Personalnummer, 4711);
    EXPECT_EQ(b->ScannerId, "manual");
    EXPECT_EQ(b->ProjectCode, "P0012/15$005");
    // The recorded start and the start both join the date from DateEdit1 with the begin time: 13
    // March plus 8:00.
    EXPECT_EQ(b->RecordedStart, EncodeDateTime(2025, 3, 13, 8, 0, 0, 0));
    EXPECT_EQ(b->Start, EncodeDateTime(2025, 3, 13, 8, 0, 0, 0));
    EXPECT_EQ(b->Ende, EncodeDateTime(2025, 3, 13, 9, 30, 0, 0));
    EXPECT_EQ(b->Text, "manuelle Buchung");
    EXPECT_EQ(b->Kostenstelle, "Lager");

    // After a take-over the project field is cleared and the end is cleared to zeros. The next
    // begin becomes the last end, 9:30, and the focus goes to the project field. The employee as
    // typed and the date stay, ready for the next booking of the same person and day.
    EXPECT_EQ(form->edLohnart->Text(), "005");
    EXPECT_EQ(form->edProjektName->Text(), "");
    EXPECT_EQ(form->edStart->Time(), EncodeTime(9, 30, 0, 0));
    EXPECT_EQ(form->edStop->EditText(), "00:00:00");
    EXPECT_EQ(form->focusWidget(), form->edProjektName);
    EXPECT_EQ(form->ComboBox1->Text(), "anna berg");
    EXPECT_EQ(form->DateEdit1->Date(), EncodeDate(2025, 3, 13));

    // A wage type of three or more characters stays as typed.
    form->edProjektName->SetText("A0001/14");
    // The begin time is not set here, so the second booking begins at the carried-over 9:30.
    form->edStop->SetTime(EncodeTime(11, 0, 0, 0));
    form->edLohnart->SetText("1234");
    form->edBuchungsText->SetText("Montage");
    form->BitBtn1Click(nullptr);
    ASSERT_EQ(form->Tree->RootNodeCount(), 2u);
    EXPECT_EQ(Booking(1)->ProjectCode, "A0001/14$1234");
    EXPECT_EQ(Booking(1)->Start, EncodeDateTime(2025, 3, 13, 9, 30, 0, 0));
    EXPECT_EQ(Booking(1)->Text, "Montage");
}

TEST_F(InputTerminal, TheListShowsTheBookingsViewsText)
{
    FillEntry();
    form->BitBtn1Click(nullptr);
    PVirtualNode n = form->Tree->GetFirst();
    ASSERT_NE(n, nullptr);
    // The "unset" value makes sure the comparison is against text that BuchTreeGetText actually
    // wrote. The form's list must show, for column -1, the same text that the main window's
    // callback gives for that node.
    std::string viaMain = "unset";
    Main->BuchTreeGetText(form->Tree, n, -1, ttNormal, viaMain);
    EXPECT_EQ(form->Tree->Text(n, -1), viaMain);
}

TEST_F(InputTerminal, FinishingWritesTheBookingFileAndResetsTheForm)
{
    terminaltest::ShowActive(*form);
    FillEntry();
    form->BitBtn1Click(nullptr);
    form->edProjektName->SetText("A0002/15");
    form->edStart->SetTime(EncodeTime(10, 0, 0, 0));
    form->edStop->SetTime(EncodeTime(12, 15, 0, 0));
    form->BitBtn1Click(nullptr);
    ASSERT_EQ(form->Tree->RootNodeCount(), 2u);
    // The cost centre and the text are set after both take-overs to show that they survive the
    // reset after finishing.
    form->edKostenstelle->SetText("Büro");
    form->edBuchungsText->SetText("Wartung");

    // A file of the first name exists already: the counter moves on.
    const std::string first = "manual__2025_ 3_14- 9_ 5_ 7_123_0.mbn";
    // A one-byte file already sits under the counter-0 name. The writer moves on to counter 1 and
    // leaves that file untouched.
    testsupport::WriteFileBytes(Folder + first, {0x01});
    TScriptedDialogs dialogs;
    form->BitBtn2Click(nullptr);
    EXPECT_EQ(dialogs.Shown.size(), 0u);
    EXPECT_EQ(form->result(), mrOk);
    // The name is "manual", then the same date and time the reset form shows (14 March, 9:05:07),
    // then a counter that avoids existing files.
    EXPECT_EQ(FilesLike("*.mbn"), (std::vector<std::string>{first, "manual__2025_ 3_14- 9_ 5_ 7_123_1.mbn"}));
    // A successful write leaves no .bsy marker behind.
    EXPECT_EQ(FilesLike("*.bsy"), std::vector<std::string>{});

    const std::string path = Folder + "manual__2025_ 3_14- 9_ 5_ 7_123_1.mbn";
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // The file begins with the booking count, 2, as a four-byte little-endian integer.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), testsupport::Hex("02 00 00 00"));
    {
        // The file is read back as the count followed by the bookings in list order.
        TQelWriteReader reader(new TFileStream(path, fmOpenRead), true);
        EXPECT_EQ(reader.ReadInteger(), 2);
        std::unique_ptr<TQelPersistent> a(reader.ReadObject());
        std::unique_ptr<TQelPersistent> b(reader.ReadObject());
        auto* ba = dynamic_cast<TzeProjektBuchung*>(a.get());
        auto* bb = dynamic_cast<TzeProjektBuchung*>(b.get());
        ASSERT_NE(ba, nullptr);
        ASSERT_NE(bb, nullptr);
        EXPECT_EQ(ba->ProjectCode, "P0012/15$001");
        EXPECT_EQ(ba->Personalnummer, 4711);
        EXPECT_EQ(bb->ProjectCode, "A0002/15$001");
        EXPECT_EQ(bb->Start, EncodeDateTime(2025, 3, 13, 10, 0, 0, 0));
        EXPECT_EQ(bb->Ende, EncodeDateTime(2025, 3, 13, 12, 15, 0, 0));
        // Reading ends exactly at the end of the file, so nothing follows the two objects.
        EXPECT_EQ(reader.Stream->Position(), reader.Stream->Size());
    }

    // After a successful finish the list, employee and project are cleared, and the wage type and
    // date return to their defaults. The begin time is set to the current time 9:05:07 and the end
    // to 0. The cost centre and the text keep their values.
    EXPECT_EQ(form->Tree->RootNodeCount(), 0u);
    EXPECT_EQ(form->ComboBox1->Text(), "");
    EXPECT_EQ(form->edProjektName->Text(), "");
    EXPECT_EQ(form->edLohnart->Text(), "001");
    EXPECT_EQ(form->DateEdit1->Date(), EncodeDate(2025, 3, 14));
    EXPECT_EQ(form->edStart->Time(), EncodeTime(9, 5, 7, 0));
    EXPECT_EQ(form->edStop->Time(), 0.0);
    EXPECT_EQ(form->edKostenstelle->Text(), "Büro");
    EXPECT_EQ(form->edBuchungsText->Text(), "Wartung");
}

TEST_F(InputTerminal, FinishingAnEmptyListWritesTheCountZero)
{
    // Even an empty list produces a file. It holds the count 0 and nothing after it.
    form->BitBtn2Click(nullptr);
    const std::string name = "manual__2025_ 3_14- 9_ 5_ 7_123_0.mbn";
    // The pattern *.mbn* would also match a leftover .mbn.bsy marker, so a single match shows that
    // no marker remains.
    EXPECT_EQ(FilesLike("*.mbn*"), std::vector<std::string>{name});
    EXPECT_EQ(testsupport::ReadFileBytes(Folder + name), testsupport::Hex("00 00 00 00"));
}

TEST_F(InputTerminal, AFileThatCannotBeWrittenIsNamedWithItsCauseAndKeepsTheBookings)
{
    const std::string name = "manual__2025_ 3_14- 9_ 5_ 7_123_0.mbn";
    // Every failure message ends with this text after a CRLF.
    const std::string kept = "\r\nDie Buchungen wurden nicht gespeichert. Sie stehen noch in der Liste und können "
                             "mit \"Eingabe abschließen\" noch einmal gespeichert werden.";
    // A full disk, a write error of the device, and a program folder below a
    // file, where not even the marker can be made.
    struct Case {
        const char* what;
        int error;
        std::string folder;
        std::string text;
    } cases[] = {
        {"full", ENOSPC, Folder,
         "Die Datei \"" + Folder + name + "\" konnte nicht gespeichert werden: Auf dem Datenträger ist nicht "
         "genügend Speicherplatz." + kept},
        {"device", EIO, Folder,
         "Die Datei \"" + Folder + name + "\" konnte nicht gespeichert werden: Beim Zugriff auf den Datenträger ist "
         "ein Ein-/Ausgabefehler aufgetreten." + kept},
        {"below a file", 0, Folder + "blocker/sub/",
         "Die Datei \"" + Folder + "blocker/sub/" + name + ".bsy\" konnte nicht gespeichert werden: Ein Teil des "
         "Pfades ist kein Ordner." + kept},
    };
    // A plain file named "blocker" makes Folder + "blocker/sub/" an impossible folder, so even the
    // .bsy marker cannot be created. That is why the third message names the marker path.
    testsupport::WriteFileBytes(Folder + "blocker", {0x01});
    FillEntry();
    form->BitBtn1Click(nullptr);
    for (const Case& c : cases) {
        std::vector<testsupport::SaveRule> rules;
        // For the disk cases, a save-hook rule makes writes to .mbn files in Folder fail with the
        // given errno. The third case needs no rule because its path already fails.
        if (c.error)
            rules.push_back({.Path = Folder + "*.mbn", .FailAfter = 2, .ErrorCode = c.error});
        testsupport::TSaveHookScope hook(rules);
        SetProgramFolder(c.folder);
        TScriptedDialogs dialogs;
        form->BitBtn2Click(nullptr);
        ASSERT_EQ(dialogs.Shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.Shown[0].Type, mtError) << c.what;
        EXPECT_EQ(dialogs.Shown[0].Text, c.text) << c.what;
        // A failed write keeps the form open with its booking and employee, so the same list can
        // be saved again.
        EXPECT_NE(form->result(), mrOk) << c.what;
        EXPECT_EQ(form->Tree->RootNodeCount(), 1u) << c.what;
        EXPECT_EQ(form->ComboBox1->Text(), "Anna Berg") << c.what;
        // Neither the half-written file nor its marker is left.
        EXPECT_EQ(FilesLike("*.mbn*"), std::vector<std::string>{}) << c.what;
    }

    // Once the folder takes files again the same bookings go out.
    SetProgramFolder(Folder);
    form->BitBtn2Click(nullptr);
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(FilesLike("*.mbn").size(), 1u);
}

TEST_F(InputTerminal, TerminalsFinishingAtOnceKeepEveryBookingInAFileOfItsOwn)
{
    // One clock for both: in every round they build the same names.
    const int rounds = 100;
    const TDateTime start = EncodeDateTime(2025, 3, 13, 8, 0, 0, 0);
    // All writers run together for the given number of rounds. Each booking is numbered 1000 *
    // writer + round, so writer 2 in round 5 writes 2005 and every booking can be traced to its
    // writer and round.
    terminaltest::WriteAtOnce(rounds, [&](int writer, int round) {
        TzeProjektBuchung booking(1000 * writer + round, "manual", "P0012/15$001", start, start, start + 1.0 / 24,
                                  "", "");
        // WriteBookingFile is called without a form. The callback writes the contents: a count
        // followed by the objects, the same layout BitBtn2Click produces.
        TInputTerminalForm::WriteBookingFile([&](TQelWriteReader& w) {
            w.WriteInteger(1);
            w.WriteObject(&booking);
        });
    });

    std::vector<int32_t> numbers;
    // Each file must hold exactly one whole booking. The sorted numbers must equal the full set
    // that was written, so no booking was lost or overwritten, even though the writers build the
    // same names.
    for (const std::string& name : FilesLike("*.mbn")) {
        TQelWriteReader reader(new TFileStream(Folder + name, fmOpenRead), true);
        EXPECT_EQ(reader.ReadInteger(), 1) << name;
        std::unique_ptr<TQelPersistent> object(reader.ReadObject());
        auto* booking = dynamic_cast<TzeProjektBuchung*>(object.get());
        ASSERT_NE(booking, nullptr) << name;
        EXPECT_EQ(reader.Stream->Position(), reader.Stream->Size()) << name;
        numbers.push_back(booking->Personalnummer);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, terminaltest::NumbersWrittenAtOnce(rounds));
    EXPECT_EQ(FilesLike("*.bsy"), std::vector<std::string>{});
}

TEST_F(InputTerminal, AMarkerThatCannotBeDeletedIsReportedAndTheBookingsAreInTheFile)
{
    const TDateTime start = EncodeDateTime(2025, 3, 13, 8, 0, 0, 0);
    // With this booking type in the list, finishing runs into a marker that cannot be deleted.
    terminaltest::TMarkerStuck<TzeProjektBuchung> booking(4711, "manual", "P0012/15$001", start, start,
                                                          start + 1.0 / 24, "", "");
    form->Tree->AddChild(nullptr, &booking);
    TScriptedDialogs dialogs;
    form->BitBtn2Click(nullptr);

    const std::string path = Folder + "manual__2025_ 3_14- 9_ 5_ 7_123_0.mbn";
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Type, mtError);
    // The message names the marker, which is the file path plus ".bsy", and the data file that
    // already holds the entry.
    EXPECT_EQ(dialogs.Shown[0].Text, "Die Sperrdatei \"" + path + ".bsy\" konnte nicht gelöscht werden. Der Eintrag ist in \"" +
                                         path + "\" gespeichert, wird aber erst in einigen Minuten eingelesen.");
    // The bookings went out: the form is done with them.
    EXPECT_EQ(form->result(), mrOk);
    // The list is emptied because the file was written, even though the marker stayed.
    EXPECT_EQ(form->Tree->RootNodeCount(), 0u);
    TQelWriteReader reader(new TFileStream(path, fmOpenRead), true);
    EXPECT_EQ(reader.ReadInteger(), 1);
    std::unique_ptr<TQelPersistent> object(reader.ReadObject());
    auto* read = dynamic_cast<TzeProjektBuchung*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Personalnummer, 4711);
}

TEST_F(InputTerminal, ExecuteIsFalseOnlyWhenClosed)
{
    TScriptedDialogs dialogs;
    // Each FormAnswers entry plays one modal showing of the form. The first one finishes the entry
    // with BitBtn2, so Execute returns true. The second closes with BitBtn3, so Execute returns
    // false.
    dialogs.FormAnswers.push_back([](QWidget& w) {
        auto& f = static_cast<TInputTerminalForm&>(w);
        f.BitBtn2->click();
        return f.result();
    });
    dialogs.FormAnswers.push_back([](QWidget& w) {
        auto& f = static_cast<TInputTerminalForm&>(w);
        // An employee is typed before closing to show that closing writes nothing, even with an
        // entry in progress.
        f.ComboBox1->SetText("Anna Berg");
        f.BitBtn3->click();
        return f.result();
    });
    EXPECT_TRUE(form->Execute());
    EXPECT_FALSE(form->Execute());
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    // The shown record's text is the window title of the form.
    EXPECT_EQ(dialogs.Shown[0].Text, "InputTerminalForm");
    // Closing writes nothing: only the first showing left a file.
    EXPECT_EQ(FilesLike("*.mbn").size(), 1u);
}

TEST_F(InputTerminal, ProjectPickerWaitsForTheDocumentList)
{
    // While the main window has no document list, the picker button opens no dialog and leaves the
    // project field unchanged.
    ASSERT_EQ(Main->FDocuments, nullptr);
    TScriptedDialogs dialogs;
    form->edProjektName->SetText("P1");
    form->BitBtn4Click(nullptr);
    EXPECT_EQ(dialogs.Shown.size(), 0u);
    EXPECT_EQ(form->edProjektName->Text(), "P1");
}

TEST_F(InputTerminal, ProjectPickerHandsBackTheChosenProjectNumber)
{
    // The list holds one document. The first picker showing is cancelled and leaves "P1" in place.
    // The second focuses the document and confirms, and the field takes the project number
    // "P1234/13", not the document's first value "PN01234".
    TKeldoDocList docs;
    docs.AddSorted(new TKeldoDoc("PN01234", "P1234/13", "Dach decken", "Kunde A"));
    Main->FDocuments = &docs;
    TScriptedDialogs dialogs;
    dialogs.FormAnswers.push_back([](QWidget&) { return int(mrCancel); });
    dialogs.FormAnswers.push_back([](QWidget& w) {
        auto& picker = static_cast<TProjektwaehlenform&>(w);
        picker.Tree->SetFocusedNode(picker.Tree->GetFirst());
        return int(mrOk);
    });
    form->edProjektName->SetText("P1");
    form->BitBtn4Click(nullptr);
    EXPECT_EQ(form->edProjektName->Text(), "P1");
    form->BitBtn4Click(nullptr);
    EXPECT_EQ(form->edProjektName->Text(), "P1234/13");
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Projektwaehlenform");
}

TEST_F(InputTerminal, TypingAtOnceGoesToTheEmployeeField)
{
    // When Execute shows the form, the first widget to receive the focus must be the employee
    // combo box.
    EXPECT_TRUE(terminaltest::FirstFocusIs([&] { form->Execute(); }, form->ComboBox1));
}
