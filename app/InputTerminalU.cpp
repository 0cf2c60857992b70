/*
 * Runs a modal terminal for typing project bookings by hand. The constructor lays out the fields
 * and hooks up their exit and click handlers. FormCreate loads the staff and cost-centre lists and
 * shows or hides the optional fields according to main-window settings. Each press of BitBtn1
 * validates the fields, builds a TzeProjektBuchung owned by FBookings and adds a tree node
 * pointing at it. BitBtn2 writes the count and every node into one booking file, then clears the
 * list and fields and closes with mrOk. BitBtn3 and the close box close with mrCancel, while
 * Escape is swallowed.
 */
#include "app/InputTerminalU.h"

#include "app/ProjektwaehlenU.h"
#include "app/TerminalCommon.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/MaskEdit.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using terminal::NewLabel;
using terminal::Place;
using terminal::SettingChecked;

namespace {

// The booking file's name for a moment and a counter (see the importer for the reading side).
std::string BookingFileName(TDateTime moment, int counter)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(moment, year, month, day, hour, minute, second, msec);
    // %2d pads with a space, not a zero: a month of 3 gives " 3". The counter is unpadded and
    // comes last, before the suffix.
    return Format("%s_%2d_%2d_%2d-%2d_%2d_%2d_%2d_%d%s", (ProgramFolder() + "manual_").c_str(), year, month, day,
                  hour, minute, second, msec, counter, terminal::BookingFileSuffix);
}

} // namespace

