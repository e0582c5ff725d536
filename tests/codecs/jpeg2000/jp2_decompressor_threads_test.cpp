// Two decompressor instances decoding at once on two threads: each collects the kit's messages
// in its own collectors, so neither sees or disturbs the other's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/interfaces/imagecodec_types.h"
#include "tests/support/jp2_component.h"

namespace vistrel::test {
namespace {

TEST(JP2DecompressorThreads, TwoInstancesDecodeAtOnce) {
    const JP2Sample good = SplitJP2File(JP2Fixture("rgb_lossy.j2k"));
    const std::vector<uint8_t> expected = PlanarToARGB(JP2Fixture("rgb_lossy.opj.raw"), 64, 48, 3);
    JP2Sample damaged = good;  // its kit errors go to its own instance's collectors
    damaged.sample.resize(damaged.sample.size() / 2);
    std::atomic<int> wrong{0};
    auto run = [&](const JP2Sample& s, bool expectGood) {
        JP2Component deco(kImageDecompressorComponentType);
        for (int i = 0; i < 20; ++i) {
            const JP2DecodeResult r = DecodeJP2(deco.instance(), s, 64, 48);
            const bool ok = r.decode == kErrNone && r.Packed(64, 48) == expected;
            if (ok != expectGood) wrong.fetch_add(1);
        }
    };
    std::thread a(run, std::cref(good), true);
    std::thread b(run, std::cref(damaged), false);
    std::thread c(run, std::cref(good), true);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vistrel::test
