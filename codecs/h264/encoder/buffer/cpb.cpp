/*
 * Simulates a decoder's coded picture buffer and finds the stretches of units that would underflow
 * it. Units arrive at bitRate and leave on a schedule, both in ticks of 1/90000 second, and a
 * unit's margin is its removal time less its final arrival. AddUnit advances this schedule and, on
 * commit, records the unit; the searches read only these records. FindUnderflowSegmentsWithFixes
 * gathers bad stretches, replays the units after each one as if it had been fixed, and then merges
 * and widens what is left. Segment lists count from 1, with entry 0 as a sentinel.
 */
#include "codecs/h264/encoder/buffer/cpb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace h264 {

namespace {

// Reported as room when there was no window to measure or it held no bits. A window that is
// already full reports 0 instead.
constexpr uint32_t kNoRoom = 0xFFFFFFFFu;
constexpr uint32_t kExtensionReach = 30;  // units the start extension looks past a worse margin

// Keeps the low 32 bits, so tick times run on past the signed range: 2147483647 + 1 becomes
// -2147483648. Times are therefore compared through Diff and not with a plain less-than.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

}  // namespace

// ---- UnderflowSegmentList ----

UnderflowSegmentList::~UnderflowSegmentList() { std::free(segments); }

// Doubles from 10 until the request fits, so 25 entries give 10, 20, 40. The old array is released
// only after the new one is filled, and a failed allocation leaves the list as it was.
VYStatus UnderflowSegmentList::Reserve(uint32_t entries) {
    if (entries <= capacity) return kErrNone;
    uint32_t grown = capacity ? capacity : 10;
    while (grown < entries) {
        // Doubling a larger value would wrap around 32 bits and the loop might not end.
        if (grown > 0x7FFFFFFFu) return kErrMemFull;
        grown *= 2;
    }
    auto* fresh = static_cast<UnderflowSegment*>(std::calloc(grown, sizeof(UnderflowSegment)));
    if (!fresh) return kErrMemFull;
    if (segments) std::memcpy(fresh, segments, sizeof(UnderflowSegment) * capacity);
    std::free(segments);
    segments = fresh;
    capacity = grown;
    return kErrNone;
}

VYStatus UnderflowSegmentList::Reset(uint32_t startFill) {
    std::free(segments);
    segments = nullptr;
    capacity = count = 0;
    if (VYStatus s = Reserve(10)) return s;
    // The free entries start out with startFill as their start unit. Entry 0 stays all zero, and
    // so do entries that later growth adds.
    for (uint32_t i = 1; i < capacity; ++i) segments[i].startUnit = startFill;
    return kErrNone;
}

// Keeps the segments ascending and apart: a new one must start after the last one's end. The first
// segment is taken without a check. The argument must not refer to an entry of this list, because
// Reserve may free the array before the copy.
VYStatus UnderflowSegmentList::Append(const UnderflowSegment& segment) {
    if (count > 0 && (segment.startUnit <= segments[count].endUnit || segment.endUnit < segment.startUnit))
        return kErrCpbSegmentOrder;
    // Entry 0 is the sentinel: count + 1 entries in use after the append, one more kept free.
    if (VYStatus s = Reserve(count + 2)) return s;
    segments[++count] = segment;
    return kErrNone;
}

// Places the segment after entry n. With three entries and n = 1, entry 2 moves to 3, the new one
// takes 2 and the old entry 3 is appended as 4.
VYStatus UnderflowSegmentList::InsertSegmentN(uint32_t n, const UnderflowSegment* segment) {
    if (!segment || n > count) return kErrCpbSegmentOrder;
    if (n == count) return Append(*segment);
    // Saved first, because either the shift or the new segment overwrites this slot.
    const UnderflowSegment last = segments[count];
    for (uint32_t i = count; i > n + 1; --i) segments[i] = segments[i - 1];
    segments[n + 1] = *segment;
    // The former last goes back in through the order check.
    return Append(last);
}

// The sentinel and entries past the end are ignored. Later entries move down by one, so a caller
// walking upwards must look at the same index again.
void UnderflowSegmentList::RemoveAt(uint32_t entry) {
    if (entry == 0 || entry > count) return;
    for (uint32_t i = entry; i < count; ++i) segments[i] = segments[i + 1];
    segments[count] = UnderflowSegment{};
    --count;
}

