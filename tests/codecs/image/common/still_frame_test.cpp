// The frame of the still-image, animation and data codecs: one table over every component built on it
// (the bundle's and two test codecs, a base-delegating decompressor on the real image codec base and a
// self-contained compressor), then the frame's shared routines: codec information by subtype, a frame
// through a decompression sequence on the base, image buffers, the remap-table lock and the pixel formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "codecs/data/zlib/zlib_codec.h"
#include "codecs/image/bmp/bmp_compressor.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

using namespace vistrel::test;

namespace {

// Registers two small codecs once per process, one that passes work on to an instance of the base
// and one that stands alone, and drives them and the bundled codecs through the component calls.
// Open allocates an instance's globals, the dispatcher hands them to each later handler, and Close
// frees them. The decompressor leaves counts and a copy of its capabilities in those globals, and
// the drawing test reaches them through a list of live instances. That list is why a test must
// close what it opens. The remaining tests call the shared routines directly where the test codecs
// do not expose the case.
constexpr OSType kDerivedSubType = FourCC("tsfd");
constexpr OSType kDerivedOtherSubType = FourCC("tsfe");
constexpr OSType kSelfSubType = FourCC("tsfc");
constexpr OSType kTestMaker = FourCC("vyts");

// ---- A base-delegating decompressor on the frame ----

struct DerivedGlobals {
    ComponentInstance self = nullptr;
    // Opened in DerivedOpen and closed in DerivedClose. DerivedDispatch names this field as the
    // place to send the selectors that are passed on.
    ComponentInstance base = nullptr;
    // Holds the table together with the flag that says whether the queue has locked it.
    StillRemapTable remap;
    int initializeCalls = 0;
    // A copy, because the record itself belongs to the caller of Initialize and the test looks at
    // the values later.
    BaseCodecCapabilities seenAfterInitialize{};
    int draws = 0;
    int endBands = 0;
};

// DerivedOpen appends and DerivedClose removes, so the list holds raw pointers that are valid just
// as long as the instance is open.
std::vector<DerivedGlobals*> gLiveDerived;  // open instances, oldest first

// The ids must agree with those in kDerivedResources, where the information records are supplied.
constexpr StillCodecInfoId kDerivedInfoIds[] = {{kDerivedSubType, -20001}, {kDerivedOtherSubType, -20003}};

// The globals argument is unnamed because there is no storage yet; NewComponentGlobals creates it
// for self. The instance joins the live list before the base is opened, so a Close that follows a
// failed base open still finds the entry it has to erase.
VYStatus DerivedOpen(DerivedGlobals*, ComponentInstance self) {
    DerivedGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    gLiveDerived.push_back(g);
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    StillRegisterPixelFormats(kCMYKPixelFormats);
    return kErrNone;
}
// Null globals mean there is nothing to undo, a case the frame test provokes on purpose. Otherwise
// g is on the list, since Open adds it right after allocating it, and erase needs that because it
// must not be given the end iterator. The base and the remap table are released before the globals
// that hold them.
VYStatus DerivedClose(DerivedGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    gLiveDerived.erase(std::find(gLiveDerived.begin(), gLiveDerived.end(), g));
    CloseComponent(g->base);
    StillDisposeRemapTable(&g->remap);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
// The same number stands in the registration and in this codec's row of FrameRows; the three
// change together.
VYStatus DerivedVersion(DerivedGlobals*) {
    return 0x00030013;
}
VYStatus DerivedGetCodecInfo(DerivedGlobals* g, CodecInfo* info) {
    // One dispatcher serves both subtypes, so the instance is asked which one it was opened as.
    // The subtype selects the resource id, and an id of 0, meaning no entry in the table, is
    // answered with kErrParam.
    OSType subtype = 0;
    if (VYStatus err = StillOpenedSubtype(g->self, &subtype)) return err;
    const SInt16 id = StillCodecInfoIdFor(kDerivedInfoIds, subtype);
    if (id == 0) return kErrParam;
    return StillGetCodecInfo(g->self, id, info);
}
// The codec keeps no work of its own in flight, so the answer is the base's.
VYStatus DerivedBusy(DerivedGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}
VYStatus DerivedDisposeMemory(DerivedGlobals*, Ptr data) {
    return StillDisposeMemory(data);
}
VYStatus DerivedNewImageBufferMemory(DerivedGlobals*, CodecDecompressParams* p, int32_t,
                                            ICMMemoryDisposedProcPtr, void*) {
    // The 4 is the bytes per pixel: a picture 16 wide gets rows of 64 bytes.
    return StillNewImageBufferMemory(p, {4});
}
VYStatus DerivedPreflight(DerivedGlobals*, CodecDecompressParams* p) {
    // DerivedDrawBand writes four bytes to a pixel, so the destination has to be 32 bits deep.
    p->capabilities->wantedPixelSize = 32;
    return kErrNone;
}
// Asks for 24 bytes of storage per frame and for drawing into pool buffers, then copies the record
// after the shared routine has run. The drawing test can so check both the values set here and the
// base's presets that must survive.
VYStatus DerivedInitialize(DerivedGlobals* g, BaseCodecCapabilities* caps) {
    ++g->initializeCalls;
    const VYStatus r = StillInitialize(caps, 24, true);
    g->seenAfterInitialize = *caps;
    return r;
}
VYStatus DerivedBeginBand(DerivedGlobals*, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t) {
    std::memcpy(band->frameStorage, p->data, 1);  // the frame's grey value, kept for DrawBand
    // The codec's data starts after the grey byte. With the one-byte frame of the test this points
    // at the end of the data, and DerivedDrawBand does not read through it.
    band->codecData = p->data + 1;
    return kErrNone;
}
// Reads the grey value back from the frame's storage rather than from the compressed data and
// writes just the first pixel, alpha first: a stored 0x5A gives the bytes FF 5A 5A 5A.
VYStatus DerivedDrawBand(DerivedGlobals* g, BaseCodecBandRecord* band) {
    ++g->draws;
    const uint8_t v = *static_cast<const uint8_t*>(band->frameStorage);
    auto* px = reinterpret_cast<uint8_t*>(band->baseAddr);
    px[0] = 0xFF;
    px[1] = px[2] = px[3] = v;
    return kErrNone;
}
// Counted so that the test can see one end for the one band drawn.
VYStatus DerivedEndBand(DerivedGlobals* g, BaseCodecBandRecord*, VYStatus, int16_t) {
    ++g->endBands;
    return kErrNone;
}
// Start and stop work on the same remap record, whose flag keeps the lock and the unlock paired.
VYStatus DerivedQueueStarting(DerivedGlobals* g) {
    return StillQueueStarting(&g->remap);
}
VYStatus DerivedQueueStopping(DerivedGlobals* g) {
    return StillQueueStopping(&g->remap);
}

// clang-format off
constexpr SelectorEntry kDerivedOwn[] = {
    ROW(ComponentVersion, DerivedVersion),
    CANDO,
    ROW(ComponentClose, DerivedClose),
    ROW(ComponentOpen, DerivedOpen),
    ROW(ImageCodecGetCodecInfo, DerivedGetCodecInfo),
    ROW(ImageCodecBusy, DerivedBusy),
    ROW(ImageCodecDisposeMemory, DerivedDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, DerivedNewImageBufferMemory),
    ROW(ImageCodecPreflight, DerivedPreflight),
    ROW(ImageCodecInitialize, DerivedInitialize),
    ROW(ImageCodecBeginBand, DerivedBeginBand),
    ROW(ImageCodecDrawBand, DerivedDrawBand),
    ROW(ImageCodecEndBand, DerivedEndBand),
    ROW(ImageCodecQueueStarting, DerivedQueueStarting),
    ROW(ImageCodecQueueStopping, DerivedQueueStopping),
};
// clang-format on
constexpr auto kDerivedRows = StillCodecRows(kDerivedOwn, StillPattern::kBaseDelegating);
// Compile-time constant, because DerivedDispatch passes the table as a template argument.
constexpr SelectorTable kDerivedTable{kDerivedRows.Rows(), kStillImageCodecNegativeCount,
                                      kStillImageCodecRanges};
// The second template argument is what makes this codec delegate: selectors that its rows pass on
// go to the instance in that field. SelfDispatch gives none, and the same selectors are refused
// there.
VYStatus DerivedDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kDerivedTable, &DerivedGlobals::base>(p, storage);
}

// ---- A self-contained compressor on the frame ----

struct SelfGlobals {
    ComponentInstance self = nullptr;
};
VYStatus SelfOpen(SelfGlobals*, ComponentInstance self) {
    SelfGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}
VYStatus SelfClose(SelfGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus SelfVersion(SelfGlobals*) {
    return 0x00020017;
}
// Ignores the picture and reports fixed values through the shared routine: spatial quality 1024,
// with temporal quality and time set to 0. Each output pointer may be null.
VYStatus SelfGetCompressionTime(SelfGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatial,
                                       CodecQ* temporal, uint32_t* time) {
    return StillCompressionTime(1024, spatial, temporal, time);
}
// There is no base to ask, and nothing is left running between calls, so the answer is constant.
VYStatus SelfBusy(SelfGlobals*, ImageSequence) {
    return 0;
}
// clang-format off
constexpr SelectorEntry kSelfOwn[] = {
    ROW(ComponentVersion, SelfVersion),
    CANDO,
    ROW(ComponentClose, SelfClose),
    ROW(ComponentOpen, SelfOpen),
    ROW(ImageCodecGetCompressionTime, SelfGetCompressionTime),
    ROW(ImageCodecBusy, SelfBusy),
};
// clang-format on
constexpr auto kSelfRows = StillCodecRows(kSelfOwn, StillPattern::kSelfContained);
// Uses the same selector ranges as the delegating codec; the difference lies in the pattern given
// to the rows.
constexpr SelectorTable kSelfTable{kSelfRows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};
VYStatus SelfDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kSelfTable>(p, storage);
}

// Fills a record with a pattern that depends on the seed, so that two records cannot be mistaken
// for each other. Seed 1 gives 1, 4, 7 and so on; seed 100 reaches 256 at index 52 and wraps to 0
// there.
std::array<uint8_t, 72> InfoBytes(uint8_t seed) {
    std::array<uint8_t, 72> b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(seed + i * 3);
    return b;
}
// At namespace scope because the resource specs below hold pointers to these bytes and not copies.
const std::array<uint8_t, 72> kInfoA = InfoBytes(1);
const std::array<uint8_t, 72> kInfoB = InfoBytes(100);
// Both subtypes are registered with both resources, and the id table picks between them. The
// second offers 40 of the 72 bytes so that reading it has to fail.
const ComponentResourceSpec kDerivedResources[] = {
    {kCodecInfoResourceType, -20001, kInfoA.data(), kInfoA.size()},
    {kCodecInfoResourceType, -20003, kInfoB.data(), 40},  // shorter than the record
};

// SetUp calls this before each test, but the initialiser of a function-local static runs once, so
// the codecs are not registered again. The expectations inside therefore report in whichever test
// runs first.
void RegisterTestCodecs() {
    static const bool once = [] {
        for (OSType subtype : {kDerivedSubType, kDerivedOtherSubType}) {
            ComponentRegistration reg{{kImageDecompressorComponentType, subtype, kTestMaker, 0, 0},
                                      DerivedDispatch,
                                      "Frame test decompressor",
                                      nullptr,
                                      0x00030013,
                                      kDerivedResources};
            EXPECT_NE(nullptr, RegisterComponentWithEntry(reg));
        }
        ComponentRegistration reg{{kImageCompressorComponentType, kSelfSubType, kTestMaker, 0, 0},
                                  SelfDispatch,
                                  "Frame test compressor",
                                  nullptr,
                                  0x00020017};
        EXPECT_NE(nullptr, RegisterComponentWithEntry(reg));
        return true;
    }();
    (void)once;
}

// The host is initialised before the codecs are registered. A fatal failure in SetUp keeps the
// test body from running, so no test opens a component that was not registered.
class StillFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        RegisterTestCodecs();
    }
};

