// The raw decompressor's band calls made straight on an instance: the path each frame takes, the band
// record BeginBand fills, and how DrawBand feeds the path (whole, in chunks, streamed, limited by the data).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/raw/raw_codec_routines.h"
#include "codecs/base/raw/rect_copy.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vistrel::test;
using raw::RawFrameStorage;

// ---- The path choice as a function of what BeginBand knows ------------------------------------------

TEST(RawPathChoice, FollowsTheOrderOfTheRules) {
    // Fixed is 16.16, so these are 1.0 and -1.0; the negative one turns a scale into a mirror.
    constexpr Fixed kOne = 0x10000, kMinus = -0x10000;
    constexpr uint32_t k32 = 32, k8 = 8, kBGRA = FourCC("BGRA");
    // The fields from S to width are the inputs; path and Q2 are the expected results. Q2 stands
    // apart from Q because the choice may change the quality as well as pick a path.
    struct Case {
        const char* what;
        int32_t S, D, M, T;
        Fixed a, d;
        int32_t Q;
        bool dataProc, greyDevice, srcGrey;
        uint32_t format;
        int32_t width;
        int16_t path;
        int32_t Q2;
    };
    // This result is not a final path: it says that a copy procedure should be looked for. The
    // record tests further down see what BeginBand settles on, such as path 0 with a named
    // procedure.
    const int16_t kTry = raw::kRawPathTryCopyProc;
    // Neighbouring rows often differ in one input, so a failure points at one rule. Scaling at 768
    // takes path 1, but with a data procedure it takes path 2 and the quality rises to 1023, the
    // one row where Q2 differs from Q. At 1023 a four-char source, a destination one pixel wide or
    // an indexed source each turn path 2 into path 1.
    const Case cases[] = {
        {"4-bit source", 4, 32, 0, 0, kOne, kOne, 512, false, false, false, 4, 10, 3, 512},
        {"4-bit destination", 32, 4, 0, 0, kOne, kOne, 512, false, false, false, k32, 10, 3, 512},
        {"perspective, whatever the quality", 32, 32, 0, 4, kOne, kOne, 0, false, false, false, k32, 10, 1,
         0},
        {"high quality into 8 bits", 32, 8, 0, 0, kOne, kOne, 768, false, false, false, k32, 10, 3, 768},
        {"high quality into a grey device", 32, 8, 0, 0, kOne, kOne, 768, false, true, false, k32, 10, kTry,
         768},
        {"24 bits into 8 at high quality", 24, 8, 0, 0, kOne, kOne, 768, false, false, false, 24, 10, kTry,
         768},
        {"blend 8 into 8", 8, 8, 32, 0, kOne, kOne, 512, false, false, false, k8, 10, 3, 512},
        {"arithmetic mode", 32, 32, 33, 0, kOne, kOne, 512, false, false, false, k32, 10, 3, 512},
        {"transparent", 32, 32, 36, 0, kOne, kOne, 512, false, false, false, k32, 10, kTry, 512},
        {"translation at maximum quality", 32, 32, 0, 1, kOne, kOne, 1023, false, false, false, k32, 10, kTry,
         1023},
        {"scale at maximum quality", 32, 32, 0, 2, kOne, kOne, 1023, false, false, false, k32, 10, 2, 1023},
        {"scale at high quality", 32, 32, 0, 2, kOne, kOne, 768, false, false, false, k32, 10, 1, 768},
        {"scale at high quality, streamed", 32, 32, 0, 2, kOne, kOne, 768, true, false, false, k32, 10, 2,
         1023},
        {"four-char source at maximum quality", 32, 32, 0, 2, kOne, kOne, 1023, false, false, false, kBGRA,
         10, 1, 1023},
        {"one pixel wide destination", 32, 32, 0, 2, kOne, kOne, 1023, false, false, false, k32, 1, 1, 1023},
        {"grey 8-bit source", 8, 32, 0, 2, kOne, kOne, 1023, false, false, true, k8, 10, 2, 1023},
        {"indexed 8-bit source", 8, 32, 0, 2, kOne, kOne, 1023, false, false, false, k8, 10, 1, 1023},
        {"scale at normal quality", 32, 32, 0, 2, kOne, kOne, 512, false, false, false, k32, 10, kTry, 512},
        {"mirrored arithmetic at normal quality", 32, 32, 33, 2, kMinus, kOne, 512, false, false, false, k32,
         10, kTry, 512},
    };
    for (const Case& c : cases) {
        // The values are given by position, so their order must follow RawPathInputs. The closing
        // 10 is the same for every case.
        raw::RawPathInputs in{c.S,        c.D,          c.M,       c.T,      c.a,     c.d, c.Q,
                              c.dataProc, c.greyDevice, c.srcGrey, c.format, c.width, 10};
        const raw::RawPathChoice out = raw::RawChoosePath(in);
        EXPECT_EQ(out.path, c.path) << c.what;
        EXPECT_EQ(out.Q, c.Q2) << c.what;
    }
}

