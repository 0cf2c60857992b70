#pragma once
// The scan terminal.

#include <QDialog>

class TManualScanForm : public QDialog {
    Q_OBJECT
public:
    explicit TManualScanForm(QWidget* owner = nullptr);
    bool Execute();
};
