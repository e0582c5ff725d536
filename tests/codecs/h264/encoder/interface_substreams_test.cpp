// The conferencing scenario's substreams through the interface: the substream count the
// picture's tiles give, and each substream's size, the bytes of the slice units whose first
// macroblock lies in it, adding up with the SEI to every access unit written; each stream
// decodes in ffmpeg without a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// Pictures fed to the encoder. The coding loop may make up to eight further calls without a
// picture to drain what is held back.
constexpr int kPictures = 5;

// Two bytes a pixel, chroma first, then luma. Luma stays within 30..219, so the cast cannot wrap.
// The gradient shifts by 3 columns and 1 row a picture while the (x * y) % 7 texture stays put.
std::vector<uint8_t> Picture(int width, int height, int n) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * 2 * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * width + x) * 2];
            at[1] = static_cast<uint8_t>(30 + ((x + 3 * n) * 5 + (y + n) * 3 + (x * y) % 7) % 190);
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 110 + y % 40 : 140 - x % 30);
        }
    return px;
}

// first_mb_in_slice of a slice unit (its header byte first): the leading ue(v).
uint32_t FirstMbInSlice(const uint8_t* unit, uint32_t n) {
    std::vector<uint8_t> rbsp;
    // Starts past the header byte and drops the 3 that follows two zero bytes, since that escape
    // byte is not part of the value. Eight payload bytes are ample: macroblock 396 takes 17 bits.
    for (uint32_t i = 1, zeros = 0; i < n && rbsp.size() < 8; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(unit[i]);
    }
    size_t bit = 0;
    // Reads bits from the top of each byte down. Past the end it gives 1, so a short unit ends the
    // count of leading zeros.
    auto next = [&] { return bit / 8 < rbsp.size() ? (rbsp[bit / 8] >> (7 - bit++ % 8)) & 1 : (bit++, 1); };
    int lead = 0;
    while (next() == 0 && lead < 32) ++lead;
    uint32_t v = 0;
    for (int k = 0; k < lead; ++k) v = v << 1 | static_cast<uint32_t>(next());
    // The loop above has already consumed the 1 bit that ends the zeros. For macroblock 396 the
    // bits are 00000000 1 10001101: lead is 8 and v is 141, so 255 + 141 = 396.
    return (1u << lead) - 1 + v;
}

uint32_t LoadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Width and height are strings because they go through the argument parser, as on a command line.
struct SubstreamCase {
    const char* name;
    const char* width;
    const char* height;
    uint32_t substreams;
    // Macroblocks in a tile: 352 x 288 is 22 * 18 = 396 and 176 x 144 is 11 * 9 = 99.
    uint32_t tileMbs;  // 0: one substream
    uint32_t slices;
    uint8_t refresh;
};

class EncoderSubstreams : public ::testing::TestWithParam<SubstreamCase> {};

