// The text exporter's settings dialog (-19178): text only or text with descriptors, relative or
// absolute time stamps, and the time fraction, typed or chosen from the presets (menu -19179); the
// key filter that refuses anything printable but digits.
#include <algorithm>
#include <cstring>
#include <string>

#include "export/formats/text/text_exporter_internal.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/files/resources.h"

namespace spit_text {

namespace {

// The number handed to the component manager's dialog maker when the settings dialog is built from
// its template.
constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
// Stands in for the media's time scale when the dialog is opened without a movie and no fraction
// has been set yet.
constexpr SInt32 kFractionWithoutMovie = 600;
// Far above the number of items the preset menu can hold, so a menu item added at run time can
// still be the popup's value.
constexpr SInt16 kMenuMaximum = 32000;

// SpitTextDoUserDialog stores the instance in the dialog window's reference constant. This reads
// it back, so that routines given a dialog and nothing else can reach the settings record.
SpitTextInstance* InstanceOf(DialogRef dialog) {
    return reinterpret_cast<SpitTextInstance*>(GetWRefCon(GetDialogWindow(dialog)));
}

// The result stays null when the item cannot be had as a control, so callers test it before use.
VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

// Writes a length byte and then the characters, with no terminating zero. Text past 255 characters
// is cut, as the length byte can count no further.
void PString(const std::string& text, Str255 out) {
    out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

// The length byte alone says where the text ends; the rest of the cleared buffer is not looked at.
std::string ItemText(DialogRef dialog, SInt16 item) {
    Str255 text{};
    VYGetDialogItemText(dialog, item, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The number a text of digits holds; false for anything else (or one past the 32-bit range).
bool Number(const std::string& text, SInt32* value) {
    // Nine digits give at most 999,999,999, which fits 32 bits, so the sum below cannot overflow.
    // Empty text fails here, and on failure the caller's value is left as it was.
    if (text.empty() || text.size() > 9) return false;
    SInt32 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Items 5 to 11 belong to text with descriptors; showing them selects the typed fraction.
void HideOrShowItems(DialogRef dialog, bool show) {
    // Walks the item numbers from 5 to 11, so the items of this group must stay consecutive in the
    // dialog's item list.
    for (SInt16 item = kTextItemStampsTitle; item <= kTextItemFractionMenu; ++item)
        show ? ShowDialogItem(dialog, item) : HideDialogItem(dialog, item);
    // The range 0 to 32767 takes in the whole field, so the next digit typed replaces the old
    // number.
    if (show) SelectDialogItemText(dialog, kTextItemFraction, 0, 32767);
}

// Sets both pairs from two flags, which keeps one button of each pair on. With textOnly false and
// relative true, items 4 and 7 are on and items 3 and 8 off.
void SetRadios(DialogRef dialog, bool textOnly, bool relative) {
    const std::pair<SInt16, bool> radios[] = {{kTextItemTextOnly, textOnly},
                                              {kTextItemDescriptors, !textOnly},
                                              {kTextItemRelative, relative},
                                              {kTextItemAbsolute, !relative}};
    for (const auto& [item, on] : radios)
        if (VYControlHandle c = Control(dialog, item)) SetControlValue(c, on ? 1 : 0);
}

}  // namespace

// With eight presets and 48 typed, the divider becomes item 9 and the number item 10, and the
// popup is set to 10. On the next call both are deleted before the search starts again from eight
// items.
void AdjustFractionMenu(DialogRef dialog) {
    SpitTextInstance* g = InstanceOf(dialog);
    VYControlHandle popup = Control(dialog, kTextItemFractionMenu);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!g || !menu) return;
    // Deletes from the end, and just as many as were added, so the presets survive. It has to come
    // before the search, or the number added last time would be found as if it were a preset.
    for (; g->addedMenuItems > 0; --g->addedMenuItems) DeleteMenuItem(menu, CountMenuItems(menu));
    const std::string typed = ItemText(dialog, kTextItemFraction);
    SInt16 match = 0;
    for (SInt16 i = 1; i <= CountMenuItems(menu) && !match; ++i) {
        Str255 t{};
        GetMenuItemText(menu, i, t);
        if (typed == std::string(reinterpret_cast<const char*>(t + 1), t[0])) match = i;
    }
    // A control's value is held to its maximum, so the maximum is raised before an added item
    // beyond the presets is chosen.
    SetControlMaximum(popup, kMenuMaximum);
    SInt32 value = 0;
    if (!match && Number(typed, &value)) {
        Str255 divider{}, own{};
        // The Menu Manager reads this text as a disabled divider line. It is therefore inserted
        // with its meta characters active, while the number after it is inserted literally.
        PString("(-", divider);
        PString(std::to_string(value), own);
        VYInsertMenuItemText(menu, divider, CountMenuItems(menu), 0, 0);
        VYInsertMenuItemText(menu, own, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
        g->addedMenuItems = 2;
        match = CountMenuItems(menu);
    }
    // When the field is empty or holds no number, match is still 0 and the popup shows no item as
    // chosen.
    SetControlValue(popup, match);
}

// The standard filter has the first say, and an event it handles ends the matter. Of the key
// events left, control codes up to 31, such as backspace, tab and the arrows, and the ten digits
// go through.
Boolean DialogBoneheadFilterSpit(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (!event) return false;
    if (event->what == kKeyDown || event->what == kAutoKey) {
        // The low byte of a key event's message is the character code.
        const UInt8 c = static_cast<UInt8>(event->message & 0xFF);
        if (c > 31 && !(c >= '0' && c <= '9')) {
            SysBeep(1);
            // Event kind 0 is the null event. The filter still returns false, so the dialog goes
            // on running but finds no key to enter.
            event->what = 0;  // consumed
        }
    }
    return false;
}

// The two radio choices are edited in local copies and reach the instance on OK alone. A missing
// time fraction is filled in before the dialog opens, so that default stays even after Cancel.
VYStatus SpitTextDoUserDialog(SpitTextInstance* g, Movie movie, Track track, TimeValue, TimeValue,
                              Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    SpitTextState& st = g->state;
    if (!movie) {
        if (st.timeFraction == 0) st.timeFraction = kFractionWithoutMovie;
    } else {
        Media media = nullptr;
        // A movie without a usable text track ends the call here, before a dialog is opened, even
        // when a fraction is already set.
        if (VYStatus err = FindTextTrack(movie, track, &media)) return err;
        if (st.timeFraction == 0) st.timeFraction = GetMediaTimeScale(media);
    }
    bool textOnly = st.textOnly, relative = st.relativeTime;

    const SInt16 previous = CurResFile();
    // The dialog and menu are resources of the component, so its resource file is opened for the
    // lookups below. The file that was current before is remembered and made current again at the
    // end.
    const SInt16 own = OpenComponentResFile(g->self);
    DialogRef dialog = nullptr;
    VYMenuHandle menu = nullptr;
    if (own != kResFileNotOpened &&
        (dialog = VYGetNewDialog(kTextDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        // Must come before AdjustFractionMenu, which finds the instance through this value.
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(g));
        // The menu is loaded afresh below, so a count left from an earlier dialog would make
        // AdjustFractionMenu delete presets.
        g->addedMenuItems = 0;
        Str255 fraction{};
        PString(std::to_string(st.timeFraction), fraction);
        VYSetDialogItemText(dialog, kTextItemFraction, fraction);
        VYControlHandle popup = Control(dialog, kTextItemFractionMenu);
        menu = GetMenu(kTextFractionMenuID);
        if (menu && popup) {
            // Position -1 puts the menu in the menu list for popup use without showing it in the
            // menu bar.
            InsertMenu(menu, -1);
            SetControlPopupMenuHandle(popup, menu);
            SetControlPopupMenuID(popup, kTextFractionMenuID);
        }
        AdjustFractionMenu(dialog);
        HideOrShowItems(dialog, !textOnly);
        // The popup value last seen. A hit on the popup that leaves it unchanged then does not
        // rewrite the typed text.
        SInt16 shown = popup ? GetControlValue(popup) : 0;
        for (bool done = false; !done;) {
            SetRadios(dialog, textOnly, relative);
            if (!VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));
            SInt16 item = 0;
            ModalDialog(DialogBoneheadFilterSpit, &item);
            switch (item) {
                case kTextItemOK: {
                    st.textOnly = textOnly;
                    st.relativeTime = relative;
                    SInt32 typed = 0;
                    // Text that is no number from 1 to 4999, such as 0, 5000 or an empty field,
                    // leaves the earlier fraction in place, and the dialog closes all the same.
                    if (Number(ItemText(dialog, kTextItemFraction), &typed) && typed >= 1 &&
                        typed <= kMaxDialogFraction)
                        st.timeFraction = typed;
                    done = true;
                    break;
                }
                case kTextItemCancel:
                    if (cancelled) *cancelled = true;
                    done = true;
                    break;
                case kTextItemTextOnly:
                case kTextItemDescriptors:
                    // Acts on a real change alone, so a second click on the chosen button does not
                    // hide, show and reselect the items again.
                    if ((item == kTextItemTextOnly) != textOnly) {
                        textOnly = item == kTextItemTextOnly;
                        HideOrShowItems(dialog, !textOnly);
                    }
                    break;
                case kTextItemRelative:
                case kTextItemAbsolute:
                    relative = item == kTextItemRelative;
                    break;
                case kTextItemFraction:
                    // The text may have changed, so the menu follows it. The new popup value is
                    // recorded as seen, or the next popup hit could be taken for a choice by the
                    // user.
                    AdjustFractionMenu(dialog);
                    shown = popup ? GetControlValue(popup) : 0;
                    break;
                case kTextItemFractionMenu:
                    if (popup && menu && GetControlValue(popup) != shown) {
                        Str255 chosen{};
                        GetMenuItemText(menu, GetControlValue(popup), chosen);
                        VYSetDialogItemText(dialog, kTextItemFraction, chosen);
                        SelectDialogItemText(dialog, kTextItemFraction, 0, 32767);
                        shown = GetControlValue(popup);
                    }
                    break;
                default:
                    break;
            }
        }
        // The menu leaves the menu list and the popup lets go of it before it is disposed of, so
        // the control does not hold a dead menu when its dialog closes.
        DeleteMenu(kTextFractionMenuID);
        if (popup) SetControlPopupMenuHandle(popup, nullptr);
    }
    DisposeMenu(menu);
    VYCloseDialog(dialog);
    // Closed after the dialog and menu built from its resources are gone; then the earlier current
    // file is restored.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(previous);
    return kErrNone;
}

}  // namespace spit_text
