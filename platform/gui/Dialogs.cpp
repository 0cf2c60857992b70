/*
 * Routes message boxes, the save and folder dialogs and modal forms through one global answerer
 * pointer. Each entry point builds a TDialogRecord, hides stay-on-top windows with a TDialogScope
 * and notes whether any stayed visible. It then hands the record to the installed answerer, or
 * shows the real Qt dialog. Message calls reach the GUI thread through onGui, a blocking queued
 * call, and gShownBoxes with gWaitingBoxes make a second box spin a nested event loop until the
 * shown one closes. Without a QApplication the text goes to stderr and the default button's result
 * is returned.
 */
#include "platform/gui/Dialogs.h"

#include "platform/MessageHook.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Read with load and swapped with exchange, so installing an answerer and reading it from another
// thread do not race on the pointer.
std::atomic<TDialogAnswerer*> gAnswerer{nullptr};

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Also true before an application exists, so onGui then runs the call directly instead of
    // posting to a missing instance.
    return !app || QThread::currentThread() == app->thread();
}

// Only a QApplication can show widgets; a bare QCoreApplication gets the stderr fallback and has
// no windows to hide.
bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The message boxes shown now (GUI thread), and the event loops of the
// boxes waiting for them to close.
int gShownBoxes = 0;
// The pointers refer to QEventLoop objects on the stacks of running waitForTurn calls; boxClosed
// quits them and empties the list, so none is kept after it is released.
std::vector<QEventLoop*> gWaitingBoxes;

// A box asked for while another one is shown (from a thread through the GUI
// thread, or by a handler that the shown box's event loop ran) waits until
// that one has closed, handling events meanwhile.
void waitForTurn()
{
    // A while rather than an if: a handler run by the nested loop may have shown another box by
    // the time this loop returns, so the count is checked again.
    while (gShownBoxes > 0) {
        QEventLoop turn;
        gWaitingBoxes.push_back(&turn);
        turn.exec();
    }
}

// The box has closed (its event loop may still be on the stack below a
// waiting one): the waiting boxes may go on.
void boxClosed()
{
    // Waiters are released only when the count reaches zero. With two nested boxes the count is 2;
    // closing the inner one gives 1 and wakes nobody, and closing the outer one gives 0 and quits
    // every waiting loop.
    if (--gShownBoxes > 0)
        return;
    // quit only marks each loop; a loop deeper on the stack returns after the loops above it have
    // returned.
    for (QEventLoop* loop : gWaitingBoxes)
        loop->quit();
    gWaitingBoxes.clear();
}

// A window that stays on top of the others and is no popup or tool window:
// the splash.
bool staysOnTop(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    // Popups, tool windows and other window types are left alone even when they carry the
    // stay-on-top hint.
    return w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint) &&
           (type == Qt::Window || type == Qt::SplashScreen || type == Qt::Dialog);
}

// While a dialog is shown (GUI thread): hides the windows that would stay on
// top of it and shows them again afterwards.
class TDialogScope {
public:
    // own is skipped so that a form which itself stays on top is not hidden while it is the dialog
    // being shown.
    explicit TDialogScope(const QWidget* own = nullptr)
    {
        if (!haveWidgets())
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != own && staysOnTop(w)) {
                w->hide();
                // Kept as QPointer: a window deleted while the dialog runs becomes null and is
                // skipped when the windows are shown again.
                FHidden.emplace_back(w);
            }
    }
    ~TDialogScope()
    {
        for (const QPointer<QWidget>& w : FHidden)
            if (w) {
                w->show();
                w->repaint();
            }
    }
    TDialogScope(const TDialogScope&) = delete;
    TDialogScope& operator=(const TDialogScope&) = delete;

    // No window stays on top of the dialog now.
    static bool Uncovered(const QWidget* own = nullptr)
    {
        if (!haveWidgets())
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != own && staysOnTop(w))
                return false;
        return true;
    }

private:
    std::vector<QPointer<QWidget>> FHidden;
};

