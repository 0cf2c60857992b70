#pragma once
// The main window: tool bar, the six pages with their list views and
// settings controls, and every command of the full instance. The window's
// handlers live in several source files, one per area, as marked below:
//
//   Vazerirurezid_mainU.cpp             start (FormCreate, run mode, stale lock), close and
//                                       its saves (FormClose, SaveDataAtClose), window frame,
//                                       exit and info buttons, key preview, exception report
//   Vazerirurezid_mainU_Config.cpp      Lumtrek.ini (LoadConfig, SaveConfig, SaveConfigSoon),
//                                       settings page
//   Vazerirurezid_mainU_Tabs.cpp        break-time and core-time pages, page change and its
//                                       validation (PageControl1Changing, Validate*)
//   Vazerirurezid_mainU_Keldo.cpp       payroll data and document loader (LoadKeldoData,
//                                       LoaderTerminated), CheckProjectNumber, data path edit
//   Vazerirurezid_mainU_Scanner.cpp     scanner commands (btnReadScannerClick, ForEachScanner,
//                                       btnClearScannerClick, clock: SpeedButton1Click)
//   Vazerirurezid_mainU_Import.cpp      terminal files (Import*, AutoReadTimerTimer,
//                                       ReleaseImportedTerminalFiles), the commands' scope
//                                       that holds the timer's import back (TCommandScope)
//   Vazerirurezid_mainU_Views.cpp       scans, bookings and archive views: pages, texts,
//                                       colours, sorting (TreeHeaderClick), cell editing
//                                       (BuchTree*), FormKeyDown
//   Vazerirurezid_mainU_Commands.cpp    booking list commands: delete, clean-up of old
//                                       entries (KillOld*), export, undo export, reorganize
//   Vazerirurezid_mainU_PersScanner.cpp personalised-scanner list (PersonalScannerTree*,
//                                       BitBtn1Click, BitBtn2Click)
//   Vazerirurezid_mainU_Save.cpp        saving the lists after the commands that change
//                                       them (SaveListsNow, SaveListsSoon), the saver thread
//                                       (ListSaver.*), failures during the day
//   Vazerirurezid_mainU_Views.h / _Tabs.h / _FramePictures.*  helpers of those areas and the
//                                       tool bar's pictures

