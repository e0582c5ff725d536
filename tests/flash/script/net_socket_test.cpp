// The engine's sockets: the ring queue's growth, spans and removals; XML sockets against the
// loopback echo server (connect, messages however the server splits or joins them, the server's
// close, no listener, the policy off, escaping, the message cap).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flash/script/net_socket.h"
#include "host/net/net_policy.h"
#include "tests/support/loopback_server.h"

namespace {

using flash::NetSocketQueue;
using flash::XMLSocket;

std::string QueueText(const NetSocketQueue& q) {
    unsigned char *a, *b;
    int na, nb;
    q.GetPtrs(&a, &na, &b, &nb);
    std::string out(reinterpret_cast<const char*>(a), static_cast<size_t>(na));
    if (nb) out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(nb));
    return out;
}

TEST(NetSocketQueueTest, FillsToOneLessThanItsSizeThenDoublesInOrder) {
    NetSocketQueue q;
    ASSERT_EQ(8192, q.size);
    std::string want;
    for (int i = 0; i < 8191; ++i) {
        ASSERT_EQ(1, q.Insert(static_cast<unsigned char>(i * 7)));
        want.push_back(static_cast<char>(i * 7));
    }
    EXPECT_EQ(8192, q.size);
    EXPECT_EQ(8191, q.Available());
    ASSERT_EQ(1, q.Insert(0xAB));
    want.push_back(static_cast<char>(0xAB));
    EXPECT_EQ(16384, q.size);
    EXPECT_EQ(8192, q.Available());
    EXPECT_TRUE(QueueText(q) == want);

    // Growing a wrapped queue keeps the order too.
    NetSocketQueue w;
    w.head = w.tail = 8000;
    want.clear();
    for (int i = 0; i < 8191; ++i) {
        ASSERT_EQ(1, w.Insert(static_cast<unsigned char>(i)));
        want.push_back(static_cast<char>(i));
    }
    ASSERT_EQ(1, w.Insert(1));
    want.push_back(1);
    EXPECT_EQ(16384, w.size);
    EXPECT_EQ(0, w.head);
    EXPECT_TRUE(QueueText(w) == want);
}

TEST(NetSocketQueueTest, WrappedSpansAddUpAndRemovalsAreAllOrNothing) {
    NetSocketQueue q;
    q.head = q.tail = 8186;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(1, q.Insert(static_cast<unsigned char>('0' + i)));
    EXPECT_EQ(4, q.tail);  // wrapped
    unsigned char *a, *b;
    int na, nb;
    q.GetPtrs(&a, &na, &b, &nb);
    EXPECT_EQ(6, na);
    EXPECT_EQ(4, nb);
    EXPECT_EQ(q.buffer, b);
    EXPECT_EQ(10, q.Available());
    ASSERT_EQ(1, q.Remove(8));  // across the end
    EXPECT_EQ(2, q.head);
    q.GetPtrs(&a, &na, &b, &nb);
    EXPECT_EQ(q.Available(), na + nb);
    EXPECT_EQ("89", QueueText(q));
    EXPECT_EQ(0, q.Remove(3));  // more than there is: nothing changes
    EXPECT_EQ(2, q.head);
    EXPECT_EQ("89", QueueText(q));
    ASSERT_EQ(1, q.Remove(2));
    q.GetPtrs(&a, &na, &b, &nb);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(0, na + nb);
}

TEST(NetSocketQueueTest, GrowthStopsAtTheLargestSize) {
    NetSocketQueue q;
    const int32_t real = q.size;
    q.size = flash::kNetSocketQueueMaxSize;  // as if it had grown there
    EXPECT_EQ(0, q.Expand());
    EXPECT_EQ(flash::kNetSocketQueueMaxSize, q.size);
    q.size = real;
}

// An XML socket that records its events.
class RecordingSocket : public XMLSocket {
public:
    void OnConnect(int status) override { connects.push_back(status); }
    void OnClose(int status) override { closes.push_back(status); }
    void OnXMLData(const char* text) override { messages.emplace_back(text); }
    std::vector<int> connects, closes;
    std::vector<std::string> messages;
};

// Polls until `done` (bounded: 20 s, far beyond what any case takes).
bool PollUntil(RecordingSocket& s, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        s.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class XMLSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1")); }
    void TearDown() override { VYSetNetworkPolicy(nullptr); }
};

