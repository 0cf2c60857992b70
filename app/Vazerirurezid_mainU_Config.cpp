// The settings file "Lumtrek.ini" and the settings page: the page's controls,
// reading the file into them and the setting records at start, taking over
// the INI file of an older version, and writing the file at close and, in
// normal mode, soon after a setting changes, so a crash loses none.

#include "app/Vazerirurezid_mainU.h"

#include "app/Vazerirurezid_mainU_Tabs.h"
#include "app/splashu.h"
#include "app/whichinitouseu.h"
#include "controls/ZdEdit.h"
#include "core/CoreSettings.h"
#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/gui/MaskEdit.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

using maintabs::BreakName;
using maintabs::CheckBoxIn;
using maintabs::TimeEditIn;

namespace {

// Names of the INI sections; SoundRulesKey is a key in the Config section and holds the moment
// written by NoteSoundRulesSince.
const char* const Config = "config";
const char* const Pausen = "Pausen";
const char* const Kern = "Kernarbeitszeit";
const char* const Round = "RoundFirstAndLast";
const char* const SoundRulesKey = "SoundRulesSince";

// A date-time number as the shortest text that reads back to the same value.
std::string SoundRulesSinceText(TDateTime t)
{
    char buffer[64];
    // Without a format or precision argument, to_chars writes the shortest text that reads back to
    // the same value; it writes no terminating zero, so the string is built from buffer up to
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, t);
    return std::string(buffer, result.ptr);
}

// Returns a value only when the whole trimmed text is one number that is zero or more. For
// example, "45000.5" gives 45000.5, while "45000x", "-1" and an empty text give nullopt.
std::optional<TDateTime> ParseSoundRulesSince(const std::string& text)
{
    const std::string trimmed = Trim(text);
    TDateTime t = 0;
    const auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), t);
    // The comparison !(t >= 0) also turns down NaN, which fails every comparison; checking
    // result.ptr against the end turns down a number followed by other characters.
    if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size() || !(t >= 0))
        return std::nullopt;
    return t;
}

// The core's view of the two settings it reads at the moment of use. Owned by
// the window (as its child); uninstalls itself when the window goes.
class TMainformCoreSettings : public QObject, public TCoreSettings {
public:
    // Installed as the core's settings as soon as it is made, so the controls must already exist
    // when CreateConfigPage constructs it.
    TMainformCoreSettings(QObject* owner, QLineEdit* format, QCheckBox* dontExport)
        : QObject(owner), FFormat(format), FDontExport(dontExport)
    {
        SetCoreSettings(this);
    }
    ~TMainformCoreSettings() override
    {
        // Clears the global only while it still points at this object, so a settings object
        // installed later is not removed by this one going away.
        if (&CoreSettings() == this)
            SetCoreSettings(nullptr);
    }
    // A QPointer turns null once its control is destroyed; the format then falls back to
    // "nnnn/jj", the same default that LoadConfig reads.
    std::string PnrFormat() const override { return FFormat ? FromQString(FFormat->text()) : "nnnn/jj"; }
    // Once the check box is gone, today's bookings count as exportable.
    bool DontExportToday() const override { return FDontExport && FDontExport->isChecked(); }

private:
    QPointer<QLineEdit> FFormat;
    QPointer<QCheckBox> FDontExport;
};

QGroupBox* Group(QWidget* parent, const char* caption)
{
    return new QGroupBox(ToQString(caption), parent);
}

QLabel* Label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(ToQString(caption), parent);
    l->setObjectName(name);
    return l;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(ToQString(caption), parent);
    c->setObjectName(name);
    return c;
}

// Every number field of the page is made here, so all of them share the keyboard-tracking and
// width settings.
QSpinBox* SpinEdit(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    // The range is set before the value, so the start value is checked against min and max and not
    // against QSpinBox's default range of 0 to 99; a start of 30 therefore stays 30.
    s->setValue(value);
    // A typed number counts once its editing ends; a step counts at once.
    s->setKeyboardTracking(false);
    s->setMinimumWidth(90);
    return s;
}

// A settings file that cannot be read is told, and the defaults apply.
void ReportSettingsFailure(const std::string& fileName, const Exception& e)
{
    // The splash screen is hidden while the message is up and shown again after it, so it cannot
    // cover the dialog.
    if (splash)
        splash->hide();
    MessageDlg("Die Einstellungsdatei \"" + fileName +
                   "\" konnte nicht gelesen werden. Es gelten die Voreinstellungen. Die Einstellungen werden in "
                   "diesem Programmlauf nicht gespeichert; die Datei bleibt, wie sie ist.\r\n" +
                   e.Message(),
               mtError, {mbOK}, 0);
    if (splash)
        splash->show();
}

