// Decode time, display time and sample numbers.
//
// Display order differs from decode order only within the spread of the display offsets, so
// every display-order scan starts at the sample decoded at (time - greatest offset) and stops
// once decode times pass (time - least offset); nothing sorts samples by display time.
#include <algorithm>
#include <limits>

#include "host/core/status.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"

namespace {

bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

STEntries<STTimeToSampleRun> Runs(const STSampleTable* t) {
    return {t->stts, t->sttsCount};
}

// The last sample the time runs cover: only those have times. A size table that claims more
// samples must not stretch a sample-by-sample walk past them.
uint32_t LastTimedSample(const STEntries<STTimeToSampleRun>& runs, int32_t sampleCount) {
    if (runs.count < 1 || sampleCount < 1) return 0;
    const STTimeToSampleRun& last = runs[runs.count];
    const uint64_t covered = static_cast<uint64_t>(last.firstSample) + last.count - 1;
    return static_cast<uint32_t>(std::min<uint64_t>(covered, static_cast<uint64_t>(sampleCount)));
}

}  // namespace

VYStatus STSampleTableQueries::DecodeTimeToSampleNum(const int64_t* decodeTime, STSampleTimeInfo* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!decodeTime || !info) return kErrParam;
    STSampleTable* t = STRecord(table_);
    const int64_t time = *decodeTime;
    STEntries<STTimeToSampleRun> runs = Runs(t);
    if (time < 0 || time >= t->decodeDuration || runs.count == 0) return kErrInvalidTime;
    const int32_t e = STFindRunByTime(runs, &t->sttsCursor, time, t->decodeDuration);
    const STTimeToSampleRun& run = runs[e];
    // Run arithmetic is 64-bit throughout, so media longer than 2^31 units map correctly.
    int64_t idx = time - run.startDecodeTime;
    if (run.sampleDuration > 1) idx /= run.sampleDuration;
    const int64_t sample = static_cast<int64_t>(run.firstSample) + idx;
    // A run list that does not cover the time (a run of no samples at the end, say) must not
    // name a sample that does not exist.
    if (idx < 0 || sample < 1 || sample > t->sampleCount) return kErrInvalidTime;
    info->sampleNumber = static_cast<uint32_t>(sample);
    info->decodeTime = run.startDecodeTime + idx * run.sampleDuration;
    info->duration = run.sampleDuration;
    info->displayOffset = run.displayOffset;
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToDecodeTime(uint32_t sample, STSampleTimeInfo* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!info) return kErrParam;
    info->sampleNumber = sample;
    STSampleTable* t = STRecord(table_);
    STEntries<STTimeToSampleRun> runs = Runs(t);
    if (sample < 1 || sample > static_cast<uint32_t>(t->sampleCount) || runs.count == 0)
        return kErrSampleNumberOutOfRange;
    const int32_t e = STFindRunBySample(runs, &t->sttsCursor, sample, static_cast<uint32_t>(t->sampleCount));
    const STTimeToSampleRun& run = runs[e];
    info->decodeTime = STRunDecodeTime(run, sample);
    info->duration = run.sampleDuration;
    info->displayOffset = run.displayOffset;
    return kErrNone;
}

