// The standard parameter dialog's life: creation in a window of its own or embedded, the build over the
// description's copy, sub-panels, and the teardown at dismissal.
#include "effects/dialog/parameter_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/custom_controls.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/presets.h"
#include "effects/dialog/previews.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/walk_info_atoms.h"
#include "host/core/status.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// The rectangle starts zeroed, so when the lookup fills in nothing the callers measure an empty
// box at the origin, not stray stack contents.
Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}

// Moves an item vertically by dv, negative meaning up. Both edges shift by the same amount, so the
// height is kept, and going through SetItemRect takes the item's control along.
void OffsetItem(DialogRef dialog, SInt16 item, SInt16 dv) {
    Rect r = ItemBox(dialog, item);
    r.top = static_cast<SInt16>(r.top + dv);
    r.bottom = static_cast<SInt16>(r.bottom + dv);
    SetItemRect(dialog, item, &r);
}

// A selector the host doesn't know counts as a feature that is absent: the response is only looked
// at when the call succeeds.
bool GestaltBit0(OSType selector) {
    SInt32 response = 0;
    return Gestalt(selector, &response) == kErrNone && (response & 1) != 0;
}

// The tables hold no count of their own; it comes from the handle's byte size, so 6 bytes make 3
// entries. No table counts as 0 entries.
SInt16 TableCount(Handle table) {
    return table ? static_cast<SInt16>(GetHandleSize(table) / static_cast<Size>(sizeof(SInt16))) : 0;
}

// Makes room for one more entry at the end without giving it a value, so the caller must write it.
// The block may move, so a pointer into the table taken before the call must not be used after it.
VYStatus GrowTable(Handle table) {
    return VYSetHandleSize(table, GetHandleSize(table) + static_cast<Size>(sizeof(SInt16)));
}

// A sub-panel menu item: " " for an empty name, else "a" given the name as its text, so that menu
// metacharacters in names stay literal.
void AppendPanelName(VYMenuHandle menu, ConstStringPtr name) {
    static const uint8_t kBlank[] = {1, ' '};
    static const uint8_t kPlaceHolder[] = {1, 'a'};
    if (name[0] == 0) {
        AppendMenu(menu, kBlank);
        return;
    }
    AppendMenu(menu, kPlaceHolder);
    SetMenuItemText(menu, CountMenuItems(menu), name);
}

// Undoes a build, for a failed SetDialogValues as well as for the dismissal. Custom controls and
// the preset scroll bar go first, while the dialog's items still exist, and the description copy
// goes last. Pointers are cleared and nextMenuID is reset, so the record is left without
// references to what was released. The record itself is not freed here.
void DisposeBuild(VYParameterDialogRecord* r) {
    VYDisposeCustomControls(r);
    VYDisposePresetScrollBar(r);
    if (r->dialog) {
        const SInt16 count = CountDITL(r->dialog);
        // Items the build added are numbered above baseItemCount, so cutting the list back to that
        // count leaves the dialog's own items: with 5 of its own and 14 in all, the last 9 go.
        if (count > r->baseItemCount) ShortenDITL(r->dialog, static_cast<SInt16>(count - r->baseItemCount));
        // SetDialogValues may have lowered the top of the base item, so its first rectangle is put
        // back from area. An empty area means none was recorded, and the item is left alone.
        if (r->baseItem > 0 && r->baseItem <= CountDITL(r->dialog) && r->area.bottom > r->area.top)
            SetItemRect(r->dialog, static_cast<SInt16>(r->baseItem), &r->area);
    }
    // Menus made for this dialog take consecutive IDs from firstMenuID, with nextMenuID one past
    // the last. An ID without a menu is skipped, and each menu leaves the menu list before it is
    // disposed.
    for (SInt32 id = r->firstMenuID; id < r->nextMenuID; ++id) {
        VYMenuHandle menu = GetMenuHandle(static_cast<SInt16>(id));
        if (menu == nullptr) continue;
        DeleteMenu(static_cast<SInt16>(id));
        DisposeMenu(menu);
    }
    r->nextMenuID = r->firstMenuID;
    r->subPanelMenu = nullptr;
    DisposeHandle(r->subPanels);
    r->subPanels = nullptr;
    DisposeHandle(r->layoutHidden);
    r->layoutHidden = nullptr;
    // The bookkeeping is looked up by the description, so it has to be dropped while that
    // container still exists.
    VYParamForgetBookkeeping(r->description);
    VYDisposeAtomContainer(r->description);
    r->description = nullptr;
}

}  // namespace