// Runs f on the GUI thread and waits for it.
template <class F> auto onGui(F f) -> decltype(f())
{
    // On the GUI thread, or without an application, f runs directly. Elsewhere the lambda is
    // posted to the application object and the caller blocks until it has run, so capturing result
    // and f by reference cannot outlive this frame.
    if (onGuiThread())
        return f();
    // The result type must be default-constructible and assignable; the callers here return int.
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&]() { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Windows shows CR, LF and CR LF as one line break each.
QString displayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    // Order matters: with CR replaced first, "a\r\nb" would become "a\n\nb", two breaks instead of
    // one.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// The role only decides where the style places the button; the answer is read from the results
// table below.
QMessageBox::ButtonRole roleOf(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes:
    case mbYesToAll:
    case mbAll:
        return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll:
        return QMessageBox::NoRole;
    case mbOK:
        return QMessageBox::AcceptRole;
    case mbCancel:
    case mbClose:
        return QMessageBox::RejectRole;
    case mbHelp:
        return QMessageBox::HelpRole;
    default:
        return QMessageBox::ActionRole;
    }
}

int firstButtonResult(TMsgDlgButtons buttons)
{
    const auto list = buttons.List();
    // An empty set answers mrOk, matching the single OK button that realMessageBox gives a box
    // without buttons.
    return list.empty() ? mrOk : ModalResultOf(list.front());
}

int realMessageBox(const TDialogRecord& r, const QString& title)
{
    // Nothing can be shown, so the text goes to stderr and the caller still gets the default
    // button's result.
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s\n", r.Text.c_str());
        return ModalResultOf(r.DefaultButton);
    }
    // Waiting first also means activeWindow() below is read only after the earlier box has closed.
    waitForTurn();
    QMessageBox box(iconOf(r.Type), title, displayText(r.Text), QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, int>> results;
    auto list = r.Buttons.List();
    if (list.empty())
        list.push_back(mbOK);
    for (TMsgDlgBtn b : list) {
        QPushButton* button = box.addButton(QString::fromStdString(r.Caption(b)), roleOf(b));
        // Each button pointer is paired with its modal result and looked up again through
        // clickedButton after exec.
        results.emplace_back(button, ModalResultOf(b));
        if (b == r.DefaultButton)
            box.setDefaultButton(button);
        // When EscapeButton is empty, no escape button is set here.
        if (r.EscapeButton && b == *r.EscapeButton)
            box.setEscapeButton(button);
    }
    // The box gives the focus to its default button when it is shown.
    ++gShownBoxes;
    bool open = true;
    // finished releases waiting boxes as soon as this box closes, even while exec has not yet
    // returned because a nested loop sits above it; open makes sure the count drops once only,
    // whichever of the two calls comes first.
    QObject::connect(&box, &QDialog::finished, &box, [&open]() {
        if (std::exchange(open, false))
            boxClosed();
    });
    box.exec();
    if (std::exchange(open, false))
        boxClosed();
    // A box closed without any listed button being clicked answers mrCancel.
    for (auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    return mrCancel;
}

// "CSV Format (*.csv)|*.csv" -> "CSV Format (*.csv)".
QString qtFilter(const std::string& filter)
{
    // Parts are taken in description/pattern pairs; an unpaired last part is dropped.
    // "Text|*.txt;*.log" gives "Text (*.txt *.log)", and "Data (all)|*.dat" gives "Data (*.dat)",
    // because Qt reads the patterns from the parentheses.
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!desc.contains(QLatin1Char('(')))
            desc += QStringLiteral(" (") + pattern + QLatin1Char(')');
        else if (!desc.contains(pattern))
            desc = desc.left(desc.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + pattern + QLatin1Char(')');
        out << desc;
    }
    // The caller splits this string at ";;" again into the dialog's list of name filters.
    return out.join(QStringLiteral(";;"));
}

