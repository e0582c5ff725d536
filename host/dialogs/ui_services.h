// What a dialog reaches of the user interface besides its items, without a screen: the beep, cursors,
// the keyboard map, theme text and grey frames, icons and the help viewer. Each leaves a record that
// tests (and the tool) read back in place of what a person would see or hear: beeps are counted, the
// cursor last set is kept, texts drawn through the theme call are logged as (text, box, dimmed) and
// grey frames as boxes (they are drawn into the current port too), help look-ups are logged.
// The records are the calling thread's, as the user interface is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/user_cancel.h"  // kCmdKeyModifier
#include "host/graphics/graphics.h"

// ---- The beep (SysBeep: host/dialogs/alert_sound.h) ----

// Beeps on this thread since the last reset.
int VYBeepCount();
void VYResetBeepCount();

// ---- Cursors ----

// The stored form of 'CURS' (68 bytes, big-endian): 16 rows of data, 16 of mask, the hot spot.
struct Cursor {
    uint8_t data[32];
    uint8_t mask[32];
    Point hotSpot;
};
using CursPtr = Cursor*;
using CursHandle = Cursor**;
inline constexpr Size kCursorResourceSize = 68;

// A cursor from 'CURS' `id` of the current resource chain (the resource handle itself, as the classic
// call gives it; DetachResource makes it the caller's); null when missing or shorter than 68 bytes.
CursHandle GetCursor(SInt16 id);
void SetCursor(const Cursor* cursor);
void InitCursor();  // the arrow
using ThemeCursor = UInt32;
inline constexpr ThemeCursor kThemeArrowCursor = 0;
inline constexpr ThemeCursor kThemeWatchCursor = 7;
VYStatus SetThemeCursor(ThemeCursor cursor);
// The cursor set last: a theme cursor (*theme) or a cursor record (its address; null for a theme one).
struct VYCursorState {
    ThemeCursor theme = kThemeArrowCursor;
    const Cursor* cursor = nullptr;
    int changes = 0;  // cursor calls since the reset
};
VYCursorState VYGetCursorState();
void VYResetCursorState();
// Hiding: HideCursor lowers the cursor level by one, ShowCursor raises it again (never above 0, where
// the cursor shows). The level and the number of calls are recorded for tests and the tool.
void HideCursor();
void ShowCursor();
struct VYCursorVisibility {
    int level = 0;  // 0 shown, below 0 hidden
    int hides = 0;  // calls since the reset
    int shows = 0;
};
// ShieldCursor keeps the cursor off a rectangle (local coordinates moved by globalOffset to the global
// plane): it lowers the level as HideCursor does, to be raised again by ShowCursor. The last rectangle
// shielded is recorded (global).
void ShieldCursor(const Rect* shieldRect, Point globalOffset);
Rect VYLastShieldRect();
VYCursorVisibility VYGetCursorVisibility();
inline bool VYCursorIsVisible() {
    return VYGetCursorVisibility().level >= 0;
}
void VYResetCursorVisibility();

// ---- The keyboard map ----

// One bit per key code: key code k is bit (k & 7) of byte k >> 3.
using KeyMap = uint8_t[16];
inline constexpr uint8_t kVYKeyCodeCommand = 0x37;
inline constexpr uint8_t kVYKeyCodeShift = 0x38;
inline constexpr uint8_t kVYKeyCodeOption = 0x3A;
inline constexpr uint8_t kVYKeyCodeControl = 0x3B;
inline constexpr UInt32 kShiftKeyModifier = 0x0200;
inline constexpr UInt32 kControlKeyModifier = 0x1000;
// The keys held: the modifier keys of GetCurrentKeyModifiers and the key VYSetHeldKey names.
void GetKeys(KeyMap keys);
inline bool VYIsKeyInMap(const KeyMap keys, uint8_t code) {
    return (keys[code >> 3] >> (code & 7) & 1) != 0;
}
// A key held down besides the modifiers (-1: none).
void VYSetHeldKey(int keyCode);
// The character a key gives on the built-in US layout (the only layout; `layout` is not read): the
// key code in bits 0-6 of `keycode`, the event modifiers' high byte in its high byte (shift 0x200,
// caps lock 0x400). The answer's low byte is the character, 0 for a key without one; no dead keys
// are kept, so *state (may be null) is set to 0.
UInt32 KeyTranslate(const void* layout, UInt16 keycode, UInt32* state);

// ---- Theme text and grey frames ----

struct VYDrawnRecord {
    enum Kind : uint8_t { kText, kGrayFrame, kThemeButton, kListBoxFrame, kFocusRing, kSeparator } kind;
    std::string text;
    Rect box;
    bool dimmed;
    SInt16 value = 0;     // a theme button's kind and value, and the value of its previous drawing
    SInt16 previous = 0;  // (kThemeButton: text is empty; value = kind * 256 + the value's low byte)
};
// Draws text wrapped in box in the current port (TETextBox, left) and logs it; dimmed text is drawn in
// grey.
void VYDrawThemeTextBox(ConstStringPtr text, SInt16 font, SInt16 state, Boolean wrap, const Rect* box,
                        SInt16 just, Boolean dimmed);
