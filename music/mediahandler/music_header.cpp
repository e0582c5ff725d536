// The music media handler's tune headers: cleaning each sample description into a header its tune
// player can take, sending the volume, and the part calls that read and change parts' mixes and
// instruments in the handler's copies of the headers.
#include <algorithm>
#include <climits>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "music/common/event_walker.h"
#include "music/common/instrument_convert.h"
#include "music/common/music_events.h"
#include "music/mediahandler/music_media.h"

namespace musicmedia {

using namespace music;

namespace {

// Keeps one slot for each sample description of the media, holding a cleaned copy of the
// description and the tune player that is given it. CleanTheHeader matches the slots to the
// media's count and runs CleanDescription on them. The part calls run it first, turn a 1-based
// part index into the part number found in the header, and then read or replace a general event in
// the slot's copy. Edits can resize the handle, so events are remembered by offset and the size in
// the description's first word is rewritten afterwards.
constexpr OSType kToneAtom = FourCC("tone");
constexpr OSType kNoteRequestAtom = FourCC("ntrq");
constexpr size_t kNoteRequestInfoBytes = 8;
constexpr size_t kToneDescriptionBytes = 76;
constexpr int32_t kMostPart = 4095;
// A part mix event is five words: this one with the part in bits 16-27, then volume, balance and
// flags, then kPartMixLast, whose bits 16-29 hold subtype 12. Both ends carry the length 5.
constexpr uint32_t kPartMixFirst = 0xF0000005;
constexpr uint32_t kPartMixLast = 0xC00C0005;

// A description handle's bytes and size.
uint8_t* Bytes(Handle h) { return reinterpret_cast<uint8_t*>(*h); }

// Resizes a handle, keeping its lock state (a locked block is unlocked for the resize).
VYStatus Resize(Handle h, Size size) {
    const SInt8 state = HGetState(h);
    HUnlock(h);
    // A resize may move the block, so callers call Bytes again afterwards instead of keeping a
    // pointer. The old lock state returns on failure too.
    const VYStatus err = VYSetHandleSize(h, size);
    HSetState(h, state);
    return err;
}

// A header event found by a walk of a description from its header: where it starts and its length.
struct Found {
    size_t offset = 0;  // from the description's start
    int32_t length = 0;
    int32_t part = 0;
    // Points into the handle's block and goes stale at the next resize, unlike offset.
    const uint8_t* data = nullptr;
};

// Calls visit(walker, offset) for each event of the description's header, to its end marker or the
// last whole event; stops when visit answers false.
template <class Visit>
void WalkHeader(Handle description, Visit visit) {
    const size_t size = static_cast<size_t>(GetHandleSize(description));
    if (size < kMusicDescriptionHeaderOffset) return;
    const uint8_t* start = Bytes(description);
    const uint8_t* words = start + kMusicDescriptionHeaderOffset;
    MusicEventWalker w;
    MEWStartWalking(&w, words, words + ((size - kMusicDescriptionHeaderOffset) & ~size_t{3}));
    for (;;) {
        // Read before the step, because MEWWalk moves position on to the next event. The visitor
        // must not resize the handle: start and the walker both point into its block.
        const uint8_t* at = w.position;
        MEWWalk(&w);
        if (w.type < 0) return;  // the walk is over (a marker reports the ended kind too)
        if (!visit(w, static_cast<size_t>(at - start))) return;
        // Tested after the visit, so the visitor sees the end marker itself; CleanMusicDescription
        // relies on that to set sawEnd. A sample break, 0x60000001, does not stop the walk.
        if (w.type == kEventMarker && w.firstWord == kEndMarker) return;
    }
}

// The first general event of the part with one of the subtypes (in the order given: the first
// subtype found anywhere wins over a later one).
bool FindPartEvent(Handle description, int32_t part, int32_t subtype, Found* found) {
    // One subtype is sought per walk. Callers rank several by chaining calls, and each call starts
    // from the top of the header. found is left alone on a miss.
    bool hit = false;
    WalkHeader(description, [&](const MusicEventWalker& w, size_t offset) {
        if (w.type == kEventGeneral && w.part == part && w.subtype == subtype) {
            *found = Found{offset, w.length, w.part, w.data};
            hit = true;
            return false;
        }
        return true;
    });
    return hit;
}

// The k-th part definition (note request or atomic instrument), 1-based.
bool FindIndexedPart(Handle description, int32_t k, Found* found, int32_t* subtype) {
    int32_t seen = 0;
    bool hit = false;
    WalkHeader(description, [&](const MusicEventWalker& w, size_t offset) {
        if (w.type == kEventGeneral && (w.subtype == kGeneralNoteRequest || w.subtype == kGeneralAtomicInstrument) &&
            ++seen == k) {
            *found = Found{offset, w.length, w.part, w.data};
            if (subtype) *subtype = w.subtype;
            hit = true;
            return false;
        }
        return true;
    });
    return hit;
}

// Replaces `oldBytes` bytes at `offset` with the words, moving the rest.
VYStatus Splice(Handle h, size_t offset, size_t oldBytes, const std::vector<uint32_t>& words) {
    // offset + oldBytes must lie within the handle, or tail would wrap. With oldBytes 0 this is a
    // plain insertion. The size word is left to the caller.
    const size_t size = static_cast<size_t>(GetHandleSize(h));
    const size_t newBytes = words.size() * 4;
    const size_t tail = size - offset - oldBytes;
    // Growing resizes first and then moves the tail. For 100 bytes, with 8 at offset 40 becoming
    // 20, the handle grows to 112 and the 52 tail bytes go from 48 to 60.
    if (newBytes > oldBytes) {
        if (VYStatus err = Resize(h, static_cast<Size>(size + newBytes - oldBytes))) return err;
        std::memmove(Bytes(h) + offset + newBytes, Bytes(h) + offset + oldBytes, tail);
    } else if (newBytes < oldBytes) {
        // Shrinking moves the tail first; resizing first would cut off its end.
        std::memmove(Bytes(h) + offset + newBytes, Bytes(h) + offset + oldBytes, tail);
        if (VYStatus err = Resize(h, static_cast<Size>(size - (oldBytes - newBytes)))) return err;
    }
    for (size_t i = 0; i < words.size(); ++i)
        PutTuneWord(Bytes(h) + offset + 4 * i, words[i]);
    return kErrNone;
}

// Word 0 of a description holds its own total size, so it has to be written again after a resize.
void SetSizeField(Handle h) { StoreBE32(Bytes(h), static_cast<uint32_t>(GetHandleSize(h))); }

// Part numbers of a slot's k-th part: 0 for part 0 or a part beyond the header.
int32_t NumberOfPart(Handle description, int32_t k, bool* negative) {
    *negative = false;
    Found f;
    if (k <= 0 || !FindIndexedPart(description, k, &f, nullptr)) return 0;
    return f.part;
}

}  // namespace

// The repairs run in a fixed order: the header is cut to whole words before it is walked, records
// are converted before closing lengths are matched, and the end marker comes last. changedOut
// tells the caller whether the description now differs from what it passed in.
VYStatus CleanMusicDescription(Handle h, bool* changedOut) {
    HLockHi(h);
    bool& changed = *changedOut;
    changed = false;
    Size size = GetHandleSize(h);
    // Too short to hold the flags: grown to an empty header (flags 0) so it defines no part.
    if (size < static_cast<Size>(kMusicDescriptionHeaderOffset)) {
        const Size old = size;
        if (VYStatus err = Resize(h, kMusicDescriptionHeaderOffset)) return err;
        std::memset(Bytes(h) + old, 0, static_cast<size_t>(kMusicDescriptionHeaderOffset - old));
        // An old size of 18 keeps bytes 16 and 17 through the memset, so the flags word is cleared
        // whole.
        StoreBE32(Bytes(h) + 16, 0);
        size = kMusicDescriptionHeaderOffset;
        changed = true;
    }
    if (LoadBE32(Bytes(h)) != static_cast<uint32_t>(size)) {
        StoreBE32(Bytes(h), static_cast<uint32_t>(size));
        changed = true;
    }
    if ((size - kMusicDescriptionHeaderOffset) % 4 != 0) {
        size = kMusicDescriptionHeaderOffset + (size - kMusicDescriptionHeaderOffset) / 4 * 4;
        if (VYStatus err = Resize(h, size)) return err;
        SetSizeField(h);
        changed = true;
    }

    // Instrument records become atomic instruments; the walk starts again after each conversion.
    VYStatus lastConversion = kErrNone;
    // One record is converted per pass, because the splice invalidates the walker's pointers. The
    // loop ends since each conversion turns a subtype 3 event into subtype 6. Records that fail to
    // convert are passed over and stay in place.
    for (bool again = true; again;) {
        again = false;
        size_t at = 0;
        int32_t part = 0, length = 0;
        VYAtomContainer converted = nullptr;
        WalkHeader(h, [&](const MusicEventWalker& w, size_t offset) {
            if (w.type != kEventGeneral || w.subtype != kGeneralInstrument || w.length < 2) return true;
            VYAtomContainer c = nullptr;
            // w.data is word 1, and the two framing words are taken off the length, so a 25-word
            // event offers 92 bytes.
            const VYStatus r = ConvertInstrumentWithNoteRequest(w.data, static_cast<size_t>(w.length - 2) * 4, 0, &c);
            if (r != 1) {
                lastConversion = r;
                return true;
            }
            lastConversion = kErrNone;
            converted = c;
            at = offset;
            part = w.part;
            length = w.length;
            return false;
        });
        if (!converted) break;
        const size_t bytes = static_cast<size_t>(GetHandleSize(converted));
        // Rounded up to whole words and zero-padded: 201 bytes fill 51 words, and the event's
        // length is 53 with its framing.
        const size_t words = (bytes + 3) / 4;
        std::vector<uint32_t> event(words + 2, 0);
        event.front() = 0xF0000000u | static_cast<uint32_t>(part) << 16 | static_cast<uint32_t>(words + 2);
        event.back() = 0xC0060000u | static_cast<uint32_t>(words + 2);
        std::vector<uint8_t> padded(words * 4, 0);
        std::memcpy(padded.data(), *converted, bytes);
        VYDisposeAtomContainer(converted);
        for (size_t i = 0; i < words; ++i)
            event[1 + i] = TuneWord(padded.data() + 4 * i);
        if (words + 2 > 0xFFFF || Splice(h, at, 4 * static_cast<size_t>(length), event) != kErrNone) break;
        SetSizeField(h);
        changed = true;
        again = true;
    }

    // General events' last words take their first words' lengths.
    bool sawEnd = false;
    // Rewriting a last word during the walk does not disturb it, because the size stays the same
    // and the walker is already past that word. A long-form event, whose first word ends in 1,
    // gets 1 in its last word, as AppendGeneral writes it.
    WalkHeader(h, [&](const MusicEventWalker& w, size_t offset) {
        if (w.type == kEventGeneral && w.length >= 2) {
            const size_t lastAt = offset + 4 * static_cast<size_t>(w.length - 1);
            const uint32_t last = w.lastWord;
            if ((last & 0xFFFF) != (w.firstWord & 0xFFFF)) {
                PutTuneWord(Bytes(h) + lastAt, (last & 0xFFFF0000u) | (w.firstWord & 0xFFFF));
                changed = true;
            }
        }
        if (w.type == kEventMarker && w.firstWord == kEndMarker) sawEnd = true;
        return true;
    });
    if (!sawEnd) {
        const size_t at = static_cast<size_t>(GetHandleSize(h));
        if (VYStatus err = Resize(h, static_cast<Size>(at + 4))) return err;
        PutTuneWord(Bytes(h) + at, kEndMarker);
        SetSizeField(h);
        changed = true;
    }
    // A failed conversion is reported only now, after the other repairs. A success clears
    // lastConversion, but the pass that follows it meets the failed records again and sets it
    // anew.
    if (lastConversion) return lastConversion;
    return kErrNone;
}

namespace {

// Cleans one description into the slot's handle and gives it to the slot's tune player.
VYStatus CleanDescription(G* g, int32_t index, TuneSlot& slot) {
    if (!slot.player) {
        slot.player = OpenDefaultComponent(FourCC("tune"), 0);
        if (!slot.player) return kErrNoTunePlayer;
    }
    if (!slot.header) {
        slot.header = NewHandleClear(16);
        if (!slot.header) return MemErrorOr(kErrMemFull);
    }
    Handle h = slot.header;
    GetMediaSampleDescription(g->media, index, h);
    bool changed = false;
    if (VYStatus err = CleanMusicDescription(h, &changed)) return err;
    if (changed) {
        ++g->fixDepth;
        MediaFixSampleDescription(GetMediaHandler(g->media), index, h);
        --g->fixDepth;
    }
    const uint32_t flags = LoadBE32(Bytes(h) + 16);
    if (!(flags & kMusicFlagOwnTimeBase)) {
        TimeBase tb = nullptr;
        if (VYStatus err = TuneGetTimeBase(slot.player, &tb)) return err;
        if (tb && g->timeBase) SetTimeBaseMasterTimeBase(tb, g->timeBase, nullptr);
    }
    if (VYStatus err = TuneSetTimeScale(slot.player, g->mediaTimeScale)) return err;
    if (VYStatus err = TuneSetSofter(slot.player, (flags & kMusicFlagLouder) ? 0 : 1)) return err;
    const Size total = GetHandleSize(h);
    if (VYStatus err = TuneSetHeaderWithSize(slot.player, Bytes(h) + kMusicDescriptionHeaderOffset,
                                             static_cast<UInt32>(total - kMusicDescriptionHeaderOffset))) {
        g->freeAtLastError = FreeMem();
        return err;
    }
    return kErrNone;
}

}  // namespace

void DisposeSlot(TuneSlot& slot) {
    DisposeHandle(slot.header);
    slot.header = nullptr;
    if (slot.player) CloseComponent(slot.player);
    slot.player = nullptr;
}

VYStatus CleanTheHeader(G* g) {
    // With nothing marked dirty, the last result is given back, error or not, without touching the
    // media.
    if (!g->headersDirty) return g->lastError;
    if (g->lastError) {
        const Size now = FreeMem();
        // After a failure, a new attempt waits until free memory has grown by more than
        // kRetryFreeMemory since the figure noted then.
        if (now - g->freeAtLastError <= kRetryFreeMemory) return g->lastError;
        g->freeAtLastError = now;
    }
    const SInt32 count = std::max<SInt32>(0, GetMediaSampleDescriptionCount(g->media));
    while (static_cast<SInt32>(g->slots.size()) > count) {
        DisposeSlot(g->slots.back());
        g->slots.pop_back();
    }
    while (static_cast<SInt32>(g->slots.size()) < count)
        g->slots.push_back(TuneSlot{});
    VYStatus result = kErrNone;
    // Descriptions count from 1 and slots from 0. The first error ends the loop, leaving later
    // slots as they were.
    for (SInt32 i = 1; i <= count && result == kErrNone; ++i) {
        const VYStatus err = CleanDescription(g, i, g->slots[static_cast<size_t>(i - 1)]);
        if (err) {
            if (!g->freeAtLastError) g->freeAtLastError = FreeMem();
            result = err;
        }
    }
    // Cleared on failure as well, so repeated calls return the stored error until the headers are
    // marked dirty again.
    g->headersDirty = 0;
    g->lastError = result;
    if (result == kErrNone) g->freeAtLastError = 0;
    return result;
}

VYStatus SetTheTuneVolume(G* g) {
    VYStatus result = kErrNone;
    for (TuneSlot& slot : g->slots) {
        if (!slot.player) continue;
        VYStatus err;
        if (g->volume > 0 && g->active) {
            err = TunePreroll(slot.player);
            if (err >= 0) err = TuneSetVolume(slot.player, g->volume);
            if (err >= 0) err = TuneSetBalance(slot.player, g->balance);
        } else {
            err = TuneUnroll(slot.player);
            if (err >= 0) err = TuneSetVolume(slot.player, 0);
            if (err >= 0) err = TuneSetBalance(slot.player, 0);
        }
        // The low half is tested too, so a 16-bit error that was not sign-extended still counts:
        // 0x0000FF94 reads as -108. Positive statuses pass, and the last player's is returned.
        if (static_cast<int16_t>(err) < 0 || err < 0) return err;
        result = err;
    }
    return result;
}

// The event says itself where it belongs: its first word names the part and its last word the
// subtype. The caller writes the size word afterwards.
VYStatus ReplaceTuneHeaderEvent(Handle description, const std::vector<uint32_t>& event) {
    if (event.size() < 2) return kErrParam;
    const uint32_t first = event.front();
    const int32_t part = static_cast<int32_t>((first >> 16) & 0xFFF);
    const int32_t subtype = static_cast<int32_t>((event.back() >> 16) & 0x3FFF);
    Found f;
    // An event of the same subtype is replaced. An atomic instrument may also take the place of
    // the part's note request, since either one defines the part.
    if (FindPartEvent(description, part, subtype, &f) ||
        (subtype == kGeneralAtomicInstrument && FindPartEvent(description, part, kGeneralNoteRequest, &f)))
        return Splice(description, f.offset, 4 * static_cast<size_t>(f.length), event);
    // Otherwise the event goes in directly after the part's definition. A part with no definition
    // has no place for it, and the answer is -1.
    if (FindPartEvent(description, part, kGeneralNoteRequest, &f) ||
        FindPartEvent(description, part, kGeneralAtomicInstrument, &f))
        return Splice(description, f.offset + 4 * static_cast<size_t>(f.length), 0, event);
    return -1;
}

int32_t PartNumberOf(Handle description, int32_t k, bool* negative) { return NumberOfPart(description, k, negative); }

VYStatus SetPartMix(G* g, SInt32 index, SInt32 part, Fixed volume, SInt32 balance, SInt32 flags) {
    // Cleaned first: the slots exist only once the headers have been cleaned.
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    TuneSlot& slot = g->slots[static_cast<size_t>(index - 1)];
    if (!slot.header || !slot.player) return kErrParam;
    TuneSetPartMix(slot.player, part, volume, balance, flags);
    bool negative = false;
    const int32_t number = NumberOfPart(slot.header, part, &negative);
    if (number < 0) return kErrParam;
    const std::vector<uint32_t> event{kPartMixFirst | static_cast<uint32_t>(number) << 16, static_cast<uint32_t>(volume),
                                      static_cast<uint32_t>(balance), static_cast<uint32_t>(flags), kPartMixLast};
    const VYStatus err = ReplaceTuneHeaderEvent(slot.header, event);
    SetSizeField(slot.header);
    return err;
}

VYStatus GetPartMix(G* g, SInt32 index, SInt32 part, Fixed* volume, SInt32* balance, SInt32* flags) {
    // Cleaned first: the slots exist only once the headers have been cleaned.
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    TuneSlot& slot = g->slots[static_cast<size_t>(index - 1)];
    if (!slot.header) return kErrParam;
    bool negative = false;
    const int32_t number = NumberOfPart(slot.header, part, &negative);
    // Full volume, 1.0 in 16.16 fixed point, with balance and flags 0: the answer when the part
    // has no mix event, or for fields a short event lacks.
    Fixed v = 0x10000;
    SInt32 b = 0, m = 0;
    Found f;
    if (FindPartEvent(slot.header, number, kGeneralPartMix, &f)) {
        const uint8_t* e = Bytes(slot.header) + f.offset;
        if (auto w = GeneralEventWord(e, f.length, 1)) v = static_cast<Fixed>(*w);
        if (auto w = GeneralEventWord(e, f.length, 2)) b = static_cast<SInt32>(*w);
        if (auto w = GeneralEventWord(e, f.length, 3)) m = static_cast<SInt32>(*w);
    }
    if (volume) *volume = v;
    if (balance) *balance = b;
    if (flags) *flags = m;
    return kErrNone;
}

VYStatus SetPartInstrument(G* g, SInt32 index, SInt32 part, VYAtomContainer instrument) {
    if (part < -kMostPart || part > kMostPart || !instrument) return kErrParam;
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    TuneSlot& slot = g->slots[static_cast<size_t>(index - 1)];
    if (!slot.header) return kErrParam;
    bool negative = false;
    // The sign is not part of the index: -3 and 3 name the same part, and the sign decides below
    // whether the media is written.
    const int32_t number = NumberOfPart(slot.header, part < 0 ? -part : part, &negative);
    const size_t bytes = static_cast<size_t>(GetHandleSize(instrument));
    const size_t words = (bytes + 3) / 4;
    if (words + 2 > 0xFFFF) return kErrParam;
    const uint32_t length = static_cast<uint32_t>(words + 2);
    std::vector<uint32_t> event(words + 2, 0);
    event.front() = 0xF0000000u | static_cast<uint32_t>(number) << 16 | length;
    event.back() = 0xC0060000u | length;
    std::vector<uint8_t> padded(words * 4, 0);
    if (bytes) std::memcpy(padded.data(), *instrument, bytes);
    for (size_t i = 0; i < words; ++i)
        event[1 + i] = TuneWord(padded.data() + 4 * i);
    VYStatus err = ReplaceTuneHeaderEvent(slot.header, event);
    if (err == kErrNone) {
        SetSizeField(slot.header);
        // A positive part also stores the description in the media; a negative or zero one changes
        // the slot's copy alone.
        if (part > 0) {
            ++g->fixDepth;
            err = SetMediaSampleDescription(g->media, index, slot.header);
            --g->fixDepth;
        }
    }
    return err;
}

// Looks for a note request first and falls back to an atomic instrument. On success the caller
// owns the new handle; on failure *instrument stays null.
VYStatus GetPartInstrument(G* g, SInt32 index, SInt32 part, VYAtomContainer* instrument, SInt32 flags) {
    if (instrument) *instrument = nullptr;
    if (!instrument) return kErrParam;
    // Cleaned first: the slots exist only once the headers have been cleaned.
    if (VYStatus err = CleanTheHeader(g)) return err;
    if (index < 1 || index > static_cast<SInt32>(g->slots.size())) return kErrParam;
    TuneSlot& slot = g->slots[static_cast<size_t>(index - 1)];
    if (!slot.header) return kErrParam;
    bool negative = false;
    const int32_t number = NumberOfPart(slot.header, part, &negative);
    Found f;
    // The data must hold 8 + 76 = 84 bytes, which is 21 words, so the event needs at least 23. A
    // shorter one falls through to the atomic instrument search.
    if (FindPartEvent(slot.header, number, kGeneralNoteRequest, &f) &&
        static_cast<size_t>(f.length - 2) * 4 >= kNoteRequestInfoBytes + kToneDescriptionBytes) {
        VYAtomContainer c = nullptr;
        if (VYStatus err = VYNewAtomContainer(&c)) return err;
        uint8_t request[kNoteRequestInfoBytes + kToneDescriptionBytes];
        std::memcpy(request, Bytes(slot.header) + f.offset + 4, sizeof request);
        VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kToneAtom, 1, 1,
                                     static_cast<int32_t>(kToneDescriptionBytes), request + kNoteRequestInfoBytes, nullptr);
        if (!err)
            err = VYInsertChild(c, kParentAtomIsContainer, kNoteRequestAtom, 1, 1,
                                static_cast<int32_t>(kNoteRequestInfoBytes), request, nullptr);
        if (err) {
            VYDisposeAtomContainer(c);
            return err;
        }
        *instrument = c;
        return kErrNone;
    }
    if (FindPartEvent(slot.header, number, kGeneralAtomicInstrument, &f) && f.length >= 2) {
        const size_t bytes = static_cast<size_t>(f.length - 2) * 4;
        const uint8_t* data = Bytes(slot.header) + f.offset + 4;
        // With flags 0 the event's data is copied as it stands, padding included: an instrument of
        // 201 bytes set earlier comes back as 204.
        if (flags == 0) {
            Handle copy = NewHandle(static_cast<Size>(bytes));
            if (!copy) return MemErrorOr(kErrMemFull);
            if (bytes) std::memcpy(*copy, data, bytes);
            *instrument = copy;
            return kErrNone;
        }
        VYAtomContainer source = nullptr;
        if (VYNewAtomContainerFromBytes(data, bytes, &source) != kErrNone) return kErrParam;
        VYAtomContainer c = nullptr;
        VYStatus err = VYNewAtomContainer(&c);
        // With other flags a new container takes just the tone and note request atoms. Both are
        // required: a missing one gives kErrParam. The test at the top of the loop also catches a
        // failed VYNewAtomContainer.
        for (OSType type : {kToneAtom, kNoteRequestAtom}) {
            if (err) break;
            VYAtomID id = 0;
            const VYAtom atom = VYFindChildByIndex(source, kParentAtomIsContainer, type, 1, &id);
            int32_t size = 0;
            Ptr p = nullptr;
            if (!atom || VYGetAtomDataPtr(source, atom, &size, &p) || !p) {
                err = kErrParam;
                break;
            }
            std::vector<uint8_t> copy(p, p + size);
            err = VYInsertChild(c, kParentAtomIsContainer, type, id, 1, size, copy.data(), nullptr);
        }
        VYDisposeAtomContainer(source);
        if (err) {
            VYDisposeAtomContainer(c);
            return err;
        }
        *instrument = c;
        return kErrNone;
    }
    return kErrParam;
}

}  // namespace musicmedia
