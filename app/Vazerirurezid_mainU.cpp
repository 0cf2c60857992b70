#include "app/Vazerirurezid_mainU.h"

#include "app/InfoU.h"
#include "app/InputTerminalU.h"
#include "app/KeldoData.h"
#include "app/ListSaver.h"
#include "app/ManualScanU.h"
#include "app/Vazerirurezid_mainU_FramePictures.h"
#include "app/splashu.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/BackTrace.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/gui/Application.h"
#include "platform/gui/ApplicationSetup.h"
#include "platform/gui/PropStorage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

TVazerirurezid_Mainform* Vazerirurezid_Mainform = nullptr;
uint8_t RunMode = 0;
std::string BuildDateText;

namespace {

const char* const BuildDate = "2014/12/12";
const char* const KeptFormState = "BuchTree.Header;Height;Left;PageControl1.ActivePage;ScanTree.Header;Top;Width";

std::vector<std::string>& commandLine()
{
    static std::vector<std::string> args;
    return args;
}

THaltHandler& haltHandler()
{
    static THaltHandler h;
    return h;
}

// Set once a terminal has ended: the event loop is not entered. Written on
// the GUI thread, read by the document loader as well.
std::atomic<bool>& terminateRequested()
{
    static std::atomic<bool> requested = false;
    return requested;
}

std::string demangle(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable ? readable : name;
    std::free(readable);
    return result;
}

// Class name and message of an exception; isException tells whether it is
// of the program's exception class.
void describe(const std::exception_ptr& error, std::string& className, std::string& message, bool& isException)
{
    isException = false;
    className.clear();
    message.clear();
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        isException = true;
        className = e.ClassName();
        message = e.Message();
    } catch (const std::exception& e) {
        className = demangle(typeid(e).name());
        message = e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        className = type ? demangle(type->name()) : "unknown";
    }
}

// The trace that an exception of the program recorded where it was created.
bool creationTrace(const std::exception_ptr& error, TExceptionTrace& trace)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        trace = e.Trace();
        return trace.Address != nullptr;
    } catch (...) {
    }
    return false;
}

TSpeedButton* toolButton(TPanel* panel, const char* name, const char* hint, const char* picture, int x)
{
    auto* b = new TSpeedButton(panel);
    b->setObjectName(name);
    b->setToolTip(QString::fromUtf8(hint));
    // A picture alone says nothing to a screen reader; the hint does.
    b->setAccessibleName(QString::fromUtf8(hint));
    // Reachable with Tab, so every command works without a mouse; a click
    // still leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    b->SetGlyph(ToolbarPicture(picture));
    b->SetFlat(true);
    b->setGeometry(x, 3, 25, 25);
    return b;
}