// The host's theme figures the dialogs lay themselves out by (fixed here; `vistrel settings` lists
// them): metric 10, the height of a tab control's tabs; metric 34, the height of a row of small tabs;
// any other metric 0. Theme fonts: 0 the system font (size 12), 1 the small system font (size 10),
// 200 the current port's font (its size, 12 when it has none); any other font the system font's size.
inline constexpr SInt32 kVYThemeMetricTabHeight = 10;
inline constexpr SInt32 kVYThemeMetricSmallTabHeight = 34;
inline constexpr SInt16 kVYThemeCurrentPortFont = 200;
SInt32 VYGetThemeMetric(SInt32 metric);
SInt16 VYThemeFontSize(SInt16 font);
// The width of text in a theme font, measured in the current port (its text settings kept).
SInt16 VYThemeStringWidth(ConstStringPtr text, SInt16 font);
// A frame of mid grey around r in the current port, logged.
void VYFrameGrayRect(const Rect* r);
// A user item's drawing procedure (UserItemProcPtr): a mid-grey frame around the item's rectangle in the
// dialog window's port (the current port kept), logged as VYFrameGrayRect logs it.
void VYDrawGrayDialogBox(DialogRef dialog, SInt16 item);
// Theme buttons: the disclosure triangle (kind 6) pointing right for value 0 and down for value 1, in
// black within r, logged with its value and the previous drawing's value (the theme animates between
// them; drawn here at once). Other kinds are logged only. ThemeButtonDrawInfo: state, value, adornment.
struct ThemeButtonDrawInfo {
    UInt32 state;
    UInt16 value;
    UInt16 adornment;
};
inline constexpr UInt16 kThemeDisclosureButton = 6;
inline constexpr UInt16 kThemeDisclosureRight = 0, kThemeDisclosureDown = 1;
VYStatus DrawThemeButton(const Rect* r, UInt16 kind, const ThemeButtonDrawInfo* info,
                         const ThemeButtonDrawInfo* previous, void* eraseProc, void* labelProc, UInt32 userData);
// A list box's frame (black, one pixel outside r), logged.
VYStatus DrawThemeListBoxFrame(const Rect* r, UInt32 state);
// The keyboard focus ring around r: two pixels just outside it in the theme's focus colour when
// hasFocus, erased to the back colour when not; logged (value 1 with the focus, 0 without).
inline constexpr RGBColor kVYThemeFocusColour{0x6666, 0x9999, 0xFFFF};
VYStatus DrawThemeFocusRect(const Rect* r, Boolean hasFocus);
// A separator line filling r in mid grey (light grey unless state is kVYThemeStateActive);
// logged, dimmed when inactive.
inline constexpr UInt32 kVYThemeStateInactive = 0, kVYThemeStateActive = 1;
VYStatus DrawThemeSeparator(const Rect* r, UInt32 state);
// The current port's back colour from a theme brush (10, the list view background: white; others
// white too) and its fore colour from a theme text colour (34, active list text: black; 36, inactive:
// grey; others black).
VYStatus SetThemeBackground(SInt16 brush, SInt16 depth, Boolean colorDevice);
VYStatus SetThemeTextColor(SInt16 colour, SInt16 depth, Boolean colorDevice);
// The log of this thread (the last 4096 records are kept).
const std::vector<VYDrawnRecord>& VYGetDrawnRecords();
void VYClearDrawnRecords();

// ---- Icons ----

struct OpaqueIconRef;
using IconRef = OpaqueIconRef*;
inline constexpr VYStatus kErrNoSuchIcon = -2582;
// The system's icon of a creator and type: the help icon ('orvs', 'help') is there unless a test took
// it away (VYSetSystemIconAvailable); any other is kErrNoSuchIcon. vRefNum is not used.
VYStatus GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* icon);
VYStatus ReleaseIconRef(IconRef icon);
void VYSetSystemIconAvailable(OSType creator, OSType iconType, bool available);
// Icons got and not yet released on this thread.
int VYIconsHeld();

// ---- The help viewer ----

// The main bundle's information-dictionary strings ("BKBundleHelpBookName", ...): empty until set.
void VYSetMainBundleInfoString(const char* key, const char* value);
std::string VYGetMainBundleInfoString(const char* key);
inline constexpr char kVYHelpBookNameKey[] = "BKBundleHelpBookName";
// Asks the help viewer for an anchor in a book (null: in every book); logged.
struct VYHelpLookup {
    std::string book;  // empty: every book
    bool anyBook;
    std::string anchor;
};
VYStatus AHLookupAnchor(const char* bookName, const char* anchorName);
const std::vector<VYHelpLookup>& VYGetHelpLookups();
void VYClearHelpLookups();

// ---- The colour pickers ----
//
// Without a screen the person's choice is what the calling thread's responder set last
// (VYSetColorPickerChoice): a colour (chosen) or none (cancelled, the default). Each call is logged
// by which picker it was. Gestalt 'cpkr' answers the picker's version when a test or the tool sets it
// (VYSetGestalt); undefined, only the older dialog (GetColor) is there.
struct ColorPickerInfo {
    RGBColor theColor;       // in: the colour to start from; out: the chosen one
    void* dstProfile;        // not used
    UInt32 flags;
    SInt16 placeWhere;
    Point dialogOrigin;
    UInt32 pickerType;
    void* eventProc;         // not used
    void* colorProc;         // not used
    UInt32 colorProcData;
    Str255 prompt;
    Boolean newColorChosen;  // out
};
VYStatus PickColor(ColorPickerInfo* info);
// The older dialog: true with *outColor when a colour was chosen.
Boolean GetColor(Point where, ConstStringPtr prompt, const RGBColor* inColor, RGBColor* outColor);
void VYSetColorPickerChoice(bool chosen, const RGBColor& colour);
struct VYColorPickerCall {
    bool modern;  // PickColor (else GetColor)
    UInt32 flags;
    RGBColor start;
};
const std::vector<VYColorPickerCall>& VYGetColorPickerCalls();
void VYClearColorPickerCalls();