TEST(RawSpanOperation, OperationQualityAndColour) {
    // All six bytes differ, so a swapped component or a low byte used in place of the high one
    // changes the expected word.
    const RGBColor colour{0x1234, 0x5678, 0x9ABC};
    struct Case {
        int16_t mode;
        int32_t Q;
        uint32_t src, dst;
        int16_t dstSize;
        // The word packs several parts: the low two bits follow the quality (0 at 512, 1 at 600, 2
        // at 1023), the operation number starts at bit 2, 0x20 marks dithering, and the colour
        // starts at bit 8.
        uint32_t word;
    };
    // A 32-bit colour takes the high byte of each component, giving 0x12569A, and BGRA reverses it
    // to 0x9A5612. For 16 bits each byte keeps its top five bits: 0x12, 0x56 and 0x9A become 2, 10
    // and 19, packed as 0x800 + 0x140 + 0x13 = 0x953. Rows without a colour expect those bits to
    // be zero, and mode 33 gives a word of 0.
    const Case cases[] = {
        {0, 512, 32, 32, 32, 0x0},
        {0x40, 600, 32, 16, 16, 0x20 | 1},
        {0x40 | 36, 1023, 32, 32, 32, (1 << 2) | 2 | (0x12569Au << 8)},  // dither bit dropped
        {36, 512, 16, 16, 16,
         (1 << 2) | (((0x12u << 7) & 0x7C00) | ((0x56u << 2) & 0x3E0) | (0x9Au >> 3)) << 8},
        {32, 512, 32, FourCC("BGRA"), 32, (2 << 2) | (0x9A5612u << 8)},
        {262, 512, 32, 32, 32, 3 << 2},
        {256, 512, 32, 32, 32, 4 << 2},
        {258, 512, 32, 32, 32, 5 << 2},
        {257, 512, 32, 32, 32, 6 << 2},
        {260, 512, 24, 16, 16, (7 << 2) | (0x12569Au << 8)},  // a 16-bit destination takes the source's form
        {33, 512, 32, 32, 32, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw::RawSpanOperation(c.mode, c.Q, colour, c.src, c.dst, c.dstSize, nullptr), c.word)
            << c.mode;
}

// ---- BeginBand and DrawBand on an instance ----------------------------------------------------------

struct RawInstance {
    // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    RawInstance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("raw "));
        EXPECT_NE(ci, nullptr);
    }
    // Whatever instance ci holds at the end is closed here, so a test that swaps in another codec
    // must close the old instance and store the new one in ci.
    ~RawInstance() { CloseComponent(ci); }
    ComponentInstance ci = nullptr;
};

// One frame of `source` (rows of srcRowBytes) described as spec, drawn into a world of dstFormat.
struct Frame {
    // p keeps pointers to this object's own data, caps and matrix, so a Frame must stay where it
    // was built: a copy would still point into the first one. The defaults describe an unscaled
    // source copy at normal quality in a single band; tests change p after construction and before
    // Begin.
    Frame(const DescriptionSpec& spec, std::vector<uint8_t> source, OSType dstFormat, int16_t dstW,
          int16_t dstH, int bytesPerPixel)
        : data(std::move(source)), dst(dstFormat, dstW, dstH, dstW * bytesPerPixel) {
        desc = HandleOf(DescriptionBytes(spec));
        // Bytes that still read 0xEE after a draw were not written, which is how the tests tell
        // drawn rows from untouched ones.
        std::memset(dst.bytes.data(), 0xEE, dst.bytes.size());
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.startLine = 0;
        p.stopLine = spec.height;
        // First and last band together make the frame one band that covers every line from
        // startLine to stopLine.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewColorTable;
        p.capabilities = &caps;
        p.dstPixMap = **dst.pm();
        p.srcRect = Rect{0, 0, spec.height, spec.width};
        p.dstRect = Rect{0, 0, dstH, dstW};
        SetIdentityMatrix(&matrix);
        p.matrix = &matrix;
        p.accuracy = kCodecNormalQuality;
        p.transferMode = kSrcCopyMode;
    }
    // EndBand runs whenever Begin was called, even if BeginBand refused the frame. It comes before
    // the members are destroyed, while the instance in raw is still open and the description still
    // exists.
    ~Frame() {
        if (begun) ImageCodecEndBand(raw.ci, &band, kErrNone, 0);
        DisposeHandle(desc);
    }
    // Scales srcRect onto dstRect.
    void Map(const Rect& from, const Rect& to) {
        // The rectangles, the matrix and its type change together, so that BeginBand does not get
        // a scaled matrix with the type of an identity. Mapping 8 x 8 onto 16 x 16 gives a scale
        // of 2 on both axes.
        p.srcRect = from;
        p.dstRect = to;
        RectMatrix(&matrix, &from, &to);
        p.matrixType = static_cast<SInt8>(GetMatrixType(&matrix));
    }
    VYStatus Begin() {
        // The band is cleared and filled again from p, so data and progress procedures must be set
        // in p before this call. frameType starts at 0 so that a key frame mark seen later was put
        // there by the codec.
        band = BaseCodecBandRecord{};
        band.codecData = p.data;
        band.frameStorage = &storage;
        band.dataProcRecord = p.dataProcRecord;
        band.progressProcRecord = p.progressProcRecord;
        band.frameType = 0;
        // Set before the call and not after success, so the destructor ends the band for a refused
        // frame too.
        begun = true;
        return ImageCodecBeginBand(raw.ci, &p, &band, 0);
    }
    // Must follow a successful Begin, since it draws with the band and record that Begin prepared.
    // The base address is moved to the top left pixel of dstRect: top 2, left 3 with rows of 64
    // bytes and 32-bit pixels gives 2 * 64 + 3 * 4 = 140. The division by 8 needs pixels of whole
    // bytes.
    VYStatus Draw() {
        const PixMap& pm = **dst.pm();
        const int bytes = pm.pixelSize / 8;
        band.baseAddr = pm.baseAddr + static_cast<ptrdiff_t>(p.dstRect.top) * pm.rowBytes +
                        static_cast<ptrdiff_t>(p.dstRect.left) * bytes;
        band.rowBytes = pm.rowBytes;
        return ImageCodecDrawBand(raw.ci, &band);
    }
    // The record is part of storage, which Begin hands to the codec as frameStorage, so its
    // contents mean something only after Begin.
    const raw::RawBandRecord& R() const { return storage.record; }

    // Declared first and so destroyed last: the codec instance outlives the buffers and records
    // that the other members hold.
    RawInstance raw;
    std::vector<uint8_t> data;
    PixelWorld dst;
    Handle desc = nullptr;
    CodecCapabilities caps{};
    MatrixRecord matrix{};
    CodecDecompressParams p{};
    BaseCodecBandRecord band{};
    RawFrameStorage storage{};
    bool begun = false;
};

// A linear congruential generator whose unsigned arithmetic wraps by definition, so a given seed
// yields the same bytes on every platform. The output is taken from bits 16 to 23 because the low
// bits of such a generator repeat after short periods.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// A dataSize of 0 leaves the frame size out of the description, so the codec has only the buffer
// size to go by.
DescriptionSpec Spec(OSType codec, int16_t w, int16_t h, int16_t depth, int32_t dataSize = 0) {
    DescriptionSpec s;
    s.codecType = codec;
    s.width = w;
    s.height = h;
    s.depth = depth;
    s.dataSize = dataSize;
    return s;
}

