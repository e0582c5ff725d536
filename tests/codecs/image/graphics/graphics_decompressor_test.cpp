// The graphics decompressor component, called the way the image codec base calls it: its selector table,
// codec information, size query and Preflight answers; BeginBand's choice of procedure, the frame header
// and extension chunk, start lines, data-loading procedures, frames in two bands (also begun before the
// first is drawn), frames whose caches were remade since they began, and destinations that end inside a
// block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/graphics/graphics_decompressor.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/still_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::StillDescription;
using vistrel::test::WindowLoader;

// A frame: the header word (flags, and the size of everything) and the codes.
Bytes Frame(const Bytes& codes, UInt32 flags = 0xA0000000u, const Bytes& extension = {}) {
    Bytes f(4);
    f.insert(f.end(), extension.begin(), extension.end());
    f.insert(f.end(), codes.begin(), codes.end());
    StoreBE32(f.data(), flags | static_cast<UInt32>(f.size()));
    return f;
}

ComponentInstance OpenDecompressor() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSMCCodecType, &ci), kErrNone);
    return ci;
}

// The decompressor called band by band as the base would, into a destination of its own.
struct Direct {
    ComponentInstance ci = OpenDecompressor();
    SMCGlobals* g = static_cast<SMCGlobals*>(GetComponentInstanceStorage(ci));
    int width, height, bpp, scale;
    ImageDescriptionHandle desc;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    int32_t rowBytes;
    Bytes dest;
    CTabHandle table = nullptr;
    WindowLoader* loader = nullptr;

    Direct(int w, int h, OSType format = 32, int s = 1, int32_t extraRowBytes = 0, int16_t depth = 8)
        : width(w),
          height(h),
          bpp(format == 8 ? 1 : static_cast<int>(format) / 8),
          scale(s),
          desc(StillDescription(kSMCCodecType, static_cast<int16_t>(w), static_cast<int16_t>(h), depth, 0, 0)),
          rowBytes(w * s * bpp + extraRowBytes),
          dest(static_cast<size_t>(rowBytes) * h * s, 0xEE) {
        BaseCodecCapabilities base{};
        base.recordSize = 32;
        EXPECT_EQ(ImageCodecInitialize(ci, &base), kErrNone);
        EXPECT_EQ(base.frameStorageSize, static_cast<int32_t>(sizeof(SMCDecompressRecord)));
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = static_cast<int16_t>(format == 40 ? 8 : format);
        p.dstPixMap.pixelFormat = format;
        if (format == 8) {
            GetImageDescriptionCTable(desc, &table);  // the image's own colours: no remapping
            p.dstPixMap.pmTable = table;
        }
        p.srcRect = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.matrixFlags = s == 2 ? kCodecMatrixDoubleSize : kCodecMatrixSameSize;
        EXPECT_EQ(ImageCodecPreflight(ci, &p), kErrNone);
    }
    ~Direct() {
        CloseComponent(ci);
        DisposeHandle(desc);
        if (table != nullptr) DisposeCTable(table);
    }
    // Begins a band of `frame` (lines start..stop) into `record`; the band record stays with it.
    struct Band {
        SMCDecompressRecord record{};
        BaseCodecBandRecord band{};
    };
    VYStatus Begin(Band* b, Bytes* frame, int32_t start, int32_t stop, int32_t conditions, int32_t bufferSize = -1) {
        p.data = reinterpret_cast<Ptr>(frame->data());
        p.bufferSize = bufferSize < 0 ? static_cast<int32_t>(frame->size()) : bufferSize;
        p.startLine = start;
        p.stopLine = stop;
        p.conditionFlags = conditions;
        b->band = BaseCodecBandRecord{};
        b->band.baseAddr = reinterpret_cast<Ptr>(dest.data());
        b->band.rowBytes = rowBytes;
        b->band.codecData = p.data;
        b->band.frameStorage = &b->record;
        if (loader != nullptr) b->band.dataProcRecord = loader->Record();
        return ImageCodecBeginBand(ci, &p, &b->band, 0);
    }
    VYStatus Draw(Band* b) { return ImageCodecDrawBand(ci, &b->band); }
    // One frame in one band.
    VYStatus Decode(Bytes frame, int32_t conditions = kCodecConditionFirstBand | kCodecConditionLastBand,
                 int32_t bufferSize = -1) {
        Band b;
        if (VYStatus err = Begin(&b, &frame, 0, height, conditions, bufferSize)) return err;
        return Draw(&b);
    }
    uint32_t Px(int x, int y) const {
        const uint8_t* at = dest.data() + static_cast<size_t>(y) * rowBytes + x * bpp;
        return bpp == 1 ? at[0] : bpp == 2 ? LoadBE16(at) : LoadBE32(at);
    }
};

