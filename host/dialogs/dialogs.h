// Dialogs, controls and menus without a screen: what a component's settings panel needs of the dialog
// manager, with a responder in place of the person at the keyboard.
//
// A dialog is a list of items numbered from 1 (buttons, check boxes, pop-up menu controls, static
// text), made from a 'DLOG' resource and its item list, or from an item list handle; a panel's items
// are appended after a dialog's own (AppendDITL), their numbers following on. Each control item has a
// value within its minimum and maximum; a check box is 0 or 1; a pop-up control has a menu handle and
// menu ID set by its owner and its value is the chosen menu item.
//
// ModalDialog runs one round in the dialog shown last on the calling thread: the filter procedure (when
// given) sees a null event and may answer an item; otherwise the responder installed for the calling thread
// (VYSetDialogResponder) answers as the person would, and may set control values before it does; without a
// responder every modal dialog is answered with its item 2, the Cancel button of the standard layout. An
// answer naming an inactive control counts as no item hit (0).
//
// Menus: GetMenu makes a menu from a 'MENU' resource of the current resource chain; InsertMenu puts
// it in the menu list (one list per process; before ID -1 is the pop-up part), GetMenuHandle finds it
// there by its ID, DeleteMenu takes it out, DisposeMenu frees it.
//
// Stored forms (big-endian, in resources):
//   'DLOG'  rect (top, left, bottom, right: 4 x i16), item list ID (i16), title (length-prefixed)
//   'DITL', 'dito'  u16 count, then per item: u8 kind, rect (4 x i16), i16 value, min, max,
//           menu ID, text (length-prefixed)
//   'MENU'  i16 menu ID, u8 item count, the items' texts (length-prefixed)
// Anything that does not fit its resource is refused (the call fails, ResError-style status below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct EventRecord {
    uint16_t what;  // 0: null event
    // A key's character (low byte) and key code (next byte), or the window of an update or activate
    // event: pointer-sized, so that it holds a window.
    uintptr_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};

inline constexpr uint8_t kDialogItemUser = 0;
inline constexpr uint8_t kDialogItemButton = 4;
inline constexpr uint8_t kDialogItemCheckBox = 5;
inline constexpr uint8_t kDialogItemRadioButton = 6;
inline constexpr uint8_t kDialogItemPopUp = 7;
inline constexpr uint8_t kDialogItemStaticText = 8;
inline constexpr uint8_t kDialogItemSlider = 9;         // a slider control: value along its track
inline constexpr uint8_t kDialogItemBevelButton = 10;   // a button whose content may be an icon
inline constexpr uint8_t kDialogItemGroupBox = 11;      // a frame around other items
inline constexpr uint8_t kDialogItemLittleArrows = 12;  // up and down arrows (host/dialogs/controls.h)
// A knob: a slider bent into a dial, its range one whole turn clockwise from the top (host/dialogs/controls.h).
inline constexpr uint8_t kDialogItemKnob = 13;
// An image well: a framed well that draws its content (VYSetControlContent).
inline constexpr uint8_t kDialogItemImageWell = 14;
inline constexpr uint8_t kDialogItemEditText = 16;      // a field the keys type into
// An item kind with this bit is disabled: it is drawn, but a click on it is no item hit.
inline constexpr uint8_t kDialogItemDisabled = 0x80;
// HideDialogItem moves an item this far right (ShowDialogItem back): an item whose left edge lies
// beyond kVYHiddenItemEdge counts as hidden, as components that move items themselves rely on.
inline constexpr SInt16 kVYHiddenItemShift = 16384;
inline constexpr SInt16 kVYHiddenItemEdge = 4000;

struct VYControlRecord;
using VYControlHandle = VYControlRecord*;
struct VYMenuRecord;
using VYMenuHandle = VYMenuRecord*;
using WindowRef = DialogRef;  // a dialog is its own window here

