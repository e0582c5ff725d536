// The standard parameter dialog beside its events and actions: showing one sub-panel, setting every item
// again, tearing the items down at dismissal, the number-entry dialog of a command-clicked slider, the
// live action of a dragged slider, the colour picker's event procedure and the visibility test.
#pragma once

#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"

// The number-entry dialog: 1 OK, 2 Cancel, 5 the prompt, 6 the field.
inline constexpr SInt16 kVYNumberEntryDialogID = -19095;
inline constexpr SInt16 kVYNumberEntryPrompt = 5;
// The most rounds the number-entry dialog runs (each round is one of the person's steps).
inline constexpr int kVYNumberEntryMostRounds = 10000;

// Shows sub-panel index (0-based): the others' top-level items hidden, its own shown.
void SelectSubGroup(DialogRef dialog, VYParameterDialogRecord* record, SInt32 index);
// Every item set from the values container again, then every parameter item processed.
VYStatus ReloadUI(DialogRef dialog, VYParameterDialogRecord* record);
// The teardown of the parameter items at dismissal (the record itself stays the caller's).
void DoneWithHelperDialog(DialogRef dialog, VYParameterDialogRecord* record);
// The number-entry dialog for a slider item: the typed value set on the slider when OK is pressed with a
// value in range (outside it the field is reset to the nearest allowed value with a beep).
void EditItemViaDialog(DialogRef dialog, VYAtomContainer description, VYAtom parent, VYAtomID itemID, SInt16 item);
// The width of the number-entry field in characters for a parameter's range.
SInt32 VYNumberEntryCharacters(OSType dataType, const VYParamRange& range);
// While a slider is dragged: the preview and the edit callout follow it unless the option key is down.
void SliderLiveCallback(VYControlHandle control, VYParameterDialogRecord* record);
// The colour picker's event procedure: the dialog behind the picker gets its update and activate events.
Boolean ColorPickerEventProc(EventRecord* event);
// Whether a parameter item lies in sight (its top-level item's left edge below 8192).
bool IsItemVisible(const VYParameterDialogRecord* record, SInt16 item);
