// Every decompressor drawing into destinations of other sizes than its frames: a decompression session's
// pool buffers smaller than the frame, larger, and of odd widths and row bytes, in 32-bit ARGB and in
// '2vuy'. Each draw stays inside the buffer it is handed (under the address sanitizer a stray write ends
// the program), and the frame comes back decoded, at the buffer's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

struct Movie {
    char codec[5];
    const char* file;  // relative to tests/data/icm/
    bool yuv;          // the decompressor draws '2vuy' (or the image compression manager converts to it)
    // The picture shown in every destination: its brightness near the frame's own (not for frames of a
    // few pixels, whose nearest pixel is no mean).
    bool shown;
};

// One small movie of each decompressor's frames (ffmpeg's and the tool's fixtures, and the hostile DV and
// H.263 movies the export once failed on; JPEG at an odd 101 x 75 in 4:2:2).
const Movie kMovies[] = {
    {"dvc ", "../codecs/dv/bars_dvc.mov", true, true},
    {"dvcp", "../codecs/dv/bars_dvcp.mov", true, true},
    {"dv5n", "../codecs/dv/bars_dv5n.mov", true, true},
    {"dv5p", "../hostile/dv5p-export-dv-drawband.mov", true, true},
    {"SVQ1", "../codecs/sorenson/odd_70x50.mov", true, true},
    {"cvid", "../codecs/codebook/edge_61x45.mov", true, true},
    {"rle ", "../codecs/animation/edge_12x7_gray.mov", false, false},
    {"smc ", "../codecs/graphics/edge_5x3.mov", false, false},
    {"rpza", "../anim/rpza.mov", false, true},
    {"MSVC", "../anim/msvc.mov", false, true},
    {"H261", "../codecs/h26x/h261/testsrc2_qcif.mov", true, true},
    {"h263", "../hostile/h263-export-mp4-nothing-to-blit.mov", true, true},
    {"yuv2", "../codecs/componentvideo/smooth_yuv2.mov", false, true},
    {"yuvs", "../yuv/testsrc2_66x34_yuvs.mov", true, true},
    {"2vuy", "../icm/2vuy.mov", true, true},
    {"png ", "../video/png10.mov", false, true},
    {"jpeg", "../codecs/jpeg/odd_101x75_422.mov", true, true},
    {"mjpa", "../codecs/jpeg/movie_mjpa.mov", true, true},
    {"mjpb", "../codecs/jpeg/fields_mjpb.mov", true, true},
};

struct Destination {
    const char* name;
    OSType format;
    // The buffer's size from the frame's: width * num / den + add (at least 1), the same for the height.
    int num, den, add;
    int32_t rowAlignment;  // 0: the pool's own
};

const Destination kDestinations[] = {
    {"a quarter, ARGB", k32ARGBPixelFormat, 1, 4, 0, 0},
    {"half less 3, ARGB", k32ARGBPixelFormat, 1, 2, -3, 0},
    {"twice and 1, ARGB", k32ARGBPixelFormat, 2, 1, 1, 0},
    {"one less, odd row bytes, ARGB", k32ARGBPixelFormat, 1, 1, -1, 4},
    {"a third, '2vuy'", FourCC("2vuy"), 1, 3, 0, 0},
    {"half and 1, odd row bytes, '2vuy'", FourCC("2vuy"), 1, 2, 1, 2},
    {"twice and 3, '2vuy'", FourCC("2vuy"), 2, 1, 3, 0},
};

BKDictionaryRef Attributes(OSType format, int32_t width, int32_t height, int32_t alignment) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    auto put = [&](BKStringRef key, int32_t v) {
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
        BKDictionarySetValue(d, key, n);
        BKRelease(n);
    };
    put(kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(format));
    put(kFWPixelBufferWidthKey, width);
    put(kFWPixelBufferHeightKey, height);
    if (alignment != 0) put(kFWPixelBufferBytesPerRowAlignmentKey, alignment);
    return d;
}

