#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::CreatePersonalScannerControls() {}
void TVazerirurezid_Mainform::RefreshPersonalScannerTree() {}
