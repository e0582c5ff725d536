// The audio channel: its selector table, registration, opening, initialisation and closing, the small
// channel calls and the run states (prepare, start preview, start record, pause, stop, release, reset).
#include "SeqGrab/audio/channel/sg_audio_channel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "SeqGrab/audio/channel/sg_audio_channel_testing.h"
#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/bedrock/bkbase.h"
#include "host/components/component_kit.h"
#include "host/components/data_objects.h"
#include "host/components/dispatch.h"
#include "host/core/audio_format.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/clock_types.h"
#include "host/interfaces/component.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace sgaudio {
namespace {

// The process-wide mutex the channels' resets and the shared processing thread take; made once.
VYMLMutex gSharedMutex = nullptr;
std::once_flag gSharedMutexOnce;

}  // namespace

VYMLMutex SharedMutex() {
    std::call_once(gSharedMutexOnce, [] { gSharedMutex = VYMLCreateMutex(); });
    return gSharedMutex;
}

namespace {

constexpr int32_t kUsagePreview = 2, kUsagePlayDuringRecord = 4;

bool HasChainParts(const Channel* c) { return HasChain(c) || c->converter || c->ring || c->mixer; }

struct Held {
    Held() : m(SharedMutex()) { VYMLGrabMutex(m); }
    ~Held() { VYMLReturnMutex(m); }
    VYMLMutex m;
};

void Reset(Channel* c) {
    Held held;
    Stop(c);
    if (c->preparedForRecord && c->recordContext) VYSGAudioContextReset(c->recordContext);
    if (c->preparedForPreview && c->previewContext) VYSGAudioContextReset(c->previewContext);
    if (c->converter) SonorelConverterReset(c->converter);
    if (c->stamps) AudioPushTimeStampGeneratorReset(c->stamps);
    if (c->mixer) SonorelUnitReset(c->mixer, kSonorelUnitScopeGlobal, 0);
    ResetQueue(c);
    ResetPreviewChain(c);
    c->renderedDeviceFrames = c->convertedFrames = 0;
    c->writtenBytes = c->writtenPackets = 0;
}

}  // namespace

VYStatus Stop(Channel* c) {
    if (c->channelTimeBase) SetTimeBaseRate(c->channelTimeBase, 0);
    if (c->recording.load()) {
        if (c->recordContext)
            if (VYStatus err = VYSGAudioContextStop(c->recordContext)) return err;
        if ((c->usage & kUsagePlayDuringRecord) && c->previewContext)
            if (VYStatus err = VYSGAudioContextStop(c->previewContext)) return err;
        c->recording.store(0);
    }
    if (c->previewing.load()) {
        if (c->recordContext)
            if (VYStatus err = VYSGAudioContextStop(c->recordContext)) return err;
        if (c->previewContext)
            if (VYStatus err = VYSGAudioContextStop(c->previewContext)) return err;
        c->previewing.store(0);
    }
    c->paused.store(0);
    return kErrNone;
}

VYStatus Release(Channel* c) {
    {
        Held held;
        for (VYSGAudioContext retired : c->retiredContexts) VYDataObjectRelease(retired);
        c->retiredContexts.clear();
    }
    if (Running(c) || !HasChainParts(c)) return kErrNone;
    // Left with the mutex free, so that a pass of the thread can end.
    KillSharedThread(c);
    Held held;
    if (c->recordContext) VYSGAudioContextUninitialize(c->recordContext);
    if (c->previewContext) VYSGAudioContextUninitialize(c->previewContext);
    TearDownRecordingChain(c);
    c->previewChainBuilt = 0;
    c->preparedForRecord = 0;
    c->preparedForPreview = 0;
    return kErrNone;
}

