#include "app/KeldoData.h"

TKeldoDoc::TKeldoDoc(const std::string& docName, const std::string& projectNumber, const std::string& subject,
                     const std::string& customer)
    : DocName(docName), ProjectNumber(projectNumber), Subject(subject), Customer(customer)
{
}

std::string TKeldoDoc::GetText(int) const
{
    return {};
}

int TKeldoDocList::AddSorted(TKeldoDoc* doc)
{
    return Add(doc);
}

TKeldoDoc* TKeldoDocList::FindByName(const std::string&)
{
    return nullptr;
}

void TKeldoLoader::SetDataPath(const std::string&) {}

void TKeldoLoader::Terminate()
{
    requestInterruption();
}

bool IsAllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