// The main window is the application's frame for assistive technology.
QAccessibleInterface* MainWindowAccessible(const QString&, QObject* object)
{
    if (auto* form = dynamic_cast<TVazerirurezid_Mainform*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

// The process-wide writer for exceptions that nothing handles.
[[noreturn]] void terminateHandler()
{
    const std::exception_ptr error = std::current_exception();
    // Nothing has been unwound yet, so the stack still shows the raise of any other object.
    TExceptionTrace trace;
    if (!creationTrace(error, trace))
        trace = TraceCurrentStack(0);
    DumpUnhandledException(error, trace.Address, static_cast<int>(trace.Frames.size()), trace.Frames.data());
    std::fflush(stdout);
    std::_Exit(217);
}

} // namespace

// ---- The window ---------------------------------------------------------------

TVazerirurezid_Mainform::TVazerirurezid_Mainform(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    // As the application's form creation does: the global names the window
    // already while its creation event runs.
    Vazerirurezid_Mainform = this;
    static const bool accessible = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessible;
    setObjectName("Vazerirurezid_Mainform");
    setWindowTitle(QStringLiteral("Lumtrek"));
    resize(1109, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new TPanel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(35);
    layout->addWidget(Panel1);
    btnExit = toolButton(Panel1, "btnExit", "Programm beenden", "exit", 3);
    btnReadScanner = toolButton(Panel1, "btnReadScanner", "Alle angeschlossenen Opticon Scanner auslesen", "read", 28);
    btnClearScanner =
        toolButton(Panel1, "btnClearScanner", "Alle angeschlossenen Opticon Scanner löschen", "clear", 53);
    btnExport = toolButton(Panel1, "btnExport",
                           "fehlerfreie, noch nicht exportierte Projektbuchungen zu Keldo ausgeben...", "export", 78);
    SpeedButton1 = toolButton(Panel1, "SpeedButton1",
                              "Aktuelles Datum und Uhrzeit an die angeschlossenen Scanner übertragen", "clock", 103);
    btnReorganize = toolButton(Panel1, "btnReorganize", "Daten reorganisieren", "reorganize", 128);
    btnInfo = toolButton(Panel1, "btnInfo", "Info über das Programm", "info", 1109 - 25 - 5);
    btnExit->OnClick = [this](QObject* s) { btnExitClick(s); };
    btnReadScanner->OnClick = [this](QObject* s) { btnReadScannerClick(s); };
    btnClearScanner->OnClick = [this](QObject* s) { btnClearScannerClick(s); };
    btnExport->OnClick = [this](QObject* s) { btnExportClick(s); };
    SpeedButton1->OnClick = [this](QObject* s) { SpeedButton1Click(s); };
    btnReorganize->OnClick = [this](QObject* s) { btnReorganizeClick(s); };
    btnInfo->OnClick = [this](QObject* s) { btnInfoClick(s); };
    Panel1->installEventFilter(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1, 1);
    const std::pair<QWidget**, const char*> pages[] = {
        {&TabSheet1, "TabSheet1"}, {&TabSheet3, "TabSheet3"}, {&TabSheet4, "TabSheet4"},
        {&TabConfig, "TabConfig"}, {&TabPausen, "TabPausen"}, {&TabKernarbeitszeit, "TabKernarbeitszeit"}};
    const char* const captions[] = {"Scans", "Projektbuchungen", "Archiv", "Einstellungen", "Pausenzeiten",
                                    "Kernarbeitszeit"};
    for (size_t i = 0; i < std::size(pages); ++i) {
        *pages[i].first = new QWidget;
        (*pages[i].first)->setObjectName(pages[i].second);
        PageControl1->addTab(*pages[i].first, QString::fromUtf8(captions[i]));
    }

    sd.DefaultExt = ".csv";
    sd.Filter = "CSV Format (*.csv)|*.csv";
    AutoReadTimer.SetEnabled(false);
    AutoReadTimer.SetOnTimer([this]() { AutoReadTimerTimer(nullptr); });
    FDeferredListSave.SetEnabled(false);
    FDeferredListSave.SetInterval(DeferredSaveDelay);
    FDeferredListSave.SetOnTimer([this]() { SaveListsNow(false); });
    FSaveFailureRetry.SetEnabled(false);
    FSaveFailureRetry.SetInterval(500);
    FSaveFailureRetry.SetOnTimer([this]() { ShowWaitingSaveFailures(); });

    CreateScanPage();
    CreateBookingPages();
    CreateConfigPage();
    CreatePersonalScannerControls();
    CreatePausenPage();
    CreateKernarbeitszeitPage();
    PageControl1->setCurrentWidget(TabSheet3);

    XMLPropStorage1 = std::make_unique<TPropStorage>(this, ChangeFileExt(ExecutablePath(), ".xml"), KeptFormState);
    // Key preview: every key press inside the window reaches FormKeyDown first.
    qApp->installEventFilter(this);

    GuardedCall([this]() { FormCreate(this); });
}

TVazerirurezid_Mainform::~TVazerirurezid_Mainform()
{
    // What the saver was given is written before the window goes.
    FListSaver.reset();
    FAlive.reset();
    qApp->removeEventFilter(this);
    if (XMLPropStorage1)
        XMLPropStorage1->Save();
    // The document list belongs to the window (FormClose frees it at a
    // regular close in normal mode).
    delete FDocuments;
    FDocuments = nullptr;
    if (Vazerirurezid_Mainform == this)
        Vazerirurezid_Mainform = nullptr;
}

void TVazerirurezid_Mainform::FormCreate(QObject*)
{
    FDocumentsLoaded = false;
    SetApplicationExceptionHandler([this](const std::exception_ptr& E) { ApplicationException(this, E); });

    splash = new Tsplash(nullptr);
    splash->show();
    splash->repaint();

    FLoader = nullptr;
    Log("TVazerirurezid_Mainform.FormCreate", 1);

    LoadConfig();
    Log("config loaded", 1);
    ProcessMessages();

    LoadKeldoData();
    Log("Keldodata loaded", 1);

    RunMode = DetermineRunMode();
    Log("determined RunMode", 1);

    if (LoadScanList("") == TLoadStatus::Damaged)
        ReportDamagedDataFile(DefaultScanListFileName());
    Log("Scanlist loaded", 1);
    NoteSoundRulesSince();

    if (LoadPersonalScanners("") == TLoadStatus::Damaged)
        ReportDamagedDataFile(DefaultPersonalScannersFileName());
    Log("Personalscannerlist loaded", 1);

    RefreshScanTree();
    RefreshBookingTrees();
    RefreshPersonalScannerTree();
    FitColumnsToContent();
    Log("Trees initialized", 1);

    delete splash;
    splash = nullptr;

    // Hints stay until the pointer leaves their control, in every window.
    SetHintHidePause(INT_MAX);

    switch (RunMode) {
    case RunModeReadOnly: {
        MessageDlg("Das Programm wurde bereits früher an einem anderen PC gestartet!\r\n"
                   "Sie können daher keine Änderungen durchführen!",
                   mtInformation, {mbOK}, 0);
        DisableChanges();
        break;
    }
    case RunModeInputTerminal: {
        hide();
        auto* terminal = new TInputTerminalForm(nullptr);
        while (terminal->Execute()) {
        }
        delete terminal;
        TerminateApplication();
        break;
    }
    case RunModeScanTerminal: {
        hide();
        auto* terminal = new TManualScanForm(nullptr);
        terminal->Execute();
        delete terminal;
        TerminateApplication();
        break;
    }
    default:
        if (cbAutoReadManual && cbAutoReadManual->isChecked()) {
            const int seconds = edAutoReadInterval ? edAutoReadInterval->value() : 10;
            AutoReadTimer.SetInterval(static_cast<uint32_t>(seconds) * 1000u);
            AutoReadTimerTimer(nullptr);
            AutoReadTimer.SetEnabled(true);
        }
        break;
    }
    Log("TVazerirurezid_Mainform.Formcreate done", 1);
}

void TVazerirurezid_Mainform::DisableChanges()
{
    if (BuchTree) {
        if (BuchTree->IsEditing())
            BuchTree->CancelEditNode();
        BuchTree->SetReadOnly(true);
    }
    if (PersonalscannerTree && PersonalscannerTree->IsEditing())
        PersonalscannerTree->CancelEditNode();
    btnReadScanner->setEnabled(false);
    btnExport->setEnabled(false);
    for (QWidget* page : {TabConfig, TabPausen, TabKernarbeitszeit, TabSheet1})
        page->setEnabled(false);
    for (QAction* item : {KillBuchTreeItems, markierteScanslschen1, AlteBuchungenlschen3, killArchivTreeItems,
                          Exportrckgngig1, AlteBuchungenlschen1, AlteBuchungenlschen2})
        if (item)
            item->setEnabled(false);
}

void TVazerirurezid_Mainform::ReportDamagedDataFile(const std::string& FileName)
{
    // What could be read is loaded. Only the instance that saves keeps the
    // damaged file and tells about it; the terminals and a read-only
    // instance never replace it.
    if (RunMode != RunModeNormal)
        return;
    std::string text = "Die Datei " + FileName + " ist beschädigt. Es wurde geladen, was lesbar war";
    const std::string copy = KeepDamagedFile(FileName);
    if (!copy.empty())
        text += ". Die beschädigte Datei wurde unverändert nach \"" + copy + "\" kopiert.";
    else
        text += "; eine Kopie der beschädigten Datei konnte nicht angelegt werden, beim nächsten Speichern "
                "wird sie archiviert.";
    MessageDlg(text, mtWarning, {mbOK}, 0);
}

uint8_t TVazerirurezid_Mainform::DetermineRunMode()
{
    FInstanceLock.reset();
    FScanListToCreate = false;
    const std::string A = UpperCase(ParamStr(1));
    if (A == "/I" || A == "-I")
        return RunModeInputTerminal;
    if (A == "/S" || A == "-S")
        return RunModeScanTerminal;
    const std::string P = ProgramFolder() + "Scanlist.bin";
    if (!FileExists(P)) {
        // The first start in this folder: the file is made at once, empty,
        // with attribute and lock, so that a full instance started later
        // finds this one. One started at the same moment may make it first.
        try {
            if (auto created = CreateScanList(P)) {
                if (created->State() == TFileLock::Held)
                    FInstanceLock = std::move(created);
                return RunModeNormal;
            }
        } catch (const Exception& e) {
            // Nothing can be saved here either: the day's saves will say so,
            // and the first that works creates the file as this would have.
            Log("Scanlist.bin konnte nicht angelegt werden: " + e.Message(), 2);
            FScanListToCreate = true;
            return RunModeNormal;
        }
        if (!FileExists(P))
            return RunModeNormal;
    }
    // A running full instance holds an operating-system lock on the file
    // beside its attribute; the system drops that lock when a process ends
    // in any way, so an attribute without it is left from a crash.
    auto lock = std::make_unique<TFileLock>(P);
    if (lock->State() == TFileLock::Busy)
        return RunModeReadOnly;
    if (FileIsReadOnly(P)) {
        if (lock->State() != TFileLock::Held || !AskToTakeOverStaleLock())
            return RunModeReadOnly;
        FInstanceLock = std::move(lock);
        return RunModeNormal;
    }
    FileSetReadOnly(P, true); // a file that refuses stays unlocked, the mode normal
    if (lock->State() == TFileLock::Held)
        FInstanceLock = std::move(lock);
    return RunModeNormal;
}

bool TVazerirurezid_Mainform::AskToTakeOverStaleLock()
{
    // Another PC's running instance may look the same on a share that keeps
    // locks to itself: a reflexive Return or Escape only shows the data.
    const int answer =
        MessageDlg("Das Programm wurde beim letzten Mal nicht ordnungsgemäß beendet: Die Daten sind noch als "
                   "gesperrt markiert, aber kein laufendes Programm hält sie.\r\n"
                   "Wenn Lumtrek an keinem anderen PC läuft, können Sie die Daten übernehmen und normal arbeiten. "
                   "Sonst werden sie nur angezeigt.\r\n\r\n"
                   "Daten übernehmen?",
                   mtWarning, {mbYes, mbNo}, TButtonCaptions{{mbYes, "&Übernehmen"}, {mbNo, "&Nur anzeigen"}},
                   mbNo);
    return answer == mrYes;
}

void TVazerirurezid_Mainform::FormClose(QObject*, TCloseAction& CloseAction)
{
    TCommandScope command(*this);
    // From here on no terminal file may be taken into the lists: a tick
    // falling due during the saves would import into lists that are never
    // saved again. The timer runs again only when the close is refused.
    const bool importing = AutoReadTimer.Enabled();
    AutoReadTimer.SetEnabled(false);
    const auto refuse = [this, &CloseAction, importing]() {
        CloseAction = TCloseAction::caNone;
        AutoReadTimer.SetEnabled(importing);
    };
    // A value typed into a cell and not yet confirmed belongs to what is saved.
    EndBookingEdit();
    if (PersonalscannerTree && PersonalscannerTree->IsEditing()) {
        PersonalscannerTree->EndEditNode();
        if (PersonalscannerTree->IsEditing())
            PersonalscannerTree->CancelEditNode();
    }

    bool allow = true;
    PageControl1Changing(PageControl1, allow);
    if (!allow) {
        refuse();
        return;
    }
    if (!FDocumentsLoaded && FLoader) {
        FLoader->Terminate();
        while (!FDocumentsLoaded) {
            ProcessMessages();
            if (!FDocumentsLoaded)
                QThread::msleep(1);
        }
    }
    // A background save found Scanlist.bin made by another instance: the
    // user hears of it before the window goes.
    TellScanListTaken();
    if (RunMode != RunModeNormal)
        return;
    // The saves of the day are done before the close writes the files again.
    FinishListSaves();
    if (FScanListTaken) {
        TellScanListTaken();
        return;
    }
    if (!SaveDataAtClose()) {
        refuse();
        return;
    }
    // The close has saved: what a background save could not write is written.
    FSaveFailuresToShow.clear();
    FSaveFailureRetry.SetEnabled(false);
    delete FDocuments;
    FDocuments = nullptr;
}

bool TVazerirurezid_Mainform::SaveDataAtClose()
{
    const std::string lock = ProgramFolder() + "ScanList.bin";
    struct TSave {
        std::string What; // what stays unsaved when this step fails
        std::function<void()> Save;
        bool Done = false;
    };
    TSave saves[] = {
        {"die Einstellungen (" + ExtractFileName(ConfigFileName()) + ")", [this]() { SaveConfig(); }},
        {"die Scans und Projektbuchungen (" + ExtractFileName(DefaultScanListFileName()) +
             "): was seit dem letzten Speichern eingelesen oder geändert wurde; importierte Terminaldateien "
             "bleiben im Programmordner und werden beim nächsten Start wieder eingelesen",
         [this]() {
             if (FScanListToCreate) {
                 // Made as the start makes it; the close lets it go at once.
                 const auto image = TakeScanListImage();
                 auto created = CreateScanListImage("", *image);
                 if (!created)
                     throw Exception(ScanListTakenText());
                 FScanListToCreate = false;
                 FileSetReadOnly(DefaultScanListFileName(), false);
             } else {
                 SaveScanList("");
             }
             // Their entries are saved now: the imported terminal files may go.
             ReleaseImportedTerminalFiles();
         }},
        {"die personalisierten Scanner (" + ExtractFileName(DefaultPersonalScannersFileName()) + ")",
         []() { SavePersonalScanners(""); }},
    };
    for (;;) {
        // Made by another instance since this one started without it: this
        // one writes nothing, not even its settings, as a read-only one.
        if (FScanListToCreate && FileExists(lock)) {
            ReportScanListTaken();
            return true;
        }
        // The attribute is cleared before the files are written; a try again
        // writes only what failed, so an unchanged list gets no second
        // archive copy.
        if (FileExists(lock))
            FileSetReadOnly(lock, false);
        std::string failures, unsaved;
        for (TSave& step : saves) {
            if (step.Done)
                continue;
            try {
                step.Save();
                step.Done = true;
            } catch (const Exception& e) {
                failures += "\r\n" + e.Message();
                unsaved += "\r\n- " + step.What;
            }
        }
        if (failures.empty()) {
            FInstanceLock.reset();
            return true;
        }
        // While the user decides, this instance keeps its lock.
        if (FileExists(lock))
            FileSetReadOnly(lock, true);
        const int answer = MessageDlg("Die Daten konnten nicht gespeichert werden:" + failures +
                                          "\r\n\r\nNicht gespeichert sind:" + unsaved +
                                          "\r\n\r\n\"Wiederholen\" versucht das Speichern noch einmal. "
                                          "\"Ohne Speichern beenden\" beendet das Programm; was nicht gespeichert "
                                          "ist, geht verloren. \"Abbrechen\" lässt das Programm geöffnet.",
                                      mtError, {mbRetry, mbAbort, mbCancel},
                                      TButtonCaptions{{mbRetry, "Wiederholen"}, {mbAbort, "Ohne Speichern beenden"}},
                                      mbRetry);
        if (answer == mrRetry)
            continue;
        if (answer == mrAbort) {
            if (FileExists(lock))
                FileSetReadOnly(lock, false);
            FInstanceLock.reset();
            return true;
        }
        return false;
    }
}

void TVazerirurezid_Mainform::FormResize(QObject*)
{
    if (Panel1 && btnInfo)
        btnInfo->move(Panel1->width() - btnInfo->width() - 5, btnInfo->y());
}

void TVazerirurezid_Mainform::btnExitClick(QObject*) { close(); }

void TVazerirurezid_Mainform::btnInfoClick(QObject*)
{
    TCommandScope command(*this);
    AboutBox = new TAboutBox(nullptr);
    std::unique_ptr<TAboutBox> owner(AboutBox);
    AboutBox->lbDate->setText(QString::fromStdString(BuildDateText));
    AboutBox->lbDate->adjustSize();
    ShowModal(*AboutBox);
    owner.reset();
    AboutBox = nullptr;
}

void TVazerirurezid_Mainform::ApplicationException(QObject*, const std::exception_ptr& E) { ShowExceptionAndHalt(E); }

void TVazerirurezid_Mainform::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caFree;
    GuardedCall([this, &action]() { FormClose(this, action); });
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
    if (XMLPropStorage1)
        XMLPropStorage1->Save();
}

void TVazerirurezid_Mainform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    GuardedCall([this]() { FormResize(this); });
}