// Sends a selector without arguments. The tests use it just for selectors that must be refused,
// since a handler that did run would find no parameters.
VYStatus Call(ComponentInstance ci, SInt16 selector) {
    return CallComponent(ci, selector);
}

// Decides which checks a row gets: the two data kinds share one branch, and the image kinds share
// the other and then part over what reaches the base.
enum class Kind { kDataDecompressor, kDataCompressor, kSelfContained, kBaseDelegating };

// Every component on the frame. Each codec added to the family adds its row here.
struct FrameRow {
    const char* name;
    OSType type;
    OSType subtype;
    // The dispatcher itself, which the test enters directly to try Close without storage.
    ComponentRoutineProcPtr entry;
    Kind kind;
    UInt32 version;
    std::vector<SInt16> answered;  // the selectors from 0 up it answers itself
};

// Built on first use and kept, so the returned reference stays valid. The answered lists are
// complete in the ranges the test probes: an extra selector fails as a missing one does.
const std::vector<FrameRow>& FrameRows() {
    static const std::vector<FrameRow> rows = {
        {"zlib decompressor",
         kDataDecompressorComponentType,
         kZlibDataCodecSubType,
         zlibDecompressorComponentDispatch,
         Kind::kDataDecompressor,
         0x00010013,
         {1, 4, 5, 6}},
        {"zlib compressor",
         kDataCompressorComponentType,
         kZlibDataCodecSubType,
         zlibCompressorComponentDispatch,
         Kind::kDataCompressor,
         0x00010013,
         {2, 3, 7}},
        {"MLZ decompressor",
         kDataDecompressorComponentType,
         kMLZDataCodecSubType,
         MLZDecompressorComponentDispatch,
         Kind::kDataDecompressor,
         0x00010013,
         {1, 4, 5}},
        {"MLZ compressor",
         kDataCompressorComponentType,
         kMLZDataCodecSubType,
         MLZCompressorComponentDispatch,
         Kind::kDataCompressor,
         0x00010013,
         {2, 3}},
        {"BMP decompressor",
         kImageDecompressorComponentType,
         kBMPCodecSubType,
         BMP_CDComponentDispatch,
         Kind::kSelfContained,
         0x0002001A,
         {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x10}},
        {"BMP compressor",
         kImageCompressorComponentType,
         kBMPCodecSubType,
         BMPCompressor_CDComponentDispatch,
         Kind::kSelfContained,
         0x0002001A,
         {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x0C, 0x0D, 0x100}},
        {"test decompressor on the base",
         kImageDecompressorComponentType,
         kDerivedSubType,
         DerivedDispatch,
         Kind::kBaseDelegating,
         0x00030013,
         {0x00, 0x07, 0x12, 0x14, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206}},
        {"test self-contained compressor",
         kImageCompressorComponentType,
         kSelfSubType,
         SelfDispatch,
         Kind::kSelfContained,
         0x00020017,
         {0x01, 0x07}},
    };
    return rows;
}