// ---- I-groups ----

void CPB::IGroupList::Clear() {
    for (IGroupEntry* e = head; e;) {
        // Read before the delete, since the entry is gone afterwards.
        IGroupEntry* next = e->next;
        delete e;
        e = next;
    }
    head = tail = nullptr;
    count = 0;
}

// Turns each group that spent more than perTick bits per tick of its duration into a segment, with
// the excess expressed as a negative margin in ticks. At 10 bits per tick, 33000 bits over 3000
// ticks are 3000 too many, giving -300. The list must be empty on entry.
VYStatus CPB::IGroupList::AddOverLimitIGroupsToUnderflowSegmentList(double perTick, UnderflowSegmentList* list,
                                                                     uint32_t skipLast) const {
    if (!list || list->count != 0) return kErrCpbSegmentOrder;
    VYStatus result = kErrNone;
    for (const IGroupEntry* e = head; e; e = e->next) {
        // The last group is the one AddUnit is still extending, so its totals may not be final.
        if (skipLast && !e->next) break;
        const auto allowed = static_cast<int64_t>(perTick * e->durationTicks);
        // A group without units would put the segment's end before its start.
        if (e->bits <= allowed || e->unitCount == 0) continue;
        const double over = perTick > 0 ? static_cast<double>(e->bits - allowed) / perTick + 0.5 : 2147483647.0;
        UnderflowSegment seg{e->firstUnit, e->firstUnit + e->unitCount - 1,
                             -static_cast<int32_t>(std::min(over, 2147483647.0)), 0, 0};
        VYStatus s = list->Append(seg);
        // A failed allocation stops the walk. Another error is remembered while the remaining
        // groups are still tried.
        if (s == kErrMemFull) return s;
        if (s) result = s;
    }
    return result;
}

// ---- the model ----

CPB::~CPB() {
    std::free(units);
    units = nullptr;
    storedUnits = maxStoredUnits = 0;
    iGroups.Clear();
}

// Sets the model back to an empty schedule and may be called again on the same object, as the old
// records and groups are freed first. With maxUnits 0 nothing is recorded, and the segment
// searches have no data to work on.
VYStatus CPB::New(uint32_t rate, uint32_t size, uint8_t cbr, double pictureRate, uint32_t maxUnits, int32_t creator,
                  uint32_t leakageRates) {
    cbrFlag = cbr;
    bitRate = rate;
    bufferSize = size;
    bitsPerTick = rate / kCpbTicksPerSecond;
    // The time the buffer takes to fill at the given rate: 1000000 bits at 2000000 bits per second
    // take 45000 ticks. It also becomes the delay before the first removal. Rate 0 gives the
    // largest value, which turns into a delay of -1.
    bufferTicks = rate ? static_cast<uint32_t>(std::min<uint64_t>(
                             (uint64_t{size} * 90000u + rate / 2) / rate, 0xFFFFFFFFu))
                       : 0xFFFFFFFFu;
    initialRemovalDelay = static_cast<int32_t>(bufferTicks);
    initialRemovalDelayOffset = 0;
    trailingMarginThreshold = 0;
    nextUnitRoomTicks = static_cast<int32_t>(bufferTicks);
    // A rate not known yet counts as 30 pictures a second rather than dividing by it.
    const double pictures = pictureRate > 0 ? pictureRate : 30.0;
    ticksPerPicture = static_cast<int32_t>(std::min(kCpbTicksPerSecond / pictures + 0.5, 2147483647.0));
    creatorValue = creator;
    leakageRateCount = leakageRates;
    underflowThreshold = lastInterval = 0;
    unitCount = 0;
    lastFinalArrival = lastInitialArrival = lastRemoval = 0;
    lastBits = 0;
    storedUnits = 0;
    std::memset(maxLeakageBits, 0, sizeof maxLeakageBits);
    std::memset(leakageWindowTicks, 0, sizeof leakageWindowTicks);
    iGroups.Clear();
    std::free(units);
    units = nullptr;
    maxStoredUnits = 0;
    if (maxUnits > 0) {
        // On failure maxStoredUnits is still 0, so AddUnit would not write a record.
        units = static_cast<CpbUnitRecord*>(std::calloc(size_t{maxUnits} + 1, sizeof(CpbUnitRecord)));
        if (!units) return kErrMemFull;
        maxStoredUnits = maxUnits;
    }
    initialised = 1;
    return kErrNone;
}