// An exact, linear match on the whole text, used to tell whether a failure message has already
// been shown.
bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A change in the window, reported also while the window goes away, when the
// main window's part of it is gone already.
void SettingChanged(QWidget* self)
{
    // While a QWidget base destructor runs, the object's dynamic type is no longer the main form,
    // so the cast gives null and no half-destroyed form is asked to save.
    if (auto* form = dynamic_cast<TVazerirurezid_Mainform*>(self))
        form->SaveConfigSoon();
}

} // namespace

std::string TVazerirurezid_Mainform::ConfigFileName() { return ProgramFolder() + "Lumtrek.ini"; }

void TVazerirurezid_Mainform::NoteSoundRulesSince()
{
    // Once the moment is known, from the file or from an earlier call, it is never recomputed.
    if (FSoundRulesKnown)
        return;
    // Every scan of the list as it stands was built by the earlier rules.
    TDateTime latest = 0;
    // With no scan list, or with an empty one, the moment stays 0; a null entry in the list is
    // skipped.
    if (ScanList)
        for (TObject* obj : ScanList->List())
            if (obj)
                latest = std::max(latest, static_cast<const TzeScan*>(obj)->Time);
    // The moment is set in memory before the early return below; in that case FSoundRulesKnown
    // stays false, so each later call recomputes it from the scans listed at that time.
    SoundRulesSince = latest;
    // Read-only and terminal instances, and one whose settings file could not
    // be read, write nothing; they keep the moment for this run.
    if (RunMode != RunModeNormal || FConfigUnread)
        return;
    const std::string f = ConfigFileName();
    try {
        // Opening the file reads what it holds, so the single key is written in among the other
        // keys and UpdateFile keeps them.
        TIniFile ini(f);
        ini.WriteString(Config, SoundRulesKey, SoundRulesSinceText(latest));
        ini.UpdateFile();
        // This is set only after UpdateFile has succeeded; a failure lands in the catch below,
        // which also sets it.
        FSoundRulesKnown = true;
        Log("SoundRulesSince " + SoundRulesSinceText(latest) + " written to " + f, 1);
    } catch (const Exception& e) {
        // Written with the next save of the settings, which is tried soon and
        // says so when it fails.
        FSoundRulesKnown = true;
        // Setting this flag makes SaveConfigChanges write even when the settings image is
        // unchanged, and SaveConfigFrom clears it once a write succeeds.
        FSoundRulesUnwritten = true;
        // The number 3 is the log level passed for this failure, against the 1 used for the
        // successful write.
        Log("SoundRulesSince could not be written to " + f + ": " + e.Message(), 3);
        SaveConfigSoon();
    }
}

