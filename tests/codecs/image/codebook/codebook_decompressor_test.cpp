// The codebook decompressor component, called the way the image codec base calls it: its small answers,
// Preflight's wanted formats, BeginBand's grey table, bad frames and the data-loading procedure, EndBand's
// advance and the queue calls' locking of the remap table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/codebook/codebook_decompressor.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/codebook_frames.h"
#include "tests/support/still_decode.h"

namespace {

using namespace vistrel::test::codebook;
using vistrel::test::StillDescription;

// Initialisation runs again for each instance opened. The instance belongs to the caller, and
// Direct closes it in its destructor.
ComponentInstance OpenDecompressor() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kVQCodecType, &ci), kErrNone);
    return ci;
}

// A description of depth 40 with an inline grey table of `entries` entries (index k: level 255 - 17k...).
ImageDescriptionHandle GreyDescription(int entries) {
    ImageDescriptionHandle d = StillDescription(kVQCodecType, 8, 8, 40, 0, 0);
    // The old size is read before the handle grows, because the table starts exactly where the
    // plain description ended. The growth is 8 bytes of header plus 8 per entry, so 16 entries add
    // 136 bytes.
    const Size base = GetHandleSize(d);
    SetHandleSize(d, base + 8 + 8 * entries);
    // Resizing a handle can move its block, so the pointer is taken only after SetHandleSize.
    auto* p = reinterpret_cast<uint8_t*>(*d);
    // The description's leading size word must be raised too, or it would still give the length
    // without the table.
    StoreBE32(p, static_cast<UInt32>(base + 8 + 8 * entries));
    StoreBE16(p + 84, 0);  // the colour table follows
    uint8_t* t = p + base;
    StoreBE32(t, 0);
    StoreBE16(t + 4, 0x8000);
    // The header stores the last index, not the count: 16 entries are written as 15.
    StoreBE16(t + 6, static_cast<UInt16>(entries - 1));
    for (int k = 0; k < entries; ++k) {
        // Levels fall from 255 to 0 in even steps. With 16 entries, k = 1 gives 255 - 255 / 15 =
        // 238, or 0xEE, and the factor 0x101 repeats that byte to fill 16 bits as 0xEEEE. The
        // divisor means entries must be at least 2.
        const UInt16 level = static_cast<UInt16>((255 - k * 255 / (entries - 1)) * 0x101);
        StoreBE16(t + 8 + 8 * k, static_cast<UInt16>(k));
        StoreBE16(t + 10 + 8 * k, level);
        StoreBE16(t + 12 + 8 * k, level);
        StoreBE16(t + 14 + 8 * k, level);
    }
    return d;
}

// Holds one open decompressor with the parameter blocks the codec base would pass it. Members
// initialise in declaration order, so ci has to stay ahead of g, which is read from it. g is the
// component's own storage, borrowed so that tests can look at its state.
struct Direct {
    ComponentInstance ci = OpenDecompressor();
    VQGlobals* g = static_cast<VQGlobals*>(GetComponentInstanceStorage(ci));
    ImageDescriptionHandle desc;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    Bytes dest;
    VQBandRecord record{};
    BaseCodecBandRecord band{};