void TVazerirurezid_Mainform::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

bool TVazerirurezid_Mainform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        GuardedCall([this]() { FormResize(this); });
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != this)
        return false;
    // A key press that a child passes on to its parent is seen once.
    if (event == FPreviewedEvent && FPreviewedTarget && FPreviewedTarget != target &&
        target->isAncestorOf(FPreviewedTarget))
        return false;
    FPreviewedEvent = event;
    FPreviewedTarget = target;
    auto* key = static_cast<QKeyEvent*>(event);
    // While the user types into a cell, a save that waits for a pause waits
    // on; keys that only move about do not hold it up.
    if (FDeferredListSave.Enabled() && TypedIntoCellEditor(target, *key))
        SaveListsSoon();
    Word vk = VirtualKeyOf(*key);
    if (vk == 0)
        return false;
    GuardedCall([this, &vk, key]() { FormKeyDown(this, vk, ShiftStateOf(*key)); });
    return vk == 0; // a handler that took the key clears it
}

// ---- Program start and the exception reporters -----------------------------------

void SetCommandLine(const std::vector<std::string>& args) { commandLine() = args; }

int ParamCount() { return commandLine().empty() ? 0 : static_cast<int>(commandLine().size()) - 1; }

std::string ParamStr(int index)
{
    if (index < 0 || index >= static_cast<int>(commandLine().size()))
        return std::string();
    return commandLine()[static_cast<size_t>(index)];
}

