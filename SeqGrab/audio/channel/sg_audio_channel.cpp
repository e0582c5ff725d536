// The audio channel: its selector table, registration, instance record, opening, initialisation and
// closing, the choice of the record and preview devices, and the small channel calls.
#include "SeqGrab/audio/channel/sg_audio_channel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/data_objects.h"
#include "host/components/dispatch.h"
#include "host/core/audio_format.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/settings/settings.h"
#include "host/sound/audio_description_helpers.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace {

struct AudioChannelRecord {
    ComponentInstance self;
    ComponentInstance target;
    SeqGrabComponent grabber;
    int32_t refCon;
    int32_t usage;
    int32_t playFlags;
    TimeBase grabberTimeBase;
    TimeBase channelTimeBase;
    ComponentInstance sampleClock;
    uint8_t recording, previewing;
    uint8_t preparedForRecord, preparedForPreview;
    uint8_t paused;
    uint8_t settingsStateChanging;
    VYSGAudioContext recordContext;
    VYSGAudioContext previewContext;
    AudioStreamBasicDescription recordDeviceFormat;
    AudioStreamBasicDescription outputFormat;
    uint8_t formatFollowsDevice;
    uint8_t recordFormatSetExplicitly;
    float chunkDuration;
    uint32_t maxOutputPacketSize;  // the recording chain's, once computed
    uint8_t debugPrinting;
    float masterGain;
};

// The process-wide mutex the channels' resets and the shared processing thread take; made once.
VYMLMutex gSharedMutex = nullptr;
std::once_flag gSharedMutexOnce;

// ---- devices ----

constexpr const char* kDefaultInputDevice = "DefaultInputDevice";
constexpr const char* kDefaultOutputDevice = "DefaultOutputDevice";

BKStringRef NewString(const char* text) { return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8); }

bool StringIs(BKStringRef s, const char* text) {
    BKStringRef t = NewString(text);
    const bool same = t && BKEqual(s, t);
    BKRelease(t);
    return same;
}

// The UID a context of the role is made with: the channel's two default names stand for the defaults
// of the direction. (No video digitizer of this host names a sound input driver, so the record
// default is always the default input device.)
const char* ContextUID(BKStringRef value) {
    if (StringIs(value, kSGAudioDefaultRecordDevice)) return kDefaultInputDevice;
    if (StringIs(value, kSGAudioDefaultPreviewDevice)) return kDefaultOutputDevice;
    return nullptr;
}

VYStatus ReadFormat(VYSGAudioContext context, UInt32 id, AudioStreamBasicDescription* out) {
    UInt32 size = sizeof *out;
    return VYSGAudioContextGetProperty(context, id, &size, out);
}

// Chooses the record (or preview) device: makes a context on it, keeps an equal context the channel
// already has, and for the record device takes its format and a movie-safe output format from it.
VYStatus ChooseDevice(AudioChannelRecord* r, BKStringRef value, bool record) {
    if (value == nullptr) return kErrParam;
    const char* named = ContextUID(value);
    BKStringRef uid = named ? NewString(named) : static_cast<BKStringRef>(BKRetain(value));
    VYSGAudioContext made = nullptr;
    VYStatus err = record ? VYSGAudioContextCreateInputContextWithDeviceUID(uid, r->grabber, &made)
                          : VYSGAudioContextCreateOutputContextWithDeviceUID(uid, r->grabber, &made);
    BKRelease(uid);
    if (err != kErrNone) return err;
    VYSGAudioContext& slot = record ? r->recordContext : r->previewContext;
    if (slot && VYDataObjectEqual(slot, made)) {
        VYDataObjectRelease(made);
        return kErrNone;
    }
    VYDataObjectRelease(slot);
    slot = made;
    if (record) {
        ReadFormat(made, kVYSGAudioContextPropertyFormat, &r->recordDeviceFormat);
        AudioStreamBasicDescription out{};
        if (ReadFormat(made, kVYSGAudioContextPropertyPhysicalFormat, &out) == kErrNone) {
            StreamBasicDescriptionSetMovieSafe(&out);
            r->outputFormat = out;
        }
        r->recordFormatSetExplicitly = 0;
        r->formatFollowsDevice = 1;
        r->masterGain = 1.0f;
    }
    if (r->recordContext && r->previewContext && !VYDataObjectEqual(r->recordContext, r->previewContext)) {
        const Boolean off = false;
        VYSGAudioContextSetProperty(r->recordContext, kVYSGAudioContextPropertyHardwarePlayThru, 1, &off);
    }
    return kErrNone;
}

