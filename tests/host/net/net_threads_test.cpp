// The I/O thread beside its owners: transfers completing there while owner threads read them,
// dispose them mid-load and task data sources over network references, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/data_sources.h"
#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"
#include "tests/support/data_handlers.h"
#include "tests/support/loopback_server.h"

namespace {

struct Done {
    std::atomic<int> calls{0};
    std::atomic<bool> disposed{false};
    std::atomic<int> late{0};  // calls after the disposal returned
};

void OnDone(void* refCon, VYStatus) {
    auto* d = static_cast<Done*>(refCon);
    if (d->disposed) d->late++;
    d->calls++;
}

TEST(NetThreadsTest, OwnersReadCancelAndTaskWhileTheIOThreadCompletes) {
    ASSERT_NE(nullptr, OpenBundleDataHandler(FourCC("url "), nullptr));  // the bundle is up
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    LoopbackServer server;
    std::atomic<int> failures{0};
    auto owner = [&](int id) {
        for (int round = 0; round < 6; ++round) {
            // A transfer read to its end.
            Done whole;
            VYURLTransfer t = nullptr;
            const std::string path = "/bytes/" + std::to_string(20000 + id * 1000 + round);
            if (VYURLTransferStart(server.URL(path).c_str(), nullptr, OnDone, &whole, &t) != kErrNone) {
                failures++;
                continue;
            }
            VYURLTransferState state;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            do {
                VYURLTransferWait(t, UINT64_MAX, 100, &state);
            } while (!state.done && std::chrono::steady_clock::now() < deadline);
            std::string bytes(state.received, '\0');
            VYURLTransferCopyBytes(t, 0, bytes.data(), bytes.size());
            if (state.status != kErrNone || bytes != LoopbackServer::Body(20000 + id * 1000 + round)) failures++;
            VYURLTransferDispose(t);

            // One disposed while it runs.
            Done cut;
            if (VYURLTransferStart(server.URL("/slow/5000/500/3").c_str(), nullptr, OnDone, &cut, &t) == kErrNone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
                VYURLTransferDispose(t);
                cut.disposed = true;
            }
            if (cut.late != 0) failures++;

            // A data source over a network reference, tasked here.
            Handle ref = MakeURLDataRef(server.URL("/chunked/30000"));
            VYDataSource s = nullptr;
            if (VYDataSourceNewWithFlags(&s, id, 0, FourCC("url "), ref, nullptr, nullptr, nullptr, 0) == kErrNone) {
                Boolean done = false;
                VYStatus err = kErrNone;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!done && std::chrono::steady_clock::now() < until) {
                    err = VYDataSourceTask(s, &done);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (err != kErrNone || VYDataSourceGetProgress(s) != 30000) failures++;
                VYDataSourceDispose(s);
            }
            DisposeHandle(ref);
        }
    };
    std::vector<std::thread> owners;
    for (int i = 0; i < 4; ++i) owners.emplace_back(owner, i);
    for (std::thread& t : owners) t.join();
    EXPECT_EQ(0, failures.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (VYURLTransfersRunning() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, VYURLTransfersRunning());
    VYSetNetworkPolicy(nullptr);
}

}  // namespace
