// The FLC exporter's settings dialog (-19172): the palette choice and the frame rate, typed or
// chosen from a menu of common rates (string list -19173); the frame-rate menu rebuilt from the typed
// text, the key filter that refuses letters, and the group frames.
#include <cstring>
#include <string>

#include "export/formats/flc/flc_internal.h"
#include "export/utils/frame_rate_text.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/text/port_text.h"

namespace spitflc {

namespace {

constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
constexpr Fixed kMaxFrameRate = 512 << 16;
constexpr SInt16 kMenuMaximum = 32000;

SpitFLCInstance* InstanceOf(DialogRef dialog) {
    return reinterpret_cast<SpitFLCInstance*>(GetWRefCon(GetDialogWindow(dialog)));
}

VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

std::string ItemText(DialogRef dialog, SInt16 item) {
    Str255 text{};
    VYGetDialogItemText(dialog, item, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void SetItemText(DialogRef dialog, SInt16 item, const std::string& text) {
    Str255 p{};
    p[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(p + 1, text.data(), p[0]);
    VYSetDialogItemText(dialog, item, p);
}

void PString(const std::string& text, Str255 out) {
    out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

// The position of the first character that makes the text no frame rate (digits, blanks and one
// separator pass), or -1 when every character passes.
int FirstRefused(const std::string& text) {
    bool separator = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == ' ') continue;
        if ((c == '.' || c == ',') && !separator) {
            separator = true;
            continue;
        }
        return static_cast<int>(i);
    }
    return -1;
}

void fixTextItemSize(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    Rect box{};
    Str255 text{};
    if (VYGetDialogItem(dialog, item, &kind, &box, text)) return;
    box.right = static_cast<int16_t>(box.left + StringWidth(text) + 2);
    VYSetDialogItem(dialog, item, kind, &box);
}

}  // namespace

void AdjustFramesMenu(DialogRef dialog) {
    SpitFLCInstance* g = InstanceOf(dialog);
    VYControlHandle control = Control(dialog, kFLCItemRateMenu);
    VYMenuHandle menu = control ? GetControlPopupMenuHandle(control) : nullptr;
    Str255 first{};
    if (!g || !menu || GetComponentIndString(g->self, first, kFLCFrameRateList, 1) || !first[0]) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    Fixed typed = 0;
    const bool valid = ExportFrameRateFromText(ItemText(dialog, kFLCItemRate), &typed);
    SInt16 match = 0;
    for (SInt16 i = 1;; ++i) {
        Str255 s{};
        if (GetComponentIndString(g->self, s, kFLCFrameRateList, i) || !s[0]) break;
        VYInsertMenuItemText(menu, s, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
        Fixed value = 0;
        if (valid && ExportFrameRateFromText(std::string(reinterpret_cast<const char*>(s + 1), s[0]), &value) &&
            value == typed)
            match = i;
    }
    SetControlMaximum(control, kMenuMaximum);
    if (match) {
        SetControlValue(control, match);
    } else if (valid && typed >= 0) {
        Str255 own{}, divider{};
        PString(ExportFrameRateText(typed), own);
        PString("(-", divider);
        VYInsertMenuItemText(menu, divider, 0, 0, 0);
        VYInsertMenuItemText(menu, own, 0, kMenuItemAttrIgnoreMeta, 0);
        SetControlValue(control, 1);
    } else {
        SetControlValue(control, 0);
    }
}

Boolean spitFLCDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (!event) return false;
    if ((event->what == kKeyDown || event->what == kAutoKey) && !(event->modifiers & kCmdKeyModifier)) {
        const char c = static_cast<char>(event->message & 0xFF);
        if (c >= 0x20 && c <= 0x7E && !(c >= '0' && c <= '9') && c != '.' && c != ',') {
            SysBeep(1);
            event->what = 0;  // swallowed
            return false;
        }
    }
    if (event->what == kMouseDown) {
        Rect box{};
        if (!VYGetDialogItem(dialog, kFLCItemRateMenu, nullptr, &box, nullptr) && PtInRect(event->where, &box))
            AdjustFramesMenu(dialog);
    }
    return false;
}

void spitFLCDrawBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr)) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    VYFrameGrayRect(&box);
    SetPort(saved);
}

