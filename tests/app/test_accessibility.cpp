// What a screen reader learns through Qt's accessibility interface: a name
// for every control without visible text, the labels of the entry fields,
// the main window as the application's frame, the in-place editor as the
// focused object while the current cell still says it is the focused one,
// and tool buttons that take the keyboard focus.

#include "tests/app/TerminalTestSupport.h"

#include "app/InputTerminalU.h"
#include "app/ManualScanU.h"
#include "app/ProjektwaehlenU.h"
#include "controls/ZdEdit.h"
#include "platform/gui/Controls.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

QAccessibleInterface* Accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

std::string NameOf(QObject* o)
{
    QAccessibleInterface* iface = Accessible(o);
    return iface ? iface->text(QAccessible::Name).toStdString() : "(none)";
}

// The texts of the labels that the accessibility interface gives as labels of o.
std::vector<std::string> LabelsOf(QObject* o)
{
    std::vector<std::string> labels;
    QAccessibleInterface* iface = Accessible(o);
    if (!iface)
        return labels;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        labels.push_back(other->text(QAccessible::Name).toStdString());
    return labels;
}

// The object that the focus leads to, from the window down.
QObject* FocusedObject(QWidget* window)
{
    QAccessibleInterface* iface = Accessible(window);
    for (int depth = 0; iface && depth < 20; ++depth) {
        QAccessibleInterface* child = iface->focusChild();
        if (!child || child == iface)
            break;
        iface = child;
    }
    return iface ? iface->object() : nullptr;
}

class Accessibility : public terminaltest::TerminalTest {};

} // namespace

TEST_F(Accessibility, ToolButtonsAreNamedByTheirHintAndTakeTheFocus)
{
    const char* const buttons[] = {"btnExit", "btnReadScanner", "btnClearScanner", "btnExport", "SpeedButton1",
                                   "btnReorganize", "btnInfo"};
    for (const char* name : buttons) {
        auto* b = Main->findChild<QWidget*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(NameOf(b), b->toolTip().toStdString()) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << name;
    }
    // Tab walks from one to the next.
    terminaltest::ShowActive(*Main);
    Main->btnExit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(Main->btnExit->hasFocus());
    QTest::keyClick(Main->btnExit, Qt::Key_Tab);
    EXPECT_TRUE(Main->btnReadScanner->hasFocus());
}

TEST_F(Accessibility, TheMainWindowIsAFrameAndItsListsCarryTheirPage)
{
    QAccessibleInterface* window = Accessible(Main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Lumtrek");
    EXPECT_EQ(NameOf(Main->ScanTree), "Scans");
    EXPECT_EQ(NameOf(Main->BuchTree), "Projektbuchungen");
    EXPECT_EQ(NameOf(Main->Archivtree), "Archiv");
    EXPECT_EQ(NameOf(Main->PersonalscannerTree), "personalisierte Scanner");
}

TEST_F(Accessibility, BreakAndCoreTimeControlsCarryDayAndField)
{
    auto* box = Main->TabPausen->findChild<QCheckBox*>("P11Enable");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(NameOf(box), "Montag Frühstückspause");
    EXPECT_EQ(NameOf(Main->TabPausen->findChild<QWidget*>("P11S")), "Montag Frühstückspause von");
    EXPECT_EQ(NameOf(Main->TabPausen->findChild<QWidget*>("P73E")), "Sonntag Kaffeepause bis");
    int named = 0;
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n)
            for (const char* suffix : {"Enable", "S", "E"}) {
                const QString name = QStringLiteral("P%1%2%3").arg(d).arg(n).arg(QLatin1String(suffix));
                QWidget* w = Main->TabPausen->findChild<QWidget*>(name);
                ASSERT_NE(w, nullptr) << name.toStdString();
                if (!NameOf(w).empty())
                    ++named;
            }
    EXPECT_EQ(named, 63);
    EXPECT_EQ(NameOf(Main->gbKernarbeitszeit->findChild<QWidget*>("dtpKernarbeitszeitStart2")), "Dienstag Beginn");
    EXPECT_EQ(NameOf(Main->gbKernarbeitszeit->findChild<QWidget*>("dtpKernarbeitszeitEnde7")), "Sonntag Ende");
    // Edits that share a label are named by what they set.
    EXPECT_EQ(NameOf(Main->edKarenzzeit), "Kernarbeitszeit Karenzzeit in min");
    EXPECT_EQ(NameOf(Main->edRundenkarenzStart), "Erste Buchung Karenzzeit in min");
    EXPECT_EQ(NameOf(Main->edRundenKarenzStop), "Letzte Buchung Karenzzeit in min");
    // Qt names a drop-down list by its value on Linux; its label comes through the label relation.
    EXPECT_EQ(LabelsOf(Main->cbRundenaufStart).at(0), "Erste Buchung runden auf");
    EXPECT_EQ(LabelsOf(Main->cbRundenAufStop).at(0), "Letzte Buchung runden auf");
}

