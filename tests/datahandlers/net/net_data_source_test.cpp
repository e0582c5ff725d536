// Data sources over network references: progress and done, the bytes kept until disposal, the
// procedures called only inside VYDataSourceTask on the tasking thread, failures, and disposal in
// the middle of a load that never calls back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/data_sources.h"
#include "host/net/net_policy.h"
#include "tests/support/data_handlers.h"
#include "tests/support/loopback_server.h"

namespace {

struct Calls {
    bool inTask = false;
    int data = 0, completions = 0, outsideTask = 0;
    std::vector<std::thread::id> threads;
    UInt32 bytes = 0;
};

VYStatus OnData(void* user, SInt32, UInt32 size, const void*) {
    auto* c = static_cast<Calls*>(user);
    c->data++;
    c->bytes += size;
    if (!c->inTask) c->outsideTask++;
    c->threads.push_back(std::this_thread::get_id());
    return kErrNone;
}

VYStatus OnDone(void* user, SInt32) {
    auto* c = static_cast<Calls*>(user);
    c->completions++;
    if (!c->inTask) c->outsideTask++;
    c->threads.push_back(std::this_thread::get_id());
    return kErrNone;
}

class NetDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, OpenBundleDataHandler(FourCC("url "), nullptr));  // the bundle is up
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    }
    void TearDown() override { VYSetNetworkPolicy(nullptr); }

    VYDataSource New(const std::string& path, Calls* calls, UInt32 flags = 0) {
        Handle ref = MakeURLDataRef(server_.URL(path));
        VYDataSource s = nullptr;
        EXPECT_EQ(kErrNone,
                  VYDataSourceNewWithFlags(&s, 7, 0, FourCC("url "), ref, calls, OnData, OnDone, flags));
        DisposeHandle(ref);
        return s;
    }

    // Tasks the source until done (bounded), marking the calls made inside the task.
    VYStatus TaskUntilDone(VYDataSource s, Calls* calls, std::vector<UInt32>* progress = nullptr) {
        Boolean done = false;
        VYStatus err = kErrNone;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            calls->inTask = true;
            err = VYDataSourceTask(s, &done);
            calls->inTask = false;
            if (progress && (progress->empty() || progress->back() != VYDataSourceGetProgress(s)))
                progress->push_back(VYDataSourceGetProgress(s));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(done);
        return err;
    }

    LoopbackServer server_;
};

TEST_F(NetDataSourceTest, SourcesFillWithProgressAndKeepTheBytesUntilDisposed) {
    struct Case {
        const char* path;
        size_t size;
        UInt32 flags;
    };
    const Case cases[] = {
        {"/bytes/300000", 300000, 0},
        {"/nolength/70000", 70000, 0},                 // the size is known only at the end
        {"/slow/6000/1000/20", 6000, kVYDataSourceWholeData},
        {"/bytes/0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Calls calls;
        VYDataSource s = New(c.path, &calls, c.flags);
        ASSERT_NE(nullptr, s);
        std::vector<UInt32> progress;
        EXPECT_EQ(kErrNone, TaskUntilDone(s, &calls, &progress));
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(c.size, VYDataSourceGetProgress(s));
        EXPECT_EQ(1, calls.completions);
        EXPECT_EQ(0, calls.outsideTask);
        EXPECT_EQ(c.size, calls.bytes);
        if (c.flags & kVYDataSourceWholeData) {
            EXPECT_EQ(1, calls.data);
        }
        for (std::thread::id t : calls.threads) EXPECT_EQ(std::this_thread::get_id(), t);
        // Done, the bytes stay: later tasks change nothing and call nothing.
        const void* data = nullptr;
        UInt32 size = 0;
        Boolean done = false;
        EXPECT_EQ(kErrNone, VYDataSourceTask(s, &done));
        EXPECT_TRUE(done);
        ASSERT_EQ(kErrNone, VYDataSourceGetReceived(s, &data, &size));
        ASSERT_EQ(c.size, size);
        if (size) {
            EXPECT_TRUE(std::string(static_cast<const char*>(data), size) == LoopbackServer::Body(c.size));
        }
        EXPECT_EQ(1, calls.completions);
        VYDataSourceDispose(s);
    }
}

TEST_F(NetDataSourceTest, FailedLoadsEndTheSourceWithoutItsProcedures) {
    struct Case {
        const char* path;
        const char* policy;
        VYStatus status;
    };
    const Case cases[] = {
        {"/nothing-here", "127.0.0.1", kErrFileNotFound},
        {"/truncated/3000", "127.0.0.1", kErrEOF},
        {"/redirect-other/bytes/10", "127.0.0.1", kErrPermission},
        {"/bytes/10", nullptr, kErrNoDataHandler},  // network access off: no handler takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(c.policy));
        Calls calls;
        VYDataSource s = New(c.path, &calls);
        EXPECT_EQ(c.status, TaskUntilDone(s, &calls));
        EXPECT_EQ(0, calls.completions);
        VYDataSourceDispose(s);
    }
}

std::string gTraced;
void Trace(const char* reference, UInt32, VYStatus) {
    gTraced = reference;
}

TEST_F(NetDataSourceTest, TracesNameURLsWithoutTheirSecrets) {
    VYSetDataSourceTrace(Trace);
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server_.port()) + "/bytes/5?token=hidden";
    Handle ref = MakeURLDataRef(url);
    VYDataSource s = nullptr;
    Calls calls;
    ASSERT_EQ(kErrNone, VYDataSourceNewWithFlags(&s, 1, 0, FourCC("url "), ref, &calls, OnData, OnDone, 0));
    DisposeHandle(ref);
    EXPECT_EQ(kErrNone, TaskUntilDone(s, &calls));
    VYDataSourceDispose(s);
    VYSetDataSourceTrace(nullptr);
    EXPECT_NE(std::string::npos, gTraced.find("/bytes/5"));
    EXPECT_EQ(std::string::npos, gTraced.find("secret"));
    EXPECT_EQ(std::string::npos, gTraced.find("hidden"));
}

TEST_F(NetDataSourceTest, DisposalMidLoadNeverCallsBack) {
    Calls calls;
    VYDataSource s = New("/slow/20000/1000/50", &calls);
    Boolean done = false;
    calls.inTask = true;
    for (int i = 0; i < 5 && !done; ++i) {
        ASSERT_EQ(kErrNone, VYDataSourceTask(s, &done));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    calls.inTask = false;
    EXPECT_FALSE(done);  // the body takes about a second
    VYDataSourceDispose(s);
    const int before = calls.data + calls.completions;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(before, calls.data + calls.completions);
    EXPECT_EQ(0, calls.completions);
}

}  // namespace
