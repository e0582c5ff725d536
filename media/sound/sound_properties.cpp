// The handler's component properties: the mix, metering, channel layout, AC-3 pass-through,
// audio inserts and performance counters of class 'audi' and 'perf', the thread-mode
// negotiation of class 'thrd', and class 'sdqc', through which the audio preparation takes
// queue elements and reports its progress. Every other property goes to the base.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/bedrock/bkbase.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_playback.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "host/timebase/timebase.h"
#include "media/sound/audio_prep.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

constexpr ComponentPropertyClass kQueueClass = FourCC("sdqc");
// The Later flags mark a property that exists but cannot be served at the moment. The getter
// answers those with kErrNotAvailableYet and the setter with kErrPropertyReadOnly.
constexpr UInt32 kSetLater = 0x1, kSetNow = 0x2, kGetLater = 0x4, kGetNow = 0x8, kRelease = 0x20,
                 kRefCounted = 0x40;
constexpr ByteCount kPointerSize = sizeof(void*);

// What is known of one property. The getter and the setter both check a request's size and flags
// against it before they touch a value.
struct Info {
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
};

// The cursor's element state, read under the lock.
SInt32 CursorState(S* s, bool input) {
    AcquireSoundQueue3(s);
    auto* e = static_cast<SoundQueueElement*>(input ? s->inputCursor : s->decodeCursor);
    // With no element at the cursor the state is 0, which no test for a taken element matches.
    const SInt32 state = e ? (input ? e->inputState : e->decodeState) : 0;
    ReleaseSoundQueue3(s);
    return state;
}

// The answer holds only for the moment of the call: another thread may move the cursor once the
// lock is released.
bool CursorEmpty(S* s, bool input) {
    AcquireSoundQueue3(s);
    const bool empty = (input ? s->inputCursor : s->decodeCursor) == nullptr;
    ReleaseSoundQueue3(s);
    return empty;
}

// kErrPropertyNotSupported for what this handler does not know.
VYStatus QueueInfo(S* s, ComponentPropertyID id, Info* out) {
    // Filled locally and copied out at the end, so the caller's record is untouched when the
    // property is not known.
    Info i;
    switch (id) {
        case FourCC("inpd"):
        case FourCC("decd"): {
            const bool input = id == FourCC("inpd");
            i = {FourCC("opaq"), kPointerSize, kRelease | kGetNow};
            // Outside synchronous mode an empty cursor turns the property into get-later. In
            // synchronous mode it stays gettable, and the caller receives whatever status the take
            // itself returns.
            if (!s->synchronous && CursorEmpty(s, input)) i.flags = kRelease | kGetLater;
            break;
        }
        // A completion is accepted only while the cursor's element is in state 1. At any other
        // time the flag is set-later, and SetComponentProperty turns the completion away before
        // the queue is touched.
        case FourCC("inpc"):
        case FourCC("decc"):
            i = {FourCC("opaq"), kPointerSize,
                 CursorState(s, id == FourCC("inpc")) == 1 ? kSetNow : kSetLater};
            break;
        case FourCC("kuki"):
            // Without a cookie the property is still known, but with size 0 and no flags, so a get
            // ends in kErrNotAvailableYet and is not passed on to the base.
            i = s->magicCookie ? Info{FourCC("cfdt"), kPointerSize, kRelease | kRefCounted | kGetNow}
                               : Info{FourCC("cfdt"), 0, 0};
            break;
        case FourCC("strf"):
            i = {FourCC("asbd"), sizeof(AudioStreamBasicDescription), kGetNow};
            break;
        case FourCC("chkl"):
            i = {FourCC("ui32"), 4, kGetNow};
            break;
        case FourCC("pktd"):
            i = {FourCC("bool"), 1, kGetNow | kSetNow};
            break;
        case FourCC("ac3e"):
        case FourCC("lie?"):
            i = {FourCC("bool"), 1, kGetNow};
            break;
        case FourCC("prim"):
        case FourCC("tail"):
            i = {FourCC("ui32"), 4, kGetNow | kSetNow};
            break;
        // Set only: this is the way the preparation reports a failed decode, which
        // SetComponentProperty passes to RecordDecodeFailure.
        case kAudioPrepDecodeFailed:
            i = {FourCC("opaq"), sizeof(AudioPrepDecodeFailure), kSetNow};
            break;
        default:
            return kErrPropertyNotSupported;
    }
    *out = i;
    return kErrNone;
}

// The media sample a failure met: the element's chunk's sample whose frames were being decoded.
SInt32 FailedSample(const AudioPrepDecodeFailure& f) {
    const auto* e = static_cast<const SoundQueueElement*>(f.element);
    const SoundChunkHeader* h = e ? ChunkHeaderOf(e->chunk) : nullptr;
    // 0 stands for no known sample: no element, no chunk, or a chunk without sample numbers or
    // packets.
    if (!h || h->firstSample <= 0 || h->packetCount <= 0) return 0;
    SInt64 index = 0;
    // Scales frames to packets. With firstSample 101, 10 packets and 10240 frames, a failure after
    // 2500 frames gives index 2, so sample 103. The frames are first limited to the chunk's own
    // count.
    if (h->frameCount > 0)
        index = static_cast<SInt64>(std::min<UInt64>(f.framesBefore, static_cast<UInt64>(h->frameCount)) *
                                    static_cast<UInt64>(h->packetCount) / static_cast<UInt64>(h->frameCount));
    // A failure at the chunk's very end would give an index one past the last packet: 10 of 10
    // becomes 9, which is sample 110 in the same example.
    index = std::min<SInt64>(index, h->packetCount - 1);
    return static_cast<SInt32>(std::min<SInt64>(h->firstSample + index, INT32_MAX));
}