// Builds the controls of the settings page and connects them to the deferred save. It must run
// before LoadConfig, which fills these controls.
void TVazerirurezid_Mainform::CreateConfigPage()
{
    QWidget* page = TabConfig;
    // Laid out by layouts, so every caption keeps the room its font needs.
    auto* grid = new QGridLayout(page);

    // The data folder row spans both columns of row 0 and gives any extra width to the edit field.
    QGroupBox* data = Group(page, " Keldo Datenverzeichnis ");
    data->setObjectName("KeldoDataGroup");
    data->setMinimumWidth(665);
    auto* dataRow = new QHBoxLayout(data);
    QLabel* dataLabel = Label(data, "Label1", "Datenverzeichnis");
    dataRow->addWidget(dataLabel);
    edKeldoDataPath = new TZdButtonEdit(data);
    edKeldoDataPath->setObjectName("edKeldoDataPath");
    edKeldoDataPath->setMinimumHeight(23);
    dataRow->addWidget(edKeldoDataPath, 1);
    dataLabel->setBuddy(edKeldoDataPath);
    // The accessible name is set only when the edit field really has a button.
    if (QWidget* button = edKeldoDataPath->Button())
        button->setAccessibleName(QString::fromUtf8("Datenverzeichnis wählen"));
    edKeldoDataPath->SetGlyphStyle(gsDirectory);
    edKeldoDataPath->SetOnButtonClick([this](QObject*) {
        TCommandScope command(*this);
        std::string dir;
        // A cancelled folder dialog changes nothing; a chosen folder goes through the same
        // editing-done handling as a typed path, and then the deferred save is armed.
        if (SelectDirectory("Datenverzeichnis", FromQString(edKeldoDataPath->text()), dir, false, this)) {
            edKeldoDataPath->SetText(dir);
            edKeldoDataPathEditingDone(edKeldoDataPath);
            SaveConfigSoon();
        }
    });
    // Editing is done on Return and when the focus moves on to another control
    // of the window; not while the window itself goes away.
    QWidget* self = this;
    // The lambda holds a QWidget pointer and casts it on every call, so a focus change while the
    // window is being destroyed finds no main form and does nothing.
    const auto editingDone = [self]() {
        if (auto* form = dynamic_cast<TVazerirurezid_Mainform*>(self)) {
            form->edKeldoDataPathEditingDone(form->edKeldoDataPath);
            form->SaveConfigSoon();
        }
    };
    edKeldoDataPath->OnExit = [editingDone](QObject*) { editingDone(); };
    // Only the Return key ends the editing; every other key only edits the text.
    edKeldoDataPath->OnKeyDown = [editingDone](QObject*, Word& key, TShiftState) {
        if (key == VK_RETURN)
            editingDone();
    };
    grid->addWidget(data, 0, 0, 1, 2);

    // The group is created empty here and kept in a member; it spans rows 1 to 3 of column 0.
    PersonalScannerGroup = Group(page, " personalisierte Scanner ");
    PersonalScannerGroup->setObjectName("PersonalScannerGroup");
    PersonalScannerGroup->setMinimumSize(289, 193);
    grid->addWidget(PersonalScannerGroup, 1, 0, 3, 1);

    // The format group and the export options group share grid cell (1, 1), each with the same
    // stretch.
    auto* formatRow = new QHBoxLayout;
    QGroupBox* format = Group(page, " Projektnummernformat ");
    format->setObjectName("ProjectNumberFormatGroup");
    auto* formatBox = new QVBoxLayout(format);
    edPnrFormat = new QLineEdit(format);
    edPnrFormat->setObjectName("edPnrFormat");
    edPnrFormat->setAccessibleName(QString::fromUtf8("Projektnummernformat"));
    formatBox->addWidget(edPnrFormat);
    formatRow->addWidget(format, 1);

    QGroupBox* exportOptions = Group(page, " Exportoptionen ");
    exportOptions->setObjectName("ExportOptionsGroup");
    auto* exportBox = new QVBoxLayout(exportOptions);
    cbDontExportToday = CheckBox(exportOptions, "cbDontExportToday", "Aktuellen Tag nicht exportieren");
    exportBox->addWidget(cbDontExportToday);
    formatRow->addWidget(exportOptions, 1);
    grid->addLayout(formatRow, 1, 1);

    QGroupBox* old = Group(page, " Alte Buchungen löschen ");
    old->setObjectName("OldItemsGroup");
    old->setToolTip(ToQString(
        "Auf den Seiten \"Scans\", \"Projektbuchungen\" und \"Archiv\" können Sie mit der rechten\r\nMaustaste ein "
        "Kontextmenü öffnen, daß den Menüpunkt \"Alte Buchungen löschen\"\r\nbeinhaltet.\r\n\r\nLegen Sie hier fest, "
        "wie alt Buchungen sein müssen, damit sie mit dieser Funktion gelöscht werden."));
    auto* oldRow = new QHBoxLayout(old);
    QLabel* oldLabel = Label(old, "Label32", "Buchungen löschen die älter als");
    oldRow->addWidget(oldLabel);
    // The smallest age is 1 day, and the start value of 30 is the same default that LoadConfig
    // uses for OldItems.
    OldItems = SpinEdit(old, "OldItems", 1, 99999999, 30);
    oldLabel->setBuddy(OldItems);
    oldRow->addWidget(OldItems);
    oldRow->addWidget(Label(old, "Label33", "Tage sind"));
    oldRow->addStretch(1);
    grid->addWidget(old, 2, 1);

    QGroupBox* autoRead = Group(page, " Einlesen manueller Buchungen ");
    autoRead->setObjectName("AutoReadGroup");
    auto* autoGrid = new QGridLayout(autoRead);
    cbAutoReadManual = CheckBox(autoRead, "cbAutoReadManual", "manuelle Buchungen automatisch einlesen");
    // Every toggle, including one made by LoadConfig, enables or disables the interval field to
    // match the box.
    connect(cbAutoReadManual, &QCheckBox::toggled, this, [this]() { cbAutoReadManualClick(cbAutoReadManual); });
    autoGrid->addWidget(cbAutoReadManual, 0, 0, 1, 4);
    QLabel* intervalLabel = Label(autoRead, "Label34", "Intervall");
    autoGrid->addWidget(intervalLabel, 1, 0);
    // The interval is in seconds, from 1 to 999999, and starts at the same default of 10 that
    // LoadConfig uses.
    edAutoReadInterval = SpinEdit(autoRead, "edAutoReadInterval", 1, 999999, 10);
    intervalLabel->setBuddy(edAutoReadInterval);
    autoGrid->addWidget(edAutoReadInterval, 1, 1);
    autoGrid->addWidget(Label(autoRead, "Label35", "Sekunden"), 1, 2);
    autoGrid->setColumnStretch(3, 1);
    grid->addWidget(autoRead, 3, 1);

    // Six check boxes are placed in two columns of three, with the arrival scan field in column 2;
    // column 3 takes the spare width.
    QGroupBox* manual = Group(page, " manuelle Buchungen ");
    manual->setObjectName("ManualBookingsGroup");
    auto* manualGrid = new QGridLayout(manual);
    cbLohnarterfassen = CheckBox(manual, "cbLohnarterfassen", "Lohnart erfassen");
    cbKostenstelleErfassen = CheckBox(manual, "cbKostenstelleErfassen", "Kostenstelle erfassen");
    cbBuchungstexterfassen = CheckBox(manual, "cbBuchungstexterfassen", "Buchungstext erfassen");
    cbKostenarterfassen = CheckBox(manual, "cbKostenarterfassen", "Kostenart erfassen");
    cbTreeDropdown = CheckBox(manual, "cbTreeDropdown", "Dropdownboxen zeigen");
    cbTimeScanStart = CheckBox(manual, "cbTimeScanStart", "Scanbeginn über Zeit erkennen");
    manualGrid->addWidget(cbLohnarterfassen, 0, 0);
    manualGrid->addWidget(cbKostenstelleErfassen, 1, 0);
    manualGrid->addWidget(cbBuchungstexterfassen, 2, 0);
    manualGrid->addWidget(cbKostenarterfassen, 0, 1);
    manualGrid->addWidget(cbTreeDropdown, 1, 1);
    manualGrid->addWidget(cbTimeScanStart, 2, 1);
    QLabel* kommenLabel = Label(manual, "Label36", "Scan für kommen");
    manualGrid->addWidget(kommenLabel, 0, 2);
    edKommenScan = new QLineEdit(manual);
    kommenLabel->setBuddy(edKommenScan);
    edKommenScan->setObjectName("edKommenScan");
    edKommenScan->setMinimumWidth(200);
    manualGrid->addWidget(edKommenScan, 1, 2);
    manualGrid->setColumnStretch(3, 1);
    grid->addWidget(manual, 4, 0, 1, 2);

    // Column 2 and row 5 of the page grid take all the spare room, so the groups keep their sizes
    // at the top left of the page.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    // No pointer is kept: the window owns the object as a Qt child, and from here on
    // CoreSettings() answers from these two controls.
    new TMainformCoreSettings(this, edPnrFormat, cbDontExportToday);

    // The timer starts disarmed; SaveConfigSoon arms it, and when it fires, SaveConfigChanges
    // writes the checked settings.
    FDeferredConfigSave.SetEnabled(false);
    FDeferredConfigSave.SetInterval(ConfigSaveDelay);
    FDeferredConfigSave.SetOnTimer([this]() { SaveConfigChanges(); });
    // The page's settings change when a box is clicked, a number stepped or
    // confirmed, a text field's editing ends; not at each key typed.
    for (QCheckBox* box : {cbDontExportToday, cbAutoReadManual, cbLohnarterfassen, cbKostenstelleErfassen,
                           cbBuchungstexterfassen, cbKostenarterfassen, cbTreeDropdown, cbTimeScanStart})
        connect(box, &QCheckBox::toggled, this, [self]() { SettingChanged(self); });
    // With keyboard tracking off, valueChanged comes with each step and when typed editing ends.
    // The values that LoadConfig sets also raise these signals, and SaveConfigSoon ignores them
    // because FLoadingConfig is set.
    for (QSpinBox* number : {OldItems, edAutoReadInterval})
        connect(number, &QSpinBox::valueChanged, this, [self]() { SettingChanged(self); });
    // editingFinished comes on Return or when the focus leaves the field, never from setText, so
    // values put in by LoadConfig raise no save.
    for (QLineEdit* text : {edPnrFormat, edKommenScan})
        connect(text, &QLineEdit::editingFinished, this, [self]() { SettingChanged(self); });
}