// The file list of Qt's own file dialog with sizes and dates as the program
// writes them (German), whatever the system's locale.
class TGermanFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only the display text of QFileSystemModel's size and date columns is replaced; every
        // other role and column goes through unchanged.
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale german(QLocale::German, QLocale::Germany);
        if (index.column() == 3)
            return german.toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
        // Folders show no size.
        if (files->isDir(source))
            return QString();
        // As Windows lists files: whole kilobytes, rounded up.
        const qint64 kb = (files->size(source) + 1023) / 1024;
        // A 1025-byte file gives (1025 + 1023) / 1024 = 2, shown as "2 KB"; an empty file shows "0
        // KB". The German locale groups thousands with a dot, as in "1.500 KB".
        return german.toString(kb) + QStringLiteral(" KB");
    }
};

void makeGerman(QFileDialog& dialog)
{
    // Only Qt's own dialog takes the list model (a native one follows the system).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLocale(QLocale(QLocale::German, QLocale::Germany));
    // Parented to the dialog, so the proxy is deleted with it.
    dialog.setProxyModel(new TGermanFileList(&dialog));
    // Size, type and date in full beside the names.
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column <= 3; ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // At least 760 by 420 pixels, or the dialog's own hint where that is larger.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 420)));
    // The places on the left with their whole names ("Computer").
    if (auto* split = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        split->setSizes({130, dialog.width() - 130});
}

// "report" with "csv" or ".csv" gives "report.csv"; "report.txt" keeps its suffix; an empty name
// or extension returns the name unchanged.
std::string withDefaultExt(const std::string& name, const std::string& ext)
{
    if (ext.empty() || name.empty())
        return name;
    if (!QFileInfo(QString::fromStdString(name)).suffix().isEmpty())
        return name;
    return name + (ext.front() == '.' ? ext : "." + ext);
}

} // namespace

std::vector<TMsgDlgBtn> TMsgDlgButtons::List() const
{
    std::vector<TMsgDlgBtn> out;
    // mbYes and mbClose are the first and last values of TMsgDlgBtn, so every button is checked,
    // in enum order.
    for (int b = mbYes; b <= mbClose; ++b)
        if (Contains(static_cast<TMsgDlgBtn>(b)))
            out.push_back(static_cast<TMsgDlgBtn>(b));
    return out;
}

int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbClose:
        return mrClose;
    case mbHelp:
        // Help closes nothing, so it has no modal result.
        return mrNone;
    }
    return mrNone;
}

std::string ButtonCaption(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        // The & marks the mnemonic letter of the Qt button text; Cancel and Abort have none.
        return "&Ja";
    case mbNo:
        return "&Nein";
    case mbOK:
        return "&OK";
    case mbCancel:
        return "Abbrechen";
    case mbAbort:
        return "Abbruch";
    case mbRetry:
        return "&Wiederholen";
    case mbIgnore:
        return "&Ignorieren";
    case mbAll:
        return "&Alle";
    case mbNoToAll:
        return "N&ein für alle";
    case mbYesToAll:
        return "Ja für &alle";
    case mbHelp:
        return "&Hilfe";
    case mbClose:
        return "&Schließen";
    }
    return "";
}

std::string DialogTitle(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return "Warnung";
    case mtError:
        return "Fehler";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Bestätigung";
    case mtCustom:
        break;
    }
    // mtCustom and any value outside the enum take the application's name.
    return QCoreApplication::applicationName().toStdString();
}

std::string TDialogRecord::Caption(TMsgDlgBtn button) const
{
    // A replacement in Captions wins over the standard caption; when a button is listed twice, its
    // first entry is used.
    for (const auto& [b, caption] : Captions)
        if (b == button)
            return caption;
    return ButtonCaption(button);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    // helpContext is not used.
    return MessageDlg(text, type, buttons, TButtonCaptions{});
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const TButtonCaptions& captions)
{
    return MessageDlg(text, type, buttons, captions, DefaultButtonOf(buttons));
}