#include "core/zeexport.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Keys.h"
#include "platform/gui/VirtualTrees.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTabWidget;
class TKeldoDoc;
class TKeldoDocList;
class TIniFile;
class TKeldoLoader;
class TPropStorage;
class TZdButtonEdit;
class TZdComboEdit;
class TZdEdit;
class TZdTimeEdit;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TVazerirurezid_Mainform : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate.
    explicit TVazerirurezid_Mainform(QWidget* parent = nullptr);
    ~TVazerirurezid_Mainform() override;

    // ---- Program start, window frame, run modes (Vazerirurezid_mainU.cpp) ----
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& CloseAction);
    void FormResize(QObject* Sender);
    void btnExitClick(QObject* Sender);
    void btnInfoClick(QObject* Sender);
    uint8_t DetermineRunMode();
    // Reports a data file that loaded damaged; in normal mode keeps a copy of it first.
    void ReportDamagedDataFile(const std::string& FileName);
    void ApplicationException(QObject* Sender, const std::exception_ptr& E);
    // The saves of a regular close in normal mode. When one fails, the user
    // tries again, ends without saving or keeps the window (false).
    bool SaveDataAtClose();
    // The attribute of Scanlist.bin is set but no instance holds its lock:
    // true when the user takes the data over.
    bool AskToTakeOverStaleLock();
    // The operating-system lock on Scanlist.bin of a full instance in normal
    // mode, from DetermineRunMode (or the save that created the file) to the
    // end of a regular close.
    std::unique_ptr<class TFileLock> FInstanceLock;
    // Normal mode, but the start could not create the missing Scanlist.bin:
    // the first save that works creates it as the start would have.
    bool FScanListToCreate = false;
    // Another instance created Scanlist.bin meanwhile: this one writes
    // nothing over it and runs read-only.
    bool FScanListTaken = false;
    // The controls that change data are disabled, as for a read-only start.
    void DisableChanges();

    TPanel* Panel1 = nullptr;
    TSpeedButton* btnExit = nullptr;
    TSpeedButton* btnReadScanner = nullptr;
    TSpeedButton* btnClearScanner = nullptr;
    TSpeedButton* btnExport = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* btnReorganize = nullptr;
    TSpeedButton* btnInfo = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;         // "Scans"
    QWidget* TabSheet3 = nullptr;         // "Projektbuchungen"
    QWidget* TabSheet4 = nullptr;         // "Archiv"
    QWidget* TabConfig = nullptr;         // "Einstellungen"
    QWidget* TabPausen = nullptr;         // "Pausenzeiten"
    QWidget* TabKernarbeitszeit = nullptr; // "Kernarbeitszeit"
    TSaveDialog sd;
    TTimer AutoReadTimer;
    std::unique_ptr<TPropStorage> XMLPropStorage1;
    // Key preview: the key press last handed to FormKeyDown, so that one
    // passed on from a child to its parent is not handed over twice.
    const QEvent* FPreviewedEvent = nullptr;
    QPointer<QWidget> FPreviewedTarget;

    // ---- Saving the lists while the program runs (Vazerirurezid_mainU_Save.cpp) ----
    // After a change of the scan or booking list: Scanlist.bin is saved (in
    // normal mode only), holding also the edits whose save was deferred. With
    // Wait the call returns once the file is written and says whether it was;
    // a failure is then handed to Failure when given, else reported as a
    // background save's (once per kind until a save succeeds). Without Wait
    // the file is written on the saver's thread while the program goes on.
    bool SaveListsNow(bool Wait, std::string* Failure = nullptr);
    // After a command: SaveListsNow with Wait; a failure is reported every
    // time, naming the cause and Unsaved, what the command did that is not
    // yet on disk. False when the save failed.
    bool SaveListsForCommand(const std::string& Unsaved);
    // After an edit of a cell: the save follows once the user pauses typing,
    // at most DeferredSaveLimit after the first edit that waits.
    void SaveListsSoon();
    // After a change of the personalised-scanner list: PersScanner.bin. A
    // command names what stays unsaved when it fails (reported every time);
    // a cell edit passes nothing (reported once per kind).
    void SavePersonalScannersNow(const char* Unsaved = nullptr);
    // Before the close saves: the deferred save is dropped (the close saves
    // all) and the saver's writes are waited for. Also when the program halts.
    void FinishListSaves();
    // The saver's finished writes: files of a written image go to the
    // archive, failures are reported. False when the last write failed.
    bool HandleSaveOutcomes(std::string* Failure = nullptr);
    // A background save's failure: one box per kind until a save succeeds.
    void ReportSaveFailure(const std::string& Message);
    // The saver found Scanlist.bin made by another instance: says so once and
    // turns this instance read-only.
    void ReportScanListTaken();
    // The same found by a background save: nothing is written from now on at
    // once; the box and the disabled controls wait as a failure box does.
    void MarkScanListTaken();
    void TellScanListTaken();
    bool FScanListTakenToTell = false;
    // What a save says once another instance has made Scanlist.bin.
    static std::string ScanListTakenText();
    // A failed write of PersScanner.bin is tried again with every save of the
    // lists until one succeeds (failures shown once per kind).
    void RetryPersonalScannersSave();
    // Writes PersScanner.bin and keeps the record of whether it is unsaved;
    // the failure's message, or nothing when it was written.
    std::optional<std::string> WritePersonalScanners();
    bool FPersonalScannersUnsaved = false;
    std::string FPersonalScannersFailure; // the failure last shown for it
    // A command's save failed: Text is shown at once, however often Message was.
    void ReportCommandSaveFailure(const std::string& Message, const std::string& Text);
    // The end of a command's save failure box: what the user can do.
    static const char* const RetryAdvice;
    // A key typed into an open cell editor (which postpones a deferred save).
    bool TypedIntoCellEditor(QWidget* Target, const QKeyEvent& Key) const;
    // The pause after an edit before its save, in milliseconds.
    static constexpr uint32_t DeferredSaveDelay = 3000;
    // The longest an edit's save waits behind keys typed after it, in milliseconds.
    static constexpr uint32_t DeferredSaveLimit = 10000;
    std::unique_ptr<class TListSaver> FListSaver;
    TTimer FDeferredListSave;
    uint32_t FDeferredSince = 0; // tick count of the first edit waiting for the save
    bool FSavesStopped = false;  // the program halts: nothing more is saved
    bool FShowingSaveFailure = false;
    // The failures reported since the last save that succeeded, by message.
    std::vector<std::string> FReportedSaveFailures;
    std::vector<std::string> FSaveFailuresToShow;
    // Shows the failures waiting, unless a command runs or a cell editor is
    // open: then FSaveFailureRetry tries again.
    void ShowWaitingSaveFailures();
    TTimer FSaveFailureRetry;
    // Expires with the window: a note of the saver's thread that arrives later is dropped.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);

    // ---- Settings file and settings tab (Vazerirurezid_mainU_Config.cpp) ----
    // Fills TabConfig; leaves PersonalScannerGroup for the personalised-scanner list.
    void CreateConfigPage();
    void LoadConfig();
    // The close's write: the breaks as the page's controls hold them, core
    // time and rounding from their records. Raises a file error naming the file.
    void SaveConfig();
    void cbAutoReadManualClick(QObject* Sender);

    TZdButtonEdit* edKeldoDataPath = nullptr;
    QGroupBox* PersonalScannerGroup = nullptr; // " personalisierte Scanner "
    QLineEdit* edPnrFormat = nullptr;
    QCheckBox* cbDontExportToday = nullptr;
    QSpinBox* OldItems = nullptr;
    QCheckBox* cbAutoReadManual = nullptr;
    QSpinBox* edAutoReadInterval = nullptr;
    QCheckBox* cbLohnarterfassen = nullptr;
    QCheckBox* cbKostenstelleErfassen = nullptr;
    QCheckBox* cbBuchungstexterfassen = nullptr;
    QCheckBox* cbKostenarterfassen = nullptr;
    QCheckBox* cbTreeDropdown = nullptr;
    QCheckBox* cbTimeScanStart = nullptr;
    QLineEdit* edKommenScan = nullptr;
    // Settings section: further members of this area below.
    // Set by LoadConfig when the settings file exists but could not be read:
    // SaveConfig then leaves it as it is.
    bool FConfigUnread = false;
    // The text values of the settings file as it holds them, by key, and as
    // LoadConfig gave them to the program (older files hold ISO-8859-1, the
    // program UTF-8). SaveConfig writes the file's bytes back for a value
    // that is unchanged, so nothing it did not change is spoiled.
    struct TConfigText {
        std::string Stored;
        std::string Shown;
    };
    std::map<std::string, TConfigText> FConfigTexts;
    // The text to show for a stored value; remembers both under key.
    std::string ConfigTextRead(const std::string& Key, const std::string& Stored);
    // What to store for the text the program holds now.
    std::string ConfigTextToWrite(const std::string& Key, const std::string& Current) const;
    // Where the settings live: "Lumtrek.ini" in the program folder.
    static std::string ConfigFileName();
    // The moment up to which the rebuild replays scans as lists saved before
    // its scanner and repeat rules were built (SoundRulesSince of the core):
    // read by LoadConfig; NoteSoundRulesSince, after the scan list is loaded,
    // takes the latest scan when the file names none and, in normal mode,
    // writes it at once. SaveConfig writes it again.
    bool FSoundRulesKnown = false;
    bool FSoundRulesUnwritten = false; // noted, but its write at start failed
    void NoteSoundRulesSince();

    // Saving the settings while the program runs, in normal mode only. A
    // setting changed in the window (a box clicked, a number stepped, a text
    // field whose editing ends, a page whose checks pass) is written
    // ConfigSaveDelay later, as the close writes the file, except that the
    // break, core-time and rounding sections come from FCheckedSettings: an
    // entry that its page refuses is not written. A failure is told once per
    // cause until a write succeeds; the close writes the file again.
    void SaveConfigSoon();
    // The timer's save: writes the file when what it would hold has changed.
    void SaveConfigChanges();
    // The break edits and boxes, and the core-time and rounding records.
    struct TCheckedSettings {
        TBreakTable Breaks; // the times as the edits hold them
        TCoreTime Core;
        TRoundFirstAndLast Round;
    };
    // As they stood when their page's checks last passed, or as loaded.
    TCheckedSettings FCheckedSettings;
    // The break page's and the core-time page's entries as they stand now.
    void KeepCheckedBreaks();
    void KeepCheckedCoreTime();
    TCheckedSettings CurrentTabSettings() const;
    // Writes the file with those sections; raises what SaveConfig raises.
    void SaveConfigFrom(const TCheckedSettings& Tabs);
    // Every key SaveConfig writes, in its order, into Ini.
    void WriteConfigValues(TIniFile& Ini, const TCheckedSettings& Tabs) const;
    // The keys and values the file would get from Tabs, to tell a change.
    std::string ConfigImage(const TCheckedSettings& Tabs) const;
    static constexpr uint32_t ConfigSaveDelay = 1000;
    TTimer FDeferredConfigSave;
    bool FLoadingConfig = false;          // LoadConfig fills the controls: no change of the user's
    std::string FConfigSavedImage;        // ConfigImage as last loaded or written
    std::vector<std::string> FReportedConfigFailures; // told since the last write that succeeded

    // ---- Break-time, core-time and rounding tabs (Vazerirurezid_mainU_Tabs.cpp) ----
    void CreatePausenPage();
    void CreateKernarbeitszeitPage();
    void PageControl1Changing(QObject* Sender, bool& AllowChange);
    // Tabs section: further members of this area below.
    bool ValidateBreakTimes();
    bool ValidateCoreTime();
    void btnMon2SunClick(QObject* Sender);
    void PEnableClick(QObject* Sender);
    void cbKernarbeitszeitClick(QObject* Sender);
    void cbRoundFirstAndLastClick(QObject* Sender);
    // The page's tab was clicked or chosen by key: the page being left is
    // shown again while PageControl1Changing decides.
    void PageControl1CurrentChanged(int Index);
    class QPushButton* btnMon2Sun = nullptr;
    class QPushButton* btnMon2Fri = nullptr;
    QCheckBox* cbKernarbeitszeit = nullptr;
    QGroupBox* gbKernarbeitszeit = nullptr;
    QLineEdit* edKarenzzeit = nullptr;
    QCheckBox* cbRunde = nullptr;
    QCheckBox* cbRoundFirstAndLast = nullptr;
    QGroupBox* gbRoundFirstAndLast = nullptr;
    class TCustomComboBox* cbRundenaufStart = nullptr;
    QLineEdit* edRundenkarenzStart = nullptr;
    class TCustomComboBox* cbRundenAufStop = nullptr;
    QLineEdit* edRundenKarenzStop = nullptr;
    QWidget* FShownPage = nullptr; // the page shown before the last change
    bool FChangingPage = false;

    // ---- Payroll-package master data and project numbers (Vazerirurezid_mainU_Keldo.cpp) ----
    void LoadKeldoData();
    void edKeldoDataPathEditingDone(QObject* Sender);
    void edKeldoDataPathAfterDialog(QObject* Sender);
    void LoaderTerminated(QObject* Sender);
    // An empty text when the typed code is acceptable, else the message.
    std::string CheckProjectNumber(const std::string& code);
    // True with name holding the project number.
    bool ConvertDocumentName(std::string& name);
    // The project-number format as ConvertDocumentName reads it, for many names in a row.
    struct TDocumentNameFormat {
        int RunPos = 0;
        int RunLength = 0;
        int YearPos = 0;
        std::string Separator;
    };
    TDocumentNameFormat DocumentNameFormat();
    static bool ConvertDocumentName(std::string& name, const TDocumentNameFormat& format);
    TKeldoLoader* FLoader = nullptr;
    bool FDocumentsLoaded = false;
    TKeldoDocList* FDocuments = nullptr;
    // Keldo section: further members of this area below.
    // Child of the window: keeps the loaders and replaced document lists until it goes.
    class TKeldoDataKeeper* FKeldoKeeper = nullptr;

    // ---- Scanner commands and terminal-file import (Vazerirurezid_mainU_Scanner.cpp) ----
    void btnReadScannerClick(QObject* Sender);
    void btnClearScannerClick(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void AutoReadTimerTimer(QObject* Sender);
    // Scanner section: further members of this area below.
    // A per-scanner step, run on the port that ForEachScanner has just opened.
    using TScannerOperation = void (TVazerirurezid_Mainform::*)(QObject* Sender, int32_t Port);
    // Loads the scanner library, serves every attached scanner with Operation
    // and shows the summary (SeveralScannersText holds one "%d"). False when
    // the library did not load or the summary was not answered with OK.
    bool ForEachScanner(QObject* Sender, TScannerOperation Operation, const std::string& OneScannerText,
                        const std::string& SeveralScannersText);
    void ReadScannerData(QObject* Sender, int32_t Port);
    void ClearScannerData(QObject* Sender, int32_t Port);
    void SetScannerClock(QObject* Sender, int32_t Port);

    // Terminal files in the program folder (Vazerirurezid_mainU_Import.cpp).
    // True when the booking files read held at least one entry.
    bool ImportManualBookings();
    // True when at least one scan file was read.
    bool ImportManualScans();
    // True when at least one scan-list file was found.
    bool ImportAutoScans();
    void AddImportedBooking(const class TzeProjektBuchung& Booking);
    void AddImportedScan(const class TzeScan& Scan);
    // Booking and scan files that could neither be read nor moved aside: they
    // are reported once and passed over for the rest of the run.
    std::vector<std::string> FUnreadableTerminalFiles;
    // Booking and scan files whose entries are in the lists but not yet saved:
    // they stay in the folder (passed over by the imports) until
    // ReleaseImportedTerminalFiles archives and deletes them after a save.
    std::vector<std::string> FImportedTerminalFiles;
    void ReleaseImportedTerminalFiles();
    // Those of Names that are still waiting.
    void ReleaseImportedTerminalFiles(const std::vector<std::string>& Names);
    // Files that could not be read at their last try (they stay for the next
    // one); the user and the log are told once per file.
    std::vector<std::string> FTerminalFilesNotReadableNow;

    // Commands and the timer's import. A command of the user holds a
    // TCommandScope from the start of its handler until it returns to the
    // event loop, its message boxes and dialogs included, and so does a
    // deferred step of it that holds a view node. While one is held the
    // timer imports and rebuilds nothing, it only notes that a round is due,
    // and the failure boxes of background saves wait; when the last one ends,
    // the round due runs once.
    int FCommandDepth = 0;
    bool FImportRoundDue = false;
    // The rounds of the timer's import that ran.
    int FImportRounds = 0;
    // The round due, unless a command runs or the bookings view edits or paints.
    void RunDueImportRound();
    void CommandEnded();

    // ---- Scans, bookings and archive views, booking commands (Vazerirurezid_mainU_Views.cpp) ----
    // Fill TabSheet1, TabSheet3 and TabSheet4 with their views and popup menus.
    void CreateScanPage();
    void CreateBookingPages();
    void RefreshScanTree();
    void RefreshBookingTrees();
    // The columns of the three views that have no width of their own are
    // sized to their caption and texts at start (a stored layout restores
    // over it); Refit widens them for new texts (after a rebuild, when the
    // documents arrive) as long as they still have the width fitted last.
    // Only the columns of the views named (all when none are): a view whose
    // list has just changed may hold nodes of freed items until its rebuild.
    void FitColumnsToContent(bool Refit = false, std::initializer_list<const TVirtualStringTree*> Views = {});
    struct TFittedColumn {
        TVirtualStringTree* Tree;
        TColumnIndex Column;
        int Width;
    };
    std::vector<TFittedColumn> FFittedColumns;
    void FormKeyDown(QObject* Sender, Word& Key, TShiftState Shift);
    void btnExportClick(QObject* Sender);
    void btnReorganizeClick(QObject* Sender);
    TVirtualStringTree* ScanTree = nullptr;
    TVirtualStringTree* BuchTree = nullptr;
    TVirtualStringTree* Archivtree = nullptr;
    QCheckBox* cbValidScansOnly = nullptr;
    QMenu* ScanTreeMenu = nullptr;
    QMenu* BuchtreeMenu = nullptr;
    QMenu* ArchivTreeMenu = nullptr;
    QAction* markierteScanslschen1 = nullptr;
    QAction* AlteBuchungenlschen3 = nullptr;
    QAction* Scanlistneusortieren1 = nullptr;
    QAction* KillBuchTreeItems = nullptr;
    QAction* AlteBuchungenlschen2 = nullptr;
    QAction* killArchivTreeItems = nullptr;
    QAction* Exportrckgngig1 = nullptr;
    QAction* AlteBuchungenlschen1 = nullptr;
    // Views section: further members of this area below.
    QGroupBox* ScanOptionsGroup = nullptr; // " Ansichtoptionen "

    // Scans view.
    void AddScanNode(class TzeScan* Scan);
    void DeleteSelectedScans(PVirtualNode Node);
    void KillOldScanNodes(PVirtualNode Node);
    void ScanTreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                         std::string& CellText);
    void ScanTreeBeforeItemErase(TBaseVirtualTree* Sender, TCanvas& Canvas, PVirtualNode Node, const QRect& ItemRect,
                                 TColor& ItemColor, TItemEraseAction& EraseAction);
    void ScanTreeCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column,
                              int& Result);
    // Shared by the three views: flips or moves the sort column, then sorts the view.
    void TreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, TMouseButton Button, TShiftState Shift, int X, int Y);
    void cbValidScansOnlyClick(QObject* Sender);
    void markierteScanslschen1Click(QObject* Sender);
    void KillOldScans(QObject* Sender);
    void Scanlistneusortieren1Click(QObject* Sender);
    // The scan list back in scan-key order (Scanlistneusortieren1Click without refresh and save).
    void SortScanList();
    void ScanTreeMenuPopup(QObject* Sender);

    // Bookings and archive views.
    void AddBookingNode(class TzeProjektBuchung* Booking);
    // Commits an open cell edit of BuchTree while its booking still exists
    // (a refresh would otherwise drop it).
    void EndBookingEdit();
    // EndBookingEdit, then empties both booking views, so that no row points
    // at a booking the builder is about to free. RefreshBookingTrees fills them again.
    void DetachBookingTrees();
    // Also the booking terminal's way to the texts of a booking (column -1).
    void BuchTreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                         std::string& CellText);
    void BuchTreeBeforeItemErase(TBaseVirtualTree* Sender, TCanvas& Canvas, PVirtualNode Node, const QRect& ItemRect,
                                 TColor& ItemColor, TItemEraseAction& EraseAction);
    void BuchTreeBeforeCellPaint(TBaseVirtualTree* Sender, TCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                 TVTCellPaintMode CellPaintMode, const QRect& CellRect, QRect& ContentRect);
    void TreeCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column,
                          int& Result);
    void BuchTreeChecked(TBaseVirtualTree* Sender, PVirtualNode Node);
    void BuchTreeCreateEditor(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TEditLinkPtr& EditLink);
    void BuchTreeEditing(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, bool& Allowed);
    void BuchTreeFocusChanged(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column);
    void BuchTreeNewText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, const std::string& NewText);

    // Booking list commands.
    void KillBuchTreeItemsClick(QObject* Sender);
    void KillOldBuchItems(QObject* Sender);
    void KillOldArchivItems(QObject* Sender);
    void Exportrckgngig1Click(QObject* Sender);
    void DeleteSelectedBookings(TVirtualStringTree* Tree, PVirtualNode Node);
    void UndoExportOfSelected(PVirtualNode Node);
    void KillOldBuchNodes(PVirtualNode Node);
    void KillOldArchivNodes(PVirtualNode Node);
    void FreeUnexportedBookings(PVirtualNode Node);
    void BeginTreeUpdates();
    void EndTreeUpdates();
    // The documents looked up by name during a sort of the bookings views
    // (the list does not change meanwhile); unset otherwise.
    std::unordered_map<std::string, const TKeldoDoc*>* FSortDocuments = nullptr;

    // ---- Personalised-scanner list (Vazerirurezid_mainU_PersScanner.cpp) ----
    // Fills PersonalScannerGroup.
    void CreatePersonalScannerControls();
    void RefreshPersonalScannerTree();
    TVirtualStringTree* PersonalscannerTree = nullptr;
    // PersScanner section: further members of this area below.
    class QPushButton* BitBtn1 = nullptr; // "Neu"
    class QPushButton* BitBtn2 = nullptr; // "Löschen"
    void AddPersonalScannerNode(class TzePersonalScanner* Scanner);
    // Walks the nodes from Node on and deletes the selected ones with their entries.
    void DeleteSelectedPersonalScanners(PVirtualNode Node);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void PersonalScannerTreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                    TVSTTextType TextType, std::string& CellText);
    void PersonalScannerTreeCreateEditor(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                         TEditLinkPtr& EditLink);
    void PersonalScannerTreeEditing(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, bool& Allowed);
    void PersonalScannerTreeFocusChanged(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column);
    void PersonalScannerTreeNewText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                    const std::string& NewText);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Held by a command of the main window while it runs (see FCommandDepth).
