#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::CreatePausenPage() {}
void TVazerirurezid_Mainform::CreateKernarbeitszeitPage() {}
void TVazerirurezid_Mainform::PageControl1Changing(QObject*, bool&) {}