VYStatus Prepare(Channel* c, Boolean forPreview, Boolean forRecord) {
    if (!forPreview && !forRecord) return kErrNone;
    if (Running(c)) {
        if (!HasChain(c))
            Reset(c);
        else if ((forPreview && (c->usage & kUsagePreview) && !c->previewChainBuilt) ||
                 (forRecord && (c->usage & kUsagePlayDuringRecord) && !c->previewChainBuilt))
            Reset(c);
    }
    c->debugDumpBits = static_cast<UInt32>(VYDebugKeysGetInteger("SeqGrab", "SGAudioWriteAIFs", 0));
    auto side = [c](UInt8* prepared, int32_t previewUsage) -> VYStatus {
        if (*prepared) return kErrNone;
        if (!HasChain(c)) {
            if (VYStatus err = BuildRecordingChain(c)) return err;
            if (VYStatus err = VYSGAudioContextInitialize(c->recordContext)) return err;
        }
        if ((c->usage & previewUsage) && !c->previewChainBuilt && c->previewContext) {
            if (VYStatus err = BuildPreviewChain(c)) return err;
            if (VYStatus err = VYSGAudioContextInitialize(c->previewContext)) return err;
            c->previewChainBuilt = 1;
        }
        *prepared = 1;
        return kErrNone;
    };
    VYStatus err = kErrNone;
    if (forPreview) err = side(&c->preparedForPreview, kUsagePreview);
    if (!err && forRecord) err = side(&c->preparedForRecord, kUsagePlayDuringRecord);
    if (err) {
        // A chain built part of the way is taken down too, so nothing of it stays behind.
        if (!Running(c)) {
            Held held;
            if (c->recordContext) VYSGAudioContextUninitialize(c->recordContext);
            TearDownRecordingChain(c);
            c->previewChainBuilt = c->preparedForRecord = c->preparedForPreview = 0;
        }
        Release(c);
        return err;
    }
    if (!c->sampleClock) {
        c->sampleClock = OpenDefaultComponent(kClockComponentType, kAudioSampleClockSubType);
        if (c->sampleClock && !c->channelTimeBase) {
            c->channelTimeBase = NewTimeBase();
            if (c->channelTimeBase) {
                SetTimeBaseMasterClock(c->channelTimeBase, c->sampleClock, nullptr);
                const TimeRecord start{{0, 0}, 1, nullptr};
                SetTimeBaseStartTime(c->channelTimeBase, &start);
            }
        }
    }
    return kErrNone;
}

}  // namespace sgaudio