// A null name becomes an empty string, so the tables can write "" and EXPECT_STREQ compares two
// real strings. An empty result does not prove that copyProc is null: on path 2 it is set but has
// no name here.
const char* ProcName(const raw::RawBandRecord& r) {
    const char* n = raw::RawCopyProcNameOf(r.copyProc);
    return n != nullptr ? n : "";
}

TEST(RawBeginBand, SourceRowBytesFromTheFrameSize) {
    struct Case {
        int16_t depth, width;
        int32_t dataSize, bufferSize;
        int32_t rowBytes;
    };
    // 33 pixels of 24 bits take 99 bytes, or 100 when padded to an even count. With 900 bytes in
    // the buffer but 98 * 9 = 882 in the description, the described size wins and the result is
    // 99. 13 pixels of 4 bits need 7 bytes, padded to 8; 63 bytes of data still give rows of 8,
    // and BeginBand accepts the frame.
    const Case cases[] = {
        {24, 33, 100 * 9, 100 * 9, 100},  // rows padded to an even count
        {24, 33, 99 * 9, 99 * 9, 99},     // packed rows
        {24, 33, 0, 100 * 9, 100},        // no size in the description: the frame's size tells
        {24, 33, 98 * 9, 100 * 9, 99},    // too small for padded rows: 3 x width
        {16, 33, 0, 68 * 9, 68},          // 16 bits padded to 4 bytes
        {4, 13, 0, 8 * 9, 8},             // rows longer than 4-byte padding are taken as they are
        {4, 13, 0, 7 * 9, 8},
    };
    for (const Case& c : cases) {
        Frame f(Spec(FourCC("raw "), c.width, 9, c.depth, c.dataSize),
                Pattern(static_cast<size_t>(c.bufferSize)), k32ARGBPixelFormat, c.width, 9, 4);
        f.p.bufferSize = c.bufferSize;
        EXPECT_EQ(f.Begin(), kErrNone) << c.depth << " " << c.bufferSize;
        EXPECT_EQ(f.R().srcRowBytes, c.rowBytes) << c.depth << " " << c.dataSize << " " << c.bufferSize;
    }
}

