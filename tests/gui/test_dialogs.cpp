/*
 * Tests the dialog layer in two ways. While a TScriptedDialogs object is alive it is the installed
 * answerer: MessageDlg, ShowMessage, TSaveDialog, SelectDirectory and ExecuteModalForm then take
 * their results from its queues and record each request in Shown, and no window opens. Tests
 * without such an object drive real Qt dialogs instead. They post a zero-delay single-shot timer
 * before the blocking call, so the lambda runs inside the dialog's modal event loop, finds the
 * dialog as the active modal widget and closes it. The thread tests call InstallGuiMessageHook,
 * run ShowHookedMessage on a worker, and pump events on the GUI thread until the worker is done.
 * Afterwards they clear the hook with SetMessageHook(nullptr) so later tests do not inherit it.
 */
#include "platform/MessageHook.h"
#include "platform/gui/Dialogs.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

TEST(Dialogs, ScriptedAnswersAreRecordedAndGivenInOrder)
{
    // Constructing the scripted answerer installs it for this scope; MessageAnswers is used from
    // the front, one answer per MessageDlg.
    TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {mrNo};
    EXPECT_EQ(MessageDlg("Sollen die markierten Buchungen wirklich gelöscht werden?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    // An empty queue answers with the first button.
    EXPECT_EQ(MessageDlg("Achtung!\rFortsetzen?", mtWarning, {mbYes, mbNo, mbCancel}, 0), mrYes);
    // The queue is still empty, so the first and only button, mbOK, gives mrOk.
    EXPECT_EQ(MessageDlg("ungültige Zeit! Bitte korrigieren", mtError, {mbOK}, 0), mrOk);
    // ShowMessage returns nothing but is still recorded, as the fourth entry, of kind
    // PlainMessage.
    ShowMessage("Program exception! ");

    ASSERT_EQ(dialogs.Shown.size(), 4u);
    EXPECT_EQ(dialogs.Shown[0].Type, mtConfirmation);
    EXPECT_EQ(dialogs.Shown[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    // The record keeps the text exactly as passed, carriage return included; only the real box
    // turns it into a newline.
    EXPECT_EQ(dialogs.Shown[1].Text, "Achtung!\rFortsetzen?");
    EXPECT_EQ(dialogs.Shown[3].kind, TDialogRecord::PlainMessage);
    // MessageTexts gives the texts of all records in call order, plain messages included.
    EXPECT_EQ(dialogs.MessageTexts(),
              (std::vector<std::string>{"Sollen die markierten Buchungen wirklich gelöscht werden?", "Achtung!\rFortsetzen?",
                                        "ungültige Zeit! Bitte korrigieren", "Program exception! "}));
}

TEST(Dialogs, AnswererIsRemovedWithItsScope)
{
    // Answerers nest like a stack: each TScriptedDialogs installs itself when built and its
    // destructor puts back what was there before, so the pointer after both scopes equals the one
    // taken here.
    TDialogAnswerer* before = DialogAnswerer();
    {
        TScriptedDialogs outer;
        {
            TScriptedDialogs inner;
            EXPECT_EQ(DialogAnswerer(), &inner);
        }
        EXPECT_EQ(DialogAnswerer(), &outer);
    }
    EXPECT_EQ(DialogAnswerer(), before);
}

TEST(Dialogs, RealMessageBoxShowsGermanCaptions)
{
    QStringList captions;
    QString text;
    // The zero-delay timer can only fire once MessageDlg's modal loop is running, so the lambda
    // sees the box as QApplication's active modal widget.
    QTimer::singleShot(0, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        QAbstractButton* no = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            captions << b->text();
            // Captions carry the '&' mnemonic marker, so the comparison must include it.
            if (b->text() == QStringLiteral("&Nein"))
                no = b;
        }
        ASSERT_NE(no, nullptr);
        // Clicking No ends the modal loop, and MessageDlg returns mrNo.
        no->click();
    });
    EXPECT_EQ(MessageDlg("Eins\rZwei", mtConfirmation, {mbYes, mbNo, mbRetry}, 0), mrNo);
    // Sorted so the check does not depend on the order in which the box lays out its buttons.
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("&Wiederholen")}));
    // The '\r' line break of the call arrives in the box as '\n'.
    EXPECT_EQ(text, QStringLiteral("Eins\nZwei"));
    // ButtonCaption and DialogTitle give the German texts without showing anything; this caption
    // has no '&' marker.
    EXPECT_EQ(ButtonCaption(mbCancel), "Abbrechen");
    EXPECT_EQ(DialogTitle(mtError), "Fehler");
}

