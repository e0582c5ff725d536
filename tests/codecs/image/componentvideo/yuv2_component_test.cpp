// The component video codec through its component: the shared record on the component's reference
// constant, Preflight's answers in both modes, the bands, field combining, image buffers, the small
// selectors, and the compressor's bands, flushes and sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/componentvideo/yuv2_codec.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace yuv2;

// Builds a new description handle that the caller owns and must dispose. EXPECT is used because a
// function that returns a value cannot use ASSERT; if creation fails, the test is marked failed
// and whatever d holds is still returned. Sizes are narrowed to 16 bits, so 32767 is the largest
// usable width or height.
ImageDescriptionHandle Description(int width, int height, int depth = 24, OSType type = kComponentVideoCodecType) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

// Keeps one open codec instance for the length of a scope. The constructor can only use EXPECT, so
// ci may still be null after a failed open; tests that depend on it check, and the destructor
// skips the close.
struct Instance {
    ComponentInstance ci = nullptr;
    explicit Instance(OSType type = kImageDecompressorComponentType) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(type, kComponentVideoCodecType, &ci), kErrNone);
    }
    ~Instance() {
        if (ci) CloseComponent(ci);
    }
    // The codec's private globals, read straight from the instance storage, so that tests can look
    // at state the selectors don't report. The pointer must not be used after the instance closes.
    YUVU_CDGlobals* g() const { return static_cast<YUVU_CDGlobals*>(GetComponentInstanceStorage(ci)); }
};

TEST(ComponentVideoComponent, OpensBothWaysAndAnswersItsSmallSelectors) {
    Instance d, c(kImageCompressorComponentType);
    ASSERT_NE(d.ci, nullptr);
    ASSERT_NE(c.ci, nullptr);
    EXPECT_EQ(d.g()->componentType, kImageDecompressorComponentType);
    EXPECT_EQ(c.g()->componentType, kImageCompressorComponentType);
    // The version comes back through the component call's status type, hence the cast on the
    // expected value.
    EXPECT_EQ(CallComponentVersion(d.ci), static_cast<VYStatus>(kComponentVideoVersion));
    EXPECT_EQ(d.g()->gamma, kFixedOne);
    // Its own subtype is a 16-bit format, as the registry had it.
    EXPECT_EQ(VYGetPixelSize(kComponentVideoCodecType), 16);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
    EXPECT_EQ(LoadBE32(info.bytes + kCodecInfoVendor), kVistrelManufacturer);
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, nullptr), kErrParam);
    // Similarity and trimming are not offered; CanDo then answers what the base says.
    EXPECT_EQ(ImageCodecGetSimilarity(d.ci, nullptr, nullptr, nullptr, nullptr, nullptr), kErrBadComponentSelector);
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType, &base), kErrNone);
    // The answer is compared with that of an open base codec instead of a fixed value, so the test
    // holds whatever the base says for these two selectors.
    for (SInt16 selector : {SInt16{0x9}, SInt16{0xA}})
        EXPECT_EQ(CallComponentCanDo(d.ci, selector), CallComponentCanDo(base, selector)) << selector;
    CloseComponent(base);
    EXPECT_EQ(CallComponentCanDo(d.ci, 0x15), 1);
    Fixed gamma = 0;
    int32_t match = 0;
    // 0x1999 is about 0.1 in 16.16 fixed point, yet the stored gamma is 0x4000, which is 0.25. The
    // request still reports a match, so a caller cannot tell from match that its level was
    // altered.
    EXPECT_EQ(ImageCodecRequestGammaLevel(d.ci, 0x1999, kFixedOne, &match), kErrNone);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(d.g()->gamma, 0x4000);
    EXPECT_EQ(ImageCodecGetSourceDataGammaLevel(d.ci, &gamma), kErrNone);
    EXPECT_EQ(gamma, 0);
}

