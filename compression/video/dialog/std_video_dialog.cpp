// The video compression settings dialog's life: its resources, creation, modal loop and teardown, the
// event and filter procedures, the validation of the fields at OK and the write-back; and the item
// hiding and sliding the controls use.
#include "compression/video/dialog/std_video_dialog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compression/dialogutil/dialog_utils.h"
#include "host/bedrock/bkbundle.h"
#include "host/bedrock/text_utils.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"

namespace stdvideo::dialog {

namespace {

constexpr SInt16 kDialogCreationFlags = 0x17;
constexpr int16_t kSystemDisk = -32768;
// The host forbids dialogs on this thread.
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098
// The position in this array is also the position in the caller's menu array, so the number of IDs
// here and kMenuCount must change together.
constexpr int16_t kMenus[] = {kCompressorMenuID,  kFrameRateMenuID, kOptimisationMenuID, kDepthMenuID,
                              kSpareMenuA,        kTrimmedMenuID,   kSpareMenuB};
constexpr int kMenuCount = 7;
constexpr int16_t kRightJustified[] = {8, 10, 14, 23, 28, 32, 42};
constexpr int16_t kGrayFramed[] = {21, 30, kItemQualityFrame, 51};

// 'hard' presets of the optimisation pop-up.
constexpr uint32_t kDownloadLimitBytes = 13'107'200;
constexpr float kDownloadLimitSeconds = 5.0f;
constexpr float kStreamingLimitSeconds = 3.0f;

// Accepted ranges at OK and their replacements.
constexpr double kLeastFrameRate = 0.001;
// This is the largest whole number a signed 16.16 fixed value can hold, and the rate goes through
// X2Fix when it is written back.
constexpr double kMostFrameRate = 32767;
constexpr double kFrameRateWhenUnreadable = 15;
constexpr double kKeyIntervalReplacement = 24;
constexpr double kMostKeyInterval = 32767;
constexpr double kDataRateReplacement = 720;
// At this limit the product with kBytesPerSecondPerKilobit is 268,435,328, and three seconds of
// that is 805,305,984, so both the stored rate and the streaming limit still fit in 32 signed
// bits.
constexpr double kMostDataRate = 2'097'151;
// A kilobit counts as 1024 bits here, which is 128 bytes: 720 in the field becomes 92,160 bytes
// per second.
constexpr int32_t kBytesPerSecondPerKilobit = 128;

// Gives nullptr when the item has no control to offer, so most callers test the result and skip
// the item instead of failing.
VYControlHandle ItemControl(DialogRef dialog, int16_t item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

Rect ItemBox(DialogRef dialog, int16_t item) {
    Rect box{};
    CDU_GetItemBox(dialog, item, &box);
    return box;
}

// Widens the box by two pixels on each side, so that erasing it also takes away what is drawn just
// outside the item's own bounds.
void GrowBy2(Rect* r) {
    r->top = static_cast<int16_t>(r->top - 2);
    r->left = static_cast<int16_t>(r->left - 2);
    r->bottom = static_cast<int16_t>(r->bottom + 2);
    r->right = static_cast<int16_t>(r->right + 2);
}

// Clears the area at once and also marks it for update, so that whatever still belongs there is
// drawn again. Both calls work on the current port, which the caller must have set to the dialog's
// window.
void EraseAndInvalidate(const Rect& r) {
    EraseRect(&r);
    InvalRect(&r);
}

// Port and resource file of the caller, made current again when it goes.
struct SavedPort {
    GrafPtr port = nullptr;
    SavedPort() { GetPort(&port); }
    ~SavedPort() { SetPort(port); }
};

// Runs as a user item's draw procedure, so it can be called with another port current: it switches
// to the dialog's window for the drawing and SavedPort switches back on return.
void DrawGrayBoxAsUserItem(DialogRef dialog, SInt16 item) {
    SavedPort saved;
    SetPortWindowPort(GetDialogWindow(dialog));
    const Rect box = ItemBox(dialog, item);
    VYFrameGrayRect(&box);
}

// Draws one frame around two items, from the top left of the given item to the bottom right of the
// item numbered one higher. The two must therefore keep consecutive numbers in the item list, with
// the second below or to the right of the first.
void DrawGrayBoxTopBotomAsUserItem(DialogRef dialog, SInt16 item) {
    SavedPort saved;
    SetPortWindowPort(GetDialogWindow(dialog));
    const Rect first = ItemBox(dialog, item);
    const Rect second = ItemBox(dialog, static_cast<int16_t>(item + 1));
    const Rect frame{first.top, first.left, second.bottom, second.right};
    VYFrameGrayRect(&frame);
}

// Applies the fixed layout and installs the draw procedures. It is called once, while the dialog
// is being built and before stdVideo_RunClassicDialog shows the window.
void stdVideo_AdjustControlGeometory(DialogRef dialog, IconRef helpIcon) {
    for (int16_t item : kRightJustified) CDU_SetItemJustification(dialog, item, kTeFlushRight);
    HideDialogItem(dialog, kItemHiddenAtStart);
    if (helpIcon) CDU_SetItemIconRef(dialog, kItemHelp, helpIcon);
    for (int16_t item : kGrayFramed) CDU_SetUserItem(dialog, item, DrawGrayBoxAsUserItem);
    CDU_SetUserItem(dialog, kItemPairFrame, DrawGrayBoxTopBotomAsUserItem);
    CDU_SetUserItem(dialog, kItemPreview, DrawPreviewAsUserItem);
    ControlFontStyleRec scale{};
    scale.flags = kControlUseThemeFontIDMask | kControlUseJustMask;
    scale.font = kThemeSmallSystemFont;
    scale.just = kTeCenter;
    for (int16_t item = 35; item <= 39; ++item) {
        CDU_SetItemFontStyle(dialog, item, &scale);
        VYSetDialogItemSmallFont(dialog, item, true);
    }
}

// Builds the codec list, the menus and the dialog, in that order. On an error it releases nothing:
// what was made so far stays in the record and in the menu array, and a null dialog tells
// stdVideo_ConductClassicSettingsDialog to dispose of those itself.
VYStatus stdVideo_CreateClassicDialog(StdVideoGlobals* g, DialogRef* out, StdVideoDialogRecord* r,
                                      VYMenuHandle* menus, int menuCount, IconRef helpIcon) {
    *out = nullptr;
    if (VYStatus err = stdVideo_BuildCodecInfoList(g->self, nullptr, &r->codecList)) return err;
    const size_t entries = CodecInfoListCount(r->codecList);
    for (int i = 0; i < menuCount; ++i) {
        VYMenuHandle menu = GetMenu(kMenus[i]);
        // A menu that cannot be loaded is not an error; its slot stays null, and the teardown
        // loops skip null slots.
        if (!menu) continue;
        if (kMenus[i] == kCompressorMenuID) {
            // The compressor menu is emptied and refilled in the order of the codec list, so menu
            // item n stands for list entry n - 1. SelectedEntry relies on this match.
            DeleteMenuItems(menu, 1, CountMenuItems(menu));
            const auto* list = reinterpret_cast<const StdVideoCodecInfoEntry*>(*r->codecList);
            for (size_t k = 0; k < entries; ++k) {
                // A placeholder first, then the name as the item's text: no character of a name acts as
                // a menu metacharacter.
                const uint8_t placeholder[] = {1, 'x'};
                AppendMenu(menu, placeholder);
                SetMenuItemText(menu, CountMenuItems(menu), list[k].name);
            }
        } else if (kMenus[i] == kTrimmedMenuID) {
            DeleteMenuItem(menu, 1);
        }
        menus[i] = menu;
        // Inserting with -1 puts the menu in the menu list without a title in the menu bar, which
        // is what lets GetMenuHandle find it by ID for the pop-ups below.
        InsertMenu(menu, -1);
    }
    DialogRef dialog = VYGetNewDialog(kVideoDialogID, nullptr, kFirstWindowOfClass, kDialogCreationFlags);
    if (!dialog) return kErrResNotFound;
    *out = dialog;
    // The window carries a pointer to the record, which is a local variable of
    // stdVideo_ConductClassicSettingsDialog, so the dialog must be closed before that function
    // returns.
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(r));
    // Each pop-up gets its menu.
    const struct {
        int16_t item, menuID;
    } popups[] = {{kItemCompressor, kCompressorMenuID},
                  {kItemFrameRatePopup, kFrameRateMenuID},
                  {kItemOptimisation, kOptimisationMenuID},
                  {kItemDepth, kDepthMenuID}};
    for (const auto& p : popups)
        if (VYControlHandle c = ItemControl(dialog, p.item)) {
            // The value is read before the menu is replaced and set again afterwards, so that the
            // selection does not depend on what the replacement does to it.
            const SInt16 value = GetControlValue(c);
            if (VYMenuHandle menu = GetMenuHandle(p.menuID)) SetControlPopupMenuHandle(c, menu);
            SetControlValue(c, value);
        }
    stdVideo_AdjustControlGeometory(dialog, helpIcon);
    // The focus starts in the parking item, which NumberFilter leaves alone, so keys typed before
    // the user picks a field do not change a number.
    SelectItemText(dialog, kItemParking);
    if (g->testImageKind != 0) SetUpZoomSteps(g, dialog);
    return kErrNone;
}

// Takes apart what stdVideo_CreateClassicDialog made. The record is fetched first because it is
// reached through the window, and the window goes last because the steps before it still use its
// items.
void stdVideo_DisposeClassicDialog(StdVideoGlobals*, DialogRef dialog, VYMenuHandle* menus, int menuCount) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    // The pop-ups let go of their menus first; otherwise their controls would still refer to menus
    // that the next loop disposes of.
    for (const int16_t item : {kItemCompressor, kItemFrameRatePopup, kItemOptimisation, kItemDepth})
        if (VYControlHandle c = ItemControl(dialog, item)) SetControlPopupMenuHandle(c, nullptr);
    for (int i = 0; i < menuCount; ++i)
        if (menus[i]) {
            // A menu leaves the menu list before its memory is released, so the list never holds a
            // disposed menu.
            DeleteMenu(GetMenuID(menus[i]));
            DisposeMenu(menus[i]);
            menus[i] = nullptr;
        }
    if (r) {
        stdVideo_DisposeCodecInfoList(r->codecList);
        r->codecList = nullptr;
        std::free(r->depthValues);
        r->depthValues = nullptr;
        DisposePreviewBuffers(r, true);
    }
    VYCloseDialog(dialog);
}

// ---- The fields at OK ----

// The number a field holds with `decimals` places: an empty field is 0; false when it is no number.
bool ReadField(DialogRef dialog, int16_t item, int16_t decimals, double* value) {
    Str255 text{};
    CDU_GetItemString(dialog, item, text);
    *value = 0;
    if (text[0] == 0) return true;
    NumFormatString format;
    NumberParts parts;
    vyCreateCannonicalFormat(decimals, &format, &parts, false);
    const FormatStatus status = StringToExtended(text, &format, &parts, value);
    // An overflow status still counts as a number, so that an overlong but finite entry reaches
    // the range checks and gets the upper limit instead of the replacement for unreadable text.
    return (status == kVYFormatOK || status == kVYFormatOverflow) && std::isfinite(*value);
}

// Answers a bad field: the replacement goes in, the dependent controls are adjusted to it, and the
// whole text is selected for retyping. The dialog stays open because ItemHit sets done only when
// ValidateFields returns true, so the user must press OK again to accept the replacement.
void Reject(DialogRef dialog, int16_t item, double replacement, int16_t decimals) {
    CDU_SetItemDoubleNoTrailingZeros(dialog, item, replacement, decimals, true);
    AdjustMotionSettingsConstraints(dialog);
    SysBeep(1);
    SelectDialogItemText(dialog, item, 0, 32000);
}

// The fields in order; the first rejected one stops the check. True when all pass.
bool ValidateFields(DialogRef dialog, StdVideoDialogRecord* r) {
    double v = 0;
    if (!ReadField(dialog, kItemFrameRate, 3, &v)) {
        Reject(dialog, kItemFrameRate, kFrameRateWhenUnreadable, 3);
        return false;
    }
    // Rates nearer to zero than 0.001 count as 0 and pass, even negative ones: -0.0005 is accepted
    // as 0, while -1 is rejected and replaced by 0.001. WriteBack rounds to zero in the same way,
    // so both must use the same threshold.
    if (std::fabs(v) < kLeastFrameRate) v = 0;
    if (v < 0) {
        Reject(dialog, kItemFrameRate, kLeastFrameRate, 3);
        return false;
    }
    if (v > kMostFrameRate) {
        Reject(dialog, kItemFrameRate, kMostFrameRate, 3);
        return false;
    }
    // The interval is checked only while its own radio button is on, so a bad number left there
    // does not block OK when another key frame choice is active.
    if (CDU_GetItemValue(dialog, kItemKeyEvery) != 0) {
        if (!ReadField(dialog, kItemKeyInterval, 1, &v)) {
            Reject(dialog, kItemKeyInterval, kKeyIntervalReplacement, 2);
            return false;
        }
        // Zero passes only if the caller's preference flags allow it. Without that flag 0 is
        // replaced by 24, and so is 0.5 in either case, since it is below 1 and not zero.
        const bool zeroAllowed = v == 0 && (r->preferences & kSCAllowZeroKeyFrameRate);
        if (!zeroAllowed && v < 1) {
            Reject(dialog, kItemKeyInterval, kKeyIntervalReplacement, 2);
            return false;
        }
        if (v > kMostKeyInterval) {
            Reject(dialog, kItemKeyInterval, kMostKeyInterval, 2);
            return false;
        }
    }
    // An empty field reads as 0 and passes; unreadable text and negative numbers both get 720.
    if (!ReadField(dialog, kItemDataRate, 0, &v) || v < 0) {
        Reject(dialog, kItemDataRate, kDataRateReplacement, 0);
        return false;
    }
    if (v > kMostDataRate) {
        Reject(dialog, kItemDataRate, kMostDataRate, 0);
        return false;
    }
    // The compressor's own items are checked last, once the standard fields are acceptable. A
    // refusal only beeps and keeps the dialog open, as no standard field is at fault.
    if (r->codecItemsOffset != 0) {
        Boolean valid = true;
        ImageCodecDITLValidateInput(r->codecItemsInstance, &valid);
        if (!valid) {
            SysBeep(1);
            return false;
        }
    }
    return true;
}

// Reads a field leniently for the write-back: anything without a finite value becomes 0. It gives
// no error, so it depends on ValidateFields having passed just before.
double FieldValue(DialogRef dialog, int16_t item, int16_t decimals) {
    double v = 0;
    CDU_GetItemDouble(dialog, item, &v, decimals);
    return std::isfinite(v) ? v : 0;
}

// Converts toward zero and clamps at the ends, because casting a double outside the range of
// int32_t is undefined: 29.97 gives 29 and 3e9 gives INT32_MAX. The first test is written as a
// negation so that NaN is caught there too and gives INT32_MIN.
int32_t Truncated(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Copies the accepted values from the dialog to the component. It runs only after OK, while the
// dialog and its record still exist, and it reads each settings structure before changing it, so
// that members the dialog does not touch keep their values.
void WriteBack(StdVideoGlobals* g, DialogRef dialog, StdVideoDialogRecord* r) {
    SCSpatialSettings spatial{};
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    OSType manufacturer = 0;
    // With no valid selection the codec read above is written back unchanged, but the manufacturer
    // is stored as 0.
    if (const StdVideoCodecInfoEntry* e = SelectedEntry(dialog)) {
        spatial.codecType = e->codecType;
        spatial.codec = reinterpret_cast<CodecComponent>(e->component);
        manufacturer = e->manufacturer;
    }
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCSetInfo(g->self, kSCCodecManufacturerType, &manufacturer);

    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    uint8_t reordering = 0;
    SCDataRateLimits limits{};
    SCGetInfo(g->self, kSCTemporalSettingsType, &temporal);
    SCGetInfo(g->self, kSCDataRateSettingsType, &rate);
    SCGetInfo(g->self, kSCFrameReorderingType, &reordering);
    SCGetInfo(g->self, kSCDataRateLimitsType, &limits);

    double frameRate = FieldValue(dialog, kItemFrameRate, 3);
    if (std::fabs(frameRate) < kLeastFrameRate) frameRate = 0;
    temporal.frameRate = X2Fix(frameRate);
    reordering = CDU_GetItemValue(dialog, kItemReordering) != 0 ? 1 : 0;
    // When every frame is a key frame there is nothing predicted from a neighbour, so the temporal
    // quality and the interval are both stored as 0; the record's temporal quality is not used.
    if (CDU_GetItemValue(dialog, kItemKeyAll) != 0) {
        temporal.temporalQuality = 0;
        temporal.keyFrameRate = 0;
    } else {
        temporal.temporalQuality = r->temporalQuality;
        temporal.keyFrameRate = Truncated(FieldValue(dialog, kItemKeyInterval, 0));
    }
    const int32_t kilobits = Truncated(FieldValue(dialog, kItemDataRate, 0));
    // The product is formed in 64 bits and then narrowed; the limit enforced by ValidateFields
    // keeps it within 32.
    rate.dataRate = static_cast<int32_t>(static_cast<int64_t>(kilobits) * kBytesPerSecondPerKilobit);
    // The pop-up's value is its menu position. Item 1 sets a fixed limit of 13,107,200 bytes in
    // any five seconds, item 3 derives one from the data rate, and any other choice removes the
    // limits.
    switch (CDU_GetItemValue(dialog, kItemOptimisation)) {
        case 1:
            limits.count = 1;
            limits.entries[0] = {kDownloadLimitBytes, kDownloadLimitSeconds};
            break;
        case 3:
            limits.count = 1;
            // Allows three seconds' worth of the chosen rate in each three-second window: 720 in
            // the field gives 92,160 bytes per second and a limit of 276,480 bytes. A rate of 0
            // gives a limit of 0 bytes.
            limits.entries[0] = {static_cast<uint32_t>(Truncated(rate.dataRate * 3.0)), kStreamingLimitSeconds};
            break;
        default:
            limits.count = 0;
            break;
    }
    SCSetInfo(g->self, kSCTemporalSettingsType, &temporal);
    SCSetInfo(g->self, kSCDataRateSettingsType, &rate);
    SCSetInfo(g->self, kSCFrameReorderingType, &reordering);
    SCSetInfo(g->self, kSCDataRateLimitsType, &limits);
    StoreCompressorSettings(g, dialog);
}

void Help(StdVideoGlobals* g) {
    Str255 anchor{};
    // Without an anchor string there is no topic to look up, so the button does nothing.
    if (GetComponentIndString(g->self, anchor, kHelpAnchorStrings, 1) != kErrNone || anchor[0] == 0) return;
    const std::string anchorText(reinterpret_cast<const char*>(anchor + 1), anchor[0]);
    // The maker's player names its own help book; any other program's help is searched whole.
    std::string book;
    const std::string app = VYGetMainBundleIdentifier();
    for (const std::string& player : VYGetMediaPlayerBundleIdentifiers())
        if (!app.empty() && app == player) book = VYGetMainBundleInfoString(kVYHelpBookNameKey);
    AHLookupAnchor(book.empty() ? nullptr : book.c_str(), anchorText.c_str());
}

// ---- Filter ----

// True when the key may go into a number field.
bool NumberKeyPasses(DialogRef dialog, int16_t item, const EventRecord* event) {
    // A key event's message holds the character in its low byte and the key code in the next byte;
    // the tests below use both.
    const auto c = static_cast<uint8_t>(event->message & 0xFF);
    const auto code = static_cast<uint8_t>(event->message >> 8 & 0xFF);
    Str255 text{};
    CDU_GetItemString(dialog, item, text);
    // The typed byte is added to a copy of the field's text so that the script manager can judge
    // it in context: in a multi-byte script the same byte may be a character or only part of one.
    // A full string of 255 bytes has no room, and then its own last byte is judged.
    if (text[0] < 255) text[++text[0]] = c;
    const auto last = static_cast<SInt16>(text[0] - 1);
    const SInt16 byteType = CharacterByteType(text + 1, last, kVYCurrentScript);
    // An unfinished multi-byte character cannot be classified yet, so its leading bytes pass.
    if (byteType == kVYFirstByte || byteType == kVYMiddleByte) return true;
    // These are control characters, used for editing and for leaving a field; they are not
    // punctuation and would fail the class test below.
    for (uint8_t pass : {3, 8, 9, 13, 27, 127})
        if (c == pass) return true;
    // This list compares the key code instead of the character, so these keys pass whatever
    // character they produce.
    for (uint8_t pass : {99, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126})
        if (code == pass) return true;
    const SInt16 type = CharacterType(text + 1, last, kVYCurrentScript);
    if ((type & kVYCharTypeMask) != kVYCharPunctuation) return false;
    const SInt16 cls = type & kVYCharClassMask;
    return cls == kVYPunctNumber || cls == kVYPunctNormal;
}

// Returns true when the key is swallowed. A false result covers both an acceptable key and a focus
// that is not an enabled, active item after the parking item, where the key is none of this
// filter's business.
bool NumberFilter(DialogRef dialog, const EventRecord* event, SInt16* itemHit) {
    const SInt16 focus = GetDialogKeyboardFocusItem(dialog);
    if (focus <= kItemParking || VYIsDialogItemDisabled(dialog, focus)) return false;
    if (VYControlHandle c = ItemControl(dialog, focus); c && !IsControlActive(c)) return false;
    if (NumberKeyPasses(dialog, focus, event)) return false;
    SysBeep(1);
    *itemHit = 0;
    return true;
}

// Makes one slider serve two qualities: it shows the temporal one while Option is held with the
// pointer inside the quality frame. The filter calls this for each event that gets that far, so
// releasing the key or moving out switches back at the next such event.
void TemporalQualitySwitch(DialogRef dialog, StdVideoDialogRecord* r, const EventRecord* event) {
    Point where = event->where;
    GlobalToLocal(&where);
    const Rect frame = ItemBox(dialog, kItemQualityFrame);
    // Temporal quality is offered only if the compressor's flags include it and not every frame is
    // a key frame, which matches WriteBack storing 0 in that case.
    const bool want = (event->modifiers & kOptionKeyModifier) && (r->motionFlags & kMotionTemporal) &&
                      CDU_GetItemValue(dialog, kItemKeyAll) == 0 && PtInRect(where, &frame);
    // Nothing is drawn unless the state changes; without this test the title would flicker on
    // every event.
    if (want == (r->sliderShowsTemporal != 0)) return;
    Rect title = ItemBox(dialog, kItemQualityTitle);
    // The old title is erased using its old box, before the box is resized to the new text, so a
    // longer title leaves no remains beside a shorter one.
    EraseRect(&title);
    Str255 text{};
    GetComponentIndString(r->instance->self, text, kQualityTitleStrings,
                          want ? kTemporalTitleIndex : kSpatialTitleIndex);
    title.right = static_cast<int16_t>(title.left + StringWidth(text) + 2);
    CDU_SetItemBox(dialog, kItemQualityTitle, &title);
    VYFrameGrayRect(&frame);
    CDU_SetItemString(dialog, kItemQualityTitle, text);
    // The record holds both qualities, so switching only displays the other one. The flag set
    // below then decides which of them ItemHit updates when the slider is moved.
    CDU_SetExtendedControlValue(ItemControl(dialog, kItemQuality),
                                static_cast<SInt32>(want ? r->temporalQuality : r->spatialQuality));
    r->sliderShowsTemporal = want ? 1 : 0;
}

// Offers the event to each handler in turn and returns true once one has consumed it: the standard
// filter, then the compressor's items, then the number fields. A false result leaves the event for
// DialogSelect.
Boolean stdVideo_DialogFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    SavedPort saved;
    SetPortWindowPort(GetDialogWindow(dialog));
    const Boolean standard = VYStdDialogFilterProc(dialog, event, itemHit, 0);
    // Activation is handled even if the standard filter consumed the event, so that control states
    // are corrected whenever the window changes between active and inactive.
    if (event->what == kActivateEvt) {
        EnableMotionSettingControls(dialog);
        ApplyQualitySliderRule(dialog);
    }
    if (standard) return true;
    if (r->codecItemsOffset != 0) {
        Boolean handled = false;
        // The compressor's answer counts only if the call succeeded; after an error the event
        // continues as if it had not been handled.
        if (ImageCodecDITLEvent(r->codecItemsInstance, dialog, r->codecItemsOffset, event, itemHit, &handled) ==
                kErrNone &&
            handled)
            return true;
    }
    TemporalQualitySwitch(dialog, r, event);
    if (r->instance->testImageKind != 0) SetPreviewCursor(dialog, event);
    if ((event->what == kKeyDown || event->what == kAutoKey) && NumberFilter(dialog, event, itemHit)) return true;
    // The preview acts on the press without consuming it, so DialogSelect still sees the
    // mouse-down afterwards.
    if (event->what == kMouseDown) {
        Point where = event->where;
        GlobalToLocal(&where);
        const Rect preview = ItemBox(dialog, kItemPreview);
        if (PtInRect(where, &preview)) PreviewMouseDown(dialog, event);
    }
    return false;
}

// Carries out one item press. OK and Cancel only set flags in the record; settings controls such
// as depth and quality are stored in the component at once and the preview refreshed, which is why
// Cancel needs the state saved before the run.
void ItemHit(StdVideoGlobals* g, DialogRef dialog, StdVideoDialogRecord* r, int16_t item) {
    switch (item) {
        case kItemOK:
            if (ValidateFields(dialog, r)) r->done = 1;
            return;
        case kItemCancel:
            r->cancelled = 1;
            r->done = 1;
            return;
        case kItemHelp: Help(g); return;
        case kItemCompressor: NewCompressorChosen(g, dialog); return;
        case kItemFrameRatePopup: FrameRatePopupChosen(dialog); return;
        case kItemKeyAuto:
        case kItemKeyEvery:
        case kItemKeyAll:
        case kItemKeyInterval: KeyFrameItemHit(dialog, item); return;
        case kItemReordering:
            CDU_FlipCheckBoxItem(dialog, kItemReordering);
            AdjustMotionSettingsConstraints(dialog);
            EnableMotionSettingControls(dialog);
            return;
        case kItemRateAuto:
        case kItemRateRestrict:
        case kItemDataRate: DataRateItemHit(dialog, item); return;
        case kItemDepth:
            StoreCompressorSettings(g, dialog);
            UpdateTestImage(dialog, 1);
            return;
        case kItemQuality: {
            const auto v = static_cast<uint32_t>(CDU_GetExtendedControlValue(ItemControl(dialog, kItemQuality)));
            if (r->sliderShowsTemporal) r->temporalQuality = v;
            else r->spatialQuality = v;
            StoreCompressorSettings(g, dialog);
            UpdateTestImage(dialog, 1);
            return;
        }
        case kItemMultiPass:
        case kItemSinglePass: EncodingPassItemHit(dialog, item); return;
        // The pop-up counts from 1 and the codec list from 0.
        case kItemOptions: RunCodecOptionsSettingsDialog(dialog, CDU_GetItemValue(dialog, kItemCompressor) - 1); return;
        default:
            // The compressor's items are appended after the standard ones, and the offset is the
            // number of the last item before them: with an offset of 60, item 61 is its first. An
            // offset of 0 means none are installed.
            if (r->codecItemsOffset != 0 && item > r->codecItemsOffset) {
                ImageCodecDITLItem(r->codecItemsInstance, dialog, r->codecItemsOffset, item);
                StoreCompressorSettings(g, dialog);
                UpdateTestImage(dialog, 1);
            }
            return;
    }
}

// Turns one event into at most one item press. When the filter consumes the event, the item it
// reported is used; otherwise DialogSelect decides. The result is left untouched until done is
// set, and is then 1 for OK and 2 for Cancel.
void stdVideo_DialogEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto dialog = static_cast<DialogRef>(refCon);
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r || !event) return;
    SInt16 item = 0;
    const bool consumed = stdVideo_DialogFilterProc(dialog, event, &item);
    if (!consumed && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        // A hit is accepted only if DialogSelect reports it for this dialog; one in another dialog
        // becomes 0 and is ignored.
        item = DialogSelect(event, &hitDialog, &hit) && hitDialog == dialog && hit > 0 ? hit : 0;
    }
    if (item > 0) {
        SavedPort saved;
        SetPortWindowPort(GetDialogWindow(dialog));
        ItemHit(r->instance, dialog, r, item);
    }
    if (r->done && result) *result = r->cancelled ? 2 : 1;
}