// A user item's drawing procedure: called by DrawDialog with the dialog and the item's number.
using UserItemProcPtr = void (*)(DialogRef dialog, SInt16 item);
// Sees each key typed into an edit text before it is: false refuses it.
using VYEditKeyFilterProcPtr = bool (*)(DialogRef dialog, SInt16 item, const EventRecord* event,
                                        RefConType refCon);
// A dialog's event procedure (VYInstallDialogEventHandlers): called by the modal loop for each event;
// a non-zero *result ends the loop (1 with the command 'ok  ', any other with 'not!').
using VYDialogEventProcPtr = void (*)(void* unused, EventRecord* event, SInt32* result, void* refCon);

// The status of the last dialog or menu call on this thread (0, kErrParam, kErrMemFull, or the resource
// manager's status when a resource could not be got).
VYStatus DialogError();

// ---- Dialogs ----

// A dialog from 'DLOG' dialogID and the item list it names, found in the current resource chain; null
// on failure (DialogError). storage and behind are accepted and not used; kind is kept.
DialogRef VYGetNewDialog(SInt16 dialogID, void* storage, WindowRef behind, SInt16 kind);
// The same with the plain dialog kind (0).
DialogRef GetNewDialog(SInt16 dialogID, void* storage, WindowRef behind);
// A dialog of the items of a stored item list (its bytes are copied; the handle stays the caller's).
DialogRef VYNewDialogFromItems(Handle itemList);
void VYCloseDialog(DialogRef dialog);  // null passes
// Appends the items of a stored item list; the first gets number CountDITL + 1 before the call.
VYStatus AppendDITL(DialogRef dialog, Handle itemList);
// The same with a method: 0 lays the items out where their rectangles say; -n places them relative to
// item n (each rectangle offset by that item's top-left corner). kErrParam for n past the item count
// or a positive method.
VYStatus AppendDITL(DialogRef dialog, Handle itemList, SInt16 method);
SInt16 CountDITL(DialogRef dialog);

WindowRef GetDialogWindow(DialogRef dialog);
void SetWRefCon(WindowRef window, RefConType refCon);
RefConType GetWRefCon(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
bool VYIsWindowVisible(WindowRef window);

// Item `item`'s kind, rectangle and text (null outputs are skipped); kErrParam for no such item.
VYStatus VYGetDialogItem(DialogRef dialog, SInt16 item, uint8_t* kind, Rect* box, Str255 text);
// Draws the dialog's items into its window's port, erased first: buttons, check boxes, radio buttons
// and pop-ups as the controls made in a port are drawn (host/dialogs/controls.h; a pop-up shows its
// chosen menu item), static texts wrapped in their rectangles (TETextBox, left) in the system font at
// size 12 (10 for an item set to the small font), framed user items as frames; hidden items are not
// drawn. The current port is kept.
void DrawDialog(DialogRef dialog);
inline constexpr SInt16 kVYDialogSmallTextSize = 10;
// The control of a button, check box, radio button, pop-up, slider, bevel button or edit text item (an
// edit text's control carries its control data); kErrParam for no such control. In a dialog with a
// control hierarchy every item answers: user items as user panes, static texts and group boxes too.
VYStatus GetDialogItemAsControl(DialogRef dialog, SInt16 item, VYControlHandle* control);
// Gives every item of the dialog a control (the appearance services' control hierarchy), so that
// items can be embedded in a user item's pane or a group box (EmbedControl): an item whose control is
// embedded in another item's control is hidden with that item and shown again with it (an item hidden
// by itself stays hidden). Items added later have controls too.
void VYSetDialogControlHierarchy(DialogRef dialog, bool on);
bool VYDialogHasControlHierarchy(DialogRef dialog);

// One round of a modal dialog (see above): *itemHit the item answered.
void ModalDialog(ModalFilterProcPtr filter, SInt16* itemHit);
// The standard filter. With flags 0 it never handles the event (the dialogs that call it so leave
// their keys to DialogSelect). With kVYStdFilterKeys it answers the keys of the dialog's default and
// cancel buttons: a key down of return or enter (no command key) as item 1, of escape or command-period
// as item 2, each only when that item can be hit (shown, enabled and its control active): true with
// *itemHit set, false otherwise.
inline constexpr SInt32 kVYStdFilterKeys = 0x1;
Boolean VYStdDialogFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit, SInt32 flags);