// Opens each row's component and compares what CanDo says, selector by selector, with the row,
// then tries real calls for the refusals. CanDo alone would not show that the dispatcher refuses
// an unlisted selector when it is actually called.
TEST_F(StillFrameTest, EveryComponentAnswersTheFrame) {
    for (const FrameRow& row : FrameRows()) {
        SCOPED_TRACE(row.name);
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(row.type, row.subtype, &ci));
        EXPECT_EQ(static_cast<VYStatus>(row.version), CallComponentVersion(ci));
        for (SInt16 s :
             {kComponentOpenSelect, kComponentCloseSelect, kComponentCanDoSelect, kComponentVersionSelect})
            EXPECT_EQ(1, CallComponentCanDo(ci, s)) << s;
        EXPECT_EQ(0, CallComponentCanDo(ci, -5));
        EXPECT_EQ(kErrBadComponentSelector, Call(ci, -5));
        auto answers = [&](SInt16 s) {
            return std::find(row.answered.begin(), row.answered.end(), s) != row.answered.end();
        };
        // 0x100 begins a range of its own and is answered by just one row, the BMP compressor. It
        // is called only where a refusal is expected, because the call carries no arguments.
        EXPECT_EQ(answers(0x100) ? 1 : 0, CallComponentCanDo(ci, 0x100));
        if (!answers(0x100)) { EXPECT_EQ(kErrBadComponentSelector, Call(ci, 0x100)); }
        EXPECT_EQ(0, CallComponentCanDo(ci, 0x101));
        const bool data = row.kind == Kind::kDataDecompressor || row.kind == Kind::kDataCompressor;
        // Upper end of the selectors probed from 0, which differs between the two component
        // families.
        const SInt16 last = data ? 0x10 : 0x42;
        for (SInt16 s = 0; s <= last; ++s) {
            const bool own = std::find(row.answered.begin(), row.answered.end(), s) != row.answered.end();
            // On the base: what the image codec base itself answers, PreDecompress and the rest.
            const bool fromBase = row.kind == Kind::kBaseDelegating && (s == 0x05 || s == 0x06 || s == 0x0E ||
                                                                        s == 0x19 || s == 0x34 || s == 0x35);
            EXPECT_EQ(own || fromBase ? 1 : 0, CallComponentCanDo(ci, s)) << "selector " << s;
        }
        if (data) {
            // Of the data codecs, the zlib decompressor alone offers partial decompression.
            EXPECT_EQ(row.subtype == kZlibDataCodecSubType && row.kind == Kind::kDataDecompressor ? 1 : 0,
                      CallComponentCanDo(ci, kDataCodecDecompressPartialSelect));
            UInt32 size = 0;
            // Each direction must refuse a call that belongs to the other one, even when the
            // arguments are well formed.
            if (row.kind == Kind::kDataDecompressor) {
                EXPECT_EQ(kErrBadComponentSelector, DataCodecGetCompressBufferSize(ci, 10, &size));
            } else {
                uint8_t b = 0;
                EXPECT_EQ(kErrBadComponentSelector, DataCodecDecompress(ci, &b, 1, &b, 1));
            }
        } else {
            // Codec selectors from 0x200 up are the ones the base calls on a delegating codec
            // while it draws. The self-contained rows list none of them, so each of the sixteen
            // must come back as 0.
            for (SInt16 s = 0x200; s <= 0x20F; ++s) {
                const bool own = std::find(row.answered.begin(), row.answered.end(), s) != row.answered.end();
                const bool fromBase = row.kind == Kind::kBaseDelegating && s == 0x20A;  // SetDataMonitor
                EXPECT_EQ(own || fromBase ? 1 : 0, CallComponentCanDo(ci, s)) << "selector " << s;
            }
            EXPECT_EQ(kErrBadComponentSelector, Call(ci, 0x20F)) << "past range 2's count";
            EXPECT_EQ(kErrBadComponentSelector, Call(ci, 0x300));
            if (row.kind == Kind::kSelfContained) {
                EXPECT_EQ(kErrBadComponentSelector, ImageCodecTriggerExtraDecompress(ci, 0, 0));
                EXPECT_EQ(0, CallComponentCanDo(ci, kComponentTargetSelect));
            } else {
                // TriggerExtraDecompress and Target reach the base.
                EXPECT_EQ(kErrCodecUnimplemented, ImageCodecTriggerExtraDecompress(ci, 0, 0));
                EXPECT_EQ(1, CallComponentCanDo(ci, kComponentTargetSelect));
                // The base answers GetCompressedImageSize; a codec that does not list it refuses it.
                EXPECT_EQ(kErrBadComponentSelector,
                          ImageCodecGetCompressedImageSize(ci, nullptr, nullptr, 0, nullptr, nullptr));
            }
            // Nothing has been queued on this instance, so both kinds of image codec must report
            // that they are idle.
            EXPECT_EQ(0, ImageCodecBusy(ci, 0));
        }
        EXPECT_EQ(kErrNone, CloseComponent(ci));
        // Close with no storage does nothing.
        ComponentParameters close{};
        // The parameter block is made by hand because this call goes round the component manager.
        // paramSize covers the one argument of Close, which stays zero.
        close.what = kComponentCloseSelect;
        close.paramSize = sizeof(RefConType);
        EXPECT_EQ(kErrNone, row.entry(&close, nullptr));
    }
}

