// The track's audio sub-context and its audio preparation: building the processor chain and
// connecting the render procedure, creating and registering the preparation, tearing both
// down, the parent context, the varispeed and AC-3 pass-through switches, the movie
// property listener, the render procedure the audio context calls on its render thread, and
// the client procedures through which the preparation reaches the handler.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_playback.h"
#include "host/settings/settings.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

constexpr OSType kPropertyClass = kAudioContextMessageClassProperty;
constexpr OSType kParameterClass = kAudioContextMessageClassParameter;

// The record the output side answers for 'ssdp': the device's latency, safety offset and
// buffer size, their sum as a frame count at the device's rate, and the device.
struct StartupSyncReply {
    UInt32 deviceLatency;
    UInt32 safetyOffset;
    UInt32 bufferFrameSize;
    // Counted at sampleRate below, which may differ from the track's rate, so a reader converts it
    // before use.
    SInt64 totalFrames;
    SInt32 sampleRate;
    UInt32 reserved;
    // Zero is taken as no device by the callers that need one.
    UInt32 deviceID;
    ComponentInstance clock;
};

// The value sent with 'cfmt' before the context is initialized. Set-up gives the same layout for
// input and output and leaves outputSampleRate at zero.
struct ChannelFormat {
    UInt8 reserved[8];
    Float64 inputSampleRate;
    Float64 outputSampleRate;
    const AudioChannelLayout* inputLayout;
    const AudioChannelLayout* outputLayout;
};

AudioContextElement Element(UInt32 scope) {
    return AudioContextElement{kAudioContextElementSize, 0, scope, 0};
}

VYStatus Send(void* context, OSType cls, OSType id, UInt32 flags, AudioContextElement* element, void* data) {
    return static_cast<VYStatus>(AudioContextSendMessage(static_cast<ComponentInstance>(context), cls, id,
                                                         flags, nullptr, element, data));
}

// Note the argument order: the new scale comes before the old one. The 128-bit product cannot
// overflow, and the division cuts toward zero: 1024 frames at 48000 are 12.8 units at 600 and give
// 12. An old scale of zero or less returns the value unchanged.
SInt64 ScaleTime(SInt64 value, SInt64 to, SInt64 from) {
    if (from == to || from <= 0) return value;
    return static_cast<SInt64>(static_cast<__int128>(value) * to / from);
}

// The longest chunk of the first four edits that play media, in sample frames.
UInt32 LongestChunkFrames(S* s) {
    // A lookup that fails ends the walk and keeps the largest length found so far, so the result
    // is usable even for a track with no edits.
    SInt64 largest = 0;
    const double rate = s->playbackFormat.mSampleRate;
    SInt32 counted = 0;
    for (SInt32 index = 1; counted < 4; ++index) {
        TrackEditInfo edit{};
        if (!s->track || GetTrackEditInfo(s->track, index, &edit) != kErrNone) break;
        // An empty edit has no media time. It is passed over without being counted among the four.
        if (edit.mediaTime == -1) continue;
        ++counted;
        STSampleTimeInfo32 found{};
        if (MediaSTMediaTimeToSampleNum(s->target, static_cast<TimeValue>(edit.mediaTime), &found) != kErrNone)
            break;
        STChunkInfo chunk{};
        if (MediaSTSampleNumToChunkInfo(s->target, found.sampleNumber, &chunk) != kErrNone) break;
        // A chunk's claimed sample count may pass the media's end (and a signed sample number): its
        // last sample is the media's last at most.
        UInt32 samples = 0;
        if (MediaSTGetSampleCount(s->target, &samples) != kErrNone || samples == 0) break;
        // A chunk that starts at sample 901 and claims 200 samples would end at 1100; in a media
        // of 1000 samples its last one is 1000.
        const SInt64 last = std::min<SInt64>(SInt64{chunk.firstSampleInChunk} + chunk.samplesPerChunk - 1,
                                             std::min<UInt32>(samples, INT32_MAX));
        if (last < 1) break;
        TimeValue lastTime = 0, lastDuration = 0;
        if (MediaSampleNumToMediaTime(s->target, static_cast<SInt32>(last), &lastTime, &lastDuration) != kErrNone)
            break;
        // The length runs from the sample the edit enters at, which may lie inside the chunk, to
        // the end of the chunk's last sample.
        const SInt64 length = SInt64{lastTime} - found.time + lastDuration;
        largest = std::max(largest, ScaleTime(length, static_cast<SInt64>(rate), s->mediaTimeScale));
    }
    // Half a second is the least that is answered, 22050 frames at 44100, however short the chunks
    // are.
    const SInt64 half = static_cast<SInt64>(rate * 0.5);
    return static_cast<UInt32>(std::clamp<SInt64>(std::max(largest, half), 0, UINT32_MAX));
}

void ReleaseSubContext(S* s) {
    if (!s->audioContext) return;
    PrivateReleaseTrackAudioSubContext(s->track, 0, static_cast<VYAudioContextRef>(s->audioContext));
    s->audioContext = nullptr;
}

// A set refCon marks a registered client. Clearing the record afterwards makes a second call do
// nothing.
void UnregisterFromThread(S* s) {
    if (!s->prepThreadClient.refCon) return;
    AudioPrepThreadUnregister(&s->prepThreadClient);
    s->prepThreadClient = {};
}

