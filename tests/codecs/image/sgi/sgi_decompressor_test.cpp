// The SGI decompressor against ffmpeg's decodes of SGI files made by ffmpeg and ImageMagick
// (tests/data/still/sgi/make_fixtures.sh), in one band, in bands of one and of five rows and through a
// data-loading procedure; then the format's edge cases on small data built in place, the mask's row range,
// damaged data and the data's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/sgi/sgi_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::DecodeStill;
using vistrel::test::PackedPixels;
using vistrel::test::PixelWorld;
using vistrel::test::StillDecodeRun;
using vistrel::test::StillDescription;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/sgi/" + name;
}

// What a graphics importer takes from the 512-byte header: size, channels (as the depth) and storage
// (as the version's bit 0).
struct SgiFacts {
    int16_t width = 0, height = 0, depth = 0, version = 0;
    int bytesPerChannel = 0;
};

SgiFacts FactsOf(const Bytes& d) {
    SgiFacts t;
    if (d.size() < 512 || LoadBE16(d.data()) != 474) return t;
    t.version = d[2] & 1;
    t.bytesPerChannel = d[3];
    t.width = static_cast<int16_t>(LoadBE16(&d[6]));
    t.height = static_cast<int16_t>(LoadBE16(&d[8]));
    const int z = LoadBE16(&d[10]);
    t.depth = static_cast<int16_t>(z == 1 ? 40 : z == 3 ? 24 : z == 4 ? 32 : 0);
    return t;
}

class SGIDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(SGIDecompressorTest, FilesEqualFfmpegsDecode) {
    const char* names[] = {"ff_gray_rle0", "ff_gray_rle1", "ff_rgb24_rle0", "ff_rgb24_rle1",
                           "ff_rgba_rle0", "ff_rgba_rle1", "im_gray_rle0",  "im_gray_rle1",
                           "im_rgb_rle0",  "im_rgb_rle1",  "im_rgba_rle0",  "im_rgba_rle1"};
    const struct Mode {
        const char* name;
        int32_t band;
        bool loader;
    } modes[] = {{"one band", 0, false},
                 {"bands of 1", 1, false},
                 {"bands of 5", 5, false},
                 {"data-loading procedure, bands of 5", 5, true}};
    for (const char* name : names) {
        const Bytes file = ReadBinaryFile(Fixture(std::string(name) + ".sgi"));
        const Bytes ref = ReadBinaryFile(Fixture(std::string(name) + ".ref"));
        const SgiFacts t = FactsOf(file);
        ASSERT_EQ(37, t.width) << name;
        ASSERT_EQ(21, t.height) << name;
        ASSERT_EQ(1, t.bytesPerChannel) << name;
        const int bpp = t.depth == 40 ? 1 : 4;
        ASSERT_EQ(size_t{37} * 21 * bpp, ref.size()) << name;
        const Bytes data(file.begin() + 512, file.end());
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(name) + ", " + m.name);
            ImageDescriptionHandle desc = StillDescription(kSGICodecSubType, t.width, t.height, t.depth,
                                                           t.version, static_cast<int32_t>(data.size()));
            PixelWorld w(bpp == 1 ? k8IndexedGrayPixelFormat : k32ARGBPixelFormat, t.width, t.height,
                         40 * bpp);
            StillDecodeRun run;
            run.band = m.band;
            run.loader = m.loader;
            EXPECT_EQ(kErrNone, DecodeStill(kSGICodecSubType, desc, data, w.pm(), &run));
            EXPECT_EQ(bpp == 1 ? 8 : 32, run.caps.wantedPixelSize);
            EXPECT_EQ(1, run.caps.bandMin);
            EXPECT_EQ(ref, PackedPixels(w.pm(), t.width, t.height, bpp));
            DisposeHandle(reinterpret_cast<Handle>(desc));
        }
    }
}

// ---- Small data built in place ----

void Put32(Bytes* b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(static_cast<uint8_t>(v >> s));
}