namespace {

using sgaudio::Channel;

VYStatus AudioOpen(Channel*, ComponentInstance self) {
    auto* r = new (std::nothrow) Channel{};
    if (r == nullptr) return kErrMemFull;
    r->self = self;
    r->target = self;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus AudioClose(Channel* r, ComponentInstance self) {
    if (r == nullptr) return kErrNone;
    sgaudio::Stop(r);
    // Off the thread's list first, whatever the stop and the release do: a channel started without a
    // chain, or one whose stop failed, is on it too, and nothing below may run beside a pass.
    sgaudio::KillSharedThread(r);
    if (r->target && r->target != r->self)
        SGRelease(r->target);
    else
        sgaudio::Release(r);
    sgaudio::ReleaseChunkDescriptions(r);
    sgaudio::TearDownRecordingChain(r);
    std::free(r->channelMap);
    std::free(r->layout);
    std::free(r->cookie);
    std::free(r->inputGains);
    std::free(r->mixerCoefficients);
    BKRelease(r->codecSettings);
    sgaudio::DetachContext(r, r->recordContext, true);
    sgaudio::DetachContext(r, r->previewContext, false);
    VYDataObjectRelease(r->recordContext);
    VYDataObjectRelease(r->previewContext);
    {
        VYMLMutex m = sgaudio::SharedMutex();
        VYMLGrabMutex(m);
        for (VYSGAudioContext retired : r->retiredContexts) VYDataObjectRelease(retired);
        r->retiredContexts.clear();
        VYMLReturnMutex(m);
    }
    AudioPushTimeStampGeneratorDispose(r->stamps);
    if (r->sampleClock) CloseComponent(r->sampleClock);
    if (r->channelTimeBase) DisposeTimeBase(r->channelTimeBase);
    VYSGAudioContextDisposeNativeFileList(r->nativeFile);
    VYComponentPropertyListenerCollectionRelease(r->listeners);
    SetComponentInstanceStorage(self, nullptr);
    delete r;
    return kErrNone;
}

VYStatus AudioVersion(Channel*) { return static_cast<VYStatus>(kSGAudioChannelVersion); }

VYStatus AudioTarget(Channel* r, ComponentInstance target) {
    r->target = target ? target : r->self;
    return kErrNone;
}

VYStatus AudioInitChannel(Channel* r, SeqGrabComponent owner) {
    if (sgaudio::SharedMutex() == nullptr) return kErrMemFull;
    r->grabber = owner;
    VYStatus err = sgaudio::ChooseNamedDevice(r, kSGAudioDefaultRecordDevice, true);
    if (err != kErrNone) return err;
    sgaudio::ChooseNamedDevice(r, kSGAudioDefaultPreviewDevice, false);
    r->chunkDuration = 0.5f;
    err = SGGetTimeBase(owner, &r->grabberTimeBase);
    r->playFlags = kSGAudioPlayThroughDefault;
    r->masterGain = 1.0f;
    r->debugPrinting = VYDebugKeysGetBoolean("SeqGrab", "SGAudioDebug", false) ? 1 : 0;
    return err;
}

// ---- run states ----

VYStatus AudioPrepare(Channel* r, Boolean forPreview, Boolean forRecord) {
    return sgaudio::Prepare(r, forPreview, forRecord);
}
VYStatus AudioRelease(Channel* r) { return sgaudio::Release(r); }
VYStatus AudioStop(Channel* r) { return sgaudio::Stop(r); }
VYStatus AudioIdle(Channel* r) { return sgaudio::Idle(r); }
VYStatus AudioWriteSamples(Channel* r, Movie movie, Handle alias) { return sgaudio::WriteSamples(r, movie, alias); }

// Starts the channel's clock from zero and the contexts of the mode.
VYStatus Start(Channel* r, bool previewToo) {
    if (r->channelTimeBase) {
        SetTimeBaseRate(r->channelTimeBase, 0);
        if (r->sampleClock) ClockRestartSound(r->sampleClock);
        SetTimeBaseValue(r->channelTimeBase, 0, 1);
        SetTimeBaseRate(r->channelTimeBase, 0x10000);
    }
    if (r->recordContext)
        if (VYStatus err = VYSGAudioContextStart(r->recordContext)) return err;
    if (previewToo && r->previewContext)
        if (VYStatus err = VYSGAudioContextStart(r->previewContext)) return err;
    return kErrNone;
}

VYStatus AudioStartPreview(Channel* r) {
    if (VYStatus err = sgaudio::InitSharedThread(r)) return err;
    if (VYStatus err = Start(r, (r->usage & sgaudio::kUsagePreview) != 0)) return err;
    r->recording.store(0);
    r->previewing.store(1);
    return kErrNone;
}

VYStatus AudioStartRecord(Channel* r) {
    if (r->previewing.load()) sgaudio::Reset(r);
    if (VYStatus err = sgaudio::InitSharedThread(r)) return err;
    if (VYStatus err = Start(r, (r->usage & sgaudio::kUsagePlayDuringRecord) != 0)) return err;
    r->recording.store(1);
    r->previewing.store(0);
    return kErrNone;
}

// The contexts the running mode started.
VYStatus PauseContexts(Channel* r, bool start) {
    auto act = start ? VYSGAudioContextStart : VYSGAudioContextStop;
    if (r->recordContext)
        if (VYStatus err = act(r->recordContext)) return err;
    const bool preview = r->recording.load() ? (r->usage & sgaudio::kUsagePlayDuringRecord) != 0 : true;
    if (preview && r->previewContext)
        if (VYStatus err = act(r->previewContext)) return err;
    return kErrNone;
}

VYStatus AudioPause(Channel* r, uint8_t pause) {
    if (!sgaudio::Running(r)) return kErrNone;
    if (pause && !r->paused.load()) {
        if (VYStatus err = PauseContexts(r, false)) return err;
        r->paused.store(1);
    } else if (!pause && r->paused.load()) {
        if (VYStatus err = PauseContexts(r, true)) return err;
        r->paused.store(0);
    }
    return kErrNone;
}

// ---- properties ----

VYStatus AudioGetPropertyInfo(Channel* r, ComponentPropertyClass cls, ComponentPropertyID id, ComponentValueType* type,
                              ByteCount* size, UInt32* flags) {
    return sgaudio::GetPropertyInfo(r, cls, id, type, size, flags);
}
VYStatus AudioGetProperty(Channel* r, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size, void* buffer,
                          ByteCount* used) {
    return sgaudio::GetProperty(r, cls, id, size, buffer, used);
}
VYStatus AudioSetProperty(Channel* r, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size,
                          const void* value) {
    return sgaudio::SetProperty(r, cls, id, size, value);
}
VYStatus AudioAddListener(Channel* r, ComponentPropertyClass cls, ComponentPropertyID id,
                          ComponentPropertyListenerProc proc, void* refCon) {
    return sgaudio::AddListener(r, cls, id, proc, refCon);
}
VYStatus AudioRemoveListener(Channel* r, ComponentPropertyClass cls, ComponentPropertyID id,
                             ComponentPropertyListenerProc proc, void* refCon) {
    return sgaudio::RemoveListener(r, cls, id, proc, refCon);
}

// ---- small channel calls ----

VYStatus AudioSetGWorld(Channel*, CGrafPtr, GDHandle) { return kErrNone; }

VYStatus AudioSetChannelUsage(Channel* r, int32_t usage) {
    r->usage = usage;
    return kErrNone;
}

VYStatus AudioGetChannelUsage(Channel* r, int32_t* usage) {
    if (usage) *usage = r->usage;
    return kErrNone;
}

VYStatus AudioGetChannelInfo(Channel*, int32_t* info) {
    if (info) *info = kSGAudioChannelInfo;
    return kErrNone;
}

VYStatus AudioSetChannelPlayFlags(Channel* r, int32_t flags) {
    if ((flags & kSGAudioPlayThroughSourceMask) == 0) flags |= kSGAudioPlayThroughDefault;
    r->playFlags = flags;
    return kErrNone;
}

VYStatus AudioGetChannelPlayFlags(Channel* r, int32_t* flags) {
    if (flags) *flags = r->playFlags;
    return kErrNone;
}

VYStatus AudioSetChannelRefCon(Channel* r, int32_t refCon) {
    r->refCon = refCon;
    return kErrNone;
}

VYStatus AudioGetChannelRefCon(Channel* r, int32_t* refCon) {
    if (refCon) *refCon = r->refCon;
    return kErrNone;
}

VYStatus AudioGetChannelTimeScale(Channel* r, VYTimeScale* scale) {
    if (scale == nullptr) return kErrParam;
    *scale = static_cast<VYTimeScale>(r->outputFormat.mSampleRate);
    return kErrNone;
}

VYStatus AudioGetChannelTimeBase(Channel* r, TimeBase* base) {
    if (base == nullptr) return kErrParam;
    *base = r->channelTimeBase;
    return r->channelTimeBase ? kErrNone : kErrSGAudioNoChannelTimeBase;
}

VYStatus AudioSetSettingsStateChanging(Channel* r, uint32_t flags) {
    r->settingsStateChanging = static_cast<uint8_t>(flags & 1);
    return kErrNone;
}

VYStatus AudioGetPreferredClock(Channel* r, ComponentInstance* clock) {
    if (r->sampleClock && clock) *clock = r->sampleClock;
    return kErrNone;
}

VYStatus AudioGetDataRate(Channel* r, int32_t* bytesPerSecond) {
    if (bytesPerSecond == nullptr) return kErrParam;
    const AudioStreamBasicDescription& f = r->outputFormat;
    const double packet = r->maxPacketSize ? r->maxPacketSize : f.mBytesPerPacket;
    const double rate = f.mFramesPerPacket ? packet / f.mFramesPerPacket * f.mSampleRate : 0.0;
    *bytesPerSecond = rate >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(rate);
    return kErrNone;
}

VYStatus AudioPanelCanRun(Channel*, SGChannel) { return kErrNone; }
VYStatus AudioPanelGetSettings(Channel* r, SGChannel, UserData* settings, int32_t flags) {
    return PanelGetSettings(r, settings, flags);
}
VYStatus AudioPanelSetSettings(Channel* r, SGChannel, UserData settings, int32_t flags) {
    return SetSettingsInternal(r, settings, flags, true);
}

// clang-format off
constexpr SelectorEntry kAudioSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, AudioRemoveListener),
    ROW(ComponentAddComponentPropertyListener, AudioAddListener),
    ROW(ComponentSetComponentProperty, AudioSetProperty),
    ROW(ComponentGetComponentProperty, AudioGetProperty),
    ROW(ComponentGetComponentPropertyInfo, AudioGetPropertyInfo),
    ROW(ComponentTarget, AudioTarget),
    ROW(ComponentVersion, AudioVersion),
    CANDO,
    ROW(ComponentClose, AudioClose),
    ROW(ComponentOpen, AudioOpen),
    ROW(SGSetGWorld, AudioSetGWorld),
    ROW(SGStartPreview, AudioStartPreview),
    ROW(SGStartRecord, AudioStartRecord),
    ROW(SGIdle, AudioIdle),
    ROW(SGStop, AudioStop),
    ROW(SGPause, AudioPause),
    ROW(SGPrepare, AudioPrepare),
    ROW(SGRelease, AudioRelease),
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
    ROW(SGWriteSamples, AudioWriteSamples),
    ROW(SGGetDataRate, AudioGetDataRate),
    ROW(SGPanelCanRun, AudioPanelCanRun),
    ROW(SGPanelGetSettings, AudioPanelGetSettings),
    ROW(SGPanelSetSettings, AudioPanelSetSettings),
};
// clang-format on
// Ranges of 128: the run-cycle calls, the channel calls, the grabber's own, grabber to channel, the
// panel calls; every slot no row lists is refused.
constexpr SelectorRange kAudioRanges[] = {{0x17, kSelectorRefuse},
                                          {0x21, kSelectorRefuse},
                                          {0, kSelectorRefuse},
                                          {0x03, kSelectorRefuse},
                                          {0x0B, kSelectorRefuse}};