    // Takes ownership of the description handle. It stops short of Preflight, so a test can still
    // alter p first and must call Preflight itself before Begin.
    explicit Direct(ImageDescriptionHandle d, int16_t dstSize = 32) : desc(d) {
        BaseCodecCapabilities base{};
        base.recordSize = 32;
        EXPECT_EQ(ImageCodecInitialize(ci, &base), kErrNone);
        // The fixture passes its own VQBandRecord as frameStorage, so the size the component asks
        // for has to match that type.
        EXPECT_EQ(base.frameStorageSize, static_cast<int32_t>(sizeof(VQBandRecord)));
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = dstSize;
        p.dstPixMap.bounds = Rect{0, 0, 8, 8};
        p.dstRect = Rect{0, 0, 8, 8};
        p.srcRect = Rect{0, 0, 8, 8};
        p.matrixFlags = kCodecMatrixSameSize;
        p.accuracy = kCodecNormalQuality;
        // The fill value marks untouched pixels, so a test can tell that nothing was drawn.
        dest.assign(8 * 8 * 4, 0xEE);
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(dest.data());
        p.dstPixMap.rowBytes = 32;
    }
    ~Direct() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    // Starts a band on the given bytes. They are not copied here, so the vector must stay alive
    // and unresized through the DrawBand and EndBand calls. The band is cleared each time, while
    // record carries over from one call to the next.
    VYStatus Begin(Bytes* frame, int32_t conditions) {
        p.data = reinterpret_cast<Ptr>(frame->data());
        p.bufferSize = static_cast<int32_t>(frame->size());
        p.conditionFlags = conditions;
        band = BaseCodecBandRecord{};
        band.baseAddr = p.dstPixMap.baseAddr;
        band.rowBytes = 32;
        band.codecData = p.data;
        band.frameStorage = &record;
        return ImageCodecBeginBand(ci, &p, &band, 0);
    }
    // Reads the zero-terminated list behind the handle and drops the terminator. The handle starts
    // out null, so Preflight must have succeeded first.
    std::vector<OSType> Wanted() const {
        std::vector<OSType> out;
        for (const OSType* f = *p.wantedDestinationPixelTypes; *f != 0; ++f)
            out.push_back(*f);
        return out;
    }
};

// The whole picture as one band, both first and last, of the first frame.
constexpr int32_t kFirst = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionFirstFrame;

TEST(CodebookDecompressor, SmallAnswers) {
    Direct d(StillDescription(kVQCodecType, 8, 8, 24, 0, 0));
    EXPECT_EQ(CallComponentVersion(d.ci), static_cast<VYStatus>(kVQCodecVersion));
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, nullptr), kErrParam);
    // A difference frame's first word holds the flag byte: the size is its low 24 bits.
    Bytes frame = Frame(1, 8, 8, {}, 0);
    int32_t size = 0;
    // The flag byte here is 1, so the first word is 0x0100000A. Read without the mask it would
    // give 16777226 rather than 10.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(d.ci, d.desc, reinterpret_cast<Ptr>(frame.data()), 10, nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, 10);
    // EndBand passes over exactly the frame BeginBand read.
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    // The buffer runs on past the first frame, so an advance of 10 must come from that frame's
    // size field and not from bufferSize.
    Bytes two = Cat({Frame(1, 8, 8, {}, 0), Frame(0, 8, 8, {}, 0)});
    ASSERT_EQ(d.Begin(&two, kFirst), kErrNone);
    EXPECT_EQ(ImageCodecEndBand(d.ci, &d.band, kErrNone, 0), kErrNone);
    EXPECT_EQ(d.band.codecData, reinterpret_cast<Ptr>(two.data() + 10));
    // A frame too short for its size field moves nothing.
    Bytes shortFrame{1, 0, 0};
    EXPECT_EQ(d.Begin(&shortFrame, kFirst), kErrCodecBadData);
    // EndBand is handed a failure code and still answers kErrNone; its result does not echo the
    // one passed in.
    EXPECT_EQ(ImageCodecEndBand(d.ci, &d.band, -1, 0), kErrNone);
    EXPECT_EQ(d.band.codecData, reinterpret_cast<Ptr>(shortFrame.data()));
}

// One row of settings for Preflight, followed by what it must answer. The wanted list is compared
// in order, without its closing zero.
struct PreflightCase {
    const char* name;
    int16_t depth;
    SInt8 matrixFlags;
    CodecQ accuracy;
    int16_t transferMode;
    int16_t dstSize;
    bool scales;
    std::vector<OSType> wanted;
};