TEST(RawBeginBand, PathsAndModesOfTheRecord) {
    struct Case {
        const char* what;
        int16_t depth;
        OSType codec;
        int16_t mode;
        CodecQ accuracy;
        Rect srcRect, dstRect;
        bool loader;
        int16_t path;
        const char* proc;  // "" for none of the copy procedures
        // The two modes are recorded apart because they can differ: straight alpha on a 24-bit
        // source gives a dithered copy (0x40) with operation 0, while the CopyBits fallback copies
        // with 0x40 and still records 256 as the operation.
        int16_t copyMode, opMode;
    };
    // Rect is ordered top, left, bottom, right, so r(0, 0, 1, 8) is one row of eight pixels.
    auto r = [](int16_t t, int16_t l, int16_t b, int16_t rr) { return Rect{t, l, b, rr}; };
    // The scaled rows show what picks the path: quality 1023 gives path 2, 768 gives path 1, and
    // 768 with a loader gives path 2 again. A source one pixel high stays on a scaling copy
    // procedure even at 1023.
    const Case cases[] = {
        {"32 to 32", 32, FourCC("raw "), 0, 512, r(0, 0, 8, 8), r(0, 0, 8, 8), false, 0, "Copy32ARGB32ARGB",
         0, 0},
        {"24 to 32", 24, FourCC("raw "), 0, 512, r(0, 0, 8, 8), r(0, 0, 8, 8), false, 0, "Copy24RGB32ARGB", 0,
         0},
        {"straight alpha on 24 bits is a dithered copy", 24, FourCC("raw "), 256, 512, r(0, 0, 8, 8),
         r(0, 0, 8, 8), false, 0, "Copy24RGB32ARGB", 0x40, 0},
        {"straight alpha on 32 bits", 32, FourCC("raw "), 256, 512, r(0, 0, 8, 8), r(0, 0, 8, 8), false, 0,
         "StraightAlpha32ARGB32ARGB", 256, 256},
        {"4-bit source", 4, FourCC("raw "), 0, 512, r(0, 0, 8, 8), r(0, 0, 8, 8), false, 3, "", 0, 0},
        {"one pixel high source at maximum quality", 32, FourCC("raw "), 0, 1023, r(0, 0, 1, 8),
         r(0, 0, 4, 8), false, 0, "Copy32ARGB32ARGBScale", 0, 0},
        {"scaled at maximum quality", 32, FourCC("raw "), 0, 1023, r(0, 0, 8, 8), r(0, 0, 16, 16), false, 2,
         "", 0, 0},
        {"scaled at high quality, streamed", 32, FourCC("raw "), 0, 768, r(0, 0, 8, 8), r(0, 0, 16, 16), true,
         2, "", 0, 0},
        // The projective engine copies 32-bit pixels bilinearly at high quality.
        {"scaled at high quality", 32, FourCC("raw "), 0, 768, r(0, 0, 8, 8), r(0, 0, 16, 16), false, 1, "",
         0, 0},
        // Four-char formats are drawn by CopyBits, whatever would have taken the projective path.
        {"four-char source", 32, FourCC("BGRA"), 0, 512, r(0, 0, 8, 8), r(0, 0, 8, 8), false, 3, "", 0, 0},
        {"alpha mode above 255 on the fallback", 32, FourCC("BGRA"), 256, 512, r(0, 0, 8, 8), r(0, 0, 8, 8),
         false, 3, "", 0x40, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OSType sub = c.codec;
        const int16_t w = 8, h = 8;
        const int bits = c.depth == 24 ? 24 : c.depth;
        // Rows are rounded up to 4 bytes: 8 pixels of 24 bits are 192 bits or 24 bytes, and 8
        // pixels of 4 bits are 4 bytes. The destination is 16 x 16 so that the doubled rectangles
        // fit.
        Frame f(Spec(c.codec, w, h, c.depth), Pattern(static_cast<size_t>((bits * w + 31) / 32 * 4 * h)),
                k32ARGBPixelFormat, 16, 16, 4);
        // Frame opens the 'raw ' decompressor, so another subtype needs its own instance. The old
        // one is closed first, and the Frame closes the new one.
        if (sub != FourCC("raw ")) {
            CloseComponent(f.raw.ci);
            f.raw.ci = OpenDefaultComponent(kImageDecompressorComponentType, sub);
        }
        f.Map(c.srcRect, c.dstRect);
        f.p.transferMode = c.mode;
        f.p.accuracy = c.accuracy;
        f.p.dstRect = c.dstRect;
        // Only the presence of a data procedure matters to this test, which never draws. The
        // lambda captures nothing and so converts to the plain function pointer that the record
        // needs.
        if (c.loader) f.p.dataProcRecord = {[](Ptr*, int32_t, RefConType) -> VYStatus { return kErrNone; }, 0};
        ASSERT_EQ(f.Begin(), kErrNone);
        EXPECT_EQ(f.R().drawPath, c.path);
        EXPECT_STREQ(ProcName(f.R()), c.proc);
        EXPECT_EQ(f.R().copyMode, c.copyMode);
        EXPECT_EQ(f.R().opMode, c.opMode);
        EXPECT_EQ(f.band.frameType, kCodecFrameTypeKey);
        // Path 2 carries a procedure that the name lookup does not know, so it is checked for not
        // being null; path 3 must leave none behind.
        if (c.path == 2) { EXPECT_NE(f.R().copyProc, nullptr); }
        if (c.path == 3) { EXPECT_EQ(f.R().copyProc, nullptr); }
    }
}

TEST(RawBeginBand, AGreyDeviceMakesAnEightBitDestinationGrey) {
    // The grey world is made current before Begin, and it is separate from the destination, which
    // is an ordinary indexed 8-bit world. The expected depth of 40 and the 8G procedure therefore
    // come from the current device and not from the frame's own pixel map.
    PixelWorld grey(k8IndexedGrayPixelFormat, 4, 4, 4);
    CurrentWorld current(grey.world);
    Frame f(Spec(FourCC("raw "), 8, 8, 32), Pattern(8 * 8 * 4), k8IndexedPixelFormat, 8, 8, 1);
    ASSERT_EQ(f.Begin(), kErrNone);
    EXPECT_EQ(f.R().dstDepth, 40u);
    EXPECT_EQ(f.R().drawPath, 0);
    EXPECT_STREQ(ProcName(f.R()), "Copy32ARGB8G");
}

TEST(RawBeginBand, RefusalsStillMarkAKeyFrame) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the Frame
        // arrives as the argument.
        void (*set)(Frame&);
        VYStatus status;
    };
    // Static, so the lambdas can reach these two without a capture and the pointers stored in p
    // stay valid through BeginBand and EndBand. Each lambda clears its record first so that
    // nothing carries over.
    static ICMFrameTimeRecord time{};
    static PixMap mask{};
    // Each case spoils one property of a valid frame of 8 rows of 32 bytes. A buffer of 31 bytes
    // is one short of a row, and the answer depends on the source: with a data procedure it is a
    // parameter error, without one it is bad data. A rectangle with bottom 9 reaches past the 8
    // rows of the image.
    const Case cases[] = {
        {"a fallback frame that must be drawn on time",
         [](Frame& f) {
             time = ICMFrameTimeRecord{};
             f.p.frameTime = &time;
             f.data.resize(8 * 8);
             f.p.bufferSize = 8 * 8;
             StoreBES16(reinterpret_cast<uint8_t*>(*f.desc) + kIDDepth, 4);
         },
         kErrCodecCantWhen},
        {"a mask with its sides crossed",
         [](Frame& f) {
             mask = PixMap{};
             mask.bounds = Rect{0, 8, 8, 0};
             f.p.maskBits = &mask;
         },
         kErrCodecProgressAbort},
        {"a data buffer below one row",
         [](Frame& f) {
             f.p.dataProcRecord = {[](Ptr*, int32_t, RefConType) -> VYStatus { return kErrNone; }, 0};
             f.p.bufferSize = 31;
         },
         kErrParam},
        {"rows the data does not hold",
         [](Frame& f) {
             f.p.srcRect = Rect{0, 0, 8, 8}, f.p.bufferSize = 31;
         },
         kErrCodecBadData},
        {"a frame of no bytes, whatever its description claims",
         [](Frame& f) {
             StoreBE32(reinterpret_cast<uint8_t*>(*f.desc) + kIDDataSize, 8 * 8 * 4);
             f.p.bufferSize = 0;
         },
         kErrCodecBadData},
        {"a source rectangle outside the image",
         [](Frame& f) {
             f.p.srcRect = Rect{0, 0, 9, 8};
         },
         kErrParam},
        {"height 0", [](Frame& f) { StoreBES16(reinterpret_cast<uint8_t*>(*f.desc) + kIDHeight, 0); },
         kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new Frame, because the setters change the description and the data in
        // place.
        Frame f(Spec(FourCC("raw "), 8, 8, 32), Pattern(8 * 8 * 4), k32ARGBPixelFormat, 8, 8, 4);
        c.set(f);
        EXPECT_EQ(f.Begin(), c.status);
        // Checked after every refusal: Begin cleared frameType, so the key mark must have been set
        // before BeginBand returned its error.
        EXPECT_EQ(f.band.frameType, kCodecFrameTypeKey);
    }
}

// ---- Drawing -------------------------------------------------------------------------------------------

struct Progress {
    std::vector<Fixed> fractions;
    // -1 never equals a count, so by default the procedure does not stop the draw.
    int stopAt = -1;
    static VYStatus Proc(int16_t message, Fixed fraction, RefConType refCon) {
        auto* p = reinterpret_cast<Progress*>(refCon);
        // Only percentage updates are counted; other messages leave the list alone. The test below
        // compares the count so far, so a stopAt of 1 answers non-zero once the first update has
        // come in.
        if (message == kCodecProgressUpdatePercent) p->fractions.push_back(fraction);
        return static_cast<int>(p->fractions.size()) == p->stopAt ? 1 : 0;
    }
};