// No render call reads the preparation once this returns (at most half a second's wait).
void HoldRenders(S* s) {
    // The hold goes up before the wait, while a render raises renderCount before it looks at the
    // hold. So a render either sees the hold and turns away, or is seen here and waited for. The
    // caller must lower renderHoldCount again.
    s->renderHoldCount.fetch_add(1);
    WaitForRenders(s);
}

// The pointer is cleared before the hold is lowered, so the next render finds no preparation and
// plays silence rather than reading the disposed one.
void DisposePrep(S* s) {
    if (!s->audioPrep) return;
    HoldRenders(s);
    AudioPrepDispose(static_cast<AudioPrep>(s->audioPrep));
    s->audioPrep = nullptr;
    s->renderHoldCount.fetch_sub(1);
}

// Undoes a set-up that stopped part way; each step does nothing if its part was not made yet. The
// thread client goes before the preparation because its task procedure uses it. With
// audioContextReady at 0, a later set-up may try again.
void FailSetUp(S* s) {
    ReleaseSubContext(s);
    UnregisterFromThread(s);
    DisposePrep(s);
    s->audioContextReady = 0;
}

// Mix state sent again to a new context.
void SendMixStateAgain(S* s) {
    // The flag is cleared before the setter is called, so that the call is a change and not a
    // repeat of the present state. The mute state below is turned round for the same reason.
    if (s->meteringEnabled) {
        s->meteringEnabled = 0;
        SetSoundLevelMeteringEnabled(s, 1);
    }
    const UInt8 wasMuted = s->muted;
    s->muted = wasMuted ? 0 : 1;
    const SInt16 balance = s->useSourceBalance ? s->sourceBalance : s->balance;
    auto rest = [&] {
        SetSoundBassAndTreble(s, s->bass, s->treble);
        // The balance is divided by 128: 64 becomes 0.5 and -128 becomes -1.0.
        SetTrackPan(s, static_cast<Float32>(balance * 0.0078125));
        NotifyListeners(s, kAudioPropertyClass, kAudioPropertyBalance, 0);
        SendTrackGain(s, false);
    };
    // A muted track is muted before its gain and tone are sent, and an audible one is opened after
    // them, so the new context does not sound with settings half sent.
    if (wasMuted) {
        SetTrackMute(s, 1);
        rest();
    } else {
        rest();
        SetTrackMute(s, 0);
    }
}

}  // namespace

bool IsAC3(OSType format) {
    return format == FourCC("ac-3") || format == FourCC("cac3");
}

// Reads a one-byte audio property of the movie; no movie or a failed read counts as 0, so callers
// take the feature as off.
UInt8 MovieByte(S* s, OSType id) {
    UInt8 v = 0;
    if (!s->movie || VYGetMovieProperty(s->movie, kMoviePropertyClassAudio, id, 1, &v, nullptr) != kErrNone)
        return 0;
    return v;
}

// Polls until no render is counted or the deadline passes. The return value is void, so a caller
// cannot tell which of the two ended the wait.
void WaitForRenders(S* s) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kRenderHoldWaitSeconds);
    while (s->renderCount.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(2));
}

void NotifyListeners(S* s, OSType cls, OSType id, UInt32 flags) {
    if (s->media && s->listeners)
        VYComponentPropertyListenerCollectionNotifyListeners(
            s->listeners, reinterpret_cast<ComponentInstance>(s->media), cls, id, nullptr, flags);
}

// ---- Set-up ----------------------------------------------------------------------------------