// Run-length data of one channel: the start and length tables, then the rows (file row 0 first).
Bytes RunLength(const std::vector<Bytes>& rows) {
    Bytes out;
    uint32_t at = 512 + 8 * static_cast<uint32_t>(rows.size());
    for (const Bytes& r : rows) {
        Put32(&out, at);
        at += static_cast<uint32_t>(r.size());
    }
    for (const Bytes& r : rows)
        Put32(&out, static_cast<uint32_t>(r.size()));
    for (const Bytes& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

struct Small {
    int16_t width, height, depth, version;
    Bytes data;
};

VYStatus DecodeSmall(const Small& s, Bytes* pixels, StillDecodeRun run = {}) {
    ImageDescriptionHandle desc = StillDescription(kSGICodecSubType, s.width, s.height, s.depth, s.version,
                                                   static_cast<int32_t>(s.data.size()));
    const int bpp = s.depth == 24 || s.depth == 32 ? 4 : 1;
    PixelWorld w(bpp == 1 ? k8IndexedGrayPixelFormat : k32ARGBPixelFormat, s.width, s.height,
                 (s.width * bpp + 3) & ~3);
    std::fill(w.bytes.begin(), w.bytes.end(), 0xEE);
    const VYStatus err = DecodeStill(kSGICodecSubType, desc, s.data, w.pm(), &run);
    *pixels = PackedPixels(w.pm(), s.width, s.height, bpp);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

TEST_F(SGIDecompressorTest, RowsPacketsAndTables) {
    Bytes startAt512 = {0, 0, 2, 0,
                        0, 0, 0, 8};  // file row 0 starts at the data's first byte: a 0 control byte
    Bytes startAt511 = {0, 0, 1, 0xFF, 0, 0, 0, 1};
    const struct Case {
        const char* name;
        Small image;
        int32_t band;
        VYStatus status;
        Bytes want;
    } cases[] = {
        // File rows run bottom to top: image row 0 is the last row stored, also in bands of one row.
        {"verbatim rows bottom-up", {2, 3, 40, 0, {1, 2, 3, 4, 5, 6}}, 0, kErrNone, {5, 6, 3, 4, 1, 2}},
        {"1-row bands", {2, 3, 40, 0, {1, 2, 3, 4, 5, 6}}, 1, kErrNone, {5, 6, 3, 4, 1, 2}},
        {"0x83 copies three, 0x05 repeats five",
         {8, 1, 8, 1, RunLength({{0x83, 7, 8, 9, 0x05, 4, 0x00}})},
         0,
         kErrNone,
         {7, 8, 9, 4, 4, 4, 4, 4}},
        {"a first control byte of 0 leaves the row",
         {3, 1, 8, 1, RunLength({{0x00, 0x83, 1, 2, 3}})},
         0,
         kErrNone,
         {0xEE, 0xEE, 0xEE}},
        {"a row ended early keeps the rest",
         {4, 1, 8, 1, RunLength({{0x02, 9, 0x00}})},
         0,
         kErrNone,
         {9, 9, 0xEE, 0xEE}},
        {"start 512 is the data's first byte", {1, 1, 8, 1, startAt512}, 0, kErrNone, {0xEE}},
        {"start 511 is before the data", {1, 1, 8, 1, startAt511}, 0, kErrCodecBadData, {0xEE}},
        {"RGB is opaque, RGBA keeps its alpha",
         {1, 1, 32, 0, {0x10, 0x20, 0x30, 0x00}},
         0,
         kErrNone,
         {0x00, 0x10, 0x20, 0x30}},
        {"RGB gets alpha 0xFF", {1, 1, 24, 0, {0x10, 0x20, 0x30}}, 0, kErrNone, {0xFF, 0x10, 0x20, 0x30}},
        // Damaged data.
        {"a run past the row", {2, 1, 8, 1, RunLength({{0x03, 9}})}, 0, kErrCodecBadData, {0xEE, 0xEE}},
        {"literals past the row's bytes",
         {4, 1, 8, 1, RunLength({{0x84, 1, 2}})},
         0,
         kErrCodecBadData,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"a row longer than the data",
         {2, 1, 8, 1, {0, 0, 2, 8, 0, 0, 0, 100, 0x82, 1, 2}},
         0,
         kErrCodecBadData,
         {0xEE, 0xEE}},
        {"tables cut short", {2, 2, 8, 1, {0, 0, 2, 8, 0, 0}}, 0, kErrCodecBadData, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"verbatim planes cut short",
         {2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7}},
         0,
         kErrCodecBadData,
         Bytes(16, 0xEE)},
        {"depth 16 is not drawn", {1, 1, 16, 0, {1, 2}}, 0, kErrParam, {0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got;
        StillDecodeRun run;
        run.band = c.band;
        EXPECT_EQ(c.status, DecodeSmall(c.image, &got, run));
        EXPECT_EQ(c.want, got);
    }
}

// In-memory data whose buffer size is 0 ends where the description's data size says; with neither there
// is no data to read.
TEST_F(SGIDecompressorTest, DataEndFromTheDescription) {
    const Bytes data = {1, 2, 3, 4};
    for (int32_t described : {4, 3, 0}) {
        SCOPED_TRACE(described);
        ImageDescriptionHandle desc = StillDescription(kSGICodecSubType, 2, 2, 40, 0, described);
        PixelWorld w(k8IndexedGrayPixelFormat, 2, 2, 4);
        StillDecodeRun run;
        run.bufferSize = 0;
        EXPECT_EQ(described == 4 ? kErrNone : kErrCodecBadData,
                  DecodeStill(kSGICodecSubType, desc, data, w.pm(), &run));
        if (described == 4) { EXPECT_EQ((Bytes{3, 4, 1, 2}), PackedPixels(w.pm(), 2, 2, 1)); }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// A mask region limits the rows decoded to its bounds, widened up and down by the matrix's horizontal
// scale (1 without a matrix), and a band outside them draws nothing, still reporting the frame complete at
// the last band.
TEST_F(SGIDecompressorTest, MaskRowRange) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};  // 1 x 8, file rows bottom-up
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 0, 2, 2, 4);  // image rows 2 and 3
    struct Completion {
        int calls = 0;
        VYStatus err = 1;
        int16_t flags = 0;
        static void Done(VYStatus err, int16_t flags, RefConType refCon) {
            auto* c = reinterpret_cast<Completion*>(refCon);
            ++c->calls;
            c->err = err;
            c->flags = flags;
        }
    } completion;
    for (int32_t band : {0, 1}) {
        SCOPED_TRACE(band);
        completion = {};
        ImageDescriptionHandle desc = StillDescription(kSGICodecSubType, 1, 8, 8, 0, 8);
        PixelWorld w(k8IndexedGrayPixelFormat, 1, 8, 4);
        std::fill(w.bytes.begin(), w.bytes.end(), 0xEE);
        StillDecodeRun run;
        run.band = band;
        run.mask = mask;
        run.completion = {Completion::Done, reinterpret_cast<RefConType>(&completion)};
        EXPECT_EQ(kErrNone, DecodeStill(kSGICodecSubType, desc, data, w.pm(), &run));
        EXPECT_EQ((Bytes{0xEE, 7, 6, 5, 4, 0xEE, 0xEE, 0xEE}), PackedPixels(w.pm(), 1, 8, 1));
        EXPECT_EQ(1, completion.calls);
        EXPECT_EQ(kErrNone, completion.err);
        EXPECT_EQ(3, completion.flags);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    // Scaled by 2 horizontally: the rows are widened by 2 each way (the inverse keeps rows 2-3).
    MatrixRecord m;
    SetIdentityMatrix(&m);
    m.matrix[0][0] = 2 << 16;
    ImageDescriptionHandle desc = StillDescription(kSGICodecSubType, 1, 8, 8, 0, 8);
    PixelWorld w(k8IndexedGrayPixelFormat, 1, 8, 4);
    std::fill(w.bytes.begin(), w.bytes.end(), 0xEE);
    StillDecodeRun run;
    run.mask = mask;
    run.matrix = &m;
    EXPECT_EQ(kErrNone, DecodeStill(kSGICodecSubType, desc, data, w.pm(), &run));
    EXPECT_EQ((Bytes{8, 7, 6, 5, 4, 3, 0xEE, 0xEE}), PackedPixels(w.pm(), 1, 8, 1));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeRgn(mask);
}

// A data-loading procedure's failure is the band's status, before any byte of that call is used.
TEST_F(SGIDecompressorTest, DataLoadingFailure) {
    const Bytes data = RunLength({{0x82, 1, 2}, {0x82, 3, 4}});
    ImageDescriptionHandle desc =
        StillDescription(kSGICodecSubType, 2, 2, 8, 1, static_cast<int32_t>(data.size()));
    for (size_t cut : {size_t{10}, data.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes shorter(data.begin(), data.begin() + static_cast<ptrdiff_t>(cut));
        PixelWorld w(k8IndexedGrayPixelFormat, 2, 2, 4);
        StillDecodeRun run;
        run.loader = true;
        EXPECT_EQ(-39, DecodeStill(kSGICodecSubType, desc, shorter, w.pm(), &run));
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