// The two subtypes share their code and differ in the resource they lead to: one record is
// complete and is copied whole, the other is too short and is refused.
TEST_F(StillFrameTest, CodecInformationBySubtype) {
    struct Case {
        OSType subtype;
        VYStatus status;
    } cases[] = {{kDerivedSubType, kErrNone}, {kDerivedOtherSubType, kErrParam}};
    for (const Case& c : cases) {
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, c.subtype, &ci));
        CodecInfo info{};
        // A filler that neither record starts with, so a byte that was written can be told from
        // one left alone.
        std::memset(info.bytes, 0xEE, sizeof info.bytes);
        EXPECT_EQ(c.status, ImageCodecGetCodecInfo(ci, &info));
        if (c.status == kErrNone) {
            EXPECT_EQ(0, std::memcmp(info.bytes, kInfoA.data(), 72));
        } else {
            EXPECT_EQ(0xEE, info.bytes[0]) << "a short resource copies nothing";
        }
        EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(ci, nullptr));
        CloseComponent(ci);
    }
}

TEST_F(StillFrameTest, BaseDelegatingCodecDrawsAFrameThroughTheBase) {
    constexpr int16_t kWidth = 8, kHeight = 4;
    std::vector<uint8_t> pixels(kWidth * kHeight * 4, 0);
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    // The world draws into the vector, so the result can be read from pixels directly; a row is 8
    // * 4 = 32 bytes.
    ASSERT_EQ(kErrNone, VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                        reinterpret_cast<Ptr>(pixels.data()), kWidth * 4));
    Handle desc = HandleOf(DescriptionBytes({kDerivedSubType, kWidth, kHeight, 32, -1, 1}));
    ImageSequence seq = 0;
    ASSERT_EQ(kErrNone, DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                             nullptr, 0, kCodecNormalQuality, AnyCodec()));
    // The whole compressed frame is one grey byte, which BeginBand stores and DrawBand spreads
    // over the first pixel.
    uint8_t frame[1] = {0x5A};
    ASSERT_EQ(kErrNone, DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame), 1, 0, nullptr, nullptr));
    // One live instance shows that the sequence opened a single codec and that nothing else is
    // still open, so back() is the one that drew.
    ASSERT_EQ(1u, gLiveDerived.size()) << "the sequence's instance";
    DerivedGlobals* g = gLiveDerived.back();
    EXPECT_EQ(0xFF, pixels[0]);
    EXPECT_EQ(0x5A, pixels[1]);
    EXPECT_EQ(1, g->initializeCalls);
    EXPECT_EQ(1, g->draws);
    EXPECT_EQ(1, g->endBands);
    // Initialize set the user area and the multi-buffer flag over the base's presets, which stay.
    EXPECT_EQ(24, g->seenAfterInitialize.frameStorageSize);
    EXPECT_EQ(1, g->seenAfterInitialize.drawsIntoPoolBuffers);
    EXPECT_EQ(32, g->seenAfterInitialize.recordSize);
    EXPECT_EQ(1, g->seenAfterInitialize.canQueue);
    EXPECT_EQ(30, g->seenAfterInitialize.queueLength);
    EXPECT_EQ(0, ImageCodecBusy(g->self, seq)) << "the base is not decompressing";
    // The checks on g come before this, because the globals go away when the sequence's instance
    // is closed.
    CDSequenceEnd(seq);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// Runs sizes on both sides of each limit through the codec, then calls the shared routine itself
