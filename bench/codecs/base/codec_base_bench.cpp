// The image codec base: a synchronous frame through the base to a target that draws nothing, beside a call
// of that target's DrawBand alone (the base's cost per frame); queued frames at 60 frames a second on the
// real clock, 600 of them, with the median and 99th-percentile lateness of each draw against its scheduled
// time, with the base's one-band-call-at-a-time rule and without it; and the round trip of a hand-off to
// the video decode task (a task installed and its result waited for, as the base hands off DecodeBand and
// DrawBand).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/icb/codec_base_internal.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/icm/video_decode_task.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

// Lateness of the queued draws, in microseconds.
struct Lateness {
    // Guards micros only; completed is atomic and is read and raised without it.
    std::mutex lock;
    std::vector<int64_t> micros;
    // Doubles as the switch for recording: while it is null, NcDrawBand measures nothing.
    TimeBase tb = nullptr;
    int64_t startUnits = 0;  // the first frame's time, scale 6000
    std::atomic<int> completed{0};
};
// Global because the callbacks get no pointer to the benchmark's state: Completed is registered
// with a reference constant of 0, and NcDrawBand sees only its own globals and the band.
Lateness gLateness;

struct NullCodec {
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
};

VYStatus NcOpen(NullCodec*, ComponentInstance self) {
    NullCodec* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The instance is its own target until a ComponentTarget call reaches NcTarget and names
    // another.
    g->self = g->target = self;
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base);
}
VYStatus NcClose(NullCodec* g, ComponentInstance self) {
    // The globals can be null if NcOpen failed before allocating them; then there is no base to
    // close.
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus NcTarget(NullCodec* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}
VYStatus NcPreflight(NullCodec*, CodecDecompressParams* p) {
    p->capabilities->wantedPixelSize = 32;
    return kErrNone;
}
VYStatus NcInitialize(NullCodec*, BaseCodecCapabilities* caps) {
    // Room for the two 32-bit words of a frame header, of which only the first, the frame index,
    // is used.
    caps->frameStorageSize = 8;
    return kErrNone;
}
VYStatus NcBeginBand(NullCodec*, CodecDecompressParams*, BaseCodecBandRecord* band, uint32_t) {
    // Carries the frame index from the caller's data into the frame's storage, where NcDrawBand
    // looks for it when the frame is drawn, which may be much later for a queued frame.
    std::memcpy(band->frameStorage, band->codecData, 4);
    band->frameType = kCodecFrameTypeKey;
    return kErrNone;
}
// Records how late a draw is, positive when late and negative when early. An index of -1 marks a
// frame that is not to be measured, and the call then returns without touching the clock or the
// lock.
VYStatus NcDrawBand(NullCodec*, BaseCodecBandRecord* band) {
    int32_t index;
    std::memcpy(&index, band->frameStorage, 4);
    if (index >= 0 && gLateness.tb != nullptr) {
        const int64_t now = GetTimeBaseTime(gLateness.tb, 1000000, nullptr);
        // Converts from scale 6000 to microseconds, multiplying first to keep precision. With
        // startUnits 600, frame 60 is due at (600 + 6000) * 1000000 / 6000 = 1,100,000. The
        // product passes 32 bits, hence the 64-bit index.
        const int64_t due = (gLateness.startUnits + int64_t{index} * 100) * 1000000 / 6000;
        std::lock_guard<std::mutex> hold(gLateness.lock);
        gLateness.micros.push_back(now - due);
    }
    return kErrNone;
}
VYStatus NcEndBand(NullCodec*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}
VYStatus NcQueue(NullCodec*) {
    return kErrNone;
}

constexpr SelectorEntry kNcSelectors[] = {
    ROW(ComponentTarget, NcTarget),        CANDO,
    ROW(ComponentClose, NcClose),          ROW(ComponentOpen, NcOpen),
    ROW(ImageCodecPreflight, NcPreflight), ROW(ImageCodecInitialize, NcInitialize),
    ROW(ImageCodecBeginBand, NcBeginBand), ROW(ImageCodecDrawBand, NcDrawBand),
    ROW(ImageCodecEndBand, NcEndBand),     ROW(ImageCodecQueueStarting, NcQueue),
    ROW(ImageCodecQueueStopping, NcQueue),
};
constexpr SelectorRange kNcRanges[] = {{0x43}, {0}, {0x10}};
constexpr SelectorTable kNcTable{kNcSelectors, 6, kNcRanges};

VYStatus NcDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kNcTable, &NullCodec::base>(p, storage);
}

