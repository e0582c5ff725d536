/*
 * Backs each open channel instance with one heap-allocated state that the selector handlers read
 * and write and a test reaches directly through State(). CH_Open stores that state as the
 * instance's storage, ChannelDispatch hands it to the handler picked from the selector table, and
 * CH_Close frees it. The channel calls log their selector first, so refused calls show up in the
 * log too. Handles cross the interface as copies, so caller and channel never share one. The
 * recording flag has no selector of its own: a test sets it in the state, and the compressor
 * setters then refuse changes.
 */
#include "tests/support/test_sg_channel.h"

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/memory/memory.h"

namespace {

// Returned by the compressor type and compressor setters while state.recording is set.
constexpr VYStatus kErrChannelRecording = -9402;

// Storage of one channel instance, made in CH_Open and deleted in CH_Close. Pointers from State()
// point into it, so they die when the instance closes.
struct ChannelGlobals {
    TestChannelState state;
};

// Runs before any parameter check in the handlers that use it, so a call answered with kErrParam
// is logged as well. Open, close and version requests are not logged.
void Note(ChannelGlobals* g, int16_t selector) {
    g->state.calls.push_back(selector);
}

// Gives the caller a handle of its own. The result is set to null first, so an absent source reads
// as "no handle" with kErrNone, not as an error. `to` must not be null; the getters check their
// parameter before coming here.
VYStatus Copy(Handle from, Handle* to) {
    *to = nullptr;
    if (from == nullptr) return kErrNone;
    return VYrHandToHand(from, to);
}

// The first parameter is unnamed because the instance has no storage until this call sets it. The
// nothrow form of new lets a failed allocation come back as kErrMemFull instead of an exception
// crossing the component call.
VYStatus CH_Open(ChannelGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) ChannelGlobals;
    if (g == nullptr) return kErrMemFull;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}

// Disposes of the two handles the state owns, including any a test put there directly. The
// digitizer instance is not owned and is left open. The null check covers an instance whose open
// failed before its storage was set.
VYStatus CH_Close(ChannelGlobals* g, ComponentInstance) {
    if (g) {
        DisposeHandle(g->state.codecSettings);
        DisposeHandle(g->state.userCompressorList);
        delete g;
    }
    return kErrNone;
}

VYStatus CH_Version(ChannelGlobals*) {
    return 0x00010000;
}

VYStatus CH_SetRequestedDataRate(ChannelGlobals* g, int32_t bytesPerSecond) {
    Note(g, kSGChannelSetRequestedDataRateSelect);
    g->state.dataRate = bytesPerSecond;
    return kErrNone;
}

VYStatus CH_GetRequestedDataRate(ChannelGlobals* g, int32_t* bytesPerSecond) {
    Note(g, kSGChannelGetRequestedDataRateSelect);
    if (bytesPerSecond) *bytesPerSecond = g->state.dataRate;
    return kErrNone;
}

// Takes a copy, so the caller keeps its own handle. A null handle clears the stored settings.
VYStatus CH_SetCodecSettings(ChannelGlobals* g, Handle settings) {
    Note(g, kSGChannelSetCodecSettingsSelect);
    Handle copy = nullptr;
    // The copy is made before the old handle goes, so a failed copy leaves the previous settings
    // in place.
    if (VYStatus err = Copy(settings, &copy)) return err;
    DisposeHandle(g->state.codecSettings);
    g->state.codecSettings = copy;
    return kErrNone;
}

// The caller must dispose of the handle it gets. With no settings stored it gets null and
// kErrNone.
VYStatus CH_GetCodecSettings(ChannelGlobals* g, Handle* settings) {
    Note(g, kSGChannelGetCodecSettingsSelect);
    if (settings == nullptr) return kErrParam;
    return Copy(g->state.codecSettings, settings);
}

VYStatus CH_GetVideoCompressorType(ChannelGlobals* g, OSType* type) {
    Note(g, kSGGetVideoCompressorTypeSelect);
    if (type) *type = g->state.compressorType;
    return kErrNone;
}

// Choosing a type drops everything tied to the former compressor: the component, both qualities,
// the key frame rate and the codec settings. Depth, frame rate and data rate stay.
VYStatus CH_SetVideoCompressorType(ChannelGlobals* g, OSType type) {
    Note(g, kSGSetVideoCompressorTypeSelect);
    if (g->state.recording) return kErrChannelRecording;
    // Type 0 selects 'rpza', the type a new state starts with.
    g->state.compressorType = type ? type : FourCC("rpza");
    g->state.compressor = nullptr;
    // These three match the initial values in TestChannelState, where 512 is written 0x200. Change
    // them together.
    g->state.spatialQuality = 512;
    g->state.temporalQuality = 0;
    g->state.keyFrameRate = 10;
    DisposeHandle(g->state.codecSettings);
    // Cleared after the disposal so that CH_Close or a later setter does not dispose of the same
    // handle twice.
    g->state.codecSettings = nullptr;
    return kErrNone;
}

