/*
 * Carries out the dialogs' cursor, keyboard, theme drawing, icon, help and colour-picker calls and
 * notes them in thread-local state, so one thread's records don't show another's calls. The calls
 * that draw share one pattern: save the current port's fore colour, draw, put it back, then add a
 * record to a bounded log even when there is no port. The info strings and the icon table are
 * shared between threads, and gSettingsLock guards both. Picker answers, the extra held key and
 * icon availability are set beforehand and take effect at the next call that reads them.
 */
#include "host/dialogs/ui_services.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

struct OpaqueIconRef {
    OSType creator;
    OSType type;
};

namespace {

thread_local UInt32 tBeepBase = 0;  // the alert-sound count at the last reset
thread_local VYCursorState tCursor;
thread_local VYCursorVisibility tVisibility;
thread_local Rect tShieldRect{};
thread_local int tHeldKey = -1;
thread_local std::vector<VYDrawnRecord> tDrawn;
thread_local std::vector<VYHelpLookup> tHelp;
thread_local int tIcons = 0;

constexpr size_t kMostRecords = 4096;

std::mutex gSettingsLock;
// Built at first use, so a caller running during static initialisation still finds a live map.
// Callers hold gSettingsLock for as long as they use the reference or an iterator.
std::map<std::string, std::string>& InfoStrings() {
    static std::map<std::string, std::string> strings;
    return strings;
}
std::map<std::pair<OSType, OSType>, bool>& IconAvailability() {
    static std::map<std::pair<OSType, OSType>, bool> icons;
    return icons;
}

// At the limit the oldest record is dropped before the new one goes in, which shifts all the
// others down by one place.
void Log(VYDrawnRecord r) {
    if (tDrawn.size() >= kMostRecords) tDrawn.erase(tDrawn.begin());
    tDrawn.push_back(std::move(r));
}

}  // namespace

// A reset doesn't touch the sound counter, it moves this thread's base up to it. With a base of 5
// and a count of 8 the answer is 3.
int VYBeepCount() {
    return static_cast<int>(VYAlertSoundCount() - tBeepBase);
}

void VYResetBeepCount() {
    tBeepBase = VYAlertSoundCount();
}

// The size is checked before the cast because users of the result read a full Cursor; a shorter
// resource would be read past its end.
CursHandle GetCursor(SInt16 id) {
    Handle h = GetResource(FourCC("CURS"), id);
    if (!h || GetHandleSize(h) < kCursorResourceSize) return nullptr;
    return reinterpret_cast<CursHandle>(h);
}

// Keeps the caller's pointer, not a copy, so the record must outlive its use through
// VYGetCursorState. A null cursor is passed on as the plain arrow.
void SetCursor(const Cursor* cursor) {
    tCursor.cursor = cursor;
    tCursor.theme = kThemeArrowCursor;
    ++tCursor.changes;
    // The stored form: the hot spot big-endian, vertical first.
    const Point hot = cursor ? Point{static_cast<SInt16>(LoadBE16(&cursor->hotSpot)),
                                     static_cast<SInt16>(LoadBE16(reinterpret_cast<const uint8_t*>(&cursor->hotSpot) + 2))}
                             : Point{};
    vistrel::windows::SetBackendCursor(kThemeArrowCursor, cursor ? cursor->data : nullptr,
                                       cursor ? cursor->mask : nullptr, hot);
}

void InitCursor() {
    SetThemeCursor(kThemeArrowCursor);
}

// Clears the record pointer so that the state names one kind of cursor at a time. InitCursor comes
// through here and so counts as a change too.
VYStatus SetThemeCursor(ThemeCursor cursor) {
    tCursor.cursor = nullptr;
    tCursor.theme = cursor;
    ++tCursor.changes;
    vistrel::windows::SetBackendCursor(cursor, nullptr, nullptr, Point{});
    return kErrNone;
}

VYCursorState VYGetCursorState() {
    return tCursor;
}

void VYResetCursorState() {
    tCursor = VYCursorState{};
}

void HideCursor() {
    --tVisibility.level;
    ++tVisibility.hides;
}

// The call is counted even at level 0, where the level stays put: one hide and two shows end at
// level 0 with shows at 2.
void ShowCursor() {
    if (tVisibility.level < 0) ++tVisibility.level;
    ++tVisibility.shows;
}

// A null rectangle still hides the cursor but leaves the last recorded one in place. The offset
// moves the stored copy, not the caller's rectangle: a left of 10 with an h of 100 is recorded as
// 110.
void ShieldCursor(const Rect* shieldRect, Point globalOffset) {
    if (shieldRect) {
        tShieldRect = *shieldRect;
        OffsetRect(&tShieldRect, globalOffset.h, globalOffset.v);
    }
    HideCursor();
}

Rect VYLastShieldRect() {
    return tShieldRect;
}