TEST_F(Accessibility, SettingsFieldsAndTheFolderButtonAreNamed)
{
    ASSERT_NE(Main->edKeldoDataPath->Button(), nullptr);
    EXPECT_EQ(NameOf(Main->edKeldoDataPath->Button()), "Datenverzeichnis wählen");
    EXPECT_EQ(NameOf(Main->edKeldoDataPath), "Datenverzeichnis");
    EXPECT_EQ(NameOf(Main->edPnrFormat), "Projektnummernformat");
    EXPECT_EQ(NameOf(Main->edKommenScan), "Scan für kommen");
    EXPECT_EQ(LabelsOf(Main->OldItems),
              (std::vector<std::string>{"Buchungen löschen die älter als", " Alte Buchungen löschen "}));
    // Visible texts stay as they are.
    EXPECT_EQ(Main->findChild<QLabel*>("Label1")->text().toStdString(), "Datenverzeichnis");
    EXPECT_TRUE(Main->btnExit->text().isEmpty());
}

TEST_F(Accessibility, TerminalFieldsAreNamedByTheirLabels)
{
    TInputTerminalForm input;
    EXPECT_EQ(NameOf(input.Tree), "Erfasste Buchungen");
    EXPECT_EQ(LabelsOf(input.ComboBox1), (std::vector<std::string>{"Mitarbeiter"}));
    EXPECT_EQ(NameOf(input.edProjektName), "Projekt");
    EXPECT_EQ(NameOf(input.edLohnart), "Lohnart");
    EXPECT_EQ(NameOf(input.DateEdit1), "Datum");
    EXPECT_EQ(LabelsOf(input.edKostenstelle), (std::vector<std::string>{"Kostenstelle"}));
    EXPECT_EQ(NameOf(input.edStart), "Beginn");
    EXPECT_EQ(NameOf(input.edStop), "Ende");
    EXPECT_EQ(NameOf(input.edBuchungsText), "Buchungstext");

    TManualScanForm scan;
    EXPECT_EQ(NameOf(scan.Tree), "Bereits erfasste Scans");
    EXPECT_EQ(LabelsOf(scan.cbPersonal), (std::vector<std::string>{"Mitarbeiter"}));
    EXPECT_EQ(NameOf(scan.edProjekt), "Projekt");
    EXPECT_EQ(LabelsOf(scan.edKostenstelle), (std::vector<std::string>{"Kostenstelle"}));
    EXPECT_EQ(NameOf(scan.edBuchungstext), "Buchungstext");
    EXPECT_EQ(LabelsOf(scan.edKostenart), (std::vector<std::string>{"Kostenart"}));

    TProjektwaehlenform picker;
    EXPECT_EQ(NameOf(picker.Tree), "Projekte");
}

// The controls of a window that take input and have no name to read out:
// object name and role of each, walking the accessible tree.
std::vector<std::string> UnnamedControls(QWidget* window)
{
    std::vector<std::string> unnamed;
    std::vector<QAccessibleInterface*> todo{Accessible(window)};
    while (!todo.empty()) {
        QAccessibleInterface* iface = todo.back();
        todo.pop_back();
        if (!iface || iface->state().invisible)
            continue;
        for (int i = 0; i < iface->childCount(); ++i)
            todo.push_back(iface->child(i));
        switch (iface->role()) {
        case QAccessible::PushButton:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::CheckBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
            break;
        default:
            continue;
        }
        if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* o = iface->object();
            QString name = o ? o->objectName() : QString();
            for (QObject* p = o ? o->parent() : nullptr; name.isEmpty() && p; p = p->parent())
                name = p->objectName().isEmpty() ? QString() : p->objectName() + "/" + o->metaObject()->className();
            unnamed.push_back(name.toStdString() + " (role " + std::to_string(iface->role()) + ")");
        }
    }
    return unnamed;
}

