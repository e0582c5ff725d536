// The sample-description maps: which descriptions the track's edits use, and for each one the
// lowest used description that decodes alike, so that equivalent descriptions share a sequence.
// Both are rebuilt lazily: a new or replaced description invalidates them, an edit marks the used
// ones for checking again.
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// Byte offsets into an image description: the data reference index is the word at 14 and the name
// fills the 32 bytes from 50 up to, not including, 82. EquivalentImageDescriptions skips both.
constexpr size_t kDescDataRefIndex = 14;
constexpr size_t kDescNameStart = 50;
constexpr size_t kDescNameEnd = 82;
constexpr SInt16 kActiveWalkFlags = static_cast<SInt16>(0x8002);  // media edits, whole track
constexpr SInt16 kFirstWalkFlags = static_cast<SInt16>(0xC002);   // and an edge at time 0

// Resizes `h` to count + 1 entries of `entrySize`, making it when absent; new bytes are cleared.
VYStatus SizeMap(Handle* h, SInt32 count, Size entrySize) {
    // Sample descriptions are numbered from 1, so entry 0 is a spare that lets the description
    // index be used directly. Three descriptions with 4-byte entries take (3 + 1) * 4 = 16 bytes.
    const Size want = (static_cast<Size>(count) + 1) * entrySize;
    if (!*h) {
        *h = NewHandleClear(want);
        return *h ? kErrNone : MemErrorOr(kErrMemFull);
    }
    const Size had = GetHandleSize(*h);
    // Resizing may move the block, so callers dereference the handle after this returns, not
    // before.
    if (VYStatus err = VYSetHandleSize(*h, want)) return err;
    if (want > had) std::memset(*h + had, 0, static_cast<size_t>(want - had));
    return kErrNone;
}

template <class G>
VYStatus DescriptionCount(G* g, SInt32* n) {
    *n = 0;
    VYStatus r = MediaGetSampleDescriptionCount(g->target, n);
    // A negative count is treated as no descriptions, which keeps the size arithmetic and the
    // memset lengths built on it from going below zero.
    if (r == kErrNone && *n < 0) *n = 0;
    return static_cast<VYStatus>(r);
}

// The sample-description index of the sample at media time m.
template <class G>
VYStatus DescriptionAt(G* g, TimeValue64 m, UInt32* index) {
    *index = 0;
    UInt32 sample = 0;
    // The kIsVideo2 variant looks the time up as a display time in 64 bits; the other narrows it
    // to 32 bits and widens again when that query declines.
    if constexpr (kIsVideo2<G>) {
        STSampleTimeInfo info{};
        const SInt64 t = m;
        if (VYStatus r = MediaSTDisplayTimeToSampleNum(g->target, &t, &info, nullptr, nullptr))
            return static_cast<VYStatus>(r);
        sample = info.sampleNumber;
    } else {
        STSampleTimeInfo32 info{};
        VYStatus r = MediaSTMediaTimeToSampleNum(g->target, static_cast<TimeValue>(m), &info);
        sample = info.sampleNumber;
        if (r == kErrDisplayOffsetsIn32BitCall) {
            // The 32-bit query refuses media with display offsets: the same decode-order
            // question in 64 bits.
            STSampleTimeInfo wide{};
            const SInt64 t = m;
            r = MediaSTDecodeTimeToSampleNum(g->target, &t, &wide);
            sample = wide.sampleNumber;
        }
        if (r) return static_cast<VYStatus>(r);
    }
    // The description index belongs to the chunk, so the sample number found above is turned into
    // its chunk's information.
    STChunkInfo chunk{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(g->target, sample, &chunk))
        return static_cast<VYStatus>(r);
    *index = chunk.sampleDescriptionIndex;
    return kErrNone;
}

// Whether description i carries the effect extension ('idfm' beginning 'fxat').
bool IsEffectDescription(Handle desc) {
    if (!desc) return false;
    Handle ext = nullptr;
    if (GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &ext, FourCC("idfm"),
                                     1) != kErrNone ||
        !ext)
        return false;
    // The extension has to hold at least four bytes before its type is read, and the read comes
    // before the handle is disposed. A shorter or absent extension counts as no effect.
    const bool effect =
        GetHandleSize(ext) >= 4 && LoadBE32(reinterpret_cast<const uint8_t*>(*ext)) == FourCC("fxat");
    DisposeHandle(ext);
    return effect;
}

}  // namespace

