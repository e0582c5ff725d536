// Media time tables (how far into each data reference the media's data reaches by the end of
// each time increment, for progressive loading) and the media state cache (a snapshot of the
// time table for lock-free time-to-sample lookups).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_media_info.h"

namespace stmedia {
namespace {

// ---- Media time tables ----

// A run of samples as one call of the walk gives it.
struct Span {
    int64_t duration;  // of the whole run
    int64_t endOffset;
};

// The slots of one table: n per data reference, grouped by reference.
class TimeTable {
  public:
    TimeTable(Handle h, int64_t n, int32_t refs, int64_t start, int64_t increment, bool wide)
        : h_(h),
          n_(n),
          start_(start),
          increment_(increment),
          wide_(wide),
          lowestUnfilled_(static_cast<size_t>(refs), 0),
          last_(static_cast<size_t>(refs), -1) {}

    // Records the run [runStart, runStart + duration) of reference index ri (0-based). Every
    // increment the run plays in needs its data up to the run's end. Increments between two
    // runs of one reference (while others play) keep what that reference had reached; before
    // its first run a reference is not needed at all, so its slots stay 0.
    void Add(int32_t ri, int64_t runStart, const Span& s) {
        const int64_t from = runStart - start_;
        const int64_t reach = from + s.duration - 1;
        if (reach < 0) return;  // the run ends before the table starts
        const int64_t first = from <= 0 ? 0 : std::min(from / increment_, n_ - 1);
        const int64_t k = std::min(reach / increment_, n_ - 1);
        int64_t& lowest = lowestUnfilled_[static_cast<size_t>(ri)];
        const int64_t reached = last_[static_cast<size_t>(ri)];
        if (reached >= 0)
            for (int64_t j = lowest; j < first; ++j)
                Set(ri, j, reached);
        for (int64_t j = first; j <= k; ++j)
            Set(ri, j, std::max(Get(ri, j), s.endOffset));
        lowest = std::max(lowest, k + 1);
        last_[static_cast<size_t>(ri)] = s.endOffset;
    }

    // Slots past the last run of each reference repeat its last end offset.
    void Finish() {
        for (size_t ri = 0; ri < last_.size(); ++ri) {
            if (last_[ri] < 0) continue;
            for (int64_t j = lowestUnfilled_[ri]; j < n_; ++j)
                Set(static_cast<int32_t>(ri), j, last_[ri]);
        }
    }

  private:
    size_t Index(int32_t ri, int64_t k) const { return static_cast<size_t>(n_ * ri + k); }
    int64_t Get(int32_t ri, int64_t k) const {
        if (wide_) return reinterpret_cast<const int64_t*>(*h_)[Index(ri, k)];
        return reinterpret_cast<const uint32_t*>(*h_)[Index(ri, k)];
    }
    void Set(int32_t ri, int64_t k, int64_t v) {
        if (wide_)
            reinterpret_cast<int64_t*>(*h_)[Index(ri, k)] = v;
        else
            reinterpret_cast<uint32_t*>(*h_)[Index(ri, k)] = static_cast<uint32_t>(v);
    }