// for a row multiple that the test codec does not ask for. The pixel cap lies at 8192 * 8192 =
// 67,108,864, which is 256 MiB at four bytes a pixel.
TEST_F(StillFrameTest, ImageBufferMemory) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kDerivedSubType, &ci));
    const struct Case {
        int16_t width;
        int16_t height;
        VYStatus status;
        // The expected row size, or 0 where the call fails and no row size is checked.
        int32_t rowBytes;
    } cases[] = {
        {16, 3, kErrNone, 64},
        {20000, 2, kErrNone, 80000},        // past the 16-bit row-bytes field: the full value
        {32767, 32767, kErrMemFull, 0},  // more pixels than the host's graphics worlds take
        {8192, 8193, kErrMemFull, 0},    // one row past the cap
        {8192, 8192, kErrNone, 8192 * 4},   // exactly the cap
        {0, 5, kErrParam, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImageDescriptionFields fields{};
        fields.cType = kDerivedSubType;
        fields.width = c.width;
        fields.height = c.height;
        fields.depth = 32;
        fields.clutID = -1;
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(kErrNone, NewImageDescription(fields, &desc));
        CodecDecompressParams p{};
        p.imageDescription = desc;
        // Recognisable values put in beforehand: success has to replace or clear them, and failure
        // has to leave the row bytes and pack size as they are.
        p.dstPixMap.rowBytes = 77;
        p.dstPixMap.packSize = 5;
        p.dstPixMap.hRes = p.dstPixMap.vRes = 0x00480000;
        EXPECT_EQ(c.status, ImageCodecNewImageBufferMemory(ci, &p, 0, nullptr, nullptr));
        if (c.status == kErrNone) {
            ASSERT_NE(nullptr, p.dstPixMap.baseAddr);
            // Read through the accessor because the 16-bit field cannot hold a value such as
            // 80000.
            EXPECT_EQ(c.rowBytes, VYGetPixMapPtrRowBytes(&p.dstPixMap));
            // The block is exactly rows times height, with nothing extra: 16 by 3 gives 64 * 3 =
            // 192 bytes.
            EXPECT_EQ(static_cast<Size>(c.rowBytes) * c.height, GetPtrSize(p.dstPixMap.baseAddr));
            EXPECT_EQ(0, p.dstPixMap.packSize);
            EXPECT_EQ(0, p.dstPixMap.hRes);
            EXPECT_EQ(0, p.dstPixMap.vRes);
            // The buffer is released through the same codec that allocated it.
            EXPECT_EQ(kErrNone, ImageCodecDisposeMemory(ci, p.dstPixMap.baseAddr));
        } else {
            EXPECT_EQ(nullptr, p.dstPixMap.baseAddr);
            EXPECT_EQ(77, p.dstPixMap.rowBytes) << "left as it was";
            EXPECT_EQ(5, p.dstPixMap.packSize);
        }
        DisposeHandle(desc);
    }
    EXPECT_EQ(kErrNone, ImageCodecDisposeMemory(ci, nullptr));
    // Row bytes rounded to the codec's multiple.
    ImageDescriptionFields fields{};
    fields.cType = kDerivedSubType;
    // 65 pixels take 260 bytes, just over one multiple of 256, so the rows must grow to 512.
    fields.width = 65;
    fields.height = 2;
    fields.depth = 32;
    fields.clutID = -1;
    CodecDecompressParams p{};
    ASSERT_EQ(kErrNone, NewImageDescription(fields, &p.imageDescription));
    ASSERT_EQ(kErrNone, StillNewImageBufferMemory(&p, {4, 256}));
    EXPECT_EQ(512, p.dstPixMap.rowBytes);
    StillDisposeMemory(p.dstPixMap.baseAddr);
    DisposeHandle(p.imageDescription);
    CloseComponent(ci);
}

