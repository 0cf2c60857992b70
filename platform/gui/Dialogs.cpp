#include "platform/gui/Dialogs.h"

#include "platform/MessageHook.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<TDialogAnswerer*> gAnswerer{nullptr};

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs f on the GUI thread and waits for it.
template <class F> auto onGui(F f) -> decltype(f())
{
    if (onGuiThread())
        return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&]() { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Windows shows CR, LF and CR LF as one line break each.
QString displayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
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

bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

int firstButtonResult(TMsgDlgButtons buttons)
{
    const auto list = buttons.List();
    return list.empty() ? mrOk : ModalResultOf(list.front());
}

int realMessageBox(const TDialogRecord& r, const QString& title)
{
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s\n", r.Text.c_str());
        return firstButtonResult(r.Buttons);
    }
    QMessageBox box(iconOf(r.Type), title, displayText(r.Text), QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, int>> results;
    QAbstractButton* escape = nullptr;
    auto list = r.Buttons.List();
    if (list.empty())
        list.push_back(mbOK);
    for (TMsgDlgBtn b : list) {
        QPushButton* button = box.addButton(QString::fromStdString(r.Caption(b)), roleOf(b));
        results.emplace_back(button, ModalResultOf(b));
        if (b == mbCancel || (!escape && (b == mbNo || b == mbOK || b == mbClose)))
            escape = button;
    }
    if (list.size() == 1)
        escape = results.front().first;
    box.setEscapeButton(escape);
    box.setDefaultButton(static_cast<QPushButton*>(results.front().first));
    box.exec();
    for (auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    return mrCancel;
}

// "CSV Format (*.csv)|*.csv" -> "CSV Format (*.csv)".
QString qtFilter(const std::string& filter)
{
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
    return out.join(QStringLiteral(";;"));
}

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
        return mrNone;
    }
    return mrNone;
}

std::string ButtonCaption(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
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
    return QCoreApplication::applicationName().toStdString();
}

std::string TDialogRecord::Caption(TMsgDlgBtn button) const
{
    for (const auto& [b, caption] : Captions)
        if (b == button)
            return caption;
    return ButtonCaption(button);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    return MessageDlg(text, type, buttons, TButtonCaptions{});
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const TButtonCaptions& captions)
{
    return onGui([&]() {
        TDialogRecord r;
        r.kind = TDialogRecord::Message;
        r.Text = text;
        r.Type = type;
        r.Buttons = buttons;
        r.Captions = captions;
        if (TDialogAnswerer* a = gAnswerer.load())
            return a->AnswerMessage(r);
        return realMessageBox(r, QString::fromStdString(DialogTitle(type)));
    });
}

void ShowMessage(const std::string& text)
{
    onGui([&]() {
        TDialogRecord r;
        r.kind = TDialogRecord::PlainMessage;
        r.Text = text;
        r.Type = mtCustom;
        r.Buttons = {mbOK};
        if (TDialogAnswerer* a = gAnswerer.load())
            return a->AnswerMessage(r);
        return realMessageBox(r, QCoreApplication::applicationName());
    });
}

bool TSaveDialog::Execute(QWidget* parent)
{
    TDialogRecord r;
    r.kind = TDialogRecord::SaveFile;
    r.Text = Title;
    r.FileName = FileName;
    r.Filter = Filter;
    r.DefaultExt = DefaultExt;
    std::optional<std::string> chosen;
    if (TDialogAnswerer* a = gAnswerer.load()) {
        chosen = a->AnswerPath(r);
    } else {
        QString start = QString::fromStdString(FileName);
        if (!InitialDir.empty())
            start = QString::fromStdString(InitialDir) + QLatin1Char('/') + QFileInfo(start).fileName();
        QFileDialog::Options options;
        if (!OverwritePrompt)
            options |= QFileDialog::DontConfirmOverwrite;
        const QString name = QFileDialog::getSaveFileName(parent, QString::fromStdString(Title), start,
                                                          qtFilter(Filter), nullptr, options);
        if (!name.isEmpty())
            chosen = name.toStdString();
    }
    if (!chosen)
        return false;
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
    if (TDialogAnswerer* a = gAnswerer.load()) {
        chosen = a->AnswerPath(r);
    } else {
        QFileDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(initialDir));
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
    if (TDialogAnswerer* a = gAnswerer.load()) {
        TDialogRecord r;
        r.kind = TDialogRecord::Form;
        r.Text = form.objectName().toStdString();
        r.FormWidget = &form;
        return a->AnswerForm(r, form);
    }
    return run();
}

int ShowModal(QDialog& dialog)
{
    return ExecuteModalForm(dialog, [&dialog]() { return dialog.exec(); });
}

TDialogAnswerer* SetDialogAnswerer(TDialogAnswerer* answerer) { return gAnswerer.exchange(answerer); }

TDialogAnswerer* DialogAnswerer() { return gAnswerer.load(); }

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
    return firstButtonResult(request.Buttons);
}

std::optional<std::string> TScriptedDialogs::AnswerPath(const TDialogRecord& request)
{
    Shown.push_back(request);
    if (PathAnswers.empty())
        return std::nullopt;
    auto answer = PathAnswers.front();
    PathAnswers.pop_front();
    return answer;
}

int TScriptedDialogs::AnswerForm(const TDialogRecord& request, QWidget& form)
{
    TDialogRecord r = request;
    r.FormWidget = nullptr;
    Shown.push_back(r);
    if (FormAnswers.empty())
        return mrCancel;
    auto answer = std::move(FormAnswers.front());
    FormAnswers.pop_front();
    return answer(form);
}

void InstallGuiMessageHook()
{
    SetMessageHook([](TMessageKind kind, const std::string& text) {
        MessageDlg(text, kind == TMessageKind::Error ? mtError : mtWarning, {mbOK}, 0);
    });
}