constexpr int32_t kWhole = kCodecConditionFirstBand | kCodecConditionLastBand;
constexpr int32_t kFirstFrame = kWhole | kCodecConditionFirstFrame | kCodecConditionNewDestination;

// ---- Selectors and small answers ----

TEST(GraphicsDecompressor, SelectorsGoWhereTheTableSays) {
    ComponentInstance ci = OpenDecompressor();
    EXPECT_EQ(GetComponentVersion(ci), static_cast<long>(kSMCCodecVersion));
    const struct {
        SInt16 selector;
        long canDo;
    } rows[] = {{kImageCodecPreCompressSelect, 0}, {kImageCodecBandCompressSelect, 0},
                {kImageCodecPreDecompressSelect, 1}, {kImageCodecBandDecompressSelect, 1},
                {kImageCodecBusySelect, 1}, {kImageCodecGetCompressedImageSizeSelect, 1},
                {kImageCodecPreflightSelect, 1}, {kImageCodecDrawBandSelect, 1},
                {kImageCodecQueueStoppingSelect, 1}, {0x09, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(CallComponentCanDo(ci, r.selector), r.canDo) << r.selector;
    CodecCompressParams cp{};
    EXPECT_EQ(ImageCodecPreCompress(ci, &cp), kErrBadComponentSelector);
    CloseComponent(ci);
}

TEST(GraphicsDecompressor, CodecInformationIsKeptAndFetchedAgainWhenPurged) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const size_t handles = LiveHandleCount();
    ComponentInstance a = OpenDecompressor(), b = OpenDecompressor();
    EXPECT_EQ(ImageCodecGetCodecInfo(a, nullptr), kErrParam);
    CodecInfo info{};
    ASSERT_EQ(ImageCodecGetCodecInfo(a, &info), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), "Graphics");
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoVersion), 3);
    const RefConType kept = GetComponentRefcon(a);
    EXPECT_NE(kept, RefConType{0}) << "one copy for the component";
    // Purged behind the component's back: the next call fetches it again.
    VYSetMemoryTestPurgeOnMark(true);
    CodecInfo again{};
    ASSERT_EQ(ImageCodecGetCodecInfo(b, &again), kErrNone);
    ASSERT_EQ(ImageCodecGetCodecInfo(a, &again), kErrNone);
    VYSetMemoryTestPurgeOnMark(false);
    EXPECT_EQ(0, std::memcmp(info.bytes, again.bytes, sizeof info.bytes));
    CloseComponent(a);
    EXPECT_NE(GetComponentRefcon(b), RefConType{0}) << "kept while an instance is open";
    CloseComponent(b);
    EXPECT_EQ(LiveHandleCount(), handles) << "the last Close lets the copy go";
}

TEST(GraphicsDecompressor, CompressedImageSizeIsTheHeadersSizeField) {
    ComponentInstance ci = OpenDecompressor();
    Bytes data = {0xE0, 0x00, 0x12, 0x34, 0x00};
    int32_t size = 0;
    ASSERT_EQ(ImageCodecGetCompressedImageSize(ci, nullptr, reinterpret_cast<Ptr>(data.data()), 5, nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, 0x1234);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(ci, nullptr, reinterpret_cast<Ptr>(data.data()), 5, nullptr, nullptr),
              kErrParam);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(ci, nullptr, reinterpret_cast<Ptr>(data.data()), 3, nullptr, &size),
              kErrCodecBadData);
    CloseComponent(ci);
}