TEST_F(StillFrameTest, CompressionTime) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kSelfSubType, &ci));
    // The caller may leave out each of the outputs, and the call still succeeds.
    EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(ci, nullptr, nullptr, 32, nullptr, nullptr, nullptr));
    // Starting from 7 shows that all three are written, including the two that become 0.
    CodecQ spatial = 7, temporal = 7;
    uint32_t time = 7;
    EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(ci, nullptr, nullptr, 32, &spatial, &temporal, &time));
    EXPECT_EQ(1024u, spatial);
    EXPECT_EQ(0u, temporal);
    EXPECT_EQ(0u, time);
    CloseComponent(ci);
    // The form that keeps the spatial quality and reads the temporal one's low half as signed.
    const struct {
        // The low 16 bits are extended by their sign and the high half is dropped: 0x0001FFFF ends
        // in FFFF, which is -1 and gives 0xFFFFFFFF, while 0xFFFF7FFF ends in 7FFF, which is
        // positive and gives 0x7FFF.
        CodecQ in;
        CodecQ out;
    } cases[] = {
        {0x00000200, 0x200}, {0x0001FFFF, 0xFFFFFFFF}, {0x12348000, 0xFFFF8000}, {0xFFFF7FFF, 0x7FFF}};
    for (const auto& c : cases) {
        // Set afresh for each case, because the call overwrites the temporal quality and the time.
        // The 9 must come through unchanged.
        spatial = 9;
        temporal = c.in;
        time = 5;
        EXPECT_EQ(kErrNone, StillCompressionTimeKeepingSpatial(&spatial, &temporal, &time));
        EXPECT_EQ(9u, spatial);
        EXPECT_EQ(c.out, temporal) << c.in;
        EXPECT_EQ(0u, time);
    }
    EXPECT_EQ(kErrNone, StillCompressionTimeKeepingSpatial(nullptr, nullptr, nullptr));
}

