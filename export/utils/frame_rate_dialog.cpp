/*
 * Supports dialogs in which a frame rate is typed into a text item or picked from a pop-up menu.
 * FrameRateDialogFilter screens single keystrokes and calls a fill callback on a click in the
 * given item, whereas RefuseFrameRateCharacter checks a complete text. FillFrameRateMenu rebuilds
 * the menu from a string list and selects the entry equal to the typed rate. Nothing is kept
 * between calls; the state lives in the dialog's items.
 */
#include "export/utils/frame_rate_dialog.h"

#include <algorithm>
#include <cstring>

#include "export/utils/frame_rate_text.h"
#include "host/components/component_kit.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"

namespace {

// A control value is held to its maximum, so this is set well above the item count.
constexpr SInt16 kMenuMaximum = 32000;

// The position of the first character that makes the text no frame rate, or -1 when every one passes.
int FirstRefused(const std::string& text) {
    // One point or comma is allowed in total: "29.97" passes, "1.2.3" is refused at position 3.
    // Empty text passes.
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

}  // namespace

VYControlHandle FrameRateDialogControl(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

std::string FrameRateDialogItemText(DialogRef dialog, SInt16 item) {
    Str255 text{};
    VYGetDialogItemText(dialog, item, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void FrameRatePString(const std::string& text, Str255 out) {
    // The length byte holds at most 255, so longer text is cut.
    out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

void SetFrameRateDialogItemText(DialogRef dialog, SInt16 item, const std::string& text) {
    Str255 p{};
    FrameRatePString(text, p);
    VYSetDialogItemText(dialog, item, p);
}

bool RefuseFrameRateCharacter(DialogRef dialog, SInt16 item, const std::string& text) {
    const int refused = FirstRefused(text);
    if (refused < 0) return false;
    SelectDialogItemText(dialog, item, static_cast<SInt16>(refused), static_cast<SInt16>(refused + 1));
    SysBeep(1);
    return true;
}

void RefuseFrameRate(DialogRef dialog, SInt16 item) {
    SelectDialogItemText(dialog, item, 0, 32767);
    SysBeep(1);
}

Boolean FrameRateDialogFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit, SInt16 clickItem,
                              void (*fill)(DialogRef dialog)) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (!event) return false;
    if ((event->what == kKeyDown || event->what == kAutoKey) && !(event->modifiers & kCmdKeyModifier)) {
        const char c = static_cast<char>(event->message & 0xFF);
        // Control characters such as backspace pass, as do codes above 0x7E. A space is refused
        // here, although FirstRefused accepts it in finished text.
        if (c >= 0x20 && c <= 0x7E && !(c >= '0' && c <= '9') && c != '.' && c != ',') {
            SysBeep(1);
            event->what = 0;  // swallowed
            return false;
        }
    }
    if (event->what == kMouseDown) {
        Rect box{};
        // The fill runs before the dialog handles the click, because false is returned afterwards;
        // the menu is thus up to date when it opens.
        if (!VYGetDialogItem(dialog, clickItem, nullptr, &box, nullptr) && PtInRect(event->where, &box))
            fill(dialog);
    }
    return false;
}

void FillFrameRateMenu(DialogRef dialog, ComponentInstance self, SInt16 listID, SInt16 rateItem,
                       SInt16 menuItem, bool firstIsSource) {
    VYControlHandle control = FrameRateDialogControl(dialog, menuItem);
    VYMenuHandle menu = control ? GetControlPopupMenuHandle(control) : nullptr;
    Str255 first{};
    // Checked before anything is deleted, so an unreadable or empty list leaves the menu as it
    // was.
    if (!menu || GetComponentIndString(self, first, listID, 1) || !first[0]) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    Fixed typed = 0;
    const bool valid = ExportFrameRateFromText(FrameRateDialogItemText(dialog, rateItem), &typed);
    SInt16 match = 0;
    for (SInt16 i = 1;; ++i) {
        Str255 s{};
        if (GetComponentIndString(self, s, listID, i) || !s[0]) break;
        VYInsertMenuItemText(menu, s, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
        Fixed value = 0;
        const bool readable =
            (firstIsSource && i == 1) ||
            ExportFrameRateFromText(std::string(reinterpret_cast<const char*>(s + 1), s[0]), &value);
        // A source entry that is not parsed keeps the value 0, so a typed 0 selects it. With equal
        // entries the last one wins.
        if (valid && readable && value == typed) match = i;
    }
    SetControlMaximum(control, kMenuMaximum);
    if (match) {
        SetControlValue(control, match);
    } else if (valid && typed >= 0) {
        Str255 own{}, divider{};
        FrameRatePString(ExportFrameRateText(typed), own);
        FrameRatePString("(-", divider);
        // Both go in at the front, divider first, so the typed rate ends up as item 1, the divider
        // as 2 and the list from 3. The divider omits the ignore-meta attribute because "(-" must
        // be interpreted.
        VYInsertMenuItemText(menu, divider, 0, 0, 0);
        VYInsertMenuItemText(menu, own, 0, kMenuItemAttrIgnoreMeta, 0);
        SetControlValue(control, 1);
    } else {
        SetControlValue(control, 0);
    }
}