TEST_F(XMLSocketTest, MessagesComeBackOneEachHoweverTheServerWritesThem) {
    for (auto mode : {LoopbackXMLOptions::kWhole, LoopbackXMLOptions::kSplit, LoopbackXMLOptions::kJoin}) {
        SCOPED_TRACE(static_cast<int>(mode));
        LoopbackXMLOptions options;
        options.mode = mode;
        options.closeAfter = 4;
        LoopbackXMLServer server(options);
        RecordingSocket s;
        ASSERT_EQ(1, s.Connect("127.0.0.1", server.port()));
        ASSERT_TRUE(PollUntil(s, [&] { return !s.connects.empty(); }));
        EXPECT_EQ(std::vector<int>{0}, s.connects);
        EXPECT_NE(0u, s.connection);
        const std::vector<std::string> sent = {"<a/>", "<b x=\"1\">text</b>", "", std::string(600, 'z')};
        for (const std::string& m : sent) {
            s.Send(m.c_str());
            s.SendByte(0);
        }
        s.FlushOutput();
        ASSERT_TRUE(PollUntil(s, [&] { return !s.closes.empty(); }));
        EXPECT_EQ(sent, s.messages);
        EXPECT_EQ(std::vector<int>{0}, s.closes);  // the server closed after the fourth
        EXPECT_EQ(0u, s.connection);
    }
}

TEST_F(XMLSocketTest, ConnectionsThatCannotBeMade) {
    // Nothing listens: the connection fails at a poll.
    RecordingSocket refused;
    ASSERT_EQ(1, refused.Connect("127.0.0.1", LoopbackClosedPort()));
    ASSERT_TRUE(PollUntil(refused, [&] { return !refused.connects.empty(); }));
    EXPECT_NE(0, refused.connects[0]);
    EXPECT_EQ(0u, refused.connection);

    // The policy off, or another host: Connect fails at once and nothing is called.
    LoopbackXMLServer server;
    for (const char* policy : {static_cast<const char*>(nullptr), "10.0.0.1", "127.0.0.1:1"}) {
        SCOPED_TRACE(policy ? policy : "(off)");
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(policy));
        RecordingSocket s;
        EXPECT_EQ(0, s.Connect("127.0.0.1", server.port()));
        for (int i = 0; i < 5; ++i) s.Poll();
        EXPECT_TRUE(s.connects.empty());
        s.Send("x");
        EXPECT_EQ(0, s.output.Available());
    }
}

TEST_F(XMLSocketTest, SendEscapedWritesXMLSafeBytesOnlyWhileConnected) {
    std::string all;
    std::string want;
    for (int b = 1; b <= 0xFF; ++b) {
        all.push_back(static_cast<char>(b));
        if (b >= 0x20 && b <= 0x7E && b != '"')
            want.push_back(static_cast<char>(b));
        else
            want += "&#" + std::to_string(b) + ";";
    }
    RecordingSocket idle;
    idle.SendEscaped(all.c_str());
    EXPECT_EQ(0, idle.output.Available());  // not connected

    LoopbackXMLServer server;
    RecordingSocket s;
    ASSERT_EQ(1, s.Connect("127.0.0.1", server.port()));
    ASSERT_TRUE(PollUntil(s, [&] { return !s.connects.empty(); }));
    ASSERT_EQ(0, s.connects[0]);
    s.SendEscaped(all.c_str());
    EXPECT_EQ(want, QueueText(s.output));
    EXPECT_NE(std::string::npos, want.find("!&#34;#"));  // the double quote between its neighbours
    s.SendByte(0);
    ASSERT_TRUE(PollUntil(s, [&] { return !s.messages.empty(); }));
    EXPECT_EQ(want, s.messages[0]);  // the echo reads back as sent
}

TEST_F(XMLSocketTest, AMessageWithoutEndClosesTheSocketAtItsCap) {
    LoopbackXMLOptions options;
    options.mode = LoopbackXMLOptions::kFlood;
    options.floodBytes = static_cast<size_t>(flash::kXMLSocketMaxMessage) + (1 << 20);
    LoopbackXMLServer server(options);
    RecordingSocket s;
    ASSERT_EQ(1, s.Connect("127.0.0.1", server.port()));
    ASSERT_TRUE(PollUntil(s, [&] { return !s.connects.empty(); }));
    s.Send("go");
    s.SendByte(0);
    ASSERT_TRUE(PollUntil(s, [&] { return !s.closes.empty(); }));
    EXPECT_EQ(std::vector<int>{kErrMemFull}, s.closes);
    EXPECT_TRUE(s.messages.empty());
    EXPECT_LE(s.incoming->length, flash::kXMLSocketMaxMessage);
}

}  // namespace
