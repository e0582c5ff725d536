// The tool's blocks for pictures written whole: their pages are put in place by a thread of their own
// while the picture is written from the start, and every byte written stays as written, in a block that
// is moved while the thread runs and in one dropped before it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "tools/file_bytes.h"

namespace {

TEST(ToolBlockThreads, BytesWrittenWhileThePagesComeStayWritten) {
    constexpr size_t kBytes = size_t{40} << 20;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ToolBlock block(kBytes, true);
        ASSERT_NE(block.data(), nullptr);
        // Written row by row from the start, as a decompressor draws, racing the page thread.
        for (size_t at = 0; at < kBytes; at += 4096)
            std::memset(block.data() + at, static_cast<int>((at >> 12) * 7 + round) & 0xFF, 4096);
        ToolBlock moved = std::move(block);
        EXPECT_EQ(block.data(), nullptr);
        size_t wrong = 0;
        for (size_t at = 0; at < kBytes; at += 4096) {
            const uint8_t want = static_cast<uint8_t>((at >> 12) * 7 + round);
            for (size_t i = 0; i < 4096; i += 511)
                wrong += moved.data()[at + i] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
    // Dropped at once: the thread is waited for before the memory goes.
    for (int i = 0; i < 4; ++i) {
        ToolBlock dropped(kBytes, true);
        dropped.data()[kBytes - 1] = 1;
    }
    // A block for bytes that may not all be written gets no thread, and reads as zeros.
    ToolBlock data(kBytes);
    EXPECT_EQ(data.data()[kBytes / 2], 0);
}

}  // namespace
