// The paint codec: python-made pages (tests/data/still/paint/make_fixtures.py) decode as ImageMagick decodes
// them; the decoder's limits (codes past a row, -128, the buffer's end), the data-loading procedure and
// what every way out leaves behind; the compressor's geometry (narrow, short, wide, tall sources, widths
// 575 to 577, a second PreCompress) read back by our decoder, by ImageMagick and by netpbm's macptopbm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/paint/paint_codec.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
// 576 x 720 pixels at one bit each, so a row is 576 / 8 = 72 bytes and an unpacked page is 72 *
// 720 = 51840 bytes.
constexpr int kW = kPaintPageWidth, kH = kPaintPageHeight, kRow = kPaintRowBytes;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/paint/" + name;
}

// The caller owns the returned handle and must dispose of it. The width and height can differ from
// the page's, so the compressor tests can describe smaller sources with it.
ImageDescriptionHandle PageDescription(int32_t dataSize, int16_t width = kW, int16_t height = kH) {
    ImageDescriptionFields f{};
    f.cType = kPaintCodecSubType;
    f.width = width;
    f.height = height;
    f.depth = 1;
    f.clutID = -1;
    // Resolutions are 16.16 fixed point, hence the shift: 72 dots per inch is stored as 72 *
    // 65536.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = dataSize;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    return desc;
}

// A 1-bit world, its pixels set to a sentinel.
struct Bits {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and gtest
    // does not allow that in a constructor.
    Bits(int w, int h, uint8_t fill = 0xA5) : width(w), height(h) {
        // The Rect's order is top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, k1MonochromePixelFormat, &bounds, nullptr, nullptr, 0));
        pm = GetGWorldPixMap(world);
        // The world chooses its own row stride, which may be wider than the pixels need. Rows must
        // be reached through rowBytes and not through width / 8.
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        std::memset(GetPixBaseAddr(pm), fill, static_cast<size_t>(rowBytes) * h);
    }
    // The pixmap belongs to the world and goes with it, so pm is not released separately.
    ~Bits() { DisposeGWorld(world); }
    uint8_t* Row(int y) const { return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * rowBytes; }
    // The first `bytes` bytes of every row, packed.
    Bytes Packed(int bytes) const {
        // Drops whatever the stride adds after `bytes`, so that images with different strides
        // compare equal. `bytes` must not exceed rowBytes.
        Bytes out;
        for (int y = 0; y < height; ++y)
            out.insert(out.end(), Row(y), Row(y) + bytes);
        return out;
    }
    int width, height;
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

// Takes the data by value because the manager wants a writable pointer. A negative bufferSize
// means the whole data, while 0 is passed on as it is. The description states the full data size
// in either case, so a test can make the two disagree. The status is returned unchecked because
// many callers expect a failure.
VYStatus Decode(Bytes data, const Bits& dst, int32_t bufferSize = -1, ICMDataProcRecord* dataProc = nullptr,
             ICMProgressProcRecord* progress = nullptr) {
    ImageDescriptionHandle desc = PageDescription(static_cast<int32_t>(data.size()));
    const VYStatus err =
        FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, dst.pm, nullptr, nullptr, kSrcCopyMode,
                         nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                         bufferSize < 0 ? static_cast<int32_t>(data.size()) : bufferSize, dataProc, progress);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

Bytes PageOf(const std::string& name) {
    const Bytes file = ReadBinaryFile(Fixture(name));
    EXPECT_GT(file.size(), 640u);
    // The 640 bytes are a 128-byte file wrapper and the format's 512-byte header; the codec's data
    // starts at the first packed row.
    return Bytes(file.begin() + 640, file.end());
}

class PaintCodecTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps gtest from running the test body, so no test calls the manager
    // uninitialized.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(PaintCodecTest, PagesEqualImageMagicksDecode) {
    for (const char* name : {"literal", "runs", "short", "narrow"}) {
        SCOPED_TRACE(name);
        const Bytes gray = ReadBinaryFile(Fixture(std::string(name) + ".gray"));
        // 51840 bytes means one bit per pixel, packed like the decoder's rows. The check also
        // keeps gray[i] below within range, since `got` has this same size.
        ASSERT_EQ(size_t{kRow} * kH, gray.size());
        Bits dst(kW, kH);
        ASSERT_EQ(kErrNone, Decode(PageOf(std::string(name) + ".mac"), dst));
        const Bytes got = dst.Packed(kRow);
        // Mismatches are counted so that a wrong page reports one number and not thousands of
        // failed bytes.
        int mismatches = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != static_cast<uint8_t>(~gray[i])) ++mismatches;  // ImageMagick's 1 is white
        EXPECT_EQ(0, mismatches);
    }
}