void TVazerirurezid_Mainform::cbAutoReadManualClick(QObject*)
{
    // The interval field can be edited only while automatic reading is on.
    edAutoReadInterval->setEnabled(cbAutoReadManual->isChecked());
}

void TVazerirurezid_Mainform::LoadConfig()
{
    // What LoadConfig puts into the controls is no change to save.
    FLoadingConfig = true;
    // The guard clears FLoadingConfig on every way out of LoadConfig, including an exception.
    struct TLoading {
        bool& Flag;
        ~TLoading() { Flag = false; }
    } loading{FLoadingConfig};
    const std::string f = ConfigFileName();
    // An older settings file is taken over only when Lumtrek.ini is missing; only files, not
    // folders, that match *.ini in the program folder count.
    if (!FileExists(f)) {
        std::vector<std::string> names;
        for (const TSearchEntry& e : FindFiles(ProgramFolder() + "*.ini"))
            if (!(e.Attr & faDirectory))
                names.push_back(e.Name);
        // A single candidate is renamed to Lumtrek.ini without asking; with no candidate, nothing
        // is renamed and the defaults apply.
        if (names.size() == 1) {
            RenameFile(ProgramFolder() + names.front(), f);
        } else if (names.size() > 1) {
            if (splash)
                splash->hide();
            {
                // With several candidates the user picks one; a cancelled dialog or an index
                // outside the list renames nothing.
                TwhichIniToUseForm dialog;
                int index = -1;
                // Confirming with no line selected takes none: the defaults apply.
                if (dialog.Execute(names, index) && index >= 0 && index < static_cast<int>(names.size()))
                    RenameFile(ProgramFolder() + names[static_cast<size_t>(index)], f);
            }
            if (splash)
                splash->show();
        }
    }

    std::unique_ptr<TIniFile> opened;
    // The flag is reset on each load, so it reflects only this attempt to read the file.
    FConfigUnread = false;
    try {
        opened = std::make_unique<TIniFile>(f);
    } catch (const Exception& e) {
        // The file holds settings nobody has seen: SaveConfig must not replace them with defaults.
        FConfigUnread = true;
        ReportSettingsFailure(f, e);
        // An empty in-memory INI makes every read below return its default, so the controls still
        // get values.
        opened = std::make_unique<TIniFile>();
    }
    const TIniFile& ini = *opened;

    // A value that is no date-time number counts as missing.
    const std::optional<TDateTime> soundRules =
        FConfigUnread ? std::nullopt : ParseSoundRulesSince(ini.ReadString(Config, SoundRulesKey, ""));
    // FSoundRulesKnown is false when the key is missing, invalid or unread, which leaves the
    // moment for NoteSoundRulesSince to work out.
    FSoundRulesKnown = soundRules.has_value();
    if (soundRules)
        SoundRulesSince = *soundRules;

    // Each text value is remembered as it stands in the file and as its control shows it.
    FConfigTexts.clear();
    // Without a KeldoDataPath key, the path is built from the older Personaldatei value: its
    // folder with "..\" appended, one level up from it.
    if (ini.ValueExists(Config, "KeldoDataPath"))
        edKeldoDataPath->SetText(ConfigTextRead("KeldoDataPath", ini.ReadString(Config, "KeldoDataPath", "")));
    else
        edKeldoDataPath->SetText(ConfigTextRead(
            "KeldoDataPath", ExtractFilePath(ini.ReadString(Config, "Personaldatei", "")) + "..\\"));
    // Shown is taken again from the control after SetText, so ConfigTextToWrite compares against
    // exactly what the control reports later.
    FConfigTexts["KeldoDataPath"].Shown = edKeldoDataPath->Text();
    edPnrFormat->setText(
        ToQString(ConfigTextRead("ProjectNumberFormat", ini.ReadString(Config, "ProjectNumberFormat", "nnnn/jj"))));
    FConfigTexts["ProjectNumberFormat"].Shown = FromQString(edPnrFormat->text());
    // LastExportName keeps the Shown value that ConfigTextRead set, because sd.FileName holds that
    // text unchanged.
    sd.FileName = ConfigTextRead("LastExportName", ini.ReadString(Config, "LastExportName", ""));
    // The dialog starts in the last file's folder only while that file still exists.
    if (!sd.FileName.empty() && FileExists(sd.FileName))
        sd.InitialDir = ExtractFilePath(sd.FileName);
    cbAutoReadManual->setChecked(ini.ReadBool(Config, "AutoReadManual", true));
    edAutoReadInterval->setValue(ini.ReadInteger(Config, "AutoReadInterval", 10));
    // An explicit call is needed because setChecked raises no toggled signal when the state stays
    // the same, for example an unchecked box that is read as false.
    cbAutoReadManualClick(cbAutoReadManual);
    cbLohnarterfassen->setChecked(ini.ReadBool(Config, "LohnartErfassen", true));
    cbKostenstelleErfassen->setChecked(ini.ReadBool(Config, "KostenstelleErfassen", true));
    cbBuchungstexterfassen->setChecked(ini.ReadBool(Config, "BuchungstextErfassen", true));
    cbKostenarterfassen->setChecked(ini.ReadBool(Config, "KostenartErfassen", true));
    cbTreeDropdown->setChecked(ini.ReadBool(Config, "TreeDropDown", true));
    cbTimeScanStart->setChecked(ini.ReadBool(Config, "TimeScanStart", false));
    cbDontExportToday->setChecked(ini.ReadBool(Config, "DontExportToday", false));
    edKommenScan->setText(ToQString(ConfigTextRead("KommenScan", ini.ReadString(Config, "KommenScan", ""))));
    FConfigTexts["KommenScan"].Shown = FromQString(edKommenScan->text());
    OldItems->setValue(ini.ReadInteger(Config, "OldItems", 30));

    // There are 7 days with 3 breaks each. A missing time key leaves the control as it is, and
    // BreakTable takes whatever the control then shows; a missing control leaves its BreakTable
    // entry untouched.
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            if (TTimeEdit* s = TimeEditIn(TabPausen, BreakName(d, n, "S"))) {
                const std::string key = BreakName(d, n, "S_Time");
                if (ini.ValueExists(Pausen, key))
                    s->SetTime(ini.ReadDateTime(Pausen, key, 0));
                BreakTable[d][n].Start = TimeOf(s->Time());
            }
            if (TTimeEdit* e = TimeEditIn(TabPausen, BreakName(d, n, "E"))) {
                const std::string key = BreakName(d, n, "E_Time");
                if (ini.ValueExists(Pausen, key))
                    e->SetTime(ini.ReadDateTime(Pausen, key, 0));
                BreakTable[d][n].Ende = TimeOf(e->Time());
            }
            if (QCheckBox* box = CheckBoxIn(TabPausen, BreakName(d, n, "Enable"))) {
                box->setChecked(ini.ReadBool(Pausen, BreakName(d, n, "enable"), false));
                BreakTable[d][n].Enabled = box->isChecked();
            }
        }

    // Days 1 to 5 fall back to the older single Beginn and Ende keys, and days 6 and 7 fall back
    // to 0. For example, a file with only Beginn=07:00 gives 07:00 to Beginn1 through Beginn5 and
    // 0 to Beginn6 and Beginn7.
    CoreTime.Enabled = ini.ReadBool(Kern, "Enabled", false);
    for (int d = 1; d <= 7; ++d) {
        const TDateTime beginDefault = d <= 5 ? ini.ReadTime(Kern, "Beginn", 0) : 0;
        const TDateTime endDefault = d <= 5 ? ini.ReadTime(Kern, "Ende", 0) : 0;
        CoreTime.Beginn[d] = ini.ReadTime(Kern, "Beginn" + IntToStr(d), beginDefault);
        CoreTime.Ende[d] = ini.ReadTime(Kern, "Ende" + IntToStr(d), endDefault);
        if (TTimeEdit* s = TimeEditIn(gbKernarbeitszeit, "dtpKernarbeitszeitStart" + IntToStr(d)))
            s->SetTime(CoreTime.Beginn[d]);
        if (TTimeEdit* e = TimeEditIn(gbKernarbeitszeit, "dtpKernarbeitszeitEnde" + IntToStr(d)))
            e->SetTime(CoreTime.Ende[d]);
    }
    CoreTime.Karenz = ini.ReadInteger(Kern, "Karenz", 5);
    CoreTime.Runden = ini.ReadBool(Kern, "Runden", false);
    cbKernarbeitszeit->setChecked(CoreTime.Enabled);
    edKarenzzeit->setText(ToQString(IntToStr(CoreTime.Karenz)));
    cbRunde->setChecked(CoreTime.Runden);

    RoundFirstAndLast.Enabled = ini.ReadBool(Round, "Enabled", false);
    RoundFirstAndLast.RoundToStart = ini.ReadInteger(Round, "RoundToStart", 2);
    RoundFirstAndLast.KarenzzeitStart = ini.ReadInteger(Round, "KarenzzeitStart", 5);
    RoundFirstAndLast.RoundToStop = ini.ReadInteger(Round, "RoundToStop", 2);
    RoundFirstAndLast.KarenzzeitStop = ini.ReadInteger(Round, "KarenzzeitStop", 5);
    cbRoundFirstAndLast->setChecked(RoundFirstAndLast.Enabled);
    // An index outside the list leaves its selection; the record keeps what was read.
    if (RoundFirstAndLast.RoundToStart >= 0 && RoundFirstAndLast.RoundToStart < cbRundenaufStart->count())
        cbRundenaufStart->SetItemIndex(RoundFirstAndLast.RoundToStart);
    edRundenkarenzStart->setText(ToQString(IntToStr(RoundFirstAndLast.KarenzzeitStart)));
    if (RoundFirstAndLast.RoundToStop >= 0 && RoundFirstAndLast.RoundToStop < cbRundenAufStop->count())
        cbRundenAufStop->SetItemIndex(RoundFirstAndLast.RoundToStop);
    edRundenKarenzStop->setText(ToQString(IntToStr(RoundFirstAndLast.KarenzzeitStop)));

    // These snapshots become FCheckedSettings, the settings that the deferred save writes.
    KeepCheckedBreaks();
    KeepCheckedCoreTime();
    // The saved image is built from the controls as just loaded, so SaveConfigChanges sees a
    // change only once something differs from them.
    FConfigSavedImage = ConfigImage(FCheckedSettings);
    // The timer is disarmed at the end, so nothing done while loading is left as a pending write.
    FDeferredConfigSave.SetEnabled(false);
}