void SetItemRect(DialogRef dialog, SInt16 item, const Rect* box) {
    // The host's move and size keeps a control with its item and a focused field's selection, which
    // is what both the themed and the plain forms need.
    SetDialogItemRect(dialog, item, box);
}

// Gives an item its drawing procedure and its enabled or disabled state. An item the dialog
// doesn't have is passed over silently. With themes, the two cases tested below get no procedure
// at all: the item's kind changes and the control draws it.
void SetUserItem(VYParameterDialogRecord* record, DialogRef dialog, SInt16 item, UserItemProcPtr proc,
                 bool disabled) {
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(dialog, item, &kind, &box, nullptr) != kErrNone) return;
    if (record->themed && (proc == nullptr || proc == ImageUserItem)) {
        // Themed, an image item is an image well control and no procedure a group box.
        const uint8_t themedKind = proc == nullptr ? kDialogItemGroupBox : kDialogItemImageWell;
        VYSetDialogItem(dialog, item, static_cast<uint8_t>(themedKind | (disabled ? kDialogItemDisabled : 0)), &box);
        return;
    }
    VYSetDialogItemUserProc(dialog, item, proc);
    // Only the disabled bit changes; the rest of the item's kind is written back as it was read.
    kind = static_cast<uint8_t>(disabled ? kind | kDialogItemDisabled : kind & ~kDialogItemDisabled);
    VYSetDialogItem(dialog, item, kind, &box);
}

// Closes the sub-panel whose items have just been added: its collected name becomes a menu item
// and the current item count becomes its table entry. An entry is thus the last item of its panel,
// and the panel starts after the previous entry. With 5 base items and entries 9 and 14, panel 0
// is items 6 to 9 and panel 1 is 10 to 14. During the build currentSubPanel is the index of the
// next entry to write. The last panel is closed by SetDialogValues.
VYStatus AddASubGroup(VYParameterDialogRecord* r, DialogRef dialog) {
    if (r->subPanels == nullptr) {
        r->subPanels = NewHandleClear(sizeof(SInt16));
        if (r->subPanels == nullptr) return kErrMemFull;
        r->currentSubPanel = 0;
        static const uint8_t kEmpty[] = {0};
        r->subPanelMenu = NewMenu(static_cast<SInt16>(r->nextMenuID++), kEmpty);
        if (r->subPanelMenu == nullptr) return kErrMemFull;
        // The menu has to be in the menu list, because DisposeBuild finds it again by its ID
        // through GetMenuHandle.
        InsertMenu(r->subPanelMenu, -1);
    } else if (const VYStatus err = GrowTable(r->subPanels)) {
        return err;
    }
    AppendPanelName(r->subPanelMenu, r->subPanelName);
    // The name is used up here, so that a following sub-panel without one doesn't inherit it.
    r->subPanelName[0] = 0;
    r->subPanelNameCount = 0;
    reinterpret_cast<SInt16*>(*r->subPanels)[r->currentSubPanel] = CountDITL(dialog);
    ++r->currentSubPanel;
    return kErrNone;
}

