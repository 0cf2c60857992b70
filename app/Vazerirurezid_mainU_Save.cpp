// Saving the lists while the program runs: after every command that changes
// the scan or booking list, Scanlist.bin is written as at close, so that a
// crash loses nothing that a command has done. The image of the file is taken
// on the GUI thread; the saver's thread writes it.

#include "app/Vazerirurezid_mainU.h"

#include "app/ListSaver.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>

namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool TVazerirurezid_Mainform::SaveListsNow(bool Wait, std::string* Failure)
{
    if (RunMode != RunModeNormal || FSavesStopped || !ScanList || !BookingList)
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
    if (!FDeferredListSave.Enabled())
        FDeferredSince = GetTickCount();
    else if (GetTickCount() - FDeferredSince >= DeferredSaveLimit)
        return; // waited long enough: the count runs out
    // Enabling again starts the count anew.
    FDeferredListSave.SetEnabled(false);
    FDeferredListSave.SetEnabled(true);
}

void TVazerirurezid_Mainform::SavePersonalScannersNow()
{
    if (RunMode != RunModeNormal || FSavesStopped)
        return;
    try {
        SavePersonalScanners("");
    } catch (const Exception& e) {
        ReportSaveFailure(e.Message());
    }
}

void TVazerirurezid_Mainform::FinishListSaves()
{
    FDeferredListSave.SetEnabled(false);
    if (!FListSaver)
        return;
    FListSaver->Wait();
    // The close saves again and reports its own failures.
    for (TListSaver::TOutcome& outcome : FListSaver->TakeOutcomes())
        if (outcome.Ok)
            ReleaseImportedTerminalFiles(outcome.Files);
}

bool TVazerirurezid_Mainform::HandleSaveOutcomes(std::string* Failure)
{
    if (!FListSaver)
        return true;
    std::vector<TListSaver::TOutcome> outcomes = FListSaver->TakeOutcomes();
    if (outcomes.empty())
        return true;
    std::vector<std::string> failures; // since the last write that succeeded
    for (TListSaver::TOutcome& outcome : outcomes) {
        if (outcome.Ok) {
            // Their entries are in the file now: the imported terminal files may go.
            ReleaseImportedTerminalFiles(outcome.Files);
            FReportedSaveFailures.clear();
            failures.clear();
        } else {
            failures.push_back(outcome.Error);
        }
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

void TVazerirurezid_Mainform::ReportSaveFailure(const std::string& Message)
{
    if (Listed(FReportedSaveFailures, Message))
        return;
    FReportedSaveFailures.push_back(Message);
    FSaveFailuresToShow.push_back(Message);
    // One box at a time; failures that come while it is open follow it.
    if (FShowingSaveFailure)
        return;
    FShowingSaveFailure = true;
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