constexpr SelectorTable kAudioTable{kAudioSelectors, 15, kAudioRanges, 128};

}  // namespace

VYStatus SGAudioChannelPullNow(ComponentInstance channel) { return SGAudioChannelTestPull(channel); }

VYStatus SGAudioChannelTestPull(ComponentInstance channel) {
    auto* c = static_cast<Channel*>(GetComponentInstanceStorage(channel));
    if (!c) return kErrParam;
    VYMLMutex m = sgaudio::SharedMutex();
    VYMLGrabMutex(m);
    const VYStatus err = sgaudio::PullAndProcessOneChannel(c);
    VYMLReturnMutex(m);
    return err;
}

VYStatus SGAudioChannelTestQueueShape(ComponentInstance channel, SGAudioTestQueueShape* out) {
    auto* c = static_cast<Channel*>(GetComponentInstanceStorage(channel));
    if (!c || !out) return kErrParam;
    *out = {c->nodeCount, c->nodeCapacity, c->packetsPerFill, c->fillSize, c->maxPacketSize, c->maxPacketsPerNode,
            c->fillDescriptions != nullptr};
    return kErrNone;
}

VYStatus SGAudioChannelTestPreviewChain(ComponentInstance channel, SGAudioTestPreviewChain* out) {
    auto* c = static_cast<Channel*>(GetComponentInstanceStorage(channel));
    if (!c || !out) return kErrParam;
    *out = {};
    out->built = c->previewChainBuilt != 0;
    out->hardware = c->hardwarePlayThruActive != 0;
    out->source = c->softSourceFormat;
    out->slotCount = c->slotCount;
    out->framesPerSlot = c->framesPerSlot;
    if (c->previewContext) {
        VYSGAudioContextOutputRender render{};
        UInt32 size = sizeof render;
        if (VYSGAudioContextGetProperty(c->previewContext, kVYSGAudioContextPropertyOutputRender, &size, &render) ==
            kErrNone) {
            out->fed = render.proc != nullptr;
            std::free(render.layout);
        }
    }
    if (c->slotBlock) {
        sgaudio::SoftPlaySlot* s = c->readSlot;
        for (UInt32 i = 0; i < c->slotCount; ++i, s = s->next)
            if (s->state.load() & sgaudio::kSoftSlotFull) out->backlog += s->frames;
    }
    return kErrNone;
}

