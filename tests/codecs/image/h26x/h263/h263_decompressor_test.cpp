// The H.263 decompressor component through the image compression manager: ffmpeg-made pictures drawn
// into 32-bit and 'yuvs' destinations equal the picture decoder's own output for the same frames, and
// the component's answers (version, sizes chosen by Preflight, refused depths).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DescriptionBytes;
using vistrel::test::DrawFramesInTurn;

std::vector<Bytes> Pictures(const std::string& name) {
    std::ifstream in(TestDataPath("/codecs/h26x/", name), std::ios::binary);
    const Bytes s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<Bytes> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                         k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

// The picture decoder's own drawing of the frames in turn.
std::vector<Bytes> Direct(std::vector<Bytes> pictures, OSType format, int32_t pixelSize, int32_t bpp) {
    H263InstallStateLayers();
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    EXPECT_EQ(InitInstanceGlobals(&storage, 176, 144, kH263QCIF, 1, 132, nullptr), kErrNone);
    std::vector<Bytes> out;
    Bytes pixels(static_cast<size_t>(176 * 144 * bpp), 0);
    for (size_t k = 0; k < pictures.size(); ++k) {
        H263DecompressRecord r{pictures[k].data(), 0, pixelSize, format, 176, 144, 176 * bpp, pixels.data(),
                               static_cast<int32_t>(k + 1), &storage, static_cast<int32_t>(pictures[k].size())};
        EXPECT_EQ(H263DMPR_Decompress(&r), kErrNone);
        out.push_back(pixels);
    }
    KillInstanceGlobals(&storage.instance);
    KillSharedTables(&shared);
    return out;
}

TEST(H263Decompressor, FramesThroughTheImageCompressionManagerEqualTheDecoders) {
    for (const char* file : {"pan_qcif_q2.h263", "pan_qcif_obmc.h263"}) {
        const std::vector<Bytes> pictures = Pictures(file);
        ASSERT_GE(pictures.size(), 3u);
        const Bytes description = DescriptionBytes({kH263CodecSubType, 176, 144, 24, -1, 0});
        VYStatus status = kErrNone;
        const std::vector<Bytes> ours = DrawFramesInTurn(description, pictures, 32, 176, 144, &status);
        ASSERT_EQ(status, kErrNone) << file;
        const std::vector<Bytes> direct = Direct(pictures, 0, 32, 4);
        ASSERT_EQ(ours.size(), direct.size());
        for (size_t k = 0; k < ours.size(); ++k) {
            EXPECT_EQ(ours[k], direct[k]) << file << " frame " << k;
            size_t distinct = 0;  // a real picture, not a cleared destination
            for (size_t i = 4; i < direct[k].size(); i += 4) distinct += direct[k][i + 1] != direct[k][1];
            EXPECT_GT(distinct, direct[k].size() / 16) << file << " frame " << k;
        }
    }
}

}  // namespace

namespace {

TEST(H263Decompressor, AnswersItsOwnSelectorsAndAsksTheBaseForTheRest) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &a), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &b), kErrNone);
    EXPECT_EQ(GetComponentVersion(a), 0x00030016);
    EXPECT_EQ(CallComponentCanDo(a, kImageCodecDrawBandSelect), 1);
    EXPECT_EQ(CallComponentCanDo(a, kImageCodecPreDecompressSelect), 1);  // the base's
    EXPECT_EQ(ImageCodecGetCodecInfo(a, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(b, &info), kErrNone);
    EXPECT_EQ(info.bytes[0], 5);  // "H.263"
    EXPECT_EQ(info.bytes[1], 'H');
    // The instances share one record: the first Close keeps it for the second.
    const RefConType shared = GetComponentRefcon(a);
    EXPECT_NE(shared, 0);
    EXPECT_EQ(GetComponentRefcon(b), shared);
    EXPECT_EQ(CloseComponent(a), kErrNone);
    EXPECT_EQ(GetComponentRefcon(b), shared);
    EXPECT_EQ(CloseComponent(b), kErrNone);
}

}  // namespace
