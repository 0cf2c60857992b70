// Saving the lists while the program runs. A command that changes the scan or
// booking list waits until Scanlist.bin is written as at close, so that a
// crash right after it loses nothing it reported done; when that save fails,
// the command says so at once, every time, naming what is not yet on disk.
// An edit of a cell is saved once the user pauses typing into a cell editor
// (DeferredSaveDelay), at the latest DeferredSaveLimit after the edit; keys
// that only move about do not hold it up, and its failures are shown once per
// kind until a save succeeds. The image of the file is taken on the GUI
// thread and holds what the lists hold at that moment; the saver's thread
// writes it. A terminal file goes to the archive only after an image holding
// its entries is written: the importers put a file's entries into the lists
// before they hand its name on.

#include "app/Vazerirurezid_mainU.h"

#include "app/ListSaver.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

#include <algorithm>

const char* const TVazerirurezid_Mainform::RetryAdvice =
    "Das Programm arbeitet weiter; die Daten bleiben im Speicher. Beheben Sie die Ursache (zum Beispiel "
    "Speicherplatz freigeben); danach speichert jeder Befehl, der die Listen ändert, und das Beenden des "
    "Programms sie erneut.";

namespace {

// The box of a command whose save failed: the cause and what is not yet on disk.
std::string CommandSaveFailureText(const std::string& Cause, const std::string& Unsaved)
{
    return "Die Daten konnten nicht gespeichert werden:\r\n" + Cause + "\r\n\r\nNoch nicht gespeichert: " + Unsaved +
           ".\r\n\r\n" + TVazerirurezid_Mainform::RetryAdvice;
}

bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool TVazerirurezid_Mainform::SaveListsNow(bool Wait, std::string* Failure)
{
    if (FScanListTaken) {
        if (Failure)
            *Failure = ScanListTakenText();
        return false;
    }
    if (RunMode != RunModeNormal || FSavesStopped)
        return true;
    RetryPersonalScannersSave();
    if (!ScanList || !BookingList)
        return true;
    // This save holds the edits that waited for theirs.
    FDeferredListSave.SetEnabled(false);
    TListSaver::TJob job;
    job.FileName = DefaultScanListFileName();
    try {
        job.Image = TakeScanListImage();
    } catch (const Exception& e) {
        if (Failure)
            *Failure = e.Message();
        else
            ReportSaveFailure(e.Message());
        return false;
    }
    job.Files = FImportedTerminalFiles;
    job.Create = FScanListToCreate;
    if (!FListSaver) {
        FListSaver = std::make_unique<TListSaver>([this, alive = std::weak_ptr<int>(FAlive)]() {
            QueueAsyncCall([this, alive]() {
                if (!alive.expired())
                    HandleSaveOutcomes();
            });
        });
    }
    FListSaver->Submit(std::move(job));
    if (!Wait)
        return true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FListSaver->Wait();
    QApplication::restoreOverrideCursor();
    return HandleSaveOutcomes(Failure);
}

void TVazerirurezid_Mainform::SaveListsSoon()
{
    if (RunMode != RunModeNormal || FSavesStopped)
        return;
    const uint32_t now = GetTickCount();
    if (!FDeferredListSave.Enabled())
        FDeferredSince = now;
    // The pause again, but never past the limit counted from the first edit
    // that waits.
    const uint32_t waited = now - FDeferredSince;
    const uint32_t left = waited >= DeferredSaveLimit ? 0 : DeferredSaveLimit - waited;
    FDeferredListSave.SetEnabled(false);
    FDeferredListSave.SetInterval(std::min(DeferredSaveDelay, left));
    FDeferredListSave.SetEnabled(true);
}

bool TVazerirurezid_Mainform::TypedIntoCellEditor(QWidget* Target, const QKeyEvent& Key) const
{
    const QString text = Key.text();
    const bool typing = Key.key() == Qt::Key_Backspace || Key.key() == Qt::Key_Delete ||
                        (!text.isEmpty() && text.at(0).isPrint());
    if (!typing)
        return false;
    // Cell editors are children of their view's viewport.
    for (QWidget* w = Target; w; w = w->parentWidget())
        if (auto* tree = dynamic_cast<TBaseVirtualTree*>(w))
            return tree->IsEditing() && w != Target && Target != tree->viewport();
    return false;
}

bool TVazerirurezid_Mainform::SaveListsForCommand(const std::string& Unsaved)
{
    std::string failure;
    if (SaveListsNow(true, &failure))
        return true;
    // Its box said that nothing of this instance is saved.
    if (FScanListTaken)
        return false;
    ReportCommandSaveFailure(failure, CommandSaveFailureText(failure, Unsaved));
    return false;
}

std::optional<std::string> TVazerirurezid_Mainform::WritePersonalScanners()
{
    try {
        SavePersonalScanners("");
        FPersonalScannersUnsaved = false;
        FPersonalScannersFailure.clear();
        return std::nullopt;
    } catch (const Exception& e) {
        FPersonalScannersUnsaved = true;
        return e.Message();
    }
}

void TVazerirurezid_Mainform::SavePersonalScannersNow(const char* Unsaved)
{
    if (RunMode != RunModeNormal || FSavesStopped)
        return;
    const std::optional<std::string> failure = WritePersonalScanners();
    if (!failure)
        return;
    FPersonalScannersFailure = *failure;
    if (!Unsaved)
        ReportSaveFailure(*failure);
    else
        ReportCommandSaveFailure(*failure, CommandSaveFailureText(*failure, Unsaved));
}

void TVazerirurezid_Mainform::RetryPersonalScannersSave()
{
    if (!FPersonalScannersUnsaved)
        return;
    const std::optional<std::string> failure = WritePersonalScanners();
    if (!failure || *failure == FPersonalScannersFailure)
        return;
    FPersonalScannersFailure = *failure;
    ReportSaveFailure(*failure);
}

void TVazerirurezid_Mainform::FinishListSaves()
{
    FDeferredListSave.SetEnabled(false);
    if (!FListSaver)
        return;
    FListSaver->Wait();
    // The close saves again and reports its own failures (a file made by
    // another instance among them).
    for (TListSaver::TOutcome& outcome : FListSaver->TakeOutcomes()) {
        if (outcome.Lock) {
            FInstanceLock = std::move(outcome.Lock);
            FScanListToCreate = false;
        }
        if (outcome.Ok)
            ReleaseImportedTerminalFiles(outcome.Files);
    }
}

std::string TVazerirurezid_Mainform::ScanListTakenText()
{
    return "Die Datei " + DefaultScanListFileName() +
           " wurde inzwischen von einem anderen Lumtrek angelegt, das die Daten jetzt bearbeitet; dieses Programm "
           "schreibt nichts darüber.";
}

void TVazerirurezid_Mainform::ReportScanListTaken()
{
    if (FScanListTaken && !FScanListTakenToTell)
        return;
    MarkScanListTaken();
    TellScanListTaken();
}

void TVazerirurezid_Mainform::MarkScanListTaken()
{
    if (FScanListTaken)
        return;
    FScanListTaken = true;
    FScanListTakenToTell = true;
    FScanListToCreate = false;
    RunMode = RunModeReadOnly;
    AutoReadTimer.SetEnabled(false);
    FDeferredListSave.SetEnabled(false);
}

void TVazerirurezid_Mainform::TellScanListTaken()
{
    if (!FScanListTakenToTell)
        return;
    FScanListTakenToTell = false;
    DisableChanges();
    MessageDlg(ScanListTakenText() +
                   "\r\n\r\nDas Programm zeigt die Daten ab jetzt nur noch an; Sie können keine Änderungen mehr "
                   "durchführen. Nicht gespeichert ist, was es seit seinem Start eingelesen oder geändert hat: "
                   "eingelesene Terminaldateien bleiben im Programmordner, die Scanner behalten ihre Daten.",
               mtWarning, {mbOK}, 0);
}

bool TVazerirurezid_Mainform::HandleSaveOutcomes(std::string* Failure)
{
    if (!FListSaver)
        return true;
    std::vector<TListSaver::TOutcome> outcomes = FListSaver->TakeOutcomes();
    if (outcomes.empty())
        return true;
    std::vector<std::string> failures; // since the last write that succeeded
    bool taken = false;
    for (TListSaver::TOutcome& outcome : outcomes) {
        if (outcome.Lock) {
            // Created as the start does: from now on this instance holds the file.
            FInstanceLock = std::move(outcome.Lock);
            FScanListToCreate = false;
        }
        if (outcome.TakenByOther) {
            taken = true;
        } else if (outcome.Ok) {
            // Their entries are in the file now: the imported terminal files may go.
            ReleaseImportedTerminalFiles(outcome.Files);
            FReportedSaveFailures.clear();
            // A failure of the lists still waiting for its box is mended; one
            // of the settings file is not.
            std::erase_if(FSaveFailuresToShow,
                          [this](const std::string& m) { return !Listed(FReportedConfigFailures, m); });
            failures.clear();
        } else {
            failures.push_back(outcome.Error);
        }
    }
    if (taken) {
        if (Failure) {
            // A command's own save: the command says it now.
            ReportScanListTaken();
            *Failure = ScanListTakenText();
        } else {
            MarkScanListTaken();
            ShowWaitingSaveFailures();
        }
        return false;
    }
    if (failures.empty())
        return true;
    if (Failure) {
        *Failure = failures.back();
        failures.pop_back();
    }
    for (const std::string& message : failures)
        ReportSaveFailure(message);
    return false;
}

void TVazerirurezid_Mainform::ReportCommandSaveFailure(const std::string& Message, const std::string& Text)
{
    // Said every time; the saves after cell edits need not say it again.
    if (!Listed(FReportedSaveFailures, Message))
        FReportedSaveFailures.push_back(Message);
    MessageDlg(Text, mtError, {mbOK}, 0);
}

void TVazerirurezid_Mainform::ReportSaveFailure(const std::string& Message)
{
    if (Listed(FReportedSaveFailures, Message))
        return;
    FReportedSaveFailures.push_back(Message);
    FSaveFailuresToShow.push_back(Message);
    ShowWaitingSaveFailures();
}

void TVazerirurezid_Mainform::ShowWaitingSaveFailures()
{
    // One box at a time; failures that come while it is open follow it.
    if (FShowingSaveFailure)
        return;
    // Not over a command's box or into the user's typing in a cell.
    const bool wait = FCommandDepth > 0 || (BuchTree && BuchTree->IsEditing()) ||
                      (PersonalscannerTree && PersonalscannerTree->IsEditing());
    FSaveFailureRetry.SetEnabled(wait && (!FSaveFailuresToShow.empty() || FScanListTakenToTell));
    if (wait)
        return;
    FShowingSaveFailure = true;
    TellScanListTaken();
    while (!FSaveFailuresToShow.empty()) {
        const std::string text = FSaveFailuresToShow.front();
        FSaveFailuresToShow.erase(FSaveFailuresToShow.begin());
        MessageDlg("Die Daten konnten nicht gespeichert werden:\r\n" + text +
                       "\r\n\r\nDas Programm arbeitet weiter; die Daten bleiben im Speicher und werden beim "
                       "nächsten Speichern wieder geschrieben. Diese Meldung erscheint erst wieder, wenn das "
                       "Speichern zwischendurch gelungen ist.",
                   mtError, {mbOK}, 0);
    }
    FShowingSaveFailure = false;
}
