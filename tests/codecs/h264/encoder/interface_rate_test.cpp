// The rate controllers behind the encoder interface: a panning, textured clip coded through
// JVTLibCompEncodeFrame by the single-pass, version-2 and version-1 controllers reaches the
// target rate as ffprobe measures the stream (its packets' sizes over the clip's duration),
// and the coded picture buffer the single-pass controller keeps is never emptied; the
// decode-timing model a single pass with the decode-complexity switch keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// At 25 pictures a second the 100-picture clips last 4 seconds and the 300-picture ones 12.
constexpr int kWidth = 96, kHeight = 64, kRate = 25;

// A textured plane panning two samples a picture, a brighter square crossing it, mild noise.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    // Seeded by the picture number alone, so a picture is the same whenever it is asked for, and
    // the rates measured do not depend on the order of calls.
    std::mt19937 rng(1000 + static_cast<uint32_t>(n));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Texture coordinates: u advances two samples a picture, v one line every second
            // picture. Luma and chroma both use them, so the whole plane moves together.
            const int u = x + 2 * n, v = y + n / 2;
            int luma = 128 + static_cast<int>(50 * std::sin(u * 0.21) * std::cos(v * 0.17)) + ((u * 7 + v * 13) % 23);
            // The remainders keep the 24x24 square inside the picture. It jumps back when one
            // wraps: at n = 18, sx is 72 % 72 = 0 while sy is 54 % 40 = 14.
            const int sx = (4 * n) % (kWidth - 24), sy = (3 * n) % (kHeight - 24);
            if (x >= sx && x < sx + 24 && y >= sy && y < sy + 24) luma = 220 - ((x + y) % 9);
            // Adds -3 to 3, drawn afresh for each sample, which motion compensation cannot
            // predict; some residual is left for the controllers to spend bits on.
            luma += static_cast<int>(rng() % 7) - 3;
            uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
            at[1] = static_cast<uint8_t>(std::clamp(luma, 16, 235));
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 110 + (v % 30) : 150 - (u % 25));
        }
    return px;
}

// The settings the tests of this file share, with no B pictures, no buffer duration set and HRD
// off; a test changes what it needs on the returned copy before encoding. The modes used are 2 for
// the single-pass controller, 32 for version 2, 1 for version 1, and 0 with bit rate 0 in the
// decode-timing test.
JVTLibCompParams RateParams(uint8_t mode, uint32_t bitRate) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.frameRate = static_cast<float>(kRate);
    p.bitRate = bitRate;
    p.rateControlMode = mode;
    p.rcGopLength = 25;
    p.idrFramePeriod = 50;
    p.iFramePeriod = 25;
    p.profileRequest = 0;
    p.cabac = 1;
    p.transform8x8 = 0;
    p.sliceCount = 1;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.activeRefCount = 1;
    p.threadCount = 2;
    // With look-ahead the encoder can hold pictures back, so a caller has to go on calling after
    // its last picture to get them all.
    p.lookAheadFrames = 2;
    p.precompPipeDepth = 1;
    p.variableFramePattern = 0;
    p.sceneCutIdrInsertion = 0;
    p.motionSceneDetection = 1;
    p.hrdEnable = 0;
    p.intraBudgetFrames = 3;
    p.intraQpRatio = 1.5f;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 28;
    return p;
}

// Entry i of meta and of unitBytes describe the same access unit, in the order the encoder gave
// them out. The stream also starts with the SPS and PPS, whose bytes unitBytes does not count.
struct Result {
    std::vector<uint8_t> stream;
    std::vector<FrameMetaData> meta;
    std::vector<uint32_t> unitBytes;  // each access unit's, as written
};

// Codes n pictures of the clip and collects what comes out. GoogleTest's fatal assertions need a
// function returning void, so failures here are recorded with EXPECT and the function leaves by
// hand; callers then assert the number of pictures before they use the result.
Result Encode(JVTLibCompParams p, int n) {
    Result out;
    JVTLibCompGlobalsStruct* h = nullptr;
    EXPECT_EQ(JVTLibCompNew(static_cast<uint32_t>(n), &p, &h), 0);
    if (h == nullptr) return out;
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
    uint32_t a = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeSPS(h, 0, &a, buffer.data()), 0);
    out.stream.assign(buffer.begin(), buffer.begin() + a);
    // The SPS call left its own length in a, so the full room is given again before the PPS.
    a = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodePPS(h, 0, &a, buffer.data()), 0);
    out.stream.insert(out.stream.end(), buffer.begin(), buffer.begin() + a);
    uint32_t pending = 1;
    // Calls past n pass a null picture to drain the encoder, 32 of them at most, so an encoder
    // that stays pending cannot hang the test.
    for (int i = 0; (i < n || pending) && i < n + 32; ++i) {
        std::vector<uint8_t> px = Picture(i);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = 2 * kWidth;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = kWidth;
        d.height = kHeight;
        d.duration = 1;
        d.timeScale = kRate;
        d.displayIndex = static_cast<uint32_t>(i);
        JVTLibCompDataRateParams control{};
        JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        const int status = JVTLibCompEncodeFrame(h, &control, i < n ? &d : nullptr, 0, &size, buffer.data(), &metaSize,
                                                 &meta, nullptr, &pending, nullptr, 0);
        EXPECT_EQ(status, 0) << i;
        // Leaves the loop and not the function, so the encoder is still disposed of below.
        if (status != 0) break;
        if (size > 0) {
            out.stream.insert(out.stream.end(), buffer.begin(), buffer.begin() + size);
            out.meta.push_back(meta);
            out.unitBytes.push_back(size);
        }
    }
    JVTLibCompDispose(h);
    return out;
}

