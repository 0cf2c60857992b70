#pragma once
// The booking-entry terminal: complete project bookings typed by hand, kept in
// a list on the form and written as one booking file into the program folder
// for the full instance to import.

#include "platform/StringList.h"
#include "platform/gui/VirtualTrees.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class TCustomComboBox;
class TCustomEdit;
class TDateEdit;
class TTimeEdit;
class TQelWriteReader;
class TzeProjektBuchung;

class TInputTerminalForm : public QDialog {
    Q_OBJECT
public:
    // Builds the form and runs FormCreate; reads the main window's settings.
    explicit TInputTerminalForm(QWidget* owner = nullptr);
    ~TInputTerminalForm() override;

    // Shows the terminal modally; false when the user cancelled it.
    bool Execute();

    void FormCreate(QObject* Sender);
    void ComboBox1Exit(QObject* Sender);
    void edProjektNameExit(QObject* Sender);
    void edKostenstelleExit(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                     std::string& CellText);
    // Writes every booking of Tree, in node order.
    void WriteBookingNodes(TQelWriteReader& Writer);
    // Writes a booking file named by the current moment and the first counter
    // from 0 whose name is free; returns its name. Touches no control.
    static std::string WriteBookingFile(const std::function<void(TQelWriteReader&)>& write);

    TVirtualStringTree* Tree = nullptr;
    TCustomComboBox* ComboBox1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    TCustomEdit* edProjektName = nullptr;
    TCustomEdit* edLohnart = nullptr;
    QLabel* lbLohnart = nullptr;
    TDateEdit* DateEdit1 = nullptr;
    TCustomComboBox* edKostenstelle = nullptr;
    QLabel* lbKostenstelle = nullptr;
    TTimeEdit* edStart = nullptr;
    TTimeEdit* edStop = nullptr;
    TCustomEdit* edBuchungsText = nullptr;
    QLabel* lbBuchungstext = nullptr;
    QPushButton* BitBtn1 = nullptr; // "Übernehmen und Neueingabe"
    QPushButton* BitBtn2 = nullptr; // "Eingabe abschließen"
    QPushButton* BitBtn3 = nullptr; // close

protected:
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override;

private:
    // The staff entry whose name equals the employee field, -1 for none.
    int StaffIndexOf(const std::string& text) const;

    TStringList FStaff; // the items of ComboBox1 with their personnel numbers
    // The bookings entered since the last booking file, in node order.
    std::vector<std::unique_ptr<TzeProjektBuchung>> FBookings;
};
