// The standard audio compression component's frame: Open, Close, Version, the selector table and
// the registration. The properties are in std_audio_properties.cpp, the lists in
// std_audio_lists.cpp.
#include "compression/audio/std_audio_compression.h"

#include <cstring>

#include "compression/audio/dialog/std_audio_dialog.h"
#include "compression/audio/dialog/std_audio_dialog_resources.h"
#include "compression/audio/std_audio_internal.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/settings/settings.h"
#include "host/sound/audio_description_helpers.h"

namespace stdaudio {

namespace {

// Sets up a new instance in dependency order: storage first, then default settings, source and
// output descriptions and the output layout, and only then the two builds, which receive nothing
// but g and so find only what has been stored there. The incoming globals argument is ignored
// because this call creates them. The first step that fails ends the open with its own status, so
// later fields keep whatever NewComponentGlobals left in them.
VYStatus Open(StdAudioGlobals*, ComponentInstance self) {
    StdAudioGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->allowVBR = 1;
    g->self = self;
    g->mixerMaxFrames = 4096;
    g->lpcmFlagsMask = 0x20;
    g->preferenceFlags = 0x20;
    g->renderQuality = 0x40;
    if (VYStatus err = StreamBasicDescriptionSetCanonical(&g->inDesc, 384000.0, 128)) return err;
    // A reference, so each assignment below writes straight into g->outDesc.
    AudioStreamBasicDescription& out = g->outDesc;
    out.mSampleRate = 44100.0;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    // For packed 16-bit stereo, a frame is 2 channels * 16 bits / 8 = 4 bytes. With one frame per
    // packet, the packet size is the same 4, so a change to the channels, depth or frames per
    // packet below must be matched here.
    out.mBytesPerPacket = out.mBytesPerFrame = 4;
    out.mFramesPerPacket = 1;
    out.mChannelsPerFrame = 2;
    out.mBitsPerChannel = 16;
    // A copy by value: later changes to g->outDesc leave this linear-PCM description as it was.
    g->lastLPCMDesc = out;
    // The layout is kept as raw bytes. Zero-filling leaves every field other than the tag at 0,
    // and copying the tag to offset 0 relies on it being the first field of the layout.
    std::vector<uint8_t> stereo(SonorelChannelLayoutSize(1), 0);
    const AudioChannelLayoutTag tag = kSonorelChannelLayoutTag_Stereo;
    std::memcpy(stereo.data(), &tag, sizeof tag);
    g->outChannelLayout = stereo;
    // The descriptions and layout must already be in g here. The format list is built before the
    // chain, and a failure in it means no chain is built.
    if (VYStatus err = BuildAvailableFormatList(g)) return err;
    if (VYStatus err = BuildCompressionChain(g)) return err;
    // What the first build queued is nobody's news yet.
    g->pendingNotifications.clear();
    // Read after both builds, so the key has no effect on g->debug while they run. The result is
    // stored as exactly 1 or 0.
    g->debug = VYDebugKeysGetBoolean(nullptr, "StdAudioDebug", false) ? 1 : 0;
    return kErrNone;
}

// Undoes what the instance holds and reports success in every case, since the results of the
// individual releases are not looked at. Null globals mean there is nothing to release.
VYStatus Close(StdAudioGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    AudioConverterDispose(g->inConverter);
    CloseComponent(g->mixer);
    AudioConverterDispose(g->outConverter);
    if (g->availableFormatNames) BKRelease(g->availableFormatNames);
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    DisposeHandle(g->dialogSavedSettings);
    DisposeHandle(g->savedSettingsForRestore);
    // Has to come last, because every release above reads its handle out of g.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// Forwards to the dialog code, whose status becomes the selector's result. The other thin handlers
// here work the same way, giving the selector table a function with the selector's own signature.
VYStatus RequestImageSettings(StdAudioGlobals* g) {
    return dialog::StdAudioRequestImageSettings(g);
}

VYStatus GetSettingsText(StdAudioGlobals* g, Handle* text) {
    return GetSettingsAsText(g, text);
}

// A null destination is refused with kErrParam before GetSettings is reached. The setter below
// passes the same final true, so keep the two calls in step.
VYStatus GetSettingsAsAtomContainer(StdAudioGlobals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    return GetSettings(g, settings, true);
}

// The container arrives by value, unlike in the getter, so this check catches a null container and
// not a null pointer to one.
VYStatus SetSettingsFromAtomContainer(StdAudioGlobals* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    return SetSettings(g, settings, true);
}

VYStatus CopySettingsAsBKString(StdAudioGlobals* g, BKStringRef* string) {
    return CopySettingsAsString(g, string);
}

// ioPackets, outData and the packet descriptions go to FillBuffer unchanged, and no argument is
// checked at this level.
VYStatus AudioFillBuffer(StdAudioGlobals* g, SCAudioInputDataProc inputProc, void* refCon, UInt32* ioPackets,
                         AudioBufferList* outData, SonorelStreamPacketDescription* outPacketDescriptions) {
    return FillBuffer(g, inputProc, refCon, ioPackets, outData, outPacketDescriptions);
}

VYStatus AudioReset(StdAudioGlobals* g) {
    return ResetChain(g);
}

VYStatus AudioInvokeLegacyCodecOptionsDialog(StdAudioGlobals* g) {
    return InvokeLegacyCodecOptionsDialog(g);
}

// The version travels in the status return: 0x00030015 is 196629, a positive number, so a nonzero
// result from this selector is not an error.
VYStatus Version(StdAudioGlobals*) {
    return static_cast<VYStatus>(kStdAudioCompressionVersion);
}

// The settings-panel selectors: not for sound.
VYStatus PanelGetDitl(StdAudioGlobals*, Handle*) {
    // Like the other panel handlers, returns without touching its arguments, so a caller's output
    // handle keeps its earlier value.
    return kErrUnimplemented;
}
VYStatus PanelCanRun(StdAudioGlobals*, SGChannel) {
    return kErrUnimplemented;
}
VYStatus PanelInstall(StdAudioGlobals*, SGChannel, DialogRef, int16_t) {
    return kErrUnimplemented;
}
VYStatus PanelEvent(StdAudioGlobals*, SGChannel, DialogRef, int16_t, EventRecord*, int16_t*, Boolean*) {
    // The item and Boolean outputs are not written either, so a caller must look at the status
    // before reading them.
    return kErrUnimplemented;
}
VYStatus PanelItem(StdAudioGlobals*, SGChannel, DialogRef, int16_t, int16_t) {
    return kErrUnimplemented;
}
VYStatus PanelRemove(StdAudioGlobals*, SGChannel, DialogRef, int16_t) {
    return kErrUnimplemented;
}
VYStatus PanelGetSettings(StdAudioGlobals*, SGChannel, UserData*, int32_t) {
    return kErrUnimplemented;
}
VYStatus PanelSetSettings(StdAudioGlobals*, SGChannel, UserData, int32_t) {
    return kErrUnimplemented;
}
VYStatus PanelValidateInput(StdAudioGlobals*, Boolean*) {
    return kErrUnimplemented;
}
VYStatus PanelGetDITLForSize(StdAudioGlobals*, Handle*, Point*) {
    return kErrUnimplemented;
}

// clang-format off
constexpr SelectorEntry kStdAudioSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, RemovePropertyListener),
    ROW(ComponentAddComponentPropertyListener, AddPropertyListener),
    ROW(ComponentSetComponentProperty, SetProperty),
    ROW(ComponentGetComponentProperty, GetProperty),
    ROW(ComponentGetComponentPropertyInfo, GetPropertyInfo),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(SCRequestImageSettings, RequestImageSettings),
    ROW(SCGetSettingsAsText, GetSettingsText),
    ROW(SCGetSettingsAsAtomContainer, GetSettingsAsAtomContainer),
    ROW(SCSetSettingsFromAtomContainer, SetSettingsFromAtomContainer),
    ROW(SCCopySettingsAsBKString, CopySettingsAsBKString),
    ROW(SCAudioInvokeLegacyCodecOptionsDialog, AudioInvokeLegacyCodecOptionsDialog),
    ROW(SCAudioFillBuffer, AudioFillBuffer),
    ROW(SCAudioReset, AudioReset),
    ROW(SCPanelGetDitl, PanelGetDitl),
    ROW(SCPanelCanRun, PanelCanRun),
    ROW(SCPanelInstall, PanelInstall),
    ROW(SCEvent, PanelEvent),
    ROW(SCItem, PanelItem),
    ROW(SCRemove, PanelRemove),
    ROW(SCPanelGetSettings, PanelGetSettings),
    ROW(SCPanelSetSettings, PanelSetSettings),
    ROW(SCPanelValidateInput, PanelValidateInput),
    ROW(SCPanelGetDITLForSize, PanelGetDITLForSize),
};
// clang-format on

// Ranges of 128: the dialog and settings selectors (0x0-0x20), the chain's 0x80-0x83, two empty
// ranges, the panel selectors 0x200-0x20d; every other selector is refused.
constexpr SelectorRange kStdAudioRanges[] = {
    {0x21, kSelectorRefuse}, {0x04, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
    {0x0e, kSelectorRefuse},
};
// The 128 is the range width that the rows above are counted in. Selector 0x20d is 525, which is 4
// * 128 + 13: it falls in the fifth row, and 13 is below that row's limit of 0x0e. Selector 0x84
// falls in the second row at offset 4, which its limit of 0x04 already excludes.
constexpr SelectorTable kStdAudioTable{kStdAudioSelectors, 15, kStdAudioRanges, 128};

}  // namespace

}  // namespace stdaudio

// The single entry point for every selector. The table is a template argument, so it must remain a
// compile-time constant with static storage.
VYStatus StdAudioComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<stdaudio::kStdAudioTable>(params, storage);
}

// With constinit, the record is complete before any dynamic initialisation runs, so code in other
// files can read it during startup; every initialiser must therefore stay a constant expression.
// The extern declaration in the header gives this const object external linkage. Its version is
// the same constant that Version returns, which keeps the two in agreement.
constinit const ComponentRegistration kStdAudioCompressionRegistration{
    .description = {kStandardCompressionType, kStandardAudioCompressionSubType, kVistrelManufacturer, 0, 0},
    .entry = StdAudioComponentDispatch,
    .name = "Standard Audio Compression",
    .info = "Chooses and keeps audio compression settings as component properties",
    .version = kStdAudioCompressionVersion,
    .resources = stdaudio::dialog::kAudioDialogResources,
    .stringLists = stdaudio::dialog::kAudioDialogStringLists,
    .sourceFolder = "compression/audio",
};
