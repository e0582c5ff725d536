// The media-link exporter's settings dialog (-19167): the six texts, the volume slider, the
// full-screen (menu -19167) and loop (menu -19166) pop-ups and the six check boxes; the key
// filter that lets only digits and editing keys into the movie-ID field.
#include <algorithm>
#include <cstring>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/user_cancel.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "misc/medialink/spit_embed.h"
#include "misc/medialink/spit_embed_routines.h"

namespace misc {

namespace {

using G = SpitEmbedGlobals;

// Runs the modal settings dialog on the exporter instance's settings record. The record is first
// filled from the movie if it holds no valid settings; its fields are then copied into the dialog
// items, and copied back only when the user ends with OK. Small helpers translate between the
// record's forms (C strings, flags, offset numbers) and what dialog items hold (Pascal strings,
// control values). A key filter runs inside the modal loop and turns away unsuitable keys before
// they reach the movie-ID field. The component's resource file has to stay open while the dialog
// and its menus are in use.
constexpr SInt16 kDialogKind = 7;
constexpr SInt16 kBeepDuration = 30;

// These are one-based positions in the item list kItems of spit_embed.cpp. Labels and frames have
// no name here because no code touches them, which explains the gaps.
enum : SInt16 {
    kItemOK = 1,
    kItemCancel = 2,
    kItemSrc = 4,
    kItemType = 6,
    kItemMovieName = 8,
    kItemMovieID = 10,
    kItemVolume = 14,
    kItemFullScreen = 15,
    kItemLoop = 16,
    kItemAutoplay = 17,
    kItemController = 18,
    kItemPlayEveryFrame = 19,
    kItemQuitWhenDone = 20,
    kItemKioskMode = 21,
    kItemNextURL = 25,
    kItemHref = 29,
    kItemWriteAll = 32,
};

VYControlHandle GetItemHandle(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

void SetDialogControlValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (VYControlHandle c = GetItemHandle(dialog, item)) SetControlValue(c, value);
}

// A missing control reads as 0, the same as an unchecked box.
SInt16 GetDialogControlValue(DialogRef dialog, SInt16 item) {
    VYControlHandle c = GetItemHandle(dialog, item);
    return c ? GetControlValue(c) : 0;
}

void SetDialogControlText(DialogRef dialog, SInt16 item, const char* text) {
    Str255 p{};
    // A Str255 has one length byte and room for 255 characters, so a longer text is cut there. A
    // null text shows as an empty field.
    const size_t n = text ? std::min<size_t>(std::strlen(text), 255) : 0;
    p[0] = static_cast<UInt8>(n);
    if (n) std::memcpy(p + 1, text, n);
    VYSetDialogItemText(dialog, item, p);
}

// The item's text as a new string, none for an empty field; the previous string is freed.
void GetDialogControlText(DialogRef dialog, SInt16 item, char** field) {
    Str255 p{};
    VYGetDialogItemText(dialog, item, p);
    char* text = nullptr;
    if (p[0]) {
        // The length byte is promoted to int before the addition, so 255 characters ask for 256
        // bytes and do not wrap to 0.
        text = reinterpret_cast<char*>(NewPtr(p[0] + 1));
        if (text) {
            std::memcpy(text, p + 1, p[0]);
            text[p[0]] = 0;
        }
    }
    // An empty field stores null and not an empty string, which makes the writer leave the
    // attribute out altogether.
    ReplaceEmbedString(field, text);
}

// The pop-up's menu installed, its maximum the menu's item count, and its value.
VYMenuHandle SetDefaultPopUpItem(DialogRef dialog, SInt16 item, SInt16 menuID, SInt16 value) {
    VYControlHandle c = GetItemHandle(dialog, item);
    VYMenuHandle menu = GetMenu(menuID);
    if (!c || !menu) {
        DisposeMenu(menu);
        return nullptr;
    }
    // Position -1 puts the menu in the menu list without a title in the menu bar, as pop-up menus
    // need. DeleteMenu undoes this when the dialog ends.
    InsertMenu(menu, -1);
    SetControlPopupMenuHandle(c, menu);
    SetControlPopupMenuID(c, menuID);
    SetControlMaximum(c, CountMenuItems(menu));
    SetControlValue(c, value);
    return menu;
}

// The host's slider keeps no private record to reset: setting its value is all.
void SetupVolumeSlider(DialogRef dialog, SInt16 volume) { SetDialogControlValue(dialog, kItemVolume, volume); }

// The low byte of the message is the character and the next byte the key code. A message ending in
// 0x7B1C has character 28, which is not listed, but key code 123, which lies in 118 to 126, so the
// key passes.
bool IsPassingKey(const EventRecord* event) {
    const UInt8 c = static_cast<UInt8>(event->message & 0xFF);
    const UInt8 code = static_cast<UInt8>((event->message >> 8) & 0xFF);
    if (c >= '0' && c <= '9') return true;
    for (UInt8 editing : {3, 8, 9, 13, 27, 127})
        if (c == editing) return true;
    return code == 99 || code == 115 || code == 116 || (code >= 118 && code <= 126);
}

Boolean spitEmbedFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    // Only plain key presses aimed at the movie-ID field are judged. Combinations with the Command
    // key, and events for other items, go on to the standard filter.
    if (event && (event->what == kKeyDown || event->what == kAutoKey) && !(event->modifiers & kCmdKeyModifier) &&
        GetDialogKeyboardFocusItem(dialog) == kItemMovieID && !IsPassingKey(event)) {
        SysBeep(kBeepDuration);
        *itemHit = kItemMovieID;
        // True means the event is dealt with, so the character never reaches the field. The modal
        // loop gets the movie-ID item as its hit and does nothing for it.
        return true;
    }
    return VYStdDialogFilterProc(dialog, event, itemHit, 0);
}

}  // namespace