// 1 when sample description 1 is of version 0 or 1 with a compression id other than -2.
UInt8 CountsFrames(S* s) {
    Handle d = nullptr;
    // Bytes up to offset 29 are read below, so a handle shorter than 30 bytes is answered with 0.
    if (MediaSTGetSampleDescription(s->target, 1, &d) != kErrNone || !d || !*d || GetHandleSize(d) < 30)
        return 0;
    const auto* p = reinterpret_cast<const UInt8*>(*d);
    // The fields are big-endian in the description and are put together byte by byte, so the
    // host's byte order does not matter. The cast to 16 bits restores the sign that the comparison
    // with -2 needs.
    const SInt16 version = static_cast<SInt16>((p[16] << 8) | p[17]);
    const SInt16 compression = static_cast<SInt16>((p[28] << 8) | p[29]);
    return version < 2 && compression != -2 ? 1 : 0;
}

constexpr ComponentPropertyClass kAudioClass = FourCC("audi");
// Marks the properties for which AddComponentPropertyListener accepts a listener that the base has
// refused.
constexpr UInt32 kNotifies = 0x100;
constexpr ByteCount kInsertSize = sizeof(VYAudioContextInsertRegistryInfo);
// Two time records back to back: the media time first, then the render time it belongs to.
constexpr ByteCount kAnchorSize = 2 * sizeof(TimeRecord);

// The value of 'ufct' as the caller receives it, copied out whole.
struct UnderflowCounts {
    UInt32 underflows;
    UInt32 deferred;
};

VYStatus AudioInfo(S* s, ComponentPropertyID id, Info* out) {
    Info i;
    switch (id) {
        case FourCC("mtrp"):
        case FourCC("mtra"):
            // Eight bytes is the least a request may have: the count word and one level. The
            // getter checks the caller's count against the real size.
            i = {FourCC("vmtr"), 8, kGetNow};
            break;
        case FourCC("mtre"):
            i = {FourCC("bool"), 1, kGetNow | kSetNow};
            break;
        case FourCC("mssz"):
            i = {FourCC("ui32"), 4, kGetNow};
            break;
        case FourCC("gain"):
        case FourCC("bala"):
            i = {FourCC("sing"), 4, kNotifies | kGetNow | kSetNow};
            break;
        case FourCC("extm"):
            i = {FourCC("trcd"), sizeof(TimeRecord), kGetNow | kSetNow};
            break;
        case FourCC("ac3s"):
        case FourCC("sync"):
            i = {FourCC("bool"), 1, kGetNow | kSetNow};
            break;
        case FourCC("strf"):
            i = {FourCC("asbd"), sizeof(AudioStreamBasicDescription), kGetNow};
            break;
        case FourCC("mute"):
            i = {FourCC("bool"), 1, kNotifies | kGetNow | kSetNow};
            break;
        case FourCC("regt"):
            // Depends on the audio context, which OwnInfo tries to set up before it asks here. If
            // that did not work, both directions are marked for later.
            i = {FourCC("opaq"), kInsertSize,
                 s->audioContextReady ? kGetNow | kSetNow : kGetLater | kSetLater};
            break;
        case FourCC("mtts"):
            i = {FourCC("atsc"), kAnchorSize, kGetNow | kSetNow};
            break;
        case FourCC("tlai"):
            // With an insert in place this is the layout the insert puts out, whose byte size is
            // kept in reserved2. Without one the answer is the track's own layout, by the fall
            // through to 'tlay'.
            if (auto* insert = static_cast<const VYAudioContextInsertRegistryInfo*>(s->audioInsert)) {
                i = {0, static_cast<ByteCount>(reinterpret_cast<uintptr_t>(insert->reserved2)), kGetNow};
                break;
            }
            [[fallthrough]];
        case FourCC("tlay"):
            // The size is that of the layout now held. Setting is possible even when there is none
            // yet, so a first layout can be given.
            i = {FourCC("aclo"), s->channelLayoutSize,
                 s->channelLayout ? kGetNow | kSetNow : kGetLater | kSetNow};
            break;
        case kSoundMediaPropertyDecodeFailure:
            i = {kSoundMediaPropertyDecodeFailure, sizeof(SoundMediaDecodeFailure), kGetNow};
            break;
        case kSoundMediaPropertyFollowStart:
            i = {FourCC("ui64"), 8, kGetNow | kSetNow};
            break;
        default:
            return kErrPropertyNotSupported;
    }
    *out = i;
    return kErrNone;
}

