// The program as a desktop user meets it: Qt's own texts in German, the sort
// glyph as on Windows, and hints that stay in every window.

#include "tests/app/AppTestSupport.h"

#include "app/InfoU.h"
#include "app/InputTerminalU.h"
#include "app/ManualScanU.h"
#include "controls/ZdEdit.h"
#include "core/zetypes.h"
#include "platform/Files.h"
#include "platform/gui/Controls.h"
#include "tests/app/TerminalTestSupport.h"
#include "platform/gui/ApplicationSetup.h"
#include "platform/gui/VirtualTrees.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using DesktopTest = apptest::AppTest;

// Collects the texts of all labels and buttons below w, including nested children, without opening
// the window. The '&' mnemonic markers are removed from button texts, so a button shown as
// "&Speichern" compares equal to "Speichern".
std::vector<std::string> VisibleTexts(QWidget& w)
{
    std::vector<std::string> texts;
    for (auto* label : w.findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    for (auto* button : w.findChildren<QAbstractButton*>())
        texts.push_back(button->text().remove(QLatin1Char('&')).toStdString());
    return texts;
}

// Only a whole-text match counts, so "Abbrechen" does not match a longer label that merely
// contains it.
bool Holds(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The rows of the sort glyph drawn in a header section without caption: the
// number of dark pixels in each row that holds any, from top to bottom.
std::vector<int> GlyphRows(TSortDirection direction)
{
    TVirtualStringTree tree;
    // Without hoShowSortGlyphs the section would be drawn without any glyph, and no rows would be
    // found.
    tree.Header().SetOptions(hoVisible | hoShowSortGlyphs);
    tree.Header().Columns().Add().SetWidth(120);
    tree.resize(200, 100);
    tree.Header().SetSortColumn(0);
    tree.Header().SetSortDirection(direction);
    tree.show();
    QApplication::processEvents();
    // Only the header is grabbed, so the empty tree body below it cannot add dark rows.
    const QImage image = tree.header()->grab().toImage();
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        // Columns 2 to 117 lie inside the 120-pixel section, which leaves out its outer border
        // pixels.
        for (int x = 2; x < 118; ++x)
            if (qGray(image.pixel(x, y)) < 140)
                ++dark;
        // Rows with 40 or more dark pixels are skipped, which drops lines drawn across the
        // section. A triangle row such as 1, 3, 5 or 7 pixels is kept. Rows with no dark pixels
        // are skipped too.
        if (dark > 0 && dark < 40)
            rows.push_back(dark);
    }
    return rows;
}

} // namespace

TEST_F(DesktopTest, QtsOwnDialogsSpeakGerman)
{
    // Runs before the dialogs are built, because their texts are read straight after construction,
    // not after they are shown.
    InitGuiApplication();
    // The save dialog of the export and the folder dialog of the settings page.
    QFileDialog save(nullptr, QStringLiteral("Export"), Folder.c_str());
    // A native dialog has no QLabel or QAbstractButton children to inspect, so the test needs Qt's
    // widget-based dialog.
    save.setOption(QFileDialog::DontUseNativeDialog);
    // In save mode the accept button reads "Save" instead of "Open", which is why "Speichern" is
    // expected.
    save.setAcceptMode(QFileDialog::AcceptSave);
    const auto saveTexts = VisibleTexts(save);
    EXPECT_TRUE(Holds(saveTexts, "Suchen in:")) << "no German \"Look in:\"";
    EXPECT_TRUE(Holds(saveTexts, "Abbrechen"));
    EXPECT_TRUE(Holds(saveTexts, "Speichern"));
    // The negative checks catch a dialog that mixes German texts with English ones.
    EXPECT_FALSE(Holds(saveTexts, "Cancel"));
    EXPECT_FALSE(Holds(saveTexts, "Look in:"));

    QFileDialog folder(nullptr, QStringLiteral("Datenverzeichnis"), Folder.c_str());
    folder.setOption(QFileDialog::DontUseNativeDialog);
    folder.setFileMode(QFileDialog::Directory);
    folder.setOption(QFileDialog::ShowDirsOnly);
    const auto folderTexts = VisibleTexts(folder);
    EXPECT_TRUE(Holds(folderTexts, "Abbrechen"));
    EXPECT_FALSE(Holds(folderTexts, "Cancel"));
}