// Builds the dialog's contents in stages: items from the description, then the sub-panel menu and
// table, then the preset panel in front, then the values and the first selection. Once err is set,
// the later stages are skipped and DisposeBuild takes back what was made. The record stays
// allocated, and freeing it is left to the caller.
VYStatus SetDialogValues(DialogRef dialog, VYAtomContainer description, VYParameterDialogRecord* r) {
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    SetPortWindowPort(GetDialogWindow(dialog));
    r->firstTextItem = 0;
    r->lastHitItem = 0;
    if (r->firstMenuID == 0) r->firstMenuID = kVYParamDialogFirstMenuID;
    r->nextMenuID = r->firstMenuID;
    r->alignColumns = 0;
    r->groupFirstItem = 0;
    r->groupFlags = 0;
    r->appending = 1;
    // Must be read before anything is appended: item numbers above this count are what sub-panel
    // ranges, layoutHidden and DisposeBuild treat as built.
    r->baseItemCount = CountDITL(dialog);
    r->hasTextFields = r->hasPictureImages = r->hasAtomImages = 0;
    if (r->baseItem > 0 && r->baseItem <= r->baseItemCount) r->area = ItemBox(dialog, static_cast<SInt16>(r->baseItem));
    r->dragSupport = GestaltBit0(FourCC("drag"));
    r->themed = GestaltBit0(FourCC("appr"));
    // Themed, every item has a control, so that a group's items go into its group box and the preset
    // panel's scroll bar into the anchor item's pane.
    if (r->themed) VYSetDialogControlHierarchy(dialog, true);
    r->dialog = dialog;
    VYParamRegisterDialogRecord(r);
    r->lowestBottom = r->area.top;

    std::unordered_map<std::string, SInt16> widths;
    // The map lives on this function's stack, so the record may point at it only during the walk;
    // the pointer is cleared as soon as the last group is closed.
    r->textWidths = &widths;
    // The build works on its own copy, so the atoms removed below stay in the caller's
    // description.
    VYStatus err = VYCopyAtom(description, kParentAtomIsContainer, &r->description);
    // The custom-control words are the dialog's own (each holds a control's record): those a
    // description brings are dropped, never taken for controls.
    while (err == kErrNone) {
        // Index 1 is asked for each time because a removal moves the next atom into first place. A
        // failed removal ends the loop, which would otherwise find the same atom forever.
        const VYAtom brought = VYFindChildByIndex(r->description, kParentAtomIsContainer, kVYParamDialogCustomAtom, 1, nullptr);
        if (!brought || VYRemoveAtom(r->description, brought) != kErrNone) break;
    }
    if (err == kErrNone) VYParamIndexBookkeeping(r->description);
    if (err == kErrNone && (r->baseItem <= 0 || r->baseItem > r->baseItemCount)) err = kErrParam;
    if (err == kErrNone) err = WalkInfoAtoms(dialog, r->values, r->description, kParentAtomIsContainer, AddDialogItem, r);
    if (err == kErrNone) err = ProcessGroupEnd(dialog, r, true);
    // Read before the pop-up's items are appended, so that the last sub-panel's range ends at the
    // last parameter item and leaves the pop-up out.
    r->lastItem = CountDITL(dialog);
    r->textWidths = nullptr;

    if (err == kErrNone && r->subPanels != nullptr) {
        err = GrowTable(r->subPanels);
        if (err == kErrNone) {
            AppendPanelName(r->subPanelMenu, r->subPanelName);
            // The grown entry is the end of the last sub-panel, which no AddASubGroup call has
            // closed.
            reinterpret_cast<SInt16*>(*r->subPanels)[r->currentSubPanel] = r->lastItem;
            SInt16 ignored = 0;
            err = AppendADITL(dialog, r, kVYParamItemsPopUp, &ignored);
        }
        Rect base = ItemBox(dialog, static_cast<SInt16>(r->baseItem));
        // The base item shrinks to the space under the lowest built item. The full rectangle stays
        // in area.
        base.top = static_cast<SInt16>(r->lowestBottom);
        SetItemRect(dialog, static_cast<SInt16>(r->baseItem), &base);
        // Unnamed sub-panels take the first text among their items, else their number.
        const SInt16 panels = TableCount(r->subPanels);
        const auto* table = reinterpret_cast<const SInt16*>(*r->subPanels);
        for (SInt16 p = 0; p < panels && p < CountMenuItems(r->subPanelMenu); ++p) {
            Str255 text;
            GetMenuItemText(r->subPanelMenu, static_cast<SInt16>(p + 1), text);
            // This is the single blank AppendPanelName writes for an empty name; a sub-panel
            // actually named with one space is therefore renamed too.
            if (!(text[0] == 1 && text[1] == ' ')) continue;
            const SInt16 first = static_cast<SInt16>(p == 0 ? r->baseItemCount + 1 : table[p - 1] + 1);
            Str255 found{};
            for (SInt16 i = first; i <= table[p] && found[0] == 0; ++i)
                GetItemText(dialog, i, found);
            // The number counts from zero, so a third sub-panel without any text is called 2.
            if (found[0] == 0) {
                char digits[16];
                const int n = std::snprintf(digits, sizeof digits, "%d", p);
                found[0] = static_cast<uint8_t>(n);
                std::memcpy(found + 1, digits, static_cast<size_t>(n));
            }
            SetMenuItemText(r->subPanelMenu, static_cast<SInt16>(p + 1), found);
        }
        r->currentSubPanel = -1;
    }
    // If the copy could not be made, the caller's description is counted instead.
    r->presetCount = VYCountParamPresets(r->description ? r->description : description);
    r->currentSubPanel = -1;
    if (err == kErrNone && r->presetCount > 0) {
        // The presets are the first sub-panel: an empty range of items, over which the panel is drawn.
        bool made = false;
        // Without sub-panels there is no menu yet, so one is made with two entries: the presets,
        // and a second one for all the ordinary items. An existing menu only gets the presets
        // entry in front.
        if (r->subPanelMenu == nullptr) {
            static const uint8_t kEmpty[] = {0};
            r->subPanelMenu = NewMenu(static_cast<SInt16>(r->nextMenuID++), kEmpty);
            if (r->subPanelMenu == nullptr) err = kErrMemFull;
            else InsertMenu(r->subPanelMenu, -1);
            made = true;
        }
        if (err == kErrNone) {
            Str255 presets{}, rest{};
            VYParamLabelString(kVYParamStringPresets, presets);
            VYParamLabelString(kVYParamStringPresetLine, rest);
            VYInsertMenuItemText(r->subPanelMenu, presets, 0, kMenuItemAttrIgnoreMeta, 0);
            if (made) VYInsertMenuItemText(r->subPanelMenu, rest, 1, kMenuItemAttrIgnoreMeta, 0);
            if (r->subPanels == nullptr) {
                r->subPanels = NewHandleClear(2 * sizeof(SInt16));
                if (r->subPanels == nullptr) err = kErrMemFull;
                else reinterpret_cast<SInt16*>(*r->subPanels)[1] = r->lastItem;
            } else if ((err = GrowTable(r->subPanels)) == kErrNone) {
                auto* table = reinterpret_cast<SInt16*>(*r->subPanels);
                const SInt16 n = TableCount(r->subPanels);
                // Entries move up by one to free the first place, starting at the end so that none
                // is overwritten before it is copied. With 5 base items, 9 and 14 become 5, 9 and
                // 14; panel 0 then runs from item 6 to item 5, which is empty.
                for (SInt16 i = static_cast<SInt16>(n - 1); i > 0; --i) table[i] = table[i - 1];
            }
            if (err == kErrNone) reinterpret_cast<SInt16*>(*r->subPanels)[0] = r->baseItemCount;
            r->presetPanel = 1;
        }
    }

    if (err == kErrNone) {
        // The items the layout hid stay hidden whichever sub-panel shows.
        const SInt16 count = static_cast<SInt16>(std::max(0, r->lastItem - r->baseItemCount));
        r->layoutHidden = NewHandleClear(count);
        if (r->layoutHidden == nullptr) err = kErrMemFull;
        for (SInt16 i = 0; err == kErrNone && i < count; ++i)
            (*r->layoutHidden)[i] = VYIsDialogItemHidden(dialog, static_cast<SInt16>(r->baseItemCount + 1 + i)) ? 1 : 0;
    }
    if (err == kErrNone) {
        // Every value shown, then every item processed once so that the enable states follow the values.
        // A parameter whose value the container lacks keeps the item as it was built.
        r->appliedPreset = 0;
        err = WalkInfoAtoms(dialog, r->values, r->description, kParentAtomIsContainer,
                            [](DialogRef dl, VYAtomContainer v, VYAtomContainer d, VYAtom parent, VYAtom type,
                               VYAtomID id, void* rec) -> VYStatus {
                                // kErrParam is taken as a missing value and must not fail the
                                // whole dialog; other errors are passed on.
                                const VYStatus e = DialogSetValue(dl, v, d, parent, type, id, rec);
                                return e == kErrParam ? kErrNone : e;
                            },
                            r);
        if (err == kErrNone) err = ProcessAllItems(dialog, r);
        // No sub-panel is current yet, so selecting the first one is a change from none.
        r->currentSubPanel = -1;
        if (err == kErrNone) SelectSubGroup(dialog, r, 0);
        if (err == kErrNone && r->presetCount > 0) DetermineSelectedPreset(r);
    }

    if (err == kErrNone && r->ownWindow) {
        uint8_t kind = 0;
        // The kind must match exactly, so a disabled text field, which carries an extra bit, is
        // not selected. In that case firstTextItem is cleared. A dialog embedded in someone else's
        // window skips this step and keeps its selection.
        if (r->firstTextItem != 0 && VYGetDialogItem(dialog, r->firstTextItem, &kind, nullptr, nullptr) == kErrNone &&
            kind == kDialogItemEditText)
            SelectDialogItemText(dialog, r->firstTextItem, 0, 32767);
        else
            r->firstTextItem = 0;
    }
    if (err != kErrNone) DisposeBuild(r);
    SetPort(savedPort);
    return err;
}

