// The music media handler's component: its selector table, registration, lifecycle, and the media
// calls that change volume, balance, activity and the edits, each restarting the scheduling.
#include "music/mediahandler/music_media.h"

#include <cstring>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/bedrock/string_numbers.h"

namespace musicmedia {
namespace {

// Ten seconds of media time scaled by the 16.16 rate: at a time scale of 600, rate 0x10000 gives
// 6000 and 0x8000 gives 3000. A negative rate gives a negative distance.
Fixed LookAhead(G* g, Fixed rate) { return FixMul(g->mediaTimeScale * 10, rate); }

// Builds the instance in steps (globals, mutex, base handler), and a failed step releases what the
// earlier ones made before returning its error.
VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->lock = VYMLCreateMutex();
    if (!g->lock) {
        DisposeComponentGlobals(g, self);
        return kErrMemFull;
    }
    g->base = OpenDefaultComponent(kMediaHandlerComponentType, kGenericMediaHandlerSubType);
    if (!g->base) {
        VYMLDestroyMutex(g->lock);
        DisposeComponentGlobals(g, self);
        return kErrNoBaseHandler;
    }
    g->balance = 0;
    // The base must know its target before capabilities are set, so that calls it makes on its
    // target come to this instance.
    ComponentSetTarget(g->base, self);
    // The cast keeps the low 16 bits and sign-extends them, so a status such as 0x8000F7DD would
    // come back as -2083.
    return static_cast<int16_t>(MediaSetHandlerCapabilities(g->target, kMusicMediaCapabilities, kMusicMediaCapabilities));
}

// Accepts null globals. Playback stops first, while the players, tunes and table it uses still
// exist; the mutex goes only after the table it guards has been emptied.
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    StopPlaying(g);
    if (g->base) CloseComponent(g->base);
    g->base = nullptr;
    // Cached tunes are released through the handle table, so this loop has to run before the one
    // that disposes of the table's handles.
    for (CachedSample& c : g->cache) {
        if (c.tune) ReleaseHandle(g, c.tune);
        c = CachedSample{};
    }
    for (TableEntry& e : g->table) {
        DisposeHandle(e.handle);
        e = TableEntry{};
    }
    music::DisposeEditPieceListAt(&g->pieces);
    for (TuneSlot& slot : g->slots)
        DisposeSlot(slot);
    g->slots.clear();
    DisposeHandle(g->localization);
    VYMLDestroyMutex(g->lock);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->target, target); }
VYStatus Version(G*) { return static_cast<VYStatus>(kMusicMediaHandlerVersion); }

// Reads its fields from a big-endian record by offset, whatever the host's byte order. The media
// time scale has to be stored before the look-ahead is computed, and the track before its piece
// list is made.
VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->movieTimeScale = static_cast<VYTimeScale>(LoadBE32(record + kMCMovieTimeScale));
    g->mediaTimeScale = static_cast<VYTimeScale>(LoadBE32(record + kMCMediaTimeScale));
    g->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    g->lookAhead = LookAhead(g, static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate)));
    // A second Initialize replaces the earlier list instead of leaking it. The new list is only
    // marked dirty here; Preroll builds it.
    music::DisposeEditPieceListAt(&g->pieces);
    g->pieces = music::NewEditPieceList(g->track);
    if (!g->pieces) return kErrMemFull;
    g->piecesDirty = 1;
    g->active = 1;
    const VYStatus caps = MediaSetHandlerCapabilities(g->target, kMusicMediaCapabilities, kMusicMediaCapabilities);
    if (caps < 0) return caps;
    const int16_t v = static_cast<int16_t>(LoadBE16(record + kMCVolume));
    // Widens an 8.8 volume to 16.16: 0x0100 becomes 0x00010000. Going through uint16_t keeps sign
    // extension out of the upper bits.
    g->volume = static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 8);
    const VYStatus err = SetTheTuneVolume(g);
    if (err == kErrNone) g->headersDirty = 1;
    return err;
}

// Restarts scheduling from the new time. The result is that of the stop alone; if stopping fails,
// nothing is queued again.
VYStatus TimeChanged(G* g, TimeValue) {
    const VYStatus err = StopPlaying(g);
    if (err == kErrNone) PlayIfNecessary(g);
    return err;
}

VYStatus RateChanged(G* g, Fixed rate) {
    g->lookAhead = LookAhead(g, rate);
    // Stops only when the old direction ends: 1.0 to 0 or to -1.0 stops, 1.0 to 2.0 does not, and
    // neither does starting from 0. The test needs the old rate, so g->rate is stored after it.
    if ((g->rate > 0 && rate <= 0) || (g->rate < 0 && rate >= 0)) StopPlaying(g);
    g->rate = rate;
    return PlayIfNecessary(g);
}

