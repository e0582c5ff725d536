// Resources of the capture panels and of the channels' own panes: item lists handed to the settings
// dialog detached from their file, menus and indexed strings, looked up in the component's own file and
// else in the current resource chain (the host's shared strings).
#pragma once

#include <cstdint>
#include <string>

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/memory/memory.h"

inline constexpr OSType kSGItemListType = FourCC("DITL");
inline constexpr OSType kSGLargeItemListType = FourCC("dito");

// A copy of resource (type, id), the caller's to dispose; kErrResNotFound (and null) when missing.
VYStatus SGPanelDetachedResource(ComponentInstance self, OSType type, SInt16 id, Handle* out);
// SGPanelGetDITLForSize of a panel with two layouts of one id: (-2, -2) the 'dito' list, (-1, -1) the
// 'DITL' list, any other size kErrBadComponentSelector.
VYStatus SGPanelItemListForSize(ComponentInstance self, SInt16 id, const Point* size, Handle* out);
// String `index` (from 1) of 'STR#' list `id`; empty (and kErrResNotFound) when there is none. The list's
// bytes are read within their size.
VYStatus SGPanelIndString(ComponentInstance self, SInt16 id, SInt16 index, Str255 out);
std::string SGPanelIndText(ComponentInstance self, SInt16 id, SInt16 index);

// A menu made from the component's own 'MENU' resource (null when it has none).
VYMenuHandle SGPanelGetMenu(ComponentInstance self, SInt16 id);

// The control of item itemOffset + item; null for an item that is none.
VYControlHandle SGPanelControl(DialogRef dialog, int16_t itemOffset, int16_t item);
// Takes a pop-up's menu off the control and out of the menu list, and disposes it.
void SGPanelDropPopupMenu(VYControlHandle popup);
// The name of the first component of that type and subtype (the default one); empty when there is none
// or it has no name.
std::string SGPanelComponentName(OSType type, OSType subType);

// Pascal strings.
inline std::string SGPascalText(ConstStringPtr s) {
    return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string();
}
void SGSetPascal(StringPtr out, const std::string& text, size_t most = 255);
