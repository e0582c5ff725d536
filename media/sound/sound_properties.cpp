// The component properties through which the audio preparation talks to the handler (class
// 'sdqc'): the queue hand-over and its completion, the playback format, the codec cookie and
// the decoder's priming and remainder frames. Every other property goes to the base.
#include <cstring>

#include "host/bedrock/bkbase.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

constexpr ComponentPropertyClass kQueueClass = FourCC("sdqc");
constexpr UInt32 kSetLater = 0x1, kSetNow = 0x2, kGetLater = 0x4, kGetNow = 0x8, kRelease = 0x20,
                 kRefCounted = 0x40;
constexpr ByteCount kPointerSize = sizeof(void*);

struct Info {
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
};

// The cursor's element state, read under the lock.
SInt32 CursorState(S* s, bool input) {
    AcquireSoundQueue3(s);
    auto* e = static_cast<SoundQueueElement*>(input ? s->inputCursor : s->decodeCursor);
    const SInt32 state = e ? (input ? e->inputState : e->decodeState) : 0;
    ReleaseSoundQueue3(s);
    return state;
}

bool CursorEmpty(S* s, bool input) {
    AcquireSoundQueue3(s);
    const bool empty = (input ? s->inputCursor : s->decodeCursor) == nullptr;
    ReleaseSoundQueue3(s);
    return empty;
}

// kErrPropertyNotSupported for what this handler does not know.
OSErr QueueInfo(S* s, ComponentPropertyID id, Info* out) {
    Info i;
    switch (id) {
        case FourCC("inpd"):
        case FourCC("decd"): {
            const bool input = id == FourCC("inpd");
            i = {FourCC("opaq"), kPointerSize, kRelease | kGetNow};
            if (!s->synchronous && CursorEmpty(s, input)) i.flags = kRelease | kGetLater;
            break;
        }
        case FourCC("inpc"):
        case FourCC("decc"):
            i = {FourCC("opaq"), kPointerSize,
                 CursorState(s, id == FourCC("inpc")) == 1 ? kSetNow : kSetLater};
            break;
        case FourCC("kuki"):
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
        default:
            return kErrPropertyNotSupported;
    }
    *out = i;
    return noErr;
}

// 1 when sample description 1 is of version 0 or 1 with a compression id other than -2.
UInt8 CountsFrames(S* s) {
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(s->target, 1, &d) != noErr || !d || !*d || GetHandleSize(d) < 30)
        return 0;
    const auto* p = reinterpret_cast<const UInt8*>(*d);
    const SInt16 version = static_cast<SInt16>((p[16] << 8) | p[17]);
    const SInt16 compression = static_cast<SInt16>((p[28] << 8) | p[29]);
    return version < 2 && compression != -2 ? 1 : 0;
}

}  // namespace

ComponentResult GetComponentPropertyInfo(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    Info i;
    if (propClass != kQueueClass || QueueInfo(s, id, &i) != noErr)
        return VYGetComponentPropertyInfo(s->baseMedia, propClass, id, type, size, flags);
    if (type) *type = i.type;
    if (size) *size = i.size;
    if (flags) *flags = i.flags;
    return noErr;
}

ComponentResult GetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, void* value, ByteCount* sizeUsed) {
    Info i;
    if (propClass != kQueueClass || QueueInfo(s, id, &i) != noErr)
        return VYGetComponentProperty(s->baseMedia, propClass, id, size, value, sizeUsed);
    if (size < i.size) return kErrPropertySizeMismatch;
    if (!(i.flags & kGetNow)) return kErrNotAvailableYet;
    if (!value) return kErrParam;
    ComponentResult r = noErr;
    switch (id) {
        case FourCC("inpd"):
        case FourCC("decd"): {
            SoundQueueElement* e = nullptr;
            r = id == FourCC("inpd") ? QueueTakeInput(s, &e) : QueueTakeDecode(s, &e);
            if (r == noErr) std::memcpy(value, &e, sizeof e);
            break;
        }
        case FourCC("kuki"): {
            BKTypeRef cookie = BKRetain(reinterpret_cast<BKTypeRef>(s->magicCookie));
            std::memcpy(value, &cookie, sizeof cookie);
            break;
        }
        case FourCC("strf"):
            std::memcpy(value, &s->playbackFormat, sizeof s->playbackFormat);
            break;
        case FourCC("chkl"):
            std::memcpy(value, &s->maxChunkFrames, 4);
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
            std::memcpy(value, &s->primingFrames, 4);
            break;
        case FourCC("tail"):
            std::memcpy(value, &s->remainderFrames, 4);
            break;
        default:
            break;
    }
    if (r == noErr && sizeUsed) *sizeUsed = i.size;
    return r;
}

ComponentResult SetComponentProperty(S* s, ComponentPropertyClass propClass, ComponentPropertyID id,
                                     ByteCount size, const void* value) {
    Info i;
    if (propClass != kQueueClass || QueueInfo(s, id, &i) != noErr)
        return VYSetComponentProperty(s->baseMedia, propClass, id, size, value);
    if (!value) return kErrParam;
    if (size < i.size) return kErrPropertySizeMismatch;
    if (!(i.flags & kSetNow)) return kErrPropertyReadOnly;
    switch (id) {
        case FourCC("inpc"):
            return QueueInputDone(s);
        case FourCC("decc"):
            return QueueDecodeDone(s);
        case FourCC("pktd"):
            s->variableBitRate = *static_cast<const UInt8*>(value) ? 1 : 0;
            return noErr;
        case FourCC("prim"):
        case FourCC("tail"): {
            UInt32 v = 0;
            std::memcpy(&v, value, 4);
            UInt32& field = id == FourCC("prim") ? s->primingFrames : s->remainderFrames;
            if (field == 0) field = v;  // written once by the preparation
            return noErr;
        }
        default:
            return kErrPropertyReadOnly;
    }
}

}  // namespace sound3
