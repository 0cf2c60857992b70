#pragma once
// The scan terminal: scans typed, picked from lists or read by a barcode
// reader that types like a keyboard. The first letter of a scanned code routes
// the rest of it to its field; every confirmed entry is written at once as one
// scan file into the program folder for the full instance to import.

#include "platform/StringList.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/Keys.h"
#include "platform/gui/VirtualTrees.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QSplitter;
class TCustomComboBox;
class TCustomEdit;
class TPanel;
class TzeManualScan;

class TManualScanForm : public QDialog {
    Q_OBJECT
public:
    // Builds the form and runs FormCreate; reads the main window's settings.
    explicit TManualScanForm(QWidget* owner = nullptr);
    ~TManualScanForm() override;

    // Fills the lists from the master data and shows the form modally; true
    // when it closed with OK (nothing on the form sets that).
    bool Execute();

    void FormCreate(QObject* Sender);
    // Every key-down of the form, before the focused control sees it; Key 0 consumes it.
    void FormKeyDown(QObject* Sender, Word& Key, TShiftState Shift);
    void Timer1Timer(QObject* Sender);
    void KeytimerTimer(QObject* Sender);
    void btnOkClick(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void cbPersonalExit(QObject* Sender);
    void edProjektExit(QObject* Sender);
    void edKostenstelleExit(QObject* Sender);
    void edKostenartExit(QObject* Sender);
    void TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                     std::string& CellText);
    void StartKeyTimer();
    void StopKeyTimer();
    // Writes the scan as a scan file whose number is drawn again until the
    // name is free; returns its name.
    std::string WriteScanFile(const TzeManualScan& Scan);

    QGroupBox* GroupBox1 = nullptr;
    TVirtualStringTree* Tree = nullptr;
    QSplitter* Splitter1 = nullptr;
    TPanel* Panel1 = nullptr;
    TCustomComboBox* cbPersonal = nullptr;
    TCustomEdit* edProjekt = nullptr;
    QPushButton* BitBtn4 = nullptr;
    TCustomComboBox* edKostenstelle = nullptr;
    QLabel* lbKostenstelle = nullptr;
    TCustomEdit* edBuchungstext = nullptr;
    QLabel* lbBuchungstext = nullptr;
    TCustomComboBox* edKostenart = nullptr;
    QLabel* lbKostenart = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lbDateTime = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* BitBtn1 = nullptr; // "Schließen"
    QLabel* Label7 = nullptr;
    TTimer Timer1;
    TTimer Keytimer;

    int32_t FLastKey = 0;
    uint64_t FLastLetterTick = 0;
    std::string FExtraText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override;

private:
    TStringList FStaff; // the items of cbPersonal with their personnel numbers
    std::vector<std::unique_ptr<TzeManualScan>> FScans; // in node order
    std::mt19937 FRandom;
};