void* SGAudioChannelTestSharedThread() { return sgaudio::TestSharedThread(); }
UInt32 SGAudioChannelTestListedChannels() { return sgaudio::TestListedChannels(); }

bool SGAudioChannelTestHasQueuedPackets(ComponentInstance channel) {
    auto* c = static_cast<Channel*>(GetComponentInstanceStorage(channel));
    if (!c || !c->nodes) return false;
    VYMLMutex m = sgaudio::SharedMutex();
    VYMLGrabMutex(m);
    const bool any = c->fillNode.load()->packets != 0 || c->fillNode.load() != c->writeNode.load();
    VYMLReturnMutex(m);
    return any;
}

bool SGAudioChannelTestTakeNode(ComponentInstance channel, bool evenTheFillNode, SGAudioTestNode* out) {
    auto* c = static_cast<Channel*>(GetComponentInstanceStorage(channel));
    if (!c || !out || !c->nodes) return false;
    sgaudio::QueueNode* node = c->writeNode.load(std::memory_order_acquire);
    const bool isFill = node == c->fillNode.load(std::memory_order_acquire);
    if (isFill && (!evenTheFillNode || node->usedBytes == 0)) return false;
    out->bytes.assign(node->data, node->data + node->usedBytes);
    out->packets = node->packets;
    out->descriptions.clear();
    if (node->packetDescriptions) {
        const BKIndex n = BKDataGetLength(node->packetDescriptions) / sizeof(SonorelStreamPacketDescription);
        const auto* d = reinterpret_cast<const SonorelStreamPacketDescription*>(BKDataGetBytePtr(node->packetDescriptions));
        out->descriptions.assign(d, d + n);
    }
    const BKIndex n = BKDataGetLength(node->timeStamps) / sizeof(AudioTimeStamp);
    const auto* t = reinterpret_cast<const AudioTimeStamp*>(BKDataGetBytePtr(node->timeStamps));
    out->stamps.assign(t, t + n);
    if (isFill) {
        node->usedBytes = node->packets = 0;
        BKDataSetLength(node->timeStamps, 0);
        if (node->packetDescriptions) BKDataSetLength(node->packetDescriptions, 0);
    } else {
        c->writeNode.store(node->next, std::memory_order_release);
        c->nodesWritten.fetch_add(1);
    }
    return true;
}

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
