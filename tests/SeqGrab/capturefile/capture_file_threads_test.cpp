// The capture-file data handler's two write slots under the file layer's I/O threads: a third
// asynchronous write waits until a slot's completion has been delivered; a write of many pieces
// completes once, when all of its bytes are in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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

// Large writes, of several pieces and odd sizes: each completion comes once, after the last of its
// bytes has reached the file (read back from inside the completion), with no failure.
struct BigWrite {
    std::string path;
    std::vector<char> bytes;
    int64_t at = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> whole{false};
    std::atomic<VYStatus> status{1};
};

void BigDone(Ptr, RefConType refCon, VYStatus err) {
    auto* w = reinterpret_cast<BigWrite*>(refCon);
    std::vector<char> back(w->bytes.size());
    const int fd = ::open(w->path.c_str(), O_RDONLY);
    const ssize_t n = fd >= 0 ? ::pread(fd, back.data(), back.size(), w->at) : -1;
    if (fd >= 0) ::close(fd);
    w->whole.store(n == static_cast<ssize_t>(back.size()) && back == w->bytes);
    w->status.store(err);
    w->calls.fetch_add(1);
}

TEST(CaptureFileThreads, LargeWritesCompleteOnceWhenAllTheirBytesAreIn) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("big.mov");
    Handle alias = SGTestAlias(path);
    Component c = GetDataHandler(alias, kAliasDataRefType, kDataHLookUpModifier | kDataHCanStreamingWrite);
    ASSERT_NE(c, nullptr);
    ComponentInstance dh = nullptr;
    ASSERT_EQ(OpenAComponent(c, &dh), kErrNone);
    ASSERT_EQ(StatusOf(DataHSetDataRef(dh, alias)), kErrNone);
    DisposeHandle(alias);
    ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, true)), kErrNone);
    ASSERT_EQ(StatusOf(DataHOpenForWrite(dh)), kErrNone);
    // Sizes: many pieces and a short last one, exactly one piece and a byte, under one piece; the
    // last two go while the first are still in flight.
    const size_t sizes[] = {1024 * 1024 + 13, 256 * 1024 + 1, 1000, 2 * 1024 * 1024 + 7};
    std::vector<std::unique_ptr<BigWrite>> writes;
    int64_t at = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        auto w = std::make_unique<BigWrite>();
        w->path = path;
        w->at = at;
        w->bytes.resize(sizes[i]);
        for (size_t k = 0; k < sizes[i]; ++k) w->bytes[k] = static_cast<char>((k * 7 + i * 31) >> 3);
        at += static_cast<int64_t>(sizes[i]);
        const wide where = Int64ToWide(w->at);
        ASSERT_EQ(StatusOf(DataHWrite64(dh, w->bytes.data(), &where, static_cast<SInt32>(sizes[i]), BigDone,
                                        reinterpret_cast<RefConType>(w.get()))),
                  kErrNone);
        writes.push_back(std::move(w));
    }
    ASSERT_EQ(StatusOf(DataHCloseForWrite(dh)), kErrNone);  // waits for the writes in flight
    CloseComponent(dh);
    for (const auto& w : writes) {
        SCOPED_TRACE(w->bytes.size());
        EXPECT_EQ(w->calls.load(), 1);
        EXPECT_EQ(w->status.load(), kErrNone);
        EXPECT_TRUE(w->whole.load()) << "completed before all of its bytes were written";
    }
    EXPECT_EQ(ReadBinaryFile(path).size(), static_cast<size_t>(at));
}

}  // namespace