VYCursorVisibility VYGetCursorVisibility() {
    return tVisibility;
}

void VYResetCursorVisibility() {
    tVisibility = VYCursorVisibility{};
}

// The poll comes before the null check, so a call without a map still takes a sample. The
// modifiers and the extra key are ORed into what VYHeldKeys leaves in the map.
void GetKeys(KeyMap keys) {
    vistrel::windows::PollKeysSample();
    if (!keys) return;
    VYHeldKeys(keys);
    // Code 0x37 lands in byte 6 (0x37 >> 3) at bit 7 (0x37 & 7), so the mask is 0x80.
    auto set = [keys](int code) { keys[code >> 3] = static_cast<uint8_t>(keys[code >> 3] | 1 << (code & 7)); };
    const UInt32 m = GetCurrentKeyModifiers();
    if (m & kCmdKeyModifier) set(kVYKeyCodeCommand);
    if (m & kShiftKeyModifier) set(kVYKeyCodeShift);
    if (m & kOptionKeyModifier) set(kVYKeyCodeOption);
    if (m & kControlKeyModifier) set(kVYKeyCodeControl);
    // The map has 128 bits; a code outside 0 to 127 would reach beyond its 16 bytes.
    if (tHeldKey >= 0 && tHeldKey < 128) set(tHeldKey);
}

void VYSetHeldKey(int keyCode) {
    tHeldKey = keyCode;
}

namespace {

// Key codes 0x00-0x35 of the US layout: the character without and with shift (0: none).
constexpr char kUSPlain[] = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\rlj'k;\\,/nm.\t `\b\0\x1b";
constexpr char kUSShift[] = "ASDFHGZXCV\0BQWERYT!@#$^%+(&_*)}OU{IP\rLJ\"K:|<?NM>\t ~\b\0\x1b";
// The extra 1 is the closing zero of each string. The tables must be equally long because
// KeyTranslate checks the code against kUSPlain alone.
static_assert(sizeof kUSPlain == 0x36 + 1 && sizeof kUSShift == 0x36 + 1);

}  // namespace

UInt32 KeyTranslate(const void*, UInt16 keycode, UInt32* state) {
    if (state) *state = 0;
    const unsigned code = keycode & 0x7F;
    if (code >= sizeof kUSPlain - 1) return 0;
    const bool shift = (keycode & 0x0200) != 0;
    const bool caps = (keycode & 0x0400) != 0;
    char c = shift ? kUSShift[code] : kUSPlain[code];
    // Caps lock raises letters only: code 0 with 0x0400 gives 'A', while code 0x12 stays '1' and
    // needs shift to become '!'. With shift down the other table already holds capitals.
    if (caps && !shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<UInt8>(c);
}

void VYDrawThemeTextBox(ConstStringPtr text, SInt16, SInt16, Boolean, const Rect* box, SInt16, Boolean dimmed) {
    if (!text || !box) return;
    // text is a Pascal string: the first byte is the length and the characters start after it.
    std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port) {
        RGBColor fore{};
        GetForeColor(&fore);
        const RGBColor grey{0x8000, 0x8000, 0x8000};
        if (dimmed) RGBForeColor(&grey);
        TETextBox(s.data(), static_cast<SInt32>(s.size()), box, kVYTEJustLeft);
        RGBForeColor(&fore);
    }
    // Logged after drawing, because the text is moved out of s here.
    Log(VYDrawnRecord{VYDrawnRecord::kText, std::move(s), *box, dimmed != 0});
}

// VYFrameGrayRect draws into whatever port is current, so the dialog window's port is made current
// around the call. A missing dialog or item draws and logs nothing.
void VYDrawGrayDialogBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    if (dialog == nullptr || VYGetDialogItem(dialog, item, nullptr, &box, nullptr) != kErrNone) return;
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    VYFrameGrayRect(&box);
    SetPort(saved);
}

void VYFrameGrayRect(const Rect* r) {
    if (!r) return;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port) {
        RGBColor fore{};
        GetForeColor(&fore);
        const RGBColor grey{0x8000, 0x8000, 0x8000};
        RGBForeColor(&grey);
        FrameRect(r);
        RGBForeColor(&fore);
    }
    Log(VYDrawnRecord{VYDrawnRecord::kGrayFrame, {}, *r, false});
}