// Returns true when the unit would miss its removal time by the threshold. With commit 0 the model
// does not change, so a caller can try several sizes before settling on one.
bool CPB::CheckAndMaybeAddUnit(int32_t bits, int32_t interval, uint8_t opensIGroup, uint8_t commit, int32_t* margin,
                               int32_t* removalTime) {
    return AddUnit(bits, interval, opensIGroup, commit, true, margin, removalTime);
}

// At 900000 bits per second, 30000 bits take 3000 ticks. A first unit of that size arriving from 0
// with removal at 45000 has a margin of 42000. interval is the time from this unit's removal to
// the next one's, so it takes effect in the following call.
bool CPB::AddUnit(int32_t bits, int32_t interval, uint8_t opensIGroup, uint8_t commit, bool groups,
                  int32_t* marginOut, int32_t* removalOut) {
    const uint32_t n = unitCount;
    const int32_t delay = Wrap(int64_t{initialRemovalDelay} + initialRemovalDelayOffset);
    const int32_t tr = n == 0 ? initialRemovalDelay : Wrap(int64_t{lastRemoval} + lastInterval);
    int32_t tai = 0;
    if (n > 0) {
        tai = lastFinalArrival;
        if (!cbrFlag) {
            // With a variable rate a unit starts to arrive no earlier than delay ticks before its
            // removal, so the channel may pause. With a constant rate it follows the previous unit
            // at once. For a delay of 45000 and removal at 48000, arrival waits until 3000 even if
            // the channel was free at 1000.
            const int32_t earliest = Wrap(int64_t{tr} - delay);
            if (Diff(earliest, tai) > 0) tai = earliest;
        }
    }
    const auto unitBits = static_cast<uint32_t>(bits);
    // The product is formed in 64 bits and rounded to the nearest tick. Without a rate the arrival
    // ends a tick before it starts, which matches the delay of -1 set by New and gives the first
    // unit a margin of 0.
    const int32_t taf = bitRate ? Wrap(tai + static_cast<int64_t>((uint64_t{unitBits} * 90000u + bitRate / 2) / bitRate))
                                : Wrap(int64_t{tai} - 1);
    int32_t nextArrival = taf;
    const int32_t nextRemoval = Wrap(int64_t{tr} + interval);
    if (!cbrFlag) {
        const int32_t earliest = Wrap(int64_t{nextRemoval} - delay);
        if (Diff(earliest, nextArrival) > 0) nextArrival = earliest;
    }
    const int32_t margin = Diff(tr, taf);
    if (marginOut) *marginOut = margin;
    if (removalOut) *removalOut = tr;
    if (commit) {
        // The time the next unit can spend arriving and still make its removal.
        nextUnitRoomTicks = Diff(nextRemoval, nextArrival);
        // Once the array is full, units still move the schedule and the count but leave no record,
        // so unitCount can exceed storedUnits.
        if (units && storedUnits < maxStoredUnits) units[storedUnits++] = CpbUnitRecord{n, taf, tai, tr, unitBits};
        if (groups) {
            if (opensIGroup) {
                if (auto* e = new (std::nothrow) IGroupEntry{1, n, unitBits, static_cast<uint32_t>(interval), nullptr}) {
                    (iGroups.tail ? iGroups.tail->next : iGroups.head) = e;
                    iGroups.tail = e;
                    ++iGroups.count;
                }
            } else if (iGroups.tail) {
                // Units that come before the first group has opened belong to none.
                ++iGroups.tail->unitCount;
                iGroups.tail->bits += unitBits;
                iGroups.tail->durationTicks += static_cast<uint32_t>(interval);
            }
        }
        lastInterval = interval;
        lastRemoval = tr;
        lastInitialArrival = tai;
        lastFinalArrival = taf;
        lastBits = unitBits;
        unitCount = n + 1;
    }
    return margin < underflowThreshold;
}