// The information of a property this handler answers; -2195 for the others.
VYStatus OwnInfo(S* s, ComponentPropertyClass cls, ComponentPropertyID id, Info* out) {
    if (cls == kQueueClass) return QueueInfo(s, id, out);
    if (cls == kAudioClass) {
        // The audio properties draw on the sound format, so it is read first if that has not been
        // done. A format that is not supported does not stop the answer; any other error does.
        if (!s->formatValid) {
            const VYStatus err = ExtractSonorelInfo(s);
            if (err != kErrNone && err != kErrPropertyNotSupported) return err;
        }
        // The result is not checked here because AudioInfo looks at audioContextReady itself and
        // answers accordingly.
        if (id == FourCC("regt") && !s->audioContextReady) InitAudioPrepAndContext(s);
        return AudioInfo(s, id, out);
    }
    if (cls == FourCC("mhlr") && id == FourCC("twee")) {
        *out = {FourCC("bool"), 1, kGetNow};
        return kErrNone;
    }
    // The flags 0xA are kGetNow and kSetNow together.
    if (cls == FourCC("thrd") && id == FourCC("mode")) {
        *out = {FourCC("ui32"), 4, 0xA};
        return kErrNone;
    }
    // Reading gives the sum of both underflow counters. Setting accepts only 0, which resets them.
    if (cls == FourCC("perf") && id == FourCC("stal")) {
        *out = {FourCC("ui32"), 4, kNotifies | kGetNow | kSetNow};
        return kErrNone;
    }
    if (cls == FourCC("perf") && id == FourCC("ufct")) {
        *out = {FourCC("apuf"), sizeof(UnderflowCounts), kGetNow};
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

// Largest sample size in bits.
UInt32 LargestSampleSize(S* s) {
    const AudioStreamBasicDescription& f = s->playbackFormat;
    // A floating-point format reports 24 bits, the precision of a 32-bit float's significand, and
    // not its storage size.
    if (f.mBitsPerChannel) return (f.mFormatFlags & kSonorelFormatFlagIsFloat) ? 24 : f.mBitsPerChannel;
    // These compressed formats have 0 bits per channel in their description; the depth of the
    // source is coded in the format flags instead. Flags not listed count as 16 bits.
    if (f.mFormatID == FourCC("alac") || f.mFormatID == FourCC("flac")) {
        switch (f.mFormatFlags) {
            case 2:
                return 20;
            case 3:
                return 24;
            case 4:
                return 32;
            default:
                return 16;
        }
    }
    return 16;
}

// Splits the value into signed high and unsigned low halves, which TimeValueOf joins again: -1 is
// stored as hi -1 and lo 0xFFFFFFFF. The copy through memcpy lets the target have any alignment.
void StoreTime(void* to, SInt64 value, SInt32 scale) {
    TimeRecord r{};
    r.value = {static_cast<SInt32>(value >> 32), static_cast<UInt32>(value)};
    r.scale = scale;
    std::memcpy(to, &r, sizeof r);
}

SInt64 TimeValueOf(const TimeRecord& r) {
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

// The render guard: no render call runs while the change is made.
template <class F>
auto Guarded(S* s, F f) {
    // The hold goes up before the wait, so that no new render can slip in once the running ones
    // have ended. f must return a value, and it must come back by returning, or the hold would
    // stay raised.
    s->renderHoldCount.fetch_add(1);
    WaitForRenders(s);
    auto r = f();
    s->renderHoldCount.fetch_sub(1);
    return r;
}

// Puts an insert in place, or removes the present one when the given record has no process
// procedure. The previous record is disposed of only after the context has accepted the change, so
// a refusal leaves everything as it was.
VYStatus SetInsert(S* s, const void* value) {
    VYAudioContextInsertRegistryInfo given{};
    std::memcpy(&given, value, sizeof given);
    auto* previous = static_cast<VYAudioContextInsertRegistryInfo*>(s->audioInsert);
    VYAudioContextInsertRegistryInfo* fresh = nullptr;
    // 1.
    if (!given.process) {
        // Removing when there is nothing to remove counts as success.
        if (!previous) return kErrNone;
    } else {
        // Both layouts are needed because both are copied below; reserved1 and reserved2 carry
        // their byte sizes.
        if (!given.inputLayout || !given.outputLayout) return kErrParam;
        const auto first = static_cast<ByteCount>(given.reserved1);
        const auto second = static_cast<ByteCount>(given.reserved2);
        // Sizes from the caller: the copy must fit what a block can hold.
        constexpr ByteCount kMaxBlock = ByteCount{1} << 24;
        // Each size is limited to 16777216 bytes, so the sum passed to NewPtrClear stays far from
        // overflow.
        if (first > kMaxBlock || second > kMaxBlock) return kErrParam;
        // One block holds the record, then the input layout, then the output layout. A single
        // DisposePtr frees all three, and the caller's layouts need not outlive this call.
        Ptr copy = NewPtrClear(static_cast<Size>(sizeof given + first + second));
        if (!copy) return kErrMemFull;
        fresh = reinterpret_cast<VYAudioContextInsertRegistryInfo*>(copy);
        *fresh = given;
        std::memcpy(copy + sizeof given, given.inputLayout, first);
        std::memcpy(copy + sizeof given + first, given.outputLayout, second);
        fresh->inputLayout = reinterpret_cast<const AudioChannelLayout*>(copy + sizeof given);
        fresh->outputLayout = reinterpret_cast<const AudioChannelLayout*>(copy + sizeof given + first);
        // The context is shown a record without the cleanup procedure, which leaves running it to
        // DisposeInsert. It is put back only on success, so after a failure the caller's refCon
        // has not been cleaned up.
        fresh->cleanup = nullptr;
    }
    // 2.
    s->audioInsert = fresh;
    VYStatus err = kErrNone;
    // Without a context the record is simply kept, and RegisterInsertWithContext can hand it over
    // once there is one. For a removal the context is given an empty record.
    if (s->audioContext) {
        VYAudioContextInsertRegistryInfo none{};
        err = VYAudioContextRegisterInsert(static_cast<VYAudioContextRef>(s->audioContext), 32,
                                           fresh ? static_cast<const void*>(fresh) : &none);
    }
    if (err != kErrNone) {
        // 4.
        s->audioInsert = previous;
        if (fresh) DisposePtr(reinterpret_cast<Ptr>(fresh));
        return err;
    }
    // 3.
    DisposeInsert(s, previous);
    if (fresh) fresh->cleanup = given.cleanup;
    return kErrNone;
}

// The layout is checked in full before anything is replaced. Then it goes into the sample
// descriptions and into the handler, and last the context or the movie is told.
VYStatus SetLayout(S* s, ByteCount size, const void* value) {
    // 1. The least size is checked before anything of the layout is read past it.
    if (size < 12) return kErrPropertySizeMismatch;
    UInt32 tag = 0, count = 0;
    std::memcpy(&tag, value, 4);
    std::memcpy(&count, static_cast<const UInt8*>(value) + 8, 4);
    // A layout has 12 bytes of header and 20 for each channel description. With size 52 at most
    // (52 - 12) / 20 = 2 descriptions fit. Dividing the size, rather than multiplying the count,
    // keeps a huge count from overflowing.
    if (tag == 0 && count > (size - 12) / 20) return kErrPropertySizeMismatch;
    auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtr(static_cast<Size>(size)));
    if (!layout) return kErrMemFull;
    std::memcpy(layout, value, size);
    // 2.
    const bool tagOK = (tag >> 16) != 0 || tag == 0;
    // The copy is validated before its channels are counted, and the count must equal that of the
    // playback format.
    if (!tagOK || ValidateAudioChannelLayout(layout, static_cast<UInt32>(size)) != kErrNone ||
        GetAudioChannelCountFromLayout(layout) != s->playbackFormat.mChannelsPerFrame) {
        DisposePtr(reinterpret_cast<Ptr>(layout));
        return kErrParam;
    }
    // 3.
    UInt32 descriptions = 0;
    MediaGetSampleDescriptionCount(s->target, reinterpret_cast<SInt32*>(&descriptions));
    // Sample descriptions are numbered from 1. One that cannot be fetched is passed over, and the
    // others still receive the layout.
    for (UInt32 i = 1; i <= descriptions; ++i) {
        Handle d = nullptr;
        if (MediaSTGetSampleDescription(s->target, i, &d) == kErrNone && d)
            VYSoundDescriptionSetProperty(reinterpret_cast<SoundDescriptionHandle>(d), FourCC("sdes"),
                                          FourCC("clay"), static_cast<UInt32>(size), layout);
    }
    if (s->media) BumpMediaSeed(s->media);
    // 4.
    const bool same = s->channelLayout && AudioChannelLayoutsAreEquivalent(s->channelLayout, layout);
    if (s->channelLayout) DisposePtr(reinterpret_cast<Ptr>(s->channelLayout));
    s->channelLayout = layout;
    s->channelLayoutSize = static_cast<UInt32>(size);
    if (same) return kErrNone;
    // 5.
    if (s->audioContextReady && s->audioContext) {
        struct {
            UInt8 reserved[8];
            Float64 inputRate, outputRate;
            // The same layout serves as the context's input and output. The message points at the
            // handler's own copy, which stays in place after this call.
            const AudioChannelLayout *inputLayout, *outputLayout;
        } format{{}, 0, 0, layout, layout};
        AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                kAudioContextMessageClassProperty, FourCC("cfmt"), kAudioContextMessageSet,
                                nullptr, nullptr, &format);
    } else if (s->movie) {
        const UInt8 yes = 1;
        VYSetMovieProperty(s->movie, kMoviePropertyClassAudio, kMoviePropertyAudioChanged, 1, &yes);
    }
    return kErrNone;
}

// Decides whether thread mode 1 can be accepted. Without a sample description or a valid format
// the answer is no.
bool ThreadSafeDecoder(S* s) {
    Handle d = SelectSampleDescription(s);
    if (!d) return false;
    const OSType format = s->formatValid ? s->playbackFormat.mFormatID : 0;
    if (!format) return false;
    // These formats are accepted without looking for a decoder component.
    switch (format) {
        case FourCC("lpcm"):
        case FourCC("dvca"):
        case FourCC("vdva"):
        case FourCC("alaw"):
        case FourCC("ulaw"):
            return true;
        default:
            break;
    }
    // This format code is looked up under the decoder subtype '.mp3'.
    const OSType subtype = format == FourCC("ms\0U") ? FourCC(".mp3") : format;
    const UInt32 kMissing = 0x20000000, kThreadSafe = 0x10000000;
    // The mask holds only the missing bit and the wanted flags are 0, so components marked as
    // missing do not match. The manufacturer of 0 matches any.
    ComponentDescription looking{FourCC("adec"), subtype, 0, 0, kMissing};
    Component c = FindNextComponent(nullptr, &looking);
    if (!c) {
        // Without an 'adec' component an 'sdec' one is looked for, this time under the format's
        // own code and not the replaced subtype.
        looking.componentType = FourCC("sdec");
        looking.componentSubType = format;
        c = FindNextComponent(nullptr, &looking);
    }
    // With no decoder component of either kind there is none whose flag could forbid the mode.
    if (!c) return true;
    ComponentDescription found{};
    GetComponentInfo(c, &found, nullptr, nullptr, nullptr);
    return (found.componentFlags & kThreadSafe) != 0;
}

}  // namespace

