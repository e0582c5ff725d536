// Several instances of the read-scheduler file data handler on their own threads:
// scheduled reads delivered at task calls, immediate ones on the scheduler thread,
// finishes and closes with reads pending, every byte checked against pread.
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "datahandlers/readscheduler/sdh_data_handler.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "host/timebase/timebase.h"
#include "tests/datahandlers/readscheduler/read_scheduler_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rstest;

struct Pending {
    SInt64 offset;
    SInt32 size;
    std::vector<uint8_t> buffer;
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
    bool immediate = false;

    static void Proc(Ptr, RefConType refCon, VYStatus err) {
        auto* p = reinterpret_cast<Pending*>(refCon);
        p->status = err;
        p->calls.fetch_add(1);
    }
};

TEST(SDHThreads, InstancesOnSeveralThreadsGetTheirBytes) {
    ScopedTempDir dir;
    const std::string path = dir.Join("shared.data");
    const size_t fileSize = 2 * 1024 * 1024 + 99;
    ASSERT_TRUE(WriteByteFile(path, RandomBytes(fileSize, 21)));
    ComponentRegistration reg{};
    reg.description = {FourCC("dhlr"), FourCC("alis"), FourCC("thrd"), 0, 0};
    reg.entry = SDH_ComponentDispatch;
    reg.version = kSDHVersion;
    Component component = RegisterComponentWithEntry(reg);
    ASSERT_NE(nullptr, component);

    constexpr int kThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::vector<std::unique_ptr<Pending>>> perThread(kThreads);
    auto worker = [&](int t) {
        std::mt19937 rng(300 + t);
        DataHandler dh = nullptr;
        AliasHandle alias = AliasForPath(path);
        if (OpenAComponent(component, &dh) != kErrNone || DataHSetDataRef(dh, alias) != kErrNone) {
            ++failures;
            DisposeHandle(alias);
            return;
        }
        DisposeHandle(alias);
        TimeBase wall = VYGetWallClockTimeBase();
        auto& reads = perThread[t];
        for (int i = 0; i < 120; ++i) {
            auto p = std::make_unique<Pending>();
            p->offset = static_cast<SInt64>(rng() % fileSize);
            p->size = static_cast<SInt32>(1 + rng() % 80000);
            p->buffer.assign(static_cast<size_t>(p->size), 0xA5);
            DataHScheduleRecord record{};
            GetTimeBaseTime(wall, 1000, &record.timeNeededBy);
            record.timeNeededBy.value =
                Int64ToWide(WideToInt64(record.timeNeededBy.value) + static_cast<SInt64>(rng() % 1500));
            record.timeNeededBy.base = wall;
            if (rng() % 4 == 0) {
                record.extendedID = static_cast<SInt32>(FourCC("xtra"));
                record.extendedVers = 1;
                p->immediate = true;
            }
            const wide at = Int64ToWide(p->offset);
            if (DataHScheduleData64(dh, reinterpret_cast<Ptr>(p->buffer.data()), &at, p->size,
                                    reinterpret_cast<RefConType>(p.get()), &record, Pending::Proc) != kErrNone)
                ++failures;
            reads.push_back(std::move(p));
            if (i % 7 == 0) DataHTask(dh);
        }
        DataHFinishData(dh, nullptr, false);
        DataHTask(dh);
        CloseComponent(dh);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, failures.load());
    for (auto& reads : perThread) {
        for (auto& p : reads) {
            ASSERT_EQ(1, p->calls.load()) << p->size << " at " << p->offset;
            EXPECT_EQ(kErrNone, p->status.load());  // past the end is 0 unless 'eofs' is set
            std::vector<uint8_t> want = PreadBytes(path, p->offset, static_cast<size_t>(p->size));
            want.resize(static_cast<size_t>(p->size), 0);
            EXPECT_TRUE(want == p->buffer) << p->size << " at " << p->offset;
        }
    }
    UnregisterComponent(component);
}

}  // namespace