bool CPB::SetLeakageRateParams(uint32_t rate, uint32_t bits, uint32_t windowMs) {
    if (rate >= kCpbMaxLeakageRates) {
        DEBUG_CpbLeakagePrintf("{SetLeakageRateParams} #### ERROR #### whichLeakageRate (%u) out of bounds (<%u)\n",
                               rate, kCpbMaxLeakageRates);
        return false;
    }
    maxLeakageBits[rate] = bits;
    // Milliseconds to ticks, rounded: 40 ms become 3600.
    leakageWindowTicks[rate] = static_cast<uint32_t>((uint64_t{windowMs} * 90000u + 500) / 1000);
    return true;
}

// Adds up the bits of the units within one window of the given unit, forwards for direction 1 and
// backwards otherwise. room is what the limit leaves for this unit once the others are counted: a
// limit of 100000 with 70000 spent by the others leaves 30000, whatever the unit's own size.
void CPB::GatherLeakageRateStats(uint32_t* windowBits, uint32_t* room, uint32_t unit, uint32_t direction,
                                 uint32_t rate) const {
    const uint32_t window = rate < kCpbMaxLeakageRates ? leakageWindowTicks[rate] : 0;
    // Only recorded units are summed: the entries past storedUnits hold nothing yet.
    if (!units || unit >= storedUnits || window == 0) {
        DEBUG_CpbLeakagePrintf("{GatherLeakageRateStats} #### WARNING #### decodeOdrIdxU32 (%u) >= maxNumStoredUnits_ (%u)\n",
                               unit, maxStoredUnits);
        *windowBits = 0;
        *room = kNoRoom;
        return;
    }
    DEBUG_CpbLeakagePrintf("{GatherLeakageRateStats} sizes@%u:", unit);
    const int32_t t0 = units[unit].removal;
    uint64_t sum = 0;
    // j is signed and wider than the unit index, so the backward walk can step below 0 and end.
    for (int64_t j = unit; j >= 0 && j < storedUnits; j += direction == 1 ? 1 : -1) {
        const int64_t d = direction == 1 ? Diff(units[j].removal, t0) : Diff(t0, units[j].removal);
        sum += units[j].bits;
        DEBUG_CpbLeakagePrintf(" %u", units[j].bits);
        // A unit exactly one window away still counts, one beyond it is taken out again. With
        // units 3000 ticks apart, a window of 6000 covers three of them and one of 5000 covers
        // two.
        if (d >= window) {
            if (d > window) sum -= units[j].bits;
            break;
        }
    }
    DEBUG_CpbLeakagePrintf("\n");
    const auto total = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
    *windowBits = total;
    if (sum == 0) {
        *room = kNoRoom;
        return;
    }
    // The window's other units alone may already pass the limit: no room then.
    const uint64_t others = sum - units[unit].bits;
    *room = others >= maxLeakageBits[rate] ? 0 : static_cast<uint32_t>(maxLeakageBits[rate] - others);
}