// Creates the record, builds the dialog and hands the record over through created, which is null
// after a failure. The owner's resource file is opened first and stays current until the end, when
// the previous one is restored. The record keeps the values container itself, not a copy, and
// dismissal writes into it, so it has to outlive the dialog.
VYStatus GenericEffectCreateStandardParameterDialog(const VYParamDialogOwner& owner, VYAtomContainer description,
                                                    VYAtomContainer values, UInt32 options, DialogRef existing,
                                                    SInt16 userItem, VYParameterDialog* created) {
    const SInt16 previousFile = CurResFile();
    const SInt16 file = OpenComponentResFile(owner.self);
    // An open that returns 0 has no error code of its own, so it is reported as kErrResFNotFound.
    if (file <= 0) return file < 0 ? file : kErrResFNotFound;
    VYStatus err = kErrNone;
    VYParameterDialogRecord* r = nullptr;
    DialogRef dialog = nullptr;
    if (created == nullptr || description == nullptr) err = kErrParam;
    if (err == kErrNone) {
        r = reinterpret_cast<VYParameterDialogRecord*>(NewPtrClear(sizeof(VYParameterDialogRecord)));
        if (r == nullptr) err = kErrMemFull;
    }
    if (err == kErrNone) {
        // Holding the Option key while the dialog is created shows the optional parameters even if
        // the caller didn't ask for them.
        if (vyGetModKeys() & kVYModOption) options |= kVYParamDialogShowOptional;
        r->options = options;
        r->resourceFile = file;
        if (existing == nullptr) {
            r->okItem = kVYParamDialogOK;
            r->cancelItem = kVYParamDialogCancel;
            r->baseItem = kVYParamDialogArea;
            r->previewItem = kVYParamDialogPreview;
            r->ownWindow = 1;
            dialog = VYGetNewDialog(kVYParamDialogID, nullptr, reinterpret_cast<WindowRef>(-1),
                                    static_cast<SInt16>(kVYParamDialogCreationFlags));
            if (dialog == nullptr) {
                err = kErrParam;
            } else {
                Str255 title;
                if (VYReadParamName(description, title) == kErrNone) SetWTitle(GetDialogWindow(dialog), title);
            }
        } else {
            // An embedded dialog has no OK item set here, and dismissal stores values only when
            // okItem is set. The window's refCon belongs to its owner and is saved, because it
            // carries the record during the build.
            dialog = existing;
            r->baseItem = userItem;
            r->previousRefCon = GetWRefCon(GetDialogWindow(dialog));
        }
    }
    if (err == kErrNone) {
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(r));
        r->values = values;
        r->effect = owner.target;
        r->baseInstance = owner.self;
        r->propertyComponent = owner.propertyComponent;
        r->propertyClass = owner.propertyClass;
        // Has to come before SetDialogValues, whose walk shows the values found in this container.
        if (values) DefaultMissingItems(dialog, description, values);  // its status is not the dialog's
        err = SetDialogValues(dialog, description, r);
    }
    if (err == kErrNone && r->ownWindow) {
        const Rect base = ItemBox(dialog, static_cast<SInt16>(r->baseItem));
        const Rect preview = ItemBox(dialog, r->previewItem);
        // The unused height at the bottom of the area, under both the items and the preview. For
        // an area from 20 to 300, a base top of 220 and a preview from 20 to 70, it is 300 - 220 =
        // 80, so the buttons move up and the window shrinks by 80.
        const SInt16 spare = static_cast<SInt16>(base.bottom - std::max(base.top, preview.bottom));
        if (spare > 0) {
            OffsetItem(dialog, r->okItem, static_cast<SInt16>(-spare));
            OffsetItem(dialog, r->cancelItem, static_cast<SInt16>(-spare));
            const SInt16 areaHeight = static_cast<SInt16>(r->area.bottom - r->area.top);
            const SInt16 previewHeight = static_cast<SInt16>(preview.bottom - preview.top);
            // Centres a preview that starts at the area's top in the shortened area. With the same
            // numbers the shift is (280 - 80) / 2 - 25 = 75, putting the preview at 95 to 145,
            // around the middle (120) of 20 to 220.
            OffsetItem(dialog, r->previewItem, static_cast<SInt16>((areaHeight - spare) / 2 - previewHeight / 2));
            Rect content{};
            GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &content);
            SizeWindow(GetDialogWindow(dialog), static_cast<SInt16>(content.right - content.left),
                       static_cast<SInt16>(content.bottom - content.top - spare), false);
        }
        ShowWindow(GetDialogWindow(dialog));
    }
    // Put back on failure too, and before the record is freed, so that the window never keeps a
    // pointer to a released record. For an own window the saved value is 0.
    if (dialog != nullptr) SetWRefCon(GetDialogWindow(dialog), r ? r->previousRefCon : 0);
    if (err == kErrNone) VYParamInstallDragHandlers(r);
    if (err != kErrNone) {
        // SetDialogValues has already undone its build, so only the registration, the window and
        // the record are left. The record is unregistered before it is freed, so that a lookup by
        // dialog can't return it. An embedding window stays open.
        VYParamForgetDialogRecord(r);
        if (r && r->ownWindow && dialog) VYCloseDialog(dialog);
        DisposePtr(reinterpret_cast<Ptr>(r));
        r = nullptr;
    } else {
        r->focusItem = GetDialogKeyboardFocusItem(dialog);
        r->lastFocusItem = r->focusItem;
    }
    if (created) *created = r;
    CloseComponentResFile(file);
    UseResFile(previousFile);
    return err;
}