TEST_F(DesktopTest, SortGlyphPointsUpForAscendingAsOnWindows)
{
    // Installed before GlyphRows builds its trees, so the header is painted in the program's
    // style.
    InstallProgramStyle();
    const std::vector<int> up = GlyphRows(sdAscending);
    ASSERT_GE(up.size(), 2u);
    // The front entry is the top row. For ascending, rows such as 1, 3, 5 give front 1 < back 5,
    // so the narrow end is at the top.
    EXPECT_LT(up.front(), up.back()) << "narrow end at the top for an ascending sort";
    const std::vector<int> down = GlyphRows(sdDescending);
    ASSERT_GE(down.size(), 2u);
    EXPECT_GT(down.front(), down.back()) << "narrow end at the bottom for a descending sort";
}

TEST_F(DesktopTest, HintsStayInWindowsMadeAfterTheMainWindow)
{
    PrepareStandardFolder();
    // The main window must exist first, because the test is about windows created after it.
    CreateMainForm();
    WaitForDocuments();
    // Sends a synthetic ToolTip help event at the widget's centre. The hint only counts if the
    // visible tooltip carries this widget's own text. It is hidden again so that the next check
    // starts with no tooltip showing.
    auto hintShown = [](QWidget* w) {
        w->show();
        QApplication::processEvents();
        const QPoint at = w->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &help);
        const bool visible = QToolTip::isVisible() && QToolTip::text() == w->toolTip();
        QToolTip::hideText();
        return visible;
    };
    {
        TInputTerminalForm terminal;
        terminal.show();
        EXPECT_TRUE(hintShown(terminal.edProjektName));
        // Qt's default duration of -1 hides a hint after a time that depends on its length.
        // INT_MAX keeps the hint up as long as the pointer stays on the widget.
        EXPECT_EQ(terminal.edProjektName->toolTipDuration(), INT_MAX);
    }
    {
        TAboutBox about;
        // The button is given a tooltip here, because an empty tooltip would never be shown and
        // hintShown would fail.
        about.OKButton->setToolTip(QStringLiteral("Schließt das Fenster"));
        about.show();
        EXPECT_TRUE(hintShown(about.OKButton));
        EXPECT_EQ(about.OKButton->toolTipDuration(), INT_MAX);
    }
    // A dialog of the platform made later still.
    QDialog later;
    // A plain QDialog, which is not one of the program's forms, shows that the hint setting
    // reaches any widget created later.
    auto* edit = new QLineEdit(&later);
    edit->setToolTip(QStringLiteral("Hinweis"));
    later.show();
    EXPECT_TRUE(hintShown(edit));
    EXPECT_EQ(edit->toolTipDuration(), INT_MAX);
    // And the main window's own controls.
    EXPECT_EQ(Find<QWidget>("btnReadScanner")->toolTipDuration(), INT_MAX);
}

namespace {

// Widgets of parent that cut their own caption or cover a sibling: each
// visible child must lie inside its parent and beside its visible siblings.
std::vector<std::string> CutOrCovered(QWidget* parent)
{
    std::vector<std::string> faults;
    std::vector<QWidget*> shown;
    // Only direct children are compared with one another. Hidden widgets and separate top-level
    // windows are skipped because they take no place in the parent's area.
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden() && !w->isWindow())
            shown.push_back(w);
    for (QWidget* w : shown) {
        // Unnamed widgets are reported by their class name, so each fault still names something.
        const std::string name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
        // geometry() is in the parent's coordinates, so it is compared against parent->rect(), not
        // against the parent's own geometry.
        if (!parent->rect().contains(w->geometry()))
            faults.push_back(name + " leaves its parent");
        // Only labels and check boxes are checked for cutting: a width below the size hint means
        // their caption is clipped.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w))
            if (w->width() < w->sizeHint().width())
                faults.push_back(name + " is cut");
        // The pointer comparison w < other reports each overlapping pair once, instead of once
        // from each side.
        for (QWidget* other : shown)
            if (other != w && w->geometry().intersects(other->geometry()) && w < other)
                faults.push_back(name + " overlaps " + other->objectName().toStdString());
        // The recursion checks the children of w inside w's own area, so controls inside nested
        // panels are covered too.
        for (const std::string& f : CutOrCovered(w))
            faults.push_back(f);
    }
    return faults;
}