VYStatus InitAudioPrepAndContext(S* s) {
    // 1.
    if (s->audioContextReady) return kErrNone;
    // Without a valid format or a parent context there is nothing to build yet, and the answer is
    // still kErrNone. Failures further down mostly answer the same way, so a caller that needs the
    // chain must look at audioContextReady.
    if (!s->formatValid) ExtractSonorelInfo(s);
    if (!s->formatValid || !s->parentAudioContext) return kErrNone;
    InstallMoviePropertyListeners(s);
    // 2.
    AudioStreamBasicDescription canonical = s->playbackFormat;
    // The decoded form is 32-bit samples with one buffer for each channel, so a frame takes 4
    // bytes in a buffer whatever the channel count. Sample rate and channel count stay those of
    // the track. Silence relies on the same 4 bytes.
    canonical.mFormatID = kSonorelFormatLinearPCM;
    canonical.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    canonical.mBytesPerPacket = 4;
    canonical.mFramesPerPacket = 1;
    canonical.mBytesPerFrame = 4;
    canonical.mBitsPerChannel = 32;
    // 3.
    VYAudioContextRef context = nullptr;
    if (PrivateAllocateTrackAudioSubContext(s->track, 0, &context) != kErrNone || !context) {
        FailSetUp(s);
        return kErrNone;
    }
    // Stored at once, because FailSetUp releases the context through this field.
    s->audioContext = context;
    // 4.
    static const AudioProcessorDescription kChain[] = {
        kAudioContextProcessorInputProc, kAudioContextProcessorVolume, kAudioContextProcessorBalance,
        kAudioContextProcessorMute,      kAudioContextProcessorBass,   kAudioContextProcessorTreble};
    // The order of kChain matters: with AC-3 passed through only its first four entries are added,
    // which leaves out bass and treble at the end. The varispeed is left out in that case too.
    if (VYAudioContextAddProcessors(context, s->ac3PassThrough ? 4 : 6, kChain) != kErrNone) {
        FailSetUp(s);
        return kErrNone;
    }
    // Forced, since a new context has no varispeed yet even if the wanted kind equals the one
    // remembered in constantPitch.
    if (!s->ac3PassThrough) UpdateVarispeedProcessor(s, true);
    // 5.
    if (s->layoutCheckPending) CheckAndUpdateChannelLayout(s);
    ChannelFormat format{};
    format.inputSampleRate = s->playbackFormat.mSampleRate;
    format.inputLayout = s->channelLayout;
    format.outputLayout = s->channelLayout;
    if (Send(context, kPropertyClass, FourCC("cfmt"), kAudioContextMessageSet, nullptr, &format) != kErrNone ||
        VYAudioContextInitialize(context) != kErrNone) {
        FailSetUp(s);
        return kErrNone;
    }
    // 6.
    AudioStreamBasicDescription parentFormat{};
    AudioContextElement output = Element(kAudioContextScopeOutput);
    if (Send(s->parentAudioContext, kPropertyClass, FourCC("sfmt"), kAudioContextMessageGet, &output,
             &parentFormat) != kErrNone) {
        FailSetUp(s);
        return kErrNone;
    }
    s->outputSampleRate = parentFormat.mSampleRate;
    // The time remembered here belongs to the former sub-context. Left set, it would let
    // PredictNextRenderTime place a start by renders that no longer continue.
    s->nextRenderTimeKnown.store(0, std::memory_order_release);
    UInt8 on = 1;
    AudioContextElement input = Element(kAudioContextScopeInput);
    // The supplier may be called while there is still no preparation; it then answers with
    // silence.
    AudioContextSupplier supplier{kAudioContextSupplierSize, 0, Sound3AudioContextSupplierProc, s};
    if (Send(context, kPropertyClass, FourCC("aets"), kAudioContextMessageSet, &input, &on) != kErrNone ||
        Send(context, kPropertyClass, FourCC("supp"), kAudioContextMessageSet, &input, &supplier) != kErrNone) {
        FailSetUp(s);
        return kErrNone;
    }
    // 7.
    if (s->audioInsert) RegisterInsertWithContext(s);
    // 8.-12.
    if (!s->audioPrep) {
        // Reached just when there is no preparation. A change of parent context releases the
        // sub-context alone, so the old preparation, with its thread registration, is taken over
        // by the new chain.
        s->maxChunkFrames = LongestChunkFrames(s);
        s->prepClient =
            AudioPrepClient{PrepClientGetPropertyInfo, PrepClientGetProperty, PrepClientSetProperty, s};
        const double seconds = kAudioPrepDefaultSeconds;
        AudioPrep prep = nullptr;
        const VYStatus err = AudioPrepCreate(&s->prepClient, &canonical, &seconds, &prep);
        if (err != kErrNone) {
            // No decoder was found for the format. It is reported under both component types,
            // 'adec' and 'sdec', with the format as the subtype.
            if (err == kErrCantFindHandler) {
                ComponentDescription d{FourCC("adec"), s->playbackFormat.mFormatID, 0, 0, 0};
                VYReportMissingSoftware(&d);
                d.componentType = FourCC("sdec");
                VYReportMissingSoftware(&d);
            }
            // A failed creation may still hand back an object. It is not in s->audioPrep yet, so
            // FailSetUp would not dispose it.
            if (prep) AudioPrepDispose(prep);
            FailSetUp(s);
            // The track cannot be decoded: a player hears of it, not of silence.
            RecordDecodeFailure(s, err, 0);
            return kErrNone;
        }
        s->audioPrep = prep;
        if (s->traceEnabled) {
            VYTraceEvent(0x20020004, reinterpret_cast<RefConType>(s->media), 0x14,
                         reinterpret_cast<RefConType>(s), kSound3TraceKind);
            VYTraceEvent(0x20020004, reinterpret_cast<RefConType>(s), kSound3TraceKind,
                         reinterpret_cast<RefConType>(prep), 0x28);
        }
        // A synchronous handler does without the preparation thread; its renders tell
        // AudioPrepFillBuffer so through the synchronous argument.
        if (!s->synchronous) {
            s->prepThreadClient = AudioPrepThreadClient{PrepClientThreadTaskPrep, PrepClientThreadGetProp, s};
            if (AudioPrepThreadRegister(&s->prepThreadClient) != kErrNone) {
                // Cleared first, so that FailSetUp does not unregister a client that was never
                // registered.
                s->prepThreadClient = {};
                FailSetUp(s);
                return kErrNone;
            }
        }
    }
    // 13.
    s->audioContextReady = 1;
    // The ready flag has to be up by now: SendPlayRate, further down, sends nothing while it is 0.
    SendMixStateAgain(s);
    // 14.
    const SInt32 rate = static_cast<SInt32>(s->playbackFormat.mSampleRate);
    // The stretch before an edit's end in which the supplier does not count an underflow, in movie
    // units. At 44100 frames and a movie scale of 600, 2112 frames are 28.7 units, cut to 28 and
    // raised by one to 29.
    if (s->playbackFormat.mFormatID == FourCC("aac ") && rate > 0)
        s->aacPrimingOffset = ScaleTime(2112, s->movieTimeScale, rate) + 1;
    else
        s->aacPrimingOffset = 1;
    // 15.
    StartupSyncReply reply{};
    SInt64 delay = 0;
    if (Send(context, kPropertyClass, FourCC("ssdp"), kAudioContextMessageGet, nullptr, &reply) == kErrNone) {
        delay = reply.totalFrames;
        // The device's frames become frames of the track: 1024 at 48000 are 940 at 44100. If the
        // output side gives no answer, the delay stays 0.
        if (reply.sampleRate > 0 && reply.sampleRate != rate)
            delay = ScaleTime(delay, rate, reply.sampleRate);
    }
    s->outputDelay = TimeRecord{};
    s->outputDelay.value = {static_cast<SInt32>(delay >> 32), static_cast<UInt32>(delay)};
    s->outputDelay.scale = rate;
    s->readAheadScale = rate;
    s->readAheadTimeBase = nullptr;
    s->readAheadOffset = delay + s->primingFrames;
    // 16.
    const SInt32 override = VYDebugKeysGetInteger(nullptr, "AudioReadAheadOffsetOverride", -1);
    // -1 stands for no override, while 0 is a real value. The override takes the place of the
    // whole sum, priming frames included.
    if (override != -1) {
        VYPrintStandardOutput(
            "Overriding the read-ahead offset [from (%.0f + %.0f = %.0f) to %.0f) @ rate %ld (%f secs)\n",
            static_cast<double>(delay), static_cast<double>(s->primingFrames),
            static_cast<double>(delay + s->primingFrames), static_cast<double>(override),
            static_cast<long>(s->readAheadScale), rate > 0 ? static_cast<double>(override) / rate : 0.0);
        s->readAheadOffset = override;
    }
    // 17. (the play rate reaches the varispeed and the input's time stamps)
    SendPlayRate(s);
    // Starting comes last, when supplier, preparation, mix state and rate are all in place.
    if (s->enabled) VYAudioContextStart(context, nullptr, nullptr, 0x11);
    return kErrNone;
}

