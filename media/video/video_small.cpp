// The video media handlers' small answers: status, statistics, flags, hints, the idle manager,
// the schedule-ahead time, chunk sizes, latency, public information ('ccdt'), characteristics,
// the name, the user's preferred codecs, loading into RAM, queued data, copy checks, and the
// 'vmhd' media header read and written.
#include <algorithm>
#include <cstring>

#include "host/atoms/atoms.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"

namespace video {

template <class G>
VYStatus GetStatus(G* g, VYStatus* status) {
    if (!status) return kErrParam;
    *status = g->status;
    return kErrNone;
}

// LoadIntoRam uses half of this scale as the duration of a half-second load, so it has to follow
// the media's scale.
template <class G>
VYStatus MediaTimeScaleChanged(G* g, VYTimeScale scale) {
    g->mediaTimeScale = scale;
    return kErrNone;
}

template <class G>
VYStatus NotSupported(G*, void*) {
    return kErrPropertyNotifyUnsupported;
}

template <class G>
VYStatus SetDebug(G*, SInt32) {
    return kErrPropertyNotifyUnsupported;
}

// The call is refused, but a result pointer still gets 0, so a caller that ignores the status
// reads a defined value.
template <class G>
VYStatus SetCacheDebug(G*, SInt32, SInt32, SInt32, SInt32, SInt16* result) {
    if (result) *result = 0;
    return kErrPropertyNotifyUnsupported;
}

template <class G>
VYStatus Performance(G*) {
    return kErrNone;
}

template <class G>
VYStatus GetCurrentSampleTrackTime(G*, TimeValue*) {
    return kErrBadComponentSelector;
}

template <class G>
VYStatus ResetStatistics(G* g) {
    // The start tick and the frame count are reset together because GetStatistics divides one by
    // the other.
    g->statsStartTicks = TickCount();
    g->framesDrawn = 0;
    return kErrNone;
}

template <class G>
VYStatus GetStatistics(G* g) {
    // Frames per second (16.16) as the call's result.
    const UInt32 ticks = TickCount() - g->statsStartTicks;
    // FixDiv of two plain integers gives their ratio in 16.16. With 120 frames in 240 ticks, 7200
    // / 240 gives 30.0, which is 0x1E0000. The returned value is a rate, so a nonzero result here
    // is no error code.
    return static_cast<VYStatus>(
        FixDiv(static_cast<Fixed>(g->framesDrawn * 60u), static_cast<Fixed>(ticks)));
}

template <class G>
VYStatus GetFlags(G* g, UInt32* flags) {
    if (!flags) return kErrParam;
    *flags = g->videoFlags;
    return kErrNone;
}

template <class G>
VYStatus SetFlags(G* g, UInt32 flags, UInt32 mask) {
    // Bits outside the mask keep their old value. With old flags 0x3, new flags 0x5 and mask 0x4,
    // the result is 0x7: bit 0x4 is taken over and the others stay.
    g->videoFlags = (g->videoFlags & ~mask) | (flags & mask);
    return kErrNone;
}

template <class G>
VYStatus GetPlayHints(G* g, SInt32* hints) {
    // Unlike GetFlags, a null pointer is accepted here and still answers success.
    if (hints) *hints = static_cast<SInt32>(g->playHints);
    return kErrNone;
}

template <class G>
VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

// The classic movies task takes a positive value as its decode budget in ticks while the movie is
// stopped; zero or less leaves its own default in force.
template <class G>
VYStatus SetTimeOutMaximum(G* g, SInt32 maximum) {
    g->timeOutMaximum = maximum;
    return kErrNone;
}

template <class G>
VYStatus SetScreenLock(G* g, Boolean locked) {
    g->screenLocked = locked;
    return kErrNone;
}

template <class G>
VYStatus SetDidDrawCallback(G* g, void* proc, RefConType refCon) {
    g->didDrawProc = proc;
    g->didDrawRefcon = refCon;
    return kErrNone;
}

template <class G>
VYStatus GetStallCount(G* g, UInt32* stalls) {
    if (!stalls) return kErrParam;
    // The two handlers count differently: one adds up two drop counters at the time of the call,
    // the other returns a count kept elsewhere.
    if constexpr (kIsVideo2<G>)
        *stalls = g->framesDropped + g->imageQueueFramesDropped;
    else
        *stalls = g->stallCount;
    return kErrNone;
}

template <class G>
VYStatus GetScheduleAheadTime(G* g, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    // This handler gives a fixed answer of one second and does not ask the base handler.
    if constexpr (kIsVideo2<G>) {
        *milliseconds = 1000;
        return kErrNone;
    } else {
        const VYStatus r = MediaGetScheduleAheadTime(g->baseMediaHandler, milliseconds);
        // One second is the floor: a base answer of 400 becomes 1000, while 2500 stays as it is.
        // After an error the value is left untouched.
        if (r == kErrNone && *milliseconds < 1000) *milliseconds = 1000;
        return r;
    }
}

template <class G>
VYStatus GetPreferredChunkSize(G* g, SInt32* preferred, SInt32* maximum) {
    SInt32 first = 0, second = 0;
    // The base handler's pair is used only as a whole, and only when its maximum is nonzero;
    // otherwise the answer is 0 and 32768. Asking into locals lets the caller pass null for either
    // value.
    if (MediaGetPreferredChunkSize(g->baseMediaHandler, &first, &second) == kErrNone && second != 0) {
        if (preferred) *preferred = first;
        if (maximum) *maximum = second;
    } else {
        if (preferred) *preferred = 0;
        if (maximum) *maximum = 32768;
    }
    return kErrNone;
}

template <class G>
VYStatus GetLatency(G* g, TimeRecord* latency) {
    if (!latency) return kErrParam;
    // An open decompression sequence answers for its own latency, and its status is returned as it
    // is. The base handler is asked only while there is no sequence.
    if (g->sequence) return ICMSequenceGetInfo(g->sequence, FourCC("dlte"), latency);
    return MediaGetLatency(g->baseMediaHandler, latency);
}

template <class G>
VYStatus GetPublicInfo(G* g, OSType which, void* data, Size* ioSize) {
    if (which != kPublicInfoChunkCache) return MediaGetPublicInfo(g->baseMediaHandler, which, data, ioSize);
    // The caller must state a size of exactly 4; a larger buffer is refused too.
    if (!data || !ioSize || *ioSize != 4) return kErrParam;
    std::memcpy(data, &g->maxChunkCacheBytes, 4);
    return kErrNone;
}

template <class G>
VYStatus SetPublicInfo(G* g, OSType which, void* data, Size size) {
    if (which != kPublicInfoChunkCache) return MediaSetPublicInfo(g->baseMediaHandler, which, data, size);
    if (!data || size != 4) return kErrParam;
    SInt32 bytes = 0;
    std::memcpy(&bytes, data, 4);
    // A negative limit is stored as the largest SInt32, so setting -1 reads back as 0x7FFFFFFF.
    g->maxChunkCacheBytes = bytes < 0 ? 0x7FFFFFFF : bytes;
    return kErrNone;
}

template <class G>
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    // An unknown characteristic is answered with false and success; the base handler is not asked.
    bool yes = characteristic == FourCC("eyes") || characteristic == FourCC("vsnd") ||
               characteristic == FourCC("step") || characteristic == FourCC("sndi") ||
               characteristic == FourCC("vfrr");
    if constexpr (kIsVideo2<G>)
        yes = yes || characteristic == FourCC("vcok") || characteristic == FourCC("apmd");
    *has = yes;
    return kErrNone;
}