TEST(CodebookDecompressor, PreflightWantedFormats) {
    const OSType v = FourCC("2vuy"), s = FourCC("yuvs"), u = FourCC("yuvu");
    // The last two rows differ only in transfer mode: dithered copy lets a grey image go straight
    // to 8 bits, while plain copy asks for 16 or 32.
    const PreflightCase cases[] = {
        {"8-bit image 1:1 into 32", 8, kCodecMatrixSameSize, 0x200, 0, 32, false, {32}},
        {"24-bit image 1:1 into 32", 24, kCodecMatrixSameSize, 0x200, 0, 32, false, {v, s, u, 32}},
        {"24-bit half size at high accuracy into 8", 24, kCodecMatrixHalfSize, 0x300, 0, 8, false, {v, s, u, 16, 32}},
        {"8-bit image, no scale and no 1:1 flag", 8, 0, 0x200, 0, 32, false, {8}},
        {"24-bit doubled into 16", 24, kCodecMatrixDoubleSize, 0x200, 0, 16, true, {16}},
        {"24-bit half size into 8 with dithered copy", 24, kCodecMatrixHalfSize, 0x200, kDitherCopyMode, 8, true, {8}},
        {"grey image 1:1 into 8 with dithered copy", 40, kCodecMatrixSameSize, 0x200, kDitherCopyMode, 8, false, {8}},
        {"grey image 1:1 into 8 with plain copy", 40, kCodecMatrixSameSize, 0x200, 0, 8, false, {16, 32}},
    };
    for (const PreflightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 13 by 10 is chosen because neither side is a multiple of 4. Rounding up gives 16 by 12,
        // hence the extensions of 3 and 2 below and a smallest band of 12, the full rounded
        // height.
        Direct d(StillDescription(kVQCodecType, 13, 10, c.depth, 0, 0), c.dstSize);
        d.p.matrixFlags = c.matrixFlags;
        d.p.accuracy = c.accuracy;
        d.p.transferMode = c.transferMode;
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.Wanted(), c.wanted);
        EXPECT_EQ((d.caps.flags & kCodecCanScale) != 0, c.scales);
        EXPECT_NE(d.caps.flags & kCodecCanRemap, 0);
        EXPECT_NE(d.caps.flags & 0x04000000, 0);
        EXPECT_EQ(d.caps.extendWidth, 3);
        EXPECT_EQ(d.caps.extendHeight, 2);
        EXPECT_EQ(d.caps.bandMin, 12);
        // The slot is already filled after Preflight alone, before any frame has been seen.
        EXPECT_NE(d.g->codeBooks.slots[2], nullptr);
    }
}

TEST(CodebookDecompressor, GreyTablesAreTurnedEndForEnd) {
    for (int entries : {256, 16}) {
        SCOPED_TRACE(entries);
        Direct d(GreyDescription(entries));
        ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
        // A frame with no content is enough, since the table is ready once BeginBand returns and
        // nothing needs drawing.
        Bytes frame = Frame(0, 8, 8, {}, 0);
        ASSERT_EQ(d.Begin(&frame, kFirst), kErrNone);
        ASSERT_NE(d.g->colorTable, nullptr);
        const ColorTable& t = **d.g->colorTable;
        ASSERT_EQ(t.ctSize, entries - 1);
        for (int k = 0; k < entries; ++k) {
            // With 16 entries, index 1 went in as 0xEEEE and must come out with a high byte of 255
            // / 15 = 17.
            EXPECT_EQ(t.ctTable[k].rgb.red >> 8, k * 255 / (entries - 1)) << k;  // index k is now level k
            EXPECT_EQ(t.ctTable[k].value, k);                                    // the value fields stay
        }
    }
}

TEST(CodebookDecompressor, BadFrameFlagsAreRefusedAfterTheRemapWork) {
    Direct d(StillDescription(kVQCodecType, 8, 8, 8, 0, 0));
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    Bytes frame = OneStripKeyFrame(8, 8, Repeat(Uniform(1), 4), Repeat(Uniform(1), 4), true);
    // Only the flag byte is spoiled in an otherwise complete key frame, so the refusal can be put
    // down to it.
    frame[0] = 2;
    EXPECT_EQ(d.Begin(&frame, kFirst), kErrCodecBadData);
    EXPECT_NE(d.g->remapTable, nullptr);
    // Drawn all the same, a refused frame paints nothing and DrawBand answers 0.
    EXPECT_EQ(ImageCodecDrawBand(d.ci, &d.band), kErrNone);
    for (uint8_t b : d.dest)
        ASSERT_EQ(b, 0xEE);
}