TEST(RawDrawBand, ATallSourceInChunksConsumesEveryRow) {
    // 100 rows onto 10 with a progress procedure: chunks of 8 rows, most of them drawing one row or none.
    Frame f(Spec(FourCC("raw "), 4, 100, 32), Pattern(4 * 4 * 100), k32ARGBPixelFormat, 4, 10, 4);
    // Ten source rows fall on each destination row, so a chunk of 8 can end before the next
    // destination row is due. This is where a wrong step between chunks would show.
    f.Map(Rect{0, 0, 100, 4}, Rect{0, 0, 10, 4});
    Progress progress;
    f.p.progressProcRecord = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
    ASSERT_EQ(f.Begin(), kErrNone);
    ASSERT_EQ(f.R().drawPath, 0);
    EXPECT_STREQ(ProcName(f.R()), "Copy32ARGB32ARGBScale");
    EXPECT_EQ(f.Draw(), kErrNone);
    // The data pointer must move past all 100 rows of 16 bytes, including rows that were skipped
    // by the scaling and drew nothing.
    EXPECT_EQ(f.band.codecData, f.p.data + 100 * 16);
    ASSERT_EQ(progress.fractions.size(), 13u);  // 12 chunks of 8 and one of 4
    EXPECT_EQ(progress.fractions.back(), 0x10000);
    // Each chunk's rows step on from where the chunk starts: the same picture as the band drawn whole.
    Frame whole(Spec(FourCC("raw "), 4, 100, 32), f.data, k32ARGBPixelFormat, 4, 10, 4);
    // This frame has the same mapping but no progress procedure, so it gives the undivided drawing
    // to compare with.
    whole.Map(Rect{0, 0, 100, 4}, Rect{0, 0, 10, 4});
    ASSERT_EQ(whole.Begin(), kErrNone);
    ASSERT_EQ(whole.Draw(), kErrNone);
    EXPECT_EQ(f.dst.bytes, whole.dst.bytes);
    for (int v = 0; v < 10; ++v)
        EXPECT_NE(f.dst.Row(v)[0], 0xEE) << "row " << v << " drawn";
}

TEST(RawDrawBand, WholeChunkedAndStreamedDrawingsAgree) {
    // 13 x 11 pixels of 4 bytes make 572 bytes. The odd height leaves a short last batch both in
    // chunks of 8 rows and in batches of two.
    const std::vector<uint8_t> source = Pattern(13 * 4 * 11, 7);
    std::vector<uint8_t> whole;
    {
        Frame f(Spec(FourCC("raw "), 13, 11, 32), source, k32ARGBPixelFormat, 13, 11, 4);
        ASSERT_EQ(f.Begin(), kErrNone);
        ASSERT_EQ(f.Draw(), kErrNone);
        whole = f.dst.bytes;
        EXPECT_EQ(f.band.codecData, f.p.data + source.size());
    }
    // Rows go to the destination as they are, alpha included.
    EXPECT_EQ(whole, source);
    {
        Progress progress;
        Frame f(Spec(FourCC("raw "), 13, 11, 32), source, k32ARGBPixelFormat, 13, 11, 4);
        f.p.progressProcRecord = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
        ASSERT_EQ(f.Begin(), kErrNone);
        ASSERT_EQ(f.Draw(), kErrNone);
        EXPECT_EQ(f.dst.bytes, whole) << "in chunks of 8 rows";
        // Eleven rows make one chunk of 8 and one of 3, with one report each.
        EXPECT_EQ(progress.fractions.size(), 2u);
    }
    {
        // A loader that hands out two rows at a time through a buffer of its own.
        struct Loader {
            const std::vector<uint8_t>* src;
            size_t at = 0;
            std::vector<uint8_t> buffer;
            int calls = 0;
            // Every call overwrites the buffer with the next batch, so the codec must be done with
            // the previous rows before it asks for more. A request that is negative or runs past
            // the source fails, which would end the draw with an error.
            static VYStatus Proc(Ptr* dataP, int32_t bytes, RefConType refCon) {
                auto* l = reinterpret_cast<Loader*>(refCon);
                ++l->calls;
                if (bytes < 0 || l->at + static_cast<size_t>(bytes) > l->src->size()) return 1;
                l->buffer.assign(l->src->begin() + static_cast<ptrdiff_t>(l->at),
                                 l->src->begin() + static_cast<ptrdiff_t>(l->at) + bytes);
                l->at += static_cast<size_t>(bytes);
                *dataP = reinterpret_cast<Ptr>(l->buffer.data());
                return kErrNone;
            }
        } loader{&source, 0, {}};
        Frame f(Spec(FourCC("raw "), 13, 11, 32), source, k32ARGBPixelFormat, 13, 11, 4);
        f.p.dataProcRecord = {Loader::Proc, reinterpret_cast<RefConType>(&loader)};
        // The buffer size of 104 bytes, two rows, sets how much is asked for at a time.
        f.p.bufferSize = 2 * 13 * 4;
        ASSERT_EQ(f.Begin(), kErrNone);
        ASSERT_EQ(f.Draw(), kErrNone);
        EXPECT_EQ(f.dst.bytes, whole) << "streamed";
        // Five batches of two rows and one of a single row make six calls. The position then
        // equals the source size because the last request is cut to the row that remains; a full
        // one would have been refused by the loader.
        EXPECT_EQ(loader.calls, 6);
        EXPECT_EQ(loader.at, source.size());
    }
}

TEST(RawDrawBand, ADataBufferBelowTheFrameDrawsTheRowsItHolds) {
    const std::vector<uint8_t> source = Pattern(6 * 4 * 8, 3);
    Frame f(Spec(FourCC("raw "), 6, 8, 32), source, k32ARGBPixelFormat, 6, 8, 4);
    // 72 bytes are three of the eight rows. With no data procedure to fetch more, Draw still
    // reports success and rows 3 to 7 keep their fill.
    f.p.bufferSize = 3 * 6 * 4;
    ASSERT_EQ(f.Begin(), kErrNone);
    ASSERT_EQ(f.Draw(), kErrNone);
    EXPECT_EQ(std::vector<uint8_t>(f.dst.bytes.begin(), f.dst.bytes.begin() + 72),
              std::vector<uint8_t>(source.begin(), source.begin() + 72));
    EXPECT_EQ(f.dst.Row(3)[0], 0xEE);
    EXPECT_EQ(f.dst.Row(7)[23], 0xEE);
}