bool EquivalentImageDescriptions(Handle a, Handle b) {
    // A null handle or an emptied block matches nothing, not even another one like it.
    if (!a || !b || !*a || !*b) return false;
    const Size sizeA = GetHandleSize(a), sizeB = GetHandleSize(b);
    if (sizeA < 4 || sizeB < 4) return false;
    const auto* pa = reinterpret_cast<const uint8_t*>(*a);
    const auto* pb = reinterpret_cast<const uint8_t*>(*b);
    // The first four bytes are the description's big-endian length. Different lengths settle the
    // answer before the rest is compared.
    const UInt32 length = LoadBE32(pa);
    if (length != LoadBE32(pb)) return false;
    if (length < 2) return true;
    // The description's own size must lie within both handles.
    if (length > static_cast<UInt32>(sizeA) || length > static_cast<UInt32>(sizeB)) return false;
    // Compares 16-bit words, passing over those that do not affect decoding. With length 86, the
    // words at 0 to 84 are compared except 14 and the sixteen from 50 to 80, so two descriptions
    // differing just in codec name or data reference still match.
    for (size_t at = 0; at + 2 <= length; at += 2) {
        if (at == kDescDataRefIndex || (at >= kDescNameStart && at < kDescNameEnd)) continue;
        if (LoadBE16(pa + at) != LoadBE16(pb + at)) return false;
    }
    return true;
}

// Marks the descriptions in use by walking the track's edits from time 0 and looking up the sample
// each one starts on. Byte d of the map becomes 1 when description d is met. An error returns
// midway with the map partly marked.
template <class G>
VYStatus UpdateActiveSampleDescMap(G* g) {
    SInt32 n = 0;
    if (VYStatus err = DescriptionCount(g, &n)) return err;
    if (VYStatus err = SizeMap(&g->activeSampleDescMap, n, 1)) return err;
    auto* active = reinterpret_cast<UInt8*>(*g->activeSampleDescMap);
    std::memset(active + 1, 0, static_cast<size_t>(n));
    // Without a track no edit can use a description, so the map stays all zero and DescIsActive
    // answers false for each index.
    if (n == 0 || !g->track) return kErrNone;

    SInt32 marked = 0;
    bool early = false;
    TimeValue64 t = 0, previousT = -1, previousM = -1;
    for (bool first = true;; first = false) {
        TimeValue64 next = -1;
        if (VYStatus err = GetTrackNextInterestingTime(g->track, first ? kFirstWalkFlags : kActiveWalkFlags, t,
                                                    0x10000, &next, nullptr))
            return err;
        if (next == -1) break;
        // A time equal to the last one means the walk would loop here for good.
        if (!first && next == previousT) {
            early = true;
            break;
        }
        const TimeValue64 m = TrackTimeToMediaTimePriv(next, g->track, 1);
        // Two successive stops on the same media time also end the walk. Edits at track times 0
        // and 600 that both start at media time 0 stop it at 600, and all descriptions are then
        // marked.
        if (!first && m == previousM) {
            early = true;
            break;
        }
        // Media time -1 means the track shows no media there, so there is no sample to look up.
        if (m != -1) {
            UInt32 d = 0;
            if (VYStatus err = DescriptionAt(g, m, &d)) return err;
            // The lookups above can move memory, so the map's address is taken afresh before
            // writing.
            active = reinterpret_cast<UInt8*>(*g->activeSampleDescMap);
            // Each description is counted once, however many edits use it, so `marked` reaching n
            // proves that all are found and the walk can end.
            if (d >= 1 && d <= static_cast<UInt32>(n) && !active[d]) {
                active[d] = 1;
                ++marked;
            }
            if (marked == n) break;
        }
        previousT = next;
        previousM = m;
        t = next;
    }
    // A walk that stopped moving may have missed descriptions: every one counts.
    if (early) std::memset(*g->activeSampleDescMap + 1, 1, static_cast<size_t>(n));
    return kErrNone;
}