VYStatus STSampleTableQueries::MediaTimeToSampleNum(int32_t time, STSampleTimeInfo32* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!info) return kErrParam;
    if (STRecord(table_)->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    const int64_t t64 = time;
    STSampleTimeInfo full{};
    // Answered here, never through the target.
    if (VYStatus err = STSampleTableQueries::DecodeTimeToSampleNum(&t64, &full)) return err;
    if (!FitsInt32(full.decodeTime) || !FitsInt32(full.duration)) return kErrValueDoesNotFit32;
    info->sampleNumber = full.sampleNumber;
    info->time = static_cast<int32_t>(full.decodeTime);
    info->duration = static_cast<int32_t>(full.duration);
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToMediaTime(uint32_t sample, STSampleTimeInfo32* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!info) return kErrParam;
    if (STRecord(table_)->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    STSampleTimeInfo full{};
    if (VYStatus err = STSampleTableQueries::SampleNumToDecodeTime(sample, &full)) return err;
    info->sampleNumber = sample;
    if (!FitsInt32(full.decodeTime) || !FitsInt32(full.duration)) return kErrValueDoesNotFit32;
    info->time = static_cast<int32_t>(full.decodeTime);
    info->duration = static_cast<int32_t>(full.duration);
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToDisplayTime(uint32_t sample, STSampleTimeInfo* info,
                                                   int64_t* displayTime, int64_t* displayDuration) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTimeInfo local{};
    STSampleTimeInfo* timing = info ? info : &local;
    if (VYStatus err = SampleNumToDecodeTime(sample, timing)) return err;
    const int64_t shown = timing->decodeTime + timing->displayOffset;
    if (displayTime) *displayTime = shown;
    if (!displayDuration) return kErrNone;
    if (!STRecord(table_)->hasDisplayOffsets) {
        *displayDuration = timing->duration;
        return kErrNone;
    }
    int64_t next = 0;
    uint32_t nextSample = 0;
    if (VYStatus err = SampleNumToNextDisplayTime(sample, true, &next, &nextSample)) return err;
    *displayDuration = next - shown;
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToNextDisplayTime(uint32_t sample, bool forward, int64_t* displayTime,
                                                       uint32_t* nextSample) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    const int32_t count = t->sampleCount;
    if (sample < 1 || sample > static_cast<uint32_t>(count)) return kErrSampleNumberOutOfRange;
    STEntries<STTimeToSampleRun> runs = Runs(t);
    STSampleWalker walk(runs, &t->sttsCursor);
    if (!t->hasDisplayOffsets) {
        const int64_t m = static_cast<int64_t>(sample) + (forward ? 1 : -1);
        uint32_t resultSample = 0;
        int64_t resultTime = 0;
        if (m >= 1 && m <= count && walk.Seek(static_cast<uint32_t>(m), count)) {
            resultSample = static_cast<uint32_t>(m);
            resultTime = walk.DisplayTime();
        }
        if (nextSample) *nextSample = resultSample;
        if (displayTime) *displayTime = resultTime;
        return kErrNone;
    }
    if (!walk.Seek(sample, count)) return kErrSampleNumberOutOfRange;
    const int64_t shown = walk.DisplayTime();
    if (!forward) {
        // The sample shown just before this one is the one on screen a unit earlier.
        const int64_t before = shown - 1;
        STSampleTimeInfo info{};
        int64_t beforeShown = 0;
        if (VYStatus err = DisplayTimeToSampleNum(&before, &info, &beforeShown, nullptr)) return err;
        if (nextSample) *nextSample = info.sampleNumber;
        if (displayTime) *displayTime = beforeShown;
        return kErrNone;
    }
    int64_t from = shown - t->greatestDisplayOffset;
    if (from < 0) from = 0;
    STSampleTimeInfo start{};
    if (VYStatus err = DecodeTimeToSampleNum(&from, &start)) return err;
    t = STRecord(table_);
    runs = Runs(t);
    STSampleWalker scan(runs, &t->sttsCursor);
    if (!scan.Seek(start.sampleNumber, count)) return kErrSampleNumberOutOfRange;
    const uint32_t lastTimed = LastTimedSample(runs, count);
    uint32_t candidate = 0;
    int64_t candidateTime = 0, limit = 0;
    for (;;) {
        const int64_t k = scan.DisplayTime();
        if (k > shown && (candidate == 0 || k < candidateTime)) {
            candidate = scan.Sample();
            candidateTime = k;
            limit = k - t->leastDisplayOffset;
        }
        if (candidate != 0 && scan.DecodeTime() > limit) break;
        if (scan.Sample() >= lastTimed) break;
        // Inside one run display times rise by a whole duration per step: after a sample shown
        // later than `shown` the rest of the run is shown later still, and before one the
        // samples shown no later than `shown` are passed over. The samples passed over could
        // neither become the candidate nor end the scan before the sample moved to would.
        const uint32_t n = scan.Sample();
        const uint32_t runLast = std::min(scan.RunLastSample(), lastTimed);
        const int64_t d = scan.Duration();
        if (runLast > n + 1 && d >= 0) {
            uint32_t to = runLast;
            if (k <= shown && d > 0) {
                const __int128 steps = (static_cast<__int128>(shown) - k) / d + 1;
                if (steps < static_cast<__int128>(runLast - n)) to = n + static_cast<uint32_t>(steps);
            }
            if (to > n + 1) {
                scan.MoveWithinRun(to);
                continue;
            }
        }
        scan.Next();
    }
    if (nextSample) *nextSample = candidate;
    if (displayTime) *displayTime = candidate ? candidateTime : t->displayEnd;
    return kErrNone;
}

VYStatus STSampleTableQueries::DisplayTimeToSampleNum(const int64_t* displayTime, STSampleTimeInfo* info,
                                                   int64_t* sampleDisplayTime, int64_t* displayDuration) {
    if (!table_) return kErrInvalidSampleTable;
    if (!displayTime || !info) return kErrParam;
    const int64_t D = *displayTime;
    STSampleTable* t = STRecord(table_);
    if (!t->hasDisplayOffsets) {
        if (VYStatus err = DecodeTimeToSampleNum(&D, info)) return err;
        if (sampleDisplayTime) *sampleDisplayTime = info->decodeTime;
        if (displayDuration) *displayDuration = info->duration;
        return kErrNone;
    }
    if (D < t->displayStart || D > t->displayEnd) return kErrInvalidTime;
    // A negative display time (offsets below zero) is searched from the first sample.
    int64_t from = D >= t->decodeDuration ? t->decodeDuration - 1 : D;
    if (from < 0) from = 0;
    STSampleTimeInfo start{};
    if (VYStatus err = DecodeTimeToSampleNum(&from, &start)) return err;
    t = STRecord(table_);
    uint32_t count = static_cast<uint32_t>(t->sampleCount);
    const int64_t least = t->leastDisplayOffset, greatest = t->greatestDisplayOffset;
    STEntries<STTimeToSampleRun> runs = Runs(t);
    // Only samples the time runs cover have display times: a size table that claims more
    // samples must not stretch the walk past them.
    if (runs.count) {
        const STTimeToSampleRun& last = runs[runs.count];
        const uint64_t covered = static_cast<uint64_t>(last.firstSample) + last.count - 1;
        if (covered < count) count = static_cast<uint32_t>(covered);
    }
    STSampleWalker walk(runs, &t->sttsCursor);

    uint32_t answer = 0;
    bool laterShown = false;
    // Forward: samples decoded after the start can still be shown at or before D.
    uint32_t n = start.sampleNumber == count ? start.sampleNumber : start.sampleNumber + 1;
    if (n < 1 || !walk.Seek(n, static_cast<int32_t>(count))) return kErrInvalidTime;
    for (;;) {
        const int64_t shown = walk.DisplayTime();
        if (shown == D) {
            answer = n;
            break;
        }
        if (shown > D) laterShown = true;
        if (walk.DecodeTime() > D - least || n == count) break;
        // Inside one run display and decode times rise by a whole duration per step, so
        // the samples before the next one that can matter (shown at or after D, past the
        // decode limit, or the run's or table's end) are passed over.
        // A run whose duration is not positive (the record's rule says at least 1; a table
        // built by hand may break it) is walked sample by sample: its times do not rise.
        const uint32_t runLast = walk.RunLastSample();
        if (runLast > n && walk.Duration() > 0) {
            const __int128 duration = walk.Duration();
            __int128 steps = static_cast<__int128>(std::min(runLast, count)) - n;
            const __int128 toLimit = (static_cast<__int128>(D) - least - walk.DecodeTime()) / duration + 1;
            steps = std::min(steps, toLimit);
            if (shown < D)
                steps = std::min(steps, (static_cast<__int128>(D) - shown + duration - 1) / duration);
            if (steps >= 1) {
                n += static_cast<uint32_t>(steps);
                walk.MoveWithinRun(n);
                continue;
            }
        }
        walk.Next();
        ++n;
    }
    if (!answer) {
        if (n < count) laterShown = true;
        // Backward: the latest display time not after D wins; the first found wins ties.
        uint32_t best = 0;
        int64_t bestShown = 0, bestDistance = 0;
        for (uint32_t m = n;; --m) {
            const int64_t shown = walk.DisplayTime();
            if (shown == D) {
                answer = m;
                break;
            }
            if (shown < D && (best == 0 || D - shown < bestDistance)) {
                best = m;
                bestShown = shown;
                bestDistance = D - shown;
            } else if (shown > D) {
                laterShown = true;
            }
            if (best && walk.DecodeTime() + greatest <= bestShown) break;
            // Inside one run display times fall by a whole duration per step back, so
            // whole stretches of it can be passed over: after a sample shown before D
            // every earlier one of the run is farther from D, and a sample shown after D
            // is followed back by more of the same until the run reaches D.
            const uint32_t runFirst = walk.RunFirstSample();
            if (shown < D && runFirst + 1 < m) {
                m = runFirst + 1;
                walk.MoveWithinRun(m);
            } else if (shown > D && runFirst < m && walk.Duration() > 0) {
                const int64_t duration = walk.Duration();
                const uint64_t back = static_cast<uint64_t>((shown - D + duration - 1) / duration);
                const uint32_t target = back >= m - runFirst ? runFirst : static_cast<uint32_t>(m - back);
                if (target + 1 < m) {
                    m = target + 1;
                    walk.MoveWithinRun(m);
                }
            }
            if (m == 1) break;
            walk.Previous();
        }
        if (!answer) {
            if (!best) return kErrInvalidTime;
            if (!laterShown && D >= t->displayEnd) return kErrInvalidTime;
            answer = best;
        }
    }
    if (VYStatus err = SampleNumToDecodeTime(answer, info)) return err;
    const int64_t shown = info->decodeTime + info->displayOffset;
    if (sampleDisplayTime) *sampleDisplayTime = shown;
    if (displayDuration) {
        int64_t next = 0;
        uint32_t nextSample = 0;
        if (VYStatus err = SampleNumToNextDisplayTime(answer, true, &next, &nextSample)) return err;
        *displayDuration = next - shown;
    }
    return kErrNone;
}

VYStatus STSampleTableQueries::DisplayTimeRangeToSampleNumRange(const int64_t* start, const int64_t* duration,
                                                             uint32_t* firstSample, uint32_t* lastSample) {
    if (!table_) return kErrInvalidSampleTable;
    if (!start || !duration || !firstSample || !lastSample) return kErrParam;
    if (*duration == 0) return kErrInvalidDuration;
    const int64_t end = *start + *duration;
    if (!STRecord(table_)->hasDisplayOffsets) {
        STSampleTimeInfo a{}, b{};
        const int64_t lastTime = end - 1;
        if (VYStatus err = DecodeTimeToSampleNum(start, &a)) return err;
        if (VYStatus err = DecodeTimeToSampleNum(&lastTime, &b)) return err;
        *firstSample = a.sampleNumber;
        *lastSample = b.sampleNumber;
        return kErrNone;
    }
    STSampleTimeInfo a{}, b{};
    int64_t da = 0, db = 0, dbDuration = 0;
    const int64_t lastTime = end - 1;
    if (VYStatus err = DisplayTimeToSampleNum(start, &a, &da, nullptr)) return err;
    if (VYStatus err = DisplayTimeToSampleNum(&lastTime, &b, &db, &dbDuration)) return err;
    if (a.sampleNumber == b.sampleNumber) {
        *firstSample = *lastSample = a.sampleNumber;
        return kErrNone;
    }
    STSampleTable* t = STRecord(table_);
    const int32_t count = t->sampleCount;
    // First: the first sample in decode order shown at or after a's display time.
    int64_t from = da - t->greatestDisplayOffset;
    if (from < 0) from = 0;
    STSampleTimeInfo s{};
    if (VYStatus err = DecodeTimeToSampleNum(&from, &s)) return err;
    t = STRecord(table_);
    STEntries<STTimeToSampleRun> runs = Runs(t);
    STSampleWalker walk(runs, &t->sttsCursor);
    const uint32_t lastTimed = LastTimedSample(runs, count);
    uint32_t first = a.sampleNumber;
    if (walk.Seek(s.sampleNumber, count)) {
        for (;;) {
            const int64_t k = walk.DisplayTime();
            if (k >= da) {
                first = walk.Sample();
                break;
            }
            if (walk.Sample() >= lastTimed) break;
            // Inside one run display times rise by a whole duration per step: the samples of
            // the run shown before da are passed over.
            const uint32_t n = walk.Sample();
            const uint32_t runLast = std::min(walk.RunLastSample(), lastTimed);
            const int64_t d = walk.Duration();
            if (runLast > n + 1 && d >= 0) {
                uint32_t to = runLast;
                if (d > 0) {
                    const __int128 steps = (static_cast<__int128>(da) - k + d - 1) / d;
                    if (steps < static_cast<__int128>(runLast - n)) to = n + static_cast<uint32_t>(steps);
                }
                if (to > n + 1) {
                    walk.MoveWithinRun(to);
                    continue;
                }
            }
            walk.Next();
        }
    }
    // Last: the last sample in decode order shown before b's display end.
    const int64_t shownEnd = db + dbDuration;
    int64_t to = shownEnd - t->leastDisplayOffset;
    if (to >= t->decodeDuration) to = t->decodeDuration - 1;
    if (to < 0) to = 0;
    STSampleTimeInfo s2{};
    if (VYStatus err = DecodeTimeToSampleNum(&to, &s2)) return err;
    t = STRecord(table_);
    runs = Runs(t);
    STSampleWalker back(runs, &t->sttsCursor);
    uint32_t last = b.sampleNumber;
    if (back.Seek(s2.sampleNumber, count)) {
        for (;;) {
            const uint32_t k = back.Sample();
            if (k == b.sampleNumber || k == 1) break;
            const int64_t shown = back.DisplayTime();
            if (shown < shownEnd) {
                last = k;
                break;
            }
            // Inside one run display times fall by a whole duration per step back: the samples
            // of the run shown at or after shownEnd are passed over, up to b's sample.
            const int64_t d = back.Duration();
            if (d >= 0 && back.RunFirstSample() <= k) {
                uint32_t to = back.RunFirstSample();
                if (d > 0) {
                    const __int128 steps = (static_cast<__int128>(shown) - shownEnd) / d + 1;
                    if (steps < static_cast<__int128>(k - to)) to = k - static_cast<uint32_t>(steps);
                }
                if (b.sampleNumber < k && to < b.sampleNumber) to = b.sampleNumber;
                if (to < 1) to = 1;
                if (to + 1 < k) {
                    back.MoveWithinRun(to);
                    continue;
                }
            }
            back.Previous();
        }
    }
    *firstSample = first;
    *lastSample = last;
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumRangeToDisplayTimeRange(uint32_t firstSample, uint32_t count,
                                                             int64_t* earliest, int64_t* latest,
                                                             int64_t* displayEnd, uint32_t* earliestSample,
                                                             uint32_t* latestSample) {
    if (!table_) return kErrInvalidSampleTable;
    if (count < 1) return kErrParam;
    STSampleTable* t = STRecord(table_);
    const int64_t samples = t->sampleCount;
    if (firstSample < 1 || firstSample > samples || static_cast<int64_t>(firstSample) + count - 1 > samples)
        return kErrSampleNumberOutOfRange;
    const uint32_t last = firstSample + count - 1;
    const bool wantLatest = latest || displayEnd || latestSample;

    if (!t->hasDisplayOffsets) {
        if (earliest || earliestSample) {
            STSampleTimeInfo info{};
            if (VYStatus err = SampleNumToDecodeTime(firstSample, &info)) return err;
            if (earliest) *earliest = info.decodeTime;
            if (earliestSample) *earliestSample = firstSample;
        }
        if (wantLatest) {
            int64_t shown = 0, shownDuration = 0;
            if (VYStatus err = SampleNumToDisplayTime(last, nullptr, &shown, &shownDuration)) return err;
            if (latest) *latest = shown;
            if (displayEnd) *displayEnd = shown + shownDuration;
            if (latestSample) *latestSample = last;
        }
        return kErrNone;
    }

    STEntries<STTimeToSampleRun> runs = Runs(t);
    STSampleWalker walk(runs, &t->sttsCursor);
    if (!walk.Seek(firstSample, static_cast<int32_t>(samples))) return kErrSampleNumberOutOfRange;
    const int64_t firstDecode = walk.DecodeTime();
    int64_t early = walk.DisplayTime(), late = early;
    uint32_t earlySample = firstSample, lateSample = firstSample;
    int64_t limit = early - t->leastDisplayOffset;
    if (limit >= t->decodeDuration) limit = t->decodeDuration - 1;
    uint32_t examined = firstSample;
    while (walk.Sample() < last) {
        walk.Next();
        if (walk.DecodeTime() >= limit) break;
        examined = walk.Sample();
        const int64_t shown = walk.DisplayTime();
        if (shown < early) {
            early = shown;
            earlySample = examined;
        }
        if (shown > late) {
            late = shown;
            lateSample = examined;
        }
    }
    if (earliest) *earliest = early;
    if (earliestSample) *earliestSample = earlySample;
    if (!wantLatest) return kErrNone;

    // Samples near the end of the range can be shown later than anything the forward walk saw.
    if (last > examined && walk.Seek(last, static_cast<int32_t>(samples))) {
        int64_t limit2 = walk.DisplayTime() - t->greatestDisplayOffset;
        if (limit2 < firstDecode) limit2 = firstDecode;
        for (;;) {
            if (walk.DecodeTime() < limit2) break;
            const int64_t shown = walk.DisplayTime();
            if (shown > late) {
                late = shown;
                lateSample = walk.Sample();
            }
            if (walk.Sample() <= examined + 1) break;
            walk.Previous();
        }
    }
    int64_t lateDuration = 0;
    if (VYStatus err = SampleNumToDisplayTime(lateSample, nullptr, nullptr, &lateDuration)) return err;
    if (latest) *latest = late;
    if (displayEnd) *displayEnd = late + lateDuration;
    if (latestSample) *latestSample = lateSample;
    return kErrNone;
}