VYStatus DrawThemeButton(const Rect* r, UInt16 kind, const ThemeButtonDrawInfo* info,
                         const ThemeButtonDrawInfo* previous, void*, void*, UInt32) {
    if (!r || !info) return kErrParam;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port && kind == kThemeDisclosureButton) {
        RGBColor fore{};
        GetForeColor(&fore);
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
        // The middle row of r, around which both shapes are built: a top of 10 and a bottom of 22
        // give 16.
        const int c = (r->top + r->bottom) / 2;
        // Rows of the filled triangle: right-pointing 11 rows high, or down-pointing 6 rows.
        for (int k = 0; k < 6; ++k) {
            Rect line{};
            if (info->value == kThemeDisclosureDown) {
                // One row a step, each a pixel shorter at both ends: with left at 0 the first
                // spans 0 to 12 and the last 5 to 7.
                line = Rect{static_cast<SInt16>(c - 2 + k), static_cast<SInt16>(r->left + k),
                            static_cast<SInt16>(c - 1 + k), static_cast<SInt16>(r->left + 12 - k)};
            } else {
                // One column a step, each a row shorter at both ends: 11 rows at left + 2, down to
                // the single row c at left + 7.
                line = Rect{static_cast<SInt16>(c - 5 + k), static_cast<SInt16>(r->left + 2),
                            static_cast<SInt16>(c + 6 - k), static_cast<SInt16>(r->left + 3 + k)};
            }
            PaintRect(&line);
        }
        RGBForeColor(&fore);
    }
    VYDrawnRecord rec{VYDrawnRecord::kThemeButton, {}, *r, info->state == 0};
    // Kind 6 with value 1 is stored as 1537 (6 * 256 + 1); the mask keeps a larger value from
    // spilling into the kind.
    rec.value = static_cast<SInt16>(kind * 256 + (info->value & 0xFF));
    // Without a previous drawing the current value is used, so the record shows no change.
    rec.previous = static_cast<SInt16>(previous ? previous->value : info->value);
    Log(std::move(rec));
    return kErrNone;
}

VYStatus DrawThemeListBoxFrame(const Rect* r, UInt32 state) {
    if (!r) return kErrParam;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port) {
        RGBColor fore{};
        GetForeColor(&fore);
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
        // FrameRect draws its line inside the rectangle it is given, so growing r by one pixel
        // puts the line just outside it and leaves the list's content alone.
        const Rect outer{static_cast<SInt16>(r->top - 1), static_cast<SInt16>(r->left - 1),
                         static_cast<SInt16>(r->bottom + 1), static_cast<SInt16>(r->right + 1)};
        FrameRect(&outer);
        RGBForeColor(&fore);
    }
    Log(VYDrawnRecord{VYDrawnRecord::kListBoxFrame, {}, *r, state == 0});
    return kErrNone;
}

VYStatus DrawThemeFocusRect(const Rect* r, Boolean hasFocus) {
    if (!r) return kErrParam;
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (port) {
        RGBColor fore{}, back{};
        GetForeColor(&fore);
        GetBackColor(&back);
        // Losing the focus paints the same two rings in the back colour, which is why the geometry
        // below must not depend on hasFocus.
        RGBForeColor(hasFocus ? &kVYThemeFocusColour : &back);
        for (SInt16 out = 1; out <= 2; ++out) {
            const Rect ring{static_cast<SInt16>(r->top - out), static_cast<SInt16>(r->left - out),
                            static_cast<SInt16>(r->bottom + out), static_cast<SInt16>(r->right + out)};
            FrameRect(&ring);
        }
        RGBForeColor(&fore);
    }
    VYDrawnRecord rec{VYDrawnRecord::kFocusRing, {}, *r, false};
    rec.value = hasFocus ? 1 : 0;
    Log(std::move(rec));
    return kErrNone;
}

VYStatus DrawThemeSeparator(const Rect* r, UInt32 state) {
    if (!r) return kErrParam;
    CGrafPtr port = nullptr;
    GetPort(&port);
    const bool active = state == kVYThemeStateActive;
    if (port) {
        RGBColor fore{};
        GetForeColor(&fore);
        const RGBColor grey{0x8000, 0x8000, 0x8000}, light{0xC000, 0xC000, 0xC000};
        RGBForeColor(active ? &grey : &light);
        PaintRect(r);
        RGBForeColor(&fore);
    }
    Log(VYDrawnRecord{VYDrawnRecord::kSeparator, {}, *r, !active});
    return kErrNone;
}

// Unlike the drawing calls, this and SetThemeTextColor leave the port's colour changed, for the
// drawing that follows.
VYStatus SetThemeBackground(SInt16, SInt16, Boolean) {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
    return kErrNone;
}

VYStatus SetThemeTextColor(SInt16 colour, SInt16, Boolean) {
    const RGBColor black{0, 0, 0}, grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(colour == 36 ? &grey : &black);
    return kErrNone;
}

// The reference is to the live log: later drawing on this thread changes it and can invalidate
// iterators, so copy what must last.
const std::vector<VYDrawnRecord>& VYGetDrawnRecords() {
    return tDrawn;
}

void VYClearDrawnRecords() {
    tDrawn.clear();
}

