#include "app/InputTerminalU.h"

TInputTerminalForm::TInputTerminalForm(QWidget* owner) : QDialog(owner) {}

bool TInputTerminalForm::Execute()
{
    return false;
}
