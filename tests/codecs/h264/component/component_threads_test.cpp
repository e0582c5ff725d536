// H.264 decompressor instances used from several threads at once: sessions into pixel buffers (frames
// drawn on the video decode task) and sequences, on different movies, each thread's frames still ffmpeg's.
// The first calls race to resolve the entry family. And the decoder's own threads: every count gives
// ffmpeg's frames, and a damaged sample fails as it does on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/video_facts.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"
#include "tests/support/test_data.h"

namespace {

std::vector<std::string> Reference(const std::string& name) {
    std::vector<std::string> md5s;
    std::string error;
    ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/" + name + ".md5", &md5s, &error);
    return md5s;
}

TEST(H264ComponentThreads, InstancesOnSeveralThreadsDecodeTheirOwnFrames) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const char* names[] = {"cavlc_b", "cabac_high", "crop_cavlc", "cavlc_b"};
    std::vector<std::vector<std::string>> got(4);
    std::vector<VYStatus> status(4, kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = TestDataPath("/codecs/h264/component/", names[t], ".mov");
            vistrel::test::DecodedMovie movie;
            status[t] = t % 2 == 0 ? vistrel::test::DecodeMovieThroughSession(path, FourCC("y420"), &movie)
                                   : vistrel::test::DecodeMovieThroughSequence(path, FourCC("y420"), &movie);
            for (const std::vector<uint8_t>& f : movie.frames)
                got[t].push_back(MD5::Hex(f.data(), f.size()));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(status[t], kErrNone) << names[t];
        EXPECT_EQ(got[t], Reference(names[t])) << names[t];
    }
}

// Two instances deblocking tagged pictures at display at once, each on the tasks of its own pool, into
// 'y420' and '2vuy': the pictures are still ffmpeg's deblocked ones.
TEST(H264ComponentThreads, DisplayDeblockingOfTwoInstancesAtOnce) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string dir = std::string(VISTREL_TEST_DATA "/codecs/h264/component/");
    const char* names[] = {"display_deblock_prog", "display_deblock_mbaff"};
    std::vector<vistrel::test::DecodedMovie> planes(2), packed(2);
    std::vector<VYStatus> status(2, kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::ifstream in(dir + names[t] + ".264", std::ios::binary);
            const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
            vistrel::test::H264Track track = vistrel::test::TrackFromAnnexB(stream, 96, 64, false);
            vistrel::test::TagSamples(&track, 2);
            std::ifstream orderIn(dir + names[t] + ".order.txt");
            std::vector<int64_t> order;
            for (int64_t v; orderIn >> v;)
                order.push_back(v);
            status[t] = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, order,
                                                                    FourCC("y420"), &planes[t]);
            if (status[t] == kErrNone)
                status[t] = vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples,
                                                                        order, FourCC("2vuy"), &packed[t]);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(status[t], kErrNone) << names[t];
        std::vector<std::string> want, got;
        std::string error;
        ASSERT_TRUE(ReadFrameChecksums(dir + names[t] + ".display.md5", &want, &error)) << error;
        for (const std::vector<uint8_t>& f : planes[t].frames)
            got.push_back(MD5::Hex(f.data(), f.size()));
        EXPECT_EQ(got, want) << names[t];
        ASSERT_EQ(packed[t].frames.size(), planes[t].frames.size());
        for (size_t i = 0; i < planes[t].frames.size(); ++i)
            EXPECT_TRUE(packed[t].frames[i] == vistrel::test::PlanesTo2vuy(planes[t].frames[i], 96, 64))
                << names[t] << " frame " << i;
    }
}


// The decoder's thread count for the instances a scope makes, restored at its end.
class DecodeThreads {
  public:
    explicit DecodeThreads(unsigned threads) : before_(VistrelSetH264DecodeThreads(threads)) {}
    ~DecodeThreads() { VistrelSetH264DecodeThreads(before_); }

  private:
    unsigned before_;
};

std::vector<unsigned> ThreadCounts() {
    return {1, 2, 4, std::max(1u, std::thread::hardware_concurrency())};
}