template <class G>
VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (!name) return kErrParam;
    // String 1 starts with the language number in decimal digits, and name serves as scratch space
    // for it until string 2 overwrites it. The Pascal length byte bounds the loop, which stops at
    // the first non-digit: "12" gives 1 * 10 + 2 = 12.
    if (actualLanguage) {
        if (VYStatus err = GetComponentIndString(g->self, name, kVideoMediaStringListID, 1)) return err;
        SInt32 n = 0;
        for (int i = 1; i <= name[0] && name[i] >= '0' && name[i] <= '9'; ++i)
            n = n * 10 + (name[i] - '0');
        *actualLanguage = n;
    }
    return GetComponentIndString(g->self, name, kVideoMediaStringListID, 2);
}

// The caller receives its own copy, so disposing of it leaves the stored list intact. With no list
// stored the answer is a null handle and success, and a failed copy leaves null as well.
template <class G>
VYStatus GetUserPreferredCodecs(G* g, Handle* codecs) {
    if (!codecs) return kErrParam;
    *codecs = nullptr;
    if (!g->userPreferredCodecs) return kErrNone;
    Handle copy = nullptr;
    if (VYStatus err = VYrHandToHand(g->userPreferredCodecs, &copy)) return err;
    *codecs = copy;
    return kErrNone;
}

