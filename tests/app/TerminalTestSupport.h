#pragma once
// What the terminal tests share: a main window with the settings controls the
// terminals read, small master data in the global lists, a program folder of
// the test's own and a fixed clock.

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "tests/app/AppTestSupport.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/Dialogs.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace terminaltest {

// The settings control of the main window, made when its page does not provide it.
template <class T> T* Ensure(TVazerirurezid_Mainform& form, T* TVazerirurezid_Mainform::*member, const char* name)
{
    if (!(form.*member)) {
        form.*member = new T(&form);
        (form.*member)->setObjectName(name);
    }
    return form.*member;
}

class TerminalTest : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        SetFixedNow(EncodeDateTime(2025, 3, 14, 9, 5, 7, 123));
        SetFixedTickCount(100000);
        Main = &CreateMainForm();
        WaitForDocuments();
        Ensure(*Main, &TVazerirurezid_Mainform::cbLohnarterfassen, "cbLohnarterfassen")->setChecked(true);
        Ensure(*Main, &TVazerirurezid_Mainform::cbKostenstelleErfassen, "cbKostenstelleErfassen")->setChecked(true);
        Ensure(*Main, &TVazerirurezid_Mainform::cbBuchungstexterfassen, "cbBuchungstexterfassen")->setChecked(true);
        Ensure(*Main, &TVazerirurezid_Mainform::cbKostenarterfassen, "cbKostenarterfassen")->setChecked(true);
        Ensure(*Main, &TVazerirurezid_Mainform::cbTreeDropdown, "cbTreeDropdown")->setChecked(true);
        Ensure(*Main, &TVazerirurezid_Mainform::cbTimeScanStart, "cbTimeScanStart")->setChecked(false);
        Ensure(*Main, &TVazerirurezid_Mainform::edKommenScan, "edKommenScan")->setText("");

        // Master data of our own in place of the package's.
        delete StaffList;
        StaffList = new TStringList;
        StaffList->AddObject("Anna Berg", 4711);
        StaffList->AddObject("Bernd Cramer", 12);
        StaffList->AddObject("Ärmel Öz", 5);
        delete CostCentreList;
        CostCentreList = new TKstList;
        CostCentreList->Add(new TKst("7", "Büro"));
        CostCentreList->Add(new TKst("12", "Lager"));
        delete CostTypeList;
        CostTypeList = new TKstList;
        CostTypeList->Add(new TKst("1", "Arbeitszeit"));
        CostTypeList->Add(new TKst("3", "Fahrzeit"));
        CostTypeList->Add(new TKst("40", "Rüstzeit"));
        // The package's documents wait aside; tests that need a list set their own.
        FSavedDocuments = Main->FDocuments;
        Main->FDocuments = nullptr;
    }

    void TearDown() override
    {
        FlushDeferredCalls();
        // Closing would free the package's documents; freeing the window does not.
        if (Form)
            Form->FDocuments = nullptr;
        delete FSavedDocuments;
        SetFixedNow(std::nullopt);
        SetFixedTickCount(std::nullopt);
        SetProgramFolder(Folder);
        AppTest::TearDown();
    }

    // The names of the program folder's entries matching pattern, sorted.
    std::vector<std::string> FilesLike(const std::string& pattern) const
    {
        std::vector<std::string> names;
        for (const TSearchEntry& e : FindFiles(Folder + pattern))
            names.push_back(e.Name);
        return names;
    }

    TVazerirurezid_Mainform* Main = nullptr;

private:
    TKeldoDocList* FSavedDocuments = nullptr;
};

// Shows the window and makes it the active one, so focus changes happen as on screen.
inline void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
}

// One key press at the focus widget (the window when none), with the text a keyboard gives.
inline void Press(QWidget& window, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &release);
}

// A code as a keyboard barcode reader types it: Shift before every capital letter.
inline void TypeCode(QWidget& window, const QString& code)
{
    for (QChar c : code) {
        Qt::Key key = Qt::Key_unknown;
        const QChar u = c.toUpper();
        if (u >= QLatin1Char('A') && u <= QLatin1Char('Z'))
            key = static_cast<Qt::Key>(Qt::Key_A + (u.unicode() - 'A'));
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            key = static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0'));
        else if (c == QLatin1Char('/'))
            key = Qt::Key_Slash;
        else if (c == QLatin1Char('$'))
            key = Qt::Key_Dollar;
        if (c.isUpper() || c == QLatin1Char('$')) {
            Press(window, Qt::Key_Shift, {}, Qt::ShiftModifier);
            Press(window, key, QString(c), Qt::ShiftModifier);
        } else
            Press(window, key, QString(c));
    }
}

// Every object of a stream file, read back with the object stream.
inline std::vector<std::unique_ptr<TQelPersistent>> ReadObjects(const std::string& path, int count)
{
    std::vector<std::unique_ptr<TQelPersistent>> out;
    TQelWriteReader reader(new TFileStream(path, fmOpenRead), true);
    for (int i = 0; i < count; ++i)
        out.emplace_back(reader.ReadObject());
    return out;
}

// Whether the focus is on expected when the terminal that execute runs first
// shows (as the active window); the window is then closed with Cancel.
inline testing::AssertionResult FirstFocusIs(const std::function<void()>& execute, QWidget* expected)
{
    TScriptedDialogs dialogs;
    QWidget* focused = nullptr;
    dialogs.FormAnswers.push_back([&](QWidget& w) {
        ShowActive(w);
        QApplication::processEvents();
        focused = QApplication::focusWidget();
        w.hide();
        return static_cast<int>(mrCancel);
    });
    execute();
    if (focused == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "focus on " << (focused ? focused->objectName().toStdString() : "nothing");
}

// Two writers on threads of their own, released together for every round:
// write(writer, round) with writer 0 or 1.
inline void WriteAtOnce(int rounds, const std::function<void(int writer, int round)>& write)
{
    std::barrier start(2);
    auto run = [&](int writer) {
        for (int round = 0; round < rounds; ++round) {
            start.arrive_and_wait();
            try {
                write(writer, round);
            } catch (...) {
                ADD_FAILURE() << "writer " << writer << " raised in round " << round;
            }
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
}

// The personnel numbers WriteAtOnce's writers give their entries: 1000 * writer + round.
inline std::vector<int32_t> NumbersWrittenAtOnce(int rounds)
{
    std::vector<int32_t> numbers;
    for (int writer = 0; writer < 2; ++writer)
        for (int round = 0; round < rounds; ++round)
            numbers.push_back(1000 * writer + round);
    return numbers;
}

// An entry whose writing puts a folder in place of its file's marker, which
// then cannot be deleted (whoever runs the test).
template <class T> class TMarkerStuck : public T {
public:
    using T::T;
    void Store(TQelWriteReader& writer) override
    {
        T::Store(writer);
        const std::string marker = static_cast<TFileStream*>(writer.Stream)->FileName() + ".bsy";
        DeleteFile(marker);
        CreateDir(marker);
    }
};

} // namespace terminaltest
