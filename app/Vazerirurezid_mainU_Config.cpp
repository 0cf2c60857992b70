#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::CreateConfigPage() {}
void TVazerirurezid_Mainform::LoadConfig() {}
void TVazerirurezid_Mainform::SaveConfig() {}
void TVazerirurezid_Mainform::cbAutoReadManualClick(QObject*) {}