void UninitAudioPrepAndContext(S* s) {
    // 1.
    if (s->meteringEnabled) {
        // Metering and equalizer are switched off while the sub-context they act on still exists.
        SetSoundLevelMeteringEnabled(s, 0);
    }
    SetEqualizerBandCount(s, nullptr);
    // 2.
    if (s->formatValid && IsAC3(s->playbackFormat.mFormatID) && s->ac3PassThrough && s->movie) {
        // This has to come before the format is released and ac3PassThrough is cleared below,
        // since the condition reads both.
        const double zero = 0.0;
        VYSetMovieProperty(s->movie, kMoviePropertyClassAudio, kMoviePropertyAC3Enabled, 8, &zero);
    }
    // 3. The sub-context goes first (its supplier with it); then no render call can still be
    // reading the preparation when it is disposed.
    ReleaseSubContext(s);
    // The thread must be off the preparation before DisposePrep, which holds back renders but not
    // the thread's task procedure.
    UnregisterFromThread(s);
    DisposePrep(s);
    ReleasePlaybackFormat(s);
    // 4.
    s->ac3PassThrough = 0;
    // With both flags at 0 the next set-up extracts the format again and builds the whole chain
    // anew.
    s->audioContextReady = 0;
    s->formatValid = 0;
    ReleaseBulkTweens(s, -1, -1);
    if (s->queueMutex) EmptySndQueue3(s);
}

// Moves the track to another output. The sub-context belongs to the old parent and goes, while the
// preparation stays, so decoding need not start over.
VYStatus SetParentAudioContext(S* s, void* context) {
    if (context == s->parentAudioContext) return kErrNone;
    if (s->audioContext) {
        // Renders are held off while the sub-context is taken down, and let in again once
        // audioContext is null.
        HoldRenders(s);
        ReleaseSubContext(s);
        s->renderHoldCount.fetch_sub(1);
        s->audioContextReady = 0;
    }
    s->parentAudioContext = context;
    // The chain is rebuilt at once just for a movie that is moving and not being extracted;
    // otherwise it waits for a later call of InitAudioPrepAndContext.
    if (!s->extractInProgress && context && s->movie && GetMovieRate(s->movie) != 0)
        InitAudioPrepAndContext(s);
    return kErrNone;
}

// Hands out the pointer without giving it away: the handler still releases the sub-context, and
// the answer is null when there is none.
VYStatus GetAudioContext(S* s, void** context) {
    if (!context) return kErrParam;
    *context = s->audioContext;
    return kErrNone;
}