// Rebuilds the map and the effect flags. `keepActiveMap` is for a caller that has just refreshed
// the used marks itself; otherwise they are recomputed first, because the mapping depends on them.
template <class G>
VYStatus UpdateSampleDescMap(G* g, bool keepActiveMap) {
    // Cleared first and set again on the last step, so an error return in between leaves
    // MappedDescIndex answering with the index it was given.
    g->sampleDescMapValid = false;
    SInt32 n = 0;
    if (VYStatus err = DescriptionCount(g, &n)) return err;
    if (VYStatus err = SizeMap(&g->sampleDescMap, n, sizeof(UInt32))) return err;
    if constexpr (kIsVideo2<G>)
        if (VYStatus err = SizeMap(&g->sampleDescServedByMap, n, 1)) return err;
    g->sampleDescCount = n;
    if (!keepActiveMap) {
        if (VYStatus err = UpdateActiveSampleDescMap(g)) return err;
        g->sampleDescsChanged = false;
    }
    g->effectDescActive = false;
    if constexpr (kIsVideo2<G>) g->allDescsAreEffects = true;

    for (SInt32 i = 1; i <= n; ++i) {
        Handle desc = nullptr;
        if (VYStatus r = MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc))
            return static_cast<VYStatus>(r);
        UInt32 mapped = static_cast<UInt32>(i);
        if (i > 1 && DescIsActive(g, i)) {
            // The search runs upwards over used descriptions, so the first match is the lowest. If
            // 1, 2 and 3 are alike but 1 is unused, the entries become 1, 2 and 2. An unused
            // description maps to itself.
            for (SInt32 j = 1; j < i; ++j) {
                if (!DescIsActive(g, j)) continue;
                Handle other = nullptr;
                if (VYStatus r =
                        MediaSTGetSampleDescription(g->target, static_cast<UInt32>(j), &other))
                    return static_cast<VYStatus>(r);
                if (EquivalentImageDescriptions(desc, other)) {
                    mapped = static_cast<UInt32>(j);
                    break;
                }
            }
        }
        reinterpret_cast<UInt32*>(*g->sampleDescMap)[i] = mapped;
        if constexpr (kIsVideo2<G>) reinterpret_cast<UInt8*>(*g->sampleDescServedByMap)[i] = 1;
    }

    for (SInt32 i = 1; i <= n; ++i) {
        if (!DescIsActive(g, i)) continue;
        // One used effect settles `effectDescActive`, so this variant stops there. The kIsVideo2
        // variant goes on, since a later non-effect must still clear `allDescsAreEffects`.
        if constexpr (!kIsVideo2<G>)
            if (g->effectDescActive) break;
        Handle desc = nullptr;
        if (VYStatus r = MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc))
            return static_cast<VYStatus>(r);
        if (IsEffectDescription(desc)) {
            g->effectDescActive = true;
        } else {
            if constexpr (kIsVideo2<G>) g->allDescsAreEffects = false;
        }
    }
    // With no used effect at all, such as an empty or unused table, the initial true must not
    // survive.
    if constexpr (kIsVideo2<G>)
        if (!g->effectDescActive) g->allDescsAreEffects = false;
    g->sampleDescMapValid = true;
    return kErrNone;
}

template <class G>
void CheckIfActiveSampleDescMapChanged(G* g) {
    if (g->sampleDescMapValid && g->activeSampleDescMap) {
        // HandToHand replaces `before` with a copy. The copy is needed because the update rewrites
        // the map in place, and comparing the two shows whether the mapping has to be rebuilt.
        Handle before = g->activeSampleDescMap;
        if (HandToHand(&before) == kErrNone) {
            if (UpdateActiveSampleDescMap(g) != kErrNone || !EqualHandles(before, g->activeSampleDescMap))
                UpdateSampleDescMap(g, true);
            DisposeHandle(before);
        }
    }
    g->sampleDescsChanged = false;
}

template <class G>
bool DescIsActive(G* g, SInt32 i) {
    // Before any map is built, all descriptions count as used. Once there is one, index 0 and
    // indexes past its end count as unused.
    if (!g->activeSampleDescMap) return true;
    if (i < 1 || static_cast<Size>(i) >= GetHandleSize(g->activeSampleDescMap)) return false;
    return reinterpret_cast<const UInt8*>(*g->activeSampleDescMap)[i] != 0;
}

template <class G>
SInt32 MappedDescIndex(G* g, SInt32 i) {
    if (!g->sampleDescMapValid || !g->sampleDescMap || i < 1) return i;
    // The whole 4-byte entry must lie inside the map: index 3 needs 16 bytes. An index past the
    // end, or one whose entry is still zero, is returned unchanged.
    if ((static_cast<Size>(i) + 1) * static_cast<Size>(sizeof(UInt32)) > GetHandleSize(g->sampleDescMap))
        return i;
    const UInt32 m = reinterpret_cast<const UInt32*>(*g->sampleDescMap)[i];
    return m >= 1 ? static_cast<SInt32>(m) : i;
}

VIDEO_TWINS(UpdateActiveSampleDescMap)
VIDEO_TWINS(UpdateSampleDescMap)
VIDEO_TWINS(CheckIfActiveSampleDescMapChanged)
VIDEO_TWINS(DescIsActive)
VIDEO_TWINS(MappedDescIndex)

}  // namespace video
