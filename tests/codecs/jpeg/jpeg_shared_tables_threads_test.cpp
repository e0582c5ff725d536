// The default Huffman tables are built once per process, under the once-guard, whoever asks
// first: eight threads opening engines at once all get the same tables, complete, and
// decode with them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "codecs/jpeg/jpeg_huffman.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
    std::string path = VISTREL_TEST_DATA "/codecs/jpeg/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JPEGSharedTables, BuiltOnceForThreadsStartingTogether) {
    // 420_nodht.mjpb decodes with the default tables only.
    const std::vector<uint8_t> field = ReadFixture("420_nodht.mjpb");
    ASSERT_FALSE(field.empty());
    constexpr int kThreads = 8;
    std::vector<JPEGSharedDGlobals*> seen(kThreads, nullptr);
    std::vector<std::vector<uint8_t>> pictures(kThreads);
    std::vector<VYStatus> status(kThreads, -1);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            JPEGEngineFrame frame(FourCC("mjpb"), t % 2 ? 0x10 : 0);
            seen[t] = frame.globals()->sharedTables;
            SInt32 rowBytes;
            status[t] = frame.Parse(field.data(), field.size());
            if (status[t] == kErrNone) status[t] = frame.Decode({}, &pictures[t], &rowBytes);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], &sJPEGSharedDGlobals) << t;
        EXPECT_EQ(status[t], kErrNone) << t;
        EXPECT_EQ(pictures[t], pictures[t % 2]) << t;  // the plain and the vector kernels each alike
    }
    EXPECT_EQ(initSharedDGlobals(), &sJPEGSharedDGlobals);
}

}  // namespace
