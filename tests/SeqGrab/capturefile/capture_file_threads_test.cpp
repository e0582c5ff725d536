// The capture-file data handler's two write slots under the file layer's I/O threads: a third
// asynchronous write waits until a slot's completion has been delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<bool> gRelease{false};
std::atomic<bool> gHolding{false};
std::atomic<int> gDelivered{0};
std::atomic<int> gFailures{0};

// The first write's completion holds its slot until the test lets it go (bounded: 20 s).
void HoldingDone(Ptr, RefConType, VYStatus err) {
    if (err) gFailures.fetch_add(1);
    gHolding.store(true, std::memory_order_release);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gRelease.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gDelivered.fetch_add(1, std::memory_order_acq_rel);
}

std::atomic<VYStatus> gLastFailure{0};
void Done(Ptr, RefConType, VYStatus err) {
    if (err) {
        gFailures.fetch_add(1);
        gLastFailure.store(err);
    }
    gDelivered.fetch_add(1, std::memory_order_acq_rel);
}

TEST(CaptureFileThreads, ThirdWriteWaitsForADeliveredCompletion) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    Handle alias = SGTestAlias(dir.Join("slots.mov"));
    Component c = GetDataHandler(alias, kAliasDataRefType, kDataHLookUpModifier | kDataHCanStreamingWrite);
    ASSERT_NE(c, nullptr);
    ComponentInstance dh = nullptr;
    ASSERT_EQ(OpenAComponent(c, &dh), kErrNone);
    ASSERT_EQ(StatusOf(DataHSetDataRef(dh, alias)), kErrNone);
    DisposeHandle(alias);
    ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, true)), kErrNone);
    ASSERT_EQ(StatusOf(DataHOpenForWrite(dh)), kErrNone);
    std::vector<char> a(4096, 'a'), b(4096, 'b'), third(4096, 'c');
    const wide at0 = Int64ToWide(0), at1 = Int64ToWide(4096), at2 = Int64ToWide(8192);
    ASSERT_EQ(StatusOf(DataHWrite64(dh, a.data(), &at0, 4096, HoldingDone, 0)), kErrNone);
    // The first write has ended and its completion is being delivered (and held): its slot is not free,
    // but the other is, so the second write goes there at once rather than waiting on the delivery.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gHolding.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gHolding.load());
    ASSERT_EQ(StatusOf(DataHWrite64(dh, b.data(), &at1, 4096, Done, 0)), kErrNone);
    EXPECT_EQ(gDelivered.load(), 0) << "the second write waited for the first completion";
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        EXPECT_EQ(StatusOf(DataHWrite64(dh, third.data(), &at2, 4096, Done, 0)), kErrNone);
        returned.store(true, std::memory_order_release);
    });
    // The first completion is held: no slot is free until it is delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load(std::memory_order_acquire));
    EXPECT_EQ(gDelivered.load(), 0);
    gRelease.store(true, std::memory_order_release);
    writer.join();
    EXPECT_TRUE(returned.load());
    ASSERT_EQ(StatusOf(DataHCloseForWrite(dh)), kErrNone);  // waits for the writes in flight
    EXPECT_EQ(gDelivered.load(), 3);
    EXPECT_EQ(gFailures.load(), 0) << gLastFailure.load();
    CloseComponent(dh);
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("slots.mov"));
    ASSERT_EQ(file.size(), 3u * 4096);
    EXPECT_EQ(file[0], 'a');
    EXPECT_EQ(file[4096], 'b');
    EXPECT_EQ(file[8192], 'c');
}

}  // namespace
