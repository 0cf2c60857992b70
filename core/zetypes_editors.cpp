// The cell editors of the two data classes that the list views edit in place.

#include "core/zetypes.h"

#include "controls/VSTEdit.h"
#include "platform/StringList.h"

namespace {

TVSTEditor* newEditor(QWidget* Parent)
{
    auto* editor = new TVSTEditor(nullptr);
    editor->SetParent(Parent);
    return editor;
}

// A drop-down list of the staff names; an empty one before the staff list is loaded.
void staffLink(TVSTEditor* editor, std::shared_ptr<IVTEditLink>& EditLink, const std::string& text)
{
    if (StaffList)
        editor->CreateComboLinkFromStrings(EditLink, text, *StaffList, csDropDownList);
    else
        editor->CreateComboLinkFromArray(EditLink, text, {}, csDropDownList);
}

} // namespace

TVSTEditor* TzePersonalScanner::CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink)
{
    TVSTEditor* editor = newEditor(Parent);
    switch (Column) {
    case -1:
    case 0:
        editor->CreateTextLink(EditLink, GetText(0));
        break;
    case 1:
        staffLink(editor, EditLink, GetText(1));
        break;
    default:
        break;
    }
    return editor;
}

TVSTEditor* TzeProjektBuchung::CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink)
{
    TVSTEditor* editor = newEditor(Parent);
    switch (Column) {
    case -1:
    case 0:
        staffLink(editor, EditLink, GetText(0));
        break;
    case 1:
        editor->CreateTextLink(EditLink, GetText(1));
        break;
    case 2:
        editor->CreateDateLink(EditLink, Start);
        break;
    case 3:
        editor->CreateTimeLink(EditLink, Start);
        break;
    case 4:
        editor->CreateTimeLink(EditLink, Ende);
        break;
    case 5:
        // The export moment is never edited.
        delete editor;
        return nullptr;
    case 6:
        editor->CreateTextLink(EditLink, GetText(6));
        break;
    case 7:
        editor->CreateComboLink(EditLink, GetText(7), CostCentreList ? CostCentreList->NamesAsText() : std::string(),
                                csDropDownList);
        break;
    default:
        break;
    }
    return editor;
}