// ---- The decoder's limits ----

Bytes Literal(const Bytes& row) {
    // A literal's count byte is its length less one: a full row of 72 bytes gets 71 in front and
    // takes 73 bytes. Counts from 0 to 127 are literals, so the row must have 1 to 128 bytes.
    Bytes out{static_cast<uint8_t>(row.size() - 1)};
    out.insert(out.end(), row.begin(), row.end());
    return out;
}

// 720 rows of `row`'s coding, row `at` replaced by `bad`.
Bytes Page(const Bytes& row, size_t at = SIZE_MAX, const Bytes& bad = {}) {
    Bytes out;
    for (size_t y = 0; y < static_cast<size_t>(kH); ++y) {
        // The default `at` of SIZE_MAX is never reached by y, so a page made without a bad row
        // uses `row` throughout.
        const Bytes& r = y == at ? bad : row;
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST_F(PaintCodecTest, CodesPastTheRowOrTheBufferAreBadData) {
    const Bytes good = Literal(Bytes(kRow, 0x3C));
    struct Case {
        const char* name;
        Bytes page;
        int32_t bufferSize;  // -1: the page's size
        VYStatus want;
    };
    // A count byte read as a negative number n repeats the next byte 1 - n times: 0xB9 is -71 and
    // gives 72, 0xBA is -70 and gives 71, 0x80 is -128 and gives 129. Apart from the -128 case,
    // the bad rows come to 73 bytes, one too many: 1 + 72, 2 + 71, or a literal of 73. A good page
    // is 720 * 73 = 52560 bytes, so the first short buffer lacks just the last byte.
    const Case cases[] = {
        {"whole page", Page(good), -1, kErrNone},
        {"-128 is a run of 129, past the row", Page(good, 5, {0x80, 0xFF}), -1, kErrCodecBadData},
        {"a run of 72 after one byte", Page(good, 9, {0x00, 0x11, 0xB9, 0x22}), -1, kErrCodecBadData},
        {"a literal past the row", Page(good, 0, Literal(Bytes(73, 1))), -1, kErrCodecBadData},
        {"a run of 71 after two bytes", Page(good, 100, {0x01, 7, 7, 0xBA, 0}), -1, kErrCodecBadData},
        {"the buffer ends inside the last row", Page(good), 720 * 73 - 1, kErrCodecBadData},
        {"the buffer ends after the first row", Page(good), 73, kErrCodecBadData},
        {"no buffer at all", Page(good), 0, kErrNone},  // the description's size bounds it instead
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bits dst(kW, kH);
        EXPECT_EQ(k.want, Decode(k.page, dst, k.bufferSize));
    }
}

TEST_F(PaintCodecTest, AFailedRowWritesNothingOfItself) {
    const Bytes good = Literal(Bytes(kRow, 0x3C));
    Bits dst(kW, kH);
    // Row 7 starts with a valid literal, 0x11, before its run goes past the row. A decoder that
    // unpacked straight into the destination would leave that 0x11 behind.
    ASSERT_EQ(kErrCodecBadData, Decode(Page(good, 7, {0x00, 0x11, 0x80, 0x22}), dst));
    for (int y = 0; y < kH; ++y) {
        SCOPED_TRACE(y);
        // Rows 0 to 6 were finished before the error and stay drawn. Row 7 and those after it must
        // still hold the sentinel, as decoding stops at the bad row.
        const uint8_t want = y < 7 ? 0x3C : 0xA5;
        ASSERT_EQ(Bytes(kRow, want), Bytes(dst.Row(y), dst.Row(y) + kRow));
    }
}

TEST_F(PaintCodecTest, SmallerDestinationsGetWhatFits) {
    const Bytes page = PageOf("literal.mac");
    Bits whole(kW, kH);
    ASSERT_EQ(kErrNone, Decode(page, whole));
    // 100 pixels take 12.5 bytes, so 13 are compared. The last byte must match the whole page's in
    // all its bits, including the four past the destination's right edge.
    Bits small(100, 50);
    ASSERT_EQ(kErrNone, Decode(page, small));
    for (int y = 0; y < 50; ++y)
        ASSERT_EQ(0, std::memcmp(whole.Row(y), small.Row(y), 13)) << y;
}

// ---- Data loading, completion, progress ----

struct Loader {
    int calls = 0;
    int okCalls = 0;  // answers 0 this many times, then `later`
    VYStatus later = kErrEOF;
    std::vector<int32_t> counts;
};

// Only counts and answers. The pointer is left alone because the test hands the codec the complete
// page from the start.
VYStatus Load(Ptr*, int32_t count, RefConType refCon) {
    auto* l = reinterpret_cast<Loader*>(refCon);
    ++l->calls;
    l->counts.push_back(count);
    // The call is already counted here, so okCalls = 10 lets calls 1 to 10 succeed and the 11th
    // returns `later`.
    return l->calls <= l->okCalls ? kErrNone : l->later;
}

struct Events {
    std::vector<int16_t> progress;
    std::vector<std::pair<VYStatus, int16_t>> completions;
};
// Progress and Completion are registered with a refCon of 0 and find their record here, so this
// must point at a live Events whenever the codec may call them.
Events* gEvents = nullptr;

VYStatus Progress(int16_t message, Fixed, RefConType) {
    gEvents->progress.push_back(message);
    // Any other status could be taken as a request to stop, so the recorder answers kErrNone
    // throughout.
    return kErrNone;
}

void Completion(VYStatus result, int16_t flags, RefConType) {
    gEvents->completions.push_back({result, flags});
}

TEST_F(PaintCodecTest, DataLoadingCompletionAndProgress) {
    const Bytes good = Literal(Bytes(kRow, 0x5A));
    struct Case {
        const char* name;
        Bytes page;
        int okCalls;
        VYStatus later;
        VYStatus want;
        int wantCalls;
    };
    // The procedure is called once per row, before that row is decoded. With 700 good calls, calls
    // 701 to 720 answer -39 and the image still completes. A -36 on the 11th call ends it there.
    // Bad data in row 3 shows up after the fourth call.
    const Case cases[] = {
        {"every row loaded", Page(good), 720, kErrEOF, kErrNone, 720},
        {"-39 for the last rows decodes them from the data in hand", Page(good), 700, kErrEOF, kErrNone, 720},
        {"another status ends the image", Page(good), 10, -36, -36, 11},
        {"bad data after loading", Page(good, 3, {0x80, 1}), 720, kErrEOF, kErrCodecBadData, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Events events;
        gEvents = &events;
        Loader loader;
        loader.okCalls = k.okCalls;
        loader.later = k.later;
        ComponentInstance codec = nullptr;
        // The component is opened and driven directly, since going through FDecompressImage would
        // hide the capabilities, the parameter block and the exact completion flags checked below.
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPaintCodecSubType, &codec));
        Bits dst(kW, kH);
        Bytes data = k.page;
        ImageDescriptionHandle desc = PageDescription(static_cast<int32_t>(data.size()));
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.capabilities = &caps;
        p.dstPixMap = **dst.pm;
        p.dstRect = Rect{0, 0, kH, kW};
        // Both flags are set because the single call below covers the whole page.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.dataProcRecord = {Load, reinterpret_cast<RefConType>(&loader)};
        p.progressProcRecord = {Progress, 0};
        p.completionProcRecord = {Completion, 0};
        ASSERT_EQ(kErrNone, ImageCodecPreDecompress(codec, &p));
        EXPECT_EQ(1, caps.wantedPixelSize);
        EXPECT_EQ(8, caps.extendWidth);
        // A minimum band and increment of 720 rows ask the host for the page in one piece.
        EXPECT_EQ(kH, caps.bandMin);
        EXPECT_EQ(kH, caps.bandInc);
        EXPECT_EQ(k.want, ImageCodecBandDecompress(codec, &p));
        EXPECT_EQ(reinterpret_cast<Ptr>(data.data()), p.data);  // put back to the image's first byte
        EXPECT_EQ(k.wantCalls, loader.calls);
        for (int32_t c : loader.counts)
            EXPECT_EQ(128, c);
        // The same two messages are expected when decoding fails, so an error must still close the
        // progress it opened. The completion procedure likewise runs once, with the final status.
        EXPECT_EQ((std::vector<int16_t>{0, 2}), events.progress);
        ASSERT_EQ(1u, events.completions.size());
        EXPECT_EQ(k.want, events.completions[0].first);
        EXPECT_EQ(3, events.completions[0].second);
        // The last row is the telling one: in the -39 case it is decoded after the procedure has
        // stopped delivering.
        if (k.want == kErrNone) { EXPECT_EQ(Bytes(kRow, 0x5A), Bytes(dst.Row(kH - 1), dst.Row(kH - 1) + kRow)); }
        int32_t size = 0;
        EXPECT_EQ(kErrCodecUnimplemented,
                  ImageCodecGetCompressedImageSize(codec, desc, p.data, p.bufferSize, nullptr, &size));
        DisposeHandle(reinterpret_cast<Handle>(desc));
        CloseComponent(codec);
        // `events` ends with this pass of the loop, so the pointer to it is cleared.
        gEvents = nullptr;
    }
}

// ---- The compressor ----

// A 1-bit source of w x h whose bits follow a pattern that differs in every byte and row.
struct Source : Bits {
    // The pattern runs over the full stride, so bits past the width are set too and show up if the
    // compressor copies them. For example, row 0 starts 0x81, 0xA6. Neighbouring bytes differ by
    // 37, so they form no runs.
    Source(int w, int h) : Bits(w, h, 0) {
        for (int y = 0; y < h; ++y)
            for (int32_t x = 0; x < rowBytes; ++x)
                Row(y)[x] = static_cast<uint8_t>(x * 37 + y * 11 + 0x81);
    }
    // The page the compressor must make of it: the first 576 x 720 pixels, zero elsewhere.
    Bytes Page() const {
        Bytes out(static_cast<size_t>(kRow) * kH, 0);
        const int w = std::min(width, kW), rows = std::min(height, kH);
        // Copies bit by bit, independently of any byte masking in the codec. The highest bit is
        // the leftmost pixel: x = 10 is mask 0x20 of byte 1.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                if (Row(y)[x / 8] & (0x80 >> (x % 8)))
                    out[static_cast<size_t>(y) * kRow + x / 8] |= 0x80 >> (x % 8);
        return out;
    }
};

// Compressed through the image compression manager; the description's size and data size checked.
Bytes Compress(const Bits& src) {
    Handle desc = NewHandle(0);
    Bytes data(kPaintMaxCompressedSize + 64, 0xEE);
    const VYStatus err =
        FCompressImage(src.pm, nullptr, 1, kCodecNormalQuality, kPaintCodecSubType, nullptr, nullptr, 0,
                       kPaintMaxCompressedSize, nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data()));
    EXPECT_EQ(kErrNone, err);
    ImageDescriptionFields f{};
    EXPECT_EQ(kErrNone, GetImageDescriptionFields(desc, &f));
    // The description states the full page whatever the source's size, because the compressor pads
    // or cuts to it.
    EXPECT_EQ(kW, f.width);
    EXPECT_EQ(kH, f.height);
    EXPECT_GT(f.dataSize, 0);
    EXPECT_LE(f.dataSize, kPaintMaxCompressedSize);
    DisposeHandle(desc);
    // The checks above do not stop the function, and a negative size cast to size_t would ask for
    // an enormous vector.
    data.resize(static_cast<size_t>(std::max(f.dataSize, 0)));
    return data;
}

