/*
 * Modal project picker that lists the main form's documents with their number, subject and
 * customer. Execute adds one node per document and focuses the one matching the passed text. It
 * then shows the dialog and, on OK with a focused row, writes that row's project number back.
 * Header clicks sort by a column and flip its direction, and a double-click confirms like OK.
 */
#include "app/ProjektwaehlenU.h"

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "platform/Text.h"
#include "platform/gui/Dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TProjektwaehlenform::TProjektwaehlenform(QWidget* owner) : QDialog(owner)
{
    setObjectName("Projektwaehlenform");
    setWindowTitle(QString::fromUtf8("Projek twählen"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Tree = new TVirtualStringTree(this);
    Tree->setObjectName("Tree");
    Tree->setAccessibleName(QString::fromUtf8("Projekte"));
    Tree->SetTreeOptions(Tree->TreeOptions() | toFullRowSelect);
    // Replaces the header options outright, not added to the current ones.
    Tree->Header().SetOptions(hoVisible | hoColumnResize | hoDrag | hoShowSortGlyphs);
    const struct {
        const char* title;
        int width;
    } columns[] = {{"Projektnummer", 100}, {"Betreff", 300}, {"Kunde", 300}};
    for (const auto& c : columns) {
        TVirtualTreeColumn& column = Tree->Header().Columns().Add();
        column.SetText(c.title);
        column.SetWidth(c.width);
    }
    Tree->OnGetText = [this](TBaseVirtualTree* s, PVirtualNode n, TColumnIndex c, TVSTTextType t, std::string& text) {
        TreeGetText(s, n, c, t, text);
    };
    Tree->OnCompareNodes = [this](TBaseVirtualTree* s, PVirtualNode a, PVirtualNode b, TColumnIndex c, int& r) {
        TreeCompareNodes(s, a, b, c, r);
    };
    Tree->OnHeaderClick = [this](TVTHeader* s, TColumnIndex c, TMouseButton b, TShiftState sh, int x, int y) {
        TreeHeaderClick(s, c, b, sh, x, y);
    };
    Tree->OnDblClick = [this](QObject* s) { TreeDblClick(s); };
    layout->addWidget(Tree, 1);

    Panel1 = new TPanel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), Panel1);
    BitBtn1->setObjectName("BitBtn1");
    // As the default button, OK is pressed by Return anywhere in the dialog.
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Abbrechen"), Panel1);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, [this]() { done(mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, [this]() { done(mrCancel); });
    layout->addWidget(Panel1);

    // A dialog border: the size is the form's own.
    setFixedSize(733, 446);
    // Centres on the primary screen's free area; with no screen the dialog keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TProjektwaehlenform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Scrolls again once shown, when the tree has its final size.
    if (PVirtualNode node = Tree->FocusedNode())
        Tree->ScrollIntoView(node, true);
}

// Escape and the close box.
void TProjektwaehlenform::reject()
{
    done(mrCancel);
}

bool TProjektwaehlenform::Execute(std::string& text)
{
    // Kept for AddDocumentNode, which matches each document against it.
    FText = text;
    if (Vazerirurezid_Mainform && Vazerirurezid_Mainform->FDocuments)
        Vazerirurezid_Mainform->FDocuments->ForEach([this](TObject* item, int) {
            AddDocumentNode(static_cast<TKeldoDoc*>(item));
        });
    if (PVirtualNode node = Tree->FocusedNode()) {
        Tree->ScrollIntoView(node, true);
        Tree->SetSelected(node, true);
    }
    const int result = ShowModal(*this);
    PVirtualNode focused = Tree->FocusedNode();
    // On Cancel or with no focused row, text is left as it was passed in.
    if (result != mrOk || !focused)
        return false;
    text = Tree->NodeData<TKeldoDoc>(focused)->ProjectNumber;
    return true;
}

// The field holds either the package's document name or a project number
// picked before; either one preselects its document.
void TProjektwaehlenform::AddDocumentNode(TKeldoDoc* doc)
{
    PVirtualNode node = Tree->AddChild(nullptr, doc);
    // Every match focuses its node again, so when several documents match, the last one added is
    // preselected.
    if (doc->DocName == FText || doc->ProjectNumber == FText)
        Tree->SetFocusedNode(node);
}

void TProjektwaehlenform::TreeGetText(TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType,
                                      std::string& CellText)
{
    if (auto* doc = Tree->NodeData<TKeldoDoc>(Node))
        CellText = doc->GetText(Column);
}

void TProjektwaehlenform::TreeCompareNodes(TBaseVirtualTree*, PVirtualNode Node1, PVirtualNode Node2,
                                           TColumnIndex Column, int& Result)
{
    Result = AnsiCompareText(Tree->Text(Node1, Column), Tree->Text(Node2, Column));
}

void TProjektwaehlenform::TreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, TMouseButton, TShiftState, int, int)
{
    // A new column keeps the current direction; clicking the sorted column again reverses it.
    if (Sender->SortColumn() != Column)
        Sender->SetSortColumn(Column);
    else
        Sender->SetSortDirection(Sender->SortDirection() == sdAscending ? sdDescending : sdAscending);
    // The order the comparison handler gives, by one collation key per row.
    const TColumnIndex column = Sender->SortColumn();
    // The sort key is each row's displayed text in the sorted column.
    Tree->SortTreeByText(Sender->SortDirection(), [this, column](PVirtualNode n) { return Tree->Text(n, column); });
}

void TProjektwaehlenform::TreeDblClick(QObject*)
{
    // A double-click with no focused row does nothing.
    if (Tree->FocusedNode())
        done(mrOk);
}
