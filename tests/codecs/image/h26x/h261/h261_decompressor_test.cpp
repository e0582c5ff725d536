// The H.261 decompressor component: ffmpeg's H.261 movies drawn through a decompression sequence on
// the real image codec base ('yuvs' and 32-bit destinations), compared with ffmpeg's decoding
// frame by frame; the component's answers (version, CanDo, refusals) and its one shared record
// per component across instances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/h261/h261_decompressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::ReadVideoSamples;

constexpr OSType kYUVS = FourCC("yuvs");

// The path goes inside single quotes in a shell command, so it must hold no single quote itself.
// The input format is left for ffmpeg to find from the movie file. If ffmpeg can't run or fails
// early, the result is empty or short, which the caller's size assertion catches.
Bytes FfmpegFrames(const std::string& path) {
    const std::string cmd = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    Bytes out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

// Every sample drawn in turn through one decompression sequence into a world of `format`.
std::vector<Bytes> Draw(const Bytes& description, const std::vector<Bytes>& frames, OSType format, int bpp,
                        int16_t width, int16_t height, VYStatus* status) {
    std::vector<Bytes> out;
    VYStatus err = VistrelInitialize();
    // Rows are rounded up to a multiple of 16 bytes: a width of 180 at 2 bytes a pixel gives 360,
    // stored as 368, while 176 gives 352 and stays so.
    const int32_t rowBytes = (width * bpp + 15) & ~15;
    // The world draws straight into this buffer, so it has to outlive the world and the sequence.
    Bytes pixels(static_cast<size_t>(rowBytes) * height, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, height, width};
    if (err == kErrNone)
        err = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 rowBytes);
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    for (size_t i = 0; err == kErrNone && i < frames.size(); ++i) {
        // The call takes a pointer to writable bytes, so each sample is handed over as a copy and
        // the caller's movie stays as it was read.
        Bytes data = frames[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                       0, nullptr, nullptr);
        if (err != kErrNone) break;
        Bytes packed;
        // Drop the padding at the end of each row, so that a packed frame holds exactly width *
        // bpp bytes a row and can be indexed without knowing rowBytes.
        for (int y = 0; y < height; ++y)
            packed.insert(packed.end(), pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
                          pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(width) * bpp);
        out.push_back(std::move(packed));
    }
    // The sequence goes before the world it draws into, and both before the pixels are freed on
    // return. A failure above also passes through here, and the frames drawn before it are still
    // returned.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    *status = err;
    return out;
}

// Luma lies at the even bytes of 'yuvs', hence 2 * i against ffmpeg's separate plane. Equal planes
// would divide by zero and count as 99 dB. If every sample is off by one, sq equals n and the
// result is about 48.1 dB; the 40 dB asked for below allows a mean squared error of about 6.5.
double LumaPSNR(const Bytes& yuvs, const uint8_t* y, size_t n) {
    double sq = 0;
    for (size_t i = 0; i < n; ++i) {
        const double e = static_cast<double>(yuvs[2 * i]) - y[i];
        sq += e * e;
    }
    return sq == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sq);
}

TEST(H261Decompressor, MoviesDrawAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"testsrc2_qcif", "pan_cif"}) {
        const std::string path = TestDataPath("/codecs/h26x/h261/", name, ".mov");
        const auto movie = ReadVideoSamples(path);
        ASSERT_EQ(movie.samples.size(), 10u) << name;
        const int w = movie.width, h = movie.height;
        const Bytes ffmpeg = FfmpegFrames(path);
        // One yuv420p frame is the luma plane and two quarter-size chroma planes: 176 by 144 gives
        // 25344 + 2 * 6336 = 38016 bytes.
        const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
        ASSERT_EQ(ffmpeg.size(), 10 * frame) << name;
        VYStatus status = kErrNone;
        const auto yuvs = Draw(movie.description, movie.samples, kYUVS, 2, movie.width, movie.height, &status);
        ASSERT_EQ(status, kErrNone) << name;
        ASSERT_EQ(yuvs.size(), 10u) << name;
        for (size_t k = 0; k < yuvs.size(); ++k)
            EXPECT_GE(LumaPSNR(yuvs[k], ffmpeg.data() + k * frame, static_cast<size_t>(w) * h), 40.0)
                << name << " frame " << k;
        // 32-bit destinations are drawn (the conversion itself is the colour tests').
        const auto argb = Draw(movie.description, movie.samples, 32, 4, movie.width, movie.height, &status);
        ASSERT_EQ(status, kErrNone) << name;
        ASSERT_EQ(argb.size(), 10u) << name;
        // The first byte of a 32-bit pixel is alpha. The buffer starts as zeros, so 255 here has
        // to have been written by drawing.
        EXPECT_EQ(argb[9][0], 255) << name;
    }
}

// Holds one open instance for its lifetime. If opening fails, the constructor records a test
// failure and ci stays null, so a test should check ci before using it.
struct Opened {
    ComponentInstance ci = nullptr;
    Opened() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH261CodecSubType, &ci), kErrNone);
    }
    ~Opened() {
        if (ci) CloseComponent(ci);
    }
};

TEST(H261Decompressor, AnswersAndRefusals) {
    Opened d;
    ASSERT_NE(d.ci, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(GetComponentVersion(d.ci)), kH261CodecVersion);
    EXPECT_EQ(CallComponentCanDo(d.ci, kImageCodecDrawBandSelect), 1);
    EXPECT_EQ(CallComponentCanDo(d.ci, kImageCodecBandDecompressSelect), 1);  // the base's
    EXPECT_EQ(ImageCodecGetSimilarity(d.ci, nullptr, nullptr, nullptr, nullptr, nullptr), kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(d.ci, nullptr, nullptr, 0, nullptr, nullptr), kErrCodecUnimplemented);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
}

TEST(H261Decompressor, OneSharedRecordPerComponent) {
    auto refcon = [](ComponentInstance ci) { return GetComponentRefcon(ci); };
    // The instances are on the heap so that the test can choose when each one closes.
    auto* first = new Opened;
    auto* second = new Opened;
    ASSERT_NE(refcon(first->ci), 0u);
    EXPECT_EQ(refcon(first->ci), refcon(second->ci));
    const RefConType shared = refcon(second->ci);
    delete first;
    EXPECT_EQ(refcon(second->ci), shared);  // still in use
    // This closes the last of the two instances. The next open must again find a record, but its
    // address isn't compared with the old one, since either a new or a reused address would be
    // right.
    delete second;
    Opened third;
    EXPECT_NE(refcon(third.ci), 0u);
}

}  // namespace
