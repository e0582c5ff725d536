// The standard sound compression component's frame: Open, Close, Version, the selector table and
// the registration. The settings items are in std_sound_settings.cpp, the container and the text in
// std_sound_persistence.cpp, the dialog in std_sound_dialog.cpp.
#include "compression/sound/std_sound_compression.h"

#include "compression/sound/std_sound_internal.h"
#include "host/components/component_kit.h"
#include "compression/sound/std_sound_dialog.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace stdsound {

namespace {

// Gestalt 'snd ': sound compressors and the sound converter are present.
constexpr SInt32 kSoundCompressionAvailableBit = 0x4;

// The incoming globals are unnamed because the instance has none yet; they are made here. A zero
// inputRate means none was chosen, and the dialog then starts from the description's own rate. A
// failing Gestalt is no error: the flag is simply not written and Open succeeds.
VYStatus StdSound1Open(StdSoundGlobals*, ComponentInstance self) {
    StdSoundGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->inputRate = 0;
    // Selects kStdSoundDialogID until the preference bit is cleared.
    g->preferenceFlags = kStdSoundPrefersMainDialog;
    // Every field but the leading size word starts at zero, which the dialog reads as "not set"
    // and replaces with 44.1 kHz, 16 bits, stereo and kSoundFormatTwos.
    if (!(g->settingsDescription = NewClearedSoundDescription())) return MemErrorOr(kErrMemFull);
    SInt32 attributes = 0;
    if (Gestalt(FourCC("snd "), &attributes) == kErrNone)
        g->compressionAvailable = (attributes & kSoundCompressionAvailableBit) ? 1 : 0;
    return kErrNone;
}

// Null globals are accepted because Open can fail before there are any. The globals hold the
// handles released here, so they go last.
VYStatus StdSound1Close(StdSoundGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The dialog clears the proposed compressor, description and rate list when it returns; the
    // rate menu stays in the globals until this point or the next refill of the pop-up.
    CloseComponent(g->proposedCompressor);
    DisposeHandle(g->settingsDescription);
    DisposeHandle(g->proposedDescription);
    DisposeHandle(g->unusableCompressors);
    DisposeHandle(g->compressorTypeList);
    DisposeHandle(g->proposedRateList.rates);
    DisposeHandle(g->compressorTypes);
    DisposeMenu(g->rateMenu);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The number is returned in place of a status: 0x00030014 is 3 in the high word and 20 in the low
// word.
VYStatus StdSound1Version(StdSoundGlobals*) {
    return static_cast<VYStatus>(kStdSoundCompressionVersion);
}

// clang-format off
constexpr SelectorEntry kStdSoundSelectors[] = {
    ROW(ComponentVersion, StdSound1Version),
    CANDO,
    ROW(ComponentClose, StdSound1Close),
    ROW(ComponentOpen, StdSound1Open),
    ROW(SCRequestImageSettings, StdSound1RequestImageSettings),
    ROW(SCGetInfo, StdSound1GetInfo),
    ROW(SCSetInfo, StdSound1SetInfo),
    ROW(SCGetSettingsAsText, StdSound1GetSettingsAsText),
    ROW(SCGetSettingsAsAtomContainer, StdSound1GetSettingsAsAtomContainer),
    ROW(SCSetSettingsFromAtomContainer, StdSound1SetSettingsFromAtomContainer),
};
// clang-format on

// -6..-1 and two ranges of 128 (0x0-0x7f, 0x80-0xff); every selector without a row is refused,
// Register, Target and 0x80-0x82 included.
constexpr SelectorRange kStdSoundRanges[] = {{0x1d, kSelectorRefuse}, {0, kSelectorRefuse}};
constexpr SelectorTable kStdSoundTable{kStdSoundSelectors, 6, kStdSoundRanges, 128};

// Settings-text templates ("^0" takes the value) and the uncompressed format's name.
constexpr const char* kTextStrings[] = {
    "Compressor: ^0", "None", "Sample size: ^0 bits", "Channels: ^0", "Rate: ^0 kHz",
};
constexpr ComponentStringListSpec kStringLists[] = {
    {kStdSoundTextStrings, kTextStrings},
};

// The dialog (both forms the same layout): the compressor and its options at the top, the rate as
// text and as a pop-up, the sample size and the channels below, OK and Cancel at the bottom. Item 3
// is the rate's text field.
constexpr auto kDialog = DialogTemplateBytes(0, 0, 230, 360, kStdSoundDialogID, "Sound Settings");
constexpr auto kAlternateDialog = DialogTemplateBytes(0, 0, 230, 360, kStdSoundAlternateDialogID, "Sound Settings");
// An item's number is its place in this list, counted from 1, and the dialog code addresses items
// by number, so a new item belongs at the end. The four coordinates are top, left, bottom and
// right: OK is 20 high and 74 wide.
constexpr auto kItems = [] {
    DialogResourceBytes<512> b;
    b.I16(15);
    b.Item(kDialogItemButton, 196, 270, 216, 344, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 196, 186, 216, 260, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemEditText, 62, 110, 80, 180, 0, 0, 0, 0, "");
    b.Item(kDialogItemRadioButton, 110, 110, 128, 200, 0, 0, 1, 0, "8-bit");
    b.Item(kDialogItemRadioButton, 130, 110, 148, 200, 0, 0, 1, 0, "16-bit");
    b.Item(kDialogItemRadioButton, 110, 220, 128, 320, 0, 0, 1, 0, "Mono");
    b.Item(kDialogItemRadioButton, 130, 220, 148, 320, 0, 0, 1, 0, "Stereo");
    b.Item(kDialogItemPopUp, 62, 190, 80, 290, 0, 0, 1, stdsound::kSoundRateMenuID, "");
    b.Item(kDialogItemStaticText, 62, 16, 80, 104, 0, 0, 0, 0, "Rate:");
    b.Item(kDialogItemStaticText, 62, 296, 80, 330, 0, 0, 0, 0, "kHz");
    b.Item(kDialogItemStaticText, 110, 16, 128, 104, 0, 0, 0, 0, "Size:");
    // Has no text but holds number 12, so that the compressor pop-up stays 13 and the options
    // button 15.
    b.Item(kDialogItemStaticText, 110, 210, 128, 218, 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, 16, 110, 34, 250, 0, 0, 1, stdsound::kSoundCompressorMenuID, "");
    b.Item(kDialogItemStaticText, 16, 16, 34, 104, 0, 0, 0, 0, "Compressor:");
    b.Item(kDialogItemButton, 16, 260, 36, 344, 0, 0, 1, 0, "Options...");
    return b;
}();
// "None" becomes the label of the uncompressed format: FillCompressorPopup reads the first item of
// this menu for it.
constexpr auto kCompressorMenu = MenuBytes(stdsound::kSoundCompressorMenuID, {"None"});
// Empty because updateRatePopup builds the rates at run time; the menu's ID is carried over to the
// menus built then.
constexpr auto kRateMenu = MenuBytes(stdsound::kSoundRateMenuID, {});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kStdSoundDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kStdSoundDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("DLOG"), kStdSoundAlternateDialogID, kAlternateDialog.bytes.data(), kAlternateDialog.size},
    {FourCC("DITL"), kStdSoundAlternateDialogID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), stdsound::kSoundCompressorMenuID, kCompressorMenu.bytes.data(), kCompressorMenu.size},
    {FourCC("MENU"), stdsound::kSoundRateMenuID, kRateMenu.bytes.data(), kRateMenu.size},
};

}  // namespace