// The cleanup procedure runs before the block is freed, as it receives the refCon stored there.
// The layouts lie in the same block and go with it. A null insert is accepted.
void DisposeInsert(S*, void* insert) {
    auto* record = static_cast<VYAudioContextInsertRegistryInfo*>(insert);
    if (!record) return;
    if (record->cleanup) record->cleanup(record->refCon);
    DisposePtr(reinterpret_cast<Ptr>(record));
}

VYStatus RegisterInsertWithContext(S* s) {
    auto* insert = static_cast<VYAudioContextInsertRegistryInfo*>(s->audioInsert);
    if (!insert || !s->audioContext) return kErrNone;
    const auto cleanup = insert->cleanup;
    // Hidden during the call for the same reason as in SetInsert, and put back whatever the
    // result, so that DisposeInsert can still run it later.
    insert->cleanup = nullptr;
    const VYStatus err =
        VYAudioContextRegisterInsert(static_cast<VYAudioContextRef>(s->audioContext), 32, insert);
    insert->cleanup = cleanup;
    return err;
}

// The frames a start whose clock waits for its sound has decoded before its device starts.
constexpr UInt32 kFollowReadyFrames = 4096;

// The handler answers first and the base is asked only about properties the handler does not know.
// Any other error goes straight back. Each output pointer may be null.
VYStatus GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    Info i;
    const VYStatus err = OwnInfo(s, propClass, id, &i);
    if (err == kErrPropertyNotSupported)
        return VYGetComponentPropertyInfo(s->baseMedia, propClass, id, type, size, flags);
    if (err != kErrNone) return err;
    if (type) *type = i.type;
    if (size) *size = i.size;
    if (flags) *flags = i.flags;
    return kErrNone;
}

