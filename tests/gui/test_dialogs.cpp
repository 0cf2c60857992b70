#include "platform/MessageHook.h"
#include "platform/gui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

TEST(Dialogs, ScriptedAnswersAreRecordedAndGivenInOrder)
{
    TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {mrNo};
    EXPECT_EQ(MessageDlg("Sollen die markierten Buchungen wirklich gelöscht werden?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    // An empty queue answers with the first button.
    EXPECT_EQ(MessageDlg("Achtung!\rFortsetzen?", mtWarning, {mbYes, mbNo, mbCancel}, 0), mrYes);
    EXPECT_EQ(MessageDlg("ungültige Zeit! Bitte korrigieren", mtError, {mbOK}, 0), mrOk);
    ShowMessage("Program exception! ");

    ASSERT_EQ(dialogs.Shown.size(), 4u);
    EXPECT_EQ(dialogs.Shown[0].Type, mtConfirmation);
    EXPECT_EQ(dialogs.Shown[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(dialogs.Shown[1].Text, "Achtung!\rFortsetzen?");
    EXPECT_EQ(dialogs.Shown[3].kind, TDialogRecord::PlainMessage);
    EXPECT_EQ(dialogs.MessageTexts(),
              (std::vector<std::string>{"Sollen die markierten Buchungen wirklich gelöscht werden?", "Achtung!\rFortsetzen?",
                                        "ungültige Zeit! Bitte korrigieren", "Program exception! "}));
}

TEST(Dialogs, AnswererIsRemovedWithItsScope)
{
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
    QTimer::singleShot(0, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        QAbstractButton* no = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            captions << b->text();
            if (b->text() == QStringLiteral("&Nein"))
                no = b;
        }
        ASSERT_NE(no, nullptr);
        no->click();
    });
    EXPECT_EQ(MessageDlg("Eins\rZwei", mtConfirmation, {mbYes, mbNo, mbRetry}, 0), mrNo);
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("&Wiederholen")}));
    EXPECT_EQ(text, QStringLiteral("Eins\nZwei"));
    EXPECT_EQ(ButtonCaption(mbCancel), "Abbrechen");
    EXPECT_EQ(DialogTitle(mtError), "Fehler");
}

TEST(Dialogs, WorkerThreadWaitsForTheBoxOnTheGuiThread)
{
    TScriptedDialogs dialogs;
    InstallGuiMessageHook();
    std::thread::id answeredOn;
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
    TDialogAnswerer* previous = SetDialogAnswerer(&recorder);

    bool done = false;
    std::thread worker([&]() {
        ShowHookedMessage(TMessageKind::Warning, "Cannot open file");
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    SetDialogAnswerer(previous);
    SetMessageHook(nullptr);

    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "Cannot open file");
    EXPECT_EQ(dialogs.Shown[0].Type, mtWarning);
    EXPECT_EQ(dialogs.Shown[0].Buttons, TMsgDlgButtons{mbOK});
}

TEST(Dialogs, SaveDialogAddsTheDefaultExtension)
{
    TScriptedDialogs dialogs;
    dialogs.PathAnswers = {std::string("/tmp/export"), std::string("/tmp/export.txt"), std::nullopt};
    TSaveDialog sd;
    sd.DefaultExt = ".csv";
    sd.Filter = "CSV Format (*.csv)|*.csv";
    sd.FileName = "alt.csv";
    ASSERT_TRUE(sd.Execute());
    EXPECT_EQ(sd.FileName, "/tmp/export.csv");
    ASSERT_TRUE(sd.Execute());
    EXPECT_EQ(sd.FileName, "/tmp/export.txt");
    EXPECT_FALSE(sd.Execute());
    EXPECT_EQ(sd.FileName, "/tmp/export.txt");
    EXPECT_EQ(dialogs.Shown[0].FileName, "alt.csv");
    EXPECT_EQ(dialogs.Shown[0].Filter, "CSV Format (*.csv)|*.csv");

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
    dialogs.FormAnswers.push_back([](QWidget& f) {
        f.setWindowTitle("touched");
        return static_cast<int>(mrOk);
    });
    EXPECT_EQ(ExecuteModalForm(form, []() { return -1; }), mrOk);
    EXPECT_EQ(form.windowTitle(), "touched");
    EXPECT_EQ(ExecuteModalForm(form, []() { return -1; }), mrCancel);
    EXPECT_EQ(dialogs.Shown[0].Text, "Projektwaehlenform");
}