// Records the raw text and its UTF-8 form under Key and returns the UTF-8 form. For example, a
// Latin-1 byte E4 is not valid UTF-8, so it is shown as the two-byte UTF-8 "ä" while Stored keeps
// the single original byte.
std::string TVazerirurezid_Mainform::ConfigTextRead(const std::string& Key, const std::string& Stored)
{
    // Files of older versions hold ISO-8859-1; a text that is valid UTF-8 is taken as it is.
    const std::string shown = IsValidUtf8(Stored) ? Stored : Latin1ToUtf8(Stored);
    FConfigTexts[Key] = {Stored, shown};
    return shown;
}

std::string TVazerirurezid_Mainform::ConfigTextToWrite(const std::string& Key, const std::string& Current) const
{
    const auto it = FConfigTexts.find(Key);
    // A text the user has not changed is written back byte for byte as it was read, so an old
    // Latin-1 value is not rewritten; a changed text, or a key that was never read, is written as
    // the current UTF-8 text.
    return it != FConfigTexts.end() && it->second.Shown == Current ? it->second.Stored : Current;
}

void TVazerirurezid_Mainform::KeepCheckedBreaks()
{
    // The times are copied from the controls as they stand, without the TimeOf applied when
    // BreakTable is filled.
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            TBreakEntry& entry = FCheckedSettings.Breaks[d][n];
            if (TTimeEdit* s = TimeEditIn(TabPausen, BreakName(d, n, "S")))
                entry.Start = s->Time();
            if (TTimeEdit* e = TimeEditIn(TabPausen, BreakName(d, n, "E")))
                entry.Ende = e->Time();
            if (QCheckBox* box = CheckBoxIn(TabPausen, BreakName(d, n, "Enable")))
                entry.Enabled = box->isChecked();
        }
}

