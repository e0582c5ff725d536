// The RPZA decompressor through the real image codec base: frames queued on a time base stepped by hand
// draw on the time base's callback thread while the caller begins later frames, each of which refreshes the
// 8-bit remap table (every frame comes with the new-destination condition). A component in front of the
// decompressor (made the base's target) counts the queue calls and where DrawBand runs. The frames go to
// the codec instance itself, as a decompression sequence hands them on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/rpza/rpza_decompressor.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/test_clock.h"

namespace {

using vistrel::test::AnimFixturePath;
using vistrel::test::BaseReports;
using vistrel::test::Bytes;
using vistrel::test::ReadVideoSamples;

using vistrel::test::WaitUntil;

// Tallies shared by the test and the Front component, which passes each counted call on to the
// real decompressor behind it. The counters are atomic because the callback thread changes them
// while the test thread reads them. caller is a plain field, so it has to be set before the first
// frame is queued. open goes up on a queue start and down on a stop, and unbalanced stays set once
// either finds it at the wrong value. inner points at the decompressor's own globals, so the test
// can look at its remap table.
struct Counts {
    std::atomic<int> starting{0}, stopping{0}, open{0}, draws{0}, drawsElsewhere{0};
    std::atomic<bool> unbalanced{false};
    std::atomic<RPZADecompressorGlobals*> inner{nullptr};
    std::thread::id caller;
};
Counts gCounts;

struct Front {
    ComponentInstance self = nullptr;
    ComponentInstance rpza = nullptr;
};

// The storage argument goes unused, since the globals are created here. They come first so that
// the real decompressor has a place to be kept. The last call makes this instance the
// decompressor's target, so what the codec base calls on its target passes through the counting
// functions below.
VYStatus FrontOpen(Front*, ComponentInstance self) {
    Front* f = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &f)) return err;
    f->self = self;
    // The bundle's decompressor registered first: it is the default one.
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kRPZACodecSubType, &f->rpza))
        return err;
    return static_cast<VYStatus>(CallComponentTarget(f->rpza, self));
}

VYStatus FrontClose(Front* f, ComponentInstance self) {
    if (f == nullptr) return kErrNone;
    if (f->rpza != nullptr) {
        auto* mine = static_cast<RPZADecompressorGlobals*>(GetComponentInstanceStorage(f->rpza));
        // Clears inner only if it still points at this instance's globals, so closing another
        // front instance cannot wipe the pointer of the one that drew. This comes before
        // CloseComponent, after which the pointer would refer to a closed instance.
        gCounts.inner.compare_exchange_strong(mine, nullptr);
        CloseComponent(f->rpza);
    }
    DisposeComponentGlobals(f, self);
    return kErrNone;
}

VYStatus FrontDrawBand(Front* f, BaseCodecBandRecord* band) {
    ++gCounts.draws;
    // The image compression manager opens instances of its own to ask about the codec: this one draws.
    gCounts.inner = static_cast<RPZADecompressorGlobals*>(GetComponentInstanceStorage(f->rpza));
    if (std::this_thread::get_id() != gCounts.caller) ++gCounts.drawsElsewhere;
    return ImageCodecDrawBand(f->rpza, band);
}

VYStatus FrontQueueStarting(Front* f) {
    ++gCounts.starting;
    // fetch_add returns the count before the increment, so a start must see 0. Two starts in a row
    // see 0 and then 1, and the second sets unbalanced.
    if (gCounts.open.fetch_add(1) != 0) gCounts.unbalanced = true;
    return ImageCodecQueueStarting(f->rpza);
}

VYStatus FrontQueueStopping(Front* f) {
    ++gCounts.stopping;
    // A stop must see exactly 1 before the decrement; one without a start sees 0 and leaves open
    // at -1.
    if (gCounts.open.fetch_sub(1) != 1) gCounts.unbalanced = true;
    return ImageCodecQueueStopping(f->rpza);
}

// clang-format off
constexpr SelectorEntry kFrontSelectors[] = {
    CANDO,
    ROW(ComponentClose, FrontClose),
    ROW(ComponentOpen, FrontOpen),
    ROW(ImageCodecDrawBand, FrontDrawBand),
    ROW(ImageCodecQueueStarting, FrontQueueStarting),
    ROW(ImageCodecQueueStopping, FrontQueueStopping),
};
// clang-format on
constexpr SelectorRange kFrontRanges[] = {{0x43}, {0}, {0x10}};
constexpr SelectorTable kFrontTable{kFrontSelectors, 3, kFrontRanges};

// The table has no rows for PreDecompress and BandDecompress, which the test calls on the front
// instance; the member pointer tells the dispatcher which instance stands behind this one.
VYStatus FrontDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFrontTable, &Front::rpza>(params, storage);
}

