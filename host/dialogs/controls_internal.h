// The control record shared by the dialogs' item controls and the controls made in a port.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

struct DialogItem;

// The kind of a scroll bar made in a port (no dialog item has it).
inline constexpr uint8_t kVYScrollBarControlKind = 0x40;

struct VYControlRecord {
    uint8_t kind = 0;
    SInt32 viewSize = 0;  // a live scroll bar's view size
    SInt16 value = 0, minimum = 0, maximum = 0;
    VYMenuHandle menu = nullptr;
    SInt16 menuID = 0;
    bool active = true;
    // A control made in a port (NewControl); the dialogs' item controls have none.
    CGrafPtr owner = nullptr;
    Rect bounds{};
    std::string title;
    bool visible = false;
    bool pressed = false;  // drawn pushed in while the mouse is held inside it
    SInt16 procID = 0;
    RefConType refCon = 0;
    // A dialog item's control: its item (rectangle, visibility) and the dialog holding it.
    DialogItem* item = nullptr;
    DialogRef dialog = nullptr;
    // Control data set by part and tag ('kscr', 'cont', a tab's 'tabi', ...), kept as bytes; the key is
    // the part (16 bits) above the tag.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> data;
    // The control it is embedded in (0: the window's root).
    VYControlHandle embedder = nullptr;
    ControlActionProcPtr action = nullptr;  // SetControlAction
    ControlFontStyleRec fontStyle{};
    // A slider's extended-value record (shared by the copies drawing makes; its array goes with it).
    std::shared_ptr<VYSliderExtendedRecord> slider;
    ControlID id{};                      // SetControlID
    std::string tagFirst, tagSecond;     // VYSetControlTag: the owner's two names
    std::string helpTag;                 // HMSetControlHelpContent's text (recorded)
};

// The status DialogError answers on this thread.
void VYSetDialogError(VYStatus err);
// Draws the control record into the current port: its box (the whole rectangle of a push button or
// pop-up, a 12-pixel square at the left of a check box or radio button) and its title (see
// VYDrawControlTitle).
void VYDrawControlRecord(VYControlHandle control);
// A title in the system font at size 12, plain, clipped to the control's rectangle, its baseline where
// the font's ascent and descent sit centred in the rectangle: centred across a push button or pop-up,
// 4 pixels right of the box of a check box or radio button. The port's text settings and clip are kept.
void VYDrawControlTitle(const Rect* bounds, ConstStringPtr title, bool centred);
// Draws a visible control made in a port again (after its value changed); others pass.
void VYRedrawPortControl(VYControlHandle control);