VYStatus SpitFLCDoUserDialog(SpitFLCInstance* g, Movie, Track, TimeValue, TimeValue, Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    if (g->frameRate == kFrameRateNotSet) g->frameRate = Long2Fix(10);
    SInt32 choice = g->colorTableChoice;

    const SInt16 previous = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    VYStatus status = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle menu = nullptr;
    if (own == kResFileNotOpened) {
        status = ResError() ? ResError() : kErrResNotFound;
    } else if (!(dialog = VYGetNewDialog(kFLCDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        status = kErrResNotFound;
    } else {
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(g));
        if (VYControlHandle rate = Control(dialog, kFLCItemRate)) {
            const OSType roman = FourCC("prmn");
            SetControlData(rate, 0, FourCC("kscr"), sizeof roman, &roman);
        }
        if (g->themedDrawing) {
            fixTextItemSize(dialog, kFLCItemRateTitle);
            fixTextItemSize(dialog, kFLCItemPaletteTitle);
        }
        VYSetDialogItemUserProc(dialog, kFLCItemPaletteBox, spitFLCDrawBox);
        VYSetDialogItemUserProc(dialog, kFLCItemRateBox, spitFLCDrawBox);
        if (g->frameRate != 0) {
            SetItemText(dialog, kFLCItemRate, ExportFrameRateText(g->frameRate));
            SelectDialogItemText(dialog, kFLCItemRate, 0, 32767);
        }
        VYControlHandle popup = Control(dialog, kFLCItemRateMenu);
        menu = GetMenu(kFLCFramesMenuID);
        if (menu && popup) {
            InsertMenu(menu, -1);
            SetControlPopupMenuHandle(popup, menu);
            SetControlPopupMenuID(popup, kFLCFramesMenuID);
        }
        AdjustFramesMenu(dialog);
        SInt16 initial = popup ? GetControlValue(popup) : 0;
        for (bool done = false; !done;) {
            for (SInt16 item = kFLCItemFromMovie; item <= kFLCItemSystem; ++item)
                if (VYControlHandle c = Control(dialog, item))
                    SetControlValue(c, item - kFLCItemFromMovie + 1 == choice);
            if (!VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));
            SInt16 item = 0;
            ModalDialog(spitFLCDialogFilterProc, &item);
            switch (item) {
                case kFLCItemOK: {
                    const std::string text = ItemText(dialog, kFLCItemRate);
                    const int refused = FirstRefused(text);
                    if (refused >= 0) {
                        SelectDialogItemText(dialog, kFLCItemRate, static_cast<SInt16>(refused),
                                             static_cast<SInt16>(refused + 1));
                        SysBeep(1);
                        break;
                    }
                    Fixed rate = 0;
                    const bool valid = ExportFrameRateFromText(text, &rate);
                    if (valid && rate == 0) SetItemText(dialog, kFLCItemRate, "0");
                    if (!valid || rate <= 0 || rate > kMaxFrameRate) {
                        SelectDialogItemText(dialog, kFLCItemRate, 0, 32767);
                        SysBeep(1);
                        break;
                    }
                    g->frameRate = rate;
                    g->colorTableChoice = choice;
                    done = true;
                    break;
                }
                case kFLCItemCancel:
                    if (cancelled) *cancelled = true;
                    done = true;
                    break;
                case kFLCItemFromMovie:
                case kFLCItemStored:
                case kFLCItemSystem:
                    choice = item - kFLCItemFromMovie + 1;
                    break;
                case kFLCItemRateMenu:
                    if (popup && menu && GetControlValue(popup) != initial) {
                        Str255 chosen{};
                        GetMenuItemText(menu, GetControlValue(popup), chosen);
                        VYSetDialogItemText(dialog, kFLCItemRate, chosen);
                        SelectDialogItemText(dialog, kFLCItemRate, 0, 32767);
                        initial = GetControlValue(popup);
                    }
                    break;
                default:
                    break;
            }
        }
        DeleteMenu(kFLCFramesMenuID);
        if (popup) SetControlPopupMenuHandle(popup, nullptr);
    }
    DisposeMenu(menu);
    VYCloseDialog(dialog);
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(previous);
    return status;
}

}  // namespace spitflc
