// Sprite track actions 0x1C00-0x1C0F: a sprite track as a whole, through the sprite media
// handler's calls: its action variables (numbers and text), sprites and images made and disposed
// at run time, and its hit-test mode.
#include <cstring>

#include "controller/wired/actions/sprite_actions.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"

namespace {

// Each action passes through one entry point, which checks that the track has a sprite media
// handler and bundles that handler with the call for the helpers. A case then fetches its
// parameters by position, and the first fetch that fails ends the action with that error. Text
// travels in memory handles held by a small owner that releases them on every return. Before text
// reaches the handler it is given a closing zero, because the set call takes a bare pointer and no
// length.
constexpr OSType kSpriteSubType = FourCC("sprt");
constexpr OSType kURLDataRef = FourCC("url ");
constexpr SInt32 kTrackItself = static_cast<SInt32>(FourCC("Trck"));
constexpr SInt32 kTrackHitTestMode = 108;
// The run-time sprite description as the handler takes it (stored form, big-endian).
constexpr size_t kRuntimeSpriteDescSize = 64;

// Holds a reference to the caller's record, so it must not outlive the action. The handler
// instance is borrowed from the track's media and is not closed here.
struct Call {
    const WiredFamilyCall& call;
    ComponentInstance mh;
};

// Passes no flags, limits or current value, so these actions take their parameters without the
// relative, wrap or toggle forms. The type code must match the variable behind out, which the
// compiler cannot check through a void pointer.
VYStatus Fetch(const Call& c, SInt32 index, SInt32 type, void* out) {
    return fetchParameterAs(c.call.r, c.call.container, c.call.action, index, type, 0, nullptr, nullptr, nullptr, out,
                            false);
}

// Pass it by pointer: a copy would dispose the same handle a second time when it goes out of
// scope.
struct OwnedHandle {
    Handle h = nullptr;
    ~OwnedHandle() { DisposeHandle(h); }
};

// A one-byte zeroed handle: empty text.
VYStatus EmptyText(OwnedHandle* out) {
    // The old handle goes first, so a zero-length one left by a failed read is not leaked. The
    // field is overwritten even when the allocation fails, so the destructor does not meet the
    // disposed handle again.
    DisposeHandle(out->h);
    out->h = NewHandleClear(1);
    return out->h ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus SetText(const Call& c, SInt32 id, Handle text) {
    // The setter gets the dereferenced block, which could move while the call runs unless the
    // handle is locked. The text must already end in a zero.
    HLock(text);
    const VYStatus err = SpriteMediaSetActionVariableToString(c.mh, id, *text);
    HUnlock(text);
    return err;
}

// All seven parameters are fetched before the handler is called, so a missing one leaves the
// track's sprites as they were.
VYStatus NewSpriteFromParameters(const Call& c) {
    SInt32 id = 0, actionSprite = 0;
    SInt16 image = 0, visible = 0, layer = 0;
    MatrixRecord m{};
    WiredGraphicsMode mode{};
    if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &id)) return err;
    if (VYStatus err = Fetch(c, 2, kWiredTypeShort, &image)) return err;
    if (VYStatus err = Fetch(c, 3, kWiredTypeMatrix, &m)) return err;
    if (VYStatus err = Fetch(c, 4, kWiredTypeShort, &visible)) return err;
    if (VYStatus err = Fetch(c, 5, kWiredTypeShort, &layer)) return err;
    if (VYStatus err = Fetch(c, 6, kWiredTypeGraphicsMode, &mode)) return err;
    if (VYStatus err = Fetch(c, 7, kWiredTypeLong, &actionSprite)) return err;
    // Cleared first because bytes 0 to 3 are not filled below and go to the handler as zero.
    uint8_t d[kRuntimeSpriteDescSize] = {};
    StoreBE32(d + 4, static_cast<uint32_t>(id));
    StoreBE16(d + 8, static_cast<uint16_t>(image));
    // The nine matrix values go row by row from byte 10 and end at byte 45, right before the
    // visible field. For i = 5 the value is matrix[1][2] and its place is 10 + 20 = 30.
    for (int i = 0; i < 9; ++i) StoreBE32(d + 10 + 4 * i, static_cast<uint32_t>(m.matrix[i / 3][i % 3]));
    StoreBE16(d + 46, static_cast<uint16_t>(visible));
    StoreBE16(d + 48, static_cast<uint16_t>(layer));
    StoreBE32(d + 50, static_cast<uint32_t>(mode.mode));
    StoreBE16(d + 54, mode.red);
    StoreBE16(d + 56, mode.green);
    StoreBE16(d + 58, mode.blue);
    // These four bytes start at 60 and end the 64-byte record. Changing the width of an earlier
    // field would shift every offset after it.
    StoreBE32(d + 60, static_cast<uint32_t>(actionSprite));
    // The handler wants a place for its result; the value is dropped, since the action gives
    // nothing back.
    SInt32 made = 0;
    return SpriteMediaNewSprite(c.mh, d, &made);
}