// Brings the varispeed in line with the movie's constant-pitch property: keep the rate, add the
// wanted processor, take the constant-pitch one out if it is not used, and put the rate back.
VYStatus UpdateVarispeedProcessor(S* s, bool force) {
    if (!s->audioContext) return kErrNone;
    // 1.
    UInt8 constant = MovieByte(s, kMoviePropertyConstantPitch) ? 1 : 0;
    if (!force && constant == s->constantPitch) return kErrNone;
    // 2.
    Float32 rate = 1.0f;
    // If the rate cannot be read, 1.0 stays and is what gets restored at the end.
    Send(s->audioContext, kParameterClass, 0, kAudioContextMessageGet, nullptr, &rate);
    if (constant) {
        // The rate is brought to 1 while the constant-pitch processor is put in; the last Send
        // restores it.
        Float32 one = 1.0f;
        Send(s->audioContext, kParameterClass, 0, kAudioContextMessageSet, nullptr, &one);
    }
    // 3.
    const AudioProcessorDescription cp = kAudioContextProcessorVariSpeedCP;
    const AudioProcessorDescription plain = kAudioContextProcessorVariSpeed;
    const VYStatus first = VYAudioContextAddProcessors(static_cast<VYAudioContextRef>(s->audioContext), 1,
                                                       constant ? &cp : &plain);
    UInt8 used = constant;
    // When the constant-pitch processor cannot be added, the plain one takes its place, so the
    // rate can still be changed.
    if (first != kErrNone && constant) {
        used = 0;
        VYAudioContextAddProcessors(static_cast<VYAudioContextRef>(s->audioContext), 1, &plain);
    }
    // 4.
    if (!used) VYAudioContextRemoveProcessors(static_cast<VYAudioContextRef>(s->audioContext), 1, &cp);
    // 5.
    Send(s->audioContext, kParameterClass, 0, kAudioContextMessageSet, nullptr, &rate);
    // After a fallback the remembered kind is left as it was, and the error of the first attempt
    // is returned. If that kind was plain, the next unforced call sees a difference and tries
    // constant pitch again.
    if (first == kErrNone) s->constantPitch = used;
    return static_cast<VYStatus>(first);
}

void UpdateAC3PassThroughMode(S* s) {
    if (s->extractInProgress || !s->formatValid || !IsAC3(s->playbackFormat.mFormatID)) return;
    // With pass-through disabled and already off there is nothing to switch.
    if (s->ac3PassThroughDisabled && !s->ac3PassThrough) return;
    const UInt8 wish = MovieByte(s, kMoviePropertyAC3PassThrough) ? 1 : 0;
    if (wish == s->ac3PassThrough && !s->ac3PassThroughDisabled && wish != 0) return;
    // These are saved because UninitAudioPrepAndContext turns metering off and drops the equalizer
    // bands.
    const UInt8 metering = s->meteringEnabled;
    const bool wasReady = s->audioContextReady != 0;
    SInt16 bands = s->bandCount;
    UninitAudioPrepAndContext(s);
    // The flag alone is restored here; SendMixStateAgain, called by the set-up, then sends it to
    // the new context.
    s->meteringEnabled = metering;
    // The chain is rebuilt just where there was one before; otherwise the new format is ready for
    // the set-up to come.
    if (ExtractSonorelInfo(s) == kErrNone && s->formatValid && wasReady) {
        InitAudioPrepAndContext(s);
        if (s->audioContextReady && bands > 0) SetEqualizerBandCount(s, &bands);
    }
}

// Pass-through changes rebuild the whole chain and matter to an enabled track; a pitch change
// swaps one processor and needs a chain that is ready. A change skipped here is read from the
// movie at the next set-up.
void MoviePropListenerCallback(Movie, OSType cls, OSType id, void* refCon) {
    auto* s = static_cast<S*>(refCon);
    if (cls != kMoviePropertyClassAudio) return;
    if (id == kMoviePropertyAC3PassThrough) {
        if (s->enabled) UpdateAC3PassThroughMode(s);
    } else if (id == kMoviePropertyConstantPitch) {
        if (s->audioContextReady) UpdateVarispeedProcessor(s, false);
    }
}

void InstallMoviePropertyListeners(S* s) {
    // The flag keeps repeated set-ups from adding the listeners twice. Set-up calls this each
    // time, while the tear-down of the chain leaves the listeners in place.
    if (s->moviePropListenersInstalled || !s->movie) return;
    VYAddMoviePropertyListener(s->movie, kMoviePropertyClassAudio, kMoviePropertyConstantPitch,
                               MoviePropListenerCallback, s);
    VYAddMoviePropertyListener(s->movie, kMoviePropertyClassAudio, kMoviePropertyAC3PassThrough,
                               MoviePropListenerCallback, s);
    s->moviePropListenersInstalled = 1;
}

void RemoveMoviePropertyListeners(S* s) {
    if (!s->moviePropListenersInstalled || !s->movie) return;
    // Each removal names the same property, procedure and refCon as the installation.
    VYRemoveMoviePropertyListener(s->movie, kMoviePropertyClassAudio, kMoviePropertyConstantPitch,
                                  MoviePropListenerCallback, s);
    VYRemoveMoviePropertyListener(s->movie, kMoviePropertyClassAudio, kMoviePropertyAC3PassThrough,
                                  MoviePropListenerCallback, s);
    s->moviePropListenersInstalled = 0;
}

// ---- Render ----------------------------------------------------------------------------------