TEST(Dialogs, WorkerThreadWaitsForTheBoxOnTheGuiThread)
{
    TScriptedDialogs dialogs;
    // The hook is installed while the scripted answerer is active, so the worker's message reaches
    // the answerer below and no real box opens.
    InstallGuiMessageHook();
    std::thread::id answeredOn;
    // Recorder wraps the scripted answerer, notes the thread on which each message is answered,
    // and passes every call on to it.
    struct Recorder : TDialogAnswerer {
        TScriptedDialogs* inner;
        std::thread::id* on;
        int AnswerMessage(const TDialogRecord& r) override
        {
            *on = std::this_thread::get_id();
            return inner->AnswerMessage(r);
        }
        std::optional<std::string> AnswerPath(const TDialogRecord& r) override { return inner->AnswerPath(r); }
        int AnswerForm(const TDialogRecord& r, QWidget& f) override { return inner->AnswerForm(r, f); }
    } recorder;
    recorder.inner = &dialogs;
    recorder.on = &answeredOn;
    // SetDialogAnswerer returns the answerer it replaces, here the scripted one, so it can be put
    // back before that one is destroyed.
    TDialogAnswerer* previous = SetDialogAnswerer(&recorder);

    bool done = false;
    std::thread worker([&]() {
        ShowHookedMessage(TMessageKind::Warning, "Cannot open file");
        done = true;
    });
    // The worker blocks until its message is answered on the GUI thread, so this thread must keep
    // processing events; calling join first would leave both waiting.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // Restore the scripted answerer and drop the hook so that neither outlives this test.
    SetDialogAnswerer(previous);
    SetMessageHook(nullptr);

    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Cannot open file");
    // A Warning kind becomes an mtWarning dialog with a single OK button.
    EXPECT_EQ(dialogs.Shown[0].Type, mtWarning);
    EXPECT_EQ(dialogs.Shown[0].Buttons, TMsgDlgButtons{mbOK});
}

TEST(Dialogs, SaveDialogAddsTheDefaultExtension)
{
    TScriptedDialogs dialogs;
    // Three path answers: a name without extension, a name with its own extension, then nullopt,
    // which acts as a cancelled dialog.
    dialogs.PathAnswers = {std::string("/tmp/export"), std::string("/tmp/export.txt"), std::nullopt};
    TSaveDialog sd;
    sd.DefaultExt = ".csv";
    sd.Filter = "CSV Format (*.csv)|*.csv";
    sd.FileName = "alt.csv";
    ASSERT_TRUE(sd.Execute());
    // DefaultExt is appended only when the chosen name has no extension of its own: /tmp/export
    // becomes /tmp/export.csv, while /tmp/export.txt stays as it is.
    EXPECT_EQ(sd.FileName, "/tmp/export.csv");
    ASSERT_TRUE(sd.Execute());
    EXPECT_EQ(sd.FileName, "/tmp/export.txt");
    // Cancelling returns false and leaves FileName at the last accepted name.
    EXPECT_FALSE(sd.Execute());
    EXPECT_EQ(sd.FileName, "/tmp/export.txt");
    // The record holds the FileName and Filter the dialog was opened with, before the first answer
    // replaced the name.
    EXPECT_EQ(dialogs.Shown[0].FileName, "alt.csv");
    EXPECT_EQ(dialogs.Shown[0].Filter, "CSV Format (*.csv)|*.csv");

    // Assigning a new queue replaces the old one; its single answer is used by the first call, and
    // the empty queue then makes SelectDirectory return false.
    dialogs.PathAnswers = {std::string("/daten/keldo")};
    std::string dir;
    EXPECT_TRUE(SelectDirectory("Datenverzeichnis", "/daten", dir));
    EXPECT_EQ(dir, "/daten/keldo");
    EXPECT_FALSE(SelectDirectory("Datenverzeichnis", "/daten", dir));
}

TEST(Dialogs, ModalFormsAreWorkedByTheAnswerer)
{
    TScriptedDialogs dialogs;
    QWidget form;
    form.setObjectName("Projektwaehlenform");
    // A form answer is a callable that receives the form itself, so it can change the widget
    // before it returns the modal result.
    dialogs.FormAnswers.push_back([](QWidget& f) {
        f.setWindowTitle("touched");
        return static_cast<int>(mrOk);
    });
    EXPECT_EQ(ExecuteModalForm(form, []() { return -1; }), mrOk);
    EXPECT_EQ(form.windowTitle(), "touched");
    // With FormAnswers used up, ExecuteModalForm returns mrCancel.
    EXPECT_EQ(ExecuteModalForm(form, []() { return -1; }), mrCancel);
    // A modal form is recorded under its object name.
    EXPECT_EQ(dialogs.Shown[0].Text, "Projektwaehlenform");
}