// Both texts are read in full before the destination is written, so dest may be the same variable
// as a or b.
VYStatus Concatenate(const Call& c) {
    SInt32 a = 0, b = 0, dest = 0;
    if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &a)) return err;
    if (VYStatus err = Fetch(c, 2, kWiredTypeLong, &b)) return err;
    if (VYStatus err = Fetch(c, 3, kWiredTypeLong, &dest)) return err;
    OwnedHandle first, second;
    // A variable whose text cannot be read gives empty text.
    if (SpriteMediaGetActionVariableAsString(c.mh, a, &first.h) != kErrNone || !first.h || !GetHandleSize(first.h))
        if (VYStatus err = EmptyText(&first)) return err;
    // An empty handle is treated like a failed read, so the code below has at least one byte to
    // work on.
    if (SpriteMediaGetActionVariableAsString(c.mh, b, &second.h) != kErrNone || !second.h || !GetHandleSize(second.h))
        if (VYStatus err = EmptyText(&second)) return err;
    // The first text without its zero, then the second with its own (a handle without one gets one).
    const size_t firstLength = strnlen(*first.h, static_cast<size_t>(GetHandleSize(first.h)));
    // Dropping the zero here is what lets the second text follow directly. With "ab" and "cd",
    // each stored with its zero, the first shrinks to 2 bytes, the second stays at 3, and the
    // joined handle holds the 5 bytes of "abcd" and its zero.
    SetHandleSize(first.h, static_cast<Size>(firstLength));
    if (VYStatus err = MemError()) return err;
    // The length is bounded by the handle's size, so text stored without a zero is not read past
    // its end.
    const size_t secondLength = strnlen(*second.h, static_cast<size_t>(GetHandleSize(second.h)));
    SetHandleSize(second.h, static_cast<Size>(secondLength + 1));
    if (VYStatus err = MemError()) return err;
    (*second.h)[secondLength] = 0;
    // Appends the second handle's bytes to the first; the second is unchanged and is released by
    // its owner.
    if (VYStatus err = HandAndHand(second.h, first.h)) return err;
    // The handler's result is not passed on: a destination that cannot be set still counts as a
    // completed action.
    SetText(c, dest, first.h);
    return kErrNone;
}

// The URL of the movie's anchor ('url ' as it is, another kind as its data handler gives it as
// one); empty when there is none.
void MovieURL(Movie movie, OwnedHandle* out) {
    // out must come in empty, because its handle is assigned at the end without releasing an
    // earlier one.
    Handle ref = nullptr;
    OSType type = 0;
    if (!movie || GetMovieAnchorDataRef(movie, &ref, &type) != kErrNone || !ref) return;
    if (type != kURLDataRef) {
        // Stays null when no handler can be found or opened or the conversion fails, and the
        // caller then treats the movie as having no URL.
        Handle asURL = nullptr;
        Component comp = GetDataHandler(ref, type, kDataHCanRead);
        ComponentInstance dh = nullptr;
        if (comp && OpenAComponent(comp, &dh) == kErrNone && dh) {
            if (DataHSetDataRef(dh, ref) != kErrNone || DataHGetDataRefAsType(dh, kURLDataRef, &asURL) != kErrNone)
                asURL = nullptr;
            // The handler is needed just for the conversion, so it is closed whether or not that
            // worked.
            CloseComponent(dh);
        }
        // The original reference is released here in every case; from now on ref is the converted
        // one or null.
        DisposeHandle(ref);
        ref = asURL;
    }
    out->h = ref;
}