// The block starts with its own length in big-endian order and is zero elsewhere. The result is
// null when the handle can't be made; otherwise the caller owns it.
SoundDescriptionHandle NewClearedSoundDescription() {
    Handle h = NewHandleClear(static_cast<Size>(kSoundDescriptionV0Size));
    if (h) StoreBE32(*h, static_cast<UInt32>(kSoundDescriptionV0Size));
    return h;
}

namespace {
// Guards the readers and writers below: for a null, emptied or too short handle the readers give 0
// and the writers do nothing.
bool HasFixedPart(SoundDescriptionHandle d) {
    return d && *d && GetHandleSize(d) >= static_cast<Size>(kSoundDescriptionV0Size);
}
// The pointer holds only until the block moves, so it is taken anew for each access.
uint8_t* Bytes(SoundDescriptionHandle d) {
    return reinterpret_cast<uint8_t*>(*d);
}
}  // namespace

OSType DescriptionFormat(SoundDescriptionHandle d) {
    return HasFixedPart(d) ? LoadBE32(Bytes(d) + 4) : 0;
}
UInt16 DescriptionChannels(SoundDescriptionHandle d) {
    return HasFixedPart(d) ? LoadBE16(Bytes(d) + 24) : 0;
}
UInt16 DescriptionSampleSize(SoundDescriptionHandle d) {
    return HasFixedPart(d) ? LoadBE16(Bytes(d) + 26) : 0;
}
// 16.16 fixed point in Hz: 44100 Hz is 0xAC440000.
UnsignedFixed DescriptionRate(SoundDescriptionHandle d) {
    return HasFixedPart(d) ? LoadBE32(Bytes(d) + 32) : 0;
}
// Leaves the 'wave' extension alone; a caller that changes the format has to drop the old
// compressor's data itself, as the compressor pop-up's case does.
void SetDescriptionFormat(SoundDescriptionHandle d, OSType format) {
    if (HasFixedPart(d)) StoreBE32(Bytes(d) + 4, format);
}
void SetDescriptionChannels(SoundDescriptionHandle d, UInt16 channels) {
    if (HasFixedPart(d)) StoreBE16(Bytes(d) + 24, channels);
}
void SetDescriptionSampleSize(SoundDescriptionHandle d, UInt16 size) {
    if (HasFixedPart(d)) StoreBE16(Bytes(d) + 26, size);
}
void SetDescriptionRate(SoundDescriptionHandle d, UnsignedFixed rate) {
    if (HasFixedPart(d)) StoreBE32(Bytes(d) + 32, rate);
}