template <class G>
VYStatus SetUserPreferredCodecs(G* g, Handle codecs) {
    Handle stored = g->userPreferredCodecs;
    if (codecs == stored) return kErrNone;
    // An equal list is recognised by its master pointer or by its size and bytes and ends the call
    // here, because going on would rebuild the sequences for nothing. Comparing sizes first keeps
    // memcmp inside both blocks.
    if (codecs && stored) {
        if (*codecs == *stored) return kErrNone;
        const Size n = GetHandleSize(codecs);
        if (n == GetHandleSize(stored) &&
            (n == 0 || std::memcmp(*codecs, *stored, static_cast<size_t>(n)) == 0))
            return kErrNone;
    }
    // The copy is made before the old list is disposed, so a failure leaves the previous choice in
    // force. A null argument clears the choice. The caller's handle is never kept.
    Handle copy = nullptr;
    if (codecs)
        if (VYStatus err = VYrHandToHand(codecs, &copy)) return err;
    DisposeHandle(stored);
    g->userPreferredCodecs = copy;
    GWorldChanged(g, g->gWorld, g->gDevice);  // the sequences are made again with the new choice
    return kErrNone;
}

// ---- 'vmhd' ----

namespace {

// Four bytes of version and flags, two of graphics mode and three colour components of two bytes
// make 12; the size and type words in front bring the atom to 20.
constexpr size_t kVmhdDataSize = 12;
constexpr size_t kVmhdAtomSize = 8 + kVmhdDataSize;

template <class G>
VYStatus ReadVideoMediaInfo(AtomReader* r, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    const uint8_t* p = nullptr;
    if (VYStatus err = GetLockedFixedSizeAtom(r, kVmhdDataSize, &p)) return err;
    const UInt32 versionFlags = LoadBE32(p);
    // The top byte is the version and must be 0: 0x00000001 passes as flags 1, 0x01000001 is
    // refused. The test comes before the first store, so a refused atom changes nothing in g.
    if (versionFlags > 0xFFFFFF) return kErrBadPublicMovieAtom;
    g->videoFlags = versionFlags;
    g->graphicsMode = static_cast<SInt16>(LoadBE16(p + 4));
    g->opColor = {LoadBE16(p + 6), LoadBE16(p + 8), LoadBE16(p + 10)};
    return kErrNone;
}

}  // namespace

template <class G>
VYStatus GetMediaInfoAtom(G* g, AtomReader* reader) {
    if (!reader) return kErrParam;
    // The single record routes the video header to ReadVideoMediaInfo and passes g through the
    // refcon; the base handler gets the reader and the list together.
    const AtomListRecord record{kVideoMediaInfoType, kAtomListRecordActive | kAtomListFirstOnly,
                                ReadVideoMediaInfo<G>, reinterpret_cast<RefConType>(g)};
    return MediaGetMediaInfoAtomList(g->baseMediaHandler, reader, 1, &record);
}

template <class G>
VYStatus PutMediaInfoAtom(G* g, AtomWriter* writer, SInt32 flags) {
    if (!writer) return kErrParam;
    AtomMark minf;
    // The 'minf' atom is opened with its size still unknown. The video header and then the base
    // handler's part go inside it, so PatchAtomSize has to come last. An error on the way leaves
    // that size unpatched.
    if (VYStatus err = PutAtomSizeID(writer, &minf, FourCC("minf"))) return err;
    Ptr where = nullptr;
    if (VYStatus err = MakeRoom(writer, kVmhdAtomSize, &where)) return err;
    auto* p = reinterpret_cast<uint8_t*>(where);
    StoreBE32(p, kVmhdAtomSize);
    StoreBE32(p + 4, kVideoMediaInfoType);
    StoreBE32(p + 8, g->videoFlags);
    StoreBE16(p + 12, static_cast<uint16_t>(g->graphicsMode));
    StoreBE16(p + 14, g->opColor.red);
    StoreBE16(p + 16, g->opColor.green);
    StoreBE16(p + 18, g->opColor.blue);
    if (VYStatus err = AdvanceAtomWriter(writer, kVmhdAtomSize)) return err;
    if (VYStatus r = MediaPutMediaInfoAtom(g->baseMediaHandler, writer, flags)) return r;
    return PatchAtomSize(writer, minf);
}

// ---- Loading, queued data, copying ----

template <class G>
VYStatus LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags) {
    // The mark is set before the base call, so code running during the load already sees it: -1
    // when the top flag bit is set, 1 otherwise. After success it stays until LoadIntoRamComplete.
    g->loadingIntoRam = flags < 0 ? -1 : 1;
    // Either of these flags replaces the caller's duration with half a second of media, for
    // example 300 units at a scale of 600.
    if (flags & (0x8 | 0x10)) duration = g->mediaTimeScale / 2;
    const VYStatus r = MediaLoadIntoRam(g->baseMediaHandler, time, duration, flags);
    if (r != kErrNone) g->loadingIntoRam = 0;
    return r;
}