VYStatus ChooseNamedDevice(AudioChannelRecord* r, const char* name, bool record) {
    BKStringRef s = NewString(name);
    const VYStatus err = s ? ChooseDevice(r, s, record) : kErrMemFull;
    BKRelease(s);
    return err;
}

// ---- life ----

VYStatus AudioOpen(AudioChannelRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) AudioChannelRecord{};
    if (r == nullptr) return kErrMemFull;
    r->self = self;
    r->target = self;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus AudioClose(AudioChannelRecord* r, ComponentInstance self) {
    if (r == nullptr) return kErrNone;
    VYDataObjectRelease(r->recordContext);
    VYDataObjectRelease(r->previewContext);
    if (r->sampleClock) CloseComponent(r->sampleClock);
    if (r->channelTimeBase) DisposeTimeBase(r->channelTimeBase);
    SetComponentInstanceStorage(self, nullptr);
    delete r;
    return kErrNone;
}

VYStatus AudioVersion(AudioChannelRecord*) { return static_cast<VYStatus>(kSGAudioChannelVersion); }

VYStatus AudioTarget(AudioChannelRecord* r, ComponentInstance target) {
    r->target = target ? target : r->self;
    return kErrNone;
}

VYStatus AudioInitChannel(AudioChannelRecord* r, SeqGrabComponent owner) {
    std::call_once(gSharedMutexOnce, [] { gSharedMutex = VYMLCreateMutex(); });
    if (gSharedMutex == nullptr) return kErrMemFull;
    r->grabber = owner;
    VYStatus err = ChooseNamedDevice(r, kSGAudioDefaultRecordDevice, true);
    if (err != kErrNone) return err;
    ChooseNamedDevice(r, kSGAudioDefaultPreviewDevice, false);
    r->chunkDuration = 0.5f;
    err = SGGetTimeBase(owner, &r->grabberTimeBase);
    r->playFlags = kSGAudioPlayThroughDefault;
    r->masterGain = 1.0f;
    r->debugPrinting = VYDebugKeysGetBoolean("SeqGrab", "SGAudioDebug", false) ? 1 : 0;
    return err;
}

// ---- small channel calls ----

VYStatus AudioSetGWorld(AudioChannelRecord*, CGrafPtr, GDHandle) { return kErrNone; }

VYStatus AudioSetChannelUsage(AudioChannelRecord* r, int32_t usage) {
    r->usage = usage;
    return kErrNone;
}

VYStatus AudioGetChannelUsage(AudioChannelRecord* r, int32_t* usage) {
    if (usage) *usage = r->usage;
    return kErrNone;
}

VYStatus AudioGetChannelInfo(AudioChannelRecord*, int32_t* info) {
    if (info) *info = kSGAudioChannelInfo;
    return kErrNone;
}

VYStatus AudioSetChannelPlayFlags(AudioChannelRecord* r, int32_t flags) {
    if ((flags & kSGAudioPlayThroughSourceMask) == 0) flags |= kSGAudioPlayThroughDefault;
    r->playFlags = flags;
    return kErrNone;
}

VYStatus AudioGetChannelPlayFlags(AudioChannelRecord* r, int32_t* flags) {
    if (flags) *flags = r->playFlags;
    return kErrNone;
}

VYStatus AudioSetChannelRefCon(AudioChannelRecord* r, int32_t refCon) {
    r->refCon = refCon;
    return kErrNone;
}

VYStatus AudioGetChannelRefCon(AudioChannelRecord* r, int32_t* refCon) {
    if (refCon) *refCon = r->refCon;
    return kErrNone;
}

