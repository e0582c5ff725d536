// The items of the standard compression dialog and of the capture panel that shares them: the compressor
// list and its pop-up, the depth pop-up with the compressor's capability marks, the quality slider, the
// sequence items, the compressor's own items embedded in the dialog, the item layout operations and the
// user items' drawing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compression/image/dialog/std_dialog_internal.h"
#include "compression/image/legacy_codecs.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/memory/memory.h"

namespace stdimage {

// Trusts the header only as far as the handle's size allows: a count of 5 in a handle with room
// for 3 entries gives 3, and a negative count gives 0. A null or too short handle counts as empty,
// so loops over it simply do not run.
int32_t CodecListCount(Handle list) {
    if (!list || !*list || GetHandleSize(list) < static_cast<Size>(sizeof(SCCodecListHeader))) return 0;
    SCCodecListHeader h;
    std::memcpy(&h, *list, sizeof h);
    const auto room = (GetHandleSize(list) - static_cast<Size>(sizeof h)) / static_cast<Size>(sizeof(SCCodecEntry));
    return std::clamp<int32_t>(h.count, 0, static_cast<int32_t>(room));
}

// Null for any index outside the list, -1 included. The pointer goes straight into a relocatable
// handle, so do not keep it across a call that resizes the list or may move memory.
SCCodecEntry* CodecListEntry(Handle list, int32_t index) {
    if (index < 0 || index >= CodecListCount(list)) return nullptr;
    return reinterpret_cast<SCCodecEntry*>(*list + sizeof(SCCodecListHeader)) + index;
}

namespace dialog {

namespace {

constexpr OSType kCodecOptionsResource = FourCC("ccop");
constexpr OSType kComponentListAtom = FourCC("comp");
constexpr UInt32 kMissingComponentFlag = 0x20000000;  // components the host marks missing
constexpr int16_t kMoveOutOfView = -8000;
// These four are tested against an entry's compressFlags when BuildColorsMenu works out which
// sequence items the compressor can use.
constexpr uint32_t kTemporalCompression = 0x400;
constexpr uint32_t kCanReorderFrames = 0x80000;
constexpr uint32_t kCanMultiPass = 0x100000;
constexpr uint32_t kCanLimitDataRate = 0x800000;
// These two belong to the word OptionsWord reads from the compressor's own resource, not to its
// codec info.
constexpr uint32_t kOptionNoSlider = 0x1;
constexpr uint32_t kOptionDataRateLimits = 0x8;
// Bounds the string list scan in AdjustFramesMenu, which normally stops at the first empty string.
constexpr int kMostFrameRateEntries = 64;

// Zero subtype and manufacturer match any component. The flags are 0 and the mask holds just the
// missing bit, so the search demands that this bit be clear.
ComponentDescription AllCompressors() {
    return {kImageCompressorComponentType, 0, 0, 0, kMissingComponentFlag};
}

// The box starts as zeros, which Empty() treats as empty.
Rect ItemBox(DialogRef d, int16_t item) {
    Rect r{};
    VYGetDialogItem(d, item, nullptr, &r, nullptr);
    return r;
}

// Reads the kind first and writes it back, so that moving an item does not change its type or its
// disabled bit.
void SetItemBox(DialogRef d, int16_t item, const Rect& r) {
    uint8_t kind = 0;
    if (VYGetDialogItem(d, item, &kind, nullptr, nullptr) == kErrNone) VYSetDialogItem(d, item, kind, &r);
}

void MoveItem(DialogRef d, int16_t item, int dh, int dv) {
    Rect r = ItemBox(d, item);
    r.left = static_cast<int16_t>(r.left + dh);
    r.right = static_cast<int16_t>(r.right + dh);
    r.top = static_cast<int16_t>(r.top + dv);
    r.bottom = static_cast<int16_t>(r.bottom + dv);
    SetItemBox(d, item, r);
}

bool Empty(const Rect& r) {
    return r.bottom <= r.top || r.right <= r.left;
}

void SetText(DialogRef d, int16_t item, const char* text) {
    Str255 s;
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    s[0] = static_cast<uint8_t>(n);
    std::memcpy(s + 1, text, n);
    vySetItemText(d, item, s);
}

// 32000 lies beyond the 255 characters a field's text can hold here, so the selection reaches the
// end.
void SelectAll(DialogRef d, int16_t item) {
    SelectDialogItemText(d, item, 0, 32000);
}

// Relies on the refCon that StdCGetCompressionExtended puts on the window. The drawing procedures
// that use it check for null before reading g.
StdCGlobals* RecordOf(DialogRef d) {
    return reinterpret_cast<StdCGlobals*>(GetWRefCon(GetDialogWindow(d)));
}

// A null or empty list means no restriction, not that nothing is offered. Types are stored as
// 4-byte big-endian values, and leftover bytes after the last whole one are ignored.
bool TypeOffered(Handle types, OSType subtype) {
    const Size n = types && *types ? GetHandleSize(types) / 4 : 0;
    if (n == 0) return true;
    for (Size i = 0; i < n; ++i)
        if (LoadBE32(reinterpret_cast<const uint8_t*>(*types) + 4 * i) == subtype) return true;
    return false;
}

// Tells whether some other installed compressor has the same type. BuildCodecList needs this to
// pick a name: the type's name would appear twice in the menu, so such compressors go by their
// component names.
bool SubtypeShared(Component component, OSType subtype) {
    const ComponentDescription looking = AllCompressors();
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (c != component && GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone &&
            d.componentSubType == subtype)
            return true;
    }
    return false;
}

// A missing resource and one shorter than 4 bytes both read as 0, meaning no special options. The
// handle belongs to this function once it is returned and is disposed here.
uint32_t OptionsWord(Component component) {
    Handle r = nullptr;
    if (GetComponentPublicResource(component, kCodecOptionsResource, 1, &r) != kErrNone || !r) return 0;
    const uint32_t word = GetHandleSize(r) >= 4 ? LoadBE32(reinterpret_cast<const uint8_t*>(*r)) : 0;
    DisposeHandle(r);
    return word;
}

// A length-prefixed name of at most 31 characters from a text of `available` bytes.
void CopyName(uint8_t name[32], const uint8_t* source, size_t available) {
    std::memset(name, 0, 32);
    if (available == 0) return;
    size_t n = std::min<size_t>(source[0], 31);
    // The length byte may claim more than the source holds: with 10 bytes available and a claim of
    // 20, only the 9 that follow the length byte are copied.
    n = std::min(n, available - 1);
    name[0] = static_cast<uint8_t>(n);
    std::memcpy(name + 1, source + 1, n);
}

// Grows the handle by one entry, fills it and only then raises the count, so a failed resize
// leaves the list as it was. The entry is copied bytewise together with its settings pointer,
// which makes the list its owner.
VYStatus AppendEntry(Handle list, const SCCodecEntry& e) {
    const int32_t count = CodecListCount(list);
    SetHandleSize(list, static_cast<Size>(sizeof(SCCodecListHeader) + (count + 1) * sizeof(SCCodecEntry)));
    if (VYStatus err = MemError()) return err;
    std::memcpy(*list + sizeof(SCCodecListHeader) + count * sizeof(SCCodecEntry), &e, sizeof e);
    const SCCodecListHeader h{count + 1, 0};
    std::memcpy(*list, &h, sizeof h);
    return kErrNone;
}

// Step 2 of the installation: the compressors offered.
VYStatus BuildCodecList(StdCGlobals* g) {
    // Starts with a cleared header alone, which is a valid list of zero entries. The list stays
    // local until the end and reaches g->codecList only on success, so each error path disposes it
    // here.
    Handle list = NewHandleClear(sizeof(SCCodecListHeader));
    if (!list) return MemError() ? MemError() : kErrMemFull;
    // A panel offers the types of the user's video compressors the grabber keeps.
    Handle offered = g->codecTypeList, userList = nullptr;
    if (g->channel) {
        if (VYStatus err = SGGetUserVideoCompressorList(g->channel, &userList)) {
            DisposeHandle(list);
            return err;
        }
        // codecTypeList stays with g, while the grabber's list is disposed below; userList keeps
        // the two apart, and is null for the dialog.
        offered = userList;
    }
    const ComponentDescription looking = AllCompressors();
    Handle container = nullptr;
    VYStatus err = GetComponentPublicResourceList(kCodecInfoResourceType, kCodecInfoPublicResourceID, 0, &looking,
                                                  doGetCodecInfo, nullptr, &container);
    if (err != kErrNone) {
        DisposeHandle(userList);
        DisposeHandle(list);
        return err;
    }
    const bool legacy = StdCmp_AreLegacyCodecsEnabled();
    Handle name = NewHandle(0);
    const int16_t count = VYCountChildrenOfType(container, kParentAtomIsContainer, kComponentListAtom);
    // Atom indexes start at 1. A compressor that lacks some piece of information is skipped with
    // continue; only a failed append ends the loop with an error.
    for (int16_t i = 1; i <= count && err == kErrNone; ++i) {
        VYAtomID id = 0;
        const VYAtom atom = VYFindChildByIndex(container, kParentAtomIsContainer, kComponentListAtom, i, &id);
        if (!atom) continue;
        // The atom's ID is itself the component reference, so it is widened without sign extension
        // before the cast.
        const auto component = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
        ComponentDescription d{};
        if (GetComponentInfo(component, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        if (!legacy && StdCmp_IsLegacyCodecToFilter(g->self, component, kImageCompressorComponentType)) continue;
        if (!TypeOffered(offered, d.componentSubType)) continue;
        const bool shared = SubtypeShared(component, d.componentSubType);
        const VYAtom infoAtom = VYFindChildByID(container, atom, kCodecInfoResourceType, kCodecInfoPublicResourceID,
                                                nullptr);
        CodecInfo info{};
        if (!infoAtom ||
            VYCopyAtomDataToPtr(container, infoAtom, false, sizeof info.bytes, info.bytes, nullptr) != kErrNone)
            continue;
        SCCodecEntry e{};
        e.codec = reinterpret_cast<CodecComponent>(component);
        e.codecType = d.componentSubType;
        e.formatFlags = LoadBE32(info.bytes + kCodecInfoFormatFlags);
        e.compressFlags = LoadBE32(info.bytes + kCodecInfoCompressFlags);
        e.manufacturer = d.componentManufacturer;
        e.options = OptionsWord(component);
        // A type with one compressor shows the type name from its codec info; a shared type shows
        // the component's own name, and an entry for which that cannot be read is left out.
        if (!shared) {
            CopyName(e.name, info.bytes + kCodecInfoTypeName, 32);
        } else {
            if (!name) continue;
            SetHandleSize(name, 0);
            if (GetComponentInfo(component, nullptr, name, nullptr, nullptr) != kErrNone || GetHandleSize(name) < 1)
                continue;
            CopyName(e.name, reinterpret_cast<const uint8_t*>(*name), static_cast<size_t>(GetHandleSize(name)));
        }
        err = AppendEntry(list, e);
    }
    DisposeHandle(name);
    DisposeHandle(userList);
    VYDisposeAtomContainer(container);
    if (err != kErrNone) {
        DisposeHandle(list);
        return err;
    }
    g->codecList = list;
    return kErrNone;
}

// Step 3: the stored codec settings go to the entry of their compressor.
void GiveCodecSettings(StdCGlobals* g) {
    // Runs after BuildCodecList and before the specials and the sort. That is fine for the handle,
    // since sorting swaps whole entries and the settings travel with theirs.
    SCSpatialSettings spatial{};
    Handle settings = nullptr;
    if (SCGetInfo(g->self, kSCSpatialSettingsType, &spatial) != kErrNone) return;
    // From here the handle is this function's to place: it ends up in exactly one entry or is
    // disposed at the bottom.
    if (SCGetInfo(g->self, kSCCodecSettingsType, &settings) != kErrNone || !settings) return;
    OSType manufacturer = 0;
    if (SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer) != kErrNone) manufacturer = 0;
    bool known = false;
    for (int32_t i = 0; i < CodecListCount(g->codecList); ++i) {
        const SCCodecEntry* e = CodecListEntry(g->codecList, i);
        if (e->codecType == spatial.codecType && e->manufacturer == manufacturer) known = true;
    }
    // If no listed compressor has both the stored type and maker, the maker is dropped and the
    // first entry of that type takes the settings. With the maker present, entries of the same
    // type from others are passed over.
    if (!known) manufacturer = 0;
    for (int32_t i = 0; i < CodecListCount(g->codecList); ++i) {
        SCCodecEntry* e = CodecListEntry(g->codecList, i);
        if (e->codecType == spatial.codecType && (manufacturer == 0 || e->manufacturer == manufacturer)) {
            DisposeHandle(e->settings);
            e->settings = settings;
            return;
        }
    }
    DisposeHandle(settings);
}

void AppendSpecials(StdCGlobals* g) {
    for (int32_t i = 0; i < CodecListCount(g->specialList); ++i) {
        SCCodecEntry e = *CodecListEntry(g->specialList, i);
        // The special list keeps its handle and the copy gets none, because StdCRemove disposes
        // the settings of both lists.
        e.settings = nullptr;
        AppendEntry(g->codecList, e);
    }
}

// Adjacent exchanges by name, case-insensitive, until a pass changes nothing: equal names keep their order.
void SortCodecList(StdCGlobals* g) {
    const int32_t count = CodecListCount(g->codecList);
    for (bool swapped = count > 1; swapped;) {
        swapped = false;
        // Entries are fetched anew at each step and swapped whole. Only a strictly greater name is
        // exchanged, so equal names cannot trade places forever and the loop ends.
        for (int32_t i = 0; i + 1 < count; ++i) {
            SCCodecEntry* a = CodecListEntry(g->codecList, i);
            SCCodecEntry* b = CodecListEntry(g->codecList, i + 1);
            if (RelString(a->name, b->name, false, true) > 0) {
                std::swap(*a, *b);
                swapped = true;
            }
        }
    }
}

// The pop-up of item n with its menu: the control's menu identifier (kept in *menuID), the menu from the
// menu list, or from the resources when it is not there yet. -1 without the menu.
VYStatus AttachPopup(StdCGlobals* g, int16_t n, VYControlHandle* popup, VYMenuHandle* menu, int32_t* menuID) {
    *popup = ItemControl(g->dialog, At(g, n));
    if (!*popup) return kErrSCNoImage;
    // The number is asked of the control just once; later installations reuse the stored one, and
    // StdCRemove deletes the menu from the menu list by it.
    if (*menuID == 0) *menuID = GetControlPopupMenuID(*popup);
    VYMenuHandle m = GetMenuHandle(static_cast<SInt16>(*menuID));
    if (!m) {
        m = GetMenu(static_cast<SInt16>(*menuID));
        if (!m) return kErrSCNoImage;
        InsertMenu(m, -1);
    }
    *menu = m;
    SetControlPopupMenuHandle(*popup, m);
    return kErrNone;
}

void AppendMenuName(VYMenuHandle menu, ConstStringPtr name) {
    // AppendMenu reads characters such as ; ( and / as instructions. Adding a blank item and then
    // setting its text shows a compressor's name literally and keeps it one item.
    const unsigned char placeholder[] = {1, ' '};
    AppendMenu(menu, placeholder);
    SetMenuItemText(menu, CountMenuItems(menu), name);
}

bool HasFocus(DialogRef d, int16_t item) {
    return GetDialogKeyboardFocusItem(d) == item;
}

void DecimalText(Fixed value, Str255 text) {
    stdCFixedToString(value, text);
}

}  // namespace

// ---- Item helpers ----

VYControlHandle ItemControl(DialogRef dialog, int16_t item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

// Keeps two states together: the disabled bit in the item's kind and, where the item has a
// control, its highlighting, with 255 for inactive. A user item has only the bit, which
// DrawGrayishText looks at when it draws, so the caller must redraw such labels itself.
void EnableItem(DialogRef dialog, int16_t item, bool enabled) {
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    kind = static_cast<uint8_t>(enabled ? kind & ~kDialogItemDisabled : kind | kDialogItemDisabled);
    VYSetDialogItem(dialog, item, kind, nullptr);
    if (VYControlHandle c = ItemControl(dialog, item)) HiliteControl(c, enabled ? 0 : 255);
}

// Hidden items are told by a left edge beyond kVYHiddenItemEdge. The real OK and Cancel, moved far
// to the left by CommonInstall, therefore still count as shown.
bool IsItemShown(DialogRef dialog, int16_t item) {
    return ItemBox(dialog, item).left <= kVYHiddenItemEdge;
}

SCCodecEntry* SelectedEntry(StdCGlobals* g) {
    return CodecListEntry(g->codecList, SelectedEntryIndex(g));
}

// Menu items count from 1 and the list from 0. This holds only while the menu is in list order, so
// rebuild it with BuildMethodsMenu after a change to the list. Without a pop-up the result is -1,
// which CodecListEntry turns into null.
int32_t SelectedEntryIndex(StdCGlobals* g) {
    return g->compressorPopup ? GetControlValue(g->compressorPopup) - 1 : -1;
}

// Does nothing in a panel. In the dialog it frees the compressed preview with its world and
// description, clears the pointers, and only then redraws the test image, so the drawing cannot
// reach freed data.
void DiscardPreview(StdCGlobals* g) {
    if (g->channel) return;
    if (g->previewWorld) {
        DisposeGWorld(g->previewWorld);
        g->previewWorld = nullptr;
    }
    g->previewReady = 0;
    DisposeHandle(reinterpret_cast<Handle>(g->previewDescription));
    g->previewDescription = nullptr;
    DisposeHandle(g->previewData);
    g->previewData = nullptr;
    if (g->dialog) {
        CGrafPtr saved = nullptr;
        GetPort(&saved);
        SetPortWindowPort(GetDialogWindow(g->dialog));
        DrawTestImage(g);
        SetPort(saved);
    }
}

void DialogString(StdCGlobals* g, int16_t index, Str255 text) {
    GetComponentIndString(g->self, text, kDialogStrings, index);
}

// ---- Layout operations ----

void RemoveItemFromDialog(DialogRef dialog, int16_t base, int16_t n, bool resize) {
    const auto item = static_cast<int16_t>(base + n);
    // Taken before the item is hidden, because hiding moves its box.
    const Rect removed = ItemBox(dialog, item);
    if (CountDITL(dialog) < item) return;
    int shift = removed.bottom - removed.top;
    if (resize) {
        // When the window shrinks, the blank space above the item goes too. If the item spans
        // 100-160 and the nearest visible one above ends at 90, the shift is 70 rather than 60.
        // Hidden and empty items are left out, as they would give a false lower edge.
        int lowest = 0;
        for (int16_t k = 1; k <= CountDITL(dialog); ++k) {
            const Rect r = ItemBox(dialog, k);
            if (k == item || Empty(r) || r.right >= kVYHiddenItemEdge || r.left > kVYHiddenItemEdge) continue;
            if (r.bottom <= removed.top) lowest = std::max<int>(lowest, r.bottom);
        }
        shift = removed.bottom - lowest;
    }
    HideDialogItem(dialog, item);
    for (int16_t k = static_cast<int16_t>(base + 1); k <= CountDITL(dialog); ++k) {
        if (k == item) continue;
        Rect r = ItemBox(dialog, k);
        if (Empty(r)) continue;
        // Items wholly below move up, and a frame reaching past the item on both sides gets
        // shorter. Items lying inside the removed box are not moved, so callers hide those
        // themselves, as CommonInstall does after removing a frame.
        if (r.top >= removed.bottom) {
            r.top = static_cast<int16_t>(r.top - shift);
            r.bottom = static_cast<int16_t>(r.bottom - shift);
            SetItemBox(dialog, k, r);
        } else if (r.top < removed.top && r.bottom > removed.bottom) {
            r.bottom = static_cast<int16_t>(r.bottom - shift);
            SetItemBox(dialog, k, r);
        }
    }
    if (resize) {
        Rect content{};
        GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &content);
        SizeWindow(GetDialogWindow(dialog), static_cast<SInt16>(content.right - content.left),
                   static_cast<SInt16>(std::max(0, content.bottom - content.top - shift)), false);
    }
}

// Hides or shows an item and moves the listed ones into or out of its place. list[0] must be the
// topmost follower, because its distance to the item sets the move for all of them. All numbers
// are relative to base.
void SlideItems(DialogRef dialog, int16_t base, int16_t n, bool hide, int16_t count, const int16_t* list) {
    const auto item = static_cast<int16_t>(base + n);
    if (CountDITL(dialog) < item || count < 1) return;
    // Already in the wanted state: moving the followers a second time would push them out of
    // place, so repeated calls end here.
    if (!IsItemShown(dialog, item) == hide) return;
    Rect old = ItemBox(dialog, item);
    if (hide) {
        InvalWindowRect(GetDialogWindow(dialog), &old);
        HideDialogItem(dialog, item);
    } else {
        ShowDialogItem(dialog, item);
    }
    const Rect shown = ItemBox(dialog, item);
    const Rect first = ItemBox(dialog, static_cast<int16_t>(base + list[0]));
    // Example: the item is at 50 and the first follower at 80. Hiding gives -30, so the follower
    // goes to 50 and the hidden item's own top becomes 80. Showing gives 80 - 50 = 30 and puts
    // both back where they were.
    const int offset = (hide ? old.top : shown.top) - first.top;
    for (int16_t k = 0; k < count; ++k) {
        const auto listed = static_cast<int16_t>(base + list[k]);
        Rect r = ItemBox(dialog, listed);
        InvalWindowRect(GetDialogWindow(dialog), &r);
        r.top = static_cast<int16_t>(r.top + offset);
        r.bottom = static_cast<int16_t>(r.bottom + offset);
        SetItemBox(dialog, listed, r);
        InvalWindowRect(GetDialogWindow(dialog), &r);
    }
    // The opposite move keeps the distance in the item's own box, so no separate field has to
    // remember it for the way back.
    Rect self = ItemBox(dialog, item);
    self.top = static_cast<int16_t>(self.top - offset);
    self.bottom = static_cast<int16_t>(self.bottom - offset);
    SetItemBox(dialog, item, self);
}

// Leaves text untouched when the item is missing or of a kind without text, so callers pass a
// cleared string. The disabled bit is masked off first; otherwise a disabled field would not be
// recognized as one.
void GetItemText(DialogRef dialog, int16_t item, Str255 text) {
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    kind = static_cast<uint8_t>(kind & ~kDialogItemDisabled);
    if (kind == kDialogItemStaticText || kind == kDialogItemEditText || (kind >= 4 && kind <= 7))
        VYGetDialogItemText(dialog, item, text);
}

// Accepts the same kinds as GetItemText and silently ignores the others, so a caller need not
// check what an item is.
void vySetItemText(DialogRef dialog, int16_t item, ConstStringPtr text) {
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    kind = static_cast<uint8_t>(kind & ~kDialogItemDisabled);
    if (kind == kDialogItemStaticText || kind == kDialogItemEditText || (kind >= 4 && kind <= 7))
        VYSetDialogItemText(dialog, item, text);
}

// ---- Drawing ----

void DrawGrayishText(DialogRef dialog, int16_t item, ConstStringPtr text) {
    // The erase comes first because a label is redrawn in place when its enabled state changes.
    // The disabled bit, as EnableItem left it, decides whether the text is drawn gray.
    uint8_t kind = 0;
    Rect r{};
    if (VYGetDialogItem(dialog, item, &kind, &r, nullptr) != kErrNone) return;
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    EraseRect(&r);
    VYDrawThemeTextBox(text, 200, 1, true, &r, 0, (kind & kDialogItemDisabled) != 0);
    SetPort(saved);
}

void DrawGrayBoxViaUserItem(DialogRef dialog, int16_t item) {
    Rect r = ItemBox(dialog, item);
    if (item == kItemPreviewFrame) {
        // The preview frame takes its top and left from its own item, but its right and lower
        // edges from kItemPreviewBottom, so it follows that item when the layout changes.
        const Rect bottom = ItemBox(dialog, kItemPreviewBottom);
        r.bottom = bottom.top;
        r.right = bottom.right;
    }
    VYFrameGrayRect(&r);
}

void DrawGrayBox(DialogRef dialog, int16_t item) {
    StdCGlobals* g = RecordOf(dialog);
    Rect r = ItemBox(dialog, item);
    const bool previewFrame = g && item == At(g, kItemPreviewFrame);
    if (previewFrame) {
        const Rect bottom = ItemBox(dialog, At(g, kItemPreviewBottom));
        r.bottom = bottom.top;
        r.right = bottom.right;
    }
    VYFrameGrayRect(&r);
    if (previewFrame) {
        // Its four edges are drawn: a pending update does not redraw them.
        const Rect edges[] = {{r.top, r.left, static_cast<int16_t>(r.top + 1), r.right},
                              {static_cast<int16_t>(r.bottom - 1), r.left, r.bottom, r.right},
                              {r.top, r.left, r.bottom, static_cast<int16_t>(r.left + 1)},
                              {r.top, static_cast<int16_t>(r.right - 1), r.bottom, r.right}};
        for (const Rect& e : edges)
            ValidWindowRect(GetDialogWindow(dialog), &e);
    }
}

namespace {
// Fetches the text by index at each drawing and leaves the choice of gray to DrawGrayishText.
// Without a record there is nothing to read the string from, so nothing is drawn.
void DrawLabel(DialogRef dialog, int16_t item, int16_t index) {
    StdCGlobals* g = RecordOf(dialog);
    if (!g) return;
    Str255 text{};
    DialogString(g, index, text);
    DrawGrayishText(dialog, item, text);
}
}  // namespace

void DrawFrameRate(DialogRef dialog, int16_t item) {
    DrawLabel(dialog, item, kStrFrameRateLabel);
}

void DrawKeyFrames(DialogRef dialog, int16_t item) {
    DrawLabel(dialog, item, kStrKeyFramesLabel);
}

void DrawKBytesSec(DialogRef dialog, int16_t item) {
    StdCGlobals* g = RecordOf(dialog);
    if (g) DrawLabel(dialog, item, (g->preferenceFlags & kSCShowDataRateAsKilobits) ? kStrKilobits : kStrKilobytes);
}

void DrawTestImageItem(DialogRef dialog, int16_t) {
    if (StdCGlobals* g = RecordOf(dialog)) DrawTestImage(g);
}

// ---- Decimal fields ----

bool ReadDecimal(ConstStringPtr text, Fixed* value) {
    *value = 0;
    // Converts text to 16.16 and returns false for anything malformed. Empty text is a valid 0. A
    // point and a comma both serve as the decimal sign, and a second one is an error, so "1,000.5"
    // is refused.
    const size_t n = text[0];
    if (n == 0) return true;
    const uint8_t* p = text + 1;
    size_t k = 0;
    bool negative = false;
    auto starts = [](uint8_t c) { return c == '.' || c == ',' || (c >= '1' && c <= '9'); };
    // Skips signs, spaces and leading zeros up to the first significant character. Text made up of
    // these alone, such as "000", is a valid 0. Once digits have begun, a sign or a space is an
    // error, trailing spaces included.
    if (!starts(p[0])) {
        for (; k < n && !starts(p[k]); ++k) {
            if (p[k] == '-') negative = true;
            else if (p[k] != '+' && p[k] != '0' && p[k] != ' ') return false;
        }
        if (k == n) return true;
    }
    int64_t integer = 0;
    int decimals = 0;
    bool point = false;
    for (; k < n; ++k) {
        const uint8_t c = p[k];
        if (c == '.' || c == ',') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Past the 16.16 range (or digits too many to carry): invalid rather than wrapped.
            if (integer > (int64_t{1} << 40) || decimals > 9) return false;
            // Digits on both sides of the point build one whole number, and decimals counts those
            // after it. The check above keeps it below about 1.1e13 and the decimals at 10 or
            // fewer, so the later shift by 16 fits in 64 bits.
            integer = integer * 10 + (c - '0');
            if (point) ++decimals;
        } else {
            return false;
        }
    }
    int64_t scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    // Shifting before dividing keeps the fraction: "29,97" gives 2997 with 2 decimals, and (2997
    // << 16) / 100 = 1964113, with the rest cut off.
    const int64_t v = (integer << 16) / scale;
    // The whole part may go up to 32767; 32768 would need 0x80000000 and is refused. The test is
    // made on the size before the sign is applied.
    if (v > 0x7FFFFFFF) return false;
    *value = static_cast<Fixed>(negative ? -v : v);
    return true;
}

// ---- The compressor and depth menus ----

VYStatus BuildMethodsMenu(StdCGlobals* g) {
    // Refills the pop-up in list order, selects the entry that best fits curSpatial, and brings
    // curSpatial in line with it. Requires an attached pop-up; the caller rebuilds the depth menu
    // afterwards.
    VYMenuHandle menu = g->compressorMenu;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    const int32_t count = CodecListCount(g->codecList);
    for (int32_t i = 0; i < count; ++i)
        AppendMenuName(menu, CodecListEntry(g->codecList, i)->name);
    SetControlMaximum(g->compressorPopup, static_cast<SInt16>(std::max<int32_t>(count, 1)));
    // With no compressor offered the menu stays empty and the working codec stays as it is.
    if (count == 0) return kErrNone;
    int32_t selected = 1;
    if (count >= 2) {
        int32_t match = 0;
        bool exact = false;
        // An entry of type 0 can match only by its component. Others match by type and, unless it
        // is 0, by maker; the same component as well ends the search. Without such an exact hit
        // the last loose match wins: fits at 2 and 5 select 5.
        for (int32_t i = 0; i < count && !exact; ++i) {
            const SCCodecEntry* e = CodecListEntry(g->codecList, i);
            if (e->codecType == 0 && e->codec == g->curSpatial.codec) {
                match = i + 1;
                exact = true;
            } else if (e->codecType == g->curSpatial.codecType &&
                       (g->curManufacturer == 0 || e->manufacturer == g->curManufacturer)) {
                match = i + 1;
                exact = e->codec == g->curSpatial.codec;
            }
        }
        selected = match ? match : 1;
        // The stored component is not the one shown, so it is cleared and the type alone stands. A
        // list with a single entry skips this search and keeps the codec as it is.
        if (!exact) g->curSpatial.codec = nullptr;
    }
    SetControlValue(g->compressorPopup, static_cast<SInt16>(selected));
    // When nothing matched, the first entry is selected, and this changes the working type to that
    // entry's.
    g->curSpatial.codecType = CodecListEntry(g->codecList, selected - 1)->codecType;
    return kErrNone;
}

// Undoes EmbedCodecItems. The component releases its items while they still exist, then the dialog
// is cut back to its former length. Settings are read while the instance is open, and its resource
// file closes before it does. A base of 0 means nothing is embedded.
void RemoveCodecItems(StdCGlobals* g, bool keepSettings) {
    if (g->codecItemsBase == 0) return;
    ImageCodecDITLRemove(g->codecItemsInstance, g->dialog, static_cast<int16_t>(g->codecItemsBase));
    ShortenDITL(g->dialog, static_cast<SInt16>(CountDITL(g->dialog) - g->codecItemsBase));
    // codecItemsEntry names the compressor the items belong to. The pop-up may already show
    // another one, so SelectedEntry would store the settings in the wrong place.
    if (keepSettings)
        if (SCCodecEntry* e = CodecListEntry(g->codecList, g->codecItemsEntry); e && e->settings)
            ImageCodecGetSettings(g->codecItemsInstance, e->settings);
    if (g->codecResFile != kResFileNotOpened) CloseComponentResFile(g->codecResFile);
    g->codecResFile = kResFileNotOpened;
    CloseComponent(g->codecItemsInstance);
    g->codecItemsInstance = nullptr;
    g->codecItemsBase = 0;
}

namespace {

// Appends the compressor's own items below the slider and keeps its instance and resource file
// open as long as they stay. codecItemsBase becomes the item count before the append; while it is
// 0 nothing is embedded, and the end of the function closes what was opened.
void EmbedCodecItems(StdCGlobals* g, SCCodecEntry* e) {
    // Opening the compressor's resource file changes the current one, so this is put back at the
    // end.
    const SInt16 previous = CurResFile();
    g->codecItemsInstance = OpenComponent(reinterpret_cast<Component>(e->codec));
    if (!g->codecItemsInstance) return;
    g->codecResFile = OpenComponentResFile(g->codecItemsInstance);
    Handle items = nullptr;
    Point size{-1, -1};
    if (ImageCodecGetDITLForSize(g->codecItemsInstance, &items, &size) == kErrNone && items) {
        const SInt16 before = CountDITL(g->dialog);
        if (AppendDITL(g->dialog, items) == kErrNone && CountDITL(g->dialog) > before) {
            g->codecItemsBase = before;
            const int16_t below = At(g, kItemBelowSlider);
            Rect grown = ItemBox(g->dialog, below);
            for (SInt16 k = static_cast<SInt16>(before + 1); k <= CountDITL(g->dialog); ++k) {
                // The items come with positions relative to their own origin. Only grown's right
                // and bottom change in this loop, so its left and top still give the original
                // corner and each item moves by the same amount.
                MoveItem(g->dialog, k, grown.left, grown.top);
                if (VYControlHandle c = ItemControl(g->dialog, k)) EmbedControl(c, nullptr);
                const Rect r = ItemBox(g->dialog, k);
                grown.right = std::max(grown.right, r.right);
                grown.bottom = std::max(grown.bottom, r.bottom);
            }
            SetItemBox(g->dialog, below, grown);
            InvalWindowRect(GetDialogWindow(g->dialog), &grown);
            // A compressor without settings gets an empty handle, so that RemoveCodecItems has
            // somewhere to put them later. Existing settings are loaded before the items are
            // installed, which then starts from them.
            if (!e->settings) e->settings = NewHandle(0);
            else ImageCodecSetSettings(g->codecItemsInstance, e->settings);
            ImageCodecDITLInstall(g->codecItemsInstance, g->dialog, static_cast<int16_t>(g->codecItemsBase));
        }
        DisposeHandle(items);
    }
    if (g->codecItemsBase == 0) {
        if (g->codecResFile != kResFileNotOpened) CloseComponentResFile(g->codecResFile);
        g->codecResFile = kResFileNotOpened;
        CloseComponent(g->codecItemsInstance);
        g->codecItemsInstance = nullptr;
    }
    UseResFile(previous);
}

}  // namespace

// Rebuilds all that depends on the chosen compressor: depths, capability marks, slider, sequence
// items and embedded items. It runs at installation and again when settings are reloaded after the
// hook, so each step must cope with the layout an earlier run left.
VYStatus BuildColorsMenu(StdCGlobals* g) {
    VYMenuHandle menu = g->depthMenu;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    SCCodecEntry* e = SelectedEntry(g);
    const uint32_t formatFlags = e ? e->formatFlags : 0;
    const uint32_t compressFlags = e ? e->compressFlags : 0;
    const uint32_t options = e ? e->options : 0;
    SCCodecDepthList* list = nullptr;
    if (VYStatus err = GetCodecDepthList(&list, formatFlags, g->showBestDepth, g->self)) return err;
    // depthTable is used from index 1, in step with the menu's item numbers, and 31 is the highest
    // one AdjustQuality looks up. The names are copied into the menu before the list is freed.
    const int32_t count = std::clamp<int32_t>(list->count, 0, 31);
    for (int32_t n = 1; n <= count; ++n) {
        g->depthTable[n] = static_cast<int16_t>(list->entries[n - 1].depth);
        AppendMenuName(menu, list->entries[n - 1].name);
    }
    std::free(list);
    SetControlMaximum(g->depthPopup, 32000);
    // An image request leaves these marks alone, as its sequence items are hidden.
    if (g->showMotion) {
        g->keyFramesAvailable = (compressFlags & kTemporalCompression) != 0;
        g->dataRateAvailable = g->dataRateItemsShown && (compressFlags & kCanLimitDataRate);
        g->frameReorderingLocked = g->multiPassLocked = 0;
        if (g->dialogFlags & kSCCompressionSessionItems) {
            g->multiPassAvailable = (compressFlags & kCanMultiPass) != 0;
            g->multiPassLocked = (g->dialogFlags & kSCMultiPassFixed) != 0;
            // Each mark builds on a broader one: reordering needs temporal compression, and the
            // limits need a data rate that is both supported and shown. The locks only stop the
            // user from changing an item.
            g->frameReorderingAvailable = g->keyFramesAvailable && (compressFlags & kCanReorderFrames);
            g->frameReorderingLocked = (g->dialogFlags & kSCFrameReorderingFixed) != 0;
            g->dataRateLimitsAvailable = g->dataRateAvailable && (options & kOptionDataRateLimits);
        } else {
            g->multiPassAvailable = g->frameReorderingAvailable = g->dataRateLimitsAvailable = 0;
        }
    }
    // The depth: the current one where the menu has it, else the deepest up to 32 (or the best).
    int32_t selected = 0;
    bool keepDepth = false;
    for (int32_t n = 1; n <= count && !selected; ++n)
        if (g->depthTable[n] == g->curSpatial.depth) selected = n;
    if (!selected) {
        if (!g->showBestDepth) {
            // Depths above 32 are grays in QuickTime (40 is 8-bit gray), so they do not count as
            // deeper: from 8, 24 and 40 this picks 24.
            for (int32_t n = 1; n <= count; ++n)
                if (g->depthTable[n] <= 32 && (!selected || g->depthTable[n] > g->depthTable[selected])) selected = n;
            if (!selected) selected = 1;  // no depth of 32 or less: the first
        } else {
            selected = 1;
            if (count > 1) {
                // With the best depth entry on, a depth the menu lacks falls back to that first
                // entry. It is stored as 0, and keepDepth stops the line below from putting the
                // table's value in its place.
                g->curSpatial.depth = 0;
                keepDepth = true;
            }
        }
    }
    SetControlValue(g->depthPopup, static_cast<SInt16>(selected));
    if (!keepDepth && count >= 1) g->curSpatial.depth = g->depthTable[selected];
    // A single depth leaves nothing to choose, so the pop-up is hidden and the slider group takes
    // its place; SlideItems does the reverse when a later compressor offers more.
    const int16_t slid[] = {kItemSliderLabel, kItemSliderFrame, kItemSlider, kItemBelowSlider};
    SlideItems(g->dialog, g->itemOffset, kItemDepth, count == 1, 4, slid);
    // The slider group, hidden for a compressor without qualities; item 10 follows it.
    const bool hideSlider = (options & kOptionNoSlider) != 0;
    const bool hidden = !IsItemShown(g->dialog, At(g, kItemSliderLabel));
    // Moves only when the state changes; a second move for the same state would carry the item
    // ever further. The distance runs from the top of the label to the bottom of the frame, the
    // full height of the group.
    if (hideSlider != hidden) {
        const int distance = ItemBox(g->dialog, At(g, kItemSliderFrame)).bottom -
                             ItemBox(g->dialog, At(g, kItemSliderLabel)).top;
        for (int16_t n : {kItemSliderLabel, kItemSliderFrame, kItemSlider})
            hideSlider ? HideDialogItem(g->dialog, At(g, n)) : ShowDialogItem(g->dialog, At(g, n));
        MoveItem(g->dialog, At(g, kItemBelowSlider), 0, hideSlider ? -distance : distance);
    }
    // Needs the depth settled above. AdjustFrameDiff in turn finds out whether the new compressor
    // embeds items, which the last step of this function depends on.
    AdjustQuality(g);
    AdjustMultiPass(g);
    AdjustFrameDiff(g);
    // The old items go first, while codecItemsEntry still names their owner; only then does it
    // take the new selection.
    RemoveCodecItems(g, true);
    g->codecItemsEntry = SelectedEntryIndex(g);
    if (g->codecEmbedsItems && e && e->codec) EmbedCodecItems(g, e);
    return kErrNone;
}

// Lets the compressor correct the requested qualities to ones it supports for this image and
// depth, then shows the outcome on the slider. Both queries work on local copies, so if both fail
// the working values stay as they were. The digitizer is asked only when the first query fails.
void AdjustQuality(StdCGlobals* g) {
    if (g->curSpatial.codecType != 0) {
        const SInt16 item = g->depthPopup ? GetControlValue(g->depthPopup) : 0;
        // Item numbers outside 1-31 have no place in depthTable, and the working depth serves
        // instead.
        const int16_t depth = item >= 1 && item <= 31 ? g->depthTable[item] : g->curSpatial.depth;
        CodecQ spatial = g->curSpatial.spatialQuality, temporal = g->curTemporal.temporalQuality;
        uint32_t time = 0;
        if (GetCompressionTime(g->testPixMap, &g->worldRect, depth, g->curSpatial.codecType, g->curSpatial.codec,
                               &spatial, &temporal, &time) == kErrNone ||
            DigitizerCompressionTime(g, depth, &spatial, &temporal)) {
            g->curSpatial.spatialQuality = spatial;
            g->curTemporal.temporalQuality = temporal;
        }
    }
    if (g->qualitySlider)
        SetControlValue(g->qualitySlider,
                        static_cast<SInt16>((g->sliderShowsTemporal ? g->curTemporal.temporalQuality
                                                                    : g->curSpatial.spatialQuality) &
                                            0xFFFF));
    // Done whether or not the qualities changed, since callers also come here after a new
    // compressor or depth.
    PushCompressorToChannel(g);
}

// Rebuilds the frame rate pop-up and selects the entry equal to the rate in the text field. The
// field is the source: its value is also copied into curTemporal, so set its text before calling
// this.
void AdjustFramesMenu(StdCGlobals* g) {
    VYMenuHandle menu = g->frameRateMenu;
    if (!menu) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    Str255 text{};
    GetItemText(g->dialog, At(g, kItemFrameRate), text);
    Fixed typed = 0;
    // An empty field reads as a valid 0. Negative or malformed text is not taken, and curTemporal
    // then keeps its earlier rate.
    const bool have = ReadDecimal(text, &typed) && typed >= 0;
    if (have) g->curTemporal.frameRate = typed;
    const int16_t first = (g->dialogFlags & kSCAllowZeroFrameRate) ? kStrZeroFrameRate : kStrFirstFrameRate;
    int16_t matched = 0;
    for (int16_t k = first; k < first + kMostFrameRateEntries; ++k) {
        Str255 entry{};
        DialogString(g, k, entry);
        if (entry[0] == 0) break;
        Fixed value = 0;
        // The first entry appears as it is written and may be a word; the others are parsed and
        // formatted again like the field's own text. Anything unreadable gets the value -1, which
        // can never equal a typed rate, since that is 0 or more.
        if (k == first) {
            AppendMenuName(menu, entry);
            if (k == kStrZeroFrameRate) value = 0;
            else if (!ReadDecimal(entry, &value)) value = -1;
        } else {
            if (!ReadDecimal(entry, &value)) value = -1;
            Str255 shown{};
            DecimalText(value, shown);
            AppendMenuName(menu, shown);
        }
        if (!matched && have && value == typed) matched = CountMenuItems(menu);
    }
    Str255 own{};
    DialogString(g, kStrOwnFrameRate, own);
    AppendMenuName(menu, own);
    // Well above any item count, so the control does not cut off the values set below.
    SetControlMaximum(g->frameRatePopup, 32000);
    if (!matched) {
        // A rate without an entry of its own selects the last item and shows the field; a listed
        // one hides the field, since the menu already tells it. With unreadable text the first
        // item is selected and the field is left as it is.
        if (have) {
            SetControlValue(g->frameRatePopup, CountMenuItems(menu));
            ShowDialogItem(g->dialog, At(g, kItemFrameRate));
        } else {
            SetControlValue(g->frameRatePopup, 1);
        }
    } else {
        SetControlValue(g->frameRatePopup, matched);
        HideDialogItem(g->dialog, At(g, kItemFrameRate));
    }
}

// Brings the sequence items and the options button into line with the marks from BuildColorsMenu.
// The controls still hold the state of the last call, so comparing them with the new one shows
// which boxes were just switched and whether a typed value must be saved or put back.
void AdjustFrameDiff(StdCGlobals* g) {
    DialogRef d = g->dialog;
    const bool kilobits = (g->preferenceFlags & kSCShowDataRateAsKilobits) != 0;
    if (g->showMotion) {
        // Key frames.
        VYControlHandle box = ItemControl(d, At(g, kItemKeyFrames));
        const bool wasEnabled = !VYIsDialogItemDisabled(d, At(g, kItemKeyFrames));
        EnableItem(d, At(g, kItemKeyFrames), g->keyFramesAvailable);
        // The label is a user item with no control to redraw it, so it is drawn here, and only
        // when its state really changed.
        if (wasEnabled != (g->keyFramesAvailable != 0)) {
            EnableItem(d, At(g, kItemKeyFramesLabel), g->keyFramesAvailable);
            DrawKeyFrames(d, At(g, kItemKeyFramesLabel));
        }
        const SInt16 old = GetControlValue(box);
        // An unavailable box shows 0, but keyFramesOn keeps the user's choice, which returns with
        // a compressor that supports key frames.
        const SInt16 now = g->keyFramesAvailable ? g->keyFramesOn : 0;
        SetControlValue(box, now);
        Str255 text{};
        GetItemText(d, At(g, kItemKeyFrameRate), text);
        int32_t number = 0;
        StringToNum(text, &number);
        if (old != now || number != g->curTemporal.keyFrameRate) {
            // Switched off: the typed number is saved before the field is cleared, and the next
            // switch on shows it again, with 0 as an empty field. If the field had the focus, this
            // passes to one still in use.
            if (now == 0 && old != 0) {
                g->curTemporal.keyFrameRate = number;
                SetText(d, At(g, kItemKeyFrameRate), "");
                if (HasFocus(d, At(g, kItemKeyFrameRate)))
                    SelectAll(d, At(g, g->dataRateAvailable && g->dataRateOn ? kItemDataRateText : kItemFrameRate));
            } else if (now != 0 && old == 0) {
                Str255 rate{};
                if (g->curTemporal.keyFrameRate != 0) NumToString(g->curTemporal.keyFrameRate, rate);
                vySetItemText(d, At(g, kItemKeyFrameRate), rate);
            } else if (now != 0) {
                // The emptied field of a box that is off keeps the rate typed before.
                g->curTemporal.keyFrameRate = number;
            }
        }
        if (g->dataRateItemsShown) {
            // Data rate.
            VYControlHandle rateBox = ItemControl(d, At(g, kItemDataRate));
            const bool rateWasEnabled = !VYIsDialogItemDisabled(d, At(g, kItemDataRate));
            EnableItem(d, At(g, kItemDataRate), g->dataRateAvailable);
            if (rateWasEnabled != (g->dataRateAvailable != 0)) {
                EnableItem(d, At(g, kItemDataRateUnit), g->dataRateAvailable);
                DrawKBytesSec(d, At(g, kItemDataRateUnit));
            }
            const SInt16 oldRate = GetControlValue(rateBox);
            const SInt16 nowRate = g->dataRateAvailable ? g->dataRateOn : 0;
            SetControlValue(rateBox, nowRate);
            // The limits.
            VYControlHandle limits = ItemControl(d, At(g, kItemDataRateLimits));
            if (!(g->dialogFlags & kSCCompressionSessionItems)) {
                HideDialogItem(d, At(g, kItemDataRateLimits));
            } else {
                ShowDialogItem(d, At(g, kItemDataRateLimits));
                const bool on = g->dataRateAvailable && g->dataRateOn && g->dataRateLimitsAvailable;
                EnableItem(d, At(g, kItemDataRateLimits), on);
                SetControlValue(limits, on ? g->dataRateLimitsChoice : 3);
            }
            if (oldRate != nowRate) {
                if (nowRate == 0) {
                    Str255 typed{};
                    GetItemText(d, At(g, kItemDataRateText), typed);
                    Fixed value = 0;
                    // The field is 16.16 kilobytes or kilobits, the setting is bytes per second.
                    // In kilobytes 100.5 is 6586368, and >> 6 gives 102912, which is 100.5 * 1024.
                    // In kilobits 800 is 52428800, and >> 9 gives 102400. Unreadable or negative
                    // text gives 0.
                    g->curDataRate.dataRate = ReadDecimal(typed, &value) && value >= 0 ? value >> (kilobits ? 9 : 6) : 0;
                    SetText(d, At(g, kItemDataRateText), "");
                    if (HasFocus(d, At(g, kItemDataRateText)))
                        SelectAll(d, At(g, g->keyFramesAvailable && g->keyFramesOn ? kItemKeyFrameRate : kItemFrameRate));
                } else {
                    Str255 shown{};
                    // The same shift backwards, in 64 bits because a large rate leaves the 32-bit
                    // range; it is then held at the highest Fixed value. A rate of 0 leaves the
                    // field empty.
                    const int64_t v = int64_t{g->curDataRate.dataRate} << (kilobits ? 9 : 6);
                    if (v != 0) DecimalText(static_cast<Fixed>(std::min<int64_t>(v, 0x7FFFFFFF)), shown);
                    vySetItemText(d, At(g, kItemDataRateText), shown);
                }
            }
        }
        // Frame reordering.
        if (!(g->dialogFlags & kSCCompressionSessionItems)) {
            HideDialogItem(d, At(g, kItemFrameReordering));
        } else {
            // Reordering needs key frames switched on, not just supported. Otherwise the box shows
            // 0 while frameReorderingOn keeps the choice; a lock disables the box but still shows
            // the real value.
            const bool possible = g->frameReorderingAvailable && g->keyFramesAvailable && g->keyFramesOn;
            EnableItem(d, At(g, kItemFrameReordering), possible && !g->frameReorderingLocked);
            SetControlValue(ItemControl(d, At(g, kItemFrameReordering)), possible ? g->frameReorderingOn : 0);
        }
    }
    // The options button.
    if (g->optionsButtonAllowed) {
        const SCCodecEntry* e = SelectedEntry(g);
        int16_t implemented = 0;
        // Cleared first, so a compressor that cannot be opened counts as one without items to
        // embed. The instance opened below serves just for this question and is closed at once.
        g->codecEmbedsItems = false;
        if (e && e->codec) {
            if (ComponentInstance codec = OpenComponent(reinterpret_cast<Component>(e->codec))) {
                implemented = SettingsImplemented(codec, &g->codecEmbedsItems);
                CloseComponent(codec);
            }
        }
        // The client's button has precedence over the compressor's options. Without a client
        // button it appears as the options button when the compressor has settings and is hidden
        // when it has none. customButtonIsOptions tells the event procedure which of the two a
        // click means.
        if (!implemented) {
            if (!g->showCustomButton) HideDialogItem(d, At(g, kItemCustom));
            else if (g->customButtonIsOptions) vySetItemText(d, At(g, kItemCustom), g->extended.customName);
            g->customButtonIsOptions = 0;
        } else if (!g->showCustomButton) {
            g->customButtonIsOptions = 1;
            Str255 title{};
            DialogString(g, kStrOptionsTitle, title);
            vySetItemText(d, At(g, kItemCustom), title);
            ShowDialogItem(d, At(g, kItemCustom));
        } else {
            g->customButtonIsOptions = 0;
        }
    }
}

// The two boxes work as a pair, so one shows the opposite of the other. If the compressor has no
// multi-pass mode both are 0. When the choice is locked they are disabled but still show it.
void AdjustMultiPass(StdCGlobals* g) {
    DialogRef d = g->dialog;
    if (!(g->dialogFlags & kSCCompressionSessionItems)) {
        HideDialogItem(d, At(g, kItemMultiPass));
        HideDialogItem(d, At(g, kItemSinglePass));
        return;
    }
    const bool enabled = g->multiPassAvailable && !g->multiPassLocked;
    EnableItem(d, At(g, kItemMultiPass), enabled);
    EnableItem(d, At(g, kItemSinglePass), enabled);
    SetControlValue(ItemControl(d, At(g, kItemMultiPass)), g->multiPassAvailable ? g->multiPassOn : 0);
    SetControlValue(ItemControl(d, At(g, kItemSinglePass)), g->multiPassAvailable ? !g->multiPassOn : 0);
}

// ---- Installation ----

VYStatus CommonInstall(StdCGlobals* g) {
    // Turns the raw items into a working dialog or panel, in a fixed order: compressor list and
    // menu, removal of unused rows, then depths and frame rates. Earlier failures skip the later
    // stages but still reach the end, and what was built by then stays in g for StdCRemove to
    // release.
    DialogRef d = g->dialog;
    const bool standAlone = g->channel == nullptr;
    VYStatus err = kErrNone;
    // Items 1 and 2 stay in the dialog but are moved out of sight. The user sees another pair of
    // buttons, whose clicks the event procedure turns into these two.
    for (int16_t n : {kItemOK, kItemCancel})
        MoveItem(d, At(g, n), kMoveOutOfView, 0);
    err = BuildCodecList(g);
    if (err == kErrNone) {
        // The stored settings find their compressor before the specials join the list, and sorting
        // comes last so that the specials are sorted in as well. The menu built below relies on
        // the final order.
        GiveCodecSettings(g);
        AppendSpecials(g);
        SortCodecList(g);
        err = AttachPopup(g, kItemCompressor, &g->compressorPopup, &g->compressorMenu, &g->compressorMenuID);
    }
    if (err == kErrNone) {
        BuildMethodsMenu(g);
        g->qualitySlider = ItemControl(d, At(g, kItemSlider));
        if (g->qualitySlider) {
            // Slider units per pixel of track in 16.16, less the smallest fraction: a span of 1024
            // over a track of 128 gives 8 * 65536 - 1 = 524287. The 64-bit shift avoids overflow
            // for wide spans.
            const int span = GetControlMaximum(g->qualitySlider) - GetControlMinimum(g->qualitySlider);
            g->sliderStep = static_cast<Fixed>((int64_t{span} << 16) / VYGetSliderTrackLength(g->qualitySlider) - 1);
        }
        VYSetDialogItemUserProc(d, At(g, kItemSliderFrame), DrawGrayBoxViaUserItem);
        VYSetDialogItemUserProc(d, At(g, kItemPreviewFrame), DrawGrayBoxViaUserItem);
        if (g->dialogFlags & kSCCompressionSessionItems)
            VYSetDialogItemUserProc(d, At(g, kItemPassFrame), DrawGrayBoxViaUserItem);
        VYSetDialogItemUserProc(d, At(g, kItemPreview), DrawTestImageItem);
        if (!g->showMotion) {
            // Taking out the frame closes the gap. The items inside it are not moved by that call,
            // so the loop hides them one by one. Only the stand-alone dialog's window shrinks; a
            // panel lies in a window it does not own.
            RemoveItemFromDialog(d, g->itemOffset, kItemMotionFrame, standAlone);
            for (int16_t n = kItemFrameRateLabel; n <= kItemMotionLabel; ++n)
                HideDialogItem(d, At(g, n));
        } else {
            // Fetched early because a disabled frame rate must dim the pop-up right here, before
            // AttachPopup gives it its menu.
            g->frameRatePopup = ItemControl(d, At(g, kItemFrameRatePopup));
            VYSetDialogItemUserProc(d, At(g, kItemMotionFrame), DrawGrayBoxViaUserItem);
            Str255 rate{};
            if (g->curTemporal.frameRate != 0 && !(g->dialogFlags & kSCDisableFrameRateItem))
                DecimalText(g->curTemporal.frameRate, rate);
            vySetItemText(d, At(g, kItemFrameRate), rate);
            VYSetDialogItemUserProc(d, At(g, kItemFrameRateLabel), DrawFrameRate);
            const bool disabled = (g->dialogFlags & kSCDisableFrameRateItem) != 0;
            EnableItem(d, At(g, kItemFrameRateLabel), !disabled);
            if (disabled) {
                EnableItem(d, At(g, kItemFrameRate), false);
                HideDialogItem(d, At(g, kItemFrameRate));
                if (g->frameRatePopup) HiliteControl(g->frameRatePopup, 255);
            }
            EnableItem(d, At(g, kItemKeyFramesLabel), true);
            VYSetDialogItemUserProc(d, At(g, kItemKeyFramesLabel), DrawKeyFrames);
            if (g->dataRateItemsShown) {
                EnableItem(d, At(g, kItemDataRateUnit), true);
                VYSetDialogItemUserProc(d, At(g, kItemDataRateUnit), DrawKBytesSec);
            } else {
                // The rate text stands for its whole row: its height is the distance the items
                // below move up, and the loop then hides the entire row.
                RemoveItemFromDialog(d, g->itemOffset, kItemDataRateText, standAlone);
                for (int16_t n = kItemDataRate; n <= kItemDataRateUnit; ++n)
                    HideDialogItem(d, At(g, n));
            }
        }
        if (!(g->dialogFlags & kSCCompressionSessionItems)) {
            RemoveItemFromDialog(d, g->itemOffset, kItemPassFrame, standAlone);
            for (int16_t n = kItemMultiPass; n <= kItemPassLabel; ++n)
                HideDialogItem(d, At(g, n));
        }
        // The depth pop-up waits until unused rows are gone, so that BuildColorsMenu slides and
        // measures the items in their final places.
        err = AttachPopup(g, kItemDepth, &g->depthPopup, &g->depthMenu, &g->depthMenuID);
    }
    if (err == kErrNone) err = BuildColorsMenu(g);
    // Comes after BuildColorsMenu, because the choice of the first selected field below needs
    // keyFramesAvailable, which is worked out there.
    if (err == kErrNone && g->showMotion) {
        err = AttachPopup(g, kItemFrameRatePopup, &g->frameRatePopup, &g->frameRateMenu, &g->frameRateMenuID);
        if (err == kErrNone) {
            AdjustFramesMenu(g);
            SelectAll(d, At(g, kItemFrameRate));
            // A disabled frame rate field cannot take the typing, so the key frame field is
            // selected instead if it is in use.
            if ((g->dialogFlags & kSCDisableFrameRateItem) && g->keyFramesAvailable && g->keyFramesOn)
                SelectAll(d, At(g, kItemKeyFrameRate));
        }
    }
    // The fields take Roman text on every path.
    const OSType roman = FourCC("prmn");
    for (int16_t n : {kItemFrameRate, kItemKeyFrameRate, kItemDataRateText})
        if (VYControlHandle c = ItemControl(d, At(g, n)))
            SetControlData(c, 0, FourCC("kscr"), sizeof roman, &roman);
    return err;
}

}  // namespace dialog
}  // namespace stdimage