namespace {

// The message boxes on the screen now.
std::vector<QMessageBox*> ShownBoxes()
{
    // Scans all top-level widgets rather than the active modal one, and leaves out boxes that
    // exist but are hidden, so a closed box is not counted.
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

} // namespace

TEST(Dialogs, RealMessageBoxHasTheDefaultAndEscapeButtonsAsked)
{
    // Each case gives the buttons, any custom captions and the default to ask for, then the
    // captions the box must show as default and escape buttons, and the result Escape must
    // produce.
    struct Case {
        TMsgDlgButtons buttons;
        TButtonCaptions captions;
        std::optional<TMsgDlgBtn> defaultButton;
        QString defaultCaption, escapeCaption;
        int escapeResult;
    };
    // In the first case custom captions replace Ja and Nein, and No is both default and escape; in
    // the second, Retry is the default while Escape maps to Cancel.
    const Case cases[] = {
        {{mbYes, mbNo}, {{mbYes, "&Übernehmen"}, {mbNo, "&Nur anzeigen"}}, mbNo, "&Nur anzeigen", "&Nur anzeigen", mrNo},
        {{mbRetry, mbAbort, mbCancel}, {}, mbRetry, "&Wiederholen", "Abbrechen", mrCancel},
        // Without a default asked: the first button; a default the box lacks counts as none.
        {{mbYes, mbNo}, {}, std::nullopt, "&Ja", "&Nein", mrNo},
        {{mbOK}, {}, mbRetry, "&OK", "&OK", mrOk},
    };
    for (const Case& c : cases) {
        // The trace names the case in failure output, since every pass runs the same assertions.
        SCOPED_TRACE(c.defaultCaption.toStdString());
        QString shownDefault, shownEscape, focused;
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->defaultButton(), nullptr);
            ASSERT_NE(box->escapeButton(), nullptr);
            shownDefault = box->defaultButton()->text();
            shownEscape = box->escapeButton()->text();
            // The focused widget is read apart from defaultButton, because the box could name a
            // default without giving it the keyboard focus.
            if (QWidget* f = box->focusWidget())
                if (auto* b = qobject_cast<QAbstractButton*>(f))
                    focused = b->text();
            // Escape closes the box through its escape button, so MessageDlg returns that button's
            // result.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Cases without a default use the overload without one, so both signatures are exercised.
        const int result = c.defaultButton ? MessageDlg("Frage", mtWarning, c.buttons, c.captions, *c.defaultButton)
                                           : MessageDlg("Frage", mtWarning, c.buttons, c.captions);
        EXPECT_EQ(result, c.escapeResult);
        EXPECT_EQ(shownDefault, c.defaultCaption);
        EXPECT_EQ(focused, c.defaultCaption);
        EXPECT_EQ(shownEscape, c.escapeCaption);
    }
    // The seam records them for the scripted answerer too.
    TScriptedDialogs dialogs;
    MessageDlg("Frage", mtWarning, {mbYes, mbNo}, {}, mbNo);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    // For a Yes/No box the recorded escape button is mbNo, the same one the real box used in the
    // first case.
    EXPECT_EQ(dialogs.Shown[0].DefaultButton, mbNo);
    EXPECT_EQ(dialogs.Shown[0].EscapeButton, mbNo);
}

TEST(Dialogs, ABoxAskedForWhileAnotherIsShownWaitsForItToClose)
{
    InstallGuiMessageHook();
    std::atomic<bool> workerDone{false};
    std::thread worker;
    // The largest number of visible boxes seen at any poll; it must stay 1 for the whole test.
    size_t most = 0;
    QStringList order;
    int step = 0;
    QElapsedTimer clock;
    QTimer poll;
    // The 10 ms poll keeps firing inside the modal loops of both boxes and drives the test as a
    // small state machine in step.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        const auto boxes = ShownBoxes();
        most = std::max(most, boxes.size());
        // Polls that see no box (between the two) or more than one only update most.
        if (boxes.size() != 1)
            return;
        QMessageBox* box = boxes.front();
        if (step == 0) {
            // The first box is up: a thread asks for one of its own.
            order << box->text();
            worker = std::thread([&workerDone]() {
                ShowHookedMessage(TMessageKind::Error, "Kann Datei daten/dokument.dbf nicht finden!");
                workerDone = true;
            });
            // The clock measures how long the worker's request has been waiting.
            clock.start();
            step = 1;
        } else if (step == 1 && clock.elapsed() > 300) {
            // It waits: only the first is shown until that one closes.
            box->defaultButton()->click();
            step = 2;
        } else if (step == 2 && box->text() != order.front()) {
            order << box->text();
            box->defaultButton()->click();
            step = 3;
        }
    });
    poll.start();
    // This blocks in the first box's modal loop; the poll closes it about 300 ms after the worker
    // has asked for its own box.
    EXPECT_EQ(MessageDlg("Kann Datei fibu/kst.dbf nicht finden!", mtError, {mbOK}, 0), mrOk);
    QElapsedTimer limit;
    limit.start();
    // The worker's box is shown and closed while these events run; the 10 s limit keeps a hung
    // worker from stalling the suite.
    while (!workerDone && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    poll.stop();
    // The worker exists only if the poll ever reached step 0 with a box shown.
    if (worker.joinable())
        worker.join();
    SetMessageHook(nullptr);
    EXPECT_TRUE(workerDone);
    // Two boxes never stood at once, and they appeared in request order.
    EXPECT_EQ(most, 1u);
    EXPECT_EQ(order, (QStringList{QStringLiteral("Kann Datei fibu/kst.dbf nicht finden!"),
                                  QStringLiteral("Kann Datei daten/dokument.dbf nicht finden!")}));
}