TEST(GraphicsDecompressor, PreflightAsksForExtensionsBandsOf4AndItsOwnDrawing) {
    const struct {
        int16_t width, bottom, pixelSize;
        SInt8 matrixFlags;
        int16_t depth, wanted, extendWidth, extendHeight;
        bool scales;
    } cases[] = {
        {13, 10, 32, kCodecMatrixSameSize, 8, 32, 3, 2, false},
        {16, 8, 16, kCodecMatrixSameSize, 8, 16, 0, 0, false},
        {16, 8, 8, kCodecMatrixDoubleSize, 8, 8, 0, 0, true},
        {5, 3, 24, kCodecMatrixSameSize, 8, 8, 3, 1, false},
        {5, 3, 24, kCodecMatrixSameSize, 40, 40, 3, 1, false},
        {6, 9, 32, static_cast<SInt8>(kCodecMatrixDoubleSize | kCodecMatrixSameSize), 8, 32, 2, 3, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.width);
        ComponentInstance ci = OpenDecompressor();
        ImageDescriptionHandle desc = StillDescription(kSMCCodecType, k.width, k.bottom, k.depth, 0, 0);
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = k.pixelSize;
        p.srcRect = Rect{0, 0, k.bottom, k.width};
        p.matrixFlags = k.matrixFlags;
        ASSERT_EQ(ImageCodecPreflight(ci, &p), kErrNone);
        EXPECT_EQ(caps.wantedPixelSize, k.wanted);
        EXPECT_EQ(caps.extendWidth, k.extendWidth);
        EXPECT_EQ(caps.extendHeight, k.extendHeight);
        EXPECT_EQ(caps.bandMin, 4);
        EXPECT_EQ(caps.bandInc, 4);
        EXPECT_NE(caps.flags & kCodecCanRemap, 0);
        EXPECT_EQ((caps.flags & kCodecCanScale) != 0, k.scales);
        CloseComponent(ci);
        DisposeHandle(desc);
    }
}

// ---- Begin Band ----

TEST(GraphicsDecompressor, TheDestinationChoosesTheProcedure) {
    const struct {
        OSType format;
        int scale;
        bool ownColours;  // an 8-bit destination of the image's colour table
        SMCDecodeProc proc;
    } cases[] = {
        {32, 1, false, SMCDECOMPRESS8TO32AR}, {32, 2, false, SMCDECOMPRESS8TO32ARX2},
        {16, 1, false, SMCDECOMPRESS8TO16BERGB}, {16, 2, false, SMCDECOMPRESS8TO16BERGBX2},
        {8, 1, true, SMCDECOMPRESS8}, {8, 2, true, SMCDECOMPRESS8X2},
        {8, 1, false, SMCDECOMPRESS8TO8}, {8, 2, false, SMCDECOMPRESS8TO8X2},
    };
    for (const auto& k : cases) {
        Direct d(8, 8, k.format, k.scale);
        CTabHandle grey = nullptr;
        if (!k.ownColours && k.format == 8) d.p.dstPixMap.pmTable = grey = GetCTable(40);
        Bytes frame = Frame({0x03, 0x03});
        Direct::Band b;
        ASSERT_EQ(d.Begin(&b, &frame, 0, 8, kFirstFrame), kErrNone);
        EXPECT_EQ(b.record.decodeProc, k.proc) << k.format << " x" << k.scale;
        EXPECT_EQ(d.g->cachePixelSize, 8 * SMCCacheColourBytes(k.proc));
        EXPECT_EQ(d.Draw(&b), kErrNone);
        if (grey != nullptr) DisposeCTable(grey);
    }
    Direct d(8, 8, 24);
    Bytes frame = Frame({0x03, 0x03});
    Direct::Band b;
    EXPECT_EQ(d.Begin(&b, &frame, 0, 8, kFirstFrame), kErrCodecUnsupportedSampling) << "24-bit destinations";
}

