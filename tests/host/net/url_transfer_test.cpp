// URL transfers against the loopback server: bodies of each framing, POST, redirects kept to their
// host, failures, the time limit, the byte cap, and disposal that never calls back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"
#include "tests/support/loopback_server.h"

namespace {

struct Result {
    VYURLTransferState state;
    std::string bytes;
    int calls = 0;
    VYStatus calledWith = 1;
};

struct Counter {
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
};

void CountDone(void* refCon, VYStatus status) {
    auto* c = static_cast<Counter*>(refCon);
    c->status = status;
    c->calls++;
}

// Runs a transfer to its end (bounded: 30 s, far beyond what any case takes).
Result Fetch(const std::string& url, const VYURLTransferOptions* options = nullptr) {
    Result r;
    Counter counter;
    VYURLTransfer t = nullptr;
    const VYStatus err = VYURLTransferStart(url.c_str(), options, CountDone, &counter, &t);
    EXPECT_EQ(kErrNone, err);
    if (err) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        VYURLTransferWait(t, UINT64_MAX, 200, &r.state);
    } while (!r.state.done && std::chrono::steady_clock::now() < deadline);
    // The procedure has run by the time its transfer reads done, or runs just after.
    while (counter.calls == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.bytes.resize(r.state.received);
    EXPECT_EQ(r.state.received, VYURLTransferCopyBytes(t, 0, r.bytes.data(), r.bytes.size()));
    VYURLTransferDispose(t);
    r.calls = counter.calls;
    r.calledWith = counter.status;
    return r;
}

class URLTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1")); }
    void TearDown() override { VYSetNetworkPolicy(nullptr); }
    LoopbackServer server_;
};

struct BodyCase {
    const char* path;
    size_t size;      // of LoopbackServer::Body
    int64_t total;    // announced
    VYStatus status;
};

TEST_F(URLTransferTest, BodiesArriveWholeOnceWithTheirTotals) {
    const BodyCase cases[] = {
        {"/bytes/0", 0, 0, kErrNone},
        {"/bytes/1", 1, 1, kErrNone},
        {"/bytes/2048", 2048, 2048, kErrNone},
        {"/bytes/1000000", 1000000, 1000000, kErrNone},
        {"/nolength/5000", 5000, -1, kErrNone},
        {"/chunked/4500", 4500, -1, kErrNone},
        {"/redirect/bytes/300", 300, 300, kErrNone},           // same host: followed
        {"/redirect/redirect/bytes/30", 30, 30, kErrNone},     // twice
        {"/longer/1000", 1000, 1000, kErrNone},                // the excess is not the body
        {"/truncated/1000", 500, 1000, kErrIO},                // cut short: the bytes that came
        {"/nothing-here", 0, -1, kErrFileNotFound},            // 404: its page is not the body
        {"/redirect-other/bytes/10", 0, -1, kErrPermission},   // another host: refused
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = Fetch(server_.URL(c.path));
        ASSERT_TRUE(r.state.done);
        EXPECT_EQ(c.status, r.state.status);
        EXPECT_EQ(1, r.calls);
        EXPECT_EQ(c.status, r.calledWith);
        EXPECT_EQ(c.total, r.state.total);
        EXPECT_EQ(c.size, r.bytes.size());
        EXPECT_TRUE(r.bytes == LoopbackServer::Body(c.size));
    }
}

TEST_F(URLTransferTest, RedirectToAnotherHostIsRefusedEvenWhenThatHostIsAllowed) {
    // "localhost" is allowed too: the redirect still leaves the URL's host, and is not followed.
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1,localhost"));
    const size_t before = server_.Requests();
    const Result r = Fetch(server_.URL("/redirect-other/bytes/10"));
    EXPECT_EQ(kErrPermission, r.state.status);
    EXPECT_EQ(before + 1, server_.Requests());
}

TEST_F(URLTransferTest, PostSendsItsBodyAndRedirectsKeepIt) {
    const std::string body = LoopbackServer::Body(70000);
    VYURLTransferOptions options;
    options.isPost = true;
    options.postData = body.data();
    options.postSize = body.size();
    const Result r = Fetch(server_.URL("/echo"), &options);
    EXPECT_EQ(kErrNone, r.state.status);
    EXPECT_TRUE(r.bytes == body);
}

TEST_F(URLTransferTest, RefusedURLsNeverStart) {
    VYURLTransfer t = reinterpret_cast<VYURLTransfer>(1);
    EXPECT_EQ(kErrPermission, VYURLTransferStart("http://127.0.0.2:1/", nullptr, nullptr, nullptr, &t));
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(kErrParam, VYURLTransferStart("file:///etc/passwd", nullptr, nullptr, nullptr, &t));
    VYSetNetworkPolicy(nullptr);
    const size_t before = server_.Requests();
    EXPECT_EQ(kErrPermission, VYURLTransferStart(server_.URL("/bytes/1").c_str(), nullptr, nullptr, nullptr, &t));
    EXPECT_EQ(before, server_.Requests());
}

TEST_F(URLTransferTest, TheTimeLimitAndTheCapEndTransfersKeepingWhatCame) {
    VYURLTransferOptions stall;
    stall.stallMilliseconds = 300;
    Result r = Fetch(server_.URL("/stall/1000"), &stall);
    EXPECT_EQ(kErrTimeout, r.state.status);
    EXPECT_TRUE(r.bytes == LoopbackServer::Body(500));

    // A slow body that keeps moving is not stalled.
    r = Fetch(server_.URL("/slow/2000/500/100"), &stall);
    EXPECT_EQ(kErrNone, r.state.status);
    EXPECT_EQ(2000u, r.bytes.size());

    VYURLTransferOptions cap;
    cap.maxBytes = 1000;
    for (const char* path : {"/bytes/5000", "/nolength/50000", "/chunked/50000"}) {
        SCOPED_TRACE(path);
        r = Fetch(server_.URL(path), &cap);
        EXPECT_EQ(kErrMemFull, r.state.status);
        EXPECT_LE(r.bytes.size(), 1000u);
    }
    r = Fetch(server_.URL("/bytes/1000"), &cap);  // at the cap: whole
    EXPECT_EQ(kErrNone, r.state.status);
}

TEST_F(URLTransferTest, DisposalNeverCallsBackAfterward) {
    for (int i = 0; i < 20; ++i) {
        Counter counter;
        VYURLTransfer t = nullptr;
        ASSERT_EQ(kErrNone, VYURLTransferStart(server_.URL("/slow/4000/100/50").c_str(), nullptr, CountDone,
                                               &counter, &t));
        if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
        VYURLTransferDispose(t);
        const int calls = counter.calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(calls, counter.calls);  // counter would be gone here in real use
        EXPECT_EQ(0, calls);              // the body takes far longer than this
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (VYURLTransfersRunning() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, VYURLTransfersRunning());
}

}  // namespace