namespace {

int showMessage(TDialogRecord r, const QString& title)
{
    // The scope lives until the answer returns, so hidden windows come back only after the box has
    // closed or been answered. This runs on the GUI thread through onGui.
    TDialogScope scope;
    r.Uncovered = TDialogScope::Uncovered();
    if (TDialogAnswerer* a = gAnswerer.load())
        return a->AnswerMessage(r);
    return realMessageBox(r, title);
}

} // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const TButtonCaptions& captions,
               TMsgDlgBtn defaultButton)
{
    TDialogRecord r;
    r.kind = TDialogRecord::Message;
    r.Text = text;
    r.Type = type;
    r.Buttons = buttons;
    r.Captions = captions;
    r.DefaultButton = DefaultButtonOf(buttons, defaultButton);
    r.EscapeButton = EscapeButtonOf(buttons);
    // The record is copied into the lambda, which runs on the GUI thread while this thread waits.
    return onGui([r]() { return showMessage(r, QString::fromStdString(DialogTitle(r.Type))); });
}

void ShowMessage(const std::string& text)
{
    TDialogRecord r;
    r.kind = TDialogRecord::PlainMessage;
    r.Text = text;
    r.Type = mtCustom;
    r.Buttons = {mbOK};
    r.DefaultButton = mbOK;
    r.EscapeButton = mbOK;
    onGui([r]() { return showMessage(r, QCoreApplication::applicationName()); });
}

// With buttons {mbYes, mbNo} and mbCancel requested, the request is not in the set, so the first
// button, mbYes, is used.
TMsgDlgBtn DefaultButtonOf(TMsgDlgButtons buttons, std::optional<TMsgDlgBtn> requested)
{
    if (requested && buttons.Contains(*requested))
        return *requested;
    const auto list = buttons.List();
    return list.empty() ? mbOK : list.front();
}

// {mbYes, mbNo, mbCancel} gives mbCancel, {mbYes, mbNo} gives mbNo, {mbYes, mbYesToAll} gives
// none, and an empty set gives mbOK, the button the box then receives.
std::optional<TMsgDlgBtn> EscapeButtonOf(TMsgDlgButtons buttons)
{
    const auto list = buttons.List();
    if (list.empty())
        return mbOK;
    if (list.size() == 1)
        return list.front();
    if (buttons.Contains(mbCancel))
        return mbCancel;
    for (TMsgDlgBtn b : list)
        if (b == mbNo || b == mbOK || b == mbClose)
            return b;
    return std::nullopt;
}