TEST(ComponentVideoComponent, SharedEntriesAreCountedAndAThirdOfTwentySixFindsNoRoom) {
    // A zeroed record made by hand stands apart from the component's own, so the counts below
    // start from nothing and no open instance can disturb them.
    auto* shared = static_cast<YUVU_SharedTables*>(static_cast<void*>(NewPtrClear(sizeof(YUVU_SharedTables))));
    YUVU_SharedHandle* a = YUVU_LockSharedHandle(shared, kKindLumaCurve, 256);
    // The same kind and size give back the same entry with its count raised, so each lock needs
    // its own release. The table is freed only when the count falls from 2 through 1 to 0.
    YUVU_SharedHandle* b = YUVU_LockSharedHandle(shared, kKindLumaCurve, 256);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    YUVU_ReleaseSharedHandle(a);
    EXPECT_NE(a->handle, nullptr);
    YUVU_ReleaseSharedHandle(b);
    EXPECT_EQ(a->handle, nullptr);
    EXPECT_EQ(a->kind, kKindLumaCurve);  // the keys stay
    // Twenty-five distinct tables referenced: a twenty-sixth finds no entry; one let go makes room.
    std::vector<YUVU_SharedHandle*> held;
    // Sizes 100 to 124 make every key distinct, so no two locks can share an entry. The entry left
    // over from size 256 has no references, and must be taken over for all twenty-five to fit.
    for (int i = 0; i < kSharedEntryCount; ++i) {
        held.push_back(YUVU_LockSharedHandle(shared, kKindLumaCurve, 100 + i));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    EXPECT_EQ(YUVU_LockSharedHandle(shared, kKindLumaCurve, 999), nullptr);
    // Entry 7 is the only one without references, so the new key has to land there even though its
    // kind and size both differ from the old ones.
    YUVU_ReleaseSharedHandle(held[7]);
    YUVU_SharedHandle* reused = YUVU_LockSharedHandle(shared, kKindGreyCurve, 256);
    EXPECT_EQ(reused, held[7]);
    // The pointer is the same one, but storing it records that the entry is held again; the loop
    // below then releases each entry exactly once.
    held[7] = reused;
    for (YUVU_SharedHandle* e : held) YUVU_ReleaseSharedHandle(e);
    DisposePtr(reinterpret_cast<Ptr>(shared));
}

TEST(ComponentVideoComponent, TheRecordOutlivesTheLastCloseAndAPurgedTableIsRebuilt) {
    RefConType record = 0;
    Handle rowTable = nullptr;
    {
        // The inner scope closes this instance before the next one opens, which makes it the last
        // close. The record and the table handle are copied out first, because g() is gone
        // afterwards.
        Instance d;
        record = GetComponentRefcon(d.ci);
        ASSERT_NE(record, 0u);
        EnsureRowDecodeTable(d.g()->shared);
        rowTable = d.g()->shared->rowDecodeTable;
        ASSERT_NE(rowTable, nullptr);
    }
    // Built once, so the last close kept the record and made its tables purgeable.
    Instance again;
    EXPECT_EQ(GetComponentRefcon(again.ci), record);
    EXPECT_EQ(again.g()->shared->rowDecodeTable, rowTable);
    // Opening an instance does not by itself pin the table: it is still purgeable here, and
    // EnsureRowDecodeTable is what clears the bit. Code that reads the table must therefore call
    // that first, each time an instance starts to use it.
    EXPECT_NE(HGetState(rowTable) & kHandlePurgeableBit, 0);
    EmptyHandle(rowTable);  // what memory pressure does to a purgeable block
    EnsureRowDecodeTable(again.g()->shared);
    // An emptied handle stays non-null while its master pointer becomes null, so a test of the
    // handle alone would miss a purged table. Both levels are checked here for that reason.
    ASSERT_NE(again.g()->shared->rowDecodeTable, nullptr);
    ASSERT_NE(*again.g()->shared->rowDecodeTable, nullptr);
    EXPECT_EQ(HGetState(again.g()->shared->rowDecodeTable) & kHandlePurgeableBit, 0);
}

// An open decompressor with parameters for an unscaled draw of the full image. The parameters
// point at this object's own caps, matrix and pixels, so a copied or moved Decoder would still
// refer to the first one.
struct Decoder : Instance {
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    MatrixRecord matrix{};
    std::vector<uint8_t> pixels;
    CTabHandle greys = nullptr;
    Decoder(int width, int height, int pixelSize = 32) {
        p.imageDescription = Description(width, height);
        p.capabilities = &caps;
        p.srcRect = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        p.dstRect = p.srcRect;
        p.dstPixMap.bounds = p.srcRect;
        p.dstPixMap.pixelSize = static_cast<int16_t>(pixelSize);
        // Four bytes a pixel whatever the pixel size, so the buffer is large enough for each depth
        // the tests ask for. A test that draws at a smaller depth sets rowBytes itself.
        p.dstPixMap.rowBytes = width * 4;
        pixels.assign(static_cast<size_t>(width * 4 * height), 0);
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.accuracy = 0x200;
        matrix.matrix[0][0] = matrix.matrix[1][1] = matrix.matrix[2][2] = kFixedOne;
        p.matrix = &matrix;
    }
    // Runs before the Instance destructor, so the description goes while the component is still
    // open. A test that swaps the description must dispose the old one, since only the current one
    // is released here.
    ~Decoder() {
        DisposeHandle(reinterpret_cast<Handle>(p.imageDescription));
        DisposeHandle(reinterpret_cast<Handle>(greys));
    }
    // Attaches a colour table in which only the seed is set; Preflight's choice of depth can then
    // be tested by seed alone. Call it once per Decoder, as a second call would drop the first
    // handle without disposing it.
    void Seed(int32_t seed) {
        greys = reinterpret_cast<CTabHandle>(NewHandleClear(sizeof(ColorTable)));
        (*greys)->ctSeed = seed;
        p.dstPixMap.pmTable = greys;
    }
};

// Loads nothing. Its presence in the data procedure record is what turns Preflight from whole
// frames to single rows.
VYStatus Loader(Ptr*, int32_t, RefConType) {
    return kErrNone;
}

TEST(ComponentVideoComponent, PreflightInFrameMode) {
    {
        // A unit matrix steps by exactly 1.0 from whole pixels; a scale of 2.0 takes the Part of the width.
        Decoder d(100, 10);
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.g()->xStep, kFixedOne);
        EXPECT_EQ(d.g()->xStart, 0);
        EXPECT_EQ(d.caps.flags & 0xE00, 0xE00);
        // In frame mode the smallest band is the full height of 10, so the image arrives in one
        // piece; with a data procedure it is 1.
        EXPECT_EQ(d.caps.bandMin, 10);
        EXPECT_EQ(d.caps.wantedPixelSize, 32);
        d.matrix.matrix[0][0] = 2 * kFixedOne;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        // 0x628000 is 98.5 and 0x640000 is 100, so the step is 0.985 / 2, about 0.4925 source
        // pixels per output pixel. The start, 0x7000, is 0.4375. Two hundred output pixels would
        // end near 98.45, inside the 100-pixel row.
        EXPECT_EQ(d.g()->xStep, FixDiv(FixDiv(0x628000, 0x640000), 2 * kFixedOne));
        EXPECT_EQ(d.g()->xStart, 0x7000);
        EXPECT_NE(d.caps.flags & kCodecCanScale, 0);
    }
    {
        // Mirrored: from the right edge less one unit, stepping back; flag 0x8 for an affine matrix.
        Decoder d(8, 4);
        d.matrix.matrix[0][0] = -kFixedOne;
        d.p.matrixType = 3;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        // One unit below 8.0 has the whole part 7, the last source pixel. Stepping by -1.0 then
        // visits 7, 6 and so on down to 0, whereas a start at exactly 8.0 would read one pixel
        // past the row.
        EXPECT_EQ(d.g()->xStart, (8 << 16) - 1);
        EXPECT_EQ(d.g()->xStep, -kFixedOne);
        EXPECT_NE(d.caps.flags & 0x8, 0);
    }
    {
        // A non-rectangular mask: the whole destination rectangle, without the mask flags.
        Decoder d(8, 4);
        RgnHandle a = NewRgn(), b = NewRgn(), both = NewRgn();
        SetRectRgn(a, 0, 0, 4, 2);
        SetRectRgn(b, 4, 2, 8, 4);
        UnionRgn(a, b, both);
        d.p.maskRegion = both;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.caps.flags & 0x180, 0);
        EXPECT_EQ(d.g()->width, 8);
        // A rectangular mask is handled by clipping: left 2 and top 1 become the clip origin, and
        // 6 - 2 and 3 - 1 give a width of 4 and 2 rows.
        SetRectRgn(a, 2, 1, 6, 3);
        d.p.maskRegion = a;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.caps.flags & 0x180, 0x180);
        EXPECT_EQ(d.g()->clipLeft, 2);
        EXPECT_EQ(d.g()->clipTop, 1);
        EXPECT_EQ(d.g()->width, 4);
        EXPECT_EQ(d.g()->rows, 2);
        DisposeRgn(a);
        DisposeRgn(b);
        DisposeRgn(both);
    }
    {
        Decoder d(8, 4);
        // The codec accepts the 24-bit description used elsewhere but not a 32-bit one. The old
        // handle is disposed first; the Decoder's destructor takes care of the replacement.
        DisposeHandle(reinterpret_cast<Handle>(d.p.imageDescription));
        d.p.imageDescription = Description(8, 4, 32);
        EXPECT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrCodecNothingToBlit);
    }
}