// The mean brightness of a buffer's pixels, 0 to 255: of R, G and B for 32-bit ARGB, of Y (video range
// stretched to full) for '2vuy'.
double MeanBrightness(FWPixelBufferRef buffer) {
    if (FWPixelBufferLockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly) != kErrNone) return -1;
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer), width = FWPixelBufferGetWidth(buffer),
                 height = FWPixelBufferGetHeight(buffer);
    const bool argb = FWPixelBufferGetPixelFormatType(buffer) == k32ARGBPixelFormat;
    double sum = 0;
    for (size_t v = 0; v < height; ++v) {
        const uint8_t* row = base + v * rowBytes;
        for (size_t h = 0; h < width; ++h)
            sum += argb ? (row[4 * h + 1] + row[4 * h + 2] + row[4 * h + 3]) / 3.0
                        : (row[2 * h + 1] - 16) * 255.0 / 219.0;
    }
    FWPixelBufferUnlockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly);
    return sum / static_cast<double>(width * height);
}

struct Emitted {
    int calls = 0;
    VYStatus status = 1;
    int width = 0, height = 0;
    double brightness = -1;
    static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags, FWPixelBufferRef buffer,
                     TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void*) {
        auto* e = static_cast<Emitted*>(refCon);
        if (!(flags & kVYDecodeTrackLastCall)) return;
        ++e->calls;
        e->status = status;
        if (buffer != nullptr) {
            e->width = static_cast<int>(FWPixelBufferGetWidth(buffer));
            e->height = static_cast<int>(FWPixelBufferGetHeight(buffer));
            e->brightness = MeanBrightness(buffer);
        }
    }
};

// The frame decoded into a buffer of the pool's format and the size of `width` x `height`.
Emitted Decoded(const FixtureMovie& movie, OSType format, int width, int height, int32_t rowAlignment) {
    BKDictionaryRef attributes = Attributes(format, width, height, rowAlignment);
    Emitted emitted;
    const ICMDecompressionTrackingCallbackRecord record{Emitted::Proc, &emitted};
    ICMDecompressionSessionRef session = nullptr;
    const VYStatus made = ICMDecompressionSessionCreate(
        nullptr, reinterpret_cast<ImageDescriptionHandle>(movie.description), nullptr, attributes, &record, &session);
    BKRelease(attributes);
    EXPECT_EQ(made, kErrNone);
    if (made != kErrNone) return emitted;
    EXPECT_EQ(ICMDecompressionSessionDecodeFrame(session, movie.sample.data(),
                                                 static_cast<ByteCount>(movie.sample.size()), nullptr, nullptr,
                                                 nullptr),
              kErrNone);
    ICMDecompressionSessionRelease(session);
    return emitted;
}

int Side(int frame, const Destination& d) { return std::max(1, frame * d.num / d.den + d.add); }

class DecompressorDestinations : public ::testing::TestWithParam<Movie> {};

TEST_P(DecompressorDestinations, DrawStaysInsideBuffersOfOtherSizes) {
    const Movie& m = GetParam();
    FixtureMovie movie(m.file);
    ASSERT_NE(movie.description, nullptr);
    ASSERT_FALSE(movie.sample.empty());
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(movie.description), &f), kErrNone);
    ASSERT_EQ(f.cType, static_cast<OSType>(LoadBE32(reinterpret_cast<const uint8_t*>(m.codec))));
    // The frame at its own size, in 32-bit ARGB: what every other destination shows, smaller or larger.
    const Emitted own = Decoded(movie, k32ARGBPixelFormat, f.width, f.height, 0);
    ASSERT_EQ(own.status, kErrNone);
    for (const Destination& d : kDestinations) {
        if (d.format == FourCC("2vuy") && !m.yuv) continue;
        const int width = Side(f.width, d), height = Side(f.height, d);
        SCOPED_TRACE(std::string(d.name) + ": " + std::to_string(width) + " x " + std::to_string(height));
        const Emitted emitted = Decoded(movie, d.format, width, height, d.rowAlignment);
        EXPECT_EQ(emitted.calls, 1);
        EXPECT_EQ(emitted.status, kErrNone);
        EXPECT_EQ(emitted.width, width);
        EXPECT_EQ(emitted.height, height);
        // The picture shrunk or grown, not left blank: its brightness near the frame's own.
        if (m.shown) {
            EXPECT_NEAR(emitted.brightness, own.brightness, 24.0);
        }
    }
}

std::string MovieName(const ::testing::TestParamInfo<Movie>& info) {
    std::string name;
    for (const char c : std::string(info.param.codec))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, DecompressorDestinations, ::testing::ValuesIn(kMovies), MovieName);

}  // namespace
