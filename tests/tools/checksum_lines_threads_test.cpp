// The tool's checksum lines made by a few threads: every frame's line, in the order the frames were handed
// over, whatever the threads and however long each frame takes to hash (a large first frame behind small
// ones), each frame's pixels handed back once and before Finish returns; without threads the same lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "tools/tool_output.h"

namespace {

std::string Written(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

TEST(ToolChecksumLinesThreads, LinesComeInTheOrderGivenAndEveryFrameGoesBackOnce) {
    // Frame 0 is large, so that the frames after it are hashed first on other threads.
    std::vector<std::vector<uint8_t>> frames;
    frames.emplace_back(8 << 20);
    for (int f = 1; f < 60; ++f)
        frames.emplace_back(static_cast<size_t>(1000 + 37 * f));
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t i = 0; i < frames[f].size(); ++i)
            frames[f][i] = static_cast<uint8_t>(i * 13 + f * 101 + i / 251);
    std::string expected;
    for (size_t f = 0; f < frames.size(); ++f)
        expected += "0, " + std::to_string(f) + ", " + MD5::Hex(frames[f].data(), frames[f].size()) + "\n";

    for (const unsigned threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        std::mutex lock;
        std::multiset<const uint8_t*> back;
        {
            ToolChecksumLines lines(out, threads, [&](const uint8_t* p) {
                std::lock_guard<std::mutex> hold(lock);
                back.insert(p);
            });
            EXPECT_EQ(lines.Threads(), threads);
            for (size_t f = 0; f < frames.size(); ++f)
                lines.Add(frames[f].data(), frames[f].size(), "0, " + std::to_string(f) + ", ");
            lines.Finish();
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_EQ(back.size(), frames.size());
            for (const std::vector<uint8_t>& f : frames)
                EXPECT_EQ(back.count(f.data()), 1u);
        }
        EXPECT_EQ(Written(out), expected);
        std::fclose(out);
    }
}

}  // namespace
