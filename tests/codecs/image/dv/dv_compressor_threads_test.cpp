// The DV compressor's encoder tasks (also run under ThreadSanitizer): frames coded with 0, 1, 3 and 7 tasks
// are byte for byte the frames coded alone, every work unit (segment units, then sequence units) done once
// per frame; the tasks are made at the first PreCompress, stay for later ones, and all end at Close; a
// failed creation leaves the calling thread to code alone.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "codecs/image/dv/dv_compress_tasks.h"
#include "tests/codecs/image/dv/dv_compressor_support.h"

namespace {

using dvtest::SystemCase;

// Task services of a chosen processor count whose tasks are counted while they run.
std::atomic<int> gProcessors{1};
std::atomic<int> gRunning{0};
std::atomic<int> gMade{0};
std::atomic<int> gFailAfter{-1};  // creations to allow before failing (-1: none fail)

struct Trampoline {
    TaskProc entry;
    void* parameter;
};

VYStatus Counted(void* p) {
    auto* t = static_cast<Trampoline*>(p);
    gRunning.fetch_add(1);
    const VYStatus result = t->entry(t->parameter);
    gRunning.fetch_sub(1);
    delete t;
    return result;
}

ItemCount Processors() { return static_cast<ItemCount>(gProcessors.load()); }

VYStatus Create(TaskProc entry, void* parameter, ByteCount stack, MPQueueID queue, void* a, void* b,
                MPTaskOptions options, MPTaskID* task) {
    const int allowed = gFailAfter.load();
    if (allowed >= 0 && gMade.load() >= allowed) return kErrMemFull;
    gMade.fetch_add(1);
    EXPECT_EQ(stack, 16384u);
    return MPCreateTask(Counted, new Trampoline{entry, parameter}, stack, queue, a, b, options, task);
}

const DVCTaskServices kCounted{Processors, Create};

class DVCompressorThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        gMade = 0;
        gFailAfter = -1;
        DVCSetTaskServices(&kCounted);
    }
    void TearDown() override { DVCSetTaskServices(nullptr); }
};

// A picture with detail everywhere, so that every segment codes differently.
void Fill(dvcomp::Picture& pic) {
    uint32_t x = 12345;
    for (UInt8& b : pic.pixels) {
        x = x * 1103515245 + 12345;
        b = static_cast<UInt8>(x >> 24);
    }
}

struct Coding {
    std::vector<std::vector<UInt8>> frames;
    UInt8 tasks = 0;
    bool eachUnitOnce = true;
};

Coding Code(const SystemCase& s, int processors, OSType format, CodecQ quality) {
    gProcessors = processors;
    Coding run;
    dvcomp::Compressor c(s.subtype);
    dvcomp::Picture pic(format, 720, s.height);
    Fill(pic);
    dvcomp::DirectRun direct;
    EXPECT_EQ(c.Record()->numMPtasks, kDVCTasksNotCreated);
    EXPECT_EQ(kErrNone, direct.PreCompress(c.Instance(), s.subtype, **pic.PixMap(), 720, s.height));
    direct.params.spatialQuality = quality;
    run.tasks = c.Record()->numMPtasks;
    const size_t bytes = DVSystemForSubtype(s.subtype).frameBytes;
    const int channels = s.sampling == DVSampling::k422 ? 2 : 1, sequences = s.height == 576 ? 12 : 10;
    const int units = 4 * channels * sequences;  // three segment units and one sequence unit each
    for (int i = 0; i < 3; ++i) {
        std::vector<UInt8> frame(bytes, 0);
        EXPECT_EQ(kErrNone, direct.Band(c.Instance(), **pic.PixMap(), frame.data(), static_cast<int32_t>(bytes)));
        for (int u = 0; u < kDVCMaxUnits; ++u)
            if (c.Record()->unitCodes[u].load() != (u < units ? 1 : 0)) run.eachUnitOnce = false;
        run.frames.push_back(std::move(frame));
    }
    return run;
}

TEST_F(DVCompressorThreads, AnyNumberOfTasksCodesTheFramesOfOneThread) {
    for (const SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[4]})
        for (CodecQ quality : {1023u, 300u}) {
            const Coding alone = Code(s, 1, FourCC("2vuy"), quality);
            EXPECT_EQ(alone.tasks, 0) << s.name;
            EXPECT_TRUE(alone.eachUnitOnce) << s.name;
            for (int tasks : {1, 3, 7}) {
                const Coding shared = Code(s, tasks + 1, quality == 300 ? kDVEncARGBFormat : FourCC("2vuy"), quality);
                const Coding same = quality == 300 ? Code(s, 1, kDVEncARGBFormat, quality) : alone;
                EXPECT_EQ(shared.tasks, tasks) << s.name;
                EXPECT_TRUE(shared.eachUnitOnce) << s.name << " with " << tasks << " tasks";
                EXPECT_TRUE(shared.frames == same.frames) << s.name << " with " << tasks << " tasks";
            }
        }
    EXPECT_EQ(gRunning.load(), 0);  // every task ended with its instance
}

TEST_F(DVCompressorThreads, TasksAreMadeAtTheFirstPreCompressAndEndAtClose) {
    gProcessors = 4;
    const SystemCase& s = dvtest::kSystems[1];
    {
        dvcomp::Compressor never(s.subtype);  // closed without a PreCompress: nothing made, nothing to end
    }
    EXPECT_EQ(gMade.load(), 0);
    dvcomp::Compressor c(s.subtype);
    dvcomp::Picture pic(FourCC("2vuy"), 720, s.height);
    dvcomp::DirectRun run;
    ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), s.subtype, **pic.PixMap(), 720, s.height));
    EXPECT_EQ(c.Record()->numMPtasks, 3);
    EXPECT_EQ(gRunning.load(), 3);
    ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), s.subtype, **pic.PixMap(), 720, s.height));
    EXPECT_EQ(gMade.load(), 3);  // a later PreCompress makes none
    c.Close();
    EXPECT_EQ(gRunning.load(), 0);
}

TEST_F(DVCompressorThreads, AFailedCreationLeavesTheCallingThreadAlone) {
    gProcessors = 8;
    gFailAfter = 2;
    const SystemCase& s = dvtest::kSystems[3];
    const Coding failed = Code(s, 8, FourCC("2vuy"), 1023);
    EXPECT_EQ(failed.tasks, 0);
    EXPECT_EQ(gRunning.load(), 0);
    EXPECT_TRUE(failed.eachUnitOnce);
    gFailAfter = -1;
    const Coding alone = Code(s, 1, FourCC("2vuy"), 1023);
    EXPECT_TRUE(failed.frames == alone.frames);
}

}  // namespace