// A bufferSeconds of 0, the default for rows that omit it, leaves the buffer settings alone and
// turns off the slack check.
struct RateCase {
    const char* name;
    uint8_t mode;
    uint32_t bitRate;
    int frames;
    double tolerance;  // of the target (a short clip's I pictures weigh more at the lowest rate)
    double bufferSeconds = 0;
};

class EncoderRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(EncoderRates, MeetTheTargetAsFfprobeMeasures) {
    const RateCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    JVTLibCompParams p = RateParams(c.mode, c.bitRate);
    if (c.bufferSeconds > 0) {
        p.bufferDuration = c.bufferSeconds;
        p.lastPassIntraToInter = 1;
        p.reencode = 1;
    }
    const Result r = Encode(p, c.frames);
    ASSERT_EQ(r.meta.size(), static_cast<size_t>(c.frames));
    ScopedTempDir dir;
    const std::string file = dir.Join("rate.264");
    ASSERT_TRUE(WriteBinaryFile(file, r.stream));
    const ToolRun probe =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + ShellQuoted(file));
    ASSERT_EQ(probe.status, 0) << probe.out;
    std::istringstream lines(probe.out);
    uint64_t bytes = 0;
    int packets = 0;
    // ffprobe prints one packet size a line; blank lines are passed over because stoull throws on
    // an empty string.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) {
            bytes += std::stoull(line);
            ++packets;
        }
    // One packet a picture is what allows the clip's duration below to be taken as frames / kRate.
    ASSERT_EQ(packets, c.frames);
    // Bits over seconds: 100 pictures last 4 s, so 20000 bytes give 8 * 20000 * 25 / 100 = 40000
    // bit/s. A tolerance of 0.10 at that target accepts 18000 to 22000 bytes.
    const double measured = 8.0 * static_cast<double>(bytes) * kRate / c.frames;
    // Both start outside the H.264 range of 0 to 51, so the first picture replaces them; with the
    // picture count asserted above they hold real values at the checks below.
    int minQp = 99, maxQp = -1;
    for (const FrameMetaData& m : r.meta) {
        minQp = std::min<int>(minQp, m.S8(FrameMetaData::kQp));
        maxQp = std::max<int>(maxQp, m.S8(FrameMetaData::kQp));
        if (c.bufferSeconds > 0) {
            EXPECT_GE(m.S32(FrameMetaData::kCpbSlack), 0) << m.U32(FrameMetaData::kDisplayIndex);
        }
    }
    std::printf("[ rate ] %s: target %u, ffprobe %.0f bit/s (%+.1f %%), QP %d..%d\n", c.name, c.bitRate, measured,
                100.0 * (measured / c.bitRate - 1), minQp, maxQp);
    EXPECT_NEAR(measured / c.bitRate, 1.0, c.tolerance);
    EXPECT_GE(minQp, 0);
    EXPECT_LE(maxQp, 51);
}

// Modes 2 and 32 each run once without a buffer and once with one second of it; version 1 runs
// without one at both rates.
INSTANTIATE_TEST_SUITE_P(Controllers, EncoderRates,
                         ::testing::Values(RateCase{"singlePassLow", 2, 40000, 100, 0.10},
                                           RateCase{"singlePassBuffered", 2, 100000, 100, 0.05, 1.0},
                                           RateCase{"version2Low", 32, 40000, 100, 0.05},
                                           RateCase{"version2Buffered", 32, 100000, 100, 0.05, 1.0},
                                           RateCase{"version1Low", 1, 40000, 100, 0.05},
                                           RateCase{"version1High", 1, 100000, 100, 0.05}),
                         [](const ::testing::TestParamInfo<RateCase>& i) { return i.param.name; });