class TCommandScope {
public:
    explicit TCommandScope(TVazerirurezid_Mainform& Form);
    ~TCommandScope();
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

private:
    TVazerirurezid_Mainform& FForm;
    std::weak_ptr<int> FAlive; // expires with the window
};

// The one main window, set by the program body.
extern TVazerirurezid_Mainform* Vazerirurezid_Mainform;
// The run modes, as DetermineRunMode gives them.
constexpr uint8_t RunModeNormal = 1;        // the one instance that changes and saves the lists
constexpr uint8_t RunModeReadOnly = 2;      // another instance runs: the data are only shown
constexpr uint8_t RunModeInputTerminal = 3; // "/I": the booking-entry terminal
constexpr uint8_t RunModeScanTerminal = 4;  // "/S": the scan terminal
// One of the run modes; 0 before DetermineRunMode.
extern uint8_t RunMode;
extern std::string BuildDateText;

// The program body and the main unit's start and end.
int MainProgram(int argc, char** argv);
// The units' start in the program's order (persistence, core, main unit).
// When the program folder takes no file (the log cannot be recreated), a
// message box naming the folder says so and the result is false: the
// program then ends without a window.
bool InitProgramUnits(int argc, char** argv);
void InitMainUnit();
void FinalizeMainUnit();

// The command line: ParamStr(0) is the executable, 1..ParamCount() the
// arguments. MainProgram takes it from argv; tests set their own.
void SetCommandLine(const std::vector<std::string>& args);
int ParamCount();
std::string ParamStr(int index);

// The application's terminate request: set once a terminal has ended, so the
// event loop that follows is not entered; the document loader polls it.
void TerminateApplication();
bool ApplicationTerminated();
// Clears the request (tests that run several starts in one process).
void ResetApplicationTerminated();

// Reports the exception (or none) in a message box and the log, then ends the
// program with exit code 0 through the halt handler.
void ShowExceptionAndHalt(const std::exception_ptr& E);
// Writes an exception that nothing handled to standard output; the caller
// then ends the process with exit code 217.
void DumpUnhandledException(const std::exception_ptr& E, void* Addr, int FrameCount, void* const* Frames);
// Makes DumpUnhandledException the process-wide writer for exceptions that
// nothing handles; the process then ends with exit code 217.
void InstallUnhandledExceptionWriter();

// How the program halts after the exception report: the units end as at a
// normal end, then the process exits with the code. The default does that;
// main puts one that ends its own units, tests one that records the halt.
using THaltHandler = std::function<void(int exitCode)>;
THaltHandler SetHaltHandler(THaltHandler handler);
