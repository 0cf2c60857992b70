// The commands on the booking list: deleting selected and old bookings,
// undoing the export, rebuilding the bookings from the scans, and the export.

#include "app/Vazerirurezid_mainU.h"

#include "app/Vazerirurezid_mainU_Views.h"
#include "core/CoreSettings.h"
#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "core/zetypes.h"

#include <QApplication>
#include <QCursor>

namespace {

TzeProjektBuchung* BookingOf(PVirtualNode Node)
{
    return Node ? static_cast<TzeProjektBuchung*>(Node->Data) : nullptr;
}

// The hour-glass for the whole application while it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Deletes the bookings of a view from First on that are older than OldItems days.
void KillOldBookingNodes(TVazerirurezid_Mainform& Form, TBaseVirtualTree* Tree, PVirtualNode First)
{
    if (Tree->ReadOnly())
        return;
    const int days = OldItemsDays(Form);
    std::vector<PVirtualNode> nodes;
    std::vector<TObject*> bookings;
    for (PVirtualNode n = First; n; n = Tree->GetNextSibling(n)) {
        TzeProjektBuchung* booking = BookingOf(n);
        if (booking && AgeInDays(booking->RecordedStart) > days) {
            nodes.push_back(n);
            bookings.push_back(booking);
        }
    }
    DeleteNodesReindexed(Tree, nodes);
    RemoveAndFreeItems(BookingList, bookings);
}

} // namespace