// Appends the segments found between first and last, either each run of negative margins or, with
// trailingOnly, the single run of low margins that ends at last. Both then have their starts moved
// back. It needs at least two units, and an empty list when starting from unit 0.
VYStatus CPB::FindUnderflowSegments_Helper(UnderflowSegmentList* list, uint32_t first, uint32_t last, uint8_t,
                                           uint8_t trailingOnly) const {
    if (!list || !units || (list->count != 0 && first == 0) || last <= first || last >= storedUnits)
        return kErrCpbBadRange;
    const uint32_t before = list->count;
    VYStatus result = kErrNone;
    auto append = [&](const UnderflowSegment& seg) {
        VYStatus s = list->Append(seg);
        if (s) result = s;
        return s == kErrNone;
    };
    if (!trailingOnly) {
        uint32_t u = first;
        while (u <= last) {
            if (Margin(u) >= 0) {
                ++u;
                continue;
            }
            // The segment ends at the worst unit and not at the end of the run. Margins 5, -2, -7,
            // -3, 4 give units 1 to 2 with -7, while the scan resumes at unit 4.
            UnderflowSegment seg{u, u, Margin(u), 0, 0};
            while (u <= last && Margin(u) < 0) {
                if (Margin(u) < seg.worstMargin) {
                    seg.worstMargin = Margin(u);
                    seg.endUnit = u;
                }
                ++u;
            }
            append(seg);
            if (result == kErrMemFull) return result;
        }
    } else if (Margin(last) < trailingMarginThreshold) {
        // Walks back from the last unit while margins stay under the threshold. With a threshold
        // of 100 and margins 150, 80, 60, 90 the worst is unit 2 and the run begins at unit 1, so
        // the segment covers 0 to 2.
        UnderflowSegment seg{last, last, Margin(last), 0, 0};
        uint32_t u = last;
        while (u > first && Margin(u - 1) < trailingMarginThreshold) {
            --u;
            if (Margin(u) <= seg.worstMargin) {
                seg.worstMargin = Margin(u);
                seg.endUnit = u;
            }
        }
        seg.startUnit = u > first ? u - 1 : first;
        append(seg);
        if (result == kErrMemFull) return result;
    }
    // Start each new segment where the buffer was fuller, so a re-encode has room to act.
    const int64_t full = static_cast<int64_t>(std::trunc(bufferTicks * 0.9 + 0.5));
    // Only segments added by this call are widened; the earlier ones have had their turn.
    for (uint32_t k = before + 1; k <= list->count; ++k) {
        UnderflowSegment& seg = list->segments[k];
        const bool hasPrevious = k > 1;
        const int64_t prevEnd = hasPrevious ? list->segments[k - 1].endUnit : 0;
        const uint32_t s = seg.startUnit;
        // A start on or before the previous segment's end would make the two overlap.
        if (s == 0 || (hasPrevious && int64_t{s} - 1 <= prevEnd)) continue;
        uint32_t candidate = s - 1;
        int64_t best = Margin(candidate);
        // For the first segment prevEnd is 0, so this walk stops at unit 1. Unit 0 becomes the
        // start only if the segment began at unit 1.
        for (int64_t u = int64_t{s} - 2; u > prevEnd; --u) {
            const int64_t m = Margin(static_cast<uint32_t>(u));
            // A tie moves the start to the earlier unit. The walk stops at the first unit above
            // nine tenths of the buffer time, or once the best unit lies more than kExtensionReach
            // behind.
            if (m >= best) {
                candidate = static_cast<uint32_t>(u);
                best = m;
                if (m > full) break;
            } else if (candidate - u > kExtensionReach || m > full) {
                break;
            }
        }
        if (candidate > seg.endUnit) {
            result = kErrCpbSegmentOrder;
            continue;
        }
        seg.startUnit = candidate;
    }
    return result;
}

// Without both tables no unit is eligible. FindUnderflowSegmentsWithFixes then leaves percentage
// at -1 and does not move starts back over ineligible units.
bool CPB::Eligible(const uint8_t* types, const uint32_t* unitToPicture, uint32_t unit) const {
    if (!types || !unitToPicture) return false;
    switch (types[unitToPicture[unit]]) {
    case 0: case 1: case 2: case 3: case 16: case 17: return true;
    default: return false;
    }
}

void CPB::Merge(UnderflowSegmentList* list) {
    for (uint32_t k = 2; k <= list->count;) {
        UnderflowSegment& prev = list->segments[k - 1];
        const UnderflowSegment& seg = list->segments[k];
        // One unit between two segments is not enough to keep them apart: after an end of 10, a
        // start of 12 merges and a start of 13 does not. k stays put after a merge, so the grown
        // segment is compared with the next one too.
        if (seg.startUnit <= prev.endUnit + 2) {
            prev.endUnit = seg.endUnit;
            prev.worstMargin = std::min(prev.worstMargin, seg.worstMargin);
            list->RemoveAt(k);
        } else {
            ++k;
        }
    }
}

