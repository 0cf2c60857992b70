#pragma once
// What the booking-entry terminal and the scan terminal share: the main
// window's settings as they read them, the look-ups behind their employee,
// project and cost-centre fields, and the writing of a terminal file behind
// its marker. GUI thread only.

#include <cstddef>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QWidget;
class TCustomComboBox;
class TKst;
class TKstList;
class TQelWriteReader;
class TStringList;
class TVazerirurezid_Mainform;

namespace terminal {

// The terminal files' names in the program folder, for the terminals that
// write them and the import that reads them. A booking file of the
// booking-entry terminal ends in ".mbn", a scan file of the scan terminal is
// "MS" + a number + ".scn"; a file being written has its marker beside it,
// the file's name + ".bsy".
constexpr const char* BookingFileSuffix = ".mbn";
constexpr const char* BookingFilePattern = "*.mbn";
constexpr const char* ScanFilePrefix = "MS";
constexpr const char* ScanFileSuffix = ".scn";
constexpr const char* ScanFilePattern = "MS*.scn";
constexpr const char* MarkerSuffix = ".bsy";
constexpr std::size_t MarkerSuffixLength = std::char_traits<char>::length(MarkerSuffix);

// The marker's name for a terminal file's name (with or without its folder).
inline std::string MarkerName(const std::string& fileName)
{
    return fileName + MarkerSuffix;
}

// A check box of the main window's settings; fallback (the settings file's
// default) while the window or the control is missing.
bool SettingChecked(QCheckBox* TVazerirurezid_Mainform::*control, bool fallback);
// The text of the main window's "Scan für kommen" field.
std::string KommenScanText();

// A label placed at (x, y) in its natural size.
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption, int x, int y);
template <class T> T* Place(T* control, const char* name, int x, int y, int w, int h);

// The combo's edit part is a text field of its own for a screen reader: it
// is named by the combo's label too.
void NameEditPart(TCustomComboBox* combo, const QLabel* label);
// Typed text stays as typed: no completion from the items while typing
// (choosing from the list stays possible).
void TakeTextAsTyped(TCustomComboBox* combo);

// The names of the entries, each followed by CR LF (combo-box items).
std::string ItemsText(const TStringList& list);
std::string ItemsText(const TKstList* list);

// An employee field left with text that names no staff entry: text read as a
// personnel number puts the first matching name into field, else a warning.
void ResolvePersonnelNumber(TCustomComboBox* field, const TStringList& staff, const std::string& text);
// A project field left with text: the main window's check, shown as a warning.
void WarnOnProjectCode(const std::string& text);
// Empty text or one of the combo's items (case of A to Z ignored).
bool IsItemOrEmpty(const TCustomComboBox* combo, const std::string& text);
// The first entry whose number padded to four characters equals number exactly.
TKst* FindByPaddedNumber(const TKstList* list, const std::string& number);
// A cost-centre field left: a padded number of a cost centre becomes its name,
// anything else that is no item is refused with a warning.
void ResolveCostCentre(TCustomComboBox* field);

// Writes a new terminal file behind its marker, the file's name + ".bsy", and
// returns the name written. nextName gives the candidate names in turn; one
// whose file exists is passed over, and so is one whose marker or file another
// writer creates first (both are created exclusively), so terminals that draw
// the same name never share a file. The marker is deleted once the file is
// closed; when that fails, a message box says that the entry waits until the
// marker is removed. A failure to create or write removes what this call made
// and passes the exception on, its message naming the file and the cause in
// German.
std::string WriteTerminalFile(const std::function<std::string()>& nextName,
                              const std::function<void(TQelWriteReader&)>& write);

template <class T> T* Place(T* control, const char* name, int x, int y, int w, int h)
{
    control->setObjectName(name);
    control->setGeometry(x, y, w, h);
    return control;
}

} // namespace terminal
