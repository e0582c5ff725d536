// libFuzzer target for the sprite handler's wired side from outside: the first byte chooses
//   0: the rest is an input map (a flattened atom container) given to a handler with two sprites, then
//      values fed to inputs 0 to 5 (a matrix, 16-bit words, an event type, a 'raw ' video frame) and
//      withdrawn again, then its queued events delivered;
//   1: the rest is a wired target container, resolved to a sprite (by name, ID or index) at its root;
//   2: the rest is text, set as a string variable and read back as a number and as text;
//   3: the rest is a component message parameter block: a track property read and set by its four-char
//      class and ID (8 bytes) with the value after it;
//   4: the rest is a component message: its class and ID (8 bytes), then parameters, each a name, a type
//      (4 bytes each), a size byte and that many bytes; sent to the track through its message selector,
//      and again to the object token the track answers, if any.
// Every buffer handed over holds at least the largest value the calls may read (a 36-byte matrix, a 48-byte
// frame). Statuses only; ASan checks that nothing is read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_messages.h"
#include "host/components/component_properties.h"
#include "host/components/object_tokens.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace {

struct Fixture {
    Movie movie = nullptr;
    ComponentInstance handler = nullptr;
    ImageDescriptionHandle frame = nullptr;
};

void Ignore(void*, Track, SInt32, const SpriteEventRecord*) {}

Fixture& Shared() {
    static Fixture f = [] {
        Fixture x;
        VistrelInitialize();
        x.movie = NewMovie(0);
        Track t = NewMovieTrack(x.movie, 64 << 16, 48 << 16, 0);
        Media m = NewTrackMedia(t, kSpriteMediaSubType, 600, nullptr, 0);
        x.handler = GetMediaHandler(m);
        MediaSetActionsCallback(x.handler, reinterpret_cast<void*>(&Ignore), nullptr);
        ImageDescriptionFields fields{};
        fields.cType = FourCC("raw ");
        fields.width = fields.height = 4;
        fields.hRes = fields.vRes = 72 << 16;
        fields.dataSize = 48;
        fields.frameCount = 1;
        fields.depth = 24;
        fields.clutID = -1;
        NewImageDescription(fields, &x.frame);
        return x;
    }();
    return f;
}

void InputMap(Fixture& f, const uint8_t* data, size_t size) {
    VYAtomContainer map = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &map) != kErrNone) return;
    if (VYValidateAtomContainer(map) == kErrNone) {
        ComponentInstance h = f.handler;
        MediaSetTrackInputMapReference(h, map);
        alignas(8) UInt8 value[64] = {};
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        std::memcpy(value, &m, sizeof m);
        const OSType event = FourCC("evnt");
        for (SInt32 input = 0; input <= 5; ++input) {
            const SInt32 seed = input;
            MediaSetNonPrimarySourceData(h, input, seed, reinterpret_cast<Handle>(f.frame), value, 48, nullptr,
                                         nullptr, 0);
            std::memcpy(value + 40, &event, 4);
        }
        for (SInt32 input = 5; input >= 0; --input)
            MediaSetNonPrimarySourceData(h, input, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
        MediaDoIdleActions(h);
        MediaSetTrackInputMapReference(h, nullptr);
    }
    VYDisposeAtomContainer(map);
}

void Target(Fixture& f, const uint8_t* data, size_t size) {
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return;
    if (VYValidateAtomContainer(c) == kErrNone) {
        RefConType r = 0;
        MediaResolveTargetRefCon(f.handler, c, kParentAtomIsContainer, &r);
    }
    VYDisposeAtomContainer(c);
}

void Variable(Fixture& f, const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    SpriteMediaSetActionVariableToString(f.handler, 1, text.c_str());
    float value = 0;
    SpriteMediaGetActionVariable(f.handler, 1, &value);
    SpriteMediaSetActionVariable(f.handler, 2, &value);
    for (SInt32 id : {1, 2}) {
        Handle h = nullptr;
        if (SpriteMediaGetActionVariableAsString(f.handler, id, &h) == kErrNone) DisposeHandle(h);
    }
}

void Property(Fixture& f, const uint8_t* data, size_t size) {
    if (size < 8) return;
    const OSType cls = LoadBE32(data), id = LoadBE32(data + 4);
    data += 8;
    size -= 8;
    alignas(8) UInt8 value[64] = {};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(value, data, n);
    ComponentValueType type = 0;
    ByteCount want = 0;
    UInt32 flags = 0;
    VYGetComponentPropertyInfo(f.handler, cls, id, &type, &want, &flags);
    alignas(8) UInt8 out[64] = {};
    ByteCount used = 0;
    if (VYGetComponentProperty(f.handler, cls, id, sizeof out, out, &used) == kErrNone && (flags & 0x40)) {
        BKTypeRef object = nullptr;
        std::memcpy(&object, out, sizeof object);
        BKRelease(object);
    }
    VYSetComponentProperty(f.handler, cls, id, n, value);
}

// A result that is a Bedrock object is the caller's to release.
void ReleaseResult(VYComponentMessage& m) {
    for (OSType type : {FourCC("bkdr"), FourCC("bkdt")}) {
        BKTypeRef object = nullptr;
        if (GetNamedComponentMessageParameter(&m, FourCC("rslt"), type, sizeof object, &object) == kErrNone)
            BKRelease(object);
    }
}

void Message(Fixture& f, const uint8_t* data, size_t size) {
    if (size < 8) return;
    // Room for every value the message may carry and the largest result (a 256-byte name).
    alignas(8) UInt8 storage[8 * 256 + 512];
    VYComponentMessage m;
    VYInitComponentMessageWithStorage(&m, LoadBE32(data), LoadBE32(data + 4), storage, sizeof storage);
    size_t at = 8;
    while (size - at >= 9) {
        const OSType name = LoadBE32(data + at), type = LoadBE32(data + at + 4);
        const size_t n = data[at + 8];
        at += 9;
        if (n > size - at) break;
        if (n > 0) SetNamedComponentMessageParameter(&m, name, type, static_cast<UInt32>(n), data + at);
        at += n;
    }
    VYDispatchComponentMessage(f.handler, &m, sizeof m);
    ReleaseResult(m);
    SInt32 token = 0;
    if (GetNamedComponentMessageParameter(&m, FourCC("rslt"), FourCC("mobj"), 4, &token) == kErrNone) {
        VYDispatchObjectTokenMessage(token, &m);
        ReleaseResult(m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = Shared();
    const uint8_t mode = data[0];
    switch (mode) {
        case 0: InputMap(f, data + 1, size - 1); break;
        case 1: Target(f, data + 1, size - 1); break;
        case 2: Variable(f, data + 1, size - 1); break;
        case 3: Property(f, data + 1, size - 1); break;
        case 4: Message(f, data + 1, size - 1); break;
        default: break;
    }
    return 0;
}