TEST(RawDrawBand, AProgressProcedureThatAnswersNonZeroStopsTheDraw) {
    Progress progress;
    // The procedure answers non-zero at its first update, which comes after 8 of the 20 rows.
    progress.stopAt = 1;
    Frame f(Spec(FourCC("raw "), 4, 20, 32), Pattern(4 * 4 * 20), k32ARGBPixelFormat, 4, 20, 4);
    f.p.progressProcRecord = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
    ASSERT_EQ(f.Begin(), kErrNone);
    EXPECT_EQ(f.Draw(), kErrCodecProgressAbort);
    // Row 7 is the last of the first chunk and row 8 the first of the next. The check needs a
    // source whose byte at this place is not 0xEE, so take care when changing the pattern or its
    // seed.
    EXPECT_NE(f.dst.Row(7)[0], 0xEE) << "the first chunk stays drawn";
    EXPECT_EQ(f.dst.Row(8)[0], 0xEE);
}

TEST(RawDrawBand, PaddedTwentyFourBitRowsThroughCopyBits) {
    // '24BG' draws through CopyBits, each row srcRowBytes after the one before.
    const int w = 5, h = 3, row = 16;
    // Five pixels take 15 bytes, so each row ends in one byte of 0x77. If rows were stepped by 15,
    // the second would begin with that filler and its colours would be wrong.
    std::vector<uint8_t> source(static_cast<size_t>(row * h), 0x77);
    for (int v = 0; v < h; ++v)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = source.data() + v * row + 3 * x;
            // The ranges do not overlap (blue 0 to 40, green 100 to 102, red 200 to 206), so
            // exchanged channels cannot pass, and the values change with x and y to reveal shifted
            // pixels or rows.
            p[0] = static_cast<uint8_t>(10 * x);       // blue
            p[1] = static_cast<uint8_t>(100 + v);      // green
            p[2] = static_cast<uint8_t>(200 + x + v);  // red
        }
    Frame f(Spec(FourCC("24BG"), w, h, 24, row * h), source, k32ARGBPixelFormat, w, h, 4);
    // The instance opened by the Frame is for 'raw ', so it is replaced before Begin by one for
    // the subtype under test.
    CloseComponent(f.raw.ci);
    f.raw.ci = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("24BG"));
    ASSERT_EQ(f.Begin(), kErrNone);
    ASSERT_EQ(f.R().drawPath, 3);
    ASSERT_EQ(f.Draw(), kErrNone);
    for (int v = 0; v < h; ++v)
        for (int x = 0; x < w; ++x) {
            // The destination is ARGB, so the source's blue, green, red order comes out reversed
            // behind an alpha byte of 0xFF that the source does not have.
            const uint8_t* d = f.dst.Row(v) + 4 * x;
            EXPECT_EQ(d[0], 0xFF);
            EXPECT_EQ(d[1], 200 + x + v);
            EXPECT_EQ(d[2], 100 + v);
            EXPECT_EQ(d[3], 10 * x);
        }
}

TEST(RawDrawBand, FewerThanEightBitsIntoAnOffscreenBufferAreOpaque) {
    // 2-bit pixels drawn through CopyBits into 32 bits whose alpha was 0.
    Frame f(Spec(FourCC("raw "), 16, 4, 2), Pattern(4 * 4, 9), k32ARGBPixelFormat, 16, 4, 4);
    // The fill of 0xEE is replaced by zero, so an alpha of 0xFF can only come from the drawing.
    std::memset(f.dst.bytes.data(), 0, f.dst.bytes.size());
    ASSERT_EQ(f.Begin(), kErrNone);
    ASSERT_EQ(f.R().drawPath, 3);
    ASSERT_EQ(f.Draw(), kErrNone);
    for (int v = 0; v < 4; ++v)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(f.dst.Row(v)[4 * x], 0xFF);
}

}  // namespace

namespace {

// ---- The projective path's matrix ------------------------------------------------------------------

TEST(LightningMatrix, PixelAreasMapOntoPixelAreas) {
    // Takes the nine entries row by row. The loops read exactly nine values without checking the
    // list, so a shorter list must not be passed.
    auto matrix = [](std::initializer_list<Fixed> v) {
        MatrixRecord m{};
        auto it = v.begin();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.matrix[r][c] = *it++;
        return m;
    };
    // The first two columns are 16.16 but the third is 2.30, so 1.0 is 0x10000 in one and
    // 0x40000000 in the other.
    constexpr Fixed k1 = 0x10000, kW1 = 0x40000000;
    struct Case {
        const char* what;
        MatrixRecord m;
        int32_t srcW, srcH, dstW, dstH;
        float want[9];
    };
    // Offsets shrink by one because whole pixels are mapped and not edges: the mirror of 8 columns
    // has an offset of 8 on input and 7 on output, which takes pixel 0 to 7 and pixel 7 to 0. In
    // the scaled case pixel 7 lands on 7 * 15 / 7 = 15, the last one. The projective corner entry
    // is 1 + (1/64 + 2/64) / 2 = 1.0234375.
    const Case cases[] = {
        {"identity with equal rectangles",
         matrix({k1, 0, 0, 0, k1, 0, 0, 0, kW1}),
         8,
         6,
         8,
         6,
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"horizontal mirror",
         matrix({-k1, 0, 0, 0, k1, 0, 8 * k1, 0, kW1}),
         8,
         6,
         8,
         6,
         {-1, 0, 0, 0, 1, 0, 7, 0, 1}},
        {"180 degrees",
         matrix({-k1, 0, 0, 0, -k1, 0, 8 * k1, 6 * k1, kW1}),
         8,
         6,
         8,
         6,
         {-1, 0, 0, 0, -1, 0, 7, 5, 1}},
        // 90 degrees through the general case: k1 = -1, k2 = 0 move the destination by one pixel.
        {"90 degrees",
         matrix({0, k1, 0, -k1, 0, 0, 6 * k1, 0, kW1}),
         8,
         6,
         6,
         8,
         {0, 1, 0, -1, 0, 0, 5, 0, 1}},
        // Twice the size: 8 pixels onto 16 edge to edge, (16 - 1) / (8 - 1).
        {"scale by two",
         matrix({2 * k1, 0, 0, 0, 2 * k1, 0, 0, 0, kW1}),
         8,
         8,
         16,
         16,
         {15.0f / 7, 0, 0, 0, 15.0f / 7, 0, 0, 0, 1}},
        // A perspective entry: k1 = k2 = 0, and M[2][2] grows by half the two perspective entries.
        {"projective",
         matrix({k1, 0, kW1 / 64, 0, k1, kW1 / 32, 0, 0, kW1}),
         8,
         8,
         8,
         8,
         {1, 0, 1.0f / 64, 0, 1, 1.0f / 32, 0, 0, 1 + (1.0f / 64 + 1.0f / 32) / 2}},
    };
    for (const Case& c : cases) {
        float out[9];
        ASSERT_TRUE(raw::LightningMatrix(c.m, c.srcW, c.srcH, c.dstW, c.dstH, out)) << c.what;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-6) << c.what << " entry " << i;
    }
    // A first row without a linear part draws nothing (there is no rotation to take out).
    float out[9];
    EXPECT_FALSE(raw::LightningMatrix(matrix({0, 0, 0, k1, k1, 0, 0, 0, kW1}), 8, 8, 8, 8, out));
}

}  // namespace