// Unlike the message boxes, this runs on the calling thread. On cancel FileName stays as it was;
// otherwise it takes the chosen name with DefaultExt added where the name has no extension.
bool TSaveDialog::Execute(QWidget* parent)
{
    TDialogRecord r;
    r.kind = TDialogRecord::SaveFile;
    r.Text = Title;
    r.FileName = FileName;
    r.Filter = Filter;
    r.DefaultExt = DefaultExt;
    std::optional<std::string> chosen;
    TDialogScope scope;
    r.Uncovered = TDialogScope::Uncovered();
    if (TDialogAnswerer* a = gAnswerer.load()) {
        chosen = a->AnswerPath(r);
    } else {
        QString start = QString::fromStdString(FileName);
        if (!InitialDir.empty())
            start = QString::fromStdString(InitialDir) + QLatin1Char('/') + QFileInfo(start).fileName();
        QFileDialog dialog(parent, QString::fromStdString(Title));
        makeGerman(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The overwrite question is switched off unless OverwritePrompt is set.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
        // SkipEmptyParts leaves an empty Filter with no name filters.
        dialog.setNameFilters(qtFilter(Filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
        const QFileInfo info(start);
        // An empty start name leaves the dialog's own starting folder.
        if (!start.isEmpty()) {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front().toStdString();
    }
    if (!chosen)
        return false;
    // The default extension also applies to a name an answerer returns.
    FileName = withDefaultExt(*chosen, DefaultExt);
    return true;
}

bool SelectDirectory(const std::string& caption, const std::string& initialDir, std::string& directory,
                     bool showHidden, QWidget* parent)
{
    TDialogRecord r;
    r.kind = TDialogRecord::Folder;
    r.Text = caption;
    r.FileName = initialDir;
    std::optional<std::string> chosen;
    TDialogScope scope;
    r.Uncovered = TDialogScope::Uncovered();
    if (TDialogAnswerer* a = gAnswerer.load()) {
        chosen = a->AnswerPath(r);
    } else {
        QFileDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(initialDir));
        makeGerman(dialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (showHidden)
            dialog.setFilter(dialog.filter() | QDir::Hidden);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front().toStdString();
    }
    if (!chosen)
        return false;
    directory = *chosen;
    return true;
}

int ExecuteModalForm(QWidget& form, const std::function<int()>& run)
{
    // The form itself is passed as own, so it is neither hidden nor counted as covering itself.
    TDialogScope scope(&form);
    if (TDialogAnswerer* a = gAnswerer.load()) {
        TDialogRecord r;
        r.kind = TDialogRecord::Form;
        r.Text = form.objectName().toStdString();
        r.FormWidget = &form;
        r.Uncovered = TDialogScope::Uncovered(&form);
        return a->AnswerForm(r, form);
    }
    return run();
}

int ShowModal(QDialog& dialog)
{
    return ExecuteModalForm(dialog, [&dialog]() { return dialog.exec(); });
}

// Returns the previous answerer, so a caller can put it back later.
TDialogAnswerer* SetDialogAnswerer(TDialogAnswerer* answerer) { return gAnswerer.exchange(answerer); }

TDialogAnswerer* DialogAnswerer() { return gAnswerer.load(); }

// Instances nest: each destructor restores the answerer that was current when it was constructed.
TScriptedDialogs::TScriptedDialogs() : FPrevious(SetDialogAnswerer(this)) {}

TScriptedDialogs::~TScriptedDialogs() { SetDialogAnswerer(FPrevious); }

std::vector<std::string> TScriptedDialogs::MessageTexts() const
{
    std::vector<std::string> out;
    for (const auto& r : Shown)
        if (r.kind == TDialogRecord::Message || r.kind == TDialogRecord::PlainMessage)
            out.push_back(r.Text);
    return out;
}

int TScriptedDialogs::AnswerMessage(const TDialogRecord& request)
{
    Shown.push_back(request);
    if (!MessageAnswers.empty()) {
        const int answer = MessageAnswers.front();
        MessageAnswers.pop_front();
        return answer;
    }
    // With no scripted answer, the box's first button answers, or mrOk when it has none.
    return firstButtonResult(request.Buttons);
}

std::optional<std::string> TScriptedDialogs::AnswerPath(const TDialogRecord& request)
{
    Shown.push_back(request);
    // An entry may itself be empty, which scripts a cancelled dialog.
    if (PathAnswers.empty())
        return std::nullopt;
    auto answer = PathAnswers.front();
    PathAnswers.pop_front();
    return answer;
}

int TScriptedDialogs::AnswerForm(const TDialogRecord& request, QWidget& form)
{
    TDialogRecord r = request;
    // The stored copy drops the widget pointer, because it is valid only during the answer while
    // Shown is kept afterwards.
    r.FormWidget = nullptr;
    Shown.push_back(r);
    if (FormAnswers.empty())
        return mrCancel;
    // Taken off the queue before it runs, so dialogs the handler opens consume the answers after
    // it.
    auto answer = std::move(FormAnswers.front());
    FormAnswers.pop_front();
    return answer(form);
}

void InstallGuiMessageHook()
{
    SetMessageHook([](TMessageKind kind, const std::string& text) {
        // MessageDlg hands the box to the GUI thread, so a report from a worker thread waits there
        // until OK is pressed.
        MessageDlg(text, kind == TMessageKind::Error ? mtError : mtWarning, {mbOK}, 0);
    });
}
