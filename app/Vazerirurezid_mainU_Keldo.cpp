#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"

void TVazerirurezid_Mainform::LoadKeldoData() {}
void TVazerirurezid_Mainform::edKeldoDataPathEditingDone(QObject*) {}
void TVazerirurezid_Mainform::edKeldoDataPathAfterDialog(QObject*) {}
void TVazerirurezid_Mainform::LoaderTerminated(QObject*) {}
std::string TVazerirurezid_Mainform::CheckProjectNumber(const std::string&) { return {}; }
bool TVazerirurezid_Mainform::ConvertDocumentName(std::string&) { return false; }