TEST(Dialogs, AWindowThatStaysOnTopIsHiddenWhileADialogIsShown)
{
    // A frameless stay-on-top Window, like a splash screen; it must be hidden while a dialog is
    // answered and shown again afterwards.
    QWidget splash(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash.show();
    // A tool window that stays on top (a popup of an edit) is left alone.
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    tool.show();
    // Watch notes, at the moment each message or path request is answered, whether the splash is
    // visible.
    struct Watch : TScriptedDialogs {
        QWidget* splash = nullptr;
        std::vector<bool> splashShown;
        int AnswerMessage(const TDialogRecord& r) override
        {
            splashShown.push_back(splash->isVisible());
            return TScriptedDialogs::AnswerMessage(r);
        }
        std::optional<std::string> AnswerPath(const TDialogRecord& r) override
        {
            splashShown.push_back(splash->isVisible());
            return TScriptedDialogs::AnswerPath(r);
        }
    } dialogs;
    dialogs.splash = &splash;
    MessageDlg("Kann Datei fibu/kst.dbf nicht finden!", mtError, {mbOK}, 0);
    TSaveDialog sd;
    // No path answer is queued, so the save dialog is cancelled; only what Watch saw matters here.
    sd.Execute();
    EXPECT_EQ(dialogs.splashShown, (std::vector<bool>{false, false}));
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_TRUE(dialogs.Shown[0].Uncovered);
    EXPECT_TRUE(dialogs.Shown[1].Uncovered);
    // After both dialogs the splash is visible again, and the tool window still is.
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(tool.isVisible());
}

TEST(Dialogs, TheSaveDialogListsSizesAndDatesInGerman)
{
    // The process id makes the directory unique per run, so parallel runs do not share files.
    const QString dir = QDir::tempPath() + QStringLiteral("/lumtrek-savedialog-") +
                        QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/Export.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1500 bytes is about 1.46 KB, which the list must show as 2 KB, so sizes are rounded up to
    // whole kilobytes.
    file.write(QByteArray(1500, 'x'));
    file.flush();
    const QDateTime stamp(QDate(2026, 12, 16), QTime(14, 3));
    // A fixed modification time gives the date column a known value.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    // A subfolder, whose size cell must stay empty.
    QDir().mkpath(dir + QStringLiteral("/Archiv"));

    QString size, date, folderSize;
    QTimer::singleShot(0, [&]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QAbstractItemModel* list = dialog->proxyModel();
        ASSERT_NE(list, nullptr);
        // The dialog's proxy sits on a QFileSystemModel, which fills in a directory in the
        // background, so indexes must be looked up again after events are processed.
        auto* files = qobject_cast<QFileSystemModel*>(static_cast<QAbstractProxyModel*>(list)->sourceModel());
        ASSERT_NE(files, nullptr);
        QElapsedTimer limit;
        limit.start();
        QModelIndex csv, archive;
        // Waits at most 5 s for both entries to appear in the list.
        while (limit.elapsed() < 5000 && (!csv.isValid() || !archive.isValid())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            csv = static_cast<QAbstractProxyModel*>(list)->mapFromSource(files->index(file.fileName()));
            archive = static_cast<QAbstractProxyModel*>(list)->mapFromSource(files->index(dir + "/Archiv"));
        }
        // Column 1 holds the size and column 3 the modification date.
        size = list->index(csv.row(), 1, csv.parent()).data().toString();
        date = list->index(csv.row(), 3, csv.parent()).data().toString();
        folderSize = list->index(archive.row(), 1, archive.parent()).data().toString();
        // Rejecting the dialog makes Execute return false.
        dialog->reject();
    });
    TSaveDialog sd;
    sd.DefaultExt = ".csv";
    sd.Filter = "CSV Format (*.csv)|*.csv";
    // The starting name lies in the test directory, so the dialog opens there and lists the two
    // entries.
    sd.FileName = (dir + QStringLiteral("/Neu.csv")).toStdString();
    EXPECT_FALSE(sd.Execute());
    EXPECT_EQ(size, QStringLiteral("2 KB"));
    EXPECT_EQ(date, QStringLiteral("16.12.2026 14:03"));
    EXPECT_EQ(folderSize, QString());
    QDir(dir).removeRecursively();
}