// Answers the modal dialogs of the calling thread: the item hit for the dialog's round (it may change
// control values first); null removes the responder.
using DialogResponderProcPtr = SInt16 (*)(DialogRef dialog, RefConType refCon);
void VYSetDialogResponder(DialogResponderProcPtr responder, RefConType refCon);

// ---- Controls ----

// A control's state: 255 makes it inactive (a modal round never answers an inactive control's item: a
// person cannot click it), any other value active again. Controls start active.
void HiliteControl(VYControlHandle control, SInt16 hiliteState);
bool IsControlActive(VYControlHandle control);

SInt16 GetControlValue(VYControlHandle control);
void SetControlValue(VYControlHandle control, SInt16 value);  // held within the control's minimum and maximum
SInt16 GetControlMinimum(VYControlHandle control);
SInt16 GetControlMaximum(VYControlHandle control);
void SetControlMaximum(VYControlHandle control, SInt16 maximum);
void SetControlMinimum(VYControlHandle control, SInt16 minimum);
// Control data by part and tag (the platform's 'kscr' key-script behaviour, 'cont' bevel content, a tab
// control's 'tabi' and 'enab' per tab, its part being the tab's number, ...): kept as bytes, read back as
// set for the same part. GetControlData answers kErrParam for a tag never set (or a buffer too
// small; *actualSize then says how much is needed).
VYStatus SetControlData(VYControlHandle control, SInt16 part, OSType tag, Size size, const void* data);
VYStatus GetControlData(VYControlHandle control, SInt16 part, OSType tag, Size bufferSize, void* buffer,
                        Size* actualSize);
// A control's content: the 'cont' control data of part 0, a content record of a 16-bit big-endian content
// type followed by a pointer-sized handle. An image well draws content type 131, a picture handle, at the
// picture's own frame (its owner fits it into the well); the handle stays its owner's. Getting answers
// kErrParam when no content was set.
inline constexpr SInt16 kVYControlContentPictHandle = 131;
VYStatus VYSetControlContent(VYControlHandle control, SInt16 type, Handle content);
VYStatus VYGetControlContent(VYControlHandle control, SInt16* type, Handle* content);
// Embeds a control in another (null: the window's root control).
VYStatus EmbedControl(VYControlHandle control, VYControlHandle container);
VYControlHandle VYGetControlEmbedder(VYControlHandle control);
// A slider's track: the pixels its thumb moves along (its width less the thumb, at least 1).
inline constexpr SInt16 kVYSliderThumbWidth = 10;
SInt16 VYGetSliderTrackLength(VYControlHandle control);
// A knob's dial is the largest circle centred in its rectangle. Its control value runs one whole turn
// clockwise from the top: the indicator goes from the centre to the rim at (value - minimum) / (maximum -
// minimum) of a turn (the extended value between the record's limits in extended mode), and a point gives
// the control value of its angle around the centre (the top is the minimum).
Point VYGetKnobIndicatorPoint(VYControlHandle control);
SInt16 VYKnobValueAt(VYControlHandle control, Point where);
// A pop-up control's menu; setting a menu makes its item count the control's maximum.
void SetControlPopupMenuHandle(VYControlHandle control, VYMenuHandle menu);
VYMenuHandle GetControlPopupMenuHandle(VYControlHandle control);
void SetControlPopupMenuID(VYControlHandle control, SInt16 menuID);
SInt16 GetControlPopupMenuID(VYControlHandle control);

// ---- Menus ----