// While recording, the qualities and key frame rate can still change, but only when depth is 0 and
// the compressor is null. For example, (0, null, 0x300, 0, 24) updates those three and keeps the
// stored depth and compressor, while a depth of 24 is refused with nothing changed but the log.
VYStatus CH_SetVideoCompressor(ChannelGlobals* g, int16_t depth, CompressorComponent compressor, CodecQ spatial,
                               CodecQ temporal, int32_t keyFrameRate) {
    Note(g, kSGSetVideoCompressorSelect);
    if (g->state.recording && (depth != 0 || compressor != nullptr)) return kErrChannelRecording;
    // Without this test, the 0 and null that mean "leave alone" during recording would overwrite
    // the stored depth and compressor.
    if (!g->state.recording) {
        g->state.depth = depth;
        g->state.compressor = compressor;
    }
    g->state.spatialQuality = spatial;
    g->state.temporalQuality = temporal;
    g->state.keyFrameRate = keyFrameRate;
    return kErrNone;
}

// Each output is optional: a null pointer skips that value.
VYStatus CH_GetVideoCompressor(ChannelGlobals* g, int16_t* depth, CompressorComponent* compressor, CodecQ* spatial,
                               CodecQ* temporal, int32_t* keyFrameRate) {
    Note(g, kSGGetVideoCompressorSelect);
    if (depth) *depth = g->state.depth;
    if (compressor) *compressor = g->state.compressor;
    if (spatial) *spatial = g->state.spatialQuality;
    if (temporal) *temporal = g->state.temporalQuality;
    if (keyFrameRate) *keyFrameRate = g->state.keyFrameRate;
    return kErrNone;
}

// Hands out the stored instance itself, not a new one. No selector sets it, so a test fills it in
// through State().
VYStatus CH_GetVideoDigitizerComponent(ChannelGlobals* g, ComponentInstance* digitizer) {
    Note(g, kSGGetVideoDigitizerComponentSelect);
    if (digitizer) *digitizer = g->state.digitizer;
    return kErrNone;
}

// The rate is 16.16 fixed point, so 30 frames a second is 0x1E0000. Zero is accepted; a negative
// rate is refused and the old one kept.
VYStatus CH_SetFrameRate(ChannelGlobals* g, Fixed rate) {
    Note(g, kSGSetFrameRateSelect);
    if (rate < 0) return kErrParam;
    g->state.frameRate = rate;
    return kErrNone;
}

VYStatus CH_GetFrameRate(ChannelGlobals* g, Fixed* rate) {
    Note(g, kSGGetFrameRateSelect);
    if (rate) *rate = g->state.frameRate;
    return kErrNone;
}

// The list comes only from what a test stored in the state. The caller owns the copy, which is
// null when there is no list.
VYStatus CH_GetUserVideoCompressorList(ChannelGlobals* g, Handle* list) {
    Note(g, kSGGetUserVideoCompressorListSelect);
    if (list == nullptr) return kErrParam;
    return Copy(g->state.userCompressorList, list);
}

// clang-format off
constexpr SelectorEntry kChannelSelectors[] = {
    ROW(ComponentVersion, CH_Version),
    CANDO,
    ROW(ComponentClose, CH_Close),
    ROW(ComponentOpen, CH_Open),
    ROW(SGChannelSetRequestedDataRate, CH_SetRequestedDataRate),
    ROW(SGChannelGetRequestedDataRate, CH_GetRequestedDataRate),
    ROW(SGChannelSetCodecSettings, CH_SetCodecSettings),
    ROW(SGChannelGetCodecSettings, CH_GetCodecSettings),
    ROW(SGGetVideoCompressorType, CH_GetVideoCompressorType),
    ROW(SGSetVideoCompressorType, CH_SetVideoCompressorType),
    ROW(SGSetVideoCompressor, CH_SetVideoCompressor),
    ROW(SGGetVideoCompressor, CH_GetVideoCompressor),
    ROW(SGGetVideoDigitizerComponent, CH_GetVideoDigitizerComponent),
    ROW(SGSetFrameRate, CH_SetFrameRate),
    ROW(SGGetFrameRate, CH_GetFrameRate),
    ROW(SGGetUserVideoCompressorList, CH_GetUserVideoCompressorList),
};
// clang-format on
constexpr SelectorRange kChannelRanges[] = {{0x9b}, {0x25}};
constexpr SelectorTable kChannelTable{kChannelSelectors, 4, kChannelRanges};

// The storage passed here is what CH_Open set, and it reaches the handlers as their ChannelGlobals
// pointer.
VYStatus ChannelDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kChannelTable>(p, storage);
}

}  // namespace

RegisteredTestChannel::RegisteredTestChannel() {
    const ComponentRegistration r{{kTestChannelType, kTestChannelSubType, FourCC("test"), 0, 0},
                                  ChannelDispatch,
                                  "Test video channel",
                                  "",
                                  1};
    component = RegisterComponentWithEntry(r);
}

RegisteredTestChannel::~RegisteredTestChannel() {
    if (component) UnregisterComponent(component);
}

// Null stands for any failure to open; the error code itself is dropped.
ComponentInstance RegisteredTestChannel::Open() const {
    ComponentInstance ci = nullptr;
    if (OpenAComponent(component, &ci) != kErrNone) return nullptr;
    return ci;
}

// Changes made through this pointer bypass the setters: they are not logged and the recording flag
// does not block them. A handle stored this way becomes the channel's to dispose of.
TestChannelState* RegisteredTestChannel::State(ComponentInstance channel) {
    auto* g = static_cast<ChannelGlobals*>(GetComponentInstanceStorage(channel));
    return g ? &g->state : nullptr;
}
