#pragma once
// The project picker: a modal list of the payroll package's documents from
// which the user picks one; the caller's project field receives its project
// number. Shows the main window's document list and owns none of it.

#include "platform/gui/VirtualTrees.h"

#include <QDialog>

#include <string>

class QPushButton;
class TKeldoDoc;
class TPanel;

class TProjektwaehlenform : public QDialog {
public:
    explicit TProjektwaehlenform(QWidget* owner = nullptr);

    // Lists the main window's documents (its list must be loaded) and shows the
    // form modally. True when closed with OK on a row: text then holds that
    // document's project number; otherwise text is unchanged.
    bool Execute(std::string& text);

    void TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                     std::string& CellText);
    void TreeCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column,
                          int& Result);
    void TreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, TMouseButton Button, TShiftState Shift, int X, int Y);
    void TreeDblClick(QObject* Sender);
    void AddDocumentNode(TKeldoDoc* doc);

    TPanel* Panel1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel
    TVirtualStringTree* Tree = nullptr;

    void reject() override;

protected:
    // The preselected row is centred once the list has its size on screen.
    void showEvent(QShowEvent* event) override;

private:
    std::string FText;
};