VYStatus MovieURLToVariable(const Call& c, bool folder) {
    StdPlayerInstance* r = c.call.r;
    SInt32 id = 0;
    if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &id)) return err;
    // The acting controller's own movie is the default, used when the second parameter is absent
    // or cannot be read.
    Movie movie = r->movie;
    VYAtomContainer target = nullptr;
    if (Fetch(c, 2, kWiredTypeContainer, &target) == kErrNone && target) {
        // The target may be wrapped in a target atom or lie directly in the container; without the
        // atom the search starts at the container's root.
        const VYAtom t = VYFindChildByIndex(target, kParentAtomIsContainer, kWiredTargetAtom, 1, nullptr);
        movie = resolveMovieTarget(r, r->movie, target, 0, t ? t : kParentAtomIsContainer, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        // The fetched container belongs to this method, and it must stay alive until the target
        // has been resolved from it.
        VYDisposeAtomContainer(target);
    }
    OwnedHandle url;
    MovieURL(movie, &url);
    if (url.h) {
        const size_t n = strnlen(*url.h, static_cast<size_t>(GetHandleSize(url.h)));
        // Cuts the handle to the text and one byte for its zero, and grows it by one when the data
        // has no zero.
        SetHandleSize(url.h, static_cast<Size>(n + 1));
        if (VYStatus err = MemError()) return err;
        (*url.h)[n] = 0;
        if (folder) {
            // Up to the last "/"; a URL without one stays whole.
            for (size_t i = n; i-- > 0;)
                if ((*url.h)[i] == '/') {
                    (*url.h)[i] = 0;
                    // The slash itself becomes the closing zero. In "a/b/c.mov" the last slash is
                    // at index 3, so the handle shrinks to 4 bytes and holds "a/b".
                    SetHandleSize(url.h, static_cast<Size>(i + 1));
                    break;
                }
        }
    } else if (VYStatus err = EmptyText(&url)) {
        return err;
    }
    SetText(c, id, url.h);
    return kErrNone;
}

}  // namespace

VYStatus performSpriteTrackAction(const WiredFamilyCall& call) {
    // Each step depends on the one before, and a null anywhere ends in the media type error. The
    // subtype test matters because the calls below are meant for a sprite media handler alone.
    Media media = call.track ? GetTrackMedia(call.track) : nullptr;
    ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
    ComponentDescription d{};
    if (!mh || GetComponentInfo(mh, &d, nullptr, nullptr, nullptr) != kErrNone || d.componentSubType != kSpriteSubType)
        return kErrMediaTypesDontMatch;
    const Call c{call, mh};
    switch (call.code) {
        case 0x1C00: {
            SInt32 id = 0;
            float v = 0;
            if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &id)) return err;
            if (VYStatus err = Fetch(c, 2, kWiredTypeFloat, &v)) return err;
            // The handler takes the address of the number, not the number itself.
            return SpriteMediaSetActionVariable(mh, id, &v);
        }
        case 0x1C01:
            return NewSpriteFromParameters(c);
        case 0x1C02: {
            SInt32 id = 0;
            if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &id)) return err;
            return SpriteMediaDisposeSprite(mh, id);
        }
        case 0x1C03: {
            OwnedHandle text;
            // The fetch gets the address of an existing handle, so an empty one is made first;
            // whatever handle stands there afterwards is released by the owner.
            text.h = NewHandle(0);
            if (!text.h) return MemErrorOr(kErrMemFull);
            SInt32 id = 0;
            if (VYStatus err = Fetch(c, 1, kWiredTypeLong, &id)) return err;
            if (VYStatus err = Fetch(c, 2, kWiredTypeText, &text.h)) return err;
            const Size n = GetHandleSize(text.h);
            // The size test must come first, since index n - 1 does not exist for empty data.
            // Three bytes "abc" grow to four with a zero at index 3; text that already ends in a
            // zero is left alone.
            if (n == 0 || (*text.h)[n - 1] != 0) {
                SetHandleSize(text.h, n + 1);
                if (VYStatus err = MemError()) return err;
                (*text.h)[n] = 0;
            }
            return SetText(c, id, text.h);
        }
        case 0x1C04:
            return Concatenate(c);
        case 0x1C05:
        case 0x1C06:
            // The two codes differ in one thing: 0x1C06 cuts the URL back to its folder.
            return MovieURLToVariable(c, call.code == 0x1C06);
        case 0x1C0D: {
            SInt16 mode = 0;
            if (VYStatus err = Fetch(c, 1, kWiredTypeShort, &mode)) return err;
            // The mode travels in the pointer argument itself, so there is no variable to keep
            // alive. The reserved ID addresses the track instead of one of its sprites.
            SpriteMediaSetSpriteProperty(mh, kTrackItself, kTrackHitTestMode,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(mode)));
            return kErrNone;
        }
        case 0x1C0E: {
            OwnedHandle url;
            url.h = NewHandle(0);
            if (!url.h) return MemErrorOr(kErrMemFull);
            if (VYStatus err = Fetch(c, 1, kWiredTypeText, &url.h)) return err;
            SInt32 wanted = 0;
            // The second parameter is optional: when it cannot be read, the action goes on with 0
            // instead of failing.
            if (Fetch(c, 2, kWiredTypeLong, &wanted) != kErrNone) wanted = 0;
            return SpriteMediaNewImage(mh, url.h, kURLDataRef, wanted);
        }
        case 0x1C0F: {
            SInt16 index = 0;
            if (VYStatus err = Fetch(c, 1, kWiredTypeShort, &index)) return err;
            return SpriteMediaDisposeImage(mh, index);
        }
        default:
            return kErrParam;
    }
}
