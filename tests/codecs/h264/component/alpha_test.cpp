// The alpha path of the H.264 decompressor: a stream whose pictures each carry an auxiliary (alpha)
// picture (tests/data/codecs/h264/component/make_alpha.py muxes a libx264 4:2:0 stream and an all-intra
// 4:0:0 stream of the alpha plane into one) decoded through a decompression sequence into 32-bit ARGB.
// Truth is ffmpeg's decode of each input: the alpha bytes are the alpha stream's luma as it stands, and
// the colour is the primary's planes through the stated conversion ('2vuy' staging, chroma of odd rows
// the mean of the rows beside them, of odd pixels the mean of the pairs beside them, then the 601 or 709
// matrix), modelled here in floating point with the standard's coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/h264_component.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 4;

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(VISTREL_TEST_DATA "/codecs/h264/component/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The description with a 'colr' extension of the given matrix (0: none).
std::vector<uint8_t> WithMatrix(const std::vector<uint8_t>& description, uint16_t matrix) {
    if (matrix == 0) return description;
    Handle h = NewHandle(Size(description.size()));
    std::memcpy(*h, description.data(), description.size());
    const uint8_t colr[10] = {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, uint8_t(matrix)};
    Handle ext = NewHandle(sizeof colr);
    std::memcpy(*ext, colr, sizeof colr);
    EXPECT_EQ(AddImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(h), ext, FourCC("colr")),
              kErrNone);
    DisposeHandle(ext);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(*h),
                             reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return out;
}

struct Matrix {
    double c0, cbG, crG, cbB, crR;  // Y' scale, Cb into G and B, Cr into G and R
};
constexpr Matrix kBt601{255.0 / 219, -0.391762, -0.812968, 2.017232, 1.596027};
constexpr Matrix kBt709{255.0 / 219, -0.213249, -0.532909, 2.112402, 1.792741};

// ARGB of one primary frame (yuv420p planes) and its alpha plane by the stated conversion.
std::vector<uint8_t> ModelArgb(const uint8_t* planes, const uint8_t* alpha, const Matrix& m) {
    const int cw = kWidth / 2;
    const uint8_t* y = planes;
    const uint8_t* cbPlane = y + kWidth * kHeight;
    const uint8_t* crPlane = cbPlane + cw * (kHeight / 2);
    std::vector<uint8_t> out;
    auto clamp = [](double v) { return uint8_t(std::clamp(std::floor(v), 0.0, 255.0)); };
    for (int r = 0; r < kHeight; ++r) {
        const bool own = (r & 1) == 0 || r == kHeight - 1;
        auto chromaOf = [&](const uint8_t* plane, int k) {
            return own ? int(plane[(r / 2) * cw + k])
                       : (plane[((r - 1) / 2) * cw + k] + plane[((r + 1) / 2) * cw + k]) >> 1;
        };
        for (int x = 0; x < kWidth; ++x) {
            const int k = x / 2;
            int u = chromaOf(cbPlane, k), v = chromaOf(crPlane, k);
            if ((x & 1) && k + 1 < cw) {
                u = (u + chromaOf(cbPlane, k + 1)) >> 1;
                v = (v + chromaOf(crPlane, k + 1)) >> 1;
            }
            const double l = m.c0 * (y[r * kWidth + x] - 16), cb = u - 128, cr = v - 128;
            out.push_back(alpha[r * kWidth + x]);
            out.push_back(clamp(l + m.crR * cr));
            out.push_back(clamp(l + m.cbG * cb + m.crG * cr));
            out.push_back(clamp(l + m.cbB * cb));
        }
    }
    return out;
}

TEST(H264DecompressorAlpha, ArgbIsTheConversionOfFfmpegsPlanesWithTheAlphaPlane) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<uint8_t> stream = Fixture("alpha_movie.264");
    const std::vector<uint8_t> primary = Fixture("alpha_primary.yuv");
    const std::vector<uint8_t> alpha = Fixture("alpha_plane.gray");
    const size_t frameBytes = size_t(kWidth) * kHeight * 3 / 2, alphaBytes = size_t(kWidth) * kHeight;
    ASSERT_EQ(primary.size(), kFrames * frameBytes);
    ASSERT_EQ(alpha.size(), kFrames * alphaBytes);
    const vistrel::test::H264Track track = vistrel::test::TrackFromAnnexB(stream, kWidth, kHeight, true);
    ASSERT_EQ(track.samples.size(), size_t(kFrames));

    const struct {
        const char* name;
        uint16_t matrix;
        Matrix m;
    } cases[] = {{"BT.601 (no colour description)", 0, kBt601}, {"BT.709 ('nclc' matrix 1)", 1, kBt709}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vistrel::test::DecodedMovie argb;
        ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(WithMatrix(track.description, c.matrix),
                                                              track.samples, {}, k32ARGBPixelFormat, &argb),
                  kErrNone);
        ASSERT_EQ(argb.frames.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> expected =
                ModelArgb(primary.data() + i * frameBytes, alpha.data() + i * alphaBytes, c.m);
            const std::vector<uint8_t>& got = argb.frames[size_t(i)];
            ASSERT_EQ(got.size(), expected.size());
            int alphaWrong = 0, colourOff = 0, worst = 0;
            for (size_t p = 0; p < got.size(); ++p) {
                const int d = std::abs(int(got[p]) - int(expected[p]));
                if (p % 4 == 0) {
                    alphaWrong += d != 0;
                } else {
                    colourOff += d > 1;
                    worst = std::max(worst, d);
                }
            }
            EXPECT_EQ(alphaWrong, 0) << "alpha bytes are the alpha picture's luma";
            EXPECT_EQ(colourOff, 0) << "colour within 1 of the model; worst " << worst;
        }
    }
}