// The built-in rule answers first, then a table entry, if there is one, overrides it either way.
// Past the null check *icon is null on failure; on success the caller owns the reference until
// ReleaseIconRef.
VYStatus GetIconRef(SInt16, OSType creator, OSType iconType, IconRef* icon) {
    if (!icon) return kErrParam;
    *icon = nullptr;
    bool available = creator == FourCC("orvs") && iconType == FourCC("help");
    {
        std::lock_guard<std::mutex> hold(gSettingsLock);
        auto it = IconAvailability().find({creator, iconType});
        if (it != IconAvailability().end()) available = it->second;
    }
    if (!available) return kErrNoSuchIcon;
    *icon = new (std::nothrow) OpaqueIconRef{creator, iconType};
    if (!*icon) return kErrMemFull;
    ++tIcons;
    return kErrNone;
}

// The count belongs to the calling thread, so VYIconsHeld balances only when an icon is released
// on the thread that got it.
VYStatus ReleaseIconRef(IconRef icon) {
    if (!icon) return kErrParam;
    delete icon;
    --tIcons;
    return kErrNone;
}

void VYSetSystemIconAvailable(OSType creator, OSType iconType, bool available) {
    std::lock_guard<std::mutex> hold(gSettingsLock);
    IconAvailability()[{creator, iconType}] = available;
}

int VYIconsHeld() {
    return tIcons;
}

// A null value removes the key, after which the getter answers with an empty string.
void VYSetMainBundleInfoString(const char* key, const char* value) {
    if (!key) return;
    std::lock_guard<std::mutex> hold(gSettingsLock);
    if (value)
        InfoStrings()[key] = value;
    else
        InfoStrings().erase(key);
}

// Returns a copy made under the lock, so a later change on another thread doesn't affect the
// caller's string.
std::string VYGetMainBundleInfoString(const char* key) {
    if (!key) return {};
    std::lock_guard<std::mutex> hold(gSettingsLock);
    auto it = InfoStrings().find(key);
    return it == InfoStrings().end() ? std::string() : it->second;
}

VYStatus AHLookupAnchor(const char* bookName, const char* anchorName) {
    if (!anchorName) return kErrParam;
    // The flag tells a null book from an empty name, since both are stored as an empty string.
    tHelp.push_back(VYHelpLookup{bookName ? bookName : "", bookName == nullptr, anchorName});
    return kErrNone;
}

const std::vector<VYHelpLookup>& VYGetHelpLookups() {
    return tHelp;
}

void VYClearHelpLookups() {
    tHelp.clear();
}

namespace {
thread_local bool tColourChosen = false;
thread_local RGBColor tColour{};
thread_local std::vector<VYColorPickerCall> tColourCalls;
}  // namespace

// Logged before theColor is overwritten, so the record keeps the starting colour. On a cancel
// theColor stays as it was.
VYStatus PickColor(ColorPickerInfo* info) {
    if (!info) return kErrParam;
    tColourCalls.push_back(VYColorPickerCall{true, info->flags, info->theColor});
    info->newColorChosen = tColourChosen;
    if (tColourChosen) info->theColor = tColour;
    return kErrNone;
}

// A null inColor is logged as black, and *outColor is written only when a colour was chosen.
Boolean GetColor(Point, ConstStringPtr, const RGBColor* inColor, RGBColor* outColor) {
    tColourCalls.push_back(VYColorPickerCall{false, 0, inColor ? *inColor : RGBColor{}});
    if (tColourChosen && outColor) *outColor = tColour;
    return tColourChosen;
}

// The answer is not used up by a call: it serves both pickers on this thread until it is set
// again.
void VYSetColorPickerChoice(bool chosen, const RGBColor& colour) {
    tColourChosen = chosen;
    tColour = colour;
}

const std::vector<VYColorPickerCall>& VYGetColorPickerCalls() {
    return tColourCalls;
}

void VYClearColorPickerCalls() {
    tColourCalls.clear();
}

SInt32 VYGetThemeMetric(SInt32 metric) {
    switch (metric) {
        case kVYThemeMetricTabHeight: return 22;
        case kVYThemeMetricSmallTabHeight: return 18;
        default: return 0;
    }
}

SInt16 VYThemeFontSize(SInt16 font) {
    if (font == 1) return 10;
    if (font == kVYThemeCurrentPortFont) {
        CGrafPtr port = nullptr;
        GetPort(&port);
        const SInt16 size = port ? GetPortTextSize(port) : 0;
        return size > 0 ? size : 12;
    }
    return 12;
}

SInt16 VYThemeStringWidth(ConstStringPtr text, SInt16 font) {
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (!port || !text) return 0;
    const SInt16 before = GetPortTextSize(port);
    // VYThemeFontSize runs before TextSize takes effect, so font 200 still sees the port's own
    // size. Only the size changes, so the width follows the port's current typeface and style.
    TextSize(VYThemeFontSize(font));
    const SInt16 width = StringWidth(text);
    TextSize(before);
    return width;
}