// Each case gives the depth wanted in frame mode and then in row mode. Pixel size alone does not
// decide it: an 8-bit destination with seed 8 keeps 8 only with transfer mode 64 and accuracy
// 0x200. Raising the accuracy to 0x300, or using mode 0, gives 16 for frames and 32 for rows.
TEST(ComponentVideoComponent, OutputDepthsForPalettesInBothModes) {
    struct Case {
        int pixelSize;
        int32_t seed;
        int16_t accuracy, mode;
        int frame, row;
    } cases[] = {
        {8, 40, 0x200, 0, 40, 40}, {8, 34, 0x200, 0, 40, 32}, {8, 36, 0x200, 0, 40, 32},
        {8, 8, 0x200, 64, 8, 8},   {8, 8, 0x300, 64, 16, 32}, {8, 8, 0x200, 0, 16, 32},
        {1, 8, 0x200, 0, 40, 32},  {4, 36, 0x200, 0, 40, 32}, {4, 8, 0x200, 0, 16, 32},
        {16, 8, 0x200, 0, 16, 32}, {24, 8, 0x200, 0, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelSize) + " seed " + std::to_string(c.seed));
        Decoder d(8, 4, c.pixelSize);
        d.Seed(c.seed);
        d.p.accuracy = c.accuracy;
        d.p.transferMode = c.mode;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.caps.wantedPixelSize, c.frame);
        // The same parameters go through Preflight twice, and only the data procedure differs, so
        // any change in the wanted depth comes from the mode.
        d.p.dataProcRecord.dataProc = Loader;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.caps.wantedPixelSize, c.row);
        EXPECT_EQ(d.caps.bandMin, 1);
    }
}