VYStatus AudioGetChannelTimeScale(AudioChannelRecord* r, VYTimeScale* scale) {
    if (scale == nullptr) return kErrParam;
    *scale = static_cast<VYTimeScale>(r->outputFormat.mSampleRate);
    return kErrNone;
}

VYStatus AudioGetChannelTimeBase(AudioChannelRecord* r, TimeBase* base) {
    if (base == nullptr) return kErrParam;
    *base = r->channelTimeBase;
    return r->channelTimeBase ? kErrNone : kErrSGAudioNoChannelTimeBase;
}

VYStatus AudioSetSettingsStateChanging(AudioChannelRecord* r, uint32_t flags) {
    r->settingsStateChanging = static_cast<uint8_t>(flags & 1);
    return kErrNone;
}

VYStatus AudioGetPreferredClock(AudioChannelRecord* r, ComponentInstance* clock) {
    if (r->sampleClock && clock) *clock = r->sampleClock;
    return kErrNone;
}

VYStatus AudioGetDataRate(AudioChannelRecord* r, int32_t* bytesPerSecond) {
    if (bytesPerSecond == nullptr) return kErrParam;
    const AudioStreamBasicDescription& f = r->outputFormat;
    const double packet = r->maxOutputPacketSize ? r->maxOutputPacketSize : f.mBytesPerPacket;
    const double rate = f.mFramesPerPacket ? packet / f.mFramesPerPacket * f.mSampleRate : 0.0;
    *bytesPerSecond = rate >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(rate);
    return kErrNone;
}

VYStatus AudioPanelCanRun(AudioChannelRecord*, SGChannel) { return kErrNone; }

// clang-format off
constexpr SelectorEntry kAudioSelectors[] = {
    ROW(ComponentTarget, AudioTarget),
    ROW(ComponentVersion, AudioVersion),
    CANDO,
    ROW(ComponentClose, AudioClose),
    ROW(ComponentOpen, AudioOpen),
    ROW(SGSetGWorld, AudioSetGWorld),
    ROW(SGSetChannelUsage, AudioSetChannelUsage),
    ROW(SGGetChannelUsage, AudioGetChannelUsage),
    ROW(SGGetChannelInfo, AudioGetChannelInfo),
    ROW(SGSetChannelPlayFlags, AudioSetChannelPlayFlags),
    ROW(SGGetChannelPlayFlags, AudioGetChannelPlayFlags),
    ROW(SGSetChannelRefCon, AudioSetChannelRefCon),
    ROW(SGGetChannelTimeScale, AudioGetChannelTimeScale),
    ROW(SGGetChannelTimeBase, AudioGetChannelTimeBase),
    ROW(SGGetChannelRefCon, AudioGetChannelRefCon),
    ROW(SGSetChannelSettingsStateChanging, AudioSetSettingsStateChanging),
    ROW(SGChannelGetPreferredClock, AudioGetPreferredClock),
    ROW(SGInitChannel, AudioInitChannel),
    ROW(SGGetDataRate, AudioGetDataRate),
    ROW(SGPanelCanRun, AudioPanelCanRun),
};
// clang-format on
// Ranges of 128: the run-cycle calls, the channel calls, the grabber's own, grabber to channel, the
// panel calls; every slot no row lists is refused.
constexpr SelectorRange kAudioRanges[] = {{0x17, kSelectorRefuse},
                                          {0x21, kSelectorRefuse},
                                          {0, kSelectorRefuse},
                                          {0x03, kSelectorRefuse},
                                          {0x0B, kSelectorRefuse}};
constexpr SelectorTable kAudioTable{kAudioSelectors, 6, kAudioRanges, 128};

}  // namespace

VYStatus SGAudioChannelComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kAudioTable>(params, storage);
}

constinit const ComponentRegistration kSGAudioChannelRegistration{
    .description = {kSeqGrabChannelType, kSGAudioChannelSubType, kVistrelManufacturer, 0, 0},
    .entry = SGAudioChannelComponentDispatch,
    .name = "Audio",
    .info = "Captures sound from an audio device",
    .version = kSGAudioChannelVersion,
    .sourceFolder = "SeqGrab/audio/channel",
};