namespace {

// ---- The projective path against ffmpeg ----------------------------------------------------------------

std::vector<uint8_t> TransformFixture(const std::string& name) {
    return ReadBinaryFile(VISTREL_TEST_DATA "/codecs/raw/transform/" + name);
}

TEST(RawProjectivePath, QuarterTurnsAndMirrorsEqualFfmpegs) {
    const std::vector<uint8_t> source = TransformFixture("src_61x37.argb");
    // Stops at once if the fixture is absent or has another size, before BeginBand is given a
    // buffer that does not match the description.
    ASSERT_EQ(source.size(), 61u * 37 * 4);
    constexpr Fixed k1 = 0x10000;
    struct Case {
        const char* fixture;
        int16_t w, h;
        MatrixRecord m;
        bool projective;  // drawn by the projective path (the mirrors may take a copy procedure)
    };
    // The offset brings the turned picture back to positive coordinates. In the clockwise turn x
    // becomes y and y becomes 37 - y along x, so the top row ends up as the right column. The
    // transposing case needs no offset, as no axis changes direction.
    const Case cases[] = {
        {"clock_37x61.argb", 37, 61, {{{0, k1, 0}, {-k1, 0, 0}, {37 * k1, 0, 0x40000000}}}, true},
        {"cclock_37x61.argb", 37, 61, {{{0, -k1, 0}, {k1, 0, 0}, {0, 61 * k1, 0x40000000}}}, true},
        {"cclock_flip_37x61.argb", 37, 61, {{{0, k1, 0}, {k1, 0, 0}, {0, 0, 0x40000000}}}, true},
        {"hflip_61x37.argb", 61, 37, {{{-k1, 0, 0}, {0, k1, 0}, {61 * k1, 0, 0x40000000}}}, false},
        {"vflip_61x37.argb", 61, 37, {{{k1, 0, 0}, {0, -k1, 0}, {0, 37 * k1, 0x40000000}}}, false},
        {"halfturn_61x37.argb", 61, 37, {{{-k1, 0, 0}, {0, -k1, 0}, {61 * k1, 37 * k1, 0x40000000}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Frame f(Spec(FourCC("raw "), 61, 37, 32), source, k32ARGBPixelFormat, c.w, c.h, 4);
        f.matrix = c.m;
        // The Frame was built with an identity, so the type must be worked out again once the
        // matrix is replaced.
        f.p.matrixType = static_cast<SInt8>(GetMatrixType(&f.matrix));
        f.p.dstRect = Rect{0, 0, c.h, c.w};
        ASSERT_EQ(f.Begin(), kErrNone);
        if (c.projective) { EXPECT_EQ(f.R().drawPath, 1); }
        ASSERT_EQ(f.Draw(), kErrNone);
        // The match is exact to the byte. Comparing inside EXPECT_TRUE keeps a failure from
        // printing thousands of bytes and reports the path taken instead.
        EXPECT_TRUE(f.dst.bytes == TransformFixture(c.fixture)) << "path " << f.R().drawPath;
    }
}

TEST(RawProjectivePath, ATurnThroughTheImageCompressionManagerEqualsFfmpegs) {
    // The same quarter turn asked of DecompressImage's matrix form: the codec offers the transform.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> source = TransformFixture("src_61x37.argb");
    DescriptionSpec spec = Spec(FourCC("raw "), 61, 37, 32, static_cast<int32_t>(source.size()));
    Handle desc = HandleOf(DescriptionBytes(spec));
    PixelWorld dst(k32ARGBPixelFormat, 37, 61, 37 * 4);
    constexpr Fixed k1 = 0x10000;
    const MatrixRecord m{{{0, k1, 0}, {-k1, 0, 0}, {37 * k1, 0, 0x40000000}}};
    // No Frame is used here: the manager finds the codec and sets up the band itself. The result
    // is held against the same fixture as the direct call, so both routes must give identical
    // bytes.
    ASSERT_EQ(FDecompressImage(reinterpret_cast<Ptr>(source.data()), desc, dst.pm(), nullptr, &m,
                               kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, AnyCodec(),
                               static_cast<int32_t>(source.size()), nullptr, nullptr),
              kErrNone);
    EXPECT_TRUE(dst.bytes == TransformFixture("clock_37x61.argb"));
    DisposeHandle(desc);
}

}  // namespace

namespace {

// ---- The component's shell and Preflight ---------------------------------------------------------------

TEST(RawCodecComponent, SelectorTableVersionAndCodecInformation) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (OSType type : {kImageDecompressorComponentType, kImageCompressorComponentType}) {
        // Every subtype is opened as decompressor and as compressor, and the globals must record
        // the pair it was opened with.
        for (OSType sub : {FourCC("raw "), FourCC("24BG"), FourCC("BGRA"), FourCC("RGBA"), FourCC("ABGR")}) {
            ComponentInstance ci = OpenDefaultComponent(type, sub);
            ASSERT_NE(ci, nullptr);
            EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(raw::kRawCodecVersion));
            auto* g = static_cast<raw::RAW_CDGlobals*>(GetComponentInstanceStorage(ci));
            EXPECT_EQ(g->componentType, type);
            EXPECT_EQ(g->componentSubType, sub);
            CloseComponent(ci);
        }
    }
    ComponentInstance ci = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("raw "));
    ASSERT_NE(ci, nullptr);
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    };
    // The table holds both sides of the gaps, for example 0xA answered and 0xB not, so adding or
    // removing a routine in the codec means changing it here as well.
    const Case cases[] = {
        {-1, 1},  {-2, 1},  {-3, 1},   {-4, 1},   {-5, 0},   {-7, 0},    {-15, 0},
        {0x0, 1}, {0x4, 1}, {0x5, 1},  {0x6, 1},  {0x7, 1},  {0xA, 1},   {0xB, 0},
        {0xD, 0}, {0xE, 1}, {0x19, 1}, {0x1A, 0}, {0x42, 0}, {0x200, 1}, {0x206, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponentCanDo(ci, c.selector), c.canDo) << c.selector;
    // A call the codec does not implement must come back as an error code even though the instance
    // is open and valid.
    EXPECT_EQ(ImageCodecGetSettings(ci, nullptr), kErrBadComponentSelector);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
    EXPECT_EQ(CodecInfoVendor(info), kVistrelManufacturer);
    // The type name is a Pascal string: its first byte is the length and the text starts at the
    // second.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(CodecInfoTypeName(info)) + 1, CodecInfoTypeName(info)[0]),
        "Raw");
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, nullptr), kErrParam);
    EXPECT_EQ(ImageCodecBusy(ci, 0), 0);
    CloseComponent(ci);
}