VYStatus GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, void* value, ByteCount* sizeUsed) {
    // The size chooses between two questions under one id: one byte asks whether the start is
    // ready, eight bytes or more ask for the host time at which it was heard.
    if (propClass == kAudioClass && id == kSoundMediaPropertyFollowStart && size == 1) {
        // Whether the start's first frames are decoded.
        if (!value) return kErrParam;
        *static_cast<UInt8*>(value) =
            s->audioPrep && AudioPrepHasFrames(static_cast<AudioPrep>(s->audioPrep), kFollowReadyFrames) ? 1
                                                                                                         : 0;
        if (sizeUsed) *sizeUsed = 1;
        return kErrNone;
    }
    if (propClass == kAudioClass && id == kSoundMediaPropertyFollowStart) {
        if (size < 8) return kErrPropertySizeMismatch;
        if (!value) return kErrParam;
        // State 0 means no start is being followed and 1 that it has not been heard yet. Only past
        // those is the host time read, after the state, so that the acquire load orders the two.
        const int follow = s->anchorFollow.load(std::memory_order_acquire);
        if (follow == 0) return kErrStateForbids;
        if (follow == 1) return kErrNotAvailableYet;
        const UInt64 heard = s->anchorHeardHost.load(std::memory_order_acquire);
        std::memcpy(value, &heard, 8);
        if (sizeUsed) *sizeUsed = 8;
        return kErrNone;
    }
    Info i;
    const VYStatus infoErr = OwnInfo(s, propClass, id, &i);
    if (infoErr == kErrPropertyNotSupported)
        return VYGetComponentProperty(s->baseMedia, propClass, id, size, value, sizeUsed);
    if (infoErr != kErrNone) return infoErr;
    if (size < i.size) return kErrPropertySizeMismatch;
    // The size is checked first, then availability, then the pointer. A caller with too small a
    // buffer hears of the size even when the value is not available yet.
    if (!(i.flags & kGetNow)) return kErrNotAvailableYet;
    if (!value) return kErrParam;
    VYStatus r = kErrNone;
    // Values are copied bytewise because the caller's buffer need not be aligned.
    auto put32 = [&](UInt32 v) { std::memcpy(value, &v, 4); };
    auto putF = [&](Float32 v) { std::memcpy(value, &v, 4); };
    if (propClass == kQueueClass) {
        switch (id) {
            case FourCC("inpd"):
            case FourCC("decd"): {
                SoundQueueElement* e = nullptr;
                // Taking an element changes the queue's state, unlike the other gets. The pointer
                // is written only when the take succeeded; otherwise its status goes back and
                // sizeUsed is left alone.
                r = id == FourCC("inpd") ? QueueTakeInput(s, &e) : QueueTakeDecode(s, &e);
                if (r == kErrNone) std::memcpy(value, &e, sizeof e);
                break;
            }
            case FourCC("kuki"): {
                // The caller receives a reference of its own and has to release it, as the flags
                // kRelease and kRefCounted announce.
                BKTypeRef cookie = BKRetain(reinterpret_cast<BKTypeRef>(s->magicCookie));
                std::memcpy(value, &cookie, sizeof cookie);
                break;
            }
            case FourCC("strf"):
                std::memcpy(value, &s->playbackFormat, sizeof s->playbackFormat);
                break;
            case FourCC("chkl"):
                put32(s->maxChunkFrames);
                break;
            case FourCC("pktd"):
                *static_cast<UInt8*>(value) = s->variableBitRate;
                break;
            case FourCC("ac3e"):
                *static_cast<UInt8*>(value) = s->ac3PassThrough;
                break;
            case FourCC("lie?"):
                *static_cast<UInt8*>(value) = CountsFrames(s);
                break;
            case FourCC("prim"):
                put32(s->primingFrames);
                break;
            case FourCC("tail"):
                put32(s->remainderFrames);
                break;
            default:
                break;
        }
    } else if (propClass == kAudioClass) {
        switch (id) {
            case FourCC("mtrp"):
            case FourCC("mtra"): {
                UInt32 n = 0;
                // The buffer is read before it is written: its first word says how many levels the
                // caller wants. A buffer of 20 bytes has room for (20 - 4) / 4 = 4 of them.
                std::memcpy(&n, value, 4);
                if (n > (size - 4) / 4) return kErrPropertySizeMismatch;
                r = GetAudioVolumeLevels(s, id, value, size);
                break;
            }
            case FourCC("mtre"):
                *static_cast<UInt8*>(value) = s->meteringEnabled;
                break;
            case FourCC("mssz"):
                put32(LargestSampleSize(s));
                break;
            case FourCC("gain"):
                putF(s->effectiveGain);
                break;
            case FourCC("bala"):
                // The balance is kept in steps of 1/128, so 64 reads as 0.5. The source's balance
                // is given instead while it is the one in use.
                putF(static_cast<Float32>((s->useSourceBalance ? s->sourceBalance : s->balance) * 0.0078125));
                break;
            case FourCC("extm"):
                StoreTime(value, s->queuedTrackTime, s->movieTimeScale);
                break;
            case FourCC("ac3s"):
                *static_cast<UInt8*>(value) = s->ac3PassThroughDisabled;
                break;
            case FourCC("sync"):
                *static_cast<UInt8*>(value) = s->synchronous;
                break;
            case FourCC("strf"):
                std::memcpy(value, &s->playbackFormat, sizeof s->playbackFormat);
                break;
            case FourCC("mute"):
                *static_cast<UInt8*>(value) = s->muted;
                break;
            case FourCC("regt"): {
                // The caller gets the refCon and the three procedures. The layout pointers and the
                // reserved fields stay null, so no pointer into the handler's own block is given
                // out.
                VYAudioContextInsertRegistryInfo out{};
                if (auto* insert = static_cast<const VYAudioContextInsertRegistryInfo*>(s->audioInsert)) {
                    out.refCon = insert->refCon;
                    out.process = insert->process;
                    out.initialize = insert->initialize;
                    out.cleanup = insert->cleanup;
                }
                std::memcpy(value, &out, sizeof out);
                break;
            }
            case FourCC("mtts"): {
                // The sample rate serves as the time scale, cut to a whole number, and the sample
                // positions lose their fractions too.
                const auto rate = static_cast<SInt32>(s->playbackFormat.mSampleRate);
                StoreTime(value, static_cast<SInt64>(s->anchorMediaSamples), rate);
                StoreTime(static_cast<UInt8*>(value) + sizeof(TimeRecord),
                          static_cast<SInt64>(s->anchorRenderSamples), rate);
                break;
            }
            case FourCC("tlai"):
                if (auto* insert = static_cast<const VYAudioContextInsertRegistryInfo*>(s->audioInsert)) {
                    // Here i.size is the insert's reserved2, the number of bytes SetInsert copied
                    // for this layout.
                    std::memcpy(value, insert->outputLayout, i.size);
                    break;
                }
                [[fallthrough]];
            case FourCC("tlay"):
                if (s->channelLayout) std::memcpy(value, s->channelLayout, s->channelLayoutSize);
                break;
            case kSoundMediaPropertyDecodeFailure: {
                // Status and sample share one 64-bit value, the status in the high half, so a
                // single load cannot mix two different failures.
                const UInt64 failure = s->decodeFailure.load();
                const SoundMediaDecodeFailure f{static_cast<VYStatus>(failure >> 32),
                                                static_cast<SInt32>(static_cast<UInt32>(failure))};
                std::memcpy(value, &f, sizeof f);
                break;
            }
            default:
                break;
        }
    } else if (propClass == FourCC("mhlr")) {
        *static_cast<UInt8*>(value) = 1;
    } else if (propClass == FourCC("thrd")) {
        put32(static_cast<UInt32>(s->threadMode));
    } else if (id == FourCC("stal")) {
        // The counters are loaded one after the other, so an underflow counted in between may or
        // may not show in the sum.
        put32(s->underflowCount.load() + s->deferredUnderflowCount.load());
    } else if (id == FourCC("ufct")) {
        const UnderflowCounts counts{s->underflowCount.load(), s->deferredUnderflowCount.load()};
        std::memcpy(value, &counts, sizeof counts);
    }
    if (r == kErrNone && sizeUsed) *sizeUsed = i.size;
    return r;
}