void TVazerirurezid_Mainform::KeepCheckedCoreTime()
{
    FCheckedSettings.Core = CoreTime;
    FCheckedSettings.Round = RoundFirstAndLast;
}

TVazerirurezid_Mainform::TCheckedSettings TVazerirurezid_Mainform::CurrentTabSettings() const
{
    // Used by SaveConfig, so a save at close takes the break times that the controls show at that
    // moment; core time and rounding come from the records.
    TCheckedSettings tabs;
    // The break times come from the controls, not from BreakTable.
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            if (TTimeEdit* s = TimeEditIn(TabPausen, BreakName(d, n, "S")))
                tabs.Breaks[d][n].Start = s->Time();
            if (TTimeEdit* e = TimeEditIn(TabPausen, BreakName(d, n, "E")))
                tabs.Breaks[d][n].Ende = e->Time();
            if (QCheckBox* box = CheckBoxIn(TabPausen, BreakName(d, n, "Enable")))
                tabs.Breaks[d][n].Enabled = box->isChecked();
        }
    tabs.Core = CoreTime;
    tabs.Round = RoundFirstAndLast;
    return tabs;
}

// The same writer fills both the real file and the comparison image, so two equal images mean that
// no written value would differ.
void TVazerirurezid_Mainform::WriteConfigValues(TIniFile& ini, const TCheckedSettings& Tabs) const
{
    // Personaldatei is emptied because KeldoDataPath now holds the path, and LoadConfig uses
    // Personaldatei only when KeldoDataPath is missing.
    ini.WriteString(Config, "Personaldatei", "");
    ini.WriteString(Config, "KeldoDataPath", ConfigTextToWrite("KeldoDataPath", edKeldoDataPath->Text()));
    ini.WriteString(Config, "LastExportName", ConfigTextToWrite("LastExportName", sd.FileName));
    ini.WriteString(Config, "ProjectNumberFormat",
                    ConfigTextToWrite("ProjectNumberFormat", FromQString(edPnrFormat->text())));
    ini.WriteInteger(Config, "OldItems", OldItems->value());
    ini.WriteString(Config, "KommenScan", ConfigTextToWrite("KommenScan", FromQString(edKommenScan->text())));
    ini.WriteBool(Config, "AutoReadManual", cbAutoReadManual->isChecked());
    ini.WriteInteger(Config, "AutoReadInterval", edAutoReadInterval->value());
    ini.WriteBool(Config, "LohnartErfassen", cbLohnarterfassen->isChecked());
    ini.WriteBool(Config, "KostenstelleErfassen", cbKostenstelleErfassen->isChecked());
    ini.WriteBool(Config, "BuchungstextErfassen", cbBuchungstexterfassen->isChecked());
    ini.WriteBool(Config, "KostenartErfassen", cbKostenarterfassen->isChecked());
    ini.WriteBool(Config, "TreeDropDown", cbTreeDropdown->isChecked());
    ini.WriteBool(Config, "TimeScanStart", cbTimeScanStart->isChecked());
    ini.WriteBool(Config, "DontExportToday", cbDontExportToday->isChecked());

    // Each break key only where the page holds its control.
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            const TBreakEntry& entry = Tabs.Breaks[d][n];
            // A key whose control is missing is not written, so a value already in the file for it
            // stays as it is.
            if (TimeEditIn(TabPausen, BreakName(d, n, "S")))
                ini.WriteDateTime(Pausen, BreakName(d, n, "S_Time"), entry.Start);
            if (TimeEditIn(TabPausen, BreakName(d, n, "E")))
                ini.WriteDateTime(Pausen, BreakName(d, n, "E_Time"), entry.Ende);
            if (CheckBoxIn(TabPausen, BreakName(d, n, "Enable")))
                ini.WriteBool(Pausen, BreakName(d, n, "enable"), entry.Enabled);
        }

    ini.WriteBool(Kern, "Enabled", Tabs.Core.Enabled);
    for (int d = 1; d <= 7; ++d) {
        ini.WriteTime(Kern, "Beginn" + IntToStr(d), Tabs.Core.Beginn[d]);
        ini.WriteTime(Kern, "Ende" + IntToStr(d), Tabs.Core.Ende[d]);
    }
    ini.WriteInteger(Kern, "Karenz", Tabs.Core.Karenz);
    ini.WriteBool(Kern, "Runden", Tabs.Core.Runden);

    ini.WriteBool(Round, "Enabled", Tabs.Round.Enabled);
    ini.WriteInteger(Round, "RoundToStart", Tabs.Round.RoundToStart);
    ini.WriteInteger(Round, "KarenzzeitStart", Tabs.Round.KarenzzeitStart);
    ini.WriteInteger(Round, "RoundToStop", Tabs.Round.RoundToStop);
    ini.WriteInteger(Round, "KarenzzeitStop", Tabs.Round.KarenzzeitStop);

    // An unknown moment is not written as 0; any value already in the file is left, because
    // SaveConfigFrom reads the file first.
    if (FSoundRulesKnown)
        ini.WriteString(Config, SoundRulesKey, SoundRulesSinceText(SoundRulesSince));
}