// Blocks in the modal loop until the dialog ends. The return value does not tell how it ended: the
// caller reads done and cancelled in the record.
VYStatus stdVideo_RunClassicDialog(StdVideoGlobals*, DialogRef dialog, StdVideoDialogRecord*) {
    SavedPort saved;
    SetPortWindowPort(GetDialogWindow(dialog));
    ShowWindow(GetDialogWindow(dialog));
    VYInstallDialogEventHandlers(dialog, stdVideo_DialogEventProc, dialog, 0);
    RunAppModalLoopForWindow(GetDialogWindow(dialog));
    return kErrNone;
}

}  // namespace

// ---- Shared by the controls and the preview ----

bool IsItemShown(DialogRef dialog, int16_t item) {
    // A null dialog and numbers outside the item list count as not shown, so callers may ask about
    // items that are not installed.
    if (!dialog || item < 1 || item > CountDITL(dialog) || VYIsDialogItemHidden(dialog, item)) return false;
    // Hiding can also be done by moving an item far to the right, so a box starting at or beyond
    // that edge counts as hidden too.
    return ItemBox(dialog, item).left < kVYHiddenItemEdge;
}

void HideItemsList(DialogRef dialog, int16_t count, const int16_t* items) {
    for (int16_t i = 0; i < count; ++i) {
        // The box is read and erased before the item is hidden, because a hidden item's box may no
        // longer tell where it was on screen.
        Rect box = ItemBox(dialog, items[i]);
        GrowBy2(&box);
        EraseAndInvalidate(box);
        HideDialogItem(dialog, items[i]);
    }
}

