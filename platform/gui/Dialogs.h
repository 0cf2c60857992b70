#pragma once
// Every modal dialog of the program goes through this one seam: message
// boxes, the file save dialog, the folder dialog and the program's own modal
// forms. The running program shows the real Qt dialogs; a test installs an
// answerer (TScriptedDialogs) that records what was shown and answers with a
// given button, file name or form result.
//
// Message boxes may be asked for from any thread: the call is handed to the
// GUI thread, and the calling thread waits until the box is answered. A box
// asked for while another one is shown (from a thread, or by a handler that
// ran meanwhile) waits until that one has closed: one box at a time.
//
// While a dialog is shown, windows that stay on top of others (the splash)
// are hidden, so they cannot cover it; they come back when it closes.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };

// A set of buttons: MessageDlg(text, mtError, {mbOK}, 0).
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= 1u << b;
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint32_t Bits() const { return FBits; }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;
    // The buttons in the order of TMsgDlgBtn.
    std::vector<TMsgDlgBtn> List() const;

private:
    uint32_t FBits = 0;
};

// Results of modal dialogs and forms.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

// The result a button gives, and its German caption.
int ModalResultOf(TMsgDlgBtn button);
std::string ButtonCaption(TMsgDlgBtn button);
// The German title of a message box of that type ("Fehler", "Warnung" ...).
std::string DialogTitle(TMsgDlgType type);

// A message box with the type's icon and title and the given buttons.
// Returns the modal result of the button pressed (mrCancel when closed).
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// Captions that replace the standard ones of some of a box's buttons.
using TButtonCaptions = std::vector<std::pair<TMsgDlgBtn, std::string>>;
// MessageDlg whose buttons named in captions carry those captions; the
// buttons keep their results.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const TButtonCaptions& captions);
// The same with the button that has the focus and answers Return.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const TButtonCaptions& captions,
               TMsgDlgBtn defaultButton);
// The default of a box: the one requested when the box has it, else the first
// of the buttons in the order of TMsgDlgBtn (OK for a box without buttons).
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons, std::optional<TMsgDlgBtn> requested = std::nullopt);
// What Escape and the close box answer: Cancel, else the first of No, OK and
// Close, else the only button; none otherwise.
std::optional<TMsgDlgBtn> EscapeButtonOf(TMsgDlgButtons buttons);
// A plain box with the application's title and one OK button.
void ShowMessage(const std::string& text);

// The file save dialog. Filter is "Description|pattern|Description|pattern";
// a chosen name without extension gets DefaultExt (".csv" or "csv").
class TSaveDialog {
public:
    std::string Title;
    std::string FileName;
    std::string InitialDir;
    std::string DefaultExt;
    std::string Filter;
    bool OverwritePrompt = false;
    // True when a name was chosen; FileName holds it.
    bool Execute(QWidget* parent = nullptr);
};

// The folder dialog; true and Directory set when one was chosen.
bool SelectDirectory(const std::string& caption, const std::string& initialDir, std::string& directory,
                     bool showHidden = false, QWidget* parent = nullptr);

// Shows one of the program's own modal forms and returns its modal result.
// Without an answerer, run() is called to run the form's own modal loop.
int ExecuteModalForm(QWidget& form, const std::function<int()>& run);
// ExecuteModalForm with QDialog::exec.
int ShowModal(QDialog& dialog);

// What a dialog asked; handed to the answerer and kept by TScriptedDialogs.
struct TDialogRecord {
    enum Kind { Message, PlainMessage, SaveFile, Folder, Form };
    Kind kind = Message;
    std::string Text;              // message text; dialog title for files and folders; form object name
    TMsgDlgType Type = mtCustom;   // messages
    TMsgDlgButtons Buttons;        // messages
    TButtonCaptions Captions;      // messages: buttons whose caption is not the standard one
    TMsgDlgBtn DefaultButton = mbOK;              // messages: focused, answers Return
    std::optional<TMsgDlgBtn> EscapeButton;       // messages: answers Escape (none: Escape does nothing)
    // Every dialog: no window that stays on top of others (the splash) was
    // visible while it was shown, so nothing covered it.
    bool Uncovered = true;
    std::string FileName;          // save dialog: the proposed name; folder: the initial folder
    std::string Filter;            // save dialog
    std::string DefaultExt;        // save dialog
    QWidget* FormWidget = nullptr; // forms, valid during the answer only
    // The caption a message box shows on the button.
    std::string Caption(TMsgDlgBtn button) const;
};

class TDialogAnswerer {
public:
    virtual ~TDialogAnswerer() = default;
    // Modal result of the button pressed.
    virtual int AnswerMessage(const TDialogRecord& request) = 0;
    // The chosen file or folder, or nothing for a cancelled dialog.
    virtual std::optional<std::string> AnswerPath(const TDialogRecord& request) = 0;
    // Modal result of the form; the answerer may work the form first.
    virtual int AnswerForm(const TDialogRecord& request, QWidget& form) = 0;
};

// Installs an answerer (nullptr: real dialogs); returns the previous one.
TDialogAnswerer* SetDialogAnswerer(TDialogAnswerer* answerer);
TDialogAnswerer* DialogAnswerer();

// The answerer for tests: installs itself while it lives. Answers are taken
// from the queues in order; an empty queue answers a message with its first
// button (in the order of TMsgDlgBtn), a path dialog with cancel and a form
// with mrCancel.
class TScriptedDialogs : public TDialogAnswerer {
public:
    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    std::deque<int> MessageAnswers;
    std::deque<std::optional<std::string>> PathAnswers;
    // Each takes the form while it is "shown" and returns its modal result.
    std::deque<std::function<int(QWidget&)>> FormAnswers;
    // Everything asked, in order.
    std::vector<TDialogRecord> Shown;

    // The texts of the message boxes shown, in order.
    std::vector<std::string> MessageTexts() const;

    int AnswerMessage(const TDialogRecord& request) override;
    std::optional<std::string> AnswerPath(const TDialogRecord& request) override;
    int AnswerForm(const TDialogRecord& request, QWidget& form) override;

private:
    TDialogAnswerer* FPrevious;
};

// Connects the message boxes of the non-visual code (platform/MessageHook.h)
// to MessageDlg: an error box or a warning box with one OK button, shown by
// the GUI thread also when the report comes from a worker thread.
void InstallGuiMessageHook();
