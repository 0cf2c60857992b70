#pragma once
// The About box: product name, program version and build date.

#include <QDialog>

class QLabel;
class QPushButton;
class TPanel;

class TAboutBox : public QDialog {
public:
    // Runs FormCreate, which fills the version.
    explicit TAboutBox(QWidget* owner = nullptr);
    void FormCreate(QObject* Sender);

    TPanel* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbDate = nullptr;
    QPushButton* OKButton = nullptr;
};

// The About box while it is shown.
extern TAboutBox* AboutBox;