VYMenuHandle GetMenu(SInt16 resourceID);                    // a new menu; null on failure (DialogError)
VYMenuHandle NewMenu(SInt16 menuID, ConstStringPtr title);  // an empty menu (the title is not kept)
void DisposeMenu(VYMenuHandle menu);  // null passes; a menu still in the menu list is taken out first
void InsertMenu(VYMenuHandle menu, SInt16 beforeID);
void DeleteMenu(SInt16 menuID);
VYMenuHandle GetMenuHandle(SInt16 menuID);  // null when no menu of that ID is in the list
SInt16 GetMenuID(VYMenuHandle menu);
SInt16 CountMenuItems(VYMenuHandle menu);
// Item `item`'s text (1-based); an empty string for no such item.
void GetMenuItemText(VYMenuHandle menu, SInt16 item, Str255 text);

// ---- Item texts, visibility and drawing ----

// An item's text: a static text's words, a button's, check box's or radio button's title.
void VYGetDialogItemText(DialogRef dialog, SInt16 item, Str255 text);
void VYSetDialogItemText(DialogRef dialog, SInt16 item, ConstStringPtr text);
// A hidden item is neither drawn nor answered by a modal round (a person cannot click it). Hiding an
// item hides the items embedded in its control (VYSetDialogControlHierarchy); showing it shows those
// again.
void HideDialogItem(DialogRef dialog, SInt16 item);
void ShowDialogItem(DialogRef dialog, SInt16 item);
bool VYIsDialogItemHidden(DialogRef dialog, SInt16 item);
// A user item drawn as a plain rectangle frame (where no appearance manager draws a themed box).
void VYFrameDialogUserItem(DialogRef dialog, SInt16 item);
bool VYIsDialogItemFramed(DialogRef dialog, SInt16 item);
// An item drawn in the small system font.
void VYSetDialogItemSmallFont(DialogRef dialog, SInt16 item, bool small);
bool VYIsDialogItemSmallFont(DialogRef dialog, SInt16 item);

// ---- Item kinds, rectangles, lists ----

// Sets an item's kind (with or without kDialogItemDisabled) and rectangle; its control follows.
VYStatus VYSetDialogItem(DialogRef dialog, SInt16 item, uint8_t kind, const Rect* box);
// Whether the item's kind has kDialogItemDisabled.
bool VYIsDialogItemDisabled(DialogRef dialog, SInt16 item);
// Moves and sizes an item and its control; a focused field keeps its text and selection.
// kErrParam for no such item.
VYStatus SetDialogItemRect(DialogRef dialog, SInt16 item, const Rect* box);
// Drops the last `count` items (all of them for more than there are); items left that were embedded in
// one of them are on the window's root again.
void ShortenDITL(DialogRef dialog, SInt16 count);
// A user item's drawing procedure (null: none).
void VYSetDialogItemUserProc(DialogRef dialog, SInt16 item, UserItemProcPtr proc);

// ---- Items made at run time ----

// A new control item of `kind` (a button, check box, pop-up, group box or static text) with its
// rectangle, title and value range, inserted after item `after` (0: first; the items after it are
// numbered one higher). kErrParam for a bad dialog, kind or position, or beyond 0x7FFF items.
VYStatus VYInsertDialogControlItem(DialogRef dialog, SInt16 after, uint8_t kind, const Rect* box,
                                   ConstStringPtr title, SInt16 value, SInt16 minimum, SInt16 maximum);
// Removes `count` items from `first` on (the later ones move down); their controls go with them, and
// the items left that were embedded in one of them are on the window's root again.
VYStatus RemoveDialogItems(DialogRef dialog, SInt16 first, SInt16 count);

// A control's identifier: a signature and an ID, 32 bits each (0, 0 until set).
struct ControlID {
    OSType signature;
    SInt32 id;
};
VYStatus SetControlID(VYControlHandle control, const ControlID* id);
VYStatus GetControlID(VYControlHandle control, ControlID* id);
// Two names of the owner's a control keeps beside its identifier (its identifier's halves cannot
// hold pointers): empty until set. kErrParam for no control.
VYStatus VYSetControlTag(VYControlHandle control, std::string_view first, std::string_view second);
VYStatus VYGetControlTag(VYControlHandle control, std::string* first, std::string* second);

// ---- Help tags (recorded: no tag window here) ----

