#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::btnReadScannerClick(QObject*) {}
void TVazerirurezid_Mainform::btnClearScannerClick(QObject*) {}
void TVazerirurezid_Mainform::SpeedButton1Click(QObject*) {}
void TVazerirurezid_Mainform::AutoReadTimerTimer(QObject*) {}