namespace {

// The render time the next render will start at: where the render procedure's last call on
// this sub-context ended, or before its first one the device's next sample time, which a new
// chain hands its input at its first render. False when neither is known.
bool PredictNextRenderTime(S* s, double* time) {
    // This acquire pairs with the supplier's release store of the flag, so the time read next is
    // at least as new as the flag.
    if (s->nextRenderTimeKnown.load(std::memory_order_acquire)) {
        *time = s->nextRenderTime.load(std::memory_order_relaxed);
        return true;
    }
    if (!s->audioContext || !s->audioContextReady) return false;
    StartupSyncReply reply{};
    AudioTimeStamp now{};
    if (Send(s->audioContext, kPropertyClass, FourCC("ssdp"), kAudioContextMessageGet, nullptr, &reply) !=
            kErrNone ||
        !reply.deviceID || AudioDeviceGetCurrentTime(reply.deviceID, &now) != kErrNone ||
        !(now.mFlags & kSonorelTimeStampSampleTimeValid))
        return false;
    *time = now.mSampleTime;
    return true;
}

// Clears each buffer from the given frame to its end, at 4 bytes a frame: from frame 384 in a
// buffer of 2048 bytes, bytes 1536 to 2047 are cleared. A start past the end clears nothing.
void Silence(AudioBufferList* list, UInt32 fromFrame) {
    if (!list) return;
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        SonorelBuffer& buffer = list->mBuffers[b];
        if (!buffer.mData) continue;
        const UInt32 from = std::min<UInt32>(fromFrame * 4, buffer.mDataByteSize);
        std::memset(static_cast<UInt8*>(buffer.mData) + from, 0, buffer.mDataByteSize - from);
    }
}

// The end is outside the range, and a range whose start is not before its end holds no time at
// all.
bool Inside(SInt64 t, SInt64 start, SInt64 end) {
    return start < end && t >= start && t < end;
}

}  // namespace

