/*
 * Builds a fixed-size modal dialog that explains, in German, why a settings file must be chosen,
 * and lists the candidate INI file names for a single pick. Execute refills the list on each call
 * and starts with nothing selected. It reports the chosen row only when the OK button closed the
 * dialog.
 */
#include "app/whichinitouseu.h"

#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

TwhichIniToUseForm::TwhichIniToUseForm(QWidget* owner)
    : QDialog(owner), Label1(new QLabel(this)), Label2(new QLabel(this)), ListBox1(new QListWidget(this)),
      BitBtn1(new QPushButton(this))
{
    setObjectName("whichIniToUseForm");
    setWindowTitle(ToQString("Bitte Konfigurationsdatei wählen"));
    setFixedSize(608, 399);
    // Centred on the primary screen's available area, which excludes taskbars; with no screen the
    // position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setText(ToQString("Sehr geehrter Anwender,\r\n\r\nin älteren Lumtrek Versionen wurde die Konfiguration in INI "
                              "Dateien\r\nabgelegt, welche dem Namen der Programmdatei entsprach.\r\nAktuell wird der "
                              "Name Lumtrek.ini verwendet, welche auf Ihrem System\r\naber nicht existiert.\r\n\r\nBitte "
                              "wählen Sie, welche der vorhandenen INI Dateien zu\r\nLumtrek.ini umbenannt und in Zukunft "
                              "verwendet werden soll."));
    Label1->setGeometry(16, 12, 576, 170);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label2->setObjectName("Label2");
    Label2->setText(ToQString("vorhandene INI Dateien"));
    Label2->setGeometry(16, 190, 576, 18);

    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(16, 210, 576, 130);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);

    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setText("OK");
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(504, 352, 88, 30);
    // Nothing else in the dialog sets mrOk, so any other way of closing makes Execute return
    // false.
    connect(BitBtn1, &QPushButton::clicked, this, [this]() { done(mrOk); });
}

bool TwhichIniToUseForm::Execute(const std::vector<std::string>& names, int& index)
{
    ListBox1->clear();
    for (const std::string& name : names)
        ListBox1->addItem(ToQString(name));
    // Both calls are needed: dropping the current row alone can leave an item selected. Pressing
    // OK without a click then reports -1.
    ListBox1->setCurrentRow(-1);
    ListBox1->clearSelection();
    if (ShowModal(*this) != mrOk)
        return false;
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // Single selection allows at most one selected item. An empty list or no pick gives -1, even
    // though the result is true.
    index = selected.isEmpty() ? -1 : ListBox1->row(selected.front());
    return true;
}