// Rebuilds the list from the recorded units. It changes those records when there is more than one
// segment, because the replay rewrites the arrivals after each fix. percentage stays at -1 unless
// underflow is widespread, and leakageOnly keeps just the segments that break the first leakage
// limit.
VYStatus CPB::FindUnderflowSegmentsWithFixes(UnderflowSegmentList* list, const uint8_t* types, const uint32_t* unitBits,
                                             const uint32_t* unitToPicture, double* percentage, uint8_t leakageOnly) {
    if (!list) return kErrCpbBadRange;
    if (VYStatus s = list->Reset(storedUnits)) return s;
    if (percentage) *percentage = -1.0;
    if (storedUnits < 2) return kErrNone;
    const uint32_t lastUnit = storedUnits - 1;
    VYStatus result = FindUnderflowSegments_Helper(list, 0, lastUnit, 0, 0);
    // Only a failed allocation ends the search here. A segment refused for its order is simply
    // absent from the list.
    if (result == kErrMemFull) return result;
    if (list->count > 0) {
        uint32_t eligible = 0, under = 0;
        uint64_t underBits = 0;
        for (uint32_t u = 0; u < storedUnits; ++u) eligible += Eligible(types, unitToPicture, u);
        for (uint32_t k = 1; k <= list->count; ++k)
            for (uint32_t u = list->segments[k].startUnit; u <= list->segments[k].endUnit; ++u)
                if (Eligible(types, unitToPicture, u) && Margin(u) < 0) {
                    ++under;
                    underBits += unitBits ? unitBits[u] : units[u].bits;
                }
        // Asks for at least 40 percent of the eligible units to be short, counted inside the
        // segments. If they also average above 95 percent of the buffer size, the excess is the
        // result: 120 percent gives 25, and 97 gives 2, raised to 10.
        if (eligible > 1 && under > 0 && uint64_t{under} * 100 >= uint64_t{eligible} * 40 && bufferSize > 0) {
            const double average = static_cast<double>(underBits) / under;
            if (average > 0.95 * bufferSize && percentage)
                *percentage = std::clamp(average * 100.0 / bufferSize - 95.0, 10.0, 30.0);
        }
        // A later underflow may be just the aftermath of an earlier one. After each segment the
        // rest is replayed as if that one were cured, the later entries are dropped and the search
        // runs again on the new margins.
        if (list->count > 1) {
            for (uint32_t k = 1; k <= list->count; ++k) {
                const uint32_t end = list->segments[k].endUnit;
                if (end + 1 > lastUnit) break;
                ModifyBufferOccupancyAfterFixingPreviousUnderflowSegment(end + 1, lastUnit);
                list->count = k;
                // A single remaining unit is left out, as the helper rejects a range of one.
                if (end + 1 < lastUnit) {
                    VYStatus s = FindUnderflowSegments_Helper(list, end + 1, lastUnit, 0, 0);
                    if (s == kErrMemFull) return s;
                }
                if (list->count == k) break;
            }
        }
        Merge(list);
        for (uint32_t k = 1; k <= list->count; ++k) {
            UnderflowSegment& seg = list->segments[k];
            // Only segments of up to 20 units have their start moved back.
            if (seg.endUnit - seg.startUnit > 19) continue;
            bool any = false;
            for (uint32_t u = seg.startUnit; u <= seg.endUnit && !any; ++u) any = Eligible(types, unitToPicture, u);
            if (!any) continue;
            // Starts move back over ineligible units, but not into the previous segment. With
            // units 6 and 7 ineligible and 5 eligible, a start of 8 becomes 6.
            const uint32_t floor = k > 1 ? list->segments[k - 1].endUnit + 1 : 0;
            uint32_t start = seg.startUnit;
            while (start > floor && !Eligible(types, unitToPicture, start - 1)) --start;
            if (start > seg.endUnit) return kErrCpbSegmentOrder;
            seg.startUnit = start;
        }
        // The moved starts may have closed the gaps between segments, so they are merged once
        // more.
        Merge(list);
    }
    if (list->count == 0) {
        // With no underflow left to report, a low margin at the end of the sequence may still
        // yield one segment.
        VYStatus s = FindUnderflowSegments_Helper(list, 0, lastUnit, 0, 1);
        if (s == kErrMemFull) return s;
    }
    const bool leakageSet = maxLeakageBits[0] != 0 && leakageWindowTicks[0] != 0;
    if (leakageSet && list->count > 0) {
        for (uint32_t k = 1; k <= list->count; ++k) {
            UnderflowSegment& seg = list->segments[k];
            seg.maxLeakageBits = 0;
            for (uint32_t u = seg.startUnit; u <= seg.endUnit && u < storedUnits; ++u) {
                uint32_t bits = 0, room = kNoRoom;
                // With no leakage rates configured bits stays 0, so leakageOnly would then remove
                // every segment.
                if (leakageRateCount) GatherLeakageRateStats(&bits, &room, u, 0, 0);
                DEBUG_CpbLeakagePrintf("{MaxLeakageRateExceeded} exceededFlag=%u, maxLeakageBits[%u]=%u, leakageBits=%u, "
                                       "maxBitsThatWouldFit=%u, actualBits=%u\n",
                                       bits > maxLeakageBits[0], 0u, maxLeakageBits[0], bits, room, units[u].bits);
                seg.maxLeakageBits = std::max(seg.maxLeakageBits, bits);
            }
        }
        // Goes from the back, so a removal does not shift entries that are still to be checked.
        if (leakageOnly)
            for (uint32_t k = list->count; k >= 1; --k)
                if (list->segments[k].maxLeakageBits <= maxLeakageBits[0]) list->RemoveAt(k);
    }
    return kErrNone;
}