TEST_P(EncoderSubstreams, SizesAreTheirSlicesBytes) {
    const SubstreamCase& c = GetParam();
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    JVTLibCompFlags flags{};
    const char* args[] = {c.width, c.height, "-101", "t"};
    ASSERT_EQ(JVTLibCompParseArgs(0, 0, 0, 4, args, &p, &flags), 0);
    EXPECT_EQ(p.usageScenario, 1);
    EXPECT_EQ(p.sliceCount, c.slices);
    EXPECT_EQ(p.intraRefreshMode, c.refresh);
    p.threadCount = 2;
    const int width = p.width, height = p.height;
    JVTLibCompGlobalsStruct* h = nullptr;
    ASSERT_EQ(JVTLibCompNew(kPictures, &p, &h), 0);
    EXPECT_EQ(JVTLibCompGetTolvixNumOfSubstreams(h), c.substreams);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(JVTLibCompGetTolvixSubstreamSize(h, k), 0u) << k;

    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), stream(8192);
    // The sizes go in as capacities and come back as bytes written, so the PPS lands directly
    // behind the SPS. Two sets of at most 4096 bytes fit the 8192.
    uint32_t a = 4096, b = 4096;
    ASSERT_EQ(JVTLibCompEncodeSPS(h, 0, &a, stream.data()), 0);
    ASSERT_EQ(JVTLibCompEncodePPS(h, 0, &b, stream.data() + a), 0);
    stream.resize(a + b);
    // Layout 5: each unit after its 4-byte length, which the stream for ffmpeg turns into a
    // start code.
    uint64_t written = 0, otherUnits = 0;
    uint64_t expected[4] = {};
    int coded = 0;
    uint32_t pending = 1;
    // Pictures go in first, then null ones while output is pending. The cap of 13 calls turns a
    // pending flag that never clears into a failed count instead of a hang.
    for (int i = 0; (i < kPictures || pending) && i < kPictures + 8; ++i) {
        std::vector<uint8_t> px = Picture(width, height, i);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = 2 * width;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = width;
        d.height = height;
        d.duration = 1;
        d.timeScale = 30;
        d.displayIndex = static_cast<uint32_t>(i);
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        ASSERT_EQ(JVTLibCompEncodeFrame(h, nullptr, i < kPictures ? &d : nullptr, kJVTLayoutLength4, &size,
                                        buffer.data(), &metaSize, &meta, nullptr, &pending, nullptr, 0),
                  0)
            << i;
        // The encoder may hold a picture back: such a call succeeds with size 0 and has no units
        // to walk.
        if (size == 0) continue;
        ++coded;
        written += size;
        uint32_t slicesSeen = 0;
        for (uint32_t at = 0; at < size;) {
            // A length and at least the header byte must remain. This also keeps size - at - 4
            // below from wrapping.
            ASSERT_LE(at + 5, size);
            const uint32_t n = LoadBE32(&buffer[at]);
            ASSERT_LE(n, size - at - 4);
            const uint8_t* unit = &buffer[at + 4];
            const int type = unit[0] & 0x1F;
            // Types 1 and 5 are the slices of non-IDR and IDR pictures, and both begin with
            // first_mb_in_slice.
            if (type == 1 || type == 5) {
                const uint32_t first = FirstMbInSlice(unit, n);
                // Tiles are stacked vertically, so macroblock addresses run through one tile
                // before the next: with 99 a tile, a slice starting at 198 belongs to substream 2.
                const uint32_t k = c.tileMbs != 0 ? first / c.tileMbs : 0;
                ASSERT_LT(k, c.substreams);
                // The length prefix counts towards the substream's size. The sums are not reset
                // between pictures, as the encoder's sizes are compared after the last one.
                expected[k] += 4 + n;
                ++slicesSeen;
            } else {
                otherUnits += 4 + n;
            }
            static const uint8_t kStart[4] = {0, 0, 0, 1};
            stream.insert(stream.end(), kStart, kStart + 4);
            stream.insert(stream.end(), unit, unit + n);
            at += 4 + n;
        }
        EXPECT_EQ(slicesSeen, c.slices) << "picture " << i;
    }
    ASSERT_EQ(coded, kPictures);
    uint64_t total = 0;
    // Runs past the case's substream count on purpose: expected stays 0 there, so the getter must
    // give 0 as well.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(JVTLibCompGetTolvixSubstreamSize(h, k), expected[k]) << "substream " << k;
        if (k < c.substreams) {
            EXPECT_GT(expected[k], 0u) << "substream " << k;
        }
        total += JVTLibCompGetTolvixSubstreamSize(h, k);
    }
    EXPECT_EQ(total + otherUnits, written);
    JVTLibCompDispose(h);

    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string in = dir.Join("substreams.264");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    // framemd5 prints one line a picture besides its '#' header. Messages join the same pipe, so
    // counting the other lines gives exactly 5 when five pictures decode and nothing is reported.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f framemd5 - 2>&1 | grep -vc '^#'");
    EXPECT_EQ(run.out, std::to_string(kPictures) + "\n") << "ffmpeg printed a message or lost a picture";
}

// 352 x 288 is one 352 x 288 tile: one substream, which holds every slice; 352 x 576 two of
// them; 176 x 432 three 176 x 144 tiles, whose eight slices start 0, 0, 0, 1, 1, 1, 2, 2.
INSTANTIATE_TEST_SUITE_P(Tolvix, EncoderSubstreams,
                         ::testing::Values(SubstreamCase{"cif", "352", "288", 1, 0, 5, 3},
                                           SubstreamCase{"twoCifTiles", "352", "576", 2, 396, 8, 2},
                                           SubstreamCase{"threeQcifTiles", "176", "432", 3, 99, 8, 2}),
                         [](const ::testing::TestParamInfo<SubstreamCase>& i) { return i.param.name; });

}  // namespace
