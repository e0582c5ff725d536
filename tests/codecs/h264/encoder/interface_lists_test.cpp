// The caller's slice lists through JVTLibCompEncodeFrame: a list A that does not name every
// slice codes the inter pictures intra, a slice named in list B is coded all skipped, a list
// longer than 8 is refused before the picture is taken; each stream decodes in ffmpeg without
// a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// At 16x16 a macroblock, 64x48 is 4 by 3, so 12 macroblocks a picture; two even slices of six
// start at 0 and 6, the numbers the cases put in their lists.
constexpr int kWidth = 64, kHeight = 48, kPictures = 4;

// Fills a '2vuy' picture: each sample has its chroma byte first (Cb at even x, Cr at odd) and its
// luma byte second. The luma pattern shifts two samples to the left with each n, so a P picture
// coded without lists has motion it can predict instead of going all intra.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
            at[1] = static_cast<uint8_t>(30 + ((x + 2 * n) * 5 + y * 3) % 190);
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 110 + y : 140 - x / 2);
        }
    return px;
}

// One row sets the same lists on every call. Just entry 0 of each list is written, so a count
// above 1 tests the count itself and not the entries behind it.
struct ListCase {
    const char* name;
    uint32_t aCount, bCount;
    uint16_t a, b;  // the first entry of each
    int status;     // of the first call
};

class EncoderSliceLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(EncoderSliceLists, TakeEffectInThePicturesCoded) {
    const ListCase& c = GetParam();
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.frameRate = 25.0f;
    p.bitRate = 0;
    p.profileRequest = 0;
    p.cabac = 0;
    p.transform8x8 = 0;
    p.sliceCount = 2;  // first macroblocks 0 and 6
    p.unevenSlices = 0;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.activeRefCount = 1;
    p.threadCount = 1;
    p.lookAheadFrames = 0;
    p.precompPipeDepth = 1;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.intraRefreshMode = 0;
    p.sliceListAEnable = p.sliceListBEnable = 1;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 28;
    JVTLibCompGlobalsStruct* h = nullptr;
    ASSERT_EQ(JVTLibCompNew(kPictures, &p, &h), 0);
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h)), stream(8192);
    // Each size goes in as the room available and comes back as the bytes written. The PPS is
    // placed at offset a, so the SPS must be coded first; twice 4096 fits the 8192 bytes, and the
    // resize then cuts the unused tail.
    uint32_t a = 4096, b = 4096;
    ASSERT_EQ(JVTLibCompEncodeSPS(h, 0, &a, stream.data()), 0);
    ASSERT_EQ(JVTLibCompEncodePPS(h, 0, &b, stream.data() + a), 0);
    stream.resize(a + b);
    std::vector<FrameMetaData> metas;
    uint32_t pending = 1;
    // After the last picture the calls pass null until nothing is pending. The cap of 12 calls
    // ends the loop even if pending never clears, and the count of metas then shows what is
    // absent.
    for (int i = 0; (i < kPictures || pending) && i < kPictures + 8; ++i) {
        std::vector<uint8_t> px = Picture(i);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = 2 * kWidth;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = kWidth;
        d.height = kHeight;
        d.duration = 1;
        d.timeScale = 25;
        d.displayIndex = static_cast<uint32_t>(i);
        JVTLibCompDataRateParams control{};
        JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        control.listA.count = c.aCount;
        control.listA.entries[0] = c.a;
        control.listB.count = c.bCount;
        control.listB.entries[0] = c.b;
        // Must be set again for each call, since the previous one left the size of its access unit
        // here.
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        const int status = JVTLibCompEncodeFrame(h, &control, i < kPictures ? &d : nullptr, 0, &size, buffer.data(),
                                                 &metaSize, &meta, nullptr, &pending, nullptr, 0);
        if (c.status != 0) {
            // Refused before the picture is taken: nothing coded, nothing pending.
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(pending, 0u);
            JVTLibCompDispose(h);
            return;
        }
        ASSERT_EQ(status, 0) << i;
        // A call may take a picture and give none back yet; there is no metadata to keep then.
        if (size == 0) continue;
        metas.push_back(meta);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
    }
    JVTLibCompDispose(h);
    ASSERT_EQ(metas.size(), static_cast<size_t>(kPictures));
    for (const FrameMetaData& m : metas) {
        // H.264 slice types 5 to 9 repeat 0 to 4 for pictures whose slices are all of one type, so
        // the remainder by 5 is 0 for both P codes.
        if (m.U8(FrameMetaData::kSliceType) % 5 != 0) continue;  // P pictures
        const uint32_t intra = m.U16(FrameMetaData::kPercentIntra), skipped = m.U16(FrameMetaData::kPercentSkipped);
        if (c.aCount == 1) {
            EXPECT_EQ(intra, 100u) << "list A names one of two slices: coded intra";
        }
        // List B names the slice at macroblock 6, which holds 6 of the 12 macroblocks: 50 percent
        // at least, and more if the other slice skips some of its own.
        if (c.bCount == 1) {
            EXPECT_GE(skipped, 50u) << "list B's slice is all skipped";
        }
        // The control case: without lists neither limit is reached, so the 100 and 50 above come
        // from the lists and not from the clip.
        if (c.aCount == 0 && c.bCount == 0) {
            EXPECT_LT(intra, 100u);
            EXPECT_LT(skipped, 50u);
        }
    }
    // Placed after the metadata checks, so those still run on a machine without ffmpeg.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string in = dir.Join("lists.264");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f null - 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Lists, EncoderSliceLists,
                         ::testing::Values(ListCase{"none", 0, 0, 0, 0, 0}, ListCase{"listAOneOfTwo", 1, 0, 0, 0, 0},
                                           ListCase{"listBSecondSlice", 0, 1, 0, 6, 0},
                                           ListCase{"listATooLong", 9, 0, 0, 0, -8969}),
                         [](const ::testing::TestParamInfo<ListCase>& i) { return i.param.name; });

}  // namespace