// The controllers' rows over a 300-picture clip at three rates each, one B picture between
// anchors (version 1 in low delay: fixed periods, no B pictures): the stream's rate within 5 %
// of the target (version 1 in low delay within 10 %). Release only: 12 clips of 300 pictures.
struct RowCase {
    const char* name;
    uint8_t mode;
    bool lowDelay;
    double tolerance;
};

class EncoderRateRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(EncoderRateRows, ReleaseOnlyThreeRatesWithinTheirTolerance) {
    const RowCase& c = GetParam();
    constexpr int kFrames = 300;
    for (const uint32_t rate : {30000u, 60000u, 120000u}) {
        JVTLibCompParams p = RateParams(c.mode, rate);
        p.numBPictures = p.numBFrames = c.lowDelay ? 0 : 1;
        p.fixedPeriods = c.lowDelay ? 1 : 0;
        p.idrFramePeriod = p.iFramePeriod = 1000;
        p.rcGopLength = kFrames;
        const Result r = Encode(p, kFrames);
        ASSERT_EQ(r.meta.size(), static_cast<size_t>(kFrames));
        // Summed from the encoder's own unit sizes, so this test needs no ffprobe; the parameter
        // sets are left out of the sum. At 30000 bit/s the 12 seconds should take 45000 bytes, and
        // 5 % allows 42750 to 47250.
        uint64_t bytes = 0;
        for (uint32_t b : r.unitBytes) bytes += b;
        const double measured = 8.0 * static_cast<double>(bytes) * kRate / kFrames;
        std::printf("[ rate ] %s at %u: %.0f bit/s (%+.1f %%)\n", c.name, rate, measured,
                    100.0 * (measured / rate - 1));
        EXPECT_NEAR(measured / rate, 1.0, c.tolerance) << c.name << " at " << rate;
    }
}

// Version 1 appears twice: with a B picture between anchors, and in low delay with the wider
// tolerance.
INSTANTIATE_TEST_SUITE_P(Rows, EncoderRateRows,
                         ::testing::Values(RowCase{"version2", 32, false, 0.05}, RowCase{"singlePass", 2, false, 0.05},
                                           RowCase{"version1", 1, false, 0.05},
                                           RowCase{"version1LowDelay", 1, true, 0.10}),
                         [](const ::testing::TestParamInfo<RowCase>& i) { return i.param.name; });

// With HRD and a buffer, the stream's HRD (as ffmpeg's header trace reads its sequence
// parameter set and buffering period) is the buffer the single-pass controller kept: the
// access units through an Annex C leaky bucket written from the standard alone never run dry,
// and each unit's margin is the picture's cpbSlack.
TEST(EncoderHrd, StreamBufferIsTheStandardsBucket) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("python3"), "no ffmpeg or python3 on the PATH");
    JVTLibCompParams p = RateParams(2, 96000);  // 1500 x 64 bit/s: the HRD's scale 0 is exact
    p.bufferDuration = 1.0;
    p.lastPassIntraToInter = 1;
    p.reencode = 1;
    p.hrdEnable = 1;
    const Result r = Encode(p, 50);
    ASSERT_EQ(r.meta.size(), 50u);
    ScopedTempDir dir;
    const std::string file = dir.Join("hrd.264");
    ASSERT_TRUE(WriteBinaryFile(file, r.stream));
    // Copying the stream through trace_headers prints each header field without decoding a
    // picture. The trace goes to standard error, so it is redirected into the output parsed below.
    const ToolRun trace = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(file) +
                                     " -c copy -bsf:v trace_headers -f null - 2>&1");
    ASSERT_EQ(trace.status, 0) << trace.out;
    std::map<std::string, int64_t> v;
    // Matches a trace line's bit position, name, bits and value, such as "] 80
    // bit_rate_value_minus1[0] 0101 = 4". The optional [0] admits the first entry of an array; a
    // name with any other index does not match.
    const std::regex field(R"(\]\s+\d+\s+([A-Za-z0-9_]+)(\[0\])?\s+[01]+ = (-?\d+))");
    // Keeps the first value of each name. A later buffering period carries its own removal delay,
    // and the check below is about the first unit's.
    for (std::sregex_iterator it(trace.out.begin(), trace.out.end(), field), end; it != end; ++it)
        if (v.count((*it)[1].str()) == 0) v[(*it)[1].str()] = std::stoll((*it)[3].str());
    // Asserted before the reads below because operator[] on a map would insert a 0 for a name that
    // was not found.
    ASSERT_TRUE(v.count("bit_rate_value_minus1") && v.count("cpb_size_value_minus1") && v.count("initial_cpb_removal_delay"))
        << trace.out;
    // The standard's scaling: the rate in units of 64 bits a second, the size in units of 16 bits,
    // each shifted further by its scale. With scale 0, 1500 << 6 is 96000; a size of 6000 << 4 is
    // 96000 as well.
    const int64_t rate = (v["bit_rate_value_minus1"] + 1) << (6 + v["bit_rate_scale"]);
    const int64_t size = (v["cpb_size_value_minus1"] + 1) << (4 + v["cpb_size_scale"]);
    EXPECT_EQ(rate, 96000);
    EXPECT_EQ(size, 96000);
    // Removal delays count a 90 kHz clock: 96000 * 90000 / 96000 = 90000 ticks, the one second of
    // bufferDuration.
    EXPECT_EQ(v["initial_cpb_removal_delay"], size * 90000 / rate) << "the first unit waits for a full buffer";
    std::ostringstream units;
    // The replay's input: one line with rate, size and the CBR flag, then a line a unit with its
    // bits and its 3600 ticks, which is 90000 / 25.
    units << rate << ' ' << size << ' ' << v["cbr_flag"] << '\n';
    for (uint32_t bytes : r.unitBytes) units << 8 * bytes << " 3600\n";
    const ToolRun hrd = RunCommand("printf '%s' " + ShellQuoted(units.str()) + " | python3 " +
                                   ShellQuoted(TestDataPath("/codecs/h264/hrd_check.py")));
    ASSERT_EQ(hrd.status, 0);
    std::istringstream replay(hrd.out);
    int64_t index = 0, removal = 0, initial = 0, final = 0, margin = 0;
    size_t n = 0;
    // Reading stops at the first output that is not five numbers, so a short or broken replay is
    // noticed only by the count after the loop.
    while (replay >> index >> removal >> initial >> final >> margin) {
        ASSERT_LT(n, r.meta.size());
        EXPECT_GE(margin, 0) << "unit " << index << " arrives after its removal";
        // Ties two separate calculations together: the margin replayed from the stream's own HRD
        // fields and the slack the controller recorded, compared unit by unit in coding order.
        EXPECT_EQ(margin, r.meta[n].S32(FrameMetaData::kCpbSlack)) << "unit " << index;
        ++n;
    }
    // Without this the loop would pass on empty output, since it would have compared nothing.
    EXPECT_EQ(n, r.meta.size());
}

