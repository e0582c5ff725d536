// Picture scans on several threads at once: each thread's scan finds its own picture's depth and table,
// never another's (the scan's slots are the thread's own).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/pict_builder.h"

namespace {

TEST(StdPictureScanThreads, EachThreadFindsItsOwnPicture) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Rect frame{0, 0, 4, 8};
    // Thread t scans a picture whose deepest image is depths[t] bits.
    const int16_t depths[] = {1, 4, 16, 32};
    std::vector<std::vector<uint8_t>> pictures;
    for (int16_t depth : depths) {
        pict::Image im;
        im.width = 8;
        im.height = 4;
        im.pixelSize = depth;
        im.bitmap = depth == 1;
        im.packType = depth == 32 ? 4 : depth == 16 ? 3 : 0;
        if (depth <= 8 && depth > 1) im.colors.assign(3u << depth, 0x1111);
        im.pixels.assign(static_cast<size_t>(im.RowBytes()) * 4, 0x5A);
        pict::Builder b(frame);
        pict::AddImage(&b, depth > 8 ? 0x9A : depth == 1 ? 0x90 : 0x98, im, frame, frame);
        pictures.push_back(b.Finish());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < pictures.size(); ++t) {
        threads.emplace_back([&, t] {
            ComponentInstance ci = nullptr;
            if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci) != kErrNone) {
                ++wrong;
                return;
            }
            Handle h = nullptr;
            PtrToHand(pictures[t].data(), &h, static_cast<Size>(pictures[t].size()));
            for (int i = 0; i < 40; ++i) {
                SCSpatialSettings spatial{};
                if (SCDefaultPictHandleSettings(ci, reinterpret_cast<PicHandle>(h), 1) != kErrNone ||
                    SCGetInfo(ci, kSCSpatialSettingsType, &spatial) != kErrNone)
                    ++wrong;
                // Motion defaults: 'rle ' below 8 bits at the depth found, 'rpza' at 16 and above.
                const int16_t want = depths[t] >= 16 ? 16 : depths[t];
                if (spatial.depth != want) ++wrong;
            }
            DisposeHandle(h);
            CloseComponent(ci);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