TEST(ComponentVideoComponent, BandsRoundTheWidthUpAndRowModeWithoutProceduresDrawsNothing) {
    Decoder d(5, 2);
    d.p.dataProcRecord.dataProc = Loader;
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    EXPECT_EQ(d.caps.extendWidth, 1);
    std::vector<uint8_t> frame(24, 0x80);
    // BeginBand fills this record through band.frameStorage and DrawBand is handed the same band,
    // so it has to live until the draw is done.
    YUVU_DecompressRecord rec{};
    BaseCodecBandRecord band{};
    band.frameStorage = &rec;
    band.codecData = reinterpret_cast<Ptr>(frame.data());
    band.baseAddr = d.p.dstPixMap.baseAddr;
    band.rowBytes = d.p.dstPixMap.rowBytes;
    d.p.stopLine = 2;
    d.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionFirstFrame;
    ASSERT_EQ(ImageCodecBeginBand(d.ci, &d.p, &band, 0), kErrNone);
    // Two pixels share one four-byte group, so width 5 is carried as 6 and a row takes 6 * 2 = 12
    // bytes. The two rows account for the 24 bytes of the frame above.
    EXPECT_EQ(rec.width, 6);
    EXPECT_EQ(rec.sourceBytesPerRow, 12);
    EXPECT_EQ(band.frameType, kCodecFrameTypeKey);
    // The test puts no procedure in the band record. The draw still reports success, and the
    // destination keeps the zeros it started with.
    EXPECT_EQ(ImageCodecDrawBand(d.ci, &band), kErrNone);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), 0));
    // Rows into a 16-bit destination have no row decoder.
    d.p.dstPixMap.pixelSize = 16;
    EXPECT_EQ(ImageCodecBeginBand(d.ci, &d.p, &band, 0), kErrCodecUnsupportedSampling);
}