// One pass with the decode-complexity switch keeps a decode-timing model of four pictures,
// active, which the compressor reads; without the switch there is none. Pictures code as
// before either way, and disposal frees it (the sanitizer tree sees a leak).
TEST(EncoderDecodeTiming, ModelOfFourPicturesWithTheSwitch) {
    for (const uint8_t masking : {0, 1}) {
        SCOPED_TRACE(masking);
        JVTLibCompParams p = RateParams(0, 0);
        p.maskingOption = masking;
        JVTLibCompGlobalsStruct* h = nullptr;
        ASSERT_EQ(JVTLibCompNew(3, &p, &h), 0);
        ASSERT_NE(h, nullptr);
        // The compressor's pointer and the encoder's must name the same model, so disposal has one
        // object to free and not two.
        const DPB* model = h->compressor->decodeTiming;
        if (masking == 0) {
            EXPECT_EQ(model, nullptr);
        } else {
            // Fatal, because the lines below read through the pointer.
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model, h->decodeTiming);
            EXPECT_EQ(model->bufferFrames, 4u);
            EXPECT_EQ(model->controlActive, 1);
            EXPECT_EQ(model->historyEnabled, 0);
        }
        std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
        uint32_t pending = 1;
        int coded = 0;
        // Three pictures, then null calls while any are pending, ten calls at most. No rate
        // control or metadata is passed, and the SPS and PPS are not written, since only the
        // number of units matters here.
        for (int i = 0; (i < 3 || pending) && i < 10; ++i) {
            std::vector<uint8_t> px = Picture(i);
            JVTLibCompPixelData d{};
            d.baseAddress = px.data();
            d.rowBytes = 2 * kWidth;
            d.pixelFormat = kPixelFormat2vuy;
            d.width = kWidth;
            d.height = kHeight;
            d.duration = 1;
            d.timeScale = kRate;
            d.displayIndex = static_cast<uint32_t>(i);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            ASSERT_EQ(JVTLibCompEncodeFrame(h, nullptr, i < 3 ? &d : nullptr, 0, &size, buffer.data(), nullptr,
                                            nullptr, nullptr, &pending, nullptr, 0),
                      0);
            if (size > 0) ++coded;
        }
        EXPECT_EQ(coded, 3);
        // Frees the model too, so it has to come after the last read through it; the next round
        // makes a new encoder.
        JVTLibCompDispose(h);
    }
}

}  // namespace
