// The standard audio compression component's settings dialog: its record, its items and the
// routines its files share. The dialog writes every choice into the component at once through the
// component's own property operations and redraws from the component's change notifications; OK
// keeps what was set, Cancel puts back the settings state saved when the dialog opened.
#pragma once

#include <string>
#include <vector>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkdictionary.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/run_loop_timers.h"
#include "host/movies/movies.h"

namespace stdaudio::dialog {

inline constexpr SInt16 kAudioDialogID = -19164;
inline constexpr SInt16 kAudioDialogNarrowID = -19163;  // 'pref' flag 0x20
inline constexpr SInt16 kAudioStrings = -19093;
inline constexpr UInt32 kPrefNarrowDialog = 0x20;

inline constexpr SInt16 kStrSampleSizeLabel = 7;
inline constexpr SInt16 kStrRecommendedRate = 23;
inline constexpr SInt16 kStrSampleSizeUnit = 24;
inline constexpr SInt16 kStrSectionTitle = 25;
inline constexpr SInt16 kStrParameterLabel = 28;
inline constexpr SInt16 kStrPlay = 41;
inline constexpr SInt16 kStrStop = 42;

enum : SInt16 {
    kItemOK = 1,
    kItemCancel = 2,
    kItemPlay = 3,
    kItemBypass = 4,
    kItemFormat = 5,
    kItemChannels = 6,
    kItemRateField = 8,
    kItemRatePopup = 9,
    kItemAdvanced = 11,
    kItemOptions = 12,
    kItemSampleSize = 13,
    kItemLittleEndian = 14,
    kItemFloat = 15,
    kItemUnsigned = 16,
    kItemNonInterleaved = 17,
    kItemSettingsGroup = 18,
    kItemFirstGenerated = 19,
    kAudioItemCount = 18,
};

inline constexpr OSType kControlSignature = FourCC("audi");

// refreshDone bits.
inline constexpr UInt32 kRefreshFormatMenu = 0x1;
inline constexpr UInt32 kRefreshRateLists = 0x2;
inline constexpr UInt32 kRefreshRateMenu = 0x4;
inline constexpr UInt32 kRefreshSettingsPane = 0x8;
inline constexpr UInt32 kRefreshChannelsMenu = 0x10;

// One per shown dialog.
struct StdAudioDialogRecord {
    DialogRef dialog = nullptr;
    SInt32 itemBase = 0;
    UInt32 changeCount = 0;   // +1 for every hit on an item numbered 5 or above
    UInt32 refreshCount = 0;  // changeCount for which refreshDone holds
    UInt32 refreshDone = 0;
    SInt32 endCode = 0;  // 1 after OK, 2 after Cancel
    UInt8 isSheet = 0;
    UInt8 showHiddenSettings = 0;
    UInt8 dontFilterSettings = 0;
    UInt8 showAdvancedSettings = 0;
    VYControlHandle formatPopup = nullptr;
    VYControlHandle channelsPopup = nullptr;
    VYControlHandle ratePopup = nullptr;
    VYControlHandle rateField = nullptr;
    VYControlHandle advancedCheckbox = nullptr;
    VYControlHandle settingsGroup = nullptr;
    VYControlHandle optionsButton = nullptr;
    VYControlHandle sampleSizePopup = nullptr;
    VYControlHandle littleEndianCheckbox = nullptr;
    VYControlHandle floatCheckbox = nullptr;
    VYControlHandle unsignedCheckbox = nullptr;
    VYControlHandle nonInterleavedCheckbox = nullptr;
    VYControlHandle playButton = nullptr;
    VYControlHandle bypassCheckbox = nullptr;
    std::vector<UInt32> formatList;
    std::vector<Float64> listedRates;
    std::vector<Float64> enabledRates;
    std::string recommendedRateLabel;
    BKDictionaryRef qualitySettings = nullptr;
    StdAudioGlobals* globals = nullptr;
    UInt32 previewChangeCount = 0;
    UInt8 bypass = 0;
    UInt8 playing = 0;
    UInt8 sourceDiscrete = 0;  // the excerpt was extracted with every channel discrete
    UInt8 sourcePending = 0;   // the input procedure has the excerpt still to hand over
    Movie excerptMovie = nullptr;
    ComponentInstance excerptController = nullptr;
    UInt32 sourceQuality = 0;  // the render quality the excerpt was extracted with
    void* sourceBuffer = nullptr;  // a pointer block: the 'ptr ' reference of track 1 names it
    UInt32 sourceFrames = 0;
    Handle compressedData = nullptr;  // track 2's data ('hndl')
    AudioStreamBasicDescription sourceFormat{};
    std::vector<uint8_t> sourceLayout;  // its size is the layout's
    VYRunLoopTimerRef excerptTimer = nullptr;
    Track sourceTrack = nullptr;      // track 1
    Track compressedTrack = nullptr;  // track 2
    UInt32 extractions = 0;           // source excerpts made (for the dialog's checks and the tests)
    UInt32 compressions = 0;          // compressed tracks made, as the excerpts are
    // The pop-up menus the dialog made (its own; the controls only show them).
    VYMenuHandle formatMenu = nullptr;
    VYMenuHandle channelsMenu = nullptr;
    VYMenuHandle rateMenu = nullptr;
    VYMenuHandle sampleSizeMenu = nullptr;
    std::vector<VYMenuHandle> generatedMenus;
    // Rebuilds of each part, for the dialog's own checks and the tests (format menu selection,
    // rate lists, rate menu, settings pane, channels menu: the refreshDone bits' order).
    UInt32 rebuilds[5]{};
};

// The record of a dialog (its window's reference value).
StdAudioDialogRecord* RecordOf(DialogRef dialog);
// String `index` of the dialog's list as text (empty when missing; *found false then).
std::string DialogString(StdAudioDialogRecord* r, SInt16 index, bool* found = nullptr);
// Pascal string helpers.
void ToPascal(std::string_view text, Str255 out);
std::string FromPascal(ConstStringPtr text);

// The entry (SCRequestImageSettings): 0 after OK, -128 after Cancel, or the error.
VYStatus StdAudioRequestImageSettings(StdAudioGlobals* g);
// The event procedure's work for one event (its own entry point is installed on the dialog).
void HandleEvent(StdAudioDialogRecord* r, EventRecord* event, SInt32* result);
// The listener.
void PropListener(ComponentInstance component, ComponentPropertyClass propClass, ComponentPropertyID propID,
                  void* refCon);

// Format, channel and rate controls (std_audio_dialog_controls.cpp).
VYStatus FillFormatMenu(StdAudioDialogRecord* r);
void UpdateFormatSelection(StdAudioDialogRecord* r);
VYStatus UpdateChannelsMenu(StdAudioDialogRecord* r);
VYStatus BuildNumericSampleRateLists(StdAudioDialogRecord* r);
void UpdateSampleRateMenu(StdAudioDialogRecord* r);
VYStatus ValidateRateEditText(StdAudioDialogRecord* r);
VYStatus HandleFormatChoice(StdAudioDialogRecord* r);
VYStatus HandleChannelChoice(StdAudioDialogRecord* r);
VYStatus HandleRateChoice(StdAudioDialogRecord* r);
// The string as a number times the multiplier; false when no number starts it.
bool StringToFloat64(std::string_view text, Float64* value, SInt32 multiplier);
// The rate in kHz with three decimals.
std::string FormatRate(Float64 rate);
// The 13 built-in rates.
inline constexpr Float64 kBuiltInRates[] = {8000,  11025, 12000, 16000, 22050, 24000, 32000,
                                            44100, 48000, 64000, 88200, 96000, 192000};

// The codec settings pane (std_audio_dialog_pane.cpp).
VYStatus UpdateCodecSettingsPane(StdAudioDialogRecord* r);
VYStatus DisposeAppendedControls(StdAudioDialogRecord* r);
VYStatus HandlePaneItem(StdAudioDialogRecord* r, SInt16 item);
VYStatus CopyCodecSettingsArrayForDialog(StdAudioDialogRecord* r, BKArrayRef* out);

// The preview (std_audio_dialog_preview.cpp): built or rebuilt, Play/Stop (item 3), bypass (item 4),
// torn down when the dialog closes.
VYStatus BuildPreview(StdAudioDialogRecord* r);
VYStatus HandlePlay(StdAudioDialogRecord* r);
VYStatus HandleBypass(StdAudioDialogRecord* r);
void TearDownPreview(StdAudioDialogRecord* r);

// Property helpers on the edited instance.
template <typename T>
VYStatus GetValue(StdAudioDialogRecord* r, OSType id, T* value) {
    ByteCount used = 0;
    return GetProperty(r->globals, kStdAudioPropertyClass, id, sizeof(T), value, &used);
}
VYStatus GetBytes(StdAudioDialogRecord* r, OSType id, std::vector<uint8_t>* out);
// Sets through the component manager, as an outside caller would.
VYStatus SetValue(StdAudioDialogRecord* r, OSType id, ByteCount size, const void* value);

}  // namespace stdaudio::dialog