std::string TVazerirurezid_Mainform::ConfigImage(const TCheckedSettings& Tabs) const
{
    // The TIniFile has no file behind it; its Text() is compared, never written.
    TIniFile image;
    WriteConfigValues(image, Tabs);
    return image.Text();
}

// SaveConfig takes the controls' current break times, whereas SaveConfigChanges writes
// FCheckedSettings.
void TVazerirurezid_Mainform::SaveConfig() { SaveConfigFrom(CurrentTabSettings()); }

void TVazerirurezid_Mainform::SaveConfigFrom(const TCheckedSettings& Tabs)
{
    // The user was told at start that this run's settings are not saved.
    if (FConfigUnread)
        return;
    // This write holds every change that waited for one.
    FDeferredConfigSave.SetEnabled(false);
    const std::string f = ConfigFileName();
    try {
        // Read again, so keys that others wrote since the start stay.
        TIniFile ini(f);
        WriteConfigValues(ini, Tabs);
        ini.UpdateFile();
    } catch (Exception& e) {
        // The closing window reports it and stays open; the file is as it was.
        e.SetMessage("Die Einstellungen konnten nicht in \"" + f + "\" gespeichert werden: " + FileErrorCause(e) + ".");
        throw;
    }
    // The saved image and the unwritten flag are updated only after UpdateFile has succeeded, so a
    // failed write leaves the change pending.
    FConfigSavedImage = ConfigImage(Tabs);
    FSoundRulesUnwritten = false;
    // What waits to be told of the settings file is mended now.
    std::erase_if(FSaveFailuresToShow,
                  [this](const std::string& m) { return Listed(FReportedConfigFailures, m); });
    FReportedConfigFailures.clear();
}

