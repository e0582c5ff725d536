/*
 * Fetches panel resources and hands them out as copies, text or menus, and offers small helpers
 * for the dialog controls that show them. Item lists and indexed strings go through one lookup
 * that tries the component's own file before the current resource chain. Menus instead come from
 * GetMenu while the component's file is open.
 */
#include "SeqGrab/common/sg_panel_resources.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"

namespace {

// The component's own resource, else one of the current chain (the host's shared file, for its
// strings). The panels' IDs repeat across their files, which the dialog keeps open together, so the
// own file is asked first.
Handle CopyOf(ComponentInstance self, OSType type, SInt16 id) {
    Handle copy = nullptr;
    if (self && GetComponentResource(self, type, id, &copy) == kErrNone && copy) return copy;
    copy = nullptr;
    Handle found = GetResource(type, id);
    if (found) {
        // A handle from GetResource belongs to its resource file, so the caller gets a duplicate
        // and the original is released.
        VYrHandToHand(found, &copy);
        ReleaseResource(found);
    }
    return copy;
}

}  // namespace

VYStatus SGPanelDetachedResource(ComponentInstance self, OSType type, SInt16 id, Handle* out) {
    if (!out) return kErrParam;
    *out = CopyOf(self, type, id);
    return *out ? kErrNone : kErrResNotFound;
}

VYStatus SGPanelItemListForSize(ComponentInstance self, SInt16 id, const Point* size, Handle* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!size) return kErrParam;
    // Only h selects the layout; v is not looked at.
    if (size->h == -2) return SGPanelDetachedResource(self, kSGLargeItemListType, id, out);
    if (size->h == -1) return SGPanelDetachedResource(self, kSGItemListType, id, out);
    return kErrBadComponentSelector;
}

VYStatus SGPanelIndString(ComponentInstance self, SInt16 id, SInt16 index, Str255 out) {
    if (!out) return kErrParam;
    out[0] = 0;
    Handle list = CopyOf(self, FourCC("STR#"), id);
    if (!list) return kErrResNotFound;
    const auto* p = reinterpret_cast<const uint8_t*>(*list);
    const size_t size = static_cast<size_t>(GetHandleSize(list));
    VYStatus err = kErrResNotFound;
    // The list is a big-endian 16-bit count followed by packed Pascal strings, so a string is
    // reached only by stepping over those before it. With strings "abc" and "x", index 2 starts at
    // 2, skips 1 + 3 bytes and reads "x" at 6.
    if (size >= 2 && index >= 1 && index <= LoadBE16(p)) {
        size_t at = 2;
        for (SInt16 k = 1; at < size; ++k) {
            const size_t n = p[at];
            // A length byte that runs past the handle ends the search as not found; at < size
            // keeps the subtraction from wrapping.
            if (n > size - at - 1) break;
            if (k == index) {
                out[0] = static_cast<uint8_t>(n);
                std::memcpy(out + 1, p + at + 1, n);
                err = kErrNone;
                break;
            }
            at += 1 + n;
        }
    }
    DisposeHandle(list);
    return err;
}

std::string SGPanelIndText(ComponentInstance self, SInt16 id, SInt16 index) {
    // The status can be dropped because the string stays empty on failure.
    Str255 s{};
    SGPanelIndString(self, id, index, s);
    return SGPascalText(s);
}

void SGSetPascal(StringPtr out, const std::string& text, size_t most) {
    // A Pascal length byte holds at most 255, whatever the caller allows; out needs room for n + 1
    // bytes.
    const size_t n = std::min(text.size(), std::min<size_t>(most, 255));
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, text.data(), n);
}

VYMenuHandle SGPanelGetMenu(ComponentInstance self, SInt16 id) {
    // Opening the component's file affects which file is current, so the earlier one is remembered
    // and put back after closing.
    const SInt16 current = CurResFile();
    const SInt16 own = self ? OpenComponentResFile(self) : kResFileNotOpened;
    VYMenuHandle menu = GetMenu(id);
    if (own != kResFileNotOpened) {
        CloseComponentResFile(own);
        UseResFile(current);
    }
    return menu;
}

VYControlHandle SGPanelControl(DialogRef dialog, int16_t itemOffset, int16_t item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, static_cast<SInt16>(itemOffset + item), &c) != kErrNone) return nullptr;
    return c;
}

void SGPanelDropPopupMenu(VYControlHandle popup) {
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    // The control lets go of the menu before it is disposed, and the ID is read while the menu
    // still exists.
    SetControlPopupMenuHandle(popup, nullptr);
    DeleteMenu(GetMenuID(menu));
    DisposeMenu(menu);
}

std::string SGPanelComponentName(OSType type, OSType subType) {
    const ComponentDescription looking{type, subType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    Handle name = c ? NewHandle(0) : nullptr;
    std::string text;
    if (name && GetComponentInfo(c, nullptr, name, nullptr, nullptr) == kErrNone && GetHandleSize(name) > 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(*name);
        // The length byte is capped by the bytes that follow it in the handle, so a short name
        // cannot cause a read past the end.
        text.assign(reinterpret_cast<const char*>(p + 1),
                    std::min<size_t>(p[0], static_cast<size_t>(GetHandleSize(name) - 1)));
    }
    DisposeHandle(name);
    return text;
}
