// Movie track actions (0x2C00-0x2C02, the child movie's data references and loads) and music
// actions (0x1400-0x1401, notes and controller changes queued on the track's tune player); the 3-D
// named-object codes are accepted and ignored by the engine's ignored band.
#include <cstring>
#include <map>
#include <memory>

#include "controller/wired/actions/media_track_actions.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kMovieSubType = FourCC("moov");
constexpr OSType kMusicSubType = FourCC("musi");
constexpr OSType kURLDataRef = FourCC("url ");
constexpr UInt32 kTuneQueueFlags = 0x40;

// The tune buffers of one controller: a note of five words, a controller change of four, stored
// as tune events are (big-endian words). The tune player may read a queued tune after the call
// returns, so they live as long as the controller.
struct TuneBuffers {
    UInt8 note[20];
    UInt8 controller[16];
};
// Keyed by controller address: performMusicAction adds an entry on first use, and
// WiredMediaTrackActionsClosing drops it.
std::map<const StdPlayerInstance*, std::unique_ptr<TuneBuffers>>& Buffers() {
    static std::map<const StdPlayerInstance*, std::unique_ptr<TuneBuffers>> m;
    return m;
}

// Passes no flags, bounds or current value, so parameters arrive as given and callers check ranges
// themselves.
VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, void* out) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, 0, nullptr, nullptr, nullptr, out, false);
}

// Disposes on scope exit, which covers the early error returns. Do not copy one, since both copies
// would dispose the same handle.
struct OwnedHandle {
    Handle h = nullptr;
    ~OwnedHandle() { DisposeHandle(h); }
};

VYStatus FetchText(const WiredFamilyCall& call, SInt32 index, OwnedHandle* out) {
    return WiredFetchTextParameter(call, index, &out->h);
}

}  // namespace

// Every failure on the way, from a null track to a handler of another subtype, gives the same
// null, which callers turn into one mismatch error.
ComponentInstance WiredMediaHandlerOfKind(Track track, OSType subType) {
    Media media = track ? GetTrackMedia(track) : nullptr;
    if (!media) return nullptr;
    ComponentInstance mh = GetMediaHandler(media);
    ComponentDescription d{};
    if (!mh || GetComponentInfo(mh, &d, nullptr, nullptr, nullptr) != kErrNone || d.componentSubType != subType)
        return nullptr;
    return mh;
}

VYStatus WiredFetchTextParameter(const WiredFamilyCall& call, SInt32 index, Handle* out) {
    *out = NewHandle(0);
    if (!*out) return kErrMemFull;
    if (VYStatus err = Fetch(call, index, kWiredTypeText, out)) return err;
    const Size n = GetHandleSize(*out);
    // Adds a terminator unless the text already ends in one: three bytes "abc" grow to four, and
    // empty text becomes a single zero byte.
    if (n == 0 || (**out)[n - 1] != 0) {
        SetHandleSize(*out, n + 1);
        // SetHandleSize reports failure through MemError, so this check must come before the write
        // past the old end. The write goes through *out again because resizing may move the block.
        if (VYStatus err = MemError()) return err;
        (**out)[n] = 0;
    }
    return kErrNone;
}

VYStatus performMovieTrackAction(const WiredFamilyCall& call) {
    ComponentInstance mh = WiredMediaHandlerOfKind(call.track, kMovieSubType);
    if (!mh) return kErrMediaTypesDontMatch;
    switch (call.code) {
        // Sets the child's data reference without loading it; 0x2C01 is the separate step that
        // loads.
        case 0x2C00: {
            SInt32 id = 0;
            OwnedHandle url;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &id)) return err;
            if (VYStatus err = FetchText(call, 2, &url)) return err;
            return MovieMediaSetChildMovieDataReference(mh, id, kURLDataRef, url.h);
        }
        case 0x2C01: {
            SInt32 id = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &id)) return err;
            return MovieMediaLoadChildMovieFromDataReference(mh, id);
        }
        case 0x2C02: {
            SInt32 id = 0;
            OwnedHandle params;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &id)) return err;
            if (VYStatus err = FetchText(call, 2, &params)) return err;
            // The call takes a raw pointer into the block, so the handle is locked to keep it from
            // moving meanwhile.
            HLock(params.h);
            const VYStatus err = MovieMediaLoadChildMovieFromDataReferenceWithVYListParams(mh, id, *params.h);
            HUnlock(params.h);
            return err;
        }
        default:
            return kErrParam;
    }
}

VYStatus performMusicAction(const WiredFamilyCall& call) {
    ComponentInstance mh = WiredMediaHandlerOfKind(call.track, kMusicSubType);
    if (!mh) return kErrMediaTypesDontMatch;
    if (call.code != 0x1400 && call.code != 0x1401) return kErrParam;
    const bool note = call.code == 0x1400;
    // Indexed by parameter number, so p[0] stays unused.
    SInt32 p[7] = {};
    // A note takes six parameters, a controller change five, the last of them fetched in the
    // times-256 form.
    for (SInt32 i = 1; i <= (note ? 6 : 5); ++i)
        if (VYStatus err = Fetch(call, i, !note && i == 5 ? kWiredTypeTimes256 : kWiredTypeLong, &p[i])) return err;
    const SInt32 count = GetMediaSampleDescriptionCount(GetTrackMedia(call.track));
    // The index counts from 1 and is checked before the handler is asked for a player.
    if (p[1] < 1 || p[1] > count) return kErrParam;
    ComponentInstance player = nullptr;
    if (VYStatus err = MusicMediaGetIndexedTunePlayer(mh, p[1], &player)) return err;
    if (!player) return kErrNone;
    // One pair of buffers serves all later actions of this controller: a new note overwrites the
    // last note's words but leaves the controller change's words alone, and the reverse.
    auto& slot = Buffers()[call.r];
    if (!slot) slot = std::make_unique<TuneBuffers>();
    const auto u = [](SInt32 v) { return static_cast<UInt32>(v); };
    UInt8* buffer = note ? slot->note : slot->controller;
    if (note) {
        // With p[2] = 60 and p[4] = 100 the second word is 0x903C0064; with p[5] = 64 and p[6] =
        // 600 the third is 0x90000258. The values are not masked, so an oversized one spills into
        // its neighbours' bits.
        const UInt32 words[5] = {u(p[3]), 0x90000000u | (u(p[2]) << 16) | u(p[4]),
                                 0x80000000u | (u(p[5]) << 22) | u(p[6]), u(p[6]), 0x60000000u};
        for (int i = 0; i < 5; ++i) StoreBE32(buffer + 4 * i, words[i]);
    } else {
        // The mask keeps a negative fifth value out of the upper half: -256 goes in as 0xFF00.
        const UInt32 words[4] = {u(p[3]), 0xA0000000u | (u(p[2]) << 16) | (u(p[5]) & 0xFFFF), 0x80000000u | u(p[4]),
                                 0x60000000u};
        for (int i = 0; i < 4; ++i) StoreBE32(buffer + 4 * i, words[i]);
    }
    // The size must match the words stored above, five of four bytes or four. The queue call's own
    // result is not passed on.
    TuneQueueWithSize(player, buffer, note ? 20 : 16, 0x10000, 0, static_cast<SInt32>(0xFFFFFFFFu), kTuneQueueFlags,
                      nullptr, 0);
    return kErrNone;
}

// Call when the controller closes, once nothing queued still reads the buffers. Without it the
// entry would stay, and a new controller at the same address would inherit it. A controller with
// no entry is fine.
void WiredMediaTrackActionsClosing(StdPlayerInstance* r) {
    Buffers().erase(r);
}
