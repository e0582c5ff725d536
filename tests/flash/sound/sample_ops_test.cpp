// The mixer's sample operations against a model of their steps written apart from them
// (tests/data/flash/make_sound_tables.py, over random inputs): ConvertSound from every source
// format to the output format and from it back down to every format, envelopes with points
// inside the buffer, mono averaging, levels 0 and 32768 and a whole fade-in, transforms with
// saturation and the identity, and chains of transforms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/sound/sound_mix.h"

namespace {

std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> Lines(const char* kind) {
    std::string path = VISTREL_TEST_DATA;  // appended: GCC's bounds warning misfires on a chain of +
    path.append("/flash/sound/sample_ops.txt");
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(kind, 0) == 0) out.push_back(line);
    return out;
}

// The first differing byte, -1 when equal.
long Diff(const uint8_t* got, const std::vector<uint8_t>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) return static_cast<long>(i);
    return -1;
}

TEST(SampleOpsTest, ConvertSoundEqualsTheModel) {
    const std::vector<std::string> lines = Lines("convert ");
    ASSERT_EQ(32u, lines.size());
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string kind, prev, in, out;
        int src = 0, dst = 0;
        long frames44 = 0;
        s >> kind >> src >> dst >> frames44 >> prev >> in >> out;
        SCOPED_TRACE(line.substr(0, 20));
        std::vector<uint8_t> buf(flash::kVYMixScratchSize, 0xEE);
        const std::vector<uint8_t> input = Hex(in), want = Hex(out), previous = Hex(prev);
        std::copy(input.begin(), input.end(), buf.begin());
        int16_t p[2] = {0, 0};
        std::copy(previous.begin(), previous.end(), reinterpret_cast<uint8_t*>(p));
        flash::ConvertSound(buf.data(), frames44, src, dst, p);
        EXPECT_EQ(-1, Diff(buf.data(), want));
    }
}

// The worked example: 11025 Hz mono 8-bit reaches 44.1 kHz 16-bit stereo by two doublings (each
// frame preceded by its average with the one before, the first with the previous frame), then
// the widening, then the duplication.
TEST(SampleOpsTest, ElevenKilohertzMonoEightBitReachesTheOutput) {
    uint8_t buf[64] = {200, 100};
    int16_t previous[2] = {0, 0};
    reinterpret_cast<uint8_t*>(previous)[0] = 0;
    flash::ConvertSound(buf, 8, 0x04, 0x0F, previous);
    // Doubling 1: 100 200 150 100; doubling 2: 50 100 150 200 175 150 125 100.
    const int expect[8] = {50, 100, 150, 200, 175, 150, 125, 100};
    const auto* s = reinterpret_cast<const int16_t*>(buf);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ((expect[i] - 128) * 256, s[2 * i]) << i;
        EXPECT_EQ(s[2 * i], s[2 * i + 1]) << i;
    }
}

TEST(SampleOpsTest, ApplyEnvelopeEqualsTheModel) {
    const std::vector<std::string> lines = Lines("envelope ");
    ASSERT_EQ(11u, lines.size());
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string kind, points, in, out;
        int format = 0;
        long frames44 = 0, pos = 0;
        s >> kind >> format >> frames44 >> pos >> points >> in >> out;
        SCOPED_TRACE(line.substr(0, 60));
        flash::SoundEnvelope env{};
        std::istringstream ps(points);
        std::string point;
        while (std::getline(ps, point, ',')) {
            unsigned mark = 0, l = 0, r = 0;
            ASSERT_EQ(3, std::sscanf(point.c_str(), "%u:%u:%u", &mark, &l, &r));
            env.points[env.pointCount++] = {mark, static_cast<uint16_t>(l), static_cast<uint16_t>(r)};
        }
        std::vector<uint8_t> buf = Hex(in);
        const std::vector<uint8_t> want = Hex(out);
        flash::ApplyEnvelope(format, buf.data(), frames44, pos, &env);
        EXPECT_EQ(-1, Diff(buf.data(), want));
    }
}

TEST(SampleOpsTest, ApplySoundXformEqualsTheModel) {
    const std::vector<std::string> lines = Lines("xform ");
    ASSERT_EQ(6u, lines.size());
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string kind, in, out;
        flash::SoundXform x;
        long frames = 0;
        s >> kind >> x.volume >> x.leftFromLeft >> x.leftFromRight >> x.rightFromLeft >> x.rightFromRight >> frames >>
            in >> out;
        SCOPED_TRACE(line.substr(0, 30));
        std::vector<uint8_t> buf = Hex(in);
        flash::ApplySoundXform(reinterpret_cast<int16_t*>(buf.data()), frames, 0x0F, x);
        EXPECT_EQ(-1, Diff(buf.data(), Hex(out)));
        // Only 16-bit stereo buffers are touched.
        std::vector<uint8_t> mono = Hex(in);
        flash::ApplySoundXform(reinterpret_cast<int16_t*>(mono.data()), frames, 0x0E, x);
        EXPECT_EQ(-1, Diff(mono.data(), Hex(in)));
    }
}

TEST(SampleOpsTest, ConcatSoundXformEqualsTheModel) {
    const std::vector<std::string> lines = Lines("concat ");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string kind;
        flash::SoundXform a, b, want, got;
        s >> kind >> a.volume >> a.leftFromLeft >> a.leftFromRight >> a.rightFromLeft >> a.rightFromRight >> b.volume >>
            b.leftFromLeft >> b.leftFromRight >> b.rightFromLeft >> b.rightFromRight >> want.volume >>
            want.leftFromLeft >> want.leftFromRight >> want.rightFromLeft >> want.rightFromRight;
        flash::ConcatSoundXform(&got, a, b);
        EXPECT_EQ(want.volume, got.volume) << line;
        EXPECT_EQ(want.leftFromLeft, got.leftFromLeft) << line;
        EXPECT_EQ(want.leftFromRight, got.leftFromRight) << line;
        EXPECT_EQ(want.rightFromLeft, got.rightFromLeft) << line;
        EXPECT_EQ(want.rightFromRight, got.rightFromRight) << line;
    }
}

// A point whose mark lies less than a frame ahead at the buffer's rate still moves the walk on
// (the piece would be 0 frames and the walk would never end).
TEST(SampleOpsTest, EnvelopeMarkWithinOneLowRateFrameEnds) {
    flash::SoundEnvelope env{};
    env.pointCount = 2;
    env.points[0] = {0, 0, 0};
    env.points[1] = {5, 32768, 32768};
    uint8_t buf[8];
    std::fill(buf, buf + 8, 228);
    flash::ApplyEnvelope(0x00, buf, 64, 1, &env);  // 5512 Hz: 8 frames, the mark 4 44.1k frames on
    EXPECT_EQ(128, buf[0]);
    EXPECT_EQ(228, buf[7]);
}

}  // namespace
