// The personalised-scanner list on the settings page: scanners assigned to
// employees, added, edited in place and deleted here.

#include "app/Vazerirurezid_mainU.h"

#include "controls/VSTEdit.h"
#include "core/zetypes.h"
#include "platform/StringList.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TzePersonalScanner* ScannerOf(TBaseVirtualTree* tree, PVirtualNode node)
{
    return tree ? tree->NodeData<TzePersonalScanner>(node) : nullptr;
}

} // namespace

// Builds the settings panel: a two-column tree (scanner id, staff name) over "Neu" and "Löschen"
// buttons, with the tree's events forwarded to the member handlers below.
void TVazerirurezid_Mainform::CreatePersonalScannerControls()
{
    // The settings page provides the group box; until it does, the page itself holds the list.
    QWidget* host = PersonalScannerGroup ? static_cast<QWidget*>(PersonalScannerGroup) : TabConfig;
    auto* box = new QWidget(host);
    box->setObjectName("PersonalScannerPanel");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);

    PersonalscannerTree = new TVirtualStringTree(box);
    PersonalscannerTree->setObjectName("PersonalscannerTree");
    PersonalscannerTree->setAccessibleName(QString::fromUtf8("personalisierte Scanner"));
    TVTHeader& header = PersonalscannerTree->Header();
    TVirtualTreeColumn& id = header.Columns().Add();
    id.SetText("Scanner ID");
    id.SetWidth(100);
    TVirtualTreeColumn& staff = header.Columns().Add();
    staff.SetText("Mitarbeiter");
    staff.SetWidth(180);
    header.SetOptions(hoVisible | hoColumnResize | hoDrag);
    // Multi-select lets "Löschen" remove several scanners at once, and edit-on-click pairs with
    // the focus handler that opens an editor.
    PersonalscannerTree->SetTreeOptions(toMultiSelect | toExtendedFocus | toEditable | toEditOnClick);
    PersonalscannerTree->SetDefaultText("Node");
    column->addWidget(PersonalscannerTree, 1);

    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QString::fromUtf8("Neu"), box);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(QString::fromUtf8("Löschen"), box);
    BitBtn2->setObjectName("BitBtn2");
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Joins the host's existing layout, or gives the host a margin-free one holding just this
    // panel.
    if (QLayout* outer = host->layout())
        outer->addWidget(box);
    else {
        auto* fill = new QVBoxLayout(host);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(box);
    }

    connect(BitBtn1, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn1Click(BitBtn1); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this]() { GuardedCall([this]() { BitBtn2Click(BitBtn2); }); });
    PersonalscannerTree->OnGetText = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                            TVSTTextType TextType, std::string& CellText) {
        PersonalScannerTreeGetText(Sender, Node, Column, TextType, CellText);
    };
    PersonalscannerTree->OnCreateEditor = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                                 TEditLinkPtr& EditLink) {
        PersonalScannerTreeCreateEditor(Sender, Node, Column, EditLink);
    };
    PersonalscannerTree->OnEditing = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                            bool& Allowed) { PersonalScannerTreeEditing(Sender, Node, Column, Allowed); };
    PersonalscannerTree->OnFocusChanged = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column) {
        PersonalScannerTreeFocusChanged(Sender, Node, Column);
    };
    PersonalscannerTree->OnNewText = [this](TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                            const std::string& NewText) {
        PersonalScannerTreeNewText(Sender, Node, Column, NewText);
    };
}

void TVazerirurezid_Mainform::RefreshPersonalScannerTree()
{
    if (!PersonalscannerTree)
        return;
    PersonalscannerTree->BeginUpdate();
    // EndUpdate runs on the error path too before rethrowing, so the tree is never left stuck in
    // an update.
    try {
        PersonalscannerTree->Clear();
        if (PersonalScannerList)
            PersonalScannerList->ForEach([this](TObject* item, int) {
                AddPersonalScannerNode(static_cast<TzePersonalScanner*>(item));
            });
    } catch (...) {
        PersonalscannerTree->EndUpdate();
        throw;
    }
    PersonalscannerTree->EndUpdate();
}

void TVazerirurezid_Mainform::AddPersonalScannerNode(TzePersonalScanner* Scanner)
{
    // The node holds a pointer to a scanner owned by PersonalScannerList, not a copy.
    PersonalscannerTree->AddChild(nullptr, Scanner);
}

// Deletes only the selected nodes among Node and its following siblings.
void TVazerirurezid_Mainform::DeleteSelectedPersonalScanners(PVirtualNode Node)
{
    while (Node) {
        // The next sibling is taken before the delete, because Node is gone after it.
        PVirtualNode next = PersonalscannerTree->GetNextSibling(Node);
        if (PersonalscannerTree->Selected(Node)) {
            // The scanner is freed from the list that owns it before its node goes, so no node is
            // left pointing at freed data.
            if (TzePersonalScanner* scanner = ScannerOf(PersonalscannerTree, Node); scanner && PersonalScannerList)
                PersonalScannerList->RemoveAndFree(scanner);
            PersonalscannerTree->DeleteNode(Node, false);
        }
        Node = next;
    }
}