TInputTerminalForm::TInputTerminalForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("InputTerminalForm");
    setWindowTitle("InputTerminalForm");
    resize(670, 480);

    // Place names the new control, sets its geometry and returns it typed, so every field is
    // created and positioned in one line.
    Tree = Place(new TVirtualStringTree(this), "Tree", 6, 6, 657, 193);
    Tree->Header().SetOptions(Tree->Header().Options() | hoVisible);
    // The tree holds only pointers to bookings; each cell's text is asked for here and passed on
    // to TreeGetText.
    Tree->OnGetText = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                             std::string& CellText) { TreeGetText(Sender, Node, Column, TextType, CellText); };

    Tree->setAccessibleName(QString::fromUtf8("Erfasste Buchungen"));

    QLabel* employeeLabel = NewLabel(this, "Label1", "Mitarbeiter", 8, 212);
    ComboBox1 = Place(new TCustomComboBox(this), "ComboBox1", 8, 228, 250, 23);
    employeeLabel->setBuddy(ComboBox1);
    QLabel* projectLabel = NewLabel(this, "Label2", "Projekt", 8, 258);
    edProjektName = Place(new TCustomEdit(this), "edProjektName", 8, 274, 160, 23);
    projectLabel->setBuddy(edProjektName);
    edProjektName->setToolTip(QString::fromUtf8("Geben Sie die Projekt oder Auftragsnummer ein"));
    BitBtn4 = Place(new QPushButton(QString::fromUtf8("Projekt ..."), this), "BitBtn4", 172, 274, 86, 23);
    lbLohnart = NewLabel(this, "lbLohnart", "Lohnart", 280, 258);
    edLohnart = Place(new TCustomEdit(this), "edLohnart", 280, 274, 80, 23);
    lbLohnart->setBuddy(edLohnart);
    edLohnart->SetText("001");
    QLabel* dateLabel = NewLabel(this, "Label3", "Datum", 8, 304);
    DateEdit1 = Place(new TDateEdit(this), "DateEdit1", 8, 320, 120, 23);
    dateLabel->setBuddy(DateEdit1);
    DateEdit1->SetDefaultToday(true);
    DateEdit1->setToolTip(QString::fromUtf8("Datum der Tätigkeit"));
    lbKostenstelle = NewLabel(this, "lbKostenstelle", "Kostenstelle", 280, 304);
    edKostenstelle = Place(new TCustomComboBox(this), "edKostenstelle", 280, 320, 250, 23);
    lbKostenstelle->setBuddy(edKostenstelle);
    QLabel* startLabel = NewLabel(this, "Label4", "Beginn", 8, 350);
    edStart = Place(new TTimeEdit(this), "edStart", 8, 366, 100, 23);
    startLabel->setBuddy(edStart);
    edStart->setToolTip(QString::fromUtf8("Uhrzeit des Tätigkeitsbeginns"));
    QLabel* stopLabel = NewLabel(this, "Label5", "Ende", 120, 350);
    edStop = Place(new TTimeEdit(this), "edStop", 120, 366, 100, 23);
    stopLabel->setBuddy(edStop);
    edStop->setToolTip(QString::fromUtf8("Uhrzeit des Tätigkeitsendes"));
    lbBuchungstext = NewLabel(this, "lbBuchungstext", "Buchungstext", 8, 396);
    edBuchungsText = Place(new TCustomEdit(this), "edBuchungsText", 8, 412, 522, 23);
    lbBuchungstext->setBuddy(edBuchungsText);
    edBuchungsText->setToolTip(QString::fromUtf8("Hier können Sie einen Buchungstext eingeben"));
    edBuchungsText->SetText("manuelle Buchung");

    BitBtn1 = Place(new QPushButton(QString::fromUtf8("Übernehmen und Neueingabe"), this), "BitBtn1", 8, 446, 200, 27);
    BitBtn1->setDefault(true);
    BitBtn2 = Place(new QPushButton(QString::fromUtf8("Eingabe abschließen"), this), "BitBtn2", 216, 446, 160, 27);
    // The close caption comes from the shared button captions rather than a fixed text.
    BitBtn3 = Place(new QPushButton(QString::fromStdString(ButtonCaption(mbClose)), this), "BitBtn3", 384, 446, 100,
                    27);
    // A typed name or cost centre is checked as typed when the field is left.
    for (TCustomComboBox* combo : {ComboBox1, edKostenstelle})
        terminal::TakeTextAsTyped(combo);
    // Names each combo box's edit part after its label, the same way setBuddy ties the other
    // labels to their fields.
    terminal::NameEditPart(ComboBox1, employeeLabel);
    terminal::NameEditPart(edKostenstelle, lbKostenstelle);
    DateEdit1->Button()->setAccessibleName(QString::fromUtf8("Datum im Kalender wählen"));
    // The tab chain follows the layout from top to bottom, then runs along the buttons.
    setTabOrder(ComboBox1, edProjektName);
    setTabOrder(edProjektName, BitBtn4);
    setTabOrder(BitBtn4, edLohnart);
    setTabOrder(edLohnart, DateEdit1);
    setTabOrder(DateEdit1, edKostenstelle);
    setTabOrder(edKostenstelle, edStart);
    setTabOrder(edStart, edStop);
    setTabOrder(edStop, edBuchungsText);
    setTabOrder(edBuchungsText, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    // The list comes last: typing at once goes to the employee field.
    setTabOrder(BitBtn3, Tree);

    ComboBox1->OnExit = [this](QObject* Sender) { ComboBox1Exit(Sender); };
    edProjektName->OnExit = [this](QObject* Sender) { edProjektNameExit(Sender); };
    edKostenstelle->OnExit = [this](QObject* Sender) { edKostenstelleExit(Sender); };
    // Handlers that can fail run inside GuardedCall. The close button only ends the dialog with
    // mrCancel.
    connect(BitBtn1, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn1Click(BitBtn1); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn2Click(BitBtn2); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this]() { done(mrCancel); });
    connect(BitBtn4, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn4Click(BitBtn4); }); });

    // Runs last because it fills controls that must already exist.
    FormCreate(this);
}

TInputTerminalForm::~TInputTerminalForm()
{
    // The nodes point into FBookings.
    Tree->Clear();
}

