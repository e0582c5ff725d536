// Decoders of the C interface on several threads at once: each thread's handles decode its
// stream as one thread alone would, while other threads open and close theirs.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/mpga/mp3dec.h"
#include "host/core/status.h"
#include "tests/support/mp3_fixture.h"

namespace {

// Everything it changes is local and the input is only read, so threads can share one vector. A
// failed open gives an empty result.
std::vector<uint8_t> DecodeWithHandle(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    MP3DEC_HANDLE d = nullptr;
    if (mp3decOpen(&d, 0, 0, 0) != kErrNone) return out;
    size_t position = 0;
    // Room for the largest layer III frame: 1152 samples * 2 channels * 2 bytes = 4608.
    unsigned char pcm[4608];
    for (int guard = 0; guard < 100000; ++guard) {
        int produced = 0;
        const VYStatus s = mp3decDecode(d, pcm, sizeof pcm, &produced);
        // Output is tested before the status, because a concealed frame brings PCM along with a
        // status other than kErrNone.
        if (produced) {
            out.insert(out.end(), pcm, pcm + produced);
        } else if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
            int free = 0, taken = 0;
            mp3decGetInputFree(d, &free);
            const int count = std::min<int>(free, static_cast<int>(bytes.size() - position));
            mp3decFill(d, bytes.data() + position, count, &taken);
            position += static_cast<size_t>(taken);
            // With position at the end, count is 0 and nothing is taken; marking the end lets the
            // decoder finish instead of asking again.
            if (!taken) mp3decSetInputEof(d);
        } else if (s != kMpgaSyncLost) {
            break;
        }
    }
    mp3decClose(d);
    return out;
}

TEST(Mp3decThreads, DecodersOnManyThreadsKeepToTheirOwnStreams) {
    const std::vector<uint8_t> a = LoadMp3Fixture("mpeg25_8k_mono.mp3").bytes;
    const std::vector<uint8_t> b = LoadMp3Fixture("mpeg2_22k.mp3").bytes;
    const std::vector<uint8_t> expectA = DecodeWithHandle(a), expectB = DecodeWithHandle(b);
    ASSERT_FALSE(expectA.empty());
    ASSERT_FALSE(expectB.empty());
    std::vector<std::thread> threads;
    // One slot per thread, read only after the joins, so no lock is needed.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // Neighbouring threads start on different streams and swap each round: thread 0
                // takes a, b, a; thread 1 takes b, a, b.
                const bool first = (t + round) % 2 == 0;
                if (DecodeWithHandle(first ? a : b) != (first ? expectA : expectB)) ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