// Follows one lock through its possible orders: start without a table, a doubled start, a doubled
// stop, and disposal while locked. The flag in the record and the lock bit of the handle are
// checked together because they must agree.
TEST_F(StillFrameTest, RemapTableLockedOnlyWhileAQueueRuns) {
    StillRemapTable none;
    EXPECT_EQ(kErrNone, StillQueueStarting(&none));
    EXPECT_FALSE(none.locked) << "no table, nothing to lock";
    EXPECT_EQ(kErrNone, StillQueueStopping(&none));

    StillRemapTable remap;
    // With no colour tables given this still has to create a table, which the rest of the test
    // needs in order to have something to lock.
    ASSERT_EQ(kErrNone, UpdateRemapTable(nullptr, nullptr, &remap.table, 0, nullptr));
    ASSERT_NE(nullptr, remap.table);
    EXPECT_EQ(0, HGetState(remap.table) & kHandleLockedBit);
    EXPECT_EQ(kErrNone, StillQueueStarting(&remap));
    EXPECT_TRUE(remap.locked);
    EXPECT_NE(0, HGetState(remap.table) & kHandleLockedBit);
    EXPECT_EQ(kErrNone, StillQueueStarting(&remap)) << "a second start keeps the one lock";
    // The flag is not a counter: after two starts a single stop must leave the handle unlocked.
    EXPECT_EQ(kErrNone, StillQueueStopping(&remap));
    EXPECT_FALSE(remap.locked);
    EXPECT_EQ(0, HGetState(remap.table) & kHandleLockedBit) << "one start, one unlock";
    // A stop without a running queue succeeds and changes nothing.
    EXPECT_EQ(kErrNone, StillQueueStopping(&remap));
    EXPECT_EQ(kErrNone, StillQueueStarting(&remap));
    StillDisposeRemapTable(&remap);  // Close while the queue runs: unlocked, then gone
    EXPECT_EQ(nullptr, remap.table);
    EXPECT_FALSE(remap.locked);
}