VYStatus SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, const void* value) {
    // The hand-over completions carry no value: the preparation sends them with none.
    if (propClass == kQueueClass && (id == FourCC("inpc") || id == FourCC("decc"))) {
        Info i;
        QueueInfo(s, id, &i);
        // The state and the completion are looked at under separate holds of the queue lock.
        if (!(i.flags & kSetNow)) return kErrPropertyReadOnly;
        return id == FourCC("inpc") ? QueueInputDone(s) : QueueDecodeDone(s);
    }
    if (!value) return kErrParam;
    if (propClass == kAudioClass && id == kSoundMediaPropertyFollowStart) {
        if (size == 1) {
            // Armed for the next start from a stop; a handler stepped by hand keeps to its steps.
            if (s->synchronous) return kErrStateForbids;
            // RateChanged takes this up at the next start from a stop and clears it at the next
            // change of rate.
            s->followArmed = *static_cast<const UInt8*>(value) ? 1 : 0;
            return kErrNone;
        }
        if (size < 8) return kErrPropertySizeMismatch;
        UInt64 host = 0;
        std::memcpy(&host, value, 8);
        // The movie's clock starts at that host time: a render still to come keeps to it.
        s->pendingAnchorHost.store(host, std::memory_order_release);
        // Only a start still waiting to be heard, state 1, is ended by this; any other state stays
        // as it is. The host time is stored first, so whoever sees the new state can find it.
        int follow = 1;
        s->anchorFollow.compare_exchange_strong(follow, 0, std::memory_order_acq_rel);
        return kErrNone;
    }
    if (propClass == FourCC("thrd") && id == FourCC("mode")) {
        if (size < 4) return kErrPropertySizeMismatch;
        UInt32 mode = 0;
        std::memcpy(&mode, value, 4);
        // The base is told in every case. For modes other than 1 its refusal is final. For mode 1
        // a base that merely does not know the property is passed over, and the handler's own
        // decoder check decides.
        const VYStatus base = VYSetComponentProperty(s->baseMedia, propClass, id, size, value);
        if (mode != 1) {
            if (base != kErrNone) return base;
            s->threadMode = static_cast<SInt32>(mode);
            return kErrNone;
        }
        if (base != kErrNone && base != kErrBadComponentSelector && base != kErrPropertyNotSupported)
            return base;
        if (!ThreadSafeDecoder(s)) return kErrExpressionKind;
        s->threadMode = 1;
        return kErrNone;
    }
    Info i;
    const VYStatus infoErr = OwnInfo(s, propClass, id, &i);
    if (infoErr == kErrPropertyNotSupported)
        return VYSetComponentProperty(s->baseMedia, propClass, id, size, value);
    if (infoErr != kErrNone) return infoErr;
    // A layout varies in size, so only its header is required here. Asking for the size of the one
    // now held would refuse a smaller replacement. SetLayout checks the rest.
    const ByteCount least = propClass == kAudioClass && id == FourCC("tlay") ? 12 : i.size;
    if (size < least) return kErrPropertySizeMismatch;
    if (!(i.flags & kSetNow)) return kErrPropertyReadOnly;
    auto byte = [&] { return *static_cast<const UInt8*>(value); };
    auto f32 = [&] {
        Float32 v = 0;
        std::memcpy(&v, value, 4);
        return v;
    };
    if (propClass == kQueueClass) {
        switch (id) {
            case FourCC("inpc"):
                return QueueInputDone(s);
            case FourCC("decc"):
                return QueueDecodeDone(s);
            case FourCC("pktd"):
                s->variableBitRate = byte() ? 1 : 0;
                return kErrNone;
            case FourCC("prim"):
            case FourCC("tail"): {
                UInt32 v = 0;
                std::memcpy(&v, value, 4);
                UInt32& field = id == FourCC("prim") ? s->primingFrames : s->remainderFrames;
                // As 0 stands for unset, a first write of 0 leaves the field open for a later one.
                if (field == 0) field = v;  // written once by the preparation
                return kErrNone;
            }
            case kAudioPrepDecodeFailed: {
                AudioPrepDecodeFailure f{};
                std::memcpy(&f, value, sizeof f);
                RecordDecodeFailure(s, f.status, FailedSample(f));
                return kErrNone;
            }
            default:
                return kErrPropertyReadOnly;
        }
    }
    if (propClass == FourCC("perf")) {
        UInt32 v = 0;
        std::memcpy(&v, value, 4);
        // The counters can be reset but not set to a chosen number.
        if (v != 0) return kErrParam;
        s->underflowCount.store(0);
        s->deferredUnderflowCount.store(0);
        NotifyListeners(s, FourCC("perf"), FourCC("stal"), 0);
        if (s->movie) {
            const UInt32 one = 1;
            VYSetMovieProperty(s->movie, kMoviePropertyClassPerformance, kMoviePropertyHadStall, 4, &one);
        }
        return kErrNone;
    }
    switch (id) {
        case FourCC("mtre"):
            return SetSoundLevelMeteringEnabled(s, byte());
        case FourCC("gain"): {
            const Float32 v = f32();
            // Limits the gain to 0 through 128. A value that is not a number fails both
            // comparisons and becomes 0.
            s->effectiveGain = v > 128.0f ? 128.0f : (v > 0.0f ? v : 0.0f);
            // Marks the gain as set by hand. The ramp events scheduled so far are flushed so that
            // they do not change it again. A preroll that gets as far as its setup, or a start
            // from a stop, takes the mark away.
            s->gainOverride = 1;
            FlushScheduledRampEvents(s, 0);
            return SendTrackGain(s, false);
        }
        case FourCC("bala"): {
            const Float32 v = f32();
            // A value outside -1..1 (or not a number) is refused before it is scaled to 16 bits.
            if (!(v >= -1.0f && v <= 1.0f)) return kErrParam;
            // Scaled to steps of 1/128 and cut toward zero: 0.5 becomes 64 and 0.999 becomes 127.
            // Inputs that land on the step already in use change nothing.
            const auto b = static_cast<SInt16>(v * 128.0f);
            if (b == s->balance) return kErrNone;
            s->balance = b;
            UpdateBalance(s);
            return kErrNone;
        }
        case FourCC("extm"): {
            TimeRecord r{};
            std::memcpy(&r, value, sizeof r);
            // A scale of 0 is refused before the conversion, which could not work with it.
            if (r.scale == 0) return kErrParam;
            ConvertTimeScale(&r, s->movieTimeScale);
            EmptySndQueue3(s);
            s->playingForward = 1;
            s->spanStale = 1;
            UpdateEmptyLimit(s, 0x10000);
            // Set after the queue has been emptied. A later idle call takes a value other than 0
            // as the point up to which the track is queued, while 0 would make it start at the
            // clock.
            s->queuedTrackTime = TimeValueOf(r);
            return kErrNone;
        }
        case FourCC("ac3s"): {
            const UInt8 v = byte() ? 1 : 0;
            // The value is brought to 0 or 1 first, so that any nonzero byte compares equal to a
            // mode already on.
            if (v == s->ac3PassThroughDisabled) return kErrNone;
            s->ac3PassThroughDisabled = v;
            if (s->enabled) UpdateAC3PassThroughMode(s);
            return kErrNone;
        }
        case FourCC("mute"):
            return SetTrackMute(s, byte());
        case FourCC("regt"):
            return SetInsert(s, value);
        case FourCC("mtts"): {
            TimeRecord media{}, render{};
            std::memcpy(&media, value, sizeof media);
            std::memcpy(&render, static_cast<const UInt8*>(value) + sizeof media, sizeof render);
            if (media.scale == 0 || render.scale == 0) return kErrParam;
            const auto rate = static_cast<VYTimeScale>(s->playbackFormat.mSampleRate);
            ConvertTimeScale(&media, rate);
            ConvertTimeScale(&render, rate);
            // What belongs to a predicted or pending anchor is ended before the given one is
            // written. The ramps come last because they are placed by the new anchor.
            StartPredictedPlacements(s, false);
            s->anchorPredicted.store(0);
            s->anchorMissed.store(0);
            s->anchorPending.store(0);
            s->anchorMediaSamples = static_cast<double>(TimeValueOf(media));
            s->anchorRenderSamples = static_cast<double>(TimeValueOf(render));
            RampsFollowNewAnchor(s);
            return kErrNone;
        }
        case FourCC("tlay"):
            return SetLayout(s, size, value);
        case FourCC("sync"): {
            s->synchronous = byte();
            // Turning the mode off only stores the value; the preparation is not registered with
            // its thread again here.
            if (!s->synchronous) return kErrNone;
            if (s->audioContextReady) {
                // A refCon in the client record shows that the preparation is registered with the
                // thread. It is unregistered first and the record cleared afterwards, so a second
                // call finds nothing to undo.
                if (s->prepThreadClient.refCon) {
                    AudioPrepThreadUnregister(&s->prepThreadClient);
                    s->prepThreadClient = {};
                }
            } else {
                // The mode is already stored at this point, so the setup runs with synchronous
                // set.
                InitAudioPrepAndContext(s);
            }
            return kErrNone;
        }
        default:
            return kErrPropertyReadOnly;
    }
}