TEST(ComponentVideoComponent, AFrameShorterThanItsRowsIsRefused) {
    Decoder d(8, 4);
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    // Eight pixels at two bytes make a row of 16, so four rows need 64 bytes and this frame has
    // 63. BeginBand must refuse it before any row is read.
    std::vector<uint8_t> frame(4 * 16 - 1, 0);
    for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 0x80;  // mid grey, no colour
    YUVU_DecompressRecord rec{};
    BaseCodecBandRecord band{};
    band.frameStorage = &rec;
    band.codecData = reinterpret_cast<Ptr>(frame.data());
    d.p.data = band.codecData;
    d.p.bufferSize = static_cast<int32_t>(frame.size());
    d.p.stopLine = 4;
    d.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionFirstFrame;
    EXPECT_EQ(ImageCodecBeginBand(d.ci, &d.p, &band, 0), kErrCodecBadData);
    frame.push_back(0);
    // push_back may move the vector's storage, so both data pointers have to be taken again along
    // with the new size.
    band.codecData = d.p.data = reinterpret_cast<Ptr>(frame.data());
    d.p.bufferSize = static_cast<int32_t>(frame.size());
    ASSERT_EQ(ImageCodecBeginBand(d.ci, &d.p, &band, 0), kErrNone);
    band.baseAddr = d.p.dstPixMap.baseAddr;
    ASSERT_EQ(ImageCodecDrawBand(d.ci, &band), kErrNone);
    EXPECT_EQ(LoadBE32(d.pixels.data()), 0xFF808080u);
}

TEST(ComponentVideoComponent, FieldsAreCombinedAsTheFlagsSay) {
    Instance d;
    const int w = 3, h = 4, row = 8;  // width 3 rows are 8 bytes
    ImageDescriptionHandle desc = Description(w, h), other = Description(w + 2, h),
                           rle = Description(w, h, 24, FourCC("rle "));
    std::vector<uint8_t> first(row * h), second(row * h, 0xEE), out(row * h);
    // Row r of the first frame is filled with r + 1, and the second frame with 0xEE, so the first
    // byte of an output row tells which input row it came from.
    for (int r = 0; r < h; ++r) std::memset(first.data() + r * row, r + 1, row);
    auto rows = [&] {
        std::vector<int> v;
        for (int r = 0; r < h; ++r) v.push_back(out[static_cast<size_t>(r * row)]);
        return v;
    };
    const int32_t n = row * h;
    EXPECT_EQ(ImageCodecExtractAndCombineFields(d.ci, 0x1 | 0x8, first.data(), n, desc, nullptr, 0, nullptr,
                                                out.data(), nullptr, desc),
              kErrNone);
    EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4}));
    // These flags exchange the two rows of each pair, so 1, 2, 3, 4 comes out as 2, 1, 4, 3. With
    // the flags of the previous call the rows keep their order.
    EXPECT_EQ(ImageCodecExtractAndCombineFields(d.ci, 0x2 | 0x4, first.data(), n, desc, nullptr, 0, nullptr,
                                                out.data(), nullptr, desc),
              kErrNone);
    EXPECT_EQ(rows(), (std::vector<int>{2, 1, 4, 3}));
    // Rows 0 and 2 come from the first frame and rows 1 and 3 from the second.
    EXPECT_EQ(ImageCodecExtractAndCombineFields(d.ci, 0x1 | 0x80, first.data(), n, desc, second.data(), n, desc,
                                                out.data(), nullptr, desc),
              kErrNone);
    EXPECT_EQ(rows(), (std::vector<int>{1, 0xEE, 3, 0xEE}));
    // Each case breaks one condition: a foreign input format, an output of another width, a second
    // input of another width, then either frame one byte short of 32. Mismatched descriptions
    // answer unimplemented, while short data is a parameter error.
    struct Bad {
        int32_t flags, size1, size2;
        ImageDescriptionHandle in, in2, outDesc;
        VYStatus want;
    } bad[] = {
        {0x1, n, 0, rle, nullptr, desc, kErrCodecUnimplemented},
        {0x1, n, 0, desc, nullptr, other, kErrCodecUnimplemented},
        {0x10, n, n, desc, other, desc, kErrCodecUnimplemented},
        {0x1, n - 1, 0, desc, nullptr, desc, kErrParam},
        {0x10, n, n - 1, desc, desc, desc, kErrParam},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(ImageCodecExtractAndCombineFields(d.ci, b.flags, first.data(), b.size1, b.in, second.data(),
                                                    b.size2, b.in2, out.data(), nullptr, b.outDesc),
                  b.want)
            << b.flags;
    // Three rows cannot be split into two equal fields. The 32 bytes given are more than the 24
    // needed, so the refusal is due to the height and not the size.
    ImageDescriptionHandle odd = Description(w, 3);
    EXPECT_EQ(ImageCodecExtractAndCombineFields(d.ci, 0x1, first.data(), n, odd, nullptr, 0, nullptr, out.data(),
                                                nullptr, odd),
              kErrCodecUnimplemented);
    for (ImageDescriptionHandle x : {desc, other, rle, odd}) DisposeHandle(reinterpret_cast<Handle>(x));
}

