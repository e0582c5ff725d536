// The picture kinds a multipass encode replays in its later passes, decided once the
// analysis pass has measured every picture.
#include <algorithm>

#include "codecs/h264/encoder/multipass/multipass_comp.h"

namespace h264 {

namespace {

constexpr uint8_t kKindIdr = 0;
constexpr uint8_t kKindPeriodicIdr = 1;
constexpr uint8_t kKindIntraNonRef = 3;
constexpr uint8_t kKindAnchorP = 4;
constexpr uint8_t kKindNonRefP = 6;
constexpr uint8_t kKindNonRefB = 11;
constexpr uint8_t kKindIntraFromRef = 16;
constexpr uint8_t kKindIntraFromNonRef = 17;
constexpr uint8_t kKindIdrRequest = 18;
constexpr uint8_t kIntraCutPercent = 85;
constexpr uint8_t kPackedNone = 0x00;
constexpr uint8_t kPackedOneOne = 0x11;  // count 1, level 1

bool KeyKind(uint8_t k) { return k == 0 || k == 1 || k == 2 || k == 16; }
bool IntraKind(uint8_t k) { return k <= 3 || k == 16 || k == 17; }
bool ReferenceInterKind(uint8_t k) { return k == 4 || k == 5 || k == 8 || k == 9; }

// The last frame of the group that starts at s: the one before the next key-kind frame.
uint32_t GroupEnd(const uint8_t* kinds, uint32_t n, uint32_t s) {
    uint32_t e = s;
    while (e + 1 < n && !KeyKind(kinds[e + 1])) ++e;
    return e;
}

}  // namespace

void MultiPassComp::DetermineFrameTypesAndSceneChanges_() {
    const uint32_t n = stats.frameCount;
    uint8_t* kinds = stats.pictureKinds;
    uint8_t* cuts = stats.sceneCuts;
    uint8_t* packed = stats.packedCounts;
    if (n == 0 || !kinds || !cuts || !packed || !stats.percentIntra) return;

    // Scene cuts: inside a run of intra frames only the first is a cut, the following ones
    // become non-reference I pictures.
    constexpr int64_t kNone = -1;
    cuts[0] = 1;
    kinds[0] = kKindIdr;
    int64_t run = kNone;
    for (uint32_t i = 1; i < n; ++i) {
        const uint8_t recorded = kinds[i];
        if (stats.percentIntra[i] <= kIntraCutPercent) {
            cuts[i] = 0;
            kinds[i] = kKindAnchorP;
            packed[i] = kPackedNone;
            run = kNone;
        } else {
            if (run == kNone) run = i == 1 ? 0 : i;
            cuts[i] = 1;
            kinds[i] = kKindIdr;
            packed[i] = kPackedNone;
            if (i > 1 && kinds[i - 1] == kKindIdr && run < int64_t{i} - 1) {
                cuts[i] = 0;
                kinds[i - 1] = kKindIntraNonRef;
                packed[i - 1] = kPackedOneOne;
            }
        }
        if (recorded == kKindIdrRequest) {
            cuts[i] = 1;
            kinds[i] = kKindIdr;
            packed[i] = kPackedNone;
        }
    }

    // Periodic IDR pictures spread evenly over groups longer than the key interval.
    const uint32_t k = keyInterval;
    if (k > 0) {
        for (uint32_t s = 0; s < n;) {
            const bool nextKey = s + 1 >= n || KeyKind(kinds[s + 1]);
            if (!KeyKind(kinds[s]) || nextKey) {
                ++s;
                continue;
            }
            const uint32_t e = GroupEnd(kinds, n, s);
            const uint64_t length = e - s;
            if (length > k) {
                const uint64_t count = (length + k) / k;
                const uint64_t step = (length + count) / count;
                for (uint64_t j = s + step; j <= e; j += step) {
                    kinds[j] = kKindPeriodicIdr;
                    packed[j] = kPackedNone;
                }
            }
            s = e + 1;
        }
    }

    // Anchors every bCount + 1 frames, the frames between them non-reference.
    const uint32_t b = bCount;
    for (uint32_t s = 0; s < n;) {
        if (!KeyKind(kinds[s]) || s + 1 >= n || IntraKind(kinds[s + 1])) {
            ++s;
            continue;
        }
        const uint32_t e = GroupEnd(kinds, n, s);
        bool open = false;
        uint32_t anchor = 0, counted = 0;
        for (uint32_t j = s; j <= e; ++j) {
            if (!open) {
                anchor = j;
                open = true;
                if (j > s) {
                    kinds[j] = kKindAnchorP;
                    packed[j] = kPackedNone;
                }
                counted = 0;
            } else if (counted + 1 >= b) {
                const uint8_t kind = j == e || nonRefKind != 0 ? kKindNonRefP : kKindNonRefB;
                for (uint32_t f = anchor + 1; f <= j; ++f) {
                    if (IntraKind(kinds[f])) continue;
                    kinds[f] = kind;
                    packed[f] = kPackedOneOne;
                }
                open = false;
            } else {
                ++counted;
            }
        }
        s = e + 1;
    }
    DEBUG_DetermineFrameTypes(this);
}

void MultiPassComp::TweakFrameTypesForComplexityReduction_() {
    if (!stats.pictureKinds || !stats.percentIntra) return;
    for (uint32_t d = 0; d < stats.frameCount; ++d) {
        uint8_t& kind = stats.pictureKinds[d];
        if (IntraKind(kind) || stats.percentIntra[d] <= kIntraCutPercent) continue;
        kind = ReferenceInterKind(kind) ? kKindIntraFromRef : kKindIntraFromNonRef;
    }
}

VYStatus MultiPassComp::ChangeFrameTypesForLastBufferControlPass_() {
    if (underflows.count == 0) return kErrNone;
    if (!stats.codingToDisplay || !stats.pictureKinds) return kErrCodecNothingToBlit;
    const uint32_t n = stats.frameCount;
    for (uint32_t i = 1; i <= underflows.count; ++i) {
        const UnderflowSegment& seg = underflows.segments[i];
        // The first frame never changes.
        const uint32_t first = std::max<uint32_t>(seg.startUnit, 1);
        for (uint32_t c = first; c <= seg.endUnit && c < n; ++c) {
            const uint32_t d = stats.codingToDisplay[c];
            if (d >= n) continue;
            uint8_t& kind = stats.pictureKinds[d];
            if (KeyKind(kind)) {
                kind = kKindAnchorP;
            } else if (kind == kKindIntraNonRef || kind == kKindIntraFromNonRef) {
                kind = kKindNonRefP;
            }
        }
    }
    return kErrNone;
}

}  // namespace h264