// A control's help text (empty: none).
VYStatus HMSetControlHelpContent(VYControlHandle control, std::string_view text);
std::string VYGetControlHelpContent(VYControlHandle control);
// The delay before a tag shows, in milliseconds, and whether tags are shown (process-wide).
VYStatus HMSetTagDelay(SInt32 milliseconds);
SInt32 HMGetTagDelay();
VYStatus HMSetHelpTagsDisplayed(Boolean displayed);
Boolean HMAreHelpTagsDisplayed();

// ---- Edit texts ----

// The keyboard focus goes to edit text `item` with its characters start to end selected (clamped to
// its text; 0, 32000 selects everything). Other kinds are refused (kErrParam).
VYStatus SelectDialogItemText(DialogRef dialog, SInt16 item, SInt16 start, SInt16 end);
// The edit text that has the keyboard focus, 0 for none.
SInt16 GetDialogKeyboardFocusItem(DialogRef dialog);
void VYGetDialogItemSelection(DialogRef dialog, SInt16 item, SInt16* start, SInt16* end);
// The filter every key typed into the dialog's edit texts goes through first (null: none).
void VYSetDialogEditKeyFilter(DialogRef dialog, VYEditKeyFilterProcPtr filter, RefConType refCon);
// Types a key-down or auto-key event into the focused edit text: printable characters replace the
// selection (a text holds at most 255), backspace (0x08) deletes it or the character before the caret,
// the left and right arrows (0x1C, 0x1D) move the caret. True when the field took the key; false when
// there is no focus, the key is not one of those or the filter refused it.
bool VYTypeIntoDialog(DialogRef dialog, const EventRecord* event);

// ---- Menus: editing ----

// Appends items from text as the classic menu call reads it: ';' (or a return) separates items, an
// item "(-" or "-" is a separator, '(' disables the item, and '!' mark, '<' style, '/' command key and
// '^' icon characters are taken with the character after them.
void AppendMenu(VYMenuHandle menu, ConstStringPtr text);
// Inserts one item after item `after` (0: first) whose text is taken literally when `attributes` has
// kMenuItemAttrIgnoreMeta, else read as AppendMenu reads it.
inline constexpr UInt32 kMenuItemAttrIgnoreMeta = 0x100;
VYStatus VYInsertMenuItemText(VYMenuHandle menu, ConstStringPtr text, SInt16 after, UInt32 attributes,
                              UInt32 commandID);
// Appends the names of the resources of a type, in alphabetical order; for 'FONT' (and 'FOND') the
// families of the host's fonts (host/text/fonts.h). Other types append nothing here.
void AppendResMenu(VYMenuHandle menu, OSType type);
void DeleteMenuItem(VYMenuHandle menu, SInt16 item);
// Deletes count items from `first` (CountMenuItems of them: all).
void DeleteMenuItems(VYMenuHandle menu, SInt16 first, SInt16 count);
void SetMenuItemText(VYMenuHandle menu, SInt16 item, ConstStringPtr text);
// Item 0 is the whole menu.
void EnableMenuItem(VYMenuHandle menu, SInt16 item);
void DisableMenuItem(VYMenuHandle menu, SInt16 item);
bool IsMenuItemEnabled(VYMenuHandle menu, SInt16 item);
bool VYIsMenuItemSeparator(VYMenuHandle menu, SInt16 item);
// An item's mark character (0 none; CheckMenuItem sets the check mark 0x12).
inline constexpr UInt16 kCheckCharCode = 0x12;
void SetItemMark(VYMenuHandle menu, SInt16 item, UInt16 mark);
void GetItemMark(VYMenuHandle menu, SInt16 item, UInt16* mark);
void CheckMenuItem(VYMenuHandle menu, SInt16 item, Boolean checked);
// An item's text style: the face bits of the host's fonts (host/text/fonts.h: 0x01 bold, 0x02 italic,
// ...; 0 plain). Kept with the item and read back (0 for no such item).
void SetItemStyle(VYMenuHandle menu, SInt16 item, UInt8 style);
void GetItemStyle(VYMenuHandle menu, SInt16 item, UInt8* style);
VYStatus SetMenuItemCommandID(VYMenuHandle menu, SInt16 item, UInt32 commandID);
VYStatus GetMenuItemCommandID(VYMenuHandle menu, SInt16 item, UInt32* commandID);
// An item's reference value (0 until set).
VYStatus SetMenuItemRefCon(VYMenuHandle menu, SInt16 item, RefConType refCon);
VYStatus GetMenuItemRefCon(VYMenuHandle menu, SInt16 item, RefConType* refCon);
// The hierarchical menu attached to an item, by its ID (0: none); the menu itself is put in the menu list
// with InsertMenu(menu, -1).
VYStatus SetMenuItemHierarchicalID(VYMenuHandle menu, SInt16 item, SInt16 menuID);
VYStatus GetMenuItemHierarchicalID(VYMenuHandle menu, SInt16 item, SInt16* menuID);
// An item's properties by creator and tag, kept as bytes: kErrParam for one never set or a buffer too
// small (*actualSize then says how much is needed).
VYStatus SetMenuItemProperty(VYMenuHandle menu, SInt16 item, OSType creator, OSType tag, UInt32 size,
                             const void* data);