void TVazerirurezid_Mainform::SaveConfigSoon()
{
    // The check on FLoadingConfig keeps the values put in by LoadConfig from counting as changes;
    // in the other cases nothing is saved in this run.
    if (FLoadingConfig || RunMode != RunModeNormal || FSavesStopped || FConfigUnread)
        return;
    // Changes that come meanwhile join the write of the first.
    if (!FDeferredConfigSave.Enabled())
        FDeferredConfigSave.SetEnabled(true);
}

void TVazerirurezid_Mainform::SaveConfigChanges()
{
    // Disarming first makes each timer run a single attempt, even when the write fails.
    FDeferredConfigSave.SetEnabled(false);
    if (RunMode != RunModeNormal || FSavesStopped || FConfigUnread)
        return;
    // Nothing is written when the settings image is unchanged and no moment still waits to be
    // written.
    if (ConfigImage(FCheckedSettings) == FConfigSavedImage && !FSoundRulesUnwritten)
        return;
    try {
        SaveConfigFrom(FCheckedSettings);
    } catch (const Exception& e) {
        // A failure with the same message as one already reported is not shown again until a write
        // succeeds and clears the list.
        if (Listed(FReportedConfigFailures, e.Message()))
            return;
        FReportedConfigFailures.push_back(e.Message());
        // Told as the lists' background saves are; the lists' record of what
        // was told may still hold this text from before the last write that
        // succeeded.
        std::erase(FReportedSaveFailures, e.Message());
        ReportSaveFailure(e.Message());
    }
}
