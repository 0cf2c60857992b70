/*
 * Dialog for entering scans by hand or with a keyboard-style reader. An app-wide event filter
 * hands each key first to FormKeyDown, which detects the start of a scan and sends its first
 * letter to a field or to OK. In time mode it also arms Keytimer, which confirms the entry after a
 * pause. btnOkClick builds a TzeManualScan from the fields and writes it as a scan file. It then
 * lists the scan in the tree, which points into FScans, and clears the fields for the next entry.
 * Execute must run before use, since it fills the lists and seeds the file-number generator.
 */
#include "app/ManualScanU.h"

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

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using terminal::NewLabel;
using terminal::Place;
using terminal::SettingChecked;

namespace {

// The simple style of the combo boxes: an edit field without drop-down button.
void SetSimpleStyle(TCustomComboBox* combo, bool simple) { combo->SetStyle(simple ? csSimple : csDropDown); }

} // namespace

TManualScanForm::TManualScanForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("ManualScanForm");
    setWindowTitle(QString::fromUtf8("Manuelle Scanerfassung"));
    resize(860, 330);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName("Splitter1");
    layout->addWidget(Splitter1);

    GroupBox1 = new QGroupBox(QString::fromUtf8(" Bereits erfasste Scans "), Splitter1);
    GroupBox1->setObjectName("GroupBox1");
    auto* boxLayout = new QVBoxLayout(GroupBox1);
    Tree = new TVirtualStringTree(GroupBox1);
    Tree->setObjectName("Tree");
    Tree->setAccessibleName(QString::fromUtf8("Bereits erfasste Scans"));
    boxLayout->addWidget(Tree);
    // The position in this array is the column index TreeGetText passes to the scan's GetText.
    const struct {
        const char* title;
        int width;
    } columns[] = {{"Mitarbeiter", 200}, {"Projekt", 200}, {"Kostenstelle", 150}, {"Datum / Zeit", 150},
                   {"Buchungstext", 150}};
    for (const auto& c : columns) {
        TVirtualTreeColumn& column = Tree->Header().Columns().Add();
        column.SetText(c.title);
        column.SetWidth(c.width);
    }
    Tree->Header().SetOptions(Tree->Header().Options() | hoVisible);
    Tree->SetTreeOptions(Tree->TreeOptions() | toMultiSelect);
    Tree->OnGetText = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                             std::string& CellText) { TreeGetText(Sender, Node, Column, TextType, CellText); };

    Panel1 = new TPanel(Splitter1);
    Panel1->setObjectName("Panel1");
    Panel1->setMinimumHeight(200);
    Splitter1->addWidget(GroupBox1);
    Splitter1->addWidget(Panel1);
    Splitter1->setSizes({97, 233});

    QLabel* employeeLabel = NewLabel(Panel1, "Label1", "Mitarbeiter", 8, 8);
    cbPersonal = Place(new TCustomComboBox(Panel1), "cbPersonal", 8, 24, 250, 23);
    employeeLabel->setBuddy(cbPersonal);
    QLabel* projectLabel = NewLabel(Panel1, "Label2", "Projekt", 8, 54);
    edProjekt = Place(new TCustomEdit(Panel1), "edProjekt", 8, 70, 160, 23);
    projectLabel->setBuddy(edProjekt);
    BitBtn4 = Place(new QPushButton(QString::fromUtf8("Projekt ..."), Panel1), "BitBtn4", 172, 70, 86, 23);
    lbKostenstelle = NewLabel(Panel1, "lbKostenstelle", "Kostenstelle", 280, 8);
    edKostenstelle = Place(new TCustomComboBox(Panel1), "edKostenstelle", 280, 24, 250, 23);
    lbKostenstelle->setBuddy(edKostenstelle);
    lbBuchungstext = NewLabel(Panel1, "lbBuchungstext", "Buchungstext", 280, 54);
    edBuchungstext = Place(new TCustomEdit(Panel1), "edBuchungstext", 280, 70, 250, 23);
    lbBuchungstext->setBuddy(edBuchungstext);
    lbKostenart = NewLabel(Panel1, "lbKostenart", "Kostenart", 552, 8);
    edKostenart = Place(new TCustomComboBox(Panel1), "edKostenart", 552, 24, 250, 23);
    lbKostenart->setBuddy(edKostenart);
    Label4 = NewLabel(Panel1, "Label4", "Datum / Uhrzeit", 8, 104);
    lbDateTime = NewLabel(Panel1, "lbDateTime", "", 8, 120);
    lbDateTime->setMinimumWidth(250);
    btnOk = Place(new QPushButton(QString::fromUtf8("OK"), Panel1), "btnOk", 8, 156, 100, 27);
    BitBtn1 = Place(new QPushButton(QString::fromUtf8("Schließen"), Panel1), "BitBtn1", 116, 156, 100, 27);
    Label7 = NewLabel(Panel1, "Label7", "Label7", 552, 120);
    Label7->hide();
    for (TCustomComboBox* combo : {cbPersonal, edKostenstelle, edKostenart})
        terminal::TakeTextAsTyped(combo); // the reader's text stays as typed
    terminal::NameEditPart(cbPersonal, employeeLabel);
    terminal::NameEditPart(edKostenstelle, lbKostenstelle);
    terminal::NameEditPart(edKostenart, lbKostenart);
    setTabOrder(cbPersonal, edProjekt);
    setTabOrder(edProjekt, BitBtn4);
    setTabOrder(BitBtn4, edKostenstelle);
    setTabOrder(edKostenstelle, edBuchungstext);
    setTabOrder(edBuchungstext, edKostenart);
    setTabOrder(edKostenart, btnOk);
    setTabOrder(btnOk, BitBtn1);
    // The list comes last: typing at once goes to the employee field.
    setTabOrder(BitBtn1, Tree);

    cbPersonal->OnExit = [this](QObject* Sender) { cbPersonalExit(Sender); };
    edProjekt->OnExit = [this](QObject* Sender) { edProjektExit(Sender); };
    edKostenstelle->OnExit = [this](QObject* Sender) { edKostenstelleExit(Sender); };
    edKostenart->OnExit = [this](QObject* Sender) { edKostenartExit(Sender); };
    connect(btnOk, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { btnOkClick(btnOk); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this]() { done(mrCancel); });
    connect(BitBtn4, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn4Click(BitBtn4); }); });

    // Refreshes the date and time label once a second.
    Timer1.SetInterval(1000);
    Timer1.SetOnTimer([this]() { GuardedCall([this]() { Timer1Timer(nullptr); }); });
    Keytimer.SetEnabled(false);
    // Off until StartKeyTimer arms it. Every key-down stops it first, so it fires only after 200
    // ms with no key, then confirms the entry.
    Keytimer.SetInterval(200);
    Keytimer.SetOnTimer([this]() { GuardedCall([this]() { KeytimerTimer(nullptr); }); });

    // Key preview: the form sees every key-down first, whatever control has the focus.
    qApp->installEventFilter(this);
    // Runs after every widget exists, because it shows or hides fields and their labels.
    FormCreate(this);
}