VYStatus GetMenuItemProperty(VYMenuHandle menu, SInt16 item, OSType creator, OSType tag, UInt32 bufferSize,
                             UInt32* actualSize, void* buffer);
// The item of a command ID (1 = the first match), kErrParam when none has it.
VYStatus GetIndMenuItemWithCommandID(VYMenuHandle menu, UInt32 commandID, SInt16* item);
// The same over every menu of the menu list, in its order: the index-th item (1 = the first) that has
// the command ID, its menu in *menu (either output may be null). kErrParam when there is none.
VYStatus VYFindMenuItemWithCommandID(UInt32 commandID, UInt32 index, VYMenuHandle* menu, SInt16* item);
// An item's command-key character ('/' in the text AppendMenu reads; 0 for none), compared without case.
void SetItemCmd(VYMenuHandle menu, SInt16 item, UInt16 commandKey);
void GetItemCmd(VYMenuHandle menu, SInt16 item, UInt16* commandKey);

// ---- Menus: the menu bar ----
//
// No person reaches a menu bar here: what is chosen comes from the scripted responder's menu step
// (host/dialogs/dialog_script.h), which sets a pending choice before its press in the menu bar.

// The menu choice of a press in the menu bar: the press is held until its release, then the pending
// choice (taken, so it answers once) as menu ID << 16 | item when that menu is in the menu list and the
// item and its menu are enabled; 0 otherwise. A choice highlights its menu's title.
SInt32 MenuSelect(Point startPoint);
// The command key's choice: the first enabled item of the menu list, in its order, whose command-key
// character is `character` (without case), as menu ID << 16 | item, its menu's title highlighted; 0 when
// none has it.
SInt32 MenuKey(UInt16 character);
// Highlights the title of menu menuID (0: none).
void HiliteMenu(SInt16 menuID);
SInt16 VYGetHilitedMenu();
// What the next MenuSelect on this thread answers (for the scripted responder and tests).
void VYSetPendingMenuChoice(SInt16 menuID, SInt16 item);

// ---- Keys held, and where user interface may run ----

// The modifier keys held (kOptionKeyModifier...): what the responder of the calling thread says
// the person holds (VYSetCurrentKeyModifiers), none otherwise.
inline constexpr UInt32 kOptionKeyModifier = 0x0800;
UInt32 GetCurrentKeyModifiers();
void VYSetCurrentKeyModifiers(UInt32 modifiers);
// The host's thread guard: user interface runs on the process's main thread only, unless a
// thread is allowed (1) or refused (0) explicitly; -1 returns the thread to the rule.
bool VYUserInterfaceAllowed();
void VYAllowUserInterfaceOnThisThread(int allowed);
// The guard's mode on this thread: 1 allowed, 0 refused explicitly, -1 the rule (main thread only).
int VYGetThreadGuardMode();
