/*
 * These helpers serve the booking-entry and scan terminals. They read the main window's settings
 * through the global Vazerirurezid_Mainform and return a fallback or empty text while that window
 * or control is missing. They also fill combo-box items and turn typed personnel or cost-centre
 * numbers into names. WriteTerminalFile claims a name by creating its marker first and then the
 * file, both exclusively. It writes through the caller's callback and deletes the marker only
 * after the file is closed, so a reader that respects the marker never sees a half-written file.
 */
#include "app/TerminalCommon.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <memory>

namespace terminal {

// control is a pointer to a member, so one function serves every check box; the window and the
// member it names are both checked before the dereference.
bool SettingChecked(QCheckBox* TVazerirurezid_Mainform::*control, bool fallback)
{
    if (!Vazerirurezid_Mainform || !(Vazerirurezid_Mainform->*control))
        return fallback;
    return (Vazerirurezid_Mainform->*control)->isChecked();
}

std::string KommenScanText()
{
    if (!Vazerirurezid_Mainform || !Vazerirurezid_Mainform->edKommenScan)
        return {};
    return FromQString(Vazerirurezid_Mainform->edKommenScan->text());
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* caption, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

void NameEditPart(TCustomComboBox* combo, const QLabel* label)
{
    if (QLineEdit* edit = combo->lineEdit())
        edit->setAccessibleName(label->text());
}

void TakeTextAsTyped(TCustomComboBox* combo)
{
    if (QLineEdit* edit = combo->lineEdit())
        edit->setCompleter(nullptr);
}

// Each name gets its own CR LF, including the last: items "A" and "B" give "A\r\nB\r\n", and an
// empty list gives empty text.
std::string ItemsText(const TStringList& list)
{
    std::string names;
    for (int i = 0; i < list.Count(); ++i)
        names += list[i] + "\r\n";
    return names;
}

std::string ItemsText(const TKstList* list)
{
    std::string names;
    // A null list gives empty text, and null entries are skipped.
    if (list)
        for (int i = 0; i < list->Count(); ++i)
            if (TKst* kst = list->GetItem(i))
                names += kst->Name + "\r\n";
    return names;
}

void ResolvePersonnelNumber(TCustomComboBox* field, const TStringList& staff, const std::string& text)
{
    int32_t number = 0;
    // Text that does not parse as an integer warns and leaves the field unchanged.
    if (!TryStrToInt(text, number)) {
        MessageDlg("Dies ist keine gültige Personalnummer!", mtWarning, {mbOK}, 0);
        return;
    }
    // The number is matched against the object stored with each entry, not its text; the first
    // match wins.
    const int index = staff.IndexOfObject(number);
    if (index < 0) {
        MessageDlg("Diese Personalnummer wurde nicht gefunden!", mtWarning, {mbOK}, 0);
        return;
    }
    field->SetText(staff[index]);
}

void WarnOnProjectCode(const std::string& text)
{
    // Empty text, or no main window, means no check and no message.
    if (text.empty() || !Vazerirurezid_Mainform)
        return;
    const std::string message = Vazerirurezid_Mainform->CheckProjectNumber(text);
    if (!message.empty())
        MessageDlg(message, mtWarning, {mbOK}, 0);
}

bool IsItemOrEmpty(const TCustomComboBox* combo, const std::string& text)
{
    if (text.empty())
        return true;
    for (const std::string& item : combo->Items())
        if (SameText(item, text))
            return true;
    return false;
}

TKst* FindByPaddedNumber(const TKstList* list, const std::string& number)
{
    if (list)
        for (int i = 0; i < list->Count(); ++i)
            if (TKst* kst = list->GetItem(i); kst && kst->PaddedNumber() == number)
                return kst;
    return nullptr;
}

void ResolveCostCentre(TCustomComboBox* field)
{
    // The typed text is compared as it stands: 12 does not find cost centre 12, 0012 does.
    const std::string text = field->Text();
    // Empty text or an existing item is kept as it stands; only other text is looked up as a
    // cost-centre number.
    if (IsItemOrEmpty(field, text))
        return;
    if (TKst* kst = FindByPaddedNumber(CostCentreList, text))
        field->SetText(kst->Name);
    else
        MessageDlg("Die angegebene Kostenstelle ist nicht vorhanden!", mtWarning, {mbOK}, 0);
}

namespace {

// A new file of that name, or null when the name is taken; other failures raise.
std::unique_ptr<TFileStream> CreateNewFile(const std::string& name)
{
    try {
        return std::make_unique<TFileStream>(name, fmCreate | fmExclusive);
    } catch (const EFCreateError& e) {
        // EEXIST means another writer already owns the name; any other creation error keeps
        // propagating.
        if (e.ErrorCode == EEXIST)
            return nullptr;
        throw;
    }
}

} // namespace

std::string WriteTerminalFile(const std::function<std::string()>& nextName,
                              const std::function<void(TQelWriteReader&)>& write)
{
    // This repeats until a name is claimed, so nextName must eventually return a name that is
    // free.
    for (;;) {
        const std::string fileName = nextName();
        if (FileExists(fileName))
            continue;
        const std::string marker = MarkerName(fileName);
        // writing names the file reported on failure: the marker until it exists, then the data
        // file.
        const std::string* writing = &marker;
        bool markerMade = false;
        bool created = false;
        try {
            std::unique_ptr<TFileStream> markerFile = CreateNewFile(marker);
            // The marker was taken by another writer: that candidate is skipped with nothing to
            // clean up.
            if (!markerFile)
                continue;
            markerMade = true;
            markerFile->Close();
            writing = &fileName;
            std::unique_ptr<TFileStream> file = CreateNewFile(fileName);
            if (!file) {
                // Another writer took the name between the check and now.
                DeleteFile(marker);
                continue;
            }
            created = true;
            std::unique_ptr<TStream> hooked = HookSaveStream(fileName, *file);
            {
                // The writer's scope ends before the hook stream is dropped and the file closed,
                // so nothing writes into a stream that is already gone.
                TQelWriteReader writer(hooked ? hooked.get() : file.get(), false);
                write(writer);
            }
            hooked.reset();
            file->Close();
        } catch (Exception& e) {
            // Only what this pass created is removed; the message is rewritten with the cause and
            // the exception is rethrown.
            if (created)
                DeleteFile(fileName);
            if (markerMade)
                DeleteFile(marker);
            e.SetMessage("Die Datei \"" + *writing + "\" konnte nicht gespeichert werden: " + FileErrorCause(e) + ".");
            throw;
        } catch (...) {
            if (created)
                DeleteFile(fileName);
            if (markerMade)
                DeleteFile(marker);
            throw;
        }
        // The file is complete here, so its name is returned even when the marker survives; the
        // message says the entry is read in later.
        if (!DeleteFile(marker))
            MessageDlg("Die Sperrdatei \"" + marker + "\" konnte nicht gelöscht werden. Der Eintrag ist in \"" +
                           fileName + "\" gespeichert, wird aber erst in einigen Minuten eingelesen.",
                       mtError, {mbOK}, 0);
        return fileName;
    }
}

} // namespace terminal
