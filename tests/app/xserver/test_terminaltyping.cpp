// The terminals typed into with real keys under a window manager: a typed
// name stays as typed until the field is left, and a file that cannot be
// written leaves the entry in the fields, with the focus still in the form.

#include "tests/app/TerminalTestSupport.h"
#include "tests/common/SaveHook.h"
#include "tests/common/XTestSupport.h"

#include "app/InputTerminalU.h"
#include "app/ManualScanU.h"
#include "platform/gui/Controls.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <cerrno>

namespace {

using Strings = std::vector<std::string>;

class TerminalTyping : public terminaltest::TerminalTest {
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        xtest::SetLayout("de");
    }
};

TEST_F(TerminalTyping, TheBookingTerminalTakesATypedNameAsTypedAndTheListStillChooses)
{
    TInputTerminalForm form;
    ASSERT_TRUE(xtest::ShowActive(&form));

    // Tab after the first letters of a name: no completion, the exit handler speaks.
    xtest::Click(form.ComboBox1->lineEdit());
    xtest::Type(QStringLiteral("Ann"));
    EXPECT_EQ(form.ComboBox1->Text(), "Ann");
    EXPECT_FALSE(form.ComboBox1->lineEdit()->hasSelectedText());
    xtest::Tap("Tab");
    EXPECT_EQ(form.ComboBox1->Text(), "Ann");
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Dies ist keine gültige Personalnummer!"});
    EXPECT_EQ(QApplication::focusWidget(), form.edProjektName);

    Dialogs->Shown.clear();
    xtest::Click(form.edKostenstelle->lineEdit());
    xtest::Type(QStringLiteral("La"));
    xtest::Tap("Tab");
    EXPECT_EQ(form.edKostenstelle->Text(), "La");
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Die angegebene Kostenstelle ist nicht vorhanden!"});

    // Chosen from the list, a name is taken without a word.
    Dialogs->Shown.clear();
    xtest::Click(form.ComboBox1->lineEdit());
    form.ComboBox1->lineEdit()->clear();
    xtest::Tap("Down", Qt::AltModifier);
    ASSERT_TRUE(form.ComboBox1->view()->isVisible());
    xtest::Tap("Home");
    xtest::Tap("Return");
    EXPECT_EQ(form.ComboBox1->Text(), "Anna Berg");
    xtest::Tap("Tab");
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
    EXPECT_EQ(form.ComboBox1->Text(), "Anna Berg");
}

TEST_F(TerminalTyping, AFullDiskLeavesTheScanInTheFieldsOfTheScanTerminal)
{
    TManualScanForm form;
    testsupport::TSaveHookScope full({{.Path = Folder + "MS*.scn", .FailAfter = 0, .ErrorCode = ENOSPC}});
    std::string employee, project;
    QWidget* focusAfter = nullptr;
    Dialogs->FormAnswers.push_back([&](QWidget& w) {
        auto& f = static_cast<TManualScanForm&>(w);
        EXPECT_TRUE(xtest::ShowActive(&f));
        // Badge, project and "O" as the reader types them.
        xtest::Type(QStringLiteral("M4711"));
        xtest::Tap("Return");
        xtest::Type(QStringLiteral("P0012/15"));
        xtest::Tap("Return");
        xtest::Type(QStringLiteral("O"));
        employee = f.cbPersonal->Text();
        project = f.edProjekt->Text();
        focusAfter = QApplication::focusWidget();
        f.hide();
        return static_cast<int>(mrCancel);
    });
    form.Execute();

    const auto texts = Dialogs->MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend Speicherplatz."),
              std::string::npos)
        << texts[0];
    EXPECT_NE(texts[0].find("Der Scan wurde nicht gespeichert."), std::string::npos) << texts[0];
    EXPECT_EQ(employee, "Anna Berg");
    EXPECT_EQ(project, "P0012/15");
    EXPECT_EQ(form.Tree->RootNodeCount(), 0u);
    ASSERT_NE(focusAfter, nullptr);
    EXPECT_EQ(focusAfter->window(), &form);
    EXPECT_EQ(FilesLike("MS*"), Strings{});
}

} // namespace
