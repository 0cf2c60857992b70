#include "app/ManualScanU.h"

TManualScanForm::TManualScanForm(QWidget* owner) : QDialog(owner) {}

bool TManualScanForm::Execute()
{
    return false;
}