void TInputTerminalForm::FormCreate(QObject*)
{
    // Takes its own copy of the staff list, or an empty list when there is none. Index lookups and
    // the personnel numbers read later both use this copy.
    FStaff = StaffList ? *StaffList : TStringList();
    ComboBox1->SetItemsText(terminal::ItemsText(FStaff));
    ComboBox1->SetText("");
    edKostenstelle->SetItemsText(terminal::ItemsText(CostCentreList));
    edKostenstelle->SetText("");

    DateEdit1->SetDate(Date());

    // Each optional field is shown or hidden together with its label, following a checkbox on the
    // main window.
    const bool costCentre = SettingChecked(&TVazerirurezid_Mainform::cbKostenstelleErfassen, true);
    edKostenstelle->setVisible(costCentre);
    lbKostenstelle->setVisible(costCentre);
    const bool text = SettingChecked(&TVazerirurezid_Mainform::cbBuchungstexterfassen, true);
    edBuchungsText->setVisible(text);
    lbBuchungstext->setVisible(text);
    const bool wageType = SettingChecked(&TVazerirurezid_Mainform::cbLohnarterfassen, true);
    edLohnart->setVisible(wageType);
    lbLohnart->setVisible(wageType);
}

bool TInputTerminalForm::Execute()
{
    ComboBox1->setFocus(Qt::OtherFocusReason);
    // Focus goes to the employee field first. Only mrCancel counts as cancelled: BitBtn2 ends with
    // mrOk, and BitBtn3, the close box and reject end with mrCancel.
    return ExecuteModalForm(*this, [this]() { return exec(); }) != mrCancel;
}

// Maps the close box to mrCancel so Execute reports a cancel.
void TInputTerminalForm::reject() { done(mrCancel); }

void TInputTerminalForm::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the terminal: only the close button and the close box do.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event stops QDialog from turning Escape into reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int TInputTerminalForm::StaffIndexOf(const std::string& text) const { return FStaff.IndexOf(text); }

// Empty text and an exact staff name are left alone. Any other text is handed to
// ResolvePersonnelNumber together with the staff list.
void TInputTerminalForm::ComboBox1Exit(QObject*)
{
    const std::string text = ComboBox1->Text();
    if (!text.empty() && StaffIndexOf(text) < 0)
        terminal::ResolvePersonnelNumber(ComboBox1, FStaff, text);
}

void TInputTerminalForm::edProjektNameExit(QObject*) { terminal::WarnOnProjectCode(edProjektName->Text()); }

void TInputTerminalForm::edKostenstelleExit(QObject*) { terminal::ResolveCostCentre(edKostenstelle); }

void TInputTerminalForm::BitBtn1Click(QObject*)
{
    // The checks run in a fixed order: employee, project, begin, end, then begin before end. The
    // first failure shows a message, focuses its field where there is one, and adds nothing.
    const int staff = StaffIndexOf(ComboBox1->Text());
    if (staff < 0) {
        MessageDlg("Bitte geben Sie eine gültige Personalnummer ein oder wählen aus der Liste", mtError, {mbOK}, 0);
        ComboBox1->setFocus();
        return;
    }
    // Without a main window the project check is skipped and any project text passes.
    const std::string message =
        Vazerirurezid_Mainform ? Vazerirurezid_Mainform->CheckProjectNumber(edProjektName->Text()) : std::string();
    if (!message.empty()) {
        MessageDlg(message, mtError, {mbOK}, 0);
        edProjektName->setFocus();
        return;
    }
    const TDateTime begin = edStart->Time();
    // A time of 0, which is also midnight, counts as not entered.
    if (!(begin > 0)) {
        MessageDlg("Bitte geben Sie eine gültige Uhrzeit bei Beginn ein!", mtError, {mbOK}, 0);
        edStart->setFocus();
        return;
    }
    const TDateTime end = edStop->Time();
    if (!(end > 0)) {
        MessageDlg("Bitte geben Sie eine gültige Uhrzeit bei Ende ein!", mtError, {mbOK}, 0);
        edStop->setFocus();
        return;
    }
    // The comparison is strict, so equal times are rejected, and so is an end past midnight that
    // reads earlier than the begin.
    if (!(begin < end)) {
        MessageDlg("Die Endezeit kann nicht kleiner sein als die Startzeit!", mtError, {mbCancel}, 0);
        return;
    }

    // Only the clock part of each time edit is used, added to the chosen day. Both moments
    // therefore fall on that date.
    const TDateTime day = DateOf(DateEdit1->Date());
    const TDateTime start = day + TimeOf(begin);
    const TDateTime stop = day + TimeOf(end);
    std::string text = edBuchungsText->Text();
    if (text.empty())
        text = "manuelle Buchung";
    std::string wageType = edLohnart->Text();
    // Pads with leading zeros to three characters, so "1" becomes "001". Longer texts stay
    // unchanged, and the padded text is shown back in the field.
    while (Utf8Length(wageType) < 3)
        wageType = "0" + wageType;
    edLohnart->SetText(wageType);
    // The booking code joins project and wage type with "$", for example project "4711" and wage
    // type "001" give "4711$001".
    const std::string code = edProjektName->Text() + "$" + wageType;

    // The staff entry's object value, cast to int32_t, is the personnel number kept with each name
    // in FStaff.
    auto booking = std::make_unique<TzeProjektBuchung>(static_cast<int32_t>(FStaff.Objects(staff)), "manual", code,
                                                       start, start, stop, text, edKostenstelle->Text());
    // The node stores the raw pointer. Moving the unique_ptr into FBookings keeps the object's
    // address, so the node stays valid until Tree->Clear.
    Tree->AddChild(nullptr, booking.get());
    FBookings.push_back(std::move(booking));

    edProjektName->SetText("");
    // The next booking starts where this one ended. The end is reset to 0, which BitBtn1 rejects
    // until a new end is typed.
    edStart->SetTime(edStop->Time());
    edStop->SetTime(0);
    edProjektName->setFocus();
}

