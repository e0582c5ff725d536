// The standard parameter dialog's values: what moves between an effect description's value atoms and the
// dialog's items (constants and tweens, clamping, masks, enumerations, colours, texts), defaults filled in
// for missing values, the processing of one item after the user touched it, the rule that enables and
// disables items from another item's value, and the atom-tree utilities the dialog's actions share.
#pragma once

#include <cstdint>

#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"

// The caches the dialog keeps in its copy of the description, by dialog item number.
inline constexpr OSType kVYParamDialogUserAtom = FourCC("user");      // a well's current value
inline constexpr OSType kVYParamDialogDisabledAtom = FourCC("disn");  // 32-bit: the disabled state applied
inline constexpr OSType kVYParamDialogKindAtom = FourCC("kind");      // 16-bit: a replaced text's item kind
inline constexpr OSType kVYParamDialogTextAtom = FourCC("otxt");      // a replaced text item's text
inline constexpr OSType kVYParamDialogHandleAtom = FourCC("hand");    // 32-bit: a replaced item's handle
inline constexpr OSType kVYParamDialogKnobAtom = FourCC("knob");      // ID item ID: shown as a knob
inline constexpr OSType kVYParamDialogCustomAtom = FourCC("cust");    // ID dialog item: a custom control

// An image default shorter than this is a colour, painted into a picture of this size.
inline constexpr int32_t kVYParamColourImageBytes = 10;
inline constexpr SInt16 kVYParamColourImageWidth = 80;
inline constexpr SInt16 kVYParamColourImageHeight = 45;
// Atom trees compared or copied are at most this deep (effect XML can make any depth).
inline constexpr int kVYParamMaxTreeDepth = 32;
// A property's value larger than this is not read.
inline constexpr uint32_t kVYParamMaxPropertyBytes = 65536;
// A dialog item whose left edge lies beyond this is out of sight.
inline constexpr SInt16 kVYParamOutOfSightEdge = 8192;

// ---- Defaults ----

// Copies 'what' and 'srcs' (ID 1) of the description into the values (inserted or their data replaced),
// then inserts the default of every parameter the values lack.
VYStatus DefaultMissingItems(DialogRef dialog, VYAtomContainer description, VYAtomContainer values);
VYStatus StoreWhatAtom(VYAtomContainer description, VYAtomContainer values);
// Walk callback: one parameter's default inserted when the values lack its atom.
VYStatus DefaultAnItem(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                       VYAtom typeAtom, VYAtomID itemID, void* context);

// ---- Values between atoms and items ----

// Walk callbacks (context: the dialog record): one parameter's items filled from the values, and written
// back into them.
VYStatus DialogSetValue(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                        VYAtom typeAtom, VYAtomID itemID, void* record);
VYStatus DialogGetValue(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                        VYAtom typeAtom, VYAtomID itemID, void* record);
// Commits the focused field, copies 'what' and 'srcs', and writes every parameter's value.
VYStatus GetDialogValues(DialogRef dialog, VYParameterDialogRecord* record, VYAtomContainer values);
// Every item set again from the values of the record.
VYStatus SetAllDialogValues(DialogRef dialog, VYParameterDialogRecord* record);

// ---- Item processing ----

// The processing of a parameter item (0: the last hit item) after it was touched, or to commit it
// (process), or at teardown (tearDown: every item it disabled is enabled again). kErrDialogEventUnknown
// for an item of the dialog's frame or a custom control, kErrParam for an item whose atoms are missing;
// otherwise 1 when a focused text field had nothing to commit, else 0.
VYStatus DealWithAnItem(DialogRef dialog, VYParameterDialogRecord* record, SInt16 item, const EventRecord* event,
                        bool process, bool tearDown, bool report);
// Every parameter item processed once (after building or reloading), so enable states follow the values.
VYStatus ProcessAllItems(DialogRef dialog, VYParameterDialogRecord* record);
// Every parameter item torn down once (DealWithAnItem with tearDown), before the dialog goes.
void TearDownAllItems(DialogRef dialog, VYParameterDialogRecord* record);