VYStatus AddComponentPropertyListener(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                             ComponentPropertyListenerProc proc, void* refCon) {
    // The base gets the first chance. Only if it refuses does the property have to be one of the
    // handler's own that notifies.
    const VYStatus base = VYAddComponentPropertyListener(s->baseMedia, propClass, id, proc, refCon);
    if (base != kErrNone) {
        Info i;
        if (VYStatus err = OwnInfo(s, propClass, id, &i)) return err;
        if (!(i.flags & kNotifies)) return kErrPropertyNotifyUnsupported;
    }
    if (!s->listeners) {
        // The base's collection when it keeps one; else one of the handler's own.
        VYComponentPropertyListenersRef collection = nullptr;
        ByteCount used = 0;
        if (VYGetComponentProperty(s->baseMedia, FourCC("pnfo"), FourCC("earc"), sizeof collection,
                                   &collection, &used) != kErrNone ||
            !collection) {
            if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&collection)) return err;
        }
        // The render procedure notifies through it: it is installed with renders held off.
        Guarded(s, [&] {
            s->listeners = collection;
            return kErrNone;
        });
    }
    // The base has the listener already, so adding it here as well would notify it twice.
    if (base == kErrNone) return kErrNone;
    // Stall listeners are added as deferred ones. Their notifications go out from the idle call,
    // which dispatches what has been deferred.
    if (propClass == FourCC("perf") && id == FourCC("stal")) {
        return Guarded(s, [&] {
            VYComponentPropertyListenerCollectionMakeDeferrable(s->listeners, 1);
            return static_cast<VYStatus>(VYComponentPropertyListenerCollectionAddDeferredListener(
                s->listeners, propClass, id, proc, refCon));
        });
    }
    return Guarded(s, [&] {
        return static_cast<VYStatus>(
            VYComponentPropertyListenerCollectionAddListener(s->listeners, propClass, id, proc, refCon));
    });
}