TManualScanForm::~TManualScanForm()
{
    // The filter is app-wide, so it must go before the form dies, or later key events would reach
    // a destroyed object.
    qApp->removeEventFilter(this);
    Keytimer.SetEnabled(false);
    Timer1.SetEnabled(false);
    // The members are destroyed before the QDialog base deletes the child Tree, so FScans is freed
    // while the tree still exists; clearing first leaves no node pointing at a freed scan.
    Tree->Clear(); // the nodes point into FScans
}

void TManualScanForm::FormCreate(QObject*)
{
    // A hidden field is skipped by the empty-field check in FormKeyDown and never takes focus from
    // the K letter or the picker.
    const bool costCentre = SettingChecked(&TVazerirurezid_Mainform::cbKostenstelleErfassen, true);
    edKostenstelle->setVisible(costCentre);
    lbKostenstelle->setVisible(costCentre);
    const bool text = SettingChecked(&TVazerirurezid_Mainform::cbBuchungstexterfassen, true);
    edBuchungstext->setVisible(text);
    lbBuchungstext->setVisible(text);
    const bool costType = SettingChecked(&TVazerirurezid_Mainform::cbKostenarterfassen, true);
    edKostenart->setVisible(costType);
    lbKostenart->setVisible(costType);
}

bool TManualScanForm::Execute()
{
    // A fresh seed for each showing; the generator only draws scan-file numbers.
    FRandom.seed(GetTickCount());

    // FStaff is a copy that stays empty when there is no staff list, and its index order matches
    // the combo items.
    FStaff = StaffList ? *StaffList : TStringList();
    cbPersonal->SetItemsText(terminal::ItemsText(FStaff));
    edKostenstelle->SetItemsText(terminal::ItemsText(CostCentreList));
    edKostenart->SetItemsText(terminal::ItemsText(CostTypeList));

    // With drop-downs off, the combos become plain edit fields and the project picker button is
    // hidden.
    const bool dropDown = SettingChecked(&TVazerirurezid_Mainform::cbTreeDropdown, true);
    BitBtn4->setVisible(dropDown);
    for (TCustomComboBox* combo : {cbPersonal, edKostenstelle, edKostenart})
        SetSimpleStyle(combo, !dropDown);

    // Return as the last key makes the first key a scan start in non-time mode. Setting the last
    // letter 500 ms back does the same in time mode for any key a millisecond or more later.
    FLastKey = VK_RETURN;
    FLastLetterTick = GetTickCount64() - 500;
    // Fills the label at once instead of after the first second.
    Timer1Timer(nullptr);
    cbPersonal->setFocus(Qt::OtherFocusReason);
    return ExecuteModalForm(*this, [this]() { return exec(); }) == mrOk;
}