TEST(GraphicsDecompressor, ExtensionChunksArePassedOverWithinTheFrame) {
    const Bytes codes = {0x61, 0x21, 0x61, 0x22};
    Direct plain(8, 8);
    ASSERT_EQ(plain.Decode(Frame(codes), kFirstFrame), kErrNone);
    const struct {
        Bytes extension;
        int32_t bufferSize;  // -1: the frame's
        VYStatus status;
    } cases[] = {
        {{0, 0, 0, 4}, -1, kErrNone},
        {{0, 0, 0, 8, 1, 2, 3, 4}, -1, kErrNone},
        {{0, 0, 0, 8, 1, 2, 3, 4}, 0, kErrNone},  // no buffer size: the size field bounds it
        {{0, 0, 0, 2}, -1, kErrCodecUnsupportedSampling},
        {{0, 0, 0, 0}, -1, kErrCodecUnsupportedSampling},
        {{0, 0, 1, 0, 1, 2, 3, 4}, -1, kErrCodecUnsupportedSampling},
        {{0, 0, 1, 0, 1, 2, 3, 4}, 0, kErrCodecUnsupportedSampling},
    };
    for (const auto& k : cases) {
        Direct d(8, 8);
        const VYStatus err = d.Decode(Frame(codes, 0xA0000000u | kSMCHeaderExtension, k.extension), kFirstFrame,
                                   k.bufferSize);
        EXPECT_EQ(err, k.status) << "length " << int{k.extension[2]} << "," << int{k.extension[3]};
        if (err == kErrNone) {
            EXPECT_EQ(d.dest, plain.dest);
        }
    }
}

// Reads stop at the frame's size field. A buffer shorter than that size is a sample cut short: refused
// with -8969 before anything is drawn, so the destination keeps what it showed.
TEST(GraphicsDecompressor, ReadsStopAtTheFramesSizeOrItsBuffer) {
    // Two block rows of one block: the second row's code lies past a size field of 6 bytes.
    Bytes frame = Frame({0x60, 0x21, 0x60, 0x22});
    Direct whole(4, 8), shortSize(4, 8), shortBuffer(4, 8);
    ASSERT_EQ(whole.Decode(frame, kFirstFrame), kErrNone);
    Bytes cut = frame;
    StoreBE32(cut.data(), 0xA0000006u);
    ASSERT_EQ(shortSize.Decode(cut, kFirstFrame, 0), kErrNone);
    ASSERT_EQ(shortBuffer.Decode(frame, kFirstFrame, 6), kErrCodecBadData);
    for (Direct* d : {&whole, &shortSize})
        EXPECT_EQ(d->Px(0, 0) & 0xFFFFFF, whole.Px(0, 0) & 0xFFFFFF);
    EXPECT_NE(whole.Px(0, 4), 0xEEEEEEEEu);
    EXPECT_EQ(shortSize.Px(0, 4), 0xEEEEEEEEu) << "nothing past the size field";
    EXPECT_EQ(shortBuffer.Px(0, 0), 0xEEEEEEEEu) << "nothing of a cut frame";
    EXPECT_EQ(shortBuffer.Px(0, 4), 0xEEEEEEEEu) << "nothing of a cut frame";
}

TEST(GraphicsDecompressor, AFirstBandBelowTheTopSkipsToItsRowsWithTheCachesFilled) {
    // Four block rows of two blocks, each row a new pair and a set of four; the band from line 8 draws
    // rows 2 and 3, whose codes refer to slots the skipped rows filled.
    const Bytes codes = {0x80, 1, 2, 0xF0, 0xF0, 0xA0, 3, 4, 5, 6, 0x1B, 0x1B, 0x1B, 0x1B,
                         0x80, 7, 8, 0x0F, 0x0F, 0xA0, 9, 10, 11, 12, 0xE4, 0xE4, 0xE4, 0xE4,
                         0x90, 1, 0xAA, 0xAA, 0xB0, 0, 0x1B, 0xE4, 0x1B, 0xE4,
                         0x90, 0, 0x55, 0x55, 0xB0, 1, 0x00, 0xFF, 0x00, 0xFF};
    Direct full(8, 16), band(8, 16);
    ASSERT_EQ(full.Decode(Frame(codes), kFirstFrame), kErrNone);
    Bytes frame = Frame(codes);
    Direct::Band b;
    ASSERT_EQ(band.Begin(&b, &frame, 8, 16, kFirstFrame), kErrNone);
    EXPECT_EQ(b.record.firstBandStartLine, 8);
    ASSERT_EQ(band.Draw(&b), kErrNone);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(band.Px(x, y), y < 8 ? 0xEEEEEEEEu : full.Px(x, y)) << x << "," << y;
    EXPECT_EQ(band.g->decode.twoColourSlot, full.g->decode.twoColourSlot);
    EXPECT_EQ(band.g->decode.fourColourSlot, full.g->decode.fourColourSlot);
}