TEST(CodebookDecompressor, DataLoadingProcedureGetsTheWholeFrame) {
    Direct d(StillDescription(kVQCodecType, 8, 8, 24, 0, 0));
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    Bytes frame = OneStripKeyFrame(8, 8, Repeat(Uniform(90), 4), Repeat(Uniform(90), 4), true);
    struct Loads {
        std::vector<int32_t> sizes;
        bool refuse = false;
    } loads;
    // A lambda without captures converts to a plain function pointer, so its state has to travel
    // through refCon.
    auto proc = [](Ptr*, int32_t bytes, RefConType refCon) -> VYStatus {
        auto* l = reinterpret_cast<Loads*>(refCon);
        l->sizes.push_back(bytes);
        return l->refuse ? kErrCodecAborted : kErrNone;
    };
    // Unlike Direct::Begin, this attaches the loading procedure and lets the stated buffer size
    // differ from the real one. The procedure is set after the band is cleared, or it would be
    // wiped.
    auto begin = [&](int32_t bufferSize) {
        d.p.data = reinterpret_cast<Ptr>(frame.data());
        d.p.bufferSize = bufferSize;
        d.p.conditionFlags = kFirst;
        d.band = BaseCodecBandRecord{};
        d.band.baseAddr = d.p.dstPixMap.baseAddr;
        d.band.rowBytes = 32;
        d.band.codecData = d.p.data;
        d.band.frameStorage = &d.record;
        d.band.dataProcRecord = ICMDataProcRecord{proc, reinterpret_cast<RefConType>(&loads)};
        return ImageCodecBeginBand(d.ci, &d.p, &d.band, 0);
    };
    EXPECT_EQ(begin(static_cast<int32_t>(frame.size())), kErrNone);
    // Only the last request is compared, so smaller requests before it are allowed.
    EXPECT_EQ(loads.sizes.back(), static_cast<int32_t>(frame.size()));
    EXPECT_EQ(ImageCodecDrawBand(d.ci, &d.band), kErrNone);
    // Uniform(90) is 0x5A in each colour byte, under an alpha of 0xFF.
    EXPECT_EQ(LoadBE32(d.dest.data()), 0xFF5A5A5Au);
    // A frame larger than the buffer, or a refusal: the codec is aborted.
    EXPECT_EQ(begin(static_cast<int32_t>(frame.size()) - 1), kErrCodecAborted);
    loads.refuse = true;
    EXPECT_EQ(begin(static_cast<int32_t>(frame.size())), kErrCodecAborted);
}

TEST(CodebookDecompressor, QueueCallsLockAndUnlockTheRemapTable) {
    Direct d(StillDescription(kVQCodecType, 8, 8, 8, 0, 0));
    ASSERT_EQ(ImageCodecPreflight(d.ci, &d.p), kErrNone);
    Bytes frame = Frame(0, 8, 8, {}, 0);
    ASSERT_EQ(d.Begin(&frame, kFirst), kErrNone);
    ASSERT_NE(d.g->remapTable, nullptr);
    EXPECT_EQ(VQ_DQueueStarting(d.g), kErrNone);
    EXPECT_TRUE(d.g->remapLocked);
    // The codec's own flag and the handle's real lock bit are checked separately, as one could
    // change without the other. A locked block cannot move while pointers into it are in use.
    EXPECT_NE(HGetState(d.g->remapTable) & kHandleLockedBit, 0);
    EXPECT_EQ(VQ_DQueueStopping(d.g), kErrNone);
    EXPECT_FALSE(d.g->remapLocked);
    EXPECT_EQ(HGetState(d.g->remapTable) & kHandleLockedBit, 0);
}

}  // namespace