// The close box and any other reject end as Cancel, so Execute returns false.
void TManualScanForm::reject() { done(mrCancel); }

void TManualScanForm::keyPressEvent(QKeyEvent* event)
{
    // Return and Escape reach the form only when no control took them; they neither confirm nor close.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TManualScanForm::eventFilter(QObject* watched, QEvent* event)
{
    // Other events, and keys while the form is hidden, pass on untouched.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QDialog::eventFilter(watched, event);
    // Only the first delivery of a key to this form, not its way up the parents.
    QWidget* target = focusWidget() ? focusWidget() : this;
    // The filter sees a key again at every parent it travels up to. Only the delivery to the
    // focused widget of this window counts, so each key is handled once and keys of other windows
    // such as the picker are ignored.
    if (watched != target || target->window() != this)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A key without a virtual-key number of its own ("$" and the like) still
    // counts as a key-down: it ends a scan start as any other character does.
    const Word pressed = VirtualKeyOf(*key);
    Word code = pressed;
    bool consumed = false;
    GuardedCall([&]() {
        FormKeyDown(this, code, ShiftStateOf(*key));
        // Consumed only when FormKeyDown zeroed a nonzero code. Returning true keeps the key from
        // the focused control, so a routed letter is not typed where the focus was.
        consumed = pressed != 0 && code == 0;
    });
    return consumed;
}

void TManualScanForm::FormKeyDown(QObject*, Word& Key, TShiftState)
{
    // Stopped on every key, then rearmed at the end only if the entry looks complete.
    StopKeyTimer();
    const uint64_t now = GetTickCount64();
    const bool timeMode = SettingChecked(&TVazerirurezid_Mainform::cbTimeScanStart, false);
    // In time mode the gap is measured from the last routed letter, not from the last key.
    // Otherwise a scan starts after Return or Shift.
    const bool scanStart = timeMode ? static_cast<int64_t>(now - FLastLetterTick) > 500
                                    : FLastKey == VK_RETURN || FLastKey == VK_SHIFT;
    if (scanStart) {
        // Moves the focus to the project field with the letter as its first character and the
        // cursor after it, so the rest of the scanned code appends.
        auto projectLetter = [&](const char* letter) {
            edProjekt->setFocus();
            edProjekt->SetText(letter);
            edProjekt->deselect();
            edProjekt->setCursorPosition(edProjekt->text().size());
            FLastLetterTick = now;
            Key = 0;
        };
        switch (Key) {
        case 0x41:
            projectLetter("A");
            break;
        case 0x50:
            projectLetter("P");
            break;
        case 0x61:
            projectLetter("a");
            break;
        case 0x70:
            projectLetter("p");
            break;
        case 0x65:
            projectLetter("e");
            break;
        // Unlike the other project letters, E alone is the whole code: focus goes to OK, and the E
        // plus employee rule below can arm the timer.
        case 0x45:
            edProjekt->SetText("E");
            btnOk->setFocus();
            FLastLetterTick = now;
            Key = 0;
            break;
        // The letter itself is dropped; it only clears and selects the cost-centre field.
        case 0x4B:
        case 0x6B:
            edKostenstelle->SetText("");
            // A hidden field takes no focus: the focus stays where it is.
            if (!edKostenstelle->isHidden())
                edKostenstelle->setFocus();
            FLastLetterTick = now;
            Key = 0;
            break;
        case 0x4D:
        case 0x6D:
            cbPersonal->setFocus();
            cbPersonal->SetText("");
            FLastLetterTick = now;
            Key = 0;
            break;
        // Zeroed before confirming, so the key is consumed even when btnOkClick returns early.
        case 0x4F:
        case 0x6F:
            Key = 0;
            btnOkClick(btnOk);
            break;
        default:
            break;
        }
    }
    // Return acts as Tab, but only for the first of several Returns in a row, and not on a button.
    if (Key == VK_RETURN && FLastKey != VK_RETURN) {
        QWidget* active = focusWidget();
        if (!qobject_cast<QAbstractButton*>(active))
            focusNextChild();
    }
    // Routed keys were zeroed, so FLastKey becomes 0 after one. This runs after btnOkClick, so the
    // O key leaves 0 here, not the VK_SHIFT btnOkClick set.
    FLastKey = Key;

    // Only direct, visible children of Panel1 count, so hidden fields never block the timer.
    bool anyEmpty = false;
    for (QObject* child : Panel1->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isHidden())
            continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->text().isEmpty())
            anyEmpty = true;
        else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->currentText().isEmpty())
            anyEmpty = true;
    }
    const std::string employee = cbPersonal->Text();
    const std::string project = edProjekt->Text();
    const std::string kommen = terminal::KommenScanText();
    // The filter runs before the control gets this key, so the texts read here lack the key just
    // pressed. Example: the timer arms when all visible fields are filled, or when an employee is
    // set and the project is "E" or the Kommen text.
    if (!anyEmpty || (!employee.empty() && project == "E") ||
        (!kommen.empty() && !employee.empty() && project == kommen))
        StartKeyTimer();
}