void TerminateApplication() { terminateRequested() = true; }

bool ApplicationTerminated() { return terminateRequested(); }

void ResetApplicationTerminated() { terminateRequested() = false; }

THaltHandler SetHaltHandler(THaltHandler handler)
{
    THaltHandler previous = std::move(haltHandler());
    haltHandler() = std::move(handler);
    return previous;
}

void ShowExceptionAndHalt(const std::exception_ptr& E)
{
    std::string report = "Program exception! \r\nStacktrace:\r\n\r\n";
    std::string className, message;
    bool isException = false;
    describe(E, className, message, isException);
    if (E)
        report += "Exception class: " + className + "\r\n" + "Message: " + message + "\r\n";
    // The program's exceptions know where they were raised; for any other the
    // stack of the handler is all there is.
    TExceptionTrace trace;
    if (!creationTrace(E, trace) && std::current_exception())
        trace = TraceCurrentStack(1);
    report += BackTraceLine(trace.Address);
    for (void* frame : trace.Frames)
        report += "\r\n" + BackTraceLine(frame);
    Log(report, 1);
    // The program ends without saving: while the report is open, no timer may
    // take terminal files into lists that are then lost.
    // Nor is a deferred save made of lists the failure may have left half
    // changed; a write already under way is finished.
    if (Vazerirurezid_Mainform) {
        Vazerirurezid_Mainform->AutoReadTimer.SetEnabled(false);
        Vazerirurezid_Mainform->FSavesStopped = true;
        Vazerirurezid_Mainform->FDeferredListSave.SetEnabled(false);
    }
    ShowMessage(report);
    if (Vazerirurezid_Mainform && Vazerirurezid_Mainform->FListSaver)
        Vazerirurezid_Mainform->FListSaver->Wait();
    if (haltHandler())
        haltHandler()(0);
    FinalizeMainUnit();
    FinalizeQelStreams();
    std::fflush(stdout);
    std::_Exit(0);
}

