#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::CreateScanPage() {}
void TVazerirurezid_Mainform::CreateBookingPages() {}
void TVazerirurezid_Mainform::RefreshScanTree() {}
void TVazerirurezid_Mainform::RefreshBookingTrees() {}
void TVazerirurezid_Mainform::FormKeyDown(QObject*, Word&, TShiftState) {}
void TVazerirurezid_Mainform::btnExportClick(QObject*) {}
void TVazerirurezid_Mainform::btnReorganizeClick(QObject*) {}