// Prerolls at rate 1.0 first, because the slots are checked and read only once they are up to
// date. The index is 1-based, and a slot may hold a null player.
VYStatus GetIndexedTunePlayer(G* g, SInt32 index, ComponentInstance* player) {
    if (VYStatus err = MediaPreRoll(g->target, 0, 0x10000)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    if (player) *player = g->slots[static_cast<size_t>(index - 1)].player;
    return kErrNone;
}

// The result carries either an error or the count. Index 0 asks the player for its number of
// parts; a slot without a player counts as 0.
VYStatus GetPartCount(G* g, SInt32 index) {
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    ComponentInstance player = g->slots[static_cast<size_t>(index - 1)].player;
    return player ? TuneGetIndexedNoteChannel(player, 0, nullptr) : 0;
}

// Activating stops and requeues. Deactivating does not stop here, but the volume is reapplied in
// both cases, after g->active has changed.
VYStatus SetActive(G* g, Boolean active) {
    MediaSetActive(g->base, active);
    g->active = active ? 1 : 0;
    if (active && StopPlaying(g) == kErrNone) PlayIfNecessary(g);
    SetTheTuneVolume(g);
    return kErrNone;
}

// A stored lastError comes back as the function result and leaves *status untouched. Otherwise the
// result is kErrNone and the finding goes into *status.
VYStatus GGetStatus(G* g, VYStatus* status) {
    if (g->lastError) return g->lastError;
    VYStatus s = kErrNone;
    ComponentInstance na = OpenDefaultComponent(FourCC("nota"), 0);
    if (!na) {
        g->deviceCount = 0;
    } else {
        const VYStatus seed = NAGetStatusBlock(na, nullptr);
        // Only the upper 16 bits of the seed decide whether devices are counted again: going from
        // 0x00020001 to 0x00020005 keeps the count, 0x00030000 refreshes it.
        if (seed != 0 && ((seed >> 16) & 0xFFFF) != ((g->statusSeed >> 16) & 0xFFFF)) {
            g->deviceCount = NAGetRegisteredMusicDevice(na, 0, nullptr, nullptr, nullptr, nullptr);
            g->statusSeed = seed;
        }
        CloseComponent(na);
        // A zero seed reports no error without looking at deviceCount.
        if (seed == 0) {
            if (status) *status = kErrNone;
            return kErrNone;
        }
    }
    s = g->deviceCount > 0 ? kErrNone : kErrNoMusicDevice;
    if (status) *status = s;
    return kErrNone;
}

// An edit can change both the timing and the descriptions, so pieces and headers are both marked
// stale, after the stop and before anything is queued again.
VYStatus TrackEdited(G* g) {
    const VYStatus err = StopPlaying(g);
    if (err == kErrNone) {
        g->piecesDirty = 1;
        music::InvalidateEditPieces(g->pieces);
        g->headersDirty = 1;
        PlayIfNecessary(g);
    }
    return err;
}

VYStatus GSetVolume(G* g, SInt16 volume) {
    const uint32_t v = static_cast<uint16_t>(volume);
    // Widens to 16.16 and repeats the low byte beneath itself: 0x0180 becomes 0x018080, while
    // 0x0100 stays exactly 1.0.
    g->volume = static_cast<Fixed>(v << 8 | (v & 0xFF));
    return SetTheTuneVolume(g);
}

// Accepts -128 to 128 inclusive. The base handler is given the value before the checks; a value
// equal to the stored one returns without touching the players.
VYStatus SetSoundBalance(G* g, SInt16 balance) {
    MediaSetSoundBalance(g->base, balance);
    if (balance < -128 || balance > 128) return kErrParam;
    if (balance == g->balance) return kErrNone;
    g->balance = balance;
    VYStatus result = kErrNone;
    for (TuneSlot& slot : g->slots)
        if (slot.player) result = TuneSetBalance(slot.player, balance);
    return result;
}

// Hands a copy of the localization data to the players until one keeps it.
void HandOnLocalization(G* g) {
    if (!g->localization) return;
    Handle copy = nullptr;
    for (TuneSlot& slot : g->slots) {
        if (!slot.player) continue;
        // A copy is made only when none is in hand. With three players, if the first refuses copy
        // A and the second keeps it, the third is offered a new copy B. A failed allocation ends
        // the round quietly.
        if (!copy && VYrHandToHand(g->localization, &copy) != kErrNone) {
            copy = nullptr;
            break;
        }
        // Success means the player now owns the copy, so it is forgotten here; one still held
        // after the loop was refused and is disposed of.
        if (TuneSetSoundLocalization(slot.player, copy) == kErrNone) copy = nullptr;
    }
    DisposeHandle(copy);
}

// The dirty flag is cleared only after a successful build, so a failed one is tried again next
// time. Headers are cleaned before volume and localization, which act on the players in the slots.
VYStatus Preroll(G* g, TimeValue, Fixed) {
    if (g->piecesDirty) {
        if (VYStatus err = music::BuildEditPieces(g->pieces)) return err;
        g->piecesDirty = 0;
    }
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (VYStatus err = SetTheTuneVolume(g)) return err;
    HandOnLocalization(g);
    return kErrNone;
}

VYStatus SampleDescriptionChanged(G* g, SInt32) {
    // While fixDepth is nonzero the notification is ignored, so a description change made during
    // that time neither stops playback nor marks the headers dirty again.
    if (g->fixDepth) return kErrNone;
    const VYStatus err = StopPlaying(g);
    if (err == kErrNone) {
        g->headersDirty = 1;
        PlayIfNecessary(g);
    }
    return err;
}

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (characteristic == FourCC("ears")) {
        if (has) *has = true;
        return kErrNone;
    }
    return MediaHasCharacteristic(g->base, characteristic, has);
}