TEST(RawPreflight, CapabilitiesByMatrixFormatAndMode) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // The flags expected for an identity matrix. The cases below are written as changes to this
    // value, so each shows only the bits that its matrix, depth or mode affects.
    constexpr int32_t kBase = 0x2203AA13;
    constexpr Fixed k1 = 0x10000;
    const MatrixRecord identity{{{k1, 0, 0}, {0, k1, 0}, {0, 0, 0x40000000}}};
    // The offset of 8 belongs to the 8 x 8 image described in the loop, as in the mirror below.
    const MatrixRecord turn{{{0, k1, 0}, {-k1, 0, 0}, {8 * k1, 0, 0x40000000}}};
    const MatrixRecord mirror{{{-k1, 0, 0}, {0, k1, 0}, {8 * k1, 0, 0x40000000}}};
    struct Case {
        const char* what;
        OSType codec;
        int16_t depth;
        OSType dst;
        const MatrixRecord* m;
        int16_t mode;
        int32_t flags;
        int16_t wanted;
    };
    // Every turn or mirror clears 0x02000000, and those the codec draws itself also set 0x8. For
    // 32 bits that makes 0x2203AA13 into 0x2003AA1B. A turn in an arithmetic mode loses 0x10 as
    // well, and one of 4-bit pixels loses 0x1 and does not gain 0x8.
    const Case cases[] = {
        {"identity", FourCC("raw "), 32, 32, &identity, 0, kBase, 32},
        {"a quarter turn", FourCC("raw "), 32, 32, &turn, 0, (kBase | 0x8) & ~0x02000000, 32},
        {"a mirror", FourCC("raw "), 24, 16, &mirror, 0, (kBase | 0x8) & ~0x02000000, 16},
        {"a turn of 4-bit pixels", FourCC("raw "), 4, 32, &turn, 0, kBase & ~0x02000000 & ~0x1, 32},
        {"24 bits into 4", FourCC("raw "), 24, 4, &identity, 0, kBase, 16},
        {"24 bits into 8", FourCC("raw "), 24, 8, &identity, 0, kBase, 8},
        {"a turn in an arithmetic mode", FourCC("raw "), 32, 32, &turn, 33,
         ((kBase | 0x8) & ~0x02000000 & ~0x10), 32},
        {"a turn in transparent mode", FourCC("raw "), 32, 32, &turn, 36, (kBase | 0x8) & ~0x02000000, 32},
        {"a dithered turn", FourCC("raw "), 24, 32, &turn, 0x40, (kBase | 0x8) & ~0x02000000, 32},
        // Formats the engine does not draw, and direct colour into indexed colours, leave the turn to the
        // host.
        {"a turn of a four-char format", FourCC("BGRA"), 32, 32, &turn, 0, kBase & ~0x02000000, 32},
        {"a turn of 24 bits into indexed colours", FourCC("raw "), 24, 8, &turn, 0, kBase & ~0x02000000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance ci = OpenDefaultComponent(kImageDecompressorComponentType, c.codec);
        ASSERT_NE(ci, nullptr);
        Handle desc = HandleOf(DescriptionBytes(Spec(c.codec, 8, 8, c.depth)));
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelFormat = c.dst;
        // The formats in the table are plain depths, so the same number can serve as the pixel
        // size; a four-char destination would need a size of its own.
        p.dstPixMap.pixelSize = static_cast<int16_t>(c.dst);
        MatrixRecord m = *c.m;
        p.matrix = &m;
        p.matrixType = static_cast<SInt8>(GetMatrixType(&m));
        p.transferMode = c.mode;
        // Preflight succeeds even for a turn the codec will not draw; that answer is given through
        // the flags alone.
        EXPECT_EQ(ImageCodecPreflight(ci, &p), kErrNone);
        EXPECT_EQ(caps.flags, c.flags) << std::hex << caps.flags;
        EXPECT_EQ(caps.wantedPixelSize, c.wanted);
        EXPECT_EQ(caps.bandInc, 1);
        DisposeHandle(desc);
        CloseComponent(ci);
    }
}

}  // namespace