TEST(ComponentVideoComponent, ImageBuffersAre8Or24PastAMultipleOf32) {
    Instance d;
    struct Case {
        // A row needs its width rounded up to even, times two bytes; the expected value is the
        // first of 8, 24, 40, 56, 72 and so on that holds it. Width 16 needs 32 and gets 40, width
        // 27 needs exactly 56, and width 30 needs 60 and gets 72.
        int width, rowBytes;
    } cases[] = {{1, 8}, {10, 24}, {16, 40}, {27, 56}, {30, 72}, {100, 200}};
    for (const Case& c : cases) {
        CodecDecompressParams p{};
        p.imageDescription = Description(c.width, 3);
        ASSERT_EQ(ImageCodecNewImageBufferMemory(d.ci, &p, 0, nullptr, nullptr), kErrNone);
        EXPECT_EQ(p.dstPixMap.rowBytes, c.rowBytes) << c.width;
        EXPECT_EQ(ImageCodecDisposeMemory(d.ci, p.dstPixMap.baseAddr), kErrNone);
        DisposeHandle(reinterpret_cast<Handle>(p.imageDescription));
    }
    CodecDecompressParams huge{};
    // The row needs 65536 bytes and is padded to 65544. Times 32767 rows that is 2147680248, just
    // above the signed 32-bit maximum of 2147483647, so the size must be refused and not allowed
    // to wrap.
    huge.imageDescription = Description(32767, 32767);
    EXPECT_EQ(ImageCodecNewImageBufferMemory(d.ci, &huge, 0, nullptr, nullptr), kErrMemFull);
    DisposeHandle(reinterpret_cast<Handle>(huge.imageDescription));
}

// An open compressor with a solid red 32-bit source. As in Decoder, the parameters point into the
// object itself, so it must stay where it was built.
struct Compressor : Instance {
    CodecCapabilities caps{};
    CodecCompressParams p{};
    std::vector<uint8_t> source, out;
    Compressor(int width, int height, size_t buffer) : Instance(kImageCompressorComponentType) {
        p.imageDescription = Description(width, height);
        p.capabilities = &caps;
        // The source is made as wide as the codec will read: width 3 gets four pixels a row, so
        // the extra pixel is real memory and has the same red.
        const int even = (width + 1) & ~1;
        source.assign(static_cast<size_t>(even * 4 * height), 0);
        for (size_t i = 0; i < source.size(); i += 4) StoreBE32(source.data() + i, 0xFFFF0000u);  // red
        p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(source.data());
        p.srcPixMap.rowBytes = even * 4;
        p.srcPixMap.pixelSize = 32;
        p.srcPixMap.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(even)};
        out.assign(buffer, 0);
        p.data = reinterpret_cast<Ptr>(out.data());
        p.bufferSize = static_cast<int32_t>(buffer);
    }
    ~Compressor() { DisposeHandle(reinterpret_cast<Handle>(p.imageDescription)); }
    // Reads the size the codec published in the description. The field is big-endian in memory
    // whatever the host is, hence the explicit load.
    int32_t DataSize() const { return static_cast<int32_t>(LoadBE32(reinterpret_cast<uint8_t*>(*p.imageDescription) + kIDDataSize)); }
};