TEST_F(Accessibility, EveryInputOfTheTerminalsHasANameWhileTheFieldsAreEmpty)
{
    using Names = std::vector<std::string>;
    TInputTerminalForm input;
    terminaltest::ShowActive(input);
    // The time fields show their up-down button while they have the focus.
    for (QWidget* w : std::initializer_list<QWidget*>{input.edStart, input.ComboBox1}) {
        w->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(UnnamedControls(&input), Names{});
    }
    EXPECT_EQ(NameOf(input.ComboBox1->lineEdit()), "Mitarbeiter");
    EXPECT_EQ(NameOf(input.edKostenstelle->lineEdit()), "Kostenstelle");
    input.hide();

    TManualScanForm scan;
    terminaltest::ShowActive(scan);
    EXPECT_EQ(UnnamedControls(&scan), Names{});
    EXPECT_EQ(NameOf(scan.cbPersonal->lineEdit()), "Mitarbeiter");
    EXPECT_EQ(NameOf(scan.edKostenstelle->lineEdit()), "Kostenstelle");
    EXPECT_EQ(NameOf(scan.edKostenart->lineEdit()), "Kostenart");
    scan.hide();
}

TEST_F(Accessibility, EveryPageOfTheMainWindowNamesItsInputs)
{
    using Names = std::vector<std::string>;
    terminaltest::ShowActive(*Main);
    // The group boxes that a check box switches on are enabled too.
    Main->cbKernarbeitszeit->setChecked(true);
    Main->cbRoundFirstAndLast->setChecked(true);
    for (int page = 0; page < Main->PageControl1->count(); ++page) {
        Main->PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        ASSERT_EQ(Main->PageControl1->currentIndex(), page);
        EXPECT_EQ(UnnamedControls(Main), Names{}) << Main->PageControl1->tabText(page).toStdString();
    }
}

TEST_F(Accessibility, TheInPlaceEditorIsTheFocusedObjectWhileEditing)
{
    auto* booking = new TzeProjektBuchung(17, "manual", "P4711/14", Now(), Now(), Now() + 0.01, "", "");
    BookingList->Add(booking);
    Main->RefreshBookingTrees();
    terminaltest::ShowActive(*Main);
    Main->PageControl1->setCurrentWidget(Main->TabSheet3);
    Main->BuchTree->setFocus();
    Main->BuchTree->SetFocusedColumn(6);
    Main->BuchTree->SetFocusedNode(Main->BuchTree->GetFirst());
    QApplication::processEvents();
    ASSERT_TRUE(Main->BuchTree->IsEditing());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, Main->BuchTree);
    EXPECT_EQ(FocusedObject(Main), editor) << (FocusedObject(Main) ? FocusedObject(Main)->metaObject()->className() : "none");
    QAccessibleInterface* iface = Accessible(editor);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().focused);
    // Its parent lists it among its children, so a reader can walk to it.
    QAccessibleInterface* parent = iface->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_GE(parent->indexOfChild(iface), 0);

    // The current cell says it is the focused one, as in Qt's own views, while
    // its editor has the keyboard focus and after the focus has left the view.
    QAccessibleTableInterface* table = Accessible(Main->BuchTree)->tableInterface();
    ASSERT_NE(table, nullptr);
    const auto focusedCells = [table]() {
        std::vector<std::pair<int, int>> cells;
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (table->cellAt(row, column)->state().focused)
                    cells.emplace_back(row, column);
        return cells;
    };
    using Cells = std::vector<std::pair<int, int>>;
    EXPECT_EQ(focusedCells(), (Cells{{0, 6}}));
    Main->BuchTree->CancelEditNode();
    Main->btnExit->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(Main->BuchTree->hasFocus());
    EXPECT_EQ(focusedCells(), (Cells{{0, 6}}));
}
