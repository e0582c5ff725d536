// Recordings whose write blocks complete on the file layer's I/O threads while the grabber fills the
// other block, polls both, and stops (the last block written and waited for).
#include <gtest/gtest.h>

#include <cstring>

#include "host/components/component_kit.h"
#include "tests/support/sg_fixture.h"

namespace {

class GrabberThreads : public SGFixture {};

TEST_F(GrabberThreads, BlocksCompleteWhileTheGrabberPollsAndStops) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    // A buffer of 32 KiB: pieces that fill it at once, cross it, and pass it.
    const int32_t sizes[] = {32768, 1000, 40000, 12288, 70000, 5};
    for (int i = 0; i < 120; ++i) s->idleChunks.push_back({{sizes[i % 6], i * 20, 0, static_cast<uint8_t>(i)}});
    ASSERT_EQ(SetOutput("threads.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    ASSERT_EQ(Record(s->idleChunks.size()), kErrNone);
    ASSERT_EQ(s->references.size(), s->idleChunks.size());
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("threads.mov"));
    for (size_t i = 0; i < s->references.size(); ++i) {
        const int64_t at = WideToInt64(s->references[i].frameOffset);
        const std::vector<uint8_t> bytes = SGTestChunkBytes(s->idleChunks[i][0]);
        ASSERT_LE(at + static_cast<int64_t>(bytes.size()), static_cast<int64_t>(file.size())) << i;
        EXPECT_EQ(std::memcmp(file.data() + at, bytes.data(), bytes.size()), 0) << i;
    }
    // And a second recording on the same grabber right after the first stopped.
    s->idles = 0;
    ASSERT_EQ(Record(30), kErrNone);
    EXPECT_EQ(s->references.size(), 30u);
}

}  // namespace