void TManualScanForm::StartKeyTimer()
{
    // In non-time mode the timer is never armed.
    if (SettingChecked(&TVazerirurezid_Mainform::cbTimeScanStart, false))
        Keytimer.SetEnabled(true);
}

void TManualScanForm::StopKeyTimer() { Keytimer.SetEnabled(false); }

void TManualScanForm::KeytimerTimer(QObject*)
{
    // Stopped first, so it confirms once for each arming.
    StopKeyTimer();
    btnOkClick(btnOk);
}

void TManualScanForm::Timer1Timer(QObject*)
{
    lbDateTime->setText(ToQString(FormatDateTime("ddd, dd.mm.yyyy hh:nn:ss", Now())));
}

void TManualScanForm::cbPersonalExit(QObject*)
{
    std::string text = cbPersonal->Text();
    if (text.empty())
        return;
    // Example: "abc$12" leaves "abc" in the field and "12" in FExtraText. Without a '$',
    // FExtraText is cleared, but an empty field returns early and keeps it.
    const size_t dollar = text.find('$');
    if (dollar != std::string::npos) {
        FExtraText = text.substr(dollar + 1);
        text.erase(dollar);
        cbPersonal->SetText(text);
    } else
        FExtraText.clear();
    // Text that is not a staff item is handed over to be resolved as a personnel number.
    if (FStaff.IndexOf(text) < 0)
        terminal::ResolvePersonnelNumber(cbPersonal, FStaff, text);
}

void TManualScanForm::edProjektExit(QObject*) { terminal::WarnOnProjectCode(edProjekt->Text()); }

void TManualScanForm::edKostenstelleExit(QObject*) { terminal::ResolveCostCentre(edKostenstelle); }

void TManualScanForm::edKostenartExit(QObject*)
{
    const std::string text = edKostenart->Text();
    if (terminal::IsItemOrEmpty(edKostenart, text))
        return;
    // Left-pads to four characters counted in UTF-8 code points: "7" becomes "0007", and "12345"
    // stays as it is.
    std::string padded = text;
    while (Utf8Length(padded) < 4)
        padded = "0" + padded;
    if (TKst* kst = terminal::FindByPaddedNumber(CostTypeList, padded))
        edKostenart->SetText(kst->Name);
    else
        MessageDlg("Die angegebene Kostenart ist nicht vorhanden!", mtWarning, {mbOK}, 0);
}

