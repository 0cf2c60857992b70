#pragma once
// The choice of the settings file to take over when "Lumtrek.ini" is missing
// and the program folder holds several INI files of older versions.

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// Object name "whichIniToUseForm".
class TwhichIniToUseForm : public QDialog {
public:
    explicit TwhichIniToUseForm(QWidget* owner = nullptr);

    // Lists the names and shows the dialog modally (through the dialog seam).
    // True when it was closed with OK; index is then the selected line
    // (0-based, -1 for none). False otherwise, index unchanged.
    bool Execute(const std::vector<std::string>& names, int& index);

    QLabel* Label1;
    QLabel* Label2;
    QListWidget* ListBox1;
    QPushButton* BitBtn1;
};