namespace {
void SlideOne(DialogRef dialog, int32_t offset, int16_t item) {
    // The offset packs two signed 16-bit distances, vertical in the high half and horizontal in
    // the low half: 0x0014FFF6 moves the item 20 down and 10 to the left.
    const auto dv = static_cast<int16_t>(static_cast<uint32_t>(offset) >> 16);
    const auto dh = static_cast<int16_t>(static_cast<uint32_t>(offset) & 0xFFFF);
    Rect box = ItemBox(dialog, item);
    Rect grown = box;
    GrowBy2(&grown);
    // The old place is erased and invalidated, while the new place is only invalidated, so that
    // neighbours already there are not wiped. The widened rectangle serves for drawing alone; the
    // item itself gets its exact box, moved.
    EraseAndInvalidate(grown);
    OffsetRect(&grown, dh, dv);
    InvalRect(&grown);
    OffsetRect(&box, dh, dv);
    CDU_SetItemBox(dialog, item, &box);
}
}  // namespace

void SlideItemsList(DialogRef dialog, int32_t offset, int16_t count, const int16_t* items) {
    for (int16_t i = 0; i < count; ++i) SlideOne(dialog, offset, items[i]);
}

void SlideItems(DialogRef dialog, int32_t offset, int16_t count, int16_t first) {
    for (int16_t i = 0; i < count; ++i) SlideOne(dialog, offset, static_cast<int16_t>(first + i));
}