VYStatus RemoveComponentPropertyListener(S* s, ComponentPropertyClass propClass,
                                                ComponentPropertyID id, ComponentPropertyListenerProc proc,
                                                void* refCon) {
    // With no collection there is no listener to remove.
    if (!s->listeners) return kErrPropertyNotSupported;
    return Guarded(s, [&] {
        const VYStatus err =
            VYComponentPropertyListenerCollectionRemoveListener(s->listeners, propClass, id, proc, refCon);
        // When the last listener goes, the collection goes too. Release and reset both happen with
        // renders held off, so none can use it in between, and the next listener added sets up a
        // collection again.
        if (VYComponentPropertyListenerCollectionIsEmpty(s->listeners)) {
            VYComponentPropertyListenerCollectionRelease(s->listeners);
            s->listeners = nullptr;
        }
        return static_cast<VYStatus>(err);
    });
}

// Keeps the first failure only: the exchange succeeds while the stored value is still 0, and later
// ones are dropped. As a status of kErrNone has returned already, the packed value cannot be
// mistaken for the empty one.
void RecordDecodeFailure(S* s, VYStatus status, SInt32 sampleNumber) {
    if (status == kErrNone) return;
    UInt64 none = 0;
    // The casts to unsigned keep a negative status from spreading its sign. Status -50 with sample
    // 103 is stored as 0xFFFFFFCE00000067.
    s->decodeFailure.compare_exchange_strong(
        none, (UInt64{static_cast<UInt32>(status)} << 32) | static_cast<UInt32>(sampleNumber));
}

}  // namespace sound3