void TInputTerminalForm::WriteBookingNodes(TQelWriteReader& Writer)
{
    // Every booking is added as a root node, so this walk visits exactly the RootNodeCount nodes
    // whose count precedes them in the file.
    for (PVirtualNode node = Tree->GetFirst(); node; node = Tree->GetNext(node))
        Writer.WriteObject(Tree->NodeData<TzeProjektBuchung>(node));
}

std::string TInputTerminalForm::WriteBookingFile(const std::function<void(TQelWriteReader&)>& write)
{
    // The moment is taken once, so the names tried differ only in the counter, which yields 0, 1,
    // 2 and so on on each call.
    const TDateTime moment = Now();
    int counter = 0;
    return terminal::WriteTerminalFile([&]() { return BookingFileName(moment, counter++); }, write);
}

void TInputTerminalForm::BitBtn2Click(QObject*)
{
    // A file that cannot be written is reported; the bookings stay on the form for another try.
    try {
        WriteBookingFile([this](TQelWriteReader& writer) {
            // The count is written before the bookings so a reader knows how many objects follow.
            writer.WriteInteger(static_cast<int32_t>(Tree->RootNodeCount()));
            WriteBookingNodes(writer);
        });
    } catch (const Exception& e) {
        MessageDlg(e.Message() + "\r\nDie Buchungen wurden nicht gespeichert. Sie stehen noch in der Liste und "
                                 "können mit \"Eingabe abschließen\" noch einmal gespeichert werden.",
                   mtError, {mbOK}, 0);
        return;
    }
    // The tree is cleared before FBookings because its nodes point into those bookings.
    Tree->Clear();
    FBookings.clear();

    ComboBox1->SetText("");
    edProjektName->SetText("");
    edLohnart->SetText("001");
    DateEdit1->SetDate(Date());
    // After saving, the begin field starts at the current time instead of the last end.
    edStart->SetTime(Time());
    edStop->SetTime(0);
    ComboBox1->setFocus();
    // Ends the modal loop with mrOk, so Execute returns true.
    done(mrOk);
}

void TInputTerminalForm::BitBtn4Click(QObject*)
{
    // The picker needs the main window's loaded documents; without them the button does nothing.
    if (!Vazerirurezid_Mainform || !Vazerirurezid_Mainform->FDocuments)
        return;
    TProjektwaehlenform picker(this);
    std::string text = edProjektName->Text();
    // The current project text is passed in and replaced only when the picker is confirmed.
    if (picker.Execute(text))
        edProjektName->SetText(text);
}

void TInputTerminalForm::TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                     TVSTTextType TextType, std::string& CellText)
{
    // Without a main window the cell text stays as the tree passed it.
    if (Vazerirurezid_Mainform)
        Vazerirurezid_Mainform->BuchTreeGetText(Sender, Node, Column, TextType, CellText);
}