// Every golden movie (slices, B pyramids, MBAFF frames, field pairs, the loop filter on) through a sequence
// into 'y420' on each count of threads, and through a session on every processor's: ffmpeg's frames every
// time.
TEST(H264ComponentThreads, EveryThreadCountDecodesFfmpegsFrames) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_component/cases.txt",
                                    "codecs/h264_component", &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const unsigned threads : ThreadCounts()) {
        const DecodeThreads scope(threads);
        for (const GoldenCase& c : cases) {
            for (const bool session : {false, true}) {
                if (session && threads != ThreadCounts().back()) continue;
                SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads" +
                             (session ? " through a session" : " through a sequence"));
                vistrel::test::DecodedMovie movie;
                const VYStatus err =
                    session ? vistrel::test::DecodeMovieThroughSession(c.FixturePath(), FourCC("y420"), &movie)
                            : vistrel::test::DecodeMovieThroughSequence(c.FixturePath(), FourCC("y420"), &movie);
                ASSERT_EQ(err, kErrNone);
                std::vector<std::string> got;
                for (const std::vector<uint8_t>& f : movie.frames)
                    got.push_back(MD5::Hex(f.data(), f.size()));
                EXPECT_EQ(got, Reference(c.name));
            }
        }
    }
}

// Samples handed to a sequence ahead of the one drawn (decoded undrawn, then drawn by number, as
// `vistrel decode` hands them) on each count of threads: the frame-only golden movies give ffmpeg's frames,
// the pictures decoding beside one another on frame threads.
TEST(H264ComponentThreads, SamplesHandedAheadGiveFfmpegsFrames) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const unsigned threads : ThreadCounts()) {
        const DecodeThreads scope(threads);
        for (const char* name : {"cavlc_b", "cabac_high", "crop_cavlc", "deblock_main"}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads) + " threads");
            std::vector<std::vector<uint8_t>> samples;
            std::vector<uint8_t> description;
            std::vector<int64_t> times;
            ASSERT_EQ(vistrel::test::ReadMovieSamples(TestDataPath("/codecs/h264/component/", name, ".mov"),
                                                      &samples, &description, &times),
                      kErrNone);
            vistrel::test::DecodedMovie movie;
            ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(description, samples, times, FourCC("y420"),
                                                                  &movie, 5),
                      kErrNone);
            std::vector<std::string> got;
            for (const std::vector<uint8_t>& f : movie.frames)
                got.push_back(MD5::Hex(f.data(), f.size()));
            EXPECT_EQ(got, Reference(name));
        }
    }
}

// A sample cut short or with its slice data overwritten: on one thread the decoding ends with -8969 after
// the frames before it, and on every other count of threads with the same status and frames, also with
// the samples handed ahead.
TEST(H264ComponentThreads, ADamagedSampleFailsAsOnOneThread) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const char* name : {"cabac_high", "cavlc_b"}) {
        std::vector<std::vector<uint8_t>> samples;
        std::vector<uint8_t> description;
        std::vector<int64_t> times;
        ASSERT_EQ(vistrel::test::ReadMovieSamples(TestDataPath("/codecs/h264/component/", name, ".mov"),
                                                  &samples, &description, &times),
                  kErrNone);
        ASSERT_GT(samples.size(), 4u);
        for (const int damage : {0, 1}) {
            std::vector<std::vector<uint8_t>> damaged = samples;
            std::vector<uint8_t>& sample = damaged[3];
            if (damage == 0) {
                sample.resize(sample.size() / 2);
            } else {
                for (size_t i = sample.size() / 3; i < sample.size(); ++i)
                    sample[i] = static_cast<uint8_t>(i * 151u);
            }
            VYStatus one = kErrNone;
            std::vector<std::string> oneFrames;
            // Each count of threads, one sample at a time, and above one thread with five ahead.
            std::vector<std::pair<unsigned, size_t>> runs;
            for (const unsigned threads : ThreadCounts()) {
                runs.emplace_back(threads, 0);
                if (threads > 1) runs.emplace_back(threads, 5);
            }
            for (const auto& [threads, ahead] : runs) {
                SCOPED_TRACE(std::string(name) + (damage == 0 ? " cut" : " overwritten") + " on " +
                             std::to_string(threads) + " threads, " + std::to_string(ahead) + " ahead");
                const DecodeThreads scope(threads);
                vistrel::test::DecodedMovie movie;
                const VYStatus err = vistrel::test::DecodeSamplesThroughSequence(description, damaged, times,
                                                                                 FourCC("y420"), &movie, ahead);
                std::vector<std::string> frames;
                for (const std::vector<uint8_t>& f : movie.frames)
                    frames.push_back(MD5::Hex(f.data(), f.size()));
                if (threads == 1) {
                    EXPECT_EQ(err, kErrCodecBadData);  // the frames before it are decoded
                    one = err;
                    oneFrames = frames;
                    continue;
                }
                EXPECT_EQ(err, one);
                EXPECT_EQ(frames, oneFrames);
            }
        }
    }
}

}  // namespace