void TVazerirurezid_Mainform::BitBtn1Click(QObject*)
{
    TCommandScope command(*this);
    // The list is created on first use, so adding works even when none was loaded.
    if (!PersonalScannerList)
        PersonalScannerList = new TzePersonalScannerList;
    auto* scanner = new TzePersonalScanner;
    PVirtualNode node = PersonalscannerTree->AddChild(nullptr, scanner);
    PersonalScannerList->Add(scanner);
    // The new, still empty scanner is saved before editing starts. A failure names it in the
    // command's box.
    SavePersonalScannersNow("der neue personalisierte Scanner");
    // The focus change opens an editor already; EditNode then keeps that one.
    PersonalscannerTree->SetFocusedNode(node);
    PersonalscannerTree->EditNode(node, 0);
}

void TVazerirurezid_Mainform::BitBtn2Click(QObject*)
{
    // Nothing is deleted or saved unless the user answers yes.
    TCommandScope command(*this);
    if (MessageDlg("Die markierten personalisierten Scanner aus der Liste löschen?", mtConfirmation, {mbYes, mbNo}, 0) !=
        mrYes)
        return;
    PersonalscannerTree->BeginUpdate();
    try {
        DeleteSelectedPersonalScanners(PersonalscannerTree->GetFirst());
    } catch (...) {
        PersonalscannerTree->EndUpdate();
        throw;
    }
    PersonalscannerTree->EndUpdate();
    // Saved once after all deletions, not per node.
    SavePersonalScannersNow("das Löschen der markierten personalisierten Scanner");
}

void TVazerirurezid_Mainform::PersonalScannerTreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node,
                                                         TColumnIndex Column, TVSTTextType, std::string& CellText)
{
    if (TzePersonalScanner* scanner = ScannerOf(Sender, Node))
        CellText = scanner->GetText(Column);
}

void TVazerirurezid_Mainform::PersonalScannerTreeCreateEditor(TBaseVirtualTree* Sender, PVirtualNode Node,
                                                              TColumnIndex Column, TEditLinkPtr& EditLink)
{
    // Cleared first so that no stale link survives when the node has no scanner.
    EditLink = nullptr;
    if (TzePersonalScanner* scanner = ScannerOf(Sender, Node)) {
        TVSTEditor* editor = scanner->CreateEditor(PersonalscannerTree, Column, EditLink);
        // An editor set without a link has nobody to release it.
        if (editor && !EditLink)
            editor->Release();
    }
}

void TVazerirurezid_Mainform::PersonalScannerTreeEditing(TBaseVirtualTree* Sender, PVirtualNode Node,
                                                         TColumnIndex Column, bool& Allowed)
{
    TzePersonalScanner* scanner = ScannerOf(Sender, Node);
    if (!scanner)
        return;
    TEditLinkPtr probe;
    // Editing is allowed only if the scanner can build both an editor and its link for this
    // column. That trial editor is thrown away.
    TVSTEditor* editor = scanner->CreateEditor(PersonalscannerTree, Column, probe);
    Allowed = editor != nullptr && probe != nullptr;
    if (editor && !probe)
        editor->Release();
    // Dropping the probe releases its editor set through the deferred queue.
    probe.reset();
}

void TVazerirurezid_Mainform::PersonalScannerTreeFocusChanged(TBaseVirtualTree* Sender, PVirtualNode Node,
                                                              TColumnIndex Column)
{
    // Focusing a cell opens its editor right away.
    if (Node && Sender)
        Sender->EditNode(Node, Column);
}

void TVazerirurezid_Mainform::PersonalScannerTreeNewText(TBaseVirtualTree* Sender, PVirtualNode Node,
                                                         TColumnIndex Column, const std::string& NewText)
{
    TzePersonalScanner* scanner = ScannerOf(Sender, Node);
    if (!scanner)
        return;
    switch (Column) {
    // Column -1 is handled as the scanner-id column.
    case -1:
    case 0:
        scanner->SetScannerId(NewText);
        break;
    case 1:
        // A name that is no staff entry leaves the assignment as it is.
        if (StaffList) {
            // Looked up by exact display name. The number is the object that LoadKeldoData stored
            // with the name.
            const int index = StaffList->IndexOf(NewText);
            if (index >= 0)
                scanner->SetPersonalnummer(static_cast<int32_t>(StaffList->Objects(index)));
        }
        break;
    default:
        // Other columns return without saving anything.
        return;
    }
    // Each accepted edit is saved to disk straight away.
    SavePersonalScannersNow();
}