// The flush procedure is a plain function without captures, so it records into globals. They carry
// over between uses and have to be cleared before each run.
std::vector<uint8_t> gFlushed;
int gFlushes = 0;
// The bytes are copied out at once, because the compressor writes the next row over the same
// buffer.
VYStatus Flush(Ptr data, int32_t bytes, RefConType) {
    gFlushed.insert(gFlushed.end(), data, data + bytes);
    ++gFlushes;
    return kErrNone;
}

TEST(ComponentVideoComponent, CompressesBandsAndRowsThroughAFlush) {
    {
        // 320 x 240 in two bands of 120 rows: the first band starts the count, the last publishes it.
        Compressor c(320, 240, 153600);
        ASSERT_EQ(ImageCodecPreCompress(c.ci, &c.p), kErrNone);
        EXPECT_EQ(c.caps.wantedPixelSize, 32);
        EXPECT_EQ(c.caps.extendWidth, 0);
        c.p.startLine = 0;
        c.p.stopLine = 120;
        c.p.conditionFlags = kCodecConditionFirstBand;
        ASSERT_EQ(ImageCodecBandCompress(c.ci, &c.p), kErrNone);
        c.p.startLine = 120;
        c.p.stopLine = 240;
        c.p.conditionFlags = kCodecConditionLastBand;
        ASSERT_EQ(ImageCodecBandCompress(c.ci, &c.p), kErrNone);
        EXPECT_EQ(c.DataSize(), 153600);
        EXPECT_EQ(LoadBE32(c.out.data()), 0x4CD54C7Fu);
        // p.data is left alone between the two calls, so finding red in the last four of 153600
        // bytes shows that the second band was written after the first and not over it.
        EXPECT_EQ(LoadBE32(c.out.data() + 153596), 0x4CD54C7Fu);
        int32_t size = 0;
        // No pixels are passed: the format has a fixed two bytes a pixel, so 320 * 240 * 2 =
        // 153600 follows from the dimensions alone.
        EXPECT_EQ(ImageCodecGetCompressedImageSize(c.ci, c.p.imageDescription, nullptr, 0, nullptr, &size), kErrNone);
        EXPECT_EQ(size, 153600);
        EXPECT_EQ(ImageCodecGetCompressedImageSize(c.ci, c.p.imageDescription, nullptr, 0, nullptr, nullptr), kErrParam);
        const Rect r{0, 0, 240, 320};
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &r, 24, 512, &size), kErrNone);
        EXPECT_EQ(size, 153600);
        CodecQ spatial = 0, temporal = 0;
        // Starts at 1 so that the zero checked below must have been written by the codec.
        uint32_t time = 1;
        EXPECT_EQ(ImageCodecGetCompressionTime(c.ci, nullptr, &r, 24, &spatial, &temporal, &time), kErrNone);
        EXPECT_EQ(spatial, 0x300);
        EXPECT_EQ(temporal, 0x400);
        EXPECT_EQ(time, 0u);
    }
    {
        // Width 3 reads four pixels a row and writes eight bytes.
        Compressor c(3, 2, 16);
        ASSERT_EQ(ImageCodecPreCompress(c.ci, &c.p), kErrNone);
        EXPECT_EQ(c.caps.extendWidth, 1);
        c.p.stopLine = 2;
        c.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        ASSERT_EQ(ImageCodecBandCompress(c.ci, &c.p), kErrNone);
        EXPECT_EQ(c.DataSize(), 16);
    }
    {
        // Through a flush, every row at the buffer's start; a buffer short of a row is refused.
        Compressor c(320, 4, 640);
        c.p.flushProcRecord.flushProc = Flush;
        ASSERT_EQ(ImageCodecPreCompress(c.ci, &c.p), kErrNone);
        c.p.stopLine = 4;
        c.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        gFlushed.clear();
        gFlushes = 0;
        ASSERT_EQ(ImageCodecBandCompress(c.ci, &c.p), kErrNone);
        EXPECT_EQ(gFlushes, 4);
        EXPECT_EQ(gFlushed.size(), 2560u);
        EXPECT_EQ(c.DataSize(), 2560);
        c.p.bufferSize = 639;
        EXPECT_EQ(ImageCodecBandCompress(c.ci, &c.p), kErrCodecAborted);
    }
    {
        Compressor c(8, 2, 64);
        DisposeHandle(reinterpret_cast<Handle>(c.p.imageDescription));
        c.p.imageDescription = Description(8, 2, 32);
        EXPECT_EQ(ImageCodecPreCompress(c.ci, &c.p), kErrCodecNothingToBlit);
    }
}

}  // namespace