    Handle h_;
    int64_t n_;
    int64_t start_;
    int64_t increment_;
    bool wide_;
    std::vector<int64_t> lowestUnfilled_;
    std::vector<int64_t> last_;
};

// The data reference of a description (0 read as 1); 0 when the description cannot be read.
int32_t DataRefOfDescription(ComponentInstance target, SInt32 descriptionIndex) {
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(target, static_cast<UInt32>(descriptionIndex), &d) != kErrNone || !d ||
        !*d || GetHandleSize(d) < 16)
        return 0;
    const UInt16 r = LoadBE16(reinterpret_cast<const uint8_t*>(*d) + 14);
    return r == 0 ? 1 : r;
}

// How many samples from the one at decode time t keep its description: the calls below stop
// there so that every run they report belongs to one data reference.
VYStatus SamplesWithSameDescription(ComponentInstance target, int64_t t, uint64_t* count) {
    STSampleTimeInfo info{};
    if (VYStatus err = StatusOf(MediaSTDecodeTimeToSampleNum(target, &t, &info))) return err;
    UInt32 next = 0;
    if (VYStatus err = StatusOf(MediaSTSampleNumToNextDescription(target, info.sampleNumber, 0, true, &next)))
        return err;
    *count = next > info.sampleNumber ? next - info.sampleNumber : 1;
    return kErrNone;
}

// One step of the walk: the runs from time t on, their first start and their reference.
struct Batch {
    int64_t firstStart = 0;
    int32_t dataRef = 0;
    std::vector<Span> spans;
};

VYStatus ReferencesBatch(STMediaGlobals* g, int64_t t, bool wide, Batch* out) {
    const ComponentInstance target = g->refs.target;
    if (!g->timeTableScratch) {
        g->timeTableScratch =
            NewPtr(static_cast<Size>(kSTTimeTableRecordsPerCall * kSTSampleReference64Size));
        if (!g->timeTableScratch) return MemErrorOr(kErrMemFull);
    }
    if (t > INT32_MAX) return kErrInvalidTime;
    TimeValue sampleTime = 0;
    SInt32 descriptionIndex = 0, count = 0;
    if (VYStatus err = StatusOf(MediaGetSampleReferencesS64(
            target, static_cast<TimeValue>(t), &sampleTime, nullptr, &descriptionIndex, 0, 0,
            kSTTimeTableRecordsPerCall, g->timeTableScratch, &count)))
        return err;
    uint64_t sameDescription = 0;
    if (VYStatus err = SamplesWithSameDescription(target, sampleTime, &sameDescription)) return err;
    out->firstStart = sampleTime;
    out->dataRef = DataRefOfDescription(target, descriptionIndex);
    const auto* records = static_cast<const uint8_t*>(g->timeTableScratch);
    count = std::clamp<SInt32>(count, 0, kSTTimeTableRecordsPerCall);
    uint64_t samples = 0;
    for (SInt32 i = 0; i < count && samples < sameDescription; ++i) {
        const STSampleReference r = STLoadSampleReference64(records, static_cast<size_t>(i));
        if (r.dataOffset < 0 || r.dataOffset > INT64_MAX - int64_t{UINT32_MAX}) return kErrBadPublicMovieAtom;
        const int64_t end = r.dataOffset + r.dataSize;
        if (!wide && end > static_cast<int64_t>(UINT32_MAX)) return kErrValueTooLargeFor32;
        out->spans.push_back({static_cast<int64_t>(r.numberOfSamples) * r.durationPerSample, end});
        samples += r.numberOfSamples;
    }
    return kErrNone;
}

VYStatus MutableTableBatch(STMediaGlobals* g, int64_t t, bool wide, Batch* out) {
    const ComponentInstance target = g->refs.target;
    TimeValue64 first = 0;
    SInt32 descriptionIndex = 0;
    void* table = nullptr;
    if (VYStatus err = StatusOf(MediaCopyMutableSampleTable(target, &t, &first, nullptr, &descriptionIndex, 0,
                                                         nullptr, kSTTimeTableRecordsPerCall, &table)))
        return err;
    auto* ref = static_cast<VYSampleTableRef>(table);
    uint64_t sameDescription = 0;
    VYStatus err = SamplesWithSameDescription(target, first, &sameDescription);
    out->firstStart = first;
    out->dataRef = DataRefOfDescription(target, descriptionIndex);
    const int64_t entries = VYSampleTableGetNumberOfEntries(ref);
    uint64_t samples = 0;
    for (int64_t e = 1; !err && e <= entries && samples < sameDescription; ++e) {
        int64_t offset = 0, duration = 0;
        uint32_t size = 0, n = 0;
        if ((err = static_cast<VYStatus>(
                 VYSampleTableGetEntryInfo(ref, e, &offset, &size, &duration, nullptr, &n, nullptr))))
            break;
        const int64_t end = offset + size;
        if (!wide && end > static_cast<int64_t>(UINT32_MAX)) {
            err = kErrValueTooLargeFor32;
            break;
        }
        out->spans.push_back({duration * n, end});
        samples += n;
    }
    VYSampleTableRelease(ref);
    return err;
}

VYStatus MakeTable(STMediaGlobals* g, Handle table, TimeValue start, TimeValue end,
                          TimeValue increment, SInt16 firstRef, SInt16 lastRef, SInt32* incrementsPerRef,
                          bool wide) {
    if (!table || start < 0 || end > GetMediaDisplayDuration(g->refs.media)) return kErrParam;
    if (increment <= 0) return kErrParam;  // no increment divides the range
    const ComponentInstance target = g->refs.target;
    int32_t f = firstRef, l = lastRef;
    if (f == -1) {
        UInt16 count = 0;
        if (VYStatus err = StatusOf(MediaGetDataRefBlobCount(target, &count))) return err;
        f = 1;
        l = count;
    }
    if (firstRef != -1 && (f < 1 || l < f)) return kErrParam;
    const int32_t refs = l - f + 1;
    const int64_t n = std::max<int64_t>(1, (static_cast<int64_t>(end) - start + increment - 1) / increment);
    const size_t slotSize = wide ? 8 : 4;
    // A handle holds at most 2 GB.
    if (refs > 0 && static_cast<uint64_t>(n) > 0x7FFFFFFFull / slotSize / static_cast<uint64_t>(refs))
        return kErrMemFull;
    const Size bytes = static_cast<Size>(static_cast<uint64_t>(n) * static_cast<uint64_t>(refs) * slotSize);
    SetHandleSize(table, bytes);
    if (VYStatus err = MemError()) return err;
    if (bytes > 0) std::memset(*table, 0, static_cast<size_t>(bytes));
    if (incrementsPerRef) *incrementsPerRef = static_cast<SInt32>(n);
    if (refs == 0) return kErrNone;

    TimeTable slots(table, n, refs, start, increment, wide);
    VYStatus status = kErrNone;
    int64_t t = start;
    while (t < end) {
        Batch batch;
        try {
            status = g->hasDisplayOffsets ? MutableTableBatch(g, t, wide, &batch)
                                          : ReferencesBatch(g, t, wide, &batch);
        } catch (const std::bad_alloc&) {
            status = kErrMemFull;
        }
        // A media whose samples end before the range does is loaded completely from there on.
        if (status == kErrInvalidTime || status == kErrSampleNumberOutOfRange) status = kErrNone;
        if (status || batch.spans.empty()) break;
        const bool mine = batch.dataRef >= f && batch.dataRef <= l;
        int64_t at = batch.firstStart;
        int64_t walked = 0;
        for (const Span& s : batch.spans) {
            if (at >= end) break;
            if (mine) slots.Add(batch.dataRef - f, at, s);
            at += s.duration;
            walked += s.duration;
        }
        if (walked <= 0 || at <= t) break;  // no progress: the table answers no further
        t = at;
    }
    slots.Finish();
    return status;
}

// ---- Media state cache ----

VYStatus FillCache(STMediaGlobals* g, STMediaStateCache* c) {
    if (!g->sampleTable || !*g->sampleTable) return kErrInvalidSampleTable;
    const STSampleTable* t = STRecord(g->sampleTable);
    c->hasDisplayOffsets = t->hasDisplayOffsets;
    c->decodeDuration = t->decodeDuration;
    c->sttsCount = t->sttsCount;
    c->sttsCursor = 0;
    if (t->stts) {
        Handle copy = nullptr;
        if (VYStatus err = VYrHandToHand(t->stts, &copy)) return err;
        c->stts = copy;
    }
    return kErrNone;
}

void ClearCache(STMediaStateCache* c) {
    DisposeHandle(c->stts);
    const UInt32 flags = c->flags;
    *c = STMediaStateCache{};
    c->flags = flags;
}

}  // namespace

