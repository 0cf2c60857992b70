#pragma once
// The booking-entry terminal.

#include <QDialog>

class TInputTerminalForm : public QDialog {
    Q_OBJECT
public:
    explicit TInputTerminalForm(QWidget* owner = nullptr);
    // Shows the terminal modally; false when the user cancelled it.
    bool Execute();
};