template <class G>
VYStatus LoadIntoRamComplete(G* g) {
    const VYStatus r = MediaLoadIntoRamComplete(g->baseMediaHandler);
    // The mark is cleared whatever the base handler answered.
    g->loadingIntoRam = 0;
    return r;
}

// How far the loaded elements of the schedule queue reach past the movie time in the direction of play:
// the end of the last such element in queue order, as milliseconds from now (0 when none is loaded).
template <class G>
VYStatus CurrentMediaQueuedData(G* g, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    const SInt64 now = g->timeBase ? GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr) : 0;
    SInt64 end = now;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        if (!e->loaded.load(std::memory_order_acquire)) continue;
        const SInt64 elementEnd = SInt64{e->trackTime} + e->duration;
        if (g->playingForward ? elementEnd > now : elementEnd < now) end = elementEnd;
    }
    // The distance counts in either direction. At a movie scale of 600, an end 900 units away
    // gives 900 * 1000 / 600 = 1500 ms.
    const SInt64 ahead = end > now ? end - now : now - end;
    *milliseconds = g->movieTimeScale > 0
                        ? static_cast<SInt32>(std::min<SInt64>(ahead * 1000 / g->movieTimeScale, 0x7FFFFFFF))
                        : 0;
    return kErrNone;
}

template <class G>
VYStatus CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler) {
    const VYStatus r = MediaCompareForCopy(g->baseMediaHandler, canCopy, other, otherHandler);
    if (r != kErrNone || !canCopy || !*canCopy) return r;
    SInt32 otherMode = 0;
    // If the other graphics mode cannot be read, the copy is refused through canCopy while the
    // status stays success. Otherwise only the low six bits of the modes must agree, so 0x40 and
    // 0x00 count as equal.
    if (!otherHandler || VideoMediaGetGraphicsMode(otherHandler, &otherMode, nullptr) != kErrNone) {
        *canCopy = 0;
        return r;
    }
    *canCopy = ((otherMode ^ SInt32{g->graphicsMode}) & 0x3F) == 0;
    return r;
}

template <class G>
VYStatus CopySettingsFromComponent(G* g, ComponentInstance other) {
    UInt32 flags = 0;
    if (VYStatus r = VideoMediaGetFlags(other, &flags)) return r;
    // The full mask replaces the whole flag word. This happens before the graphics mode is read,
    // so a failure there leaves the flags already copied.
    VideoMediaSetFlags(g->target, flags, 0xFFFFFFFF);
    SInt32 mode = 0;
    RGBColor color{};
    if (VYStatus r = VideoMediaGetGraphicsMode(other, &mode, &color)) return r;
    return SetGraphicsMode(g, mode, &color);
}

// Each handler call template above has its line in this list. ReadVideoMediaInfo has none because
// GetMediaInfoAtom names it directly.
VIDEO_TWINS(GetStatus)
VIDEO_TWINS(MediaTimeScaleChanged)
VIDEO_TWINS(NotSupported)
VIDEO_TWINS(SetDebug)
VIDEO_TWINS(SetCacheDebug)
VIDEO_TWINS(Performance)
VIDEO_TWINS(GetCurrentSampleTrackTime)
VIDEO_TWINS(ResetStatistics)
VIDEO_TWINS(GetStatistics)
VIDEO_TWINS(GetFlags)
VIDEO_TWINS(SetFlags)
VIDEO_TWINS(GetPlayHints)
VIDEO_TWINS(GetIdleManager)
VIDEO_TWINS(SetTimeOutMaximum)
VIDEO_TWINS(SetScreenLock)
VIDEO_TWINS(SetDidDrawCallback)
VIDEO_TWINS(GetStallCount)
VIDEO_TWINS(GetScheduleAheadTime)
VIDEO_TWINS(GetPreferredChunkSize)
VIDEO_TWINS(GetLatency)
VIDEO_TWINS(GetPublicInfo)
VIDEO_TWINS(SetPublicInfo)
VIDEO_TWINS(HasCharacteristic)
VIDEO_TWINS(GetName)
VIDEO_TWINS(GetUserPreferredCodecs)
VIDEO_TWINS(SetUserPreferredCodecs)
VIDEO_TWINS(GetMediaInfoAtom)
VIDEO_TWINS(PutMediaInfoAtom)
VIDEO_TWINS(LoadIntoRam)
VIDEO_TWINS(LoadIntoRamComplete)
VIDEO_TWINS(CurrentMediaQueuedData)
VIDEO_TWINS(CompareForCopy)
VIDEO_TWINS(CopySettingsFromComponent)

}  // namespace video