// Start-code samples ('h264') decode in two passes over the same bytes, the first unescaping them in place.
// Each sample here begins with an SEI unit (user data) whose payload holds 00 00 01 33, escaped as
// 00 00 03 01 33: once unescaped it reads as a start code before an auxiliary slice header (0x33), which
// the alpha pass must not take for a unit. The pictures are those of the length-prefixed track.
TEST(H264DecompressorAlpha, StartCodeSamplesWithAnEscapedStartCodeDecodeAsTheirTrack) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const vistrel::test::H264Track track =
        vistrel::test::TrackFromAnnexB(Fixture("alpha_movie.264"), kWidth, kHeight, true);
    ASSERT_EQ(track.samples.size(), size_t(kFrames));
    const uint8_t sei[] = {0x06, 0x05, 0x16,  // user data unregistered, 22 bytes
                           0x5a, 0x1d, 0x9e, 0x44, 0x17, 0x70, 0x4c, 0x02,  // its UUID
                           0x8b, 0x31, 0x62, 0x0c, 0x5e, 0x9a, 0xd4, 0x11,  //
                           0x00, 0x00, 0x03, 0x01, 0x33, 0xe0,              // 00 00 01 33 e0, escaped
                           0x80};
    std::vector<std::vector<uint8_t>> startCoded;
    for (const std::vector<uint8_t>& s : track.samples) {
        std::vector<uint8_t> out = {0, 0, 0, 1};
        out.insert(out.end(), std::begin(sei), std::end(sei));
        for (size_t at = 0; at + 4 <= s.size();) {
            const size_t n =
                size_t(s[at]) << 24 | size_t(s[at + 1]) << 16 | size_t(s[at + 2]) << 8 | s[at + 3];
            ASSERT_LE(n, s.size() - at - 4);
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), s.begin() + ptrdiff_t(at + 4), s.begin() + ptrdiff_t(at + 4 + n));
            at += 4 + n;
        }
        startCoded.push_back(std::move(out));
    }
    std::vector<uint8_t> description = track.description;
    ASSERT_GE(description.size(), 8u);
    std::memcpy(description.data() + 4, "h264", 4);  // the codec type: start codes

    vistrel::test::DecodedMovie expected, got;
    ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, {},
                                                          k32ARGBPixelFormat, &expected),
              kErrNone);
    ASSERT_EQ(
        vistrel::test::DecodeSamplesThroughSequence(description, startCoded, {}, k32ARGBPixelFormat, &got),
        kErrNone);
    ASSERT_EQ(got.frames.size(), expected.frames.size());
    for (size_t i = 0; i < got.frames.size(); ++i)
        EXPECT_TRUE(got.frames[i] == expected.frames[i]) << "frame " << i;
}

// Without the alpha form of the record the auxiliary slices are passed over: the primary pictures come out
// as ffmpeg decodes them, byte for byte.
TEST(H264DecompressorAlpha, PlainRecordDecodesThePrimaryPictures) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<uint8_t> primary = Fixture("alpha_primary.yuv");
    const vistrel::test::H264Track track =
        vistrel::test::TrackFromAnnexB(Fixture("alpha_movie.264"), kWidth, kHeight, false);
    ASSERT_EQ(track.samples.size(), size_t(kFrames));
    vistrel::test::DecodedMovie planes;
    ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, {},
                                                          FourCC("y420"), &planes),
              kErrNone);
    ASSERT_EQ(planes.frames.size(), size_t(kFrames));
    const size_t frameBytes = size_t(kWidth) * kHeight * 3 / 2;
    for (int i = 0; i < kFrames; ++i)
        EXPECT_TRUE(std::equal(planes.frames[size_t(i)].begin(), planes.frames[size_t(i)].end(),
                               primary.begin() + ptrdiff_t(i * frameBytes)))
            << "frame " << i;
}

}  // namespace
