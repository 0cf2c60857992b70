// Settings typed with real keys are in the settings file a few seconds after
// their field or page is left: a program killed then finds a break in force
// at the next start, and the export deducts it.

#include "tests/app/ChildRun.h"
#include "tests/app/SettingsTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XTestSupport.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/gui/MaskEdit.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

TDateTime At(int h, int m) { return EncodeTime(h, m, 0, 0); }

class SettingsSaves : public apptest::SettingsTest {
protected:
    // Clicks the tab of the page.
    void ClickTab(QWidget* page)
    {
        QTabBar* tabs = Form->PageControl1->tabBar();
        xtest::Click(tabs, tabs->tabRect(Form->PageControl1->indexOf(page)).center());
    }

    // Clicks the box's indicator (the box has no caption).
    static void ClickBox(QCheckBox* box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        xtest::Click(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
    }

    // Clicks the edit, selects its whole text with the keyboard and types over it.
    static void TypeInto(TCustomMaskEdit* edit, const char* typed)
    {
        xtest::Click(edit);
        xtest::Tap("End");
        xtest::Tap("Home", Qt::ShiftModifier);
        xtest::Type(QString::fromUtf8(typed));
    }
};

// The child's side: a text typed on the settings page and left with Tab,
// Wednesday's breakfast typed, the page left; then the events of three
// seconds, and the kill.
class SettingsSavesChild : public SettingsSaves {};

TEST_F(SettingsSavesChild, Step)
{
    std::string folder, step;
    if (!apptest::ChildStep(folder, step))
        GTEST_SKIP() << "run by the kill tests only";
    UseFolder(folder);
    CreateMainForm();
    WaitForDocuments();
    ASSERT_EQ(RunMode, 1);
    ASSERT_TRUE(xtest::ShowActive(Form));
    xtest::SetLayout("de");

    ClickTab(Form->TabConfig);
    xtest::Click(Form->edKommenScan);
    xtest::Type("Kommen");
    xtest::Tap("Tab");
    ClickTab(Form->TabPausen);
    ASSERT_EQ(Form->PageControl1->currentWidget(), Form->TabPausen);
    ClickBox(Box("P31Enable"));
    ASSERT_TRUE(Box("P31Enable")->isChecked());
    TypeInto(Time("P31S"), "9:00");
    TypeInto(Time("P31E"), "9:30");
    ClickTab(Form->TabSheet3);
    ASSERT_EQ(Form->PageControl1->currentWidget(), Form->TabSheet3);
    EXPECT_TRUE(Dialogs->MessageTexts().empty());

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000)
        xtest::Settle(50);
    apptest::AnswerParentAndWait(HasFailure() ? '0' : '1');
}

TEST_F(SettingsSaves, TypedSettingsAreInForceAfterAKillSoonAfterTheirFieldOrPageWasLeft)
{
    PrepareStandardFolder();
    apptest::BookingSpec wednesday;
    wednesday.Personalnummer = 17;
    wednesday.ProjectCode = "P4711/14";
    wednesday.Start = EncodeDateTime(2026, 3, 4, 8, 0, 0, 0);
    wednesday.Ende = EncodeDateTime(2026, 3, 4, 12, 0, 0, 0);
    apptest::WriteScanList(ScanListPath(), {}, {wednesday});
    {
        apptest::TChildRun child(Folder, "SettingsSavesChild.Step", "break");
        ASSERT_EQ(child.Answer(90000), '1') << "the child did not finish its step";
        EXPECT_TRUE(child.Kill());
    }
    const std::string ini = testsupport::ReadFileText(IniPath());
    EXPECT_NE(ini.find("P31S_Time=30.12.1899 09:00:00\r\nP31E_Time=30.12.1899 09:30:00\r\nP31enable=1\r\n"),
              std::string::npos)
        << ini;
    EXPECT_NE(ini.find("\r\nKommenScan=Kommen\r\n"), std::string::npos) << "a text field left with Tab";

    // The killed child left its lock: the user takes the data over.
    Dialogs->MessageAnswers = {mrYes};
    CreateMainForm();
    ASSERT_EQ(RunMode, 1);
    WaitForDocuments();
    EXPECT_TRUE(BreakTable[3][1].Enabled);
    EXPECT_EQ(BreakTable[3][1].Start, At(9, 0));
    EXPECT_EQ(BreakTable[3][1].Ende, At(9, 30));
    Dialogs->PathAnswers = {Folder + "export.csv"};
    Form->btnExportClick(Form->btnExport);
    EXPECT_EQ(testsupport::ReadFileText(Folder + "export.csv"),
              "04032026;17;471114;;08:00;12:00;;;30;;001;Scannerzeit;;;;;\r\n");
}

} // namespace
