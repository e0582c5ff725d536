// The network data handler's throughput against curl's, both fetching the same 256 MB body from the
// loopback server in the same run (rounds paired as TimePairs does: vs_curl above 0.9 is the goal),
// and XML socket round trips per second against the loopback echo server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "flash/script/net_socket.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"
#include "tests/support/loopback_server.h"

namespace {

// 256 MB is 268,435,456 bytes, which kReadBytes divides evenly into 4096 reads. The last read
// starts at byte 268,369,920, so the offset still fits a signed 32-bit integer; a body of 2 GB or
// more would not.
constexpr size_t kBodyBytes = 256u << 20;
constexpr SInt32 kReadBytes = 64 << 10;

// Walks the registered components of this type and subtype and opens the one whose name matches,
// since another handler may serve the same subtype. Returns nullptr when none matches. The caller
// closes the instance.
ComponentInstance OpenNetHandler() {
    ComponentDescription looking{FourCC("dhlr"), FourCC("url "), 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        Handle name = NewHandle(0);
        GetComponentInfo(c, nullptr, name, nullptr, nullptr);
        // The name comes back as a Pascal string: the first byte is the length and the text
        // follows it. The size test keeps an empty handle from being read, and the copy lets the
        // handle go before the comparison.
        const std::string found = GetHandleSize(name) > 0 ? std::string(*name + 1, static_cast<size_t>(**name)) : "";
        DisposeHandle(name);
        if (found == "Network Data Handler") return OpenComponent(c);
    }
    return nullptr;
}

// Completion callback for one scheduled read. The refCon is the address of the caller's pair:
// first counts finished reads, failed ones included, and second counts the failures, so the
// waiting loop still ends when reads fail.
void Count(Ptr, RefConType refCon, VYStatus status) {
    auto* done = reinterpret_cast<std::pair<int, int>*>(refCon);
    done->first++;
    if (status) done->second++;
}

// Seconds to read the body through the handler in 64 KB scheduled reads; negative on a failure.
double ReadThroughHandler(const std::string& url) {
    ComponentInstance dh = OpenNetHandler();
    if (!dh) return -1;
    Handle ref = nullptr;
    PtrToHand(url.c_str(), &ref, static_cast<Size>(url.size() + 1));
    // The clock starts once the handler is found and the reference is built, so opening the URL is
    // part of the measured time.
    const auto start = std::chrono::steady_clock::now();
    VYStatus err = DataHSetDataRef(dh, ref);
    DisposeHandle(ref);
    if (!err) err = DataHOpenForRead(dh);
    std::vector<char> buffer(static_cast<size_t>(kReadBytes) * 16);
    std::pair<int, int> done{0, 0};
    int asked = 0;
    const int reads = static_cast<int>(kBodyBytes / kReadBytes);
    // Up to 16 reads outstanding, each into its own slot of the buffer.
    while (!err && done.first < reads) {
        // Tops the window up to 16 reads. With 16 slots, read 16 goes back to slot 0 as soon as
        // one earlier read has finished. The bytes are never looked at, just their arrival
        // counted.
        while (asked < reads && asked - done.first < 16) {
            Ptr to = buffer.data() + static_cast<size_t>(asked % 16) * kReadBytes;
            err = DataHScheduleData(dh, to, asked * kReadBytes, kReadBytes, reinterpret_cast<RefConType>(&done),
                                    nullptr, Count);
            if (err) break;
            ++asked;
        }
        if (done.first < asked) {
            DataHTask(dh);
            // Sleeps briefly when reads are still pending after the handler had its turn, so the
            // wait does not spin a whole core that the server's side could use.
            if (done.first < asked) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    const double seconds = SecondsSince(start);
    // An error can leave the loop with reads still outstanding. They point at buffer and done, so
    // the handler is closed while both are in scope.
    CloseComponent(dh);
    return err || done.second ? -1 : seconds;
}

void BM_NetworkHandlerAgainstCurl(benchmark::State& state) {
    VistrelInitialize();
    LoopbackServer server;
    server.AddBody("/big", LoopbackServer::Body(kBodyBytes));
    VYSetNetworkPolicy("127.0.0.1");
    // The first limit is set 1 MB above the body size, leaving room for the whole transfer.
    VYSetURLTransferLimits(kBodyBytes + (1u << 20), 0);
    const std::string url = server.URL("/big");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return ReadThroughHandler(url); },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                // The body goes to /dev/null, so the output is just the status code, and '*' for
                // noproxy keeps a proxy from the environment out of the measurement. The time
                // includes starting the curl process.
                const std::string out = RunForOutput("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' '" + url + "'");
                return out == "200" ? SecondsSince(start) : -1.0;
            });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            // Leaves the loop instead of returning, so that the limits and the policy are still
            // reset below.
            break;
        }
        state.counters["vs_curl"] = t.ratioMedian;  // curl's time over ours: our speed over curl's
        state.counters["vs_curl_low"] = t.ratioLow;
        state.counters["vs_curl_high"] = t.ratioHigh;
        state.counters["ours_MB/s"] = static_cast<double>(kBodyBytes) / (1 << 20) / t.aMedian;
        state.counters["curl_MB/s"] = static_cast<double>(kBodyBytes) / (1 << 20) / t.bMedian;
    }
    VYSetURLTransferLimits(0, 0);
    VYSetNetworkPolicy(nullptr);
}
BENCHMARK(BM_NetworkHandlerAgainstCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class EchoSocket : public flash::XMLSocket {
public:
    void OnConnect(int status) override { connected = status == 0 ? 1 : -1; }
    void OnXMLData(const char*) override { ++received; }
    // 0 while the connection is pending, 1 once it is made, -1 when it failed.
    int connected = 0;
    long received = 0;
};

void BM_XMLSocketRoundTrips(benchmark::State& state) {
    VYSetNetworkPolicy("127.0.0.1");
    LoopbackXMLServer server;
    EchoSocket s;
    if (!s.Connect("127.0.0.1", server.port())) {
        state.SkipWithError("no connection");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.connected == 0 && std::chrono::steady_clock::now() < deadline) s.Poll();
    if (s.connected != 1) {
        state.SkipWithError("no connection");
        return;
    }
    long trips = 0;
    for (auto _ : state) {
        // Noted before sending, so a reply that arrives while the output is being flushed still
        // counts as new.
        const long before = s.received;
        s.Send("<ping n=\"1\"/>");
        // XML socket messages end with a zero byte; without it the message would not be complete
        // for the receiver.
        s.SendByte(0);
        s.FlushOutput();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s.received == before && std::chrono::steady_clock::now() < until) s.Poll();
        ++trips;
    }
    state.counters["round_trips/s"] = benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kIsRate);
    VYSetNetworkPolicy(nullptr);
}
BENCHMARK(BM_XMLSocketRoundTrips)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