// Treats unit from - 1 as arriving exactly by its removal and reruns the units behind it. If it
// was removed at 48000 but arrived at 50000, the next unit can now start at 48000. Removal times
// stay the same; only arrivals change. An unusable range does nothing and still returns kErrNone.
VYStatus CPB::ModifyBufferOccupancyAfterFixingPreviousUnderflowSegment(uint32_t from, uint32_t to) {
    if (!units || from == 0 || to >= storedUnits || from > to) return kErrNone;
    const uint32_t oldCount = storedUnits;
    // Kept aside because lastInterval is overwritten below, and the last record has no successor
    // to derive an interval from.
    const int32_t finalInterval = lastInterval;  // interval of the last committed unit
    auto interval = [&](uint32_t u) {
        return u + 1 < oldCount ? Diff(units[u + 1].removal, units[u].removal) : finalInterval;
    };
    CpbUnitRecord& previous = units[from - 1];
    unitCount = previous.index + 1;
    lastRemoval = lastFinalArrival = previous.removal;
    lastInitialArrival = previous.initialArrival;
    lastBits = previous.bits;
    previous.finalArrival = previous.removal;
    // The next removal follows unit from - 1 by that unit's own interval.
    lastInterval = Diff(units[from].removal, previous.removal);
    // Makes AddUnit write its records over the old ones from this unit on. The full count is put
    // back at the end.
    storedUnits = from;
    // Re-adding rewrites the records; the I-groups already count these units.
    uint32_t u = from;
    for (; u <= to; ++u) AddUnit(static_cast<int32_t>(units[u].bits), interval(u), 0, 1, false, nullptr, nullptr);
    const int32_t removalTo = units[to].removal;
    // Past the requested range the replay goes on while units finish arriving before that range's
    // last removal. It has nothing to do when to is the last recorded unit, as in
    // FindUnderflowSegmentsWithFixes.
    while (u < oldCount && Diff(units[u - 1].finalArrival, removalTo) < 0) {
        AddUnit(static_cast<int32_t>(units[u].bits), interval(u), 0, 1, false, nullptr, nullptr);
        ++u;
    }
    storedUnits = oldCount;
    return kErrNone;
}

// If New fails, the object still stays in *out, so the caller has to pass it to CPBDispose in that
// case too.
VYStatus CPBNew(CPB** out, uint32_t rate, uint32_t size, uint8_t cbr, double pictureRate, uint32_t maxUnits,
                int32_t creator, uint32_t leakageRates) {
    if (!out) return kErrMemFull;
    *out = new (std::nothrow) CPB();
    if (!*out) return kErrMemFull;
    return (*out)->New(rate, size, cbr, pictureRate, maxUnits, creator, leakageRates);
}

// Clears the caller's pointer, so a second call with it has no effect.
void CPBDispose(CPB** cpb) {
    if (!cpb) return;
    delete *cpb;
    *cpb = nullptr;
}

}  // namespace h264
