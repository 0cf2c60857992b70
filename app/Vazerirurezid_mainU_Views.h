#pragma once
// Helpers shared by the list views and the booking commands of the main window.

#include "platform/gui/Colors.h"
#include "platform/gui/VirtualTrees.h"

#include <cstdint>
#include <string>
#include <vector>

class TObject;
class TQelPersistent;
class TVazerirurezid_Mainform;

// Row colours of the three main list views.
inline constexpr TColor StripeColor = 0xE4F4F8; // rows with an odd index
inline constexpr TColor EvenRowColor = 0xFFFFFF;
inline constexpr TColor FaultyColor = 0x8880F6; // bookings that cannot be exported
inline constexpr TColor AttentionColor = 0x0000FF;

// Takes each of Items out of List (its first entry there) and frees it, in one
// pass over the list: the same result as removing and freeing them one by one.
// Items that List does not hold are left alone.
void RemoveAndFreeItems(TQelPersistent* List, const std::vector<TObject*>& Items);

// The value of the window's OldItems, in days (the default 30 while it is missing).
int OldItemsDays(const TVazerirurezid_Mainform& Form);

// Whole days from the day of Time to today.
int64_t AgeInDays(double Time);

// Begins an update of a view and ends it when the scope is left, also by an exception.
class TreeUpdateBracket {
public:
    explicit TreeUpdateBracket(TBaseVirtualTree* Tree) : FTree(Tree) { FTree->BeginUpdate(); }
    ~TreeUpdateBracket() { FTree->EndUpdate(); }
    TreeUpdateBracket(const TreeUpdateBracket&) = delete;
    TreeUpdateBracket& operator=(const TreeUpdateBracket&) = delete;

private:
    TBaseVirtualTree* FTree;
};

// The selected top-level nodes from First on, in view order.
std::vector<PVirtualNode> SelectedNodes(TBaseVirtualTree* Tree, PVirtualNode First);

// Deletes Nodes (in view order) with the indexes that deleting them one by one,
// each renumbering the nodes behind it, would leave; in one update of the view.
void DeleteNodesReindexed(TBaseVirtualTree* Tree, const std::vector<PVirtualNode>& Nodes);