void TManualScanForm::btnOkClick(QObject*)
{
    // Returns silently when the employee is not an item, there is no main form, or the project
    // check gives a nonempty message.
    const int staff = FStaff.IndexOf(cbPersonal->Text());
    if (staff < 0 || !Vazerirurezid_Mainform || !Vazerirurezid_Mainform->CheckProjectNumber(edProjekt->Text()).empty())
        return;

    std::string code = edProjekt->Text();
    // Only A or P codes get suffixes. Example: "P123" with a cost type and FExtraText "7" becomes
    // "P123###<short number>$7".
    if (!code.empty() && (code[0] == 'A' || code[0] == 'P' || code[0] == 'a' || code[0] == 'p')) {
        const std::string costType = edKostenart->Text();
        if (!costType.empty() && CostTypeList) {
            TKst* kst = CostTypeList->FindByName(costType);
            int32_t index = 0;
            // When no cost type has that name, numeric text is taken as an index into the list.
            if (!kst && TryStrToInt(costType, index) && index >= 0 && index < CostTypeList->Count())
                kst = CostTypeList->GetItem(index);
            if (kst)
                code += "###" + kst->ShortNumber();
        }
        if (!FExtraText.empty())
            code += "$" + FExtraText;
    }

    // The list object stored with the staff item is its personnel number.
    auto scan = std::make_unique<TzeManualScan>(static_cast<int32_t>(FStaff.Objects(staff)), code,
                                                edKostenstelle->Text(), Now(), edBuchungstext->Text());
    // Listed before writing and removed again on failure; the node data is the scan pointer, which
    // the move into FScans does not change.
    PVirtualNode node = Tree->AddChild(nullptr, scan.get());
    Tree->ScrollIntoView(node, false);
    try {
        WriteScanFile(*scan);
    } catch (const Exception& e) {
        // Not written: the entry stays in the fields for another try.
        Tree->DeleteNode(node);
        MessageDlg(e.Message() + "\r\nDer Scan wurde nicht gespeichert. Er steht noch in den Feldern und kann mit "
                                 "\"OK\" noch einmal gespeichert werden.",
                   mtError, {mbOK}, 0);
        return;
    }
    FScans.push_back(std::move(scan));

    // Only a saved entry clears the fields. The booking text is kept for the next scan.
    edKostenstelle->SetText("");
    edProjekt->SetText("");
    edKostenart->SetText("");
    cbPersonal->SetText("");
    cbPersonal->setFocus();
    FLastKey = VK_SHIFT;
}

std::string TManualScanForm::WriteScanFile(const TzeManualScan& Scan)
{
    // WriteTerminalFile calls the name builder again until it gets a free name, so each call draws
    // a new number.
    std::uniform_int_distribution<int32_t> draw(0, 2147483646);
    return terminal::WriteTerminalFile(
        [&]() {
            return ProgramFolder() + terminal::ScanFilePrefix + IntToStr(draw(FRandom)) + terminal::ScanFileSuffix;
        },
        [&Scan](TQelWriteReader& writer) { writer.WriteObject(&Scan); });
}

void TManualScanForm::BitBtn4Click(QObject*)
{
    // Does nothing without loaded documents, since the picker lists them.
    if (!Vazerirurezid_Mainform || !Vazerirurezid_Mainform->FDocuments)
        return;
    TProjektwaehlenform picker(this);
    std::string text = edProjekt->Text();
    if (picker.Execute(text)) {
        edProjekt->SetText(text);
        // A hidden cost-centre field takes no focus: it stays where it is.
        if (!edKostenstelle->isHidden())
            edKostenstelle->setFocus();
        // Makes the next key a scan start in non-time mode.
        FLastKey = VK_SHIFT;
    }
}

void TManualScanForm::TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                                  std::string& CellText)
{
    // No sender or no scan behind the node leaves the cell text unchanged.
    if (auto* scan = Sender ? Sender->NodeData<TzeManualScan>(Node) : nullptr)
        CellText = scan->GetText(Column);
}
