// The decode-timing model of the decoder's picture buffer (DPB in decode/frame_records.h).
#include <algorithm>
#include <cstring>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/memory.h"

namespace h264 {

namespace {

constexpr uint32_t kUnderflowLimitUs = 100000;
constexpr uint32_t kPerFrameOverheadUs = 2000;
constexpr int64_t kOne = int64_t{1} << 23;  // fixed point of the desired-time factors

// I and SI pictures: slice types 2, 4, 7, 9.
bool IsIntra(uint8_t sliceType) { return sliceType % 5 == 2 || sliceType % 5 == 4; }

// Slack is computed in 64 bits and stored in 32, so extreme times stick at the ends of the range
// instead of wrapping.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void DPB::Init(uint32_t n, uint64_t capacity) {
    // The old history must be released before the assignment below overwrites its pointer.
    Dispose();
    *this = DPB{};
    bufferFrames = n;
    underflowLimit = kUnderflowLimitUs;
    perFrameOverhead = kPerFrameOverheadUs;
    const auto entries = static_cast<uint32_t>(capacity);
    if (entries == 0) return;
    const uint64_t bytes = uint64_t{entries} * sizeof(DpbHistoryEntry);
    history = bytes <= 0x7FFFFFFF ? static_cast<DpbHistoryEntry*>(jvtNewPtrClear(static_cast<UInt32>(bytes))) : nullptr;
    // Without the array the model runs as one without history.
    if (history) {
        historyEnabled = 1;
        historyCapacity = entries;
    }
}

// Rewinds the model for another pass. The history entries, framesSeen, segmentStart and the end
// deficit stay, since the next pass compares itself with the recorded one.
void DPB::Reset() {
    framesAdded = 0;
    lastSlack = maxSlack = 0;
    avgDecodeTime = 0;
    underflowSeen = 0;
    lastIntraAt = 0;
    nextHistoryIndex = 0;
}

void DPB::Dispose() {
    jvtDisposePTR(history);
    history = nullptr;
    historyEnabled = 0;
    historyCapacity = 0;
}

// Returns the slack in microseconds after a picture that takes t to decode and lasts d. With
// commit 0 the picture itself is not added, but recorded pictures before it may still be replayed.
int32_t DPB::mCheckAndMaybeAddFrame(uint32_t t, uint32_t d, uint8_t type, uint32_t idx, uint32_t commit) {
    const uint32_t n0 = bufferFrames;
    if (n0 < 2) return maxSlack;
    if (historyEnabled && history && idx < historyCapacity) {
        // Brings the state up to picture idx by committing the recorded pictures before it. Each
        // replay has idx equal to nextHistoryIndex, so it recurses no deeper and moves the index
        // on by one. The entry is copied first because the commit rewrites it.
        while (nextHistoryIndex < idx) {
            const DpbHistoryEntry e = history[nextHistoryIndex];
            mCheckAndMaybeAddFrame(e.decodeTime, e.duration, e.sliceType, nextHistoryIndex, 1);
        }
        if (idx < nextHistoryIndex) return maxSlack;
    }
    const uint32_t n = framesAdded;
    const int64_t o = perFrameOverhead, dd = d, tt = t;
    int64_t s;
    // Once filled, the slack gains the duration and loses decode time and overhead, up to
    // maxSlack: 20000 + 33333 - 30000 - 2000 = 21333. While filling, a picture brings two
    // durations. A partial fill instead starts with its own duration plus half a duration for each
    // of the n0 - 1 other buffers.
    if (n >= n0 - 1 || (n >= 1 && partialInitialFill))
        s = std::min<int64_t>(int64_t{lastSlack} + dd - tt - o, maxSlack);
    else if (!partialInitialFill)
        s = int64_t{lastSlack} + 2 * dd - tt - o;
    else
        s = dd + int64_t{n0 - 1} * (d >> 1) - tt - o;
    const int32_t slack = Saturate(s);
    if (!commit) return slack;
    if (IsIntra(type)) lastIntraAt = n;
    // The ceiling grows by one duration per picture of the fill: with 5 buffers and 33333 us it
    // ends at 133332. A partial fill sets the whole ceiling at its first picture.
    if (n < n0 - 1 && !partialInitialFill) {
        maxSlack = Saturate(int64_t{maxSlack} + dd);
        if (avgDecodeTime == 0) avgDecodeTime = t;
    } else if (n == 0 && partialInitialFill) {
        avgDecodeTime = t;
        maxSlack = Saturate(int64_t{n0 - 1} * dd);
    }
    if (keepEndMargin) {
        // Remembers the latest picture with a full buffer; time saved before it would be lost to
        // the ceiling. The mark is frozen once an end deficit is being worked off.
        if (!endDeficitActive && slack >= maxSlack) segmentStart = idx;
        // In a first recorded pass framesSeen still equals idx here, so the end test takes effect
        // in a later pass, when the last picture is known.
        if (framesSeen > 0 && idx == framesSeen - 1 && slack < int64_t{n0 - 1} * (d >> 1)) underflowSeen = 1;
    }
    lastSlack = slack;
    framesAdded = n + 1;
    // A running mean with weight 1/32 for the new picture: 30000 followed by 33200 gives 30100.
    avgDecodeTime = static_cast<uint32_t>((uint64_t{avgDecodeTime} * 31 + t) >> 5);
    if (slack < -int64_t{underflowLimit}) underflowSeen = 1;
    if (historyEnabled && history) {
        if (framesSeen == idx) framesSeen = idx + 1;
        // Entries are written strictly in order, so the history has no gaps. A later pass
        // overwrites the earlier one's entries as it commits.
        if (idx == nextHistoryIndex && idx < historyCapacity) {
            history[idx] = DpbHistoryEntry{t, d, slack, type};
            ++nextHistoryIndex;
        }
    }
    return slack;
}

// Gives the decode time the picture should aim for, from a trial of t against the model. Without
// control, with fewer than two buffers or during the initial fill, t comes back unchanged.
uint32_t DPB::GetDesiredDecodeTimeInUsec(uint32_t t, uint32_t d, uint8_t type, uint32_t idx) {
    // A duration shorter than the overhead leaves no time rather than wrapping round.
    int64_t budget = d > perFrameOverhead ? int64_t{d} - perFrameOverhead : 0;
    const uint32_t sinceI = framesAdded - lastIntraAt;
    const bool keyI = IsIntra(type) && sinceI >= 6;
    const uint32_t n0 = bufferFrames;
    if (n0 < 2 || !controlActive || framesAdded < n0 - 1) return t;
    const int64_t s = mCheckAndMaybeAddFrame(t, d, type, idx, 0);
    const int64_t tt = t;
    // Slack at or above the threshold leaves t alone. Otherwise the target is the budget plus a
    // sixteenth of the slack left above the limit. With limit 100000, slack -20000, budget 31333
    // and t 40000 that is 36333, capped at 7/8 of t = 35000. Below half the limit just the budget
    // remains.
    auto rule = [&](int64_t limit, int64_t threshold) -> int64_t {
        // A deficit as large as the limit leaves a limit of one microsecond, not a division by 0.
        const int64_t l = std::max<int64_t>(limit, 1);
        if (s >= threshold) return tt;
        if (keyI) {
            if (s >= 0) return tt;
            const int64_t q = s * kOne / l;
            int64_t f;
            // The cut for an intra picture depends on q, the deficit as a share of the limit.
            // Within 30 pictures of the last one, half the limit takes 15 percent off t. After a
            // longer gap the cut is half as steep down to -0.8, then steeper; both lines give
            // -0.12 there, so there is no jump.
            if (sinceI <= 30)
                f = static_cast<int64_t>(static_cast<double>(q) * 0.3);
            else if (static_cast<double>(q) <= -6710886.4)
                f = static_cast<int64_t>(static_cast<double>(q) * 0.9 + 5033164.8);
            else
                f = static_cast<int64_t>(static_cast<double>(q) * 0.15);
            // Far below the limit the factor turns negative: no time rather than a wrapped one.
            return std::clamp<int64_t>((tt * (f + kOne)) >> 23, 0, tt);
        }
        int64_t r;
        if (s <= 0) {
            r = budget;
            if (s > -(l >> 1)) {
                const int64_t cap = budget < tt ? (7 * tt) >> 3 : tt;
                r = std::min(budget + ((s + l) >> 4), cap);
            }
        } else {
            r = std::min(budget + ((s + l) >> 4), tt);
        }
        // When the average is over budget as well, another sixteenth comes off: 35000 becomes
        // 32812.
        if (avgDecodeTime > budget && tt > budget) r = (r * 15) >> 4;
        return r;
    };
    const bool withHistory = historyEnabled && history && idx < framesSeen && keepEndMargin;
    if (!withHistory) return static_cast<uint32_t>(std::clamp<int64_t>(rule(underflowLimit, d), 0, 0xFFFFFFFF));
    // The slack wanted at the end of the sequence: half a duration for each buffer but one.
    const int64_t m = int64_t{n0 - 1} * (d >> 1);
    const uint32_t last = framesSeen - 1;
    // Checked at the first picture after the fill, while the last entry still holds the slack with
    // which the earlier pass ended.
    if (idx == n0 - 1 && last < historyCapacity && history[last].slack < m) {
        endDeficitActive = 1;
        endDeficit = Saturate(m - history[last].slack);
    }
    int64_t r;
    if (endDeficitActive && idx >= segmentStart) {
        const int64_t recorded = idx < historyCapacity ? history[idx].slack : 0;
        // What is still missing is the end deficit less what this pass has already gained over the
        // recorded slack. With a deficit of 30000, 10000 recorded, 16000 now and 12 pictures left,
        // each gives up 2000. The rule captures budget by reference, so this must come before the
        // call.
        const int64_t numerator = int64_t{endDeficit} + recorded - s;
        if (numerator > 0) {
            const int64_t share = numerator / (framesSeen - idx);
            if (share > 0 && share < budget) budget -= share;
        }
        r = rule(int64_t{underflowLimit} - endDeficit, m);
    } else {
        r = rule(underflowLimit, d);
    }
    r = std::clamp<int64_t>(r, 0, 0xFFFFFFFF);
    // The last picture has no successor to make up for it, so it is tried again with its target
    // and takes the remaining shortfall itself, unless that would leave no time.
    if (idx == last) {
        const int64_t s2 = mCheckAndMaybeAddFrame(static_cast<uint32_t>(r), d, type, idx, 0);
        if (s2 < m && m - s2 < r) r -= m - s2;
    }
    return static_cast<uint32_t>(r);
}

// ---- Recode searches over the history --------------------------------------------------------

uint32_t DPB::FindNextFramesForRecode(uint32_t from, uint32_t* start, uint32_t* end, uint32_t* worstIndex,
                                      int32_t* worstSlack) const {
    const uint32_t n0 = bufferFrames;
    if (n0 < 2 || !historyEnabled || history == nullptr || framesSeen <= n0 - 1 || from >= framesSeen) return 0;
    // Only what was recorded is searched.
    const uint64_t recorded = std::min<uint64_t>(framesSeen, historyCapacity);
    if (from >= recorded) return 0;
    const uint32_t last = static_cast<uint32_t>(recorded - 1);
    const int64_t limit = underflowLimit, top = maxSlack;
    auto h = [&](uint32_t k) { return int64_t{history[k].slack}; };
    if (h(from) <= -limit) return 0;
    // The ceiling spread over n0 - 1 buffers, about one picture duration after a full fill. At or
    // above this level the buffer counts as recovered.
    const int64_t theta = static_cast<int64_t>(static_cast<uint32_t>(std::max(maxSlack, 0)) / (n0 - 1));
    // Follows the slack up to its peak and then down to the threshold, so that the segment starts
    // where the decline matters.
    uint32_t i = from;
    while (i < last && h(i + 1) >= h(i)) ++i;
    if (h(i) > theta)
        while (i < last && h(i) > theta) ++i;
    int64_t worst = top, ref = h(i);
    uint32_t segStart = i, worstAt = i, stop = last;
    bool settled = false;
    // Slack below both the threshold and the segment's start deepens the segment. Back at the
    // starting level, or at the threshold, the search restarts there if no underflow was found;
    // with one found, reaching the threshold ends the segment.
    for (uint32_t j = i; j <= last; ++j) {
        const int64_t v = h(j);
        if (v < theta && v < ref) {
            if (v < worst && !settled) {
                worst = v;
                worstAt = j;
            }
        } else if (v < theta) {
            if (worst >= -limit) {
                worst = top, ref = v;
                segStart = worstAt = j;
            }
        } else {
            if (worst < -limit) {
                stop = j;
                break;
            }
            worst = top, ref = v;
            segStart = worstAt = j;
        }
        // A climb larger than the span from the limit to a full buffer cuts off the effect of the
        // worst picture, so later lows no longer replace it.
        if (worst < -limit && v - worst > limit + top) settled = true;
    }
    if (start) *start = segStart;
    if (end) *end = stop;
    if (worstIndex) *worstIndex = worstAt;
    if (worstSlack) *worstSlack = Saturate(worst);
    return worst < -limit ? 1 : 0;
}

// Continues after an earlier result: worstIndex and worstSlack bring in the previous segment and
// are overwritten with the new one. The start must lie after the previous worst picture and before
// lastIndex.
uint32_t DPB::FindNextFramesForRecode2(uint32_t from, uint32_t* start, uint32_t lastIndex, uint32_t* worstIndex,
                                       int32_t* worstSlack) const {
    const uint32_t n0 = bufferFrames;
    if (n0 < 2 || !historyEnabled || history == nullptr || framesSeen <= n0 - 1 || from >= framesSeen) return 0;
    if (worstIndex == nullptr || worstSlack == nullptr || from <= *worstIndex || from >= lastIndex) return 0;
    const uint64_t recorded = std::min<uint64_t>(framesSeen, historyCapacity);
    if (from >= recorded) return 0;
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(lastIndex, recorded - 1));
    const int64_t limit = underflowLimit, top = maxSlack;
    // The lift the previous segment's re-encode gives the pictures after it, never beyond a full
    // buffer.
    int64_t credit = *worstSlack < -limit ? limit - *worstSlack : 0;
    bool lowered = false;
    // Keeps state between calls: a full buffer shrinks the credit for the pictures that follow.
    // With a ceiling of 133332, a slack of 120000 and a credit of 30000, just 13332 is carried on.
    auto credited = [&](uint32_t k) {
        const int64_t raw = history[k].slack;
        lowered = false;
        if (raw + credit > top) {
            credit = std::max<int64_t>(top - raw, 0);
            lowered = true;
        }
        return raw + credit;
    };
    if (credited(from) <= -limit) return 0;
    const int64_t theta = static_cast<int64_t>(static_cast<uint32_t>(std::max(maxSlack, 0)) / (n0 - 1));
    uint32_t i = from;
    while (i < last && credited(i + 1) >= credited(i)) ++i;
    if (credited(i) > theta)
        while (i < last && credited(i) > theta) ++i;
    int64_t worst = top, ref = credited(i);
    uint32_t segStart = i, worstAt = i;
    auto report = [&](uint32_t result) {
        if (start) *start = segStart;
        *worstIndex = worstAt;
        *worstSlack = Saturate(worst);
        return result;
    };
    for (uint32_t j = i; j <= last; ++j) {
        const int64_t v = credited(j);
        // At a full buffer earlier savings have no further effect, so the segment start moves here
        // unless an underflow is already open.
        if (lowered && worst >= -limit) {
            worst = top, ref = v;
            segStart = worstAt = j;
            continue;
        }
        if (v < theta && v < ref) {
            if (v < worst) {
                worst = v;
                worstAt = j;
            }
        } else if (v < theta) {
            if (worst < -limit && j > segStart + 1) return report(1);  // back at the segment's starting slack
            worst = top, ref = v;
            segStart = worstAt = j;
        } else {
            if (worst < -limit) return report(1);
            worst = top, ref = v;
            segStart = worstAt = j;
        }
        if (worst < -limit && v - worst > limit + top) return report(1);
    }
    // Reaching the last picture closes an open segment. Without an underflow the worst slack goes
    // out as the ceiling, which gives a following call no credit.
    return report(worst < -limit ? 1 : 0);
}

}  // namespace h264