VYStatus MakeMediaTimeTablePriv(STMediaGlobals* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 firstDataRef, SInt16 lastDataRef,
                                       SInt32* incrementsPerDataRef) {
    return MakeTable(g, table, start, end, increment, firstDataRef, lastDataRef, incrementsPerDataRef, false);
}

VYStatus MakeMediaTimeTable64Priv(STMediaGlobals* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 firstDataRef, SInt16 lastDataRef,
                                         SInt32* incrementsPerDataRef) {
    return MakeTable(g, table, start, end, increment, firstDataRef, lastDataRef, incrementsPerDataRef, true);
}

VYStatus NewMediaStateCache(STMediaGlobals* g, SInt32 flags, void** cache) {
    if (!cache || (flags != 0 && flags != 1)) return kErrParam;
    *cache = nullptr;
    // A media that uses another's table has only an empty one of its own: the owner copies
    // the table the media answers from.
    if (g->sampleTableOwner) return MediaNewMediaStateCache(g->sampleTableOwner, flags, cache);
    auto* c = reinterpret_cast<STMediaStateCache*>(NewPtrClear(sizeof(STMediaStateCache)));
    if (!c) return MemErrorOr(kErrMemFull);
    c->flags = static_cast<UInt32>(flags);
    if (VYStatus err = FillCache(g, c)) {
        DisposeHandle(c->stts);
        DisposePtr(reinterpret_cast<Ptr>(c));
        return err;
    }
    *cache = c;
    return kErrNone;
}