// Walk callback (context: a bool*, true to disable): one parameter's items enabled or disabled.
VYStatus DialogSetDisableState(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                               VYAtom typeAtom, VYAtomID itemID, void* disable);
// One dialog item enabled or disabled; the state is kept in the description's 'disn' atom.
void SetItemDisableState(DialogRef dialog, SInt16 item, VYAtomContainer description, bool disable);
// Whether a dialog item is disabled: its 'disn' state or its item kind.
bool VYParamItemDisabled(DialogRef dialog, VYAtomContainer description, SInt16 item);

// ---- Lookups ----

// The item ID a dialog item shows ('item') and its parent atom ('pear', 0 at the top level); kErrParam
// when the dialog item shows no parameter.
VYStatus DialogItemToAtomIDAndParent(VYAtomContainer description, SInt16 item, VYAtomID* itemID, VYAtom* parent);
// A 32-bit bookkeeping atom's value (0 without one).
SInt32 VYParamBookkept(VYAtomContainer description, OSType type, VYAtomID id);
// The dialog's description copy keeps an index of its word bookkeeping atoms 'item', 'atom', 'pear' and
// 'atm2' (which the layout writes) and 'disn' (the disable rule's), each written only through a writer
// that tells VYParamNoteBookkept, and never removed, so that
// their readers need not walk the copy's top level, which grows by several atoms an item. The atoms stay
// in the copy; the index answers for them only while it is kept (from VYParamIndexBookkeeping until
// VYParamForgetBookkeeping, which comes before the copy is disposed of).
void VYParamIndexBookkeeping(VYAtomContainer description);
void VYParamForgetBookkeeping(VYAtomContainer description);
void VYParamNoteBookkept(VYAtomContainer description, OSType type, VYAtomID id, UInt32 value);
// Whether the bookkeeping atom is there, its word in *value (when given).
bool VYParamFindBookkept(VYAtomContainer description, OSType type, VYAtomID id, SInt32* value);

// The context of FindThisItem: the value atom looked for, and the parameter's 'dflt' atom found.
struct VYParamFindRecord {
    OSType valueType;
    VYAtomID valueID;
    VYAtom defaultAtom;  // out: 0 when the parameter has no default
    bool found;          // out
};
// Walk callback: stops the walk (1) at the parameter whose value atom is the one looked for (by type
// and ID, or by type alone for a parameter of several value atoms).
VYStatus FindThisItem(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                      VYAtom typeAtom, VYAtomID itemID, void* find);

// The action codes whose tweens MakeFirstOrLast collapses to their end or start.
inline constexpr SInt32 kVYParamActionTweensToEnd = 16;
inline constexpr SInt32 kVYParamActionTweensToStart = 17;
// Walk callback (context: SInt32* action): a tweened value (or a missing value whose default is a
// tween) made plain: its start for action 17, its end otherwise.
VYStatus MakeFirstOrLast(DialogRef dialog, VYAtomContainer values, VYAtomContainer description, VYAtom parent,
                         VYAtom typeAtom, VYAtomID itemID, void* action);

// ---- Atom trees ----

// 1 when the atoms are equal (the same number of children, leaves with the same bytes, every child of a
// with an equal child of the same type and ID in b), 0 when not, kErrParam for trees deeper than
// kVYParamMaxTreeDepth.
int EqualAtoms(VYAtomContainer a, VYAtom atomA, VYAtomContainer b, VYAtom atomB);
// Copies source's tree under destParent: a leaf with data as a copy; a container's children each replacing
// the child of the same type and ID (with copySelf, the atom itself replaced first by an empty one).
// kErrParam for trees deeper than kVYParamMaxTreeDepth.
VYStatus CopyChildTree(VYAtomContainer source, VYAtom sourceAtom, VYAtomContainer dest, VYAtom destParent,
                       bool copySelf);
