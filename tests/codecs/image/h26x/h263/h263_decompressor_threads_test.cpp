// Two H.263 decoders on two threads: instances of the component opened and closed side by side share
// and release one record under the component's lock, and two picture decoders over the shared tables
// decode the same stream to the same pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/components/components.h"
#include "host/interfaces/component_types.h"
#include "tests/support/test_data.h"

namespace {

std::vector<std::vector<uint8_t>> Pictures() {
    std::ifstream in(TestDataPath("/codecs/h26x/pan_qcif_obmc.h263"), std::ios::binary);
    const std::vector<uint8_t> s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                         k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

TEST(H263DecompressorThreads, InstancesOpenAndCloseSideBySide) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance keeper = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &keeper), kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ComponentInstance c = nullptr;
                if (OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &c) == kErrNone)
                    CloseComponent(c);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_NE(GetComponentRefcon(keeper), 0);
    EXPECT_EQ(CloseComponent(keeper), kErrNone);
}

TEST(H263DecompressorThreads, TwoDecodersOverSharedTablesAgree) {
    H263InstallStateLayers();
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    ASSERT_GE(pictures.size(), 3u);
    SharedTables shared{};
    ASSERT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    std::vector<uint8_t> results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            H263ComponentStorage storage{nullptr, &shared};
            if (InitInstanceGlobals(&storage, 176, 144, kH263QCIF, 1, 132, nullptr) != kErrNone) return;
            std::vector<uint8_t> out(2 * 176 * 144);
            for (int round = 0; round < 3; ++round)
                for (size_t k = 0; k < pictures.size(); ++k) {
                    std::vector<uint8_t> p = pictures[k];
                    H263DecompressRecord r{p.data(), 0, 16, 0x79757673, 176, 144, 352, out.data(),
                                           static_cast<int32_t>(round * 100 + k + 1), &storage,
                                           static_cast<int32_t>(p.size())};
                    H263DMPR_Decompress(&r);
                }
            results[t] = out;
            KillInstanceGlobals(&storage.instance);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(results[0].empty());
    KillSharedTables(&shared);
}

}  // namespace
