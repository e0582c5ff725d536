// The glass's shared sprite cache under threads: four instances on four threads draw sprites with shared
// keys while two of them close and reopen (removing the sprites they parsed, which the others may be
// drawing). Every draw must show its key's sprite.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/glass/glass_effect.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/glass_sprite_writer.h"

namespace {

constexpr int kSide = 24;

// Key k: a square of k's colour, each pixel also sampling the one beside it with weight 0.
std::vector<uint8_t> SpriteOf(uint32_t key) {
    GlassSpriteWriter s(key);
    for (int y = 0; y < kSide; ++y) {
        s.Move(0, static_cast<int16_t>(y));
        for (int x = 0; x < kSide; ++x)
            s.Colour(static_cast<uint8_t>(key * 40), static_cast<uint8_t>(key), 7).Sample((x + 1) * 256, y * 256, 0).Step();
    }
    return s.Bytes();
}

TEST(GlassThreads, SharedKeysWhileInstancesCloseAndReopen) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<std::vector<uint8_t>> sprites;
    for (uint32_t k = 1; k <= 5; ++k) sprites.push_back(SpriteOf(k));
    std::atomic<int> failures{0};
    auto run = [&](int thread) {
        ComponentInstance ci = nullptr;
        if (OpenADefaultComponent(kImageDecompressorComponentType, kGlassEffectType, &ci) != kErrNone) {
            ++failures;
            return;
        }
        std::vector<uint8_t> pixels(kSide * kSide * 4, 0);
        for (int i = 0; i < 300; ++i) {
            if (thread < 2 && i % 25 == 24) {
                CloseComponent(ci);
                if (OpenADefaultComponent(kImageDecompressorComponentType, kGlassEffectType, &ci) != kErrNone) {
                    ++failures;
                    return;
                }
            }
            const uint32_t key = static_cast<uint32_t>((i + thread) % 5 + 1);
            const std::vector<uint8_t>& data = sprites[key - 1];
            CodecDecompressParams p{};
            p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data.data()));
            p.bufferSize = static_cast<int32_t>(data.size());
            p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
            p.dstPixMap.rowBytes = kSide * 4;
            p.dstPixMap.bounds = Rect{0, 0, kSide, kSide};
            p.dstPixMap.pixelSize = 32;
            p.dstRect = p.dstPixMap.bounds;
            if (ImageCodecBandDecompress(ci, &p) != kErrNone) ++failures;
            const uint32_t want = 0xFF000000u | (key * 40) << 16 | key << 8 | 7;
            if (LoadBE32(pixels.data()) != want || LoadBE32(pixels.data() + pixels.size() - 4) != want) ++failures;
        }
        CloseComponent(ci);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(run, t);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