VYStatus DisposeMediaStateCache(STMediaGlobals*, void* cache) {
    if (!cache) return kErrNone;
    auto* c = static_cast<STMediaStateCache*>(cache);
    DisposeHandle(c->stts);
    DisposePtr(reinterpret_cast<Ptr>(c));
    return kErrNone;
}

VYStatus RefreshMediaStateCache(STMediaGlobals* g, void* cache) {
    if (!cache) return kErrParam;
    if (g->sampleTableOwner) return MediaRefreshMediaStateCache(g->sampleTableOwner, cache);
    auto* c = static_cast<STMediaStateCache*>(cache);
    ClearCache(c);
    return FillCache(g, c);
}

VYStatus MediaStateCacheMediaTimeToSampleNum(STMediaGlobals*, void* cache, const TimeValue64* time,
                                                    SInt32* sample, TimeValue* sampleTime,
                                                    TimeValue* duration) {
    if (!cache || !time) return kErrParam;
    auto* c = static_cast<STMediaStateCache*>(cache);
    if (c->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    const int64_t t = *time;
    if (t < 0 || t >= c->decodeDuration) return kErrInvalidTime;
    const STEntries<STTimeToSampleRun> runs(c->stts, c->sttsCount);
    if (runs.count == 0) return kErrInvalidTime;
    const STTimeToSampleRun& run = runs[STFindRunByTime(runs, &c->sttsCursor, t, c->decodeDuration)];
    const int64_t d = run.sampleDuration > 1 ? run.sampleDuration : 1;
    if (t < run.startDecodeTime) return kErrInvalidTime;
    const int64_t idx = (t - run.startDecodeTime) / d;
    if (idx >= static_cast<int64_t>(run.count)) return kErrInvalidTime;
    // The 32-bit answers are the low words, as the 32-bit time calls give them.
    const uint32_t low = static_cast<uint32_t>(run.startDecodeTime) +
                         static_cast<uint32_t>(idx) * static_cast<uint32_t>(run.sampleDuration);
    if (sample) *sample = static_cast<SInt32>(run.firstSample + static_cast<uint32_t>(idx));
    if (sampleTime) *sampleTime = static_cast<TimeValue>(low);
    if (duration) *duration = static_cast<TimeValue>(static_cast<uint32_t>(run.sampleDuration));
    return kErrNone;
}

}  // namespace stmedia