// Ends the dialog and frees the record, so the caller's pointer is invalid afterwards. The result
// is that of storing the values; a failure there doesn't stop the teardown. A resource file that
// won't open doesn't stop it either.
VYStatus GenericEffectDismissStandardParameterDialog(const VYParamDialogOwner& owner, VYParameterDialog r) {
    if (r == nullptr) return kErrParam;
    const SInt16 previousFile = CurResFile();
    const SInt16 file = OpenComponentResFile(owner.self);
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    DialogRef dialog = r->dialog;
    if (dialog) {
        SetPortWindowPort(GetDialogWindow(dialog));
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(r));
    }
    VYStatus result = kErrNone;
    // Values are stored only if OK was the last item hit, and before the teardown, which removes
    // the items they are read from.
    if (dialog && r->okItem != 0 && r->lastHitItem == r->okItem && r->values)
        result = GetDialogValues(dialog, r, r->values);
    DoneWithHelperDialog(dialog, r);
    VYParamForgetDialogRecord(r);
    if (dialog) {
        SetWRefCon(GetDialogWindow(dialog), r->previousRefCon);
        if (r->ownWindow) VYCloseDialog(dialog);
    }
    DisposePtr(reinterpret_cast<Ptr>(r));
    SetPort(savedPort);
    if (file > 0) CloseComponentResFile(file);
    UseResFile(previousFile);
    return result;
}

// Takes down everything the record holds but not the record, which the caller still has to
// unregister and free.
void DoneWithHelperDialog(DialogRef dialog, VYParameterDialogRecord* r) {
    if (r == nullptr) return;
    // Each item torn down: whatever the disable rules disabled is enabled again (replaced texts come back).
    if (dialog && r->description) TearDownAllItems(dialog, r);
    // The handlers carry the record as their refCon, so they must be gone before the caller frees
    // it.
    VYParamRemoveDragHandlers(r);
    VYDiscardPreview(r);
    for (Handle& picture : r->previewPictures) picture = nullptr;  // the application's
    DisposeBuild(r);
}
