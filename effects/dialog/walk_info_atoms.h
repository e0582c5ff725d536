// The walk over a level of a parameter description that the standard parameter dialog's readers and
// writers share: items in the index order of their 'type' atoms, groups entered after their own visit.
#pragma once

#include "common/dialogitems/parameter_description.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"

// Called for each item with the item's 'type' atom and item ID; a status other than 0 stops the walk.
using VYWalkInfoProc = VYStatus (*)(DialogRef dialog, VYAtomContainer values, VYAtomContainer description,
                                    VYAtom parent, VYAtom typeAtom, VYAtomID itemID, void* context);

// Whether a group is shown as one control, its children not walked: its 'ditl' is 'cntl' with the custom
// flag, or 'divi' with the custom flag or the point unit ('use ' 'xy  ').
bool VYParamGroupIsOneControl(VYAtomContainer description, const VYParamItem& item);

// Visits the items of parent and, after each group that is not one control, the group's items, groups
// nested at most kVYParamMaxGroupDepth deep. The callback may add atoms to the description (the items
// are found again after each call by their index and the group IDs leading to them; parent itself must
// not move, as the root and the atoms before those added do not). Answers the first status other than
// 0, or 0.
VYStatus WalkInfoAtoms(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                       VYWalkInfoProc callback, void* context);