// Registers once per process and returns the same component afterwards. VistrelInitialize has to
// run first: if this component became the default for the subtype, FrontOpen would open itself
// again without end.
Component FrontComponent() {
    static Component c = [] {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ComponentRegistration reg{{kImageDecompressorComponentType, kRPZACodecSubType, FourCC("tEst"), 0, 0},
                                  FrontDispatch,
                                  "RPZA counted",
                                  nullptr,
                                  0x00010001};
        return RegisterComponentWithEntry(reg);
    }();
    return c;
}

TEST(RPZADecompressorThreads, QueuedFramesDrawWhileLaterFramesRefreshTheRemapTable) {
    const auto movie = ReadVideoSamples(AnimFixturePath("rpza.mov"));
    ASSERT_FALSE(movie.samples.empty());
    Component front = FrontComponent();
    ASSERT_NE(front, nullptr);
    gCounts.caller = std::this_thread::get_id();
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    const int16_t w = movie.width, h = movie.height;
    // One byte per pixel, rounded up to a multiple of 16: a width of 37 would give 48.
    const int32_t rowBytes = (w + 15) & ~15;
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    ASSERT_EQ(VYNewGWorldFromPtr(&world, k8IndexedPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes),
              kErrNone);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenAComponent(front, &codec), kErrNone);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = p.dstPixMap.bounds;
    p.srcRect = p.dstRect;
    p.matrixFlags = kCodecMatrixSameSize;
    p.accuracy = kCodecNormalQuality;
    p.stopLine = h;
    p.conditionFlags = kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    ASSERT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    // An 8-bit destination is what makes the decompressor need its remap table.
    ASSERT_EQ(caps.wantedPixelSize, 8);
    const int frames = 120;
    BaseReports reports;
    std::vector<Bytes> data;
    // Queued frames are drawn after the loop has moved on, so each one keeps its own data and time
    // record until the test ends. Both vectors get their full capacity up front, so no element
    // moves once its address is handed out.
    data.reserve(frames);
    std::vector<ICMFrameTimeRecord> times(frames);
    // Turns a time in 1/600 s into clock microseconds. The division truncates, so 10 gives 16666,
    // just short of the frame's due time; the extra 100 carries the clock past it.
    auto step = [&](TimeValue t) { clock.SetMicros(int64_t{t} * 1000000 / 600 + 100); };
    for (int i = 1; i <= frames; ++i) {
        data.push_back(movie.samples[static_cast<size_t>(i - 1) % movie.samples.size()]);
        ICMFrameTimeRecord& t = times[static_cast<size_t>(i - 1)];
        // Frame i is due at i/60 s and lasts until the next one, 10 units later.
        t.value = 10 * i;
        t.scale = 600;
        t.base = tb;
        t.duration = 10;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        p.data = reinterpret_cast<Ptr>(data.back().data());
        p.bufferSize = static_cast<int32_t>(data.back().size());
        p.frameNumber = i;
        p.frameTime = &t;
        p.completionProcRecord = reports.For(i);
        // Every frame refreshes the remap table as it begins, here, while earlier ones draw.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewDestination;
        ASSERT_EQ(ImageCodecBandDecompress(codec, &p), kErrNone) << i;
        // Two frames behind: they draw on the callback thread while the next ones begin here.
        if (i > 2) step(10 * (i - 2));
    }
    // The loop stops at time 1180, with frames 119 and 120 still waiting. Time 1210 is past the
    // last due time of 1200 and releases both.
    step(10 * frames + 10);
    ASSERT_TRUE(WaitUntil([&] { return reports.FinalCount() == frames; }));
    // The last completion can arrive before the queue is stopped, so the counts and the lock state
    // are read only after this wait. open is also 0 before any start, hence the check on stopping.
    ASSERT_TRUE(WaitUntil([&] { return gCounts.stopping.load() >= 1 && gCounts.open.load() == 0; }));
    ASSERT_NE(gCounts.inner.load(), nullptr) << "the frames went to the counting component";
    for (const auto& r : reports.Final())
        EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
    EXPECT_GT(gCounts.drawsElsewhere.load(), 0) << "no frame drew off the caller's thread";
    EXPECT_GE(gCounts.starting.load(), 1);
    EXPECT_EQ(gCounts.starting.load(), gCounts.stopping.load());
    // Equal totals would not reveal a stop that came before its start; this flag does.
    EXPECT_FALSE(gCounts.unbalanced.load());
    {
        // The lock is taken because drawing shares the remap record. The inner block releases it
        // before CloseComponent, which ends the life of the globals that hold the mutex.
        RPZADecompressorGlobals* g = gCounts.inner.load();
        std::lock_guard<std::mutex> hold(g->remapLock);
        EXPECT_NE(g->remap.table, nullptr) << "an 8-bit destination has its table";
        EXPECT_FALSE(g->remap.locked) << "unlocked once the queue stopped";
    }
    // The codec closes first, while the pixels, the description and the time base it was given
    // still exist.
    CloseComponent(codec);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeTimeBase(tb);
}

}  // namespace