TEST_F(PaintCodecTest, CompressedPagesDecodeToThePaddedOrCutSource) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"a whole page", 576, 720},     {"one pixel narrower", 575, 720}, {"one pixel wider", 577, 720},
        {"narrow and short", 100, 200}, {"wide and tall", 640, 800},      {"one row of eight pixels", 8, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Source src(k.width, k.height);
        const Bytes data = Compress(src);
        Bits back(kW, kH);
        ASSERT_EQ(kErrNone, Decode(data, back));
        EXPECT_EQ(src.Page(), back.Packed(kRow));
        if (k.width == 575) {
            // Seven pixels of the last byte are kept, its lowest bit cleared.
            EXPECT_EQ(src.Row(0)[71] & 0xFE, back.Row(0)[71]);
        }
        // A blank row is one run: 0xB9 repeats the following 0x00 72 times. With a source shorter
        // than the page, the data must therefore end in this pair.
        if (k.height < kH) {
            // The rows below the source are the two bytes 0xB9 0x00 each.
            EXPECT_EQ(0xB9, data[data.size() - 2]);
            EXPECT_EQ(0x00, data[data.size() - 1]);
        }
    }
    // 577 and 576 give the same bytes.
    Source a(576, 720), b(577, 720);
    // The pattern depends only on column byte and row, so both sources agree in their first 72
    // bytes per row. Pixel 576 lies in byte 72, which is cut off.
    EXPECT_EQ(Compress(a), Compress(b));
}