// The requested language does not select a name: string 2 is returned regardless. String 1 holds
// the language number as text and is fetched only when a language is requested or asked for.
VYStatus GetName(G* g, StringPtr name, SInt32 requested, SInt32* actualLanguage) {
    if (requested || actualLanguage) {
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language, kMusicMediaStringListID, 1)) return err;
        SInt32 number = 0;
        StringToNum(language, &number);
        if (actualLanguage) *actualLanguage = number;
    }
    return GetComponentIndString(g->self, name, kMusicMediaStringListID, 2);
}

// Unlike TrackEdited, this leaves the headers alone, since a new segment changes which pieces play
// but not the sample descriptions.
VYStatus GSetActiveSegment(G* g, TimeValue, TimeValue) {
    const VYStatus err = StopPlaying(g);
    if (err == kErrNone) {
        g->piecesDirty = 1;
        music::InvalidateEditPieces(g->pieces);
        PlayIfNecessary(g);
    }
    return err;
}

// Takes ownership of the handle, which Close later disposes of. Passing the handle already held
// keeps it alive and hands out copies again; null drops the stored data without telling the
// players.
VYStatus SetSoundLocalizationData(G* g, Handle data) {
    if (data != g->localization) {
        DisposeHandle(g->localization);
        g->localization = data;
    }
    HandOnLocalization(g);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kMusicSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx: the movie toolbox's notifications
    ROW(MediaTimeChanged, TimeChanged),
    ROW(MediaRateChanged, RateChanged),
    // 0x1xx: the music media calls
    ROW(MusicMediaGetIndexedTunePlayer, GetIndexedTunePlayer),
    ROW(MusicMediaGetPartCount, GetPartCount),
    ROW(MusicMediaSetPartMix, SetPartMix),
    ROW(MusicMediaGetPartMix, GetPartMix),
    ROW(MusicMediaSetPartInstrument, SetPartInstrument),
    ROW(MusicMediaGetPartInstrument, GetPartInstrument),
    // 0x5xx: the derived-handler protocol
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaGGetStatus, GGetStatus),
    ROW(MediaTrackEdited, TrackEdited),
    ROW(MediaGSetVolume, GSetVolume),
    ROW(MediaSetSoundBalance, SetSoundBalance),
    ROW(MediaPreroll, Preroll),
    ROW(MediaSampleDescriptionChanged, SampleDescriptionChanged),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaGetName, GetName),
    ROW(MediaGSetActiveSegment, GSetActiveSegment),
    ROW(MediaSetSoundLocalizationData, SetSoundLocalizationData),
};
// clang-format on

constexpr SelectorRange kMusicRanges[] = {{0x0a}, {0x07}, {0x00}, {0x00}, {0x00}, {0x32}};
constexpr SelectorTable kMusicTable{kMusicSelectors, 6, kMusicRanges};

// Order matters: GetName reads these by 1-based index, "0" as the language number and "Music" as
// the name.
constexpr const char* kMusicStrings[] = {"0", "Music"};
constexpr ComponentStringListSpec kMusicStringLists[] = {{kMusicMediaStringListID, kMusicStrings}};

}  // namespace
}  // namespace musicmedia

// Initialized at compile time, so it is ready before any dynamic initializer runs.
constinit const ComponentRegistration kMusicMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, musicmedia::kMusicMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = MusicMHComponentDispatch,
    .name = "Music Media Handler",
    .info = "Plays music tracks through tune players",
    .version = musicmedia::kMusicMediaHandlerVersion,
    .stringLists = musicmedia::kMusicStringLists,
    .sourceFolder = "music/mediahandler",
};

// The table and the member holding the base handler are template arguments; the dispatcher reads
// the base from the instance's own globals.
VYStatus MusicMHComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<musicmedia::kMusicTable, &musicmedia::MusicMediaInstance::base>(params, storage);
}