// Answers one render: turns away if the preparation may not be read, takes over a waiting start
// anchor, works out the media position and has the preparation fill the buffers. Each path that
// raises renderCount lowers it before returning, or WaitForRenders would run to its deadline.
VYStatus Sound3AudioContextSupplierProc(void* refCon, SonorelUnitRenderActionFlags* actionFlags,
                                        const AudioTimeStamp* timeStamp, UInt32, UInt32 frames,
                                        AudioBufferList* buffers) {
    auto* s = static_cast<S*>(refCon);
    // 1.
    if (frames == 0) {
        VYPrintStandardOutput("sound3AudioContextSupplierProc: called with numFrames = %ld ?!\n", 0L);
        return kErrNone;
    }
    // Where the next call is to start, silent or not (a start predicts its anchor from it).
    const double renderTime = timeStamp ? timeStamp->mSampleTime : 0.0;
    const double rateScalar =
        timeStamp && (timeStamp->mFlags & kSonorelTimeStampRateScalarValid) ? timeStamp->mRateScalar : 1.0;
    // The time is stored before the flag, whose release makes it visible. A render at 10000 for
    // 512 frames with a rate scalar of 1 leaves 10512.
    s->nextRenderTime.store(renderTime + frames * rateScalar, std::memory_order_relaxed);
    s->nextRenderTimeKnown.store(1, std::memory_order_release);
    // 3. (the count comes first, so a guard that sees none knows no render reads the record)
    s->renderCount.fetch_add(1);
    if (s->renderHoldCount.load() != 0 || !s->audioPrep || (s->effectiveRate == 0 && !s->synchronous)) {
        s->renderCount.fetch_sub(1);
        Silence(buffers, 0);
        if (actionFlags) *actionFlags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    }
    // A start whose clock waits for its sound begins at the first render its frames are decoded for: until
    // then the device plays silence and the start stays to come.
    if (s->anchorPending.load(std::memory_order_acquire) &&
        s->anchorFollow.load(std::memory_order_acquire) == 1 &&
        !AudioPrepHasFrames(static_cast<AudioPrep>(s->audioPrep), frames)) {
        // anchorPending is left set, so the next render tests again.
        s->renderCount.fetch_sub(1);
        Silence(buffers, 0);
        if (actionFlags) *actionFlags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    }
    // 2.
    if (s->anchorPending.load(std::memory_order_acquire)) {
        // Played in real time, the start's time was the time base's when it was set: this render is heard
        // later than that (its time stamp's host time), by the device's delay and by when it came, and
        // begins as far on into the media, so that the sound keeps to the clock the pictures follow
        // however the renders fall. The movie's clock holding a start back by the device's delay
        // (the audio clock's preferred start) leaves that much silence before the start instead.
        double late = 0;
        const bool heardTime = timeStamp && (timeStamp->mFlags & kSonorelTimeStampHostTimeValid);
        int follow = 1;
        // anchorFollow goes from 1 to 2 in one step, so a single render takes the start: 0 is a
        // start that does not wait, 1 one that waits, and 2 one that has begun.
        const bool follows = s->anchorFollow.compare_exchange_strong(follow, 2, std::memory_order_acq_rel);
        // A start whose clock waits for its sound begins here, at its own media time: the movie's clock
        // starts when this render's first frame is heard.
        if (follows)
            s->anchorHeardHost.store(heardTime ? timeStamp->mHostTime : AudioGetCurrentHostTime(),
                                     std::memory_order_release);
        const UInt64 setAt = s->pendingAnchorHost.load(std::memory_order_acquire);
        // Lateness in media samples: a render heard 10 ms after the anchor was set, at a pace of
        // 48000, is 480 samples late. The test for a later host time also keeps the unsigned
        // difference from wrapping.
        if (!follows && !s->synchronous && setAt != 0 && heardTime && timeStamp->mHostTime > setAt)
            late = static_cast<double>(timeStamp->mHostTime - setAt) / AudioGetHostClockFrequency() *
                   s->pendingAnchorPace.load(std::memory_order_relaxed);
        // Moving the render anchor back by the lateness moves the position on: with 480 samples
        // late, this render begins 480 samples past the anchor's media position when playing
        // forward.
        s->anchorRenderSamples = renderTime - late;
        s->anchorMediaSamples = s->pendingAnchorMedia;
        // What the predicted anchor placed is off when this render came elsewhere: the next
        // idle call places it again (it reads this flag after seeing the anchor taken).
        if (s->anchorPredicted.load(std::memory_order_relaxed) &&
            (renderTime != s->predictedAnchorRender.load(std::memory_order_relaxed) || late != 0))
            s->anchorMissed.store(1, std::memory_order_relaxed);
        // Cleared last and with release, so a thread that sees the anchor taken also sees
        // anchorMissed and anchorHeardHost as stored above.
        s->anchorPending.store(0, std::memory_order_release);
    }
    const bool forward = s->playingForward != 0;
    // With media position 96000 anchored at render time 10000, a render at 10512 reads from 96512
    // forward and from 95488 backward.
    double position = forward ? s->anchorMediaSamples + (renderTime - s->anchorRenderSamples)
                              : s->anchorMediaSamples - (renderTime - s->anchorRenderSamples);
    // 4.
    UInt32 delivered = frames;
    Boolean silent = false, wake = false, underflow = false;
    double underflowTime = 0;
    const Boolean synchronous = s->synchronous;
    AudioPrepFillBuffer(static_cast<AudioPrep>(s->audioPrep), buffers, &delivered, &position, rateScalar,
                        synchronous, &silent, &wake, &underflow, &underflowTime);
    // The preparation may deliver fewer frames than asked; the rest of the buffers would otherwise
    // keep whatever they held.
    if (delivered < frames) Silence(buffers, delivered);
    s->renderedUpTo.store(renderTime + frames * rateScalar, std::memory_order_release);
    // 5.
    if (underflow && s->enabled && s->playingForward && s->effectiveRate != 0 && s->activeSegmentStart >= 0) {
        // The underflow time is in samples, while the segment and edit bounds below are in movie
        // units.
        const SInt64 t = ScaleTime(static_cast<SInt64>(underflowTime), s->movieTimeScale,
                                   static_cast<SInt64>(s->playbackFormat.mSampleRate));
        // An underflow counts inside the active segment, but not in either of the two remembered
        // empty edits, nor in the priming stretch at an edit's end: with an offset of 29 and an
        // end of 6000, times 5971 to 5999 are left out.
        const bool counts = t >= s->activeSegmentStart && t < s->activeSegmentEnd &&
                            !Inside(t, s->lastEmptyEditStart, s->lastEmptyEditEnd) &&
                            !Inside(t, s->prevEmptyEditStart, s->prevEmptyEditEnd) &&
                            !Inside(t, s->currentEditTrackEnd - s->aacPrimingOffset, s->currentEditTrackEnd);
        if (counts) {
            if (s->handOverDeferred)
                s->deferredUnderflowCount.fetch_add(1);
            else
                s->underflowCount.fetch_add(1);
            // The notification is marked deferred, and the movie property is not set here:
            // stallPending leaves that to SetPendingStall.
            NotifyListeners(s, FourCC("perf"), FourCC("stal"), kComponentPropertyNotifyDeferred);
            s->stallPending.store(1);
        }
    }
    // 6.
    s->renderCount.fetch_sub(1);
    // The thread is woken after renderCount has been lowered, when this call no longer reads the
    // preparation.
    if (wake) AudioPrepThreadWakeup();
    // 7.
    if (synchronous) {
        SInt64 media = static_cast<SInt64>(position);
        const SInt64 rate = static_cast<SInt64>(s->playbackFormat.mSampleRate);
        // The position, in samples, becomes movie time; equal scales and zero need no conversion.
        if (rate != s->movieTimeScale && media != 0) media = ScaleTime(media, s->movieTimeScale, rate);
        // The release reads the handler's play state, which client threads change: the time
        // played is handed to the next idle call, which releases the tweens up to it.
        s->renderedTweenTime.store(static_cast<SInt32>(std::clamp<SInt64>(media, INT32_MIN, INT32_MAX)));
        // The release makes the time stored above visible to whoever sees this flag.
        s->renderedTweenTimePending.store(1, std::memory_order_release);
    }
    // 8.
    if (silent && actionFlags) *actionFlags |= kSonorelUnitRenderActionOutputIsSilence;
    return kErrNone;
}