namespace {

// An 8-bit device with the standard palette, current while it lives.
struct IndexedDevice {
    GDHandle device = NewGDevice(0, 0);
    // Members are initialised before the constructor body runs, so this is taken before SetGDevice
    // makes the new device current.
    GDHandle saved = GetGDevice();
    IndexedDevice() {
        PixMap& pm = **(*device)->gdPMap;
        pm.pixelSize = 8;
        pm.pixelType = 0;
        pm.cmpCount = 1;
        pm.cmpSize = 8;
        pm.pmTable = GetCTable(8);
        (*device)->gdType = 0;
        // The device record was edited directly, so the change has to be announced before the
        // device is put to use.
        GDeviceChanged(device);
        SetGDevice(device);
    }
    ~IndexedDevice() {
        // The former device is made current again first, so that the current device is not one
        // already disposed.
        SetGDevice(saved);
        DisposeGDevice(device);
    }
    // The table belongs to the device. Callers only borrow it, which is why the test below sets
    // pmTable directly and leaves the Decoder's own greys handle null.
    CTabHandle Palette() const { return (**(*device)->gdPMap).pmTable; }
};

TEST(ComponentVideoComponent, EightBitColourFramesDrawThroughTheSharedPaletteTables) {
    IndexedDevice screen;
    const int w = 32, h = 4;
    // Declared after the screen, so it is destroyed first, and the component closes while the
    // indexed device is still current.
    Decoder d(w, h, 8);
    d.p.dstPixMap.pmTable = screen.Palette();
    // One byte a pixel here, instead of the four that Decoder assumes; only the first 32 * 4 = 128
    // bytes of the buffer are drawn and later averaged.
    d.p.dstPixMap.rowBytes = w;
    d.p.transferMode = 64;
    d.p.accuracy = 0x100;
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    ASSERT_EQ(d.caps.wantedPixelSize, 8);
    ASSERT_EQ(d.g()->outputDepth, 8);
    // A red frame (the format's red macropixel).
    std::vector<uint8_t> frame;
    // A macropixel covers two pixels in four bytes, so 16 per row over four rows gives 64 of them,
    // 256 bytes in all.
    for (int i = 0; i < w / 2 * h; ++i) frame.insert(frame.end(), {0x4C, 0xD5, 0x4C, 0x7F});
    YUVU_DecompressRecord rec{};
    BaseCodecBandRecord band{};
    band.frameStorage = &rec;
    band.codecData = d.p.data = reinterpret_cast<Ptr>(frame.data());
    d.p.bufferSize = static_cast<int32_t>(frame.size());
    d.p.stopLine = h;
    d.p.conditionFlags = kCodecConditionFirstBand | kCodecConditionFirstFrame | kCodecConditionNewDepth;
    ASSERT_EQ(ImageCodecBeginBand(d.ci, &d.p, &band, 0), kErrNone);
    // BeginBand has to fill all four table slots before the draw can use them. The first one is
    // keyed by the palette's seed, so a palette with another seed does not pick up the same entry.
    for (int i = 0; i < 4; ++i) ASSERT_NE(d.g()->slots[i], nullptr) << i;
    EXPECT_EQ(d.g()->slots[0]->kind, (*screen.Palette())->ctSeed);
    band.baseAddr = d.p.dstPixMap.baseAddr;
    band.rowBytes = w;
    ASSERT_EQ(ImageCodecDrawBand(d.ci, &band), kErrNone);
    // The dithered indexes average to red.
    double r = 0, g = 0, b = 0;
    // A dithered pixel may be any nearby palette entry, so single pixels prove nothing. The
    // colours are averaged over all 128 pixels, with the 16-bit components reduced to 0 to 255,
    // and held to loose bounds.
    for (int i = 0; i < w * h; ++i) {
        const RGBColor& c = (*screen.Palette())->ctTable[d.pixels[static_cast<size_t>(i)]].rgb;
        r += c.red >> 8;
        g += c.green >> 8;
        b += c.blue >> 8;
    }
    EXPECT_GT(r / (w * h), 200);
    EXPECT_LT(g / (w * h), 50);
    EXPECT_LT(b / (w * h), 50);
}

}  // namespace
