// The DV decompressor's decoder tasks: any number of workers gives the same pictures with every work unit
// decoded exactly once, a failed task creation leaves the instance decoding on the calling thread, and
// Close ends every worker it started (none when no frame was drawn). The task services are the host's,
// with the processor count and task creation replaced to set the number of workers and count the tasks.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/codecs/image/dv/dv_component_support.h"

namespace {

using dvtest::DirectDecoder;
using dvtest::SystemCase;

std::atomic<int> gProcessors{1};
std::atomic<int> gCreations{0};     // calls of the task creation
std::atomic<int> gFailAt{0};        // the creation that fails (from 1), 0: none
std::atomic<int> gLive{0};          // tasks started and not yet returned

struct Trampoline {
    TaskProc entry;
    void* parameter;
};

VYStatus Run(void* p) {
    auto* t = static_cast<Trampoline*>(p);
    const VYStatus result = t->entry(t->parameter);
    delete t;
    gLive.fetch_sub(1);
    return result;
}

VYStatus CountingCreate(TaskProc entry, void* parameter, ByteCount stackSize, MPQueueID queue, void* p1, void* p2,
                        MPTaskOptions options, MPTaskID* task) {
    const int n = gCreations.fetch_add(1) + 1;
    if (n == gFailAt.load()) return kErrMemFull;
    gLive.fetch_add(1);
    auto* t = new Trampoline{entry, parameter};
    const VYStatus err = MPCreateTask(Run, t, stackSize, queue, p1, p2, options, task);
    if (err != kErrNone) {
        delete t;
        gLive.fetch_sub(1);
    }
    return err;
}

const DVTaskServices kCounting{[]() -> ItemCount { return static_cast<ItemCount>(gProcessors.load()); },
                               CountingCreate};

class DVDecompressorThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        gCreations = 0;
        gFailAt = 0;
        gLive = 0;
        DVSetTaskServices(&kCounting);
    }
    void TearDown() override { DVSetTaskServices(nullptr); }
};

size_t FrameBytes(const SystemCase& s) { return DVSystemForSubtype(s.subtype).frameBytes; }

// The frames of the committed flat fields and the run-time bars, decoded in turn by one instance.
std::vector<std::vector<UInt8>> DecodeAll(DirectDecoder& d, const SystemCase& s, const std::vector<UInt8>& stream,
                                          std::vector<int>* unitCounts = nullptr) {
    std::vector<std::vector<UInt8>> out;
    EXPECT_EQ(kErrNone, d.Preflight(1023));
    for (size_t off = 0; off + FrameBytes(s) <= stream.size(); off += FrameBytes(s)) {
        std::vector<UInt8> pic(1440 * static_cast<size_t>(s.height), 0);
        EXPECT_EQ(kErrNone, d.Frame(stream.data() + off, static_cast<int32_t>(FrameBytes(s)), kDV2vuyFormat,
                                    pic.data(), 1440, 720, s.height));
        out.push_back(std::move(pic));
        if (unitCounts)
            for (int u = 0; u < DVUnitCount(&d.Record()->deco); ++u)
                unitCounts->push_back(d.Record()->unitDecodes[u].load());
    }
    return out;
}

TEST_F(DVDecompressorThreadsTest, AnyNumberOfWorkersGivesTheSamePicturesEachUnitOnce) {
    for (const SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[4]}) {
        std::vector<UInt8> stream = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
        if (!dvtest::MadeFixtures().empty()) {
            const auto bars = dvtest::ReadBytes(dvtest::MadeFixtures() + "/bars_" + s.name + ".dv");
            stream.insert(stream.end(), bars.begin(), bars.end());
        }
        std::vector<std::vector<UInt8>> first;
        for (int workers : {0, 1, 3, 7}) {
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(workers) + " workers");
            gProcessors = workers + 1;
            gCreations = 0;
            std::vector<int> counts;
            std::vector<std::vector<UInt8>> pictures;
            {
                DirectDecoder d(s.subtype);
                pictures = DecodeAll(d, s, stream, &counts);
                EXPECT_EQ(d.Record()->numMPtasks, workers);
                UInt32 segments = 0;
                for (UInt32 n : d.Record()->segmentsProcessed) segments += n;
                EXPECT_EQ(segments, 9u * DVUnitCount(&d.Record()->deco) * pictures.size());
                EXPECT_EQ(gLive.load(), workers);
            }
            EXPECT_EQ(gCreations.load(), workers);
            EXPECT_EQ(gLive.load(), 0) << "a worker outlived Close";
            EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int c) { return c == 1; }));
            if (first.empty()) first = pictures;
            EXPECT_TRUE(pictures == first);
        }
    }
}

// The third of five creations fails: the two running workers are stopped and removed, and every frame
// decodes on the calling thread alone, as before.
TEST_F(DVDecompressorThreadsTest, FailedTaskCreationFallsBackToOneThread) {
    const SystemCase& s = dvtest::kSystems[0];
    const std::vector<UInt8> stream = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
    gProcessors = 1;
    std::vector<std::vector<UInt8>> alone;
    {
        DirectDecoder d(s.subtype);
        alone = DecodeAll(d, s, stream);
    }
    gProcessors = 6;
    gCreations = 0;
    gFailAt = 3;
    DirectDecoder d(s.subtype);
    std::vector<int> counts;
    const auto pictures = DecodeAll(d, s, stream, &counts);
    EXPECT_EQ(gCreations.load(), 3);
    EXPECT_EQ(d.Record()->numMPtasks, 0);
    EXPECT_EQ(gLive.load(), 0);
    EXPECT_EQ(d.Record()->taskStartSemaphore, nullptr);
    EXPECT_EQ(d.Record()->taskTerminationQueue, nullptr);
    EXPECT_TRUE(pictures == alone);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int c) { return c == 1; }));
}

// An instance that never drew a frame made no tasks; one whose workers are idle ends all of them at Close.
TEST_F(DVDecompressorThreadsTest, CloseEndsIdleWorkersAndMakesNoneBeforeTheFirstFrame) {
    gProcessors = 8;
    {
        DirectDecoder d(FourCC("dvcp"));
        ASSERT_EQ(kErrNone, d.Preflight(1023));
        EXPECT_EQ(d.Record()->numMPtasks, kDVTasksNotCreated);
    }
    EXPECT_EQ(gCreations.load(), 0);
    const SystemCase& s = dvtest::kSystems[1];
    const std::vector<UInt8> stream = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
    for (int round = 0; round < 3; ++round) {
        gCreations = 0;
        {
            DirectDecoder d(s.subtype);
            DecodeAll(d, s, stream);
            EXPECT_EQ(gLive.load(), 7);
        }
        EXPECT_EQ(gCreations.load(), 7);
        EXPECT_EQ(gLive.load(), 0);
    }
}

}  // namespace