// Registers two sets directly and the third by opening the test codec, then reads each format back
// from the host.
TEST_F(StillFrameTest, PixelFormatRegistration) {
    StillRegisterPixelFormats(kR408PixelFormats);
    StillRegisterPixelFormats(kSixteenDeepPixelFormats);
    ComponentInstance ci = nullptr;  // opening the test codec registers 'cmyk'
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kDerivedSubType, &ci));
    CloseComponent(ci);
    const struct {
        OSType format;
        uint32_t flags;
        int16_t bits;
        // A 16.16 number: 0x00023333 is 2 + 13107 / 65536, or about 2.2. Zero means that the
        // format gives no gamma.
        Fixed gamma;
    } cases[] = {
        {FourCC("cmyk"), 0, 32, 0},
        {FourCC("r408"), 0x80, 32, 0x00023333},
        {FourCC("v408"), 0x80, 32, 0x00023333},
        {FourCC("b64a"), 0x80, 64, 0},
        {FourCC("b48r"), 0, 48, 0},
        {FourCC("b32a"), 0xC0, 32, 0},
        {FourCC("b16g"), 0x40, 16, 0},
    };
    for (const auto& c : cases) {
        ICMPixelFormatInfo info{};
        // The caller states the size of its record before asking for it to be filled.
        info.size = sizeof info;
        ASSERT_EQ(kErrNone, ICMGetPixelFormatInfo(c.format, &info)) << c.format;
        EXPECT_EQ(c.flags, info.formatFlags) << c.format;
        EXPECT_EQ(c.bits, info.bitsPerPixel[0]) << c.format;
        EXPECT_EQ(0, info.bitsPerPixel[1]) << c.format;
        EXPECT_EQ(c.gamma, info.defaultGammaLevel) << c.format;
        EXPECT_GT(info.cmpCount, 0) << "the host's component count stays";
    }
}

}  // namespace
