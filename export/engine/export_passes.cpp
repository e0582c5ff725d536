// The movie exporters' pass loop over their output records.
#include "export/engine/export_passes.h"

#include <algorithm>

#include "export/engine/sound_engine.h"
#include "host/threads/time.h"

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");

// Types other than these two are left to the `other` procedure, or sit out if there is none.
bool Engined(const NuOutputTrack& r) {
    return r.trackType == kVideoType || r.trackType == kSoundType;
}
bool IsVideo(const NuOutputTrack& r) {
    return r.trackType == kVideoType;
}

}  // namespace

// With no time base in the record, only the scale changes: 300 at 600 units a second becomes 22050
// at 44100. The result is cut to 32 bits, so it has to fit a TimeValue.
TimeValue NuConvertTime(TimeValue64 value, VYTimeScale from, VYTimeScale to) {
    TimeRecord t{Int64ToWide(value), from, nullptr};
    ConvertTimeScale(&t, to);
    return static_cast<TimeValue>(WideToInt64(t.value));
}

Fixed NuSliceProgress(double start, double end, TimeValue t, UInt32 longest) {
    // The product is formed in 64 bits and the time read as unsigned, so long movies do not
    // overflow. With start 0, end 0.5, t 300 and longest 1200, the ratio is 16384, the share 0.25
    // and the result 8192, an eighth. The minimum holds back a slice that runs past the longest
    // source.
    const SInt64 ratio = longest == 0 ? kFixed1
                                      : std::min<SInt64>(kFixed1, static_cast<SInt64>(static_cast<UInt32>(t)) *
                                                                      kFixed1 / longest);
    const double share = static_cast<double>(ratio) / 65536.0;
    return static_cast<Fixed>((start + (end - start) * share) * 65536.0);
}

VYStatus NuRunOutputPasses(const NuPassRecords& records, VYTimeScale scale, UInt32 longest, DataHandler dh,
                           wide* position, NuPassProgressProc progress, void* refCon) {
    VYStatus err = kErrNone;
    const SInt32 count = records.count;
    // Starting at 1 gives even an empty list one pass, which is also its last.
    UInt32 passCount = 1;
    for (SInt32 i = 0; i < count; ++i) passCount = std::max(passCount, records.At(i)->passCount);
    double rangeStart = 0.0;
    bool lastPassRun = false;
    for (UInt32 pass = 1; !err && pass <= passCount && !lastPassRun; ++pass) {
        bool last = pass == passCount || count == 0;
        if (!last) {
            // The pass becomes the last once every record calls it final. If three passes are
            // asked for and all records agree before the second, the third never runs.
            last = true;
            for (SInt32 i = 0; i < count; ++i) last = last && records.At(i)->nextPassIsFinal;
        }
        lastPassRun = last;
        // The least end stated wins: records stating 0.4 and 0.6 make this pass run to 0.4, and
        // with none stated it takes all that remains.
        double rangeEnd = 1.0;
        for (SInt32 i = 0; !err && i < count; ++i) {
            NuOutputTrack* r = records.At(i);
            if (Engined(*r)) err = IsVideo(*r) ? NuStartVideoPass(r, last) : NuStartSoundPass(r, last);
            // Cleared for each pass, since a record that ended in the previous one has to be read
            // through again.
            r->endOfData = 0;
            // An end at or before the range's start states nothing (a record without passes of its
            // own leaves it 0): it would hold the progress still for the whole pass.
            if (!err && Engined(*r) && !r->skipPass && r->passEndProgress > rangeStart)
                rangeEnd = std::min(rangeEnd, r->passEndProgress);
        }
        // Counts the records still writing; the slices go on until it is 0, so each record must be
        // taken off exactly once.
        SInt32 active = count;
        for (SInt32 i = 0; i < count; ++i)
            if (NuOutputTrack* r = records.At(i); !Engined(*r) && !records.other) {
                r->endOfData = 1;  // only the engines' types take part
                --active;
            }
        TimeValue t = 0;
        while (!err && active > 0) {
            UInt32 noted = TickCount();
            // At a scale of 600 the targets are 300, 600, 900 and so on, which keeps the records'
            // data interleaved in half-second stretches.
            const TimeValue target = t + scale / 2;
            for (SInt32 i = 0; !err && i < count; ++i) {
                NuOutputTrack* r = records.At(i);
                const TimeValue converted = NuConvertTime(target, scale, r->sourceTimeScale);
                // One call may write less than the slice holds, so it is repeated until the record
                // reaches the target. Each call must therefore move currentTime on, end the record
                // or fail.
                while (!err && !r->endOfData &&
                       static_cast<UInt32>(r->currentTime) < static_cast<UInt32>(converted)) {
                    const VYStatus out = !Engined(*r) ? records.other(records.otherRefCon, i, converted, dh, position)
                                         : IsVideo(*r) ? NuOutputVideo(r, converted, dh, position)
                                                       : NuOutputSound(r, converted, dh, position);
                    // The end of a record: its -39, or its end-of-data flag set by the call (else a
                    // record that ends so would keep the slices coming for ever).
                    if (out == kErrEOF || (out == kErrNone && r->endOfData)) {
                        r->endOfData = 1;
                        --active;
                    } else if (out) {
                        err = out;
                        break;
                    }
                    if (progress && TickCount() - noted > kNuProgressInterval) {
                        err = progress(refCon, NuSliceProgress(rangeStart, rangeEnd, t, longest));
                        noted = TickCount();
                    }
                }
            }
            // t is still the slice's start here, so with a known length the first slice reports
            // the start of the range.
            if (!err && progress) err = progress(refCon, NuSliceProgress(rangeStart, rangeEnd, t, longest));
            t = target;
        }
        // Skipped after an error; closing the records is then left to the caller.
        for (SInt32 i = 0; !err && i < count; ++i)
            if (NuOutputTrack* r = records.At(i); Engined(*r))
                err = IsVideo(*r) ? NuStopVideoPass(r, last) : NuStopSoundPass(r, last);
        rangeStart = rangeEnd;
    }
    return err;
}

// The default stride and the null `other` make any record that is not video or sound count as
// ended from the start.
VYStatus NuRunOutputPasses(NuOutputTrack* records, SInt32 count, VYTimeScale scale, UInt32 longest,
                           DataHandler dh, wide* position, NuPassProgressProc progress, void* refCon) {
    NuPassRecords list;
    list.first = records;
    list.count = count;
    return NuRunOutputPasses(list, scale, longest, dh, position, progress, refCon);
}