VYStatus SpitEmbedDoUserDialog(G* g, Movie movie, Track, TimeValue, TimeValue, Boolean* canceled) {
    const SInt16 previous = CurResFile();
    // Settings that came from a container or an earlier dialog are kept; the movie is read only
    // when there are none, and only then is it required.
    if (!g->settingsValid) {
        if (!movie) return kErrParam;
        if (VYStatus err = GetMovieEmbedDefaults(g, movie)) return err;
    }
    // The dialog template and the menus are looked up in the component's own resource file. Every
    // exit from here on puts the caller's current resource file back.
    const SInt16 own = OpenComponentResFile(g->self);
    if (own == kResFileNotOpened) {
        UseResFile(previous);
        return kErrResNotFound;
    }
    DialogRef dialog = VYGetNewDialog(kVYMediaLinkDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind);
    if (!dialog) {
        CloseComponentResFile(own);
        UseResFile(previous);
        return kErrResNotFound;
    }
    // The four group frames (items 12, 23, 27, 31) are group boxes the host draws itself.
    const std::pair<SInt16, UInt8*> boxes[] = {{kItemAutoplay, &g->autoplay},       {kItemController, &g->controller},
                                               {kItemPlayEveryFrame, &g->playEveryFrame},
                                               {kItemQuitWhenDone, &g->quitWhenDone}, {kItemKioskMode, &g->kioskMode},
                                               {kItemWriteAll, &g->writeAll}};
    const std::pair<SInt16, char**> texts[] = {{kItemSrc, &g->src},        {kItemType, &g->type},
                                               {kItemMovieName, &g->movieName}, {kItemMovieID, &g->movieID},
                                               {kItemNextURL, &g->nextURL}, {kItemHref, &g->href}};
    for (const auto& [item, field] : boxes) SetDialogControlValue(dialog, item, *field ? 1 : 0);
    for (const auto& [item, field] : texts) SetDialogControlText(dialog, item, *field);
    // Menu entries count from 1 while the mode counts from 0, so mode 4 selects entry 5, "Full
    // screen".
    VYMenuHandle fullScreen =
        SetDefaultPopUpItem(dialog, kItemFullScreen, kVYMediaLinkFullScreenMenuID, static_cast<SInt16>(g->fullScreenMode + 1));
    // The loop value starts at -1, hence the 2: no loop (-1) selects entry 1.
    VYMenuHandle loop = SetDefaultPopUpItem(dialog, kItemLoop, kVYMediaLinkLoopMenuID, static_cast<SInt16>(g->loop + 2));
    SetupVolumeSlider(dialog, g->volume);
    ShowWindow(GetDialogWindow(dialog));

    SInt16 hit = 0;
    while (hit != kItemOK && hit != kItemCancel) {
        ModalDialog(spitEmbedFilterProc, &hit);
        switch (hit) {
            case kItemAutoplay:
            case kItemController:
            case kItemPlayEveryFrame:
            case kItemQuitWhenDone:
            case kItemKioskMode:
            case kItemWriteAll:
                // ModalDialog only reports the click on a check box; flipping its value is left to
                // the caller.
                SetDialogControlValue(dialog, hit, GetDialogControlValue(dialog, hit) ? 0 : 1);
                break;
            case kItemFullScreen:
            case kItemLoop:
                SetDialogControlValue(dialog, hit, GetDialogControlValue(dialog, hit));
                break;
            default:
                break;
        }
    }
    // Until this point the dialog has changed no field, so Cancel leaves the record as it was when
    // the dialog opened.
    if (hit == kItemOK) {
        for (const auto& [item, field] : boxes) *field = GetDialogControlValue(dialog, item) ? 1 : 0;
        for (const auto& [item, field] : texts) GetDialogControlText(dialog, item, field);
        g->fullScreenMode = static_cast<SInt16>(GetDialogControlValue(dialog, kItemFullScreen) - 1);
        g->loop = static_cast<SInt16>(GetDialogControlValue(dialog, kItemLoop) - 2);
        g->volume = GetDialogControlValue(dialog, kItemVolume);
    }
    // Cancelling is no error: the function still returns kErrNone, and the caller learns of it
    // through this flag alone.
    if (canceled) *canceled = hit == kItemCancel;
    // The order matters: the menus leave the menu list, the controls let go of them, and only then
    // are they disposed, so closing the dialog meets no control that points at a freed menu. The
    // resource file is closed last.
    for (SInt16 menuID : {kVYMediaLinkFullScreenMenuID, kVYMediaLinkLoopMenuID}) DeleteMenu(menuID);
    for (SInt16 item : {kItemFullScreen, kItemLoop})
        if (VYControlHandle c = GetItemHandle(dialog, item)) SetControlPopupMenuHandle(c, nullptr);
    DisposeMenu(fullScreen);
    DisposeMenu(loop);
    VYCloseDialog(dialog);
    CloseComponentResFile(own);
    UseResFile(previous);
    return kErrNone;
}

}  // namespace misc