int TextWidth(QWidget* w, const std::string& text) { return w->fontMetrics().horizontalAdvance(QString::fromStdString(text)); }

} // namespace

TEST_F(DesktopTest, SettingsPageCutsNoCaptionAndCoversNoLabel)
{
    PrepareStandardFolder();
    TVazerirurezid_Mainform& form = CreateMainForm();
    WaitForDocuments();
    form.show();
    // Switching to the settings tab and processing events lets it be laid out before the
    // geometries are read.
    form.PageControl1->setCurrentWidget(form.TabConfig);
    QApplication::processEvents();
    EXPECT_EQ(CutOrCovered(form.TabConfig), std::vector<std::string>{});
    auto* label = Find<QLabel>("Label1");
    // The label's right edge may touch the path field's left edge but must not pass it.
    EXPECT_LE(label->geometry().right(), form.edKeldoDataPath->geometry().left());
    EXPECT_GE(form.cbDontExportToday->width(), form.cbDontExportToday->sizeHint().width());
}

TEST_F(DesktopTest, ColumnsWithoutAWidthOfTheirOwnShowCaptionAndTextAtFirstStart)
{
    PrepareStandardFolder();
    const TDateTime day = EncodeDate(2014, 12, 14);
    // One scan and one booking give the trees rows, so the column widths are measured against real
    // cell texts and not only against the captions.
    apptest::WriteScanList(ScanListPath(),
                           {{"12A0B3C4D5E6", "P4711/14$001", day + EncodeTime(8, 0, 0, 0), "Code 128", ""}},
                           {{17, "P4711/14", day + EncodeTime(8, 0, 0, 0), day + EncodeTime(9, 0, 0, 0),
                             "Dachrinne am Nebengebäude", "", "manual", day + EncodeTime(18, 0, 0, 0)}});
    TVazerirurezid_Mainform& form = CreateMainForm();
    WaitForDocuments();
    form.show();
    QApplication::processEvents();
    auto fits = [](TVirtualStringTree* tree, TColumnIndex column) {
        TVirtualTreeColumn& c = tree->Header().Columns()[column];
        // The caption needs 16 extra pixels and each cell text 8. Example: a 60-pixel caption
        // needs 76, a 90-pixel cell needs 98, so the column must be at least 98 wide.
        int need = tree->header()->fontMetrics().horizontalAdvance(QString::fromStdString(c.Text())) + 16;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            need = std::max(need, TextWidth(tree, tree->Text(n, column)) + 8);
        return c.Width() >= need;
    };
    for (TColumnIndex c : {0, 1, 2, 3})
        EXPECT_TRUE(fits(form.ScanTree, c)) << "ScanTree " << c << " " << form.ScanTree->Header().Columns()[c].Width();
    EXPECT_TRUE(fits(form.Archivtree, 5)) << form.Archivtree->Header().Columns()[5].Width();
    EXPECT_TRUE(fits(form.Archivtree, 0));
    // A date and the cost-centre caption are not cut in a wider font than the given width assumes.
    for (const auto& [tree, column] : {std::pair{form.BuchTree, 2}, {form.BuchTree, 7}, {form.Archivtree, 2}})
        EXPECT_TRUE(fits(tree, column)) << tree->objectName().toStdString() << " " << column;
    // Widths the view was given stay as given.
    EXPECT_EQ(form.Archivtree->Header().Columns()[1].Width(), 250);
    EXPECT_EQ(form.BuchTree->Header().Columns()[0].Width(), 120);
    EXPECT_EQ(form.ScanTree->Header().Columns()[4].Width(), 150);
    // The automatic width is kept so the restore check can show that 77 did not come about by
    // chance.
    const int zeit = form.ScanTree->Header().Columns()[2].Width();

    // Longer texts that come later widen such a column, until the user sizes it.
    BookingList->Add(new TzeProjektBuchung(17, "manual", "P4711/14", day + 1, day + 1, day + 1.1,
                                           "Dachrinne am Nebengebäude erneuert", ""));
    const int before = form.BuchTree->Header().Columns()[6].Width();
    form.RefreshBookingTrees();
    EXPECT_GT(form.BuchTree->Header().Columns()[6].Width(), before);
    EXPECT_TRUE(fits(form.BuchTree, 6));
    // A width set here counts as the user's choice, so the refresh that follows must leave it at
    // 90 even though the text is longer.
    form.BuchTree->Header().Columns()[6].SetWidth(90);
    form.RefreshBookingTrees();
    EXPECT_EQ(form.BuchTree->Header().Columns()[6].Width(), 90);

    // A stored layout restores as it was.
    form.ScanTree->Header().Columns()[2].SetWidth(77);
    // Closing stores the layout, and the new main form reads it back on start.
    ASSERT_TRUE(CloseMainForm());
    CreateMainForm();
    WaitForDocuments();
    Form->show();
    QApplication::processEvents();
    EXPECT_EQ(Form->ScanTree->Header().Columns()[2].Width(), 77);
    EXPECT_NE(zeit, 77);
}