VYStatus CountProgress(int16_t message, Fixed done, RefConType refCon) {
    reinterpret_cast<std::vector<std::pair<int16_t, Fixed>>*>(refCon)->push_back({message, done});
    return kErrNone;
}

TEST(GraphicsDecompressor, LoadingAsksForEachBlockRowAndReportsTheDrawnOnes) {
    // 21 blocks across (17 x 21 + 4 = 361 bytes a row), 4 block rows, the band from line 8. The stream
    // carries enough bytes behind the codes for every request.
    Bytes codes;
    for (int row = 0; row < 4; ++row)
        codes.insert(codes.end(), {0x74, 20, static_cast<uint8_t>(row)});
    Bytes frame = Frame(codes);
    frame.resize(frame.size() + 4 * 361, 0);
    WindowLoader loader(frame);
    Direct d(84, 16);
    d.loader = &loader;
    std::vector<std::pair<int16_t, Fixed>> progress;
    Direct::Band b;
    ASSERT_EQ(d.Begin(&b, &frame, 8, 16, kFirstFrame), kErrNone);
    b.band.progressProcRecord = {CountProgress, reinterpret_cast<RefConType>(&progress)};
    ASSERT_EQ(d.Draw(&b), kErrNone);
    ASSERT_EQ(loader.calls.size(), 5u);
    EXPECT_EQ(loader.calls[0].second, 4) << "the header";
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(loader.calls[i].second, 361) << "block row " << i - 1 << ", skipped or drawn";
    ASSERT_EQ(progress.size(), 2u) << "only the drawn rows";
    EXPECT_EQ(progress[0], std::make_pair(kCodecProgressUpdatePercent, Fixed{0}));
    EXPECT_EQ(progress[1], std::make_pair(kCodecProgressUpdatePercent, Fixed{0x8000}));
    EXPECT_EQ(d.Px(83, 15) & 0xFFFFFF, d.Px(0, 12) & 0xFFFFFF);
    // A procedure that cannot deliver a row: -8966, the rows before it drawn.
    Bytes shortStream(frame.begin(), frame.begin() + 4 + 3 + 361);
    WindowLoader starved(shortStream);
    Direct s(84, 16);
    s.loader = &starved;
    Direct::Band sb;
    ASSERT_EQ(s.Begin(&sb, &shortStream, 0, 16, kFirstFrame), kErrNone);
    EXPECT_EQ(s.Draw(&sb), kErrCodecAborted);
    EXPECT_NE(s.Px(0, 0), 0xEEEEEEEEu);
    EXPECT_EQ(s.Px(0, 4), 0xEEEEEEEEu);
}

TEST(GraphicsDecompressor, EveryFrameStartsWithEmptyCaches) {
    // Frame 1 stores the pair (1, 2) in slot 0; frame 2, its flags 0 as ffmpeg writes them, stores (3, 4)
    // and then draws slot 0: its own pair.
    Direct d(8, 4, 8);
    ASSERT_EQ(d.Decode(Frame({0x80, 1, 2, 0, 0, 0x00}, 0), kFirstFrame), kErrNone);
    ASSERT_EQ(d.Decode(Frame({0x80, 3, 4, 0, 0, 0x90, 0, 0xFF, 0xFF}, 0)), kErrNone);
    EXPECT_EQ(d.Px(4, 0), 4u);
    EXPECT_EQ(d.g->decode.twoColourSlot, 1u);
}

