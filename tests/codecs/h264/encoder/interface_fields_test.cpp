// Field coding through the encoder interface: the option parser's field settings ("-150 1"),
// each '2vuy' frame given as its two fields (top first, lines two rows apart), the pairs
// linked as they are pushed. ffmpeg decodes the stream with -err_detect explode and no
// message to the encoder's reconstructions woven into frames, as does our decoder; the
// pictures come out as field pictures of the types the frame-type selection gave.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Encoder {
    JVTLibCompGlobalsStruct* h = nullptr;
    ~Encoder() { JVTLibCompDispose(h); }
};

// The parameters as a host caller gets them: the defaults, then the option strings.
JVTLibCompParams ParsedParams(int width, int height, std::vector<std::string> options) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.frameRate = 25.0f;
    options.insert(options.begin(), {std::to_string(width), std::to_string(height)});
    std::vector<const char*> argv;
    for (const std::string& o : options) argv.push_back(o.c_str());
    JVTLibCompFlags flags{};
    EXPECT_EQ(JVTLibCompParseArgs(0, 0, 0, static_cast<int>(argv.size()), argv.data(), &p, &flags), 0);
    return p;
}

// A '2vuy' frame whose two fields differ: a gradient, a square that moves, odd lines darker.
std::vector<uint8_t> Frame2vuy(int width, int height, int n) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * 2 * height);
    std::mt19937 rng(31 + static_cast<unsigned>(n));
    const int sx = (4 + 3 * n) % std::max(1, width - 16), sy = (2 + 2 * n) % std::max(1, height - 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * width + x) * 2];
            const bool square = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            const int luma = (square ? 220 : (x * 3 + y * 2) % 200 + 20) - (y & 1) * 15;
            at[1] = static_cast<uint8_t>(luma + static_cast<int>(rng() % 3));
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 110 + (y % 40) : 140 - (x % 30));
        }
    return px;
}

struct FieldCase {
    const char* name;
    int width, height;
    std::vector<std::string> options;
    int frames;
};

class InterfaceFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(InterfaceFields, FieldPairsDecodeToTheReconstruction) {
    const FieldCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = ParsedParams(c.width, c.height, c.options);
    ASSERT_EQ(p.fieldCoding, 1);
    ASSERT_EQ(p.codedHeight, c.height / 2);
    // A non-reference field left unfiltered for decoders is kept filtered with the statistics.
    p.statistics = 1;
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(static_cast<uint32_t>(2 * c.frames), &p, &e.h), 0);
    ASSERT_EQ(JVTLibCompKeepReconstruction(e.h), 0);
    EXPECT_GE(e.h->params.profileLevel.levelIdc, 30);

    std::vector<uint8_t> stream, buffer(JVTLibCompGetMaxAccessUnitSize(e.h));
    for (int k = 0; k < 2; ++k) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(k == 0 ? JVTLibCompEncodeSPS(e.h, 0, &size, buffer.data()) : JVTLibCompEncodePPS(e.h, 0, &size, buffer.data()), 0);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    std::map<uint32_t, std::vector<uint8_t>> recon;  // by frame
    std::vector<FrameMetaData> meta;
    std::vector<uint8_t> px;
    uint32_t pending = 1;
    for (int i = 0; i < 2 * c.frames || pending; ++i) {
        ASSERT_LT(i, 2 * c.frames + 64);
        const bool picture = i < 2 * c.frames;
        const int parity = i & 1;
        if (picture && parity == 0) px = Frame2vuy(c.width, c.height, i / 2);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data() + parity * 2 * c.width;
        d.rowBytes = 4 * c.width;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = c.width;
        d.height = c.height / 2;
        d.fieldFlag = 1;
        d.bottomField = static_cast<uint32_t>(parity);
        d.secondField = static_cast<uint32_t>(parity);
        d.duration = 1;
        d.timeScale = 50;
        d.displayIndex = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData m{};
        ASSERT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, picture ? &d : nullptr, 0, &size, buffer.data(), &metaSize, &m,
                                        nullptr, &pending, nullptr, 0),
                  0)
            << "call " << i;
        if (size == 0) continue;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
        meta.push_back(m);
        std::vector<uint8_t> yuv(frameBytes);
        uint32_t got = static_cast<uint32_t>(yuv.size()), display = 0;
        ASSERT_EQ(JVTLibCompGetReconstruction(e.h, yuv.data(), &got, &display), 0);
        // A pair's second field completes its frame.
        if (display % 2 == 1) recon[display / 2] = yuv;
    }
    ASSERT_EQ(meta.size(), static_cast<size_t>(2 * c.frames));
    ASSERT_EQ(recon.size(), static_cast<size_t>(c.frames));
    // B field pairs exactly when B pictures were asked for (two B fields a B frame).
    size_t bFields = 0;
    for (const FrameMetaData& m : meta) bFields += m.U8(FrameMetaData::kSliceType) % 5 == 1 ? 1 : 0;
    EXPECT_EQ(p.numBPictures, 2 * p.numBFrames);
    EXPECT_EQ(bFields > 0, p.numBFrames > 0) << bFields << " B fields";
    EXPECT_EQ(bFields % 2, 0u);
    // Coded in pairs, top first; the first field IDR and no other.
    for (size_t n = 0; n < meta.size(); ++n) {
        const uint32_t display = meta[n].U32(FrameMetaData::kDisplayIndex);
        if (n % 2 == 1) {
            EXPECT_EQ(display, meta[n - 1].U32(FrameMetaData::kDisplayIndex) + 1) << "field " << n;
        }
        EXPECT_EQ(display % 2, n % 2) << "field " << n;
        EXPECT_EQ(meta[n].U8(FrameMetaData::kIsIdr), n == 0 ? 1 : 0) << "field " << n;
    }

    ScopedTempDir dir;
    const std::string in = dir.Join("fields.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    ASSERT_EQ(frames.size(), frameBytes * recon.size());
    for (const auto& [n, yuv] : recon)
        EXPECT_TRUE(std::equal(yuv.begin(), yuv.end(), frames.begin() + static_cast<ptrdiff_t>(n * frameBytes)))
            << "ffmpeg's frame " << n << " differs from the reconstruction";
    // ffprobe sees field pictures: each frame of two fields, top first.
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams v -show_entries frame=interlaced_frame,top_field_first "
                                     "-of csv=p=0 " + ShellQuoted(in) + " 2>&1");
    ASSERT_EQ(probe.status, 0) << probe.out;
    std::string expected;
    for (int n = 0; n < c.frames; ++n) expected += "1,1\n";
    EXPECT_EQ(probe.out, expected);

    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> decodedOurs = ours.DisplayOrder();
    ASSERT_EQ(decodedOurs.size(), recon.size());
    for (const auto& [n, yuv] : recon) EXPECT_EQ(decodedOurs[n].yuv, yuv) << "our decoder's frame " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, InterfaceFields,
    ::testing::Values(FieldCase{"ipCavlc", 176, 144, {"-150", "1", "-06", "0"}, 5},
                      FieldCase{"ibpCabac", 176, 144, {"-150", "1", "-06", "1", "-37", "1", "-152", "1"}, 6},
                      FieldCase{"ipCrop", 200, 120, {"-150", "1", "-06", "0", "-37", "1"}, 4},
                      FieldCase{"blockF", 176, 144, {"-150", "1", "-68"}, 4}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// What the interface takes with and without field coding: fields of the field size only, and
// no field for an encoder of frames.
TEST(InterfaceFieldsRefusals, FieldsAndFramesAreNotMixed) {
    JVTLibCompParams p = ParsedParams(64, 48, {"-150", "1"});
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(4, &p, &e.h), 0);
    std::vector<uint8_t> px = Frame2vuy(64, 48, 0), buffer(JVTLibCompGetMaxAccessUnitSize(e.h));
    JVTLibCompPixelData d{};
    d.baseAddress = px.data();
    d.rowBytes = 4 * 64;
    d.pixelFormat = kPixelFormat2vuy;
    d.width = 64;
    d.height = 48;  // a frame's height
    d.fieldFlag = 1;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              -50);
    d.height = 24;
    d.fieldFlag = 0;  // not a field
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              -50);
    d.fieldFlag = 1;
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);

    JVTLibCompParams q = ParsedParams(64, 48, {});
    Encoder f;
    ASSERT_EQ(JVTLibCompNew(4, &q, &f.h), 0);
    d.height = 48;
    d.rowBytes = 2 * 64;
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(f.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              -50);
}

}  // namespace