Component NullCodecComponent() {
    // The static initialiser registers the codec on the first call only; later calls return the
    // same component, so each Prepared opens a new instance of one registration.
    static Component c = [] {
        VistrelInitialize();
        ComponentRegistration r{{kImageDecompressorComponentType, FourCC("bnul"), FourCC("vyts"), 0, 0},
                                NcDispatch,
                                "Bench derived codec",
                                nullptr,
                                1};
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// A prepared instance and the parameters of one frame (no sequence: the base's copy of the destination).
struct Prepared {
    Prepared() {
        Rect bounds{0, 0, 16, 16};
        VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        ImageDescriptionFields f{};
        f.cType = FourCC("bnul");
        f.width = 16;
        f.height = 16;
        f.depth = 32;
        f.clutID = -1;
        NewImageDescription(f, &desc);
        OpenAComponent(NullCodecComponent(), &ci);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = bounds;
        p.stopLine = 16;
        // Done once here, so that the benchmarks time only the calls per frame. Afterwards they
        // change just the data pointer, the frame time and the completion record in p.
        ImageCodecPreDecompress(ci, &p);
    }
    ~Prepared() {
        // The codec goes first, while the description and the world that p refers to still exist.
        CloseComponent(ci);
        DisposeHandle(desc);
        DisposeGWorld(world);
    }
    GWorldPtr world = nullptr;
    ImageDescriptionHandle desc = nullptr;
    ComponentInstance ci = nullptr;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
};

void BM_SynchronousFrameThroughTheBase(benchmark::State& state) {
    Prepared prep;
    // Index -1 keeps NcDrawBand from reading the clock, so the time measured is that of the path
    // to it and back.
    int32_t header[2] = {-1, 0};
    for (auto _ : state) {
        // Set again for each call, so that every iteration starts at the header whatever the
        // previous call did to the record.
        prep.p.data = reinterpret_cast<Ptr>(header);
        benchmark::DoNotOptimize(ImageCodecBandDecompress(prep.ci, &prep.p));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SynchronousFrameThroughTheBase);

void BM_TargetDrawBandAlone(benchmark::State& state) {
    Prepared prep;
    int32_t storage[2] = {-1, 0};
    BaseCodecBandRecord band{};
    // The only field NcDrawBand reads, so the rest of the record can stay zero.
    band.frameStorage = storage;
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCodecDrawBand(prep.ci, &band));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TargetDrawBandAlone);

void Completed(VYStatus, int16_t flags, RefConType) {
    // Calls without this bit do not advance the count that the feeding loop waits on.
    if (flags & 0x2) gLateness.completed.fetch_add(1);
}

// 600 frames at 60 frames a second, given 4 frames ahead of their time.
void BM_Queued60fpsLateness(benchmark::State& state) {
    constexpr int kFrames = 600;
    // A process-wide switch, set from the benchmark's argument and put back to true at the end so
    // that later benchmarks are not affected.
    gBaseCodecOneBandCallAtATime.store(state.range(0) != 0);
    for (auto _ : state) {
        Prepared prep;
        TimeBase tb = NewTimeBase();
        SetTimeBaseValue(tb, 0, 6000);
        SetTimeBaseRate(tb, 0x10000);
        gLateness.micros.clear();
        gLateness.completed.store(0);
        const TimeValue start = GetTimeBaseTime(tb, 6000, nullptr) + 600;  // 100 ms from now
        // startUnits is filled in before tb, because a non-null tb is what lets NcDrawBand use it.
        gLateness.startUnits = start;
        gLateness.tb = tb;
        // Both vectors get their full size up front: queued frames are given pointers into them,
        // which a reallocation would invalidate.
        std::vector<int32_t> headers(kFrames * 2);
        std::vector<ICMFrameTimeRecord> times(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            // Keeps at most 4 frames outstanding: frame 4 waits until one has completed, frame 5
            // until two have. The 500 microsecond sleep is short beside the 16.7 ms between
            // frames.
            while (i - gLateness.completed.load() >= 4)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            headers[2 * i] = i;
            ICMFrameTimeRecord& t = times[i];
            // 100 units at scale 6000 are 1/60 s, so frame 60 is due exactly one second after
            // frame 0.
            t.value = start + 100 * i;
            t.scale = 6000;
            t.base = tb;
            t.duration = 100;
            t.rate = 0x10000;
            t.recordSize = kVYFrameTimeRecordBytes;
            t.frameNumber = i;
            t.flags = kVYCodecTimeNoDecodeNeeded;
            prep.p.data = reinterpret_cast<Ptr>(&headers[2 * i]);
            prep.p.frameTime = &t;
            prep.p.completionProcRecord = {Completed, 0};
            if (VYStatus err = ImageCodecBandDecompress(prep.ci, &prep.p))
                state.SkipWithError(std::to_string(err).c_str());
        }
        // Until the last completion arrives, queued frames may still need their headers, time
        // records and time base.
        while (gLateness.completed.load() < kFrames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Turns recording off before the time base is disposed of below.
        gLateness.tb = nullptr;
        std::vector<int64_t> v;
        {
            std::lock_guard<std::mutex> hold(gLateness.lock);
            v = gLateness.micros;
        }
        std::sort(v.begin(), v.end());
        if (!v.empty()) {
            state.counters["median_ms"] = static_cast<double>(v[v.size() / 2]) / 1000.0;
            // With 600 values the index is 600 * 99 / 100 = 594, leaving five later draws above
            // it. The median is v[300], the upper of the two middle values.
            state.counters["p99_ms"] =
                static_cast<double>(v[std::min(v.size() - 1, v.size() * 99 / 100)]) / 1000.0;
            // A count below 600 shows that some frames completed without being drawn.
            state.counters["drawn"] = static_cast<double>(v.size());
        }
        // Flushed explicitly while the vectors and the time base exist. Locals are destroyed in
        // reverse order, so prep closes the codec only after headers and times are gone.
        ImageCodecFlush(prep.ci);
        DisposeTimeBase(tb);
    }
    gBaseCodecOneBandCallAtATime.store(true);
}
// One iteration already plays 600 frames, about ten seconds, and the counters are overwritten by
// each iteration.
BENCHMARK(BM_Queued60fpsLateness)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("oneBandCallAtATime")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A task installed on the video decode task and its result waited for, as the base hands off a band call.
struct HandOff {
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    ICMVideoDecodeTaskRecord task{};
};
void HandOffTask(RefConType param) {
    auto* h = reinterpret_cast<HandOff*>(param);
    std::lock_guard<std::mutex> hold(h->lock);
    h->done = true;
    // Notifying under the lock means that the waiter cannot return, and end the life of the
    // HandOff on its stack, before notify_all is finished.
    h->cond.notify_all();
}

void BM_VideoDecodeTaskRoundTrip(benchmark::State& state) {
    HandOff h;
    for (auto _ : state) {
        // Held from before the task is installed until wait releases it. A task that starts at
        // once blocks in HandOffTask until the waiter is waiting, so its notification cannot be
        // lost. This needs the task to run on another thread.
        std::unique_lock<std::mutex> hold(h.lock);
        h.done = false;
        h.task = {};
        h.task.qType = kVYVideoDecodeTaskKind;
        h.task.proc = HandOffTask;
        h.task.param = reinterpret_cast<RefConType>(&h);
        ICMInstallVideoDecodeTask(&h.task);
        // The predicate makes a spurious wake-up go back to waiting. On return the lock is held
        // again, and it is released at the end of the iteration.
        h.cond.wait(hold, [&] { return h.done; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoDecodeTaskRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
