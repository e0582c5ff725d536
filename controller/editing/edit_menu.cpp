// The application's edit menu as the controller fills it: the item texts for the modifier keys
// held (the undo item named after the last edit), the modifier marks and the enabled items.
#include "controller/common/std_bar.h"
#include "controller/common/std_player.h"
#include "controller/editing/editing.h"
#include "host/dialogs/dialogs.h"

namespace {

// Both entry points record the modifiers, ask the controller for its info bits and let one chooser
// turn item, modifiers and bits into a string entry and a mark. Sharing the chooser keeps a filled
// menu and a string asked for singly in agreement. The undo entry also depends on the sign of
// editKind, which an undo flips.
constexpr UInt32 kShift = 0x0200, kOption = 0x0800;
// The host's menu item modifier marks.
constexpr UInt16 kMarkShift = 1, kMarkOption = 2, kMarkBoth = 3;

struct MenuChoice {
    SInt16 entry;
    UInt16 mark;
};

// The string entry and mark of an edit menu item (1, 3-6) for the modifiers and info bits.
MenuChoice choiceFor(StdPlayerInstance* r, SInt16 item, UInt32 mods, SInt32 info) {
    if (!(info & kMCInfoEditingEnabled)) return {item, 0};
    const bool shift = mods & kShift, option = mods & kOption;
    switch (item) {
        case 1:
            // The sign tells an edit from an undone one: after a cut (3) this gives entry 18, and
            // once undone (-3) the next line gives 33. An editKind of 0 falls to the plain entry
            // 1.
            if ((info & kMCInfoUndoAvailable) && r->editKind > 0) return {static_cast<SInt16>(15 + r->editKind), 0};
            if ((info & kMCInfoUndoAvailable) && r->editKind < 0) return {static_cast<SInt16>(30 - r->editKind), 0};
            return {1, 0};
        case 5:
            // With nothing to paste the modifiers are ignored. Both keys together must be tested
            // first, or option alone would match.
            if (info & kMCInfoPasteAvailable) {
                if (option && shift) return {12, kMarkBoth};
                if (option) return {10, kMarkOption};
                if (shift) return {11, kMarkShift};
            }
            return {5, 0};
        case 6:
            return option ? MenuChoice{13, kMarkOption} : MenuChoice{6, 0};
        default:
            return {item, 0};
    }
}

SInt32 infoOf(StdPlayerInstance* r) {
    SInt32 info = 0;
    MCGetControllerInfo(r->target, &info);
    return info;
}

}  // namespace

VYStatus EditSetUpEditMenu(StdPlayerInstance* r, SInt32 modifiers, VYMenuRecord* menu) {
    r->menuModifiers = static_cast<UInt32>(modifiers);
    const SInt32 info = infoOf(r);
    // A null menu is no error: the modifiers above are stored all the same.
    if (!menu) return kErrNone;
    struct Item {
        SInt16 item;
        SInt32 bit;
    } constexpr kItems[] = {{1, kMCInfoUndoAvailable},
                            {3, kMCInfoCutAvailable},
                            {4, kMCInfoCopyAvailable},
                            {5, kMCInfoPasteAvailable},
                            {6, kMCInfoClearAvailable}};
    for (const Item& it : kItems) {
        const MenuChoice c = choiceFor(r, it.item, static_cast<UInt32>(modifiers), info);
        Str255 text{};
        mcGetIndString(r, c.entry, text, 0);
        if (!r->appearanceOption) SetItemMark(menu, it.item, c.mark);
        // An empty string leaves the item's old text, and the item is disabled below whatever its
        // info bit says.
        if (text[0]) SetMenuItemText(menu, it.item, text);
        if ((info & it.bit) && text[0]) EnableMenuItem(menu, it.item);
        else DisableMenuItem(menu, it.item);
    }
    return kErrNone;
}

VYStatus EditGetMenuString(StdPlayerInstance* r, SInt32 modifiers, SInt16 item, StringPtr text) {
    r->menuModifiers = static_cast<UInt32>(modifiers);
    const SInt32 info = infoOf(r);
    const MenuChoice c = choiceFor(r, item, static_cast<UInt32>(modifiers), info);
    Str255 found{};
    mcGetIndString(r, c.entry, found, 0);
    // Copies a Pascal string, length byte included, so the caller's buffer may need 256 bytes.
    if (text) std::copy(found, found + found[0] + 1, text);
    const bool known = item == 1 || (item >= 3 && item <= 6);
    return (info & kMCInfoEditingEnabled) && !known ? kErrParam : kErrNone;
}