TEST_F(PaintCodecTest, ASecondPreCompressKeepsTheFirstGeometry) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kPaintCodecSubType, &codec));
    Source first(100, 50), second(300, 300);
    Bytes data(kPaintMaxCompressedSize, 0);
    Handle desc1 = reinterpret_cast<Handle>(PageDescription(0, 100, 50));
    Handle desc2 = reinterpret_cast<Handle>(PageDescription(0, 300, 300));
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.capabilities = &caps;
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc1);
    ASSERT_EQ(kErrNone, ImageCodecPreCompress(codec, &p));
    EXPECT_EQ(1, caps.wantedPixelSize);
    ImageDescriptionFields f{};
    ASSERT_EQ(kErrNone, GetImageDescriptionFields(p.imageDescription, &f));
    // PreCompress has rewritten the 100 x 50 description to the page's size, so the codec itself
    // has to remember the source's geometry.
    EXPECT_EQ(kW, f.width);
    EXPECT_EQ(kH, f.height);
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc2);
    ASSERT_EQ(kErrNone, ImageCodecPreCompress(codec, &p));
    p.srcPixMap = **second.pm;
    p.data = reinterpret_cast<Ptr>(data.data());
    p.bufferSize = kPaintMaxCompressedSize;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    // A nonzero start value shows that the codec really writes the 0 expected below.
    p.similarity = 0x1234;
    ASSERT_EQ(kErrNone, ImageCodecBandCompress(codec, &p));
    ASSERT_EQ(kErrNone, GetImageDescriptionFields(p.imageDescription, &f));
    EXPECT_EQ(0, p.similarity);
    ASSERT_GT(f.dataSize, 0);
    data.resize(static_cast<size_t>(f.dataSize));
    // Only the first geometry's 100 x 50 pixels of the second source are kept.
    Bits back(kW, kH);
    ASSERT_EQ(kErrNone, Decode(data, back));
    Bytes want(static_cast<size_t>(kRow) * kH, 0);
    for (int y = 0; y < 50; ++y) {
        // 100 pixels are 12 whole bytes and 4 bits, so 13 bytes are copied and the mask 0xF0
        // clears pixels 100 to 103.
        std::memcpy(&want[static_cast<size_t>(y) * kRow], second.Row(y), 13);
        want[static_cast<size_t>(y) * kRow + 12] &= 0xF0;
    }
    EXPECT_EQ(want, back.Packed(kRow));

    int32_t max = 0;
    EXPECT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(codec, second.pm, nullptr, 1, 0, &max));
    // The worst case is a literal for each row: 720 * (1 + 72) = 52560 bytes.
    EXPECT_EQ(52560, max);
    // Each start value differs from the expected answer, so an output left untouched fails its
    // check.
    CodecQ spatial = 0, temporal = 77;
    uint32_t time = 5;
    EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(codec, second.pm, nullptr, 1, &spatial, &temporal, &time));
    EXPECT_EQ(1024u, spatial);
    EXPECT_EQ(0u, temporal);
    EXPECT_EQ(0u, time);
    // The three outputs are optional: null for all of them still succeeds.
    EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(codec, second.pm, nullptr, 1, nullptr, nullptr, nullptr));
    DisposeHandle(desc1);
    DisposeHandle(desc2);
    CloseComponent(codec);
}