// The caller disposes the handle returned. Null stands both for no extension and for a failed
// read.
Handle CopyWaveExtension(SoundDescriptionHandle d) {
    Handle wave = nullptr;
    if (GetSoundDescriptionExtension(d, &wave, kSoundExtensionWave) != kErrNone) return nullptr;
    return wave;
}

// The old extension goes first so that the new one takes its place; having none to remove is no
// error. A null wave just removes. If adding fails, the old data is already gone. Callers still
// dispose their own handle afterwards.
VYStatus SetWaveExtension(SoundDescriptionHandle d, Handle wave) {
    const VYStatus removed = RemoveSoundDescriptionExtension(d, kSoundExtensionWave);
    if (removed != kErrNone && removed != kErrAtomNotFound) return removed;
    if (!wave) return kErrNone;
    return AddSoundDescriptionExtension(d, wave, kSoundExtensionWave);
}

}  // namespace stdsound

VYStatus StdSound1ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<stdsound::kStdSoundTable>(params, storage);
}

constinit const ComponentRegistration kStdSoundCompressionRegistration{
    .description = {kStandardCompressionType, kStandardSoundCompressionSubType, kVistrelManufacturer, 0, 0},
    .entry = StdSound1ComponentDispatch,
    .name = "Standard Sound Compression",
    .info = "Chooses and keeps sound compression settings for the sound compressors",
    .version = kStdSoundCompressionVersion,
    .resources = stdsound::kResources,
    .stringLists = stdsound::kStringLists,
    .sourceFolder = "compression/sound",
};