void SelectItemText(DialogRef dialog, int16_t item) {
    SelectDialogItemText(dialog, item, 0, 32000);
}

// Returns a pointer into the list's own block, so it must not be kept after the list is disposed
// of. The result is nullptr without a record, without a selection, or when the menu value exceeds
// the list.
StdVideoCodecInfoEntry* SelectedEntry(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r) return nullptr;
    const size_t n = CodecInfoListCount(r->codecList);
    const SInt16 v = CDU_GetItemValue(dialog, kItemCompressor);
    if (v < 1 || static_cast<size_t>(v) > n) return nullptr;
    return reinterpret_cast<StdVideoCodecInfoEntry*>(*r->codecList) + (v - 1);
}

// ---- The run ----

VYStatus stdVideo_ConductClassicSettingsDialog(StdVideoGlobals* g) {
    const SInt16 firstResFile = CurResFile();
    // This check comes before anything is acquired, so it can return directly; every later failure
    // has to go through the teardown below.
    if (!VYUserInterfaceAllowed()) return kErrDialogsNotAllowed;
    Handle savedState = nullptr;
    // The state is taken before the dialog can change anything, because its controls write to the
    // component while it is still open.
    SCGetInfo(g->self, kSCSettingsStateType, &savedState);
    StdVideoDialogRecord r{};
    DialogRef dialog = nullptr;
    VYMenuHandle menus[kMenuCount] = {};
    IconRef helpIcon = nullptr;
    GrafPtr firstPort = nullptr;
    bool ok = false;
    VYStatus err = kErrNone;
    SInt16 baseResFile = kResFileNotOpened, selfResFile = kResFileNotOpened;
    const SInt16 sharedResFile = VYStartUsingSharedResourceFile(&err);
    if (sharedResFile == kResFileNotOpened) {
        if (err == kErrNone) err = kErrResNotFound;
    } else {
        // The component files are opened after the shared one and closed in the reverse order. The
        // first failure stops further opening, and a file reference left at kResFileNotOpened
        // tells the teardown that there is nothing to close.
        baseResFile = OpenComponentResFile(g->baseInstance);
        if (baseResFile == kResFileNotOpened) err = kErrResNotFound;
        else if ((selfResFile = OpenComponentResFile(g->self)) == kResFileNotOpened) err = kErrResNotFound;
    }
    GetPort(&firstPort);
    if (err == kErrNone) {
        r.instance = g;
        r.motionEnabled = 1;
        r.qualityEnabled = 1;
        r.motionFlags = 0xFF;
        r.compressorFlags = 0xFF;
        r.codecItemsResFile = kResFileNotOpened;
        Handle* cursors[] = {&r.panCursor, &r.zoomInCursor, &r.zoomOutCursor, &r.zoomLimitCursor};
        for (int k = 0; k < 4; ++k) {
            Handle c = reinterpret_cast<Handle>(GetCursor(static_cast<SInt16>(kFirstCursorID + k)));
            // Detaching makes each cursor an ordinary handle that no longer belongs to its
            // resource file, which is why the teardown disposes of it with DisposeHandle. A cursor
            // that is not found stays null.
            if (c) DetachResource(c);
            *cursors[k] = c;
        }
        SCGetInfo(g->self, kSCPreferenceFlagsType, &r.preferences);
        // A missing help icon is no reason to fail: the layout step then leaves the button as the
        // dialog resource defines it.
        if (GetIconRef(kSystemDisk, FourCC("orvs"), FourCC("help"), &helpIcon) != kErrNone) helpIcon = nullptr;
        err = stdVideo_CreateClassicDialog(g, &dialog, &r, menus, kMenuCount, helpIcon);
    }
    if (err == kErrNone) {
        SetPortWindowPort(GetDialogWindow(dialog));
        // The steps run from choice to state: the compressor is selected, the controls are
        // configured, the stored values are loaded into them, and only then is it decided which
        // are enabled. All this happens before the window is shown.
        SelectInitialCompressor(dialog);
        ConfigureMotionSettingsControls(dialog);
        ConfigureCompressorSettingsControls(dialog);
        LoadMotionSettings(g, dialog);
        LoadCompressorSettings(g, dialog);
        EnableMotionSettingControls(dialog);
        ApplyQualitySliderRule(dialog);
        stdVideo_RunClassicDialog(g, dialog, &r);
        // Only a finished, uncancelled run is written back. If the modal loop ends without done
        // being set, that counts as a cancel.
        if (r.done && !r.cancelled) {
            WriteBack(g, dialog, &r);
            ok = true;
        } else {
            err = kErrUserCanceled;
        }
    }
    // Teardown, whatever happened before.
    if (!ok && savedState) SCSetInfo(g->self, kSCSettingsStateType, &savedState);
    DisposeHandle(savedState);
    if (dialog) {
        // The compressor takes its items out before its instance is closed, so that it can release what
        // installing them made (its menus in the menu list).
        RemoveCodecItems(dialog);
        stdVideo_DisposeClassicDialog(g, dialog, menus, kMenuCount);
    } else {
        // No dialog was made, so no pop-up or window refers to the menus or the list, and whatever
        // creation left behind is released here directly.
        for (VYMenuHandle m : menus)
            if (m) {
                DeleteMenu(GetMenuID(m));
                DisposeMenu(m);
            }
        stdVideo_DisposeCodecInfoList(r.codecList);
    }
    if (helpIcon) ReleaseIconRef(helpIcon);
    SetPort(firstPort);
    // The cursors go only after the dialog is closed, since its event filter uses them while it is
    // open.
    for (Handle c : {r.panCursor, r.zoomInCursor, r.zoomOutCursor, r.zoomLimitCursor}) DisposeHandle(c);
    if (r.codecItemsOffset != 0) {
        if (r.codecItemsResFile != kResFileNotOpened) CloseComponentResFile(r.codecItemsResFile);
        CloseComponent(r.codecItemsInstance);
    }
    if (selfResFile != kResFileNotOpened) CloseComponentResFile(selfResFile);
    if (baseResFile != kResFileNotOpened) CloseComponentResFile(baseResFile);
    if (sharedResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(sharedResFile);
    // Opening and closing resource files changes the current one, so the caller's is restored
    // last.
    UseResFile(firstResFile);
    return err;
}

VYStatus stdVideo_ConductFerriteSettingsDialog(StdVideoGlobals*) {
    return kErrUnimplemented;
}

}  // namespace stdvideo::dialog