// Our pages behind a 640-byte zero prefix (a file wrapper and the format's header) open in ImageMagick and in
// netpbm's macptopbm with the same bits.
TEST_F(PaintCodecTest, OtherReadersOpenOurPages) {
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick convert on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("macptopbm"), "no netpbm macptopbm on the PATH");
    ScopedTempDir dir;
    // 576 fills the page's width; 333 ends five bits into byte 41, so the padding starts inside a
    // byte. At 500 rows, both leave 220 blank rows below.
    for (int width : {576, 333}) {
        SCOPED_TRACE(width);
        Source src(width, 500);
        Bytes file(640, 0);
        const Bytes data = Compress(src);
        file.insert(file.end(), data.begin(), data.end());
        const std::string path = dir.Join("page.mac");
        ASSERT_TRUE(WriteBinaryFile(path, file));
        const Bytes want = src.Page();
        ASSERT_EQ(0,
                  RunCommand("convert " + ShellQuoted(path) + " gray:" + ShellQuoted(dir.Join("page.gray")))
                      .status);
        const Bytes gray = ReadBinaryFile(dir.Join("page.gray"));
        ASSERT_EQ(want.size(), gray.size());
        int mismatches = 0;
        for (size_t i = 0; i < gray.size(); ++i)
            if (static_cast<uint8_t>(~gray[i]) != want[i]) ++mismatches;
        EXPECT_EQ(0, mismatches);
        // The extra skip covers the 128-byte wrapper; macptopbm passes over the 512-byte header
        // itself.
        ASSERT_EQ(0, RunCommand("macptopbm -extraskip 128 " + ShellQuoted(path) + " > " +
                                ShellQuoted(dir.Join("page.pbm")) + " 2>/dev/null")
                         .status);
        const Bytes pbm = ReadBinaryFile(dir.Join("page.pbm"));
        // A raw PBM is this 11-byte header followed by packed rows. Its 1 bits are black like the
        // codec's, so unlike ImageMagick's output it is compared without inversion.
        const std::string head = "P4\n576 720\n";
        ASSERT_EQ(head.size() + want.size(), pbm.size());
        EXPECT_EQ(0, std::memcmp(pbm.data(), head.data(), head.size()));
        EXPECT_EQ(want, Bytes(pbm.begin() + static_cast<ptrdiff_t>(head.size()), pbm.end()));
    }
}

}  // namespace