TEST(GraphicsDecompressor, ALaterBandGoesOnWhereThePreviousOneStopped) {
    // Three block rows of two blocks in two bands (lines 0-4 and 4-12): a one-colour run of the first band
    // runs on into the second, and the second refers to a pair the first stored. The second band begins
    // before the first is drawn, as queued bands do, its data pointer where the first band's header ended.
    const Bytes codes = {0x80, 5, 6, 0, 0, 0x62, 0x21, 0x90, 0, 0xFF, 0xFF, 0x60, 0x22};
    Direct once(8, 12), bands(8, 12);
    ASSERT_EQ(once.Decode(Frame(codes), kFirstFrame), kErrNone);
    Bytes frame = Frame(codes);
    Direct::Band first, second;
    ASSERT_EQ(bands.Begin(&first, &frame, 0, 4, kCodecConditionFirstBand | kCodecConditionFirstFrame), kErrNone);
    const Ptr afterHeader = first.band.codecData;
    ASSERT_EQ(bands.Begin(&second, &frame, 4, 12, kCodecConditionLastBand), kErrNone);
    second.band.codecData = afterHeader;
    EXPECT_EQ(second.record.continues, 1);
    ASSERT_EQ(bands.Draw(&first), kErrNone);
    ASSERT_EQ(bands.Draw(&second), kErrNone);
    EXPECT_EQ(bands.dest, once.dest);
    EXPECT_EQ(once.Px(4, 0) & 0xFFFFFF, once.Px(0, 4) & 0xFFFFFF) << "the run crossed the row";
}

TEST(GraphicsDecompressor, AFrameWhoseCachesWereRemadeSinceItBeganDrawsNothing) {
    // Begun for 32 bits; then the next frame begins for an 8-bit destination and remakes the caches.
    Direct d(8, 4, 32);
    Bytes one = Frame({0x61, 0x07}), two = Frame({0x61, 0x08});
    Direct::Band a, b;
    ASSERT_EQ(d.Begin(&a, &one, 0, 4, kFirstFrame), kErrNone);
    CTabHandle table = nullptr;
    GetImageDescriptionCTable(d.desc, &table);
    d.p.dstPixMap.pixelSize = 8;
    d.p.dstPixMap.pixelFormat = 8;
    d.p.dstPixMap.pmTable = table;
    ASSERT_EQ(d.Begin(&b, &two, 0, 4, kWhole | kCodecConditionNewDestination), kErrNone);
    EXPECT_EQ(d.g->cachePixelSize, 8);
    const Bytes before = d.dest;
    EXPECT_EQ(d.Draw(&a), kErrCodecUnsupportedSampling);
    EXPECT_EQ(d.dest, before);
    DisposeCTable(table);
}

TEST(GraphicsDecompressor, DestinationsEndingInsideABlockGetOnlyTheirPixels) {
    // 13 x 10 into rows of exactly 13 pixels (the buffer ends with the last one), against the same codes
    // drawn into 16 x 12.
    Bytes codes = {0xE0};
    for (int i = 0; i < 16; ++i)
        codes.push_back(static_cast<uint8_t>(i));
    codes.insert(codes.end(), {0x80, 1, 2, 0x5A, 0x5A, 0x20, 0x60, 9, 0x03, 0xA0, 1, 2, 3, 4, 0x1B, 0xE4, 0x0F,
                               0x5A, 0x22});
    for (OSType format : {OSType{8}, OSType{16}, OSType{32}}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::to_string(format) + " x" + std::to_string(scale));
            Direct edge(13, 10, format, scale), whole(16, 12, format, scale);
            edge.dest.shrink_to_fit();
            ASSERT_EQ(edge.Decode(Frame(codes), kFirstFrame), kErrNone);
            ASSERT_EQ(whole.Decode(Frame(codes), kFirstFrame), kErrNone);
            for (int y = 0; y < 10 * scale; ++y)
                for (int x = 0; x < 13 * scale; ++x)
                    ASSERT_EQ(edge.Px(x, y), whole.Px(x, y)) << x << "," << y;
        }
    }
}

}  // namespace