void TVazerirurezid_Mainform::KillBuchTreeItemsClick(QObject* Sender)
{
    TCommandScope command(*this);
    TVirtualStringTree* view = Sender == KillBuchTreeItems ? BuchTree : Archivtree;
    if (MessageDlg("Sollen die markierten Buchungen wirklich gelöscht werden?", mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    {
        TreeUpdateBracket bracket(view);
        DeleteSelectedBookings(view, view->GetFirst());
    }
    SaveListsForCommand("das Löschen der markierten Buchungen");
}

void TVazerirurezid_Mainform::DeleteSelectedBookings(TVirtualStringTree* Tree, PVirtualNode Node)
{
    // A read-only view keeps its nodes, so it must keep their bookings too.
    if (Tree->ReadOnly())
        return;
    const std::vector<PVirtualNode> nodes = SelectedNodes(Tree, Node);
    std::vector<TObject*> bookings;
    for (PVirtualNode n : nodes)
        if (TzeProjektBuchung* booking = BookingOf(n))
            bookings.push_back(booking);
    RemoveAndFreeItems(BookingList, bookings);
    for (PVirtualNode n : nodes)
        Tree->DeleteNode(n, false);
}

void TVazerirurezid_Mainform::KillOldBuchItems(QObject*)
{
    TCommandScope command(*this);
    KillOldBuchNodes(BuchTree->GetFirst());
    SaveListsForCommand("das Löschen der alten Buchungen");
}

void TVazerirurezid_Mainform::KillOldArchivItems(QObject*)
{
    TCommandScope command(*this);
    KillOldArchivNodes(Archivtree->GetFirst());
    SaveListsForCommand("das Löschen der alten Buchungen");
}

void TVazerirurezid_Mainform::KillOldBuchNodes(PVirtualNode Node)
{
    KillOldBookingNodes(*this, BuchTree, Node);
}

void TVazerirurezid_Mainform::KillOldArchivNodes(PVirtualNode Node)
{
    KillOldBookingNodes(*this, Archivtree, Node);
}

void TVazerirurezid_Mainform::Exportrckgngig1Click(QObject*)
{
    TCommandScope command(*this);
    UndoExportOfSelected(Archivtree->GetFirst());
    SaveListsForCommand("die Rücknahme des Exports; auf der Festplatte gelten die Buchungen noch als exportiert");
    RefreshBookingTrees();
}

void TVazerirurezid_Mainform::UndoExportOfSelected(PVirtualNode Node)
{
    for (PVirtualNode n : SelectedNodes(Archivtree, Node))
        if (TzeProjektBuchung* booking = BookingOf(n))
            booking->SetExportedAt(0);
}

void TVazerirurezid_Mainform::btnReorganizeClick(QObject*)
{
    TCommandScope command(*this);
    // A read-only bookings view can be neither cleared nor refilled.
    if (BuchTree->ReadOnly())
        return;
    if (MessageDlg("Achtung!\rDiese Funktion überschreibt manuell korrigierte Zeiten!\rFortsetzen?", mtWarning,
                   {mbYes, mbNo, mbCancel}) != mrYes)
        return;
    {
        WaitCursor cursor;
        struct EndUpdates {
            TVazerirurezid_Mainform* Form;
            ~EndUpdates() { Form->EndTreeUpdates(); }
        } endUpdates{this};
        BeginTreeUpdates();
        FreeUnexportedBookings(BuchTree->GetFirst());
        // Sorted and saved once, after the rebuild.
        SortScanList();
        RefreshScanTree();
        DetachBookingTrees();
        BuildBookings(BookingList);
        RefreshBookingTrees();
    }
    SaveListsForCommand("die neu aufgebauten Projektbuchungen");
}

void TVazerirurezid_Mainform::FreeUnexportedBookings(PVirtualNode Node)
{
    std::vector<TObject*> bookings;
    for (PVirtualNode n = Node; n; n = BuchTree->GetNextSibling(n))
        if (TzeProjektBuchung* booking = BookingOf(n))
            bookings.push_back(booking);
    // The view lets go of the bookings before they are freed.
    EndBookingEdit();
    BuchTree->Clear();
    RemoveAndFreeItems(BookingList, bookings);
}

void TVazerirurezid_Mainform::BeginTreeUpdates()
{
    for (TBaseVirtualTree* tree : {static_cast<TBaseVirtualTree*>(ScanTree), static_cast<TBaseVirtualTree*>(BuchTree),
                                   static_cast<TBaseVirtualTree*>(Archivtree)}) {
        while (tree->IsPainting())
            ProcessMessages();
        if (tree->IsEditing())
            tree->EndEditNode();
        tree->BeginUpdate();
    }
}

void TVazerirurezid_Mainform::EndTreeUpdates()
{
    ScanTree->EndUpdate();
    BuchTree->EndUpdate();
    Archivtree->EndUpdate();
}

void TVazerirurezid_Mainform::btnExportClick(QObject*)
{
    TCommandScope command(*this);
    if (!sd.Execute(this))
        return;
    // The name chosen is a setting ("LastExportName").
    SaveConfigSoon();
    // An earlier file of that name goes to the archive before it is replaced;
    // without that copy nothing is exported.
    try {
        const std::string copy = ArchiveExportFile(sd.FileName);
        if (!copy.empty())
            Log("Exportdatei " + sd.FileName + " vor dem Export nach " + copy + " kopiert", 1);
    } catch (const Exception& e) {
        MessageDlg("Die Exportdatei \"" + sd.FileName +
                       "\" gibt es schon. Bevor sie ersetzt wird, kommt eine Kopie davon ins Archiv; diese Kopie "
                       "konnte nicht angelegt werden:\r\n" +
                       e.Message() +
                       "\r\n\r\nEs wurde nichts exportiert und keine Buchung als exportiert markiert; die Datei ist "
                       "unverändert. Wählen Sie einen anderen Dateinamen für den Export, oder beheben Sie die Ursache "
                       "und exportieren Sie erneut.",
                   mtError, {mbOK});
        return;
    }
    // A failed export stamps nothing and leaves no half-written file: say so and carry on.
    bool failed = false;
    std::string failure;
    try {
        ExportBookings(BookingList, sd.FileName, CoreSettings().PnrFormat());
    } catch (const Exception& e) {
        failed = true;
        failure = e.Message();
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    }
    if (failed) {
        MessageDlg("Der Export ist fehlgeschlagen; keine Buchung wurde als exportiert markiert.\r\n" + failure, mtError,
                   {mbOK});
    } else if (!SaveListsNow(true, &failure) && !FScanListTaken) {
        // The stamps are to be on disk before the user hands the file on.
        ReportCommandSaveFailure(
            failure,
            "Die Exportdatei \"" + sd.FileName +
                "\" wurde geschrieben, aber ihre Buchungen sind auf der Festplatte noch nicht als exportiert "
                "markiert:\r\n" +
                failure +
                "\r\n\r\nEndet das Programm, bevor das Speichern gelingt (Absturz, Stromausfall), gelten diese Buchungen "
                "wieder als nicht exportiert und würden beim nächsten Export ein zweites Mal übergeben.\r\n\r\n" +
                RetryAdvice);
    }
    RefreshBookingTrees();
}