void DumpUnhandledException(const std::exception_ptr& E, void* Addr, int FrameCount, void* const* Frames)
{
    std::string className, message;
    bool isException = false;
    describe(E, className, message, isException);
    std::string text = "An unhandled exception occurred at $" + BackTraceLine(Addr).substr(3) + " :\r\n";
    if (isException)
        text += className + " : " + message + "\r\n";
    else
        text += "Exception object " + (E ? className : std::string("(none)")) + " is not of class Exception.\r\n";
    text += BackTraceLine(Addr) + "\r\n";
    for (int i = 0; i < FrameCount; ++i)
        text += BackTraceLine(Frames[i]) + "\r\n";
    text += "\r\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void InstallUnhandledExceptionWriter() { std::set_terminate(terminateHandler); }

int MainProgram(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (!args.empty())
        args[0] = ExecutablePath();
    SetCommandLine(args);

    std::unique_ptr<QApplication> app;
    try {
        Log("Application initialization", 1);
        app = std::make_unique<QApplication>(argc, argv);
        InitGuiApplication();
        InstallGuiMessageHook();
        InstallUnhandledExceptionWriter();
        Log("creating TVazerirurezid_Mainform", 1);
        Vazerirurezid_Mainform = new TVazerirurezid_Mainform;
        if (!ApplicationTerminated()) {
            Vazerirurezid_Mainform->show();
            app->exec();
        }
    } catch (const Exception& e) {
        Log(Format("Exception \"%s\", Klasse \"%s\"", e.Message().c_str(), e.ClassName()), 1);
    }
    delete Vazerirurezid_Mainform;
    Vazerirurezid_Mainform = nullptr;
    FlushDeferredCalls();
    app.reset();
    return 0;
}

namespace {

// The cause behind a failed recreation of the log, whose errors carry
// Windows' codes for the usual cases and the system's number otherwise.
std::string logFailureCause(const EInOutError& e)
{
    switch (e.ErrorCode) {
    case 5:
        return FileErrorCause(EACCES);
    case 112:
        return FileErrorCause(ENOSPC);
    default:
        return FileErrorCause(e.ErrorCode);
    }
}

} // namespace

bool InitProgramUnits(int argc, char** argv)
{
    try {
        InitQelStreams();
    } catch (const EInOutError& e) {
        // The first write of a run is the log beside the executable: a
        // folder that takes none cannot hold the settings or the data either.
        const std::string text = "Im Programmordner " + ExtractFilePath(ExecutablePath()) +
            " kann Lumtrek nicht schreiben: " + logFailureCause(e) +
            ".\r\nDas Programm braucht diesen Ordner für sein Protokoll, seine Einstellungen und seine Daten und "
            "wird beendet.";
        std::fprintf(stderr, "%s\n", text.c_str());
        std::unique_ptr<QApplication> app;
        if (!QCoreApplication::instance())
            app = std::make_unique<QApplication>(argc, argv);
        MessageDlg(text, mtError, {mbOK}, 0);
        return false;
    }
    InitZetypes();
    InitMainUnit();
    return true;
}

void InitMainUnit()
{
    Log("initializing Vazerirurezid_mainU", 1);
    TFormatSettings settings = DefaultFormatSettings();
    settings.ShortDateFormat = "yyyy/mm/dd";
    settings.DateSeparator = '/';
    TDateTime date = 0;
    BuildDateText = TryStrToDate(BuildDate, date, settings) ? DateToStr(date) : std::string(BuildDate);
}

void FinalizeMainUnit() { Log("finalizing Vazerirurezid_mainU", 1); }