// True for a ready chain that names an output device whose clock runs by itself; synchronous
// rendering and hand-stepped devices answer false.
bool PlaysToRunningDevice(S* s) {
    if (s->synchronous || !s->audioContext || !s->audioContextReady) return false;
    StartupSyncReply reply{};
    return Send(s->audioContext, kPropertyClass, FourCC("ssdp"), kAudioContextMessageGet, nullptr, &reply) ==
               kErrNone &&
           reply.deviceID && !VYAudioDeviceIsHandStepped(reply.deviceID);
}

// Prepares a start for the render thread, which takes it over at a later render. All the values
// are written first and anchorPending is raised last.
void SetStartAnchor(S* s, SInt64 trackTime, bool follow) {
    const double rate = s->playbackFormat.mSampleRate;
    // Movie units become whole samples, rounded down: time 601 at scale 600 is 44173.5 samples at
    // 44100 and gives 44173.
    s->pendingAnchorMedia =
        s->movieTimeScale > 0 ? std::floor(static_cast<double>(trackTime) * rate / s->movieTimeScale) : 0.0;
    double predicted = 0;
    // If no time is known, predicted stays 0, and anchorPredicted at 0 keeps the supplier from
    // comparing against it.
    const bool known = PredictNextRenderTime(s, &predicted);
    StartPredictedPlacements(s, known);
    s->predictedAnchorRender.store(predicted, std::memory_order_relaxed);
    s->anchorPredicted.store(known ? 1 : 0, std::memory_order_relaxed);
    s->anchorMissed.store(0, std::memory_order_relaxed);
    // Media samples that pass in a second of real time: 48000 at double rate give 96000. The
    // supplier multiplies its lateness by this; a queue rate of zero or less counts as 1.
    s->pendingAnchorPace.store(rate * (s->queueRate > 0 ? s->queueRate : 1.0), std::memory_order_relaxed);
    s->pendingAnchorHost.store(AudioGetCurrentHostTime(), std::memory_order_relaxed);
    s->anchorHeardHost.store(0, std::memory_order_relaxed);
    s->anchorFollow.store(follow ? 1 : 0, std::memory_order_relaxed);
    // The release pairs with the supplier's acquire, so the relaxed stores above are visible once
    // the flag is seen. Raised earlier, it could let a render take half an anchor.
    s->anchorPending.store(1, std::memory_order_release);
    RampsFollowNewAnchor(s);
}

void SendPlayRate(S* s, double editRate) {
    if (!s->audioContextReady || !s->audioContext) return;
    // The rate is 16.16 fixed point, so 0x18000 is 1.5. Its sign is dropped, as direction is
    // handled through playingForward, and a stopped rate of 0 is sent as 1.0 before the edit's own
    // rate is multiplied in.
    const Fixed r = s->effectiveRate.load();
    const Fixed a = r < 0 ? -r : r;
    Float32 rate = static_cast<Float32>((a ? a / 65536.0 : 1.0) * editRate);
    Send(s->audioContext, kParameterClass, FourCC("vsrt"), kAudioContextMessageSet, nullptr, &rate);
}

void SetPendingStall(S* s) {
    // The exchange takes the flag and clears it in one step, so several underflows since the last
    // call make one report. It is cleared even when there is no movie to tell.
    if (!s->stallPending.exchange(0) || !s->movie) return;
    const UInt32 one = 1;
    VYSetMovieProperty(s->movie, kMoviePropertyClassPerformance, kMoviePropertyHadStall, 4, &one);
}

// ---- Client procedures --------------------------------------------------------------------------

VYStatus PrepClientGetPropertyInfo(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                                   ComponentValueType* type, ByteCount* size, UInt32* flags) {
    // The preparation's property calls come back through s->target, the instance that also answers
    // the sample table lookups of LongestChunkFrames.
    auto* s = static_cast<S*>(refCon);
    return static_cast<VYStatus>(VYGetComponentPropertyInfo(s->target, cls, id, type, size, flags));
}

VYStatus PrepClientGetProperty(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                               ByteCount size, void* value, ByteCount* sizeUsed) {
    auto* s = static_cast<S*>(refCon);
    return static_cast<VYStatus>(VYGetComponentProperty(s->target, cls, id, size, value, sizeUsed));
}

VYStatus PrepClientSetProperty(void* refCon, ComponentPropertyClass cls, ComponentPropertyID id,
                               ByteCount size, const void* value) {
    auto* s = static_cast<S*>(refCon);
    return static_cast<VYStatus>(VYSetComponentProperty(s->target, cls, id, size, value));
}

VYStatus PrepClientThreadTaskPrep(void* refCon, double* deadline, Boolean urgent) {
    auto* s = static_cast<S*>(refCon);
    // Unregistering comes before the preparation is disposed and cleared, so a null pointer here
    // means there is nothing to work on.
    if (!s->audioPrep) return kErrParam;
    if (s->synchronous) return kErrNone;
    Boolean below = false;
    // While prerolling no deadline is passed on. The value returned in below is not used.
    return AudioPrepTaskEntry(static_cast<AudioPrep>(s->audioPrep), s->prerolling.load() ? nullptr : deadline,
                              urgent, &below);
}

// This client offers the thread no properties, so each question is answered with an error.
VYStatus PrepClientThreadGetProp(void*, UInt32, void*) {
    return kErrParam;
}

}  // namespace sound3