TEST_F(DesktopTest, TheBookingTerminalsListColumnSpansTheList)
{
    PrepareStandardFolder();
    CreateMainForm();
    WaitForDocuments();
    TInputTerminalForm terminal;
    terminal.show();
    QApplication::processEvents();
    // Two pixels of slack allow for the frame, while still rejecting a column that ends well
    // before the right edge.
    EXPECT_GE(terminal.Tree->header()->sectionSize(0), terminal.Tree->viewport()->width() - 2);
}

namespace {

using ScanTerminalLook = terminaltest::TerminalTest;

} // namespace

TEST_F(ScanTerminalLook, EntryFieldsLookEnabledAndSimpleCombosHaveNoList)
{
    // Cleared before the form is built, so the combos are created in their simple style, without a
    // list.
    Main->cbTreeDropdown->setChecked(false);
    TManualScanForm form;
    TScriptedDialogs dialogs;
    // Runs while the form is shown modally. Returning mrCancel ends Execute without taking over
    // any input.
    dialogs.FormAnswers.push_back([&](QWidget& w) {
        terminaltest::ShowActive(w);
        // An edit drawn in the disabled look would use a different base colour from the active
        // application palette.
        const QColor field = QApplication::palette().color(QPalette::Active, QPalette::Base);
        for (QWidget* edit : {static_cast<QWidget*>(form.edProjekt), static_cast<QWidget*>(form.edBuchungstext),
                              static_cast<QWidget*>(form.cbPersonal->lineEdit())})
            EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), field) << edit->objectName().toStdString();
        for (TCustomComboBox* combo : {form.cbPersonal, form.edKostenstelle, form.edKostenart}) {
            // The field covers the whole control: no button beside it.
            EXPECT_EQ(combo->lineEdit()->geometry(), combo->rect()) << combo->objectName().toStdString();
            combo->setFocus();
            // All three ways of opening a list are tried (Alt+Down, F4 and a direct showPopup
            // call), and none of them may show a list.
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
            QTest::keyClick(combo, Qt::Key_F4);
            combo->showPopup();
            QApplication::processEvents();
            EXPECT_FALSE(combo->view()->isVisible()) << combo->objectName().toStdString();
            EXPECT_FALSE(combo->DroppedDown());
        }
        // The form is hidden before returning, so that no window is left open once Execute
        // returns.
        w.hide();
        return static_cast<int>(mrCancel);
    });
    form.Execute();
}
