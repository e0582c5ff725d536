// The vector path codec: its private calls through the component manager, its pieces (capacities, colour
// words, the walks) and whole frames through the image compression manager, drawn exactly as DrawPath
// draws the same paths with the same state.
#include "effects/path/codec/path_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/path/measure/path_measure.h"
#include "effects/path/model/path_model.h"
#include "effects/path/render/draw.h"
#include "effects/path/render/spans.h"
#include "effects/path/stream/vector_stream.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace {

Fixed F(double v) {
    // The cast drops whatever lies below 1/65536. The halves and whole numbers used here convert
    // exactly, for example 3.5 to 0x38000, so tests can compare for equality.
    return static_cast<Fixed>(v * 65536.0);
}

// A path handle of one contour of on-curve points (off-curve where `off` says).
Handle PathHandle(const std::vector<std::pair<double, double>>& pts, const std::vector<bool>& off = {}) {
    Handle h = NewPath();
    for (size_t i = 0; i < pts.size(); ++i) {
        const FixedPoint p{F(pts[i].first), F(pts[i].second)};
        // `off` may be shorter than `pts`; points without an entry are on the curve. The call
        // takes an on-curve flag, hence the negation. The caller disposes the returned handle.
        EXPECT_EQ(kErrNone, InsertPointIntoPath(&p, h, 0, static_cast<int32_t>(i), !(i < off.size() && off[i])));
    }
    return h;
}

std::vector<uint8_t> Contents(Handle h) {
    // A copy, so the bytes stay valid if the handle moves or is disposed later.
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

// Declared here because tests above its definition already use it.
ImageDescriptionHandle Description(int w, int h, int16_t depth, int32_t dataSize);

class PathCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library has to be initialised before the component can be opened; each test then
        // gets an instance of its own.
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &ci));
    }
    void TearDown() override { CloseComponent(ci); }
    ComponentInstance ci = nullptr;
};

TEST_F(PathCodecTest, ComponentAnswersItsTableAndRefusesTheRest) {
    EXPECT_EQ(0x0003001A, GetComponentVersion(ci));
    CodecInfo info{};
    EXPECT_EQ(kErrNone, ImageCodecGetCodecInfo(ci, &info));
    EXPECT_EQ(0, std::memcmp(info.bytes + 1, "Vector Path", 11));
    EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(ci, nullptr));
    ImageDescriptionHandle desc = Description(8, 8, 32, 1234);
    int32_t size = 0;
    EXPECT_EQ(kErrNone, ImageCodecGetCompressedImageSize(ci, desc, nullptr, 0, nullptr, &size));
    // The answer is the data size from the image description; no frame data is passed in.
    EXPECT_EQ(1234, size);
    EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(ci, desc, nullptr, 0, nullptr, nullptr));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // Selectors outside the table must give the bad selector status when called, and
    // CallComponentCanDo below must deny 0x01 as well.
    for (SInt16 s : {SInt16{0x01}, SInt16{0x09}, SInt16{0x12}, SInt16{0x1A}, SInt16{-5}, SInt16{-8}})
        EXPECT_EQ(kErrBadComponentSelector, CallComponent(ci, s)) << s;
    for (SInt16 s : {kCurveGetLengthSelect, kCurveDrawPathSelect, kImageCodecPreflightSelect, kImageCodecHitTestDataSelect})
        EXPECT_EQ(1, CallComponentCanDo(ci, s)) << s;
    EXPECT_EQ(0, CallComponentCanDo(ci, 0x01));
}

TEST_F(PathCodecTest, PrivateCallsCheckTheirPointers) {
    EXPECT_EQ(kErrParam, CurveNewPath(ci, nullptr));
    EXPECT_EQ(kErrParam, CurveCreateVectorStream(ci, nullptr));
    EXPECT_EQ(kErrParam, CurveCountPointsInPath(ci, nullptr, 0, nullptr));
    EXPECT_EQ(kErrParam, CurveFindFirstXY(ci, nullptr, 0, true, nullptr));
    EXPECT_EQ(kErrParam, CurveDrawPathSetup(ci, nullptr, nullptr, 3));
    EXPECT_EQ(kErrParam, CurveDrawPath(ci, nullptr));
    EXPECT_EQ(kErrParam, CurveSetPathPoint(ci, nullptr, 0, 0, nullptr, true));
    EXPECT_EQ(kErrParam, CurveAddZeroAtomToVectorStream(ci, nullptr));
    // An address that is neither a handle nor a pointer block is no path.
    uint8_t stack[16] = {0, 0, 0, 1, 0, 0, 0, 2};
    UInt32 count = 7;
    EXPECT_EQ(kErrNone, CurveCountPointsInPath(ci, stack, 0, &count));
    EXPECT_EQ(0u, count);
    Fixed r = 0;
    EXPECT_EQ(kErrNone, CurveFindFirstXY(ci, stack, 0, true, &r));
    // With no usable path the call still succeeds and reports that there is no crossing, in place
    // of an error.
    EXPECT_EQ(kVYPathNoCrossing, r);
}

TEST_F(PathCodecTest, EditingAndMeasuringThroughTheComponent) {
    Handle path = nullptr;
    ASSERT_EQ(kErrNone, CurveNewPath(ci, &path));
    // Two legs at a right angle, 3 along x and then 4 along y, so the total length is 7, or
    // 0x70000 in the low word.
    const FixedPoint pts[] = {{0, 0}, {F(3), 0}, {F(3), F(4)}};
    for (UInt32 i = 0; i < 3; ++i) EXPECT_EQ(kErrNone, CurveInsertPointIntoPath(ci, &pts[i], path, 0, i, true));
    UInt32 count = 0;
    EXPECT_EQ(kErrNone, CurveCountPointsInPath(ci, path, 0, &count));
    EXPECT_EQ(3u, count);
    wide len{};
    EXPECT_EQ(kErrNone, CurveGetLength(ci, path, 0, &len));
    EXPECT_EQ(0x70000u, len.lo);
    // The same as a pointer block, as the path tweens hand it over.
    Ptr block = NewPtr(GetHandleSize(path));
    std::memcpy(block, *path, static_cast<size_t>(GetHandleSize(path)));
    FixedPoint at{}, tangent{};
    // A distance of 5 uses up the first leg of 3 and goes 2 into the second, which is the point
    // (3, 2).
    EXPECT_EQ(kErrNone, CurveLengthToPoint(ci, block, 0, F(5), &at, &tangent));
    EXPECT_EQ(F(3), at.x);
    EXPECT_EQ(F(2), at.y);
    Boolean on = false;
    EXPECT_EQ(kErrNone, CurveGetPathPoint(ci, block, 0, 2, &at, &on));
    EXPECT_TRUE(on);
    // Point indexes run from 0 to 2 here, so 3 is refused for reading, and for setting further
    // down.
    EXPECT_EQ(kErrParam, CurveGetPathPoint(ci, block, 0, 3, &at, &on));
    // A null point is accepted, and the call still changes the on-curve flag. The edit goes to the
    // handle; `block` is a separate copy and keeps three on-curve points for the measurements
    // below.
    EXPECT_EQ(kErrNone, CurveSetPathPoint(ci, path, 0, 1, nullptr, false));
    EXPECT_EQ(kErrNone, CurveGetPathPoint(ci, path, 0, 1, &at, &on));
    EXPECT_FALSE(on);
    EXPECT_EQ(kErrParam, CurveSetPathPoint(ci, path, 0, 3, nullptr, false));
    // Starting values that cannot be the right answer, so the result shows that the index was
    // written.
    UInt32 c = 9, i = 9;
    Fixed d = 0;
    // Half a unit short of the last point (3, 4), which makes index 2 the nearest, at a distance
    // of 0.5.
    const FixedPoint near{F(3), F(3.5)};
    EXPECT_EQ(kErrNone, CurveGetNearestPathPoint(ci, block, &near, &c, &i, &d));
    EXPECT_EQ(2u, i);
    EXPECT_EQ(F(0.5), d);
    Fixed found = 0;
    // The search covers lengths 0 to 3, the first leg. The closest place on it to (3, 3.5) is its
    // end at (3, 0), so the length is 3, checked with a small tolerance.
    EXPECT_EQ(kErrNone, CurvePathPointToLength(ci, block, 0, F(3), &near, &found));
    EXPECT_NEAR(3.0, found / 65536.0, 1.0 / 128);
    // At x = 1 the path is on its first leg, where y is 0.
    EXPECT_EQ(kErrNone, CurveFindFirstXY(ci, block, F(1), true, &found));
    EXPECT_EQ(0, found);
    DisposePtr(block);
    // Streams.
    Handle stream = nullptr;
    ASSERT_EQ(kErrNone, CurveCreateVectorStream(ci, &stream));
    const uint8_t fill[4] = {0, 0, 0, 4};
    EXPECT_EQ(kErrNone, CurveAddAtomToVectorStream(ci, kVYStreamAtomFill, 4, fill, stream));
    EXPECT_EQ(kErrNone, CurveAddPathAtomToVectorStream(ci, path, stream));
    EXPECT_EQ(kErrNone, CurveAddZeroAtomToVectorStream(ci, stream));
    SInt32 size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(kErrNone, CurveGetAtomDataFromVectorStream(ci, stream, kVYStreamAtomPath, &size, &data));
    // The size returned is that of the atom's data without its header, so it equals the size of
    // the path handle.
    EXPECT_EQ(GetHandleSize(path), size);
    EXPECT_EQ(kErrAtomNotFound, CurveGetAtomDataFromVectorStream(ci, stream, kVYStreamAtomPen, &size, &data));
    DisposeHandle(stream);
    DisposeHandle(path);
}

TEST_F(PathCodecTest, WorkBufferCapacities) {
    std::vector<std::pair<double, double>> ten, hundred;
    for (int k = 0; k < 10; ++k) ten.push_back({k, k % 2});
    for (int k = 0; k < 100; ++k) hundred.push_back({k, k % 3});
    Handle p10 = PathHandle(ten), p100 = PathHandle(hundred);
    // Filled paths (3 and 4) and framed ones (0, 1 and 2) differ by a factor of four. With 100
    // points that is 2 edges a point filled, 200, and 8 a point framed, 800. The ten-point path
    // gets 320 and 1280, more than the larger path, so capacity does not simply grow with the
    // number of points. No path at all counts like a small filled one.
    struct Case {
        Handle path;
        SInt32 fill;
        uint32_t capacity;
    } cases[] = {{p10, 3, 320}, {p10, 0, 1280}, {p10, 2, 1280}, {p100, 4, 200}, {p100, 1, 800}, {nullptr, 3, 320}};
    for (const Case& c : cases) {
        Ptr buffer = nullptr;
        ASSERT_EQ(kErrNone, CurveDrawPathSetup(ci, &buffer, c.path, c.fill));
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.capacity, reinterpret_cast<PathWorkBufferHead*>(buffer)->capacity);
        // 128 bytes for each edge plus 32 for the head: a capacity of 320 needs at least 40,992
        // bytes.
        EXPECT_GE(static_cast<uint64_t>(GetPtrSize(buffer)), 128ull * c.capacity + 32);
        // Large enough already: the same buffer back.
        Ptr again = buffer;
        // Filled, the ten-point path needs 320 edges and the other one 200, so a buffer with room
        // for 320 must come back as it is.
        ASSERT_EQ(kErrNone, CurveDrawPathSetup(ci, &again, c.path, 3));
        if (c.capacity >= 320) {
            EXPECT_EQ(buffer, again);
        }
        // Teardown gets `again` and not `buffer`, since setup may have replaced the block and
        // updated the pointer it was given.
        EXPECT_EQ(kErrNone, CurveDrawPathTeardown(ci, again));
    }
    // A buffer that is too small is replaced.
    Ptr small = nullptr;
    ASSERT_EQ(kErrNone, CurveDrawPathSetup(ci, &small, p100, 3));
    // The first call leaves room for 200 edges; framing the same path needs 800. Setup takes the
    // old pointer in and puts the new one in its place.
    ASSERT_EQ(kErrNone, CurveDrawPathSetup(ci, &small, p100, 0));
    EXPECT_EQ(800u, reinterpret_cast<PathWorkBufferHead*>(small)->capacity);
    CurveDrawPathTeardown(ci, small);
    DisposeHandle(p10);
    DisposeHandle(p100);
}

TEST(PathCodecPieces, ColourWordsByPixelSize) {
    struct Case {
        uint32_t v;
        uint16_t alpha;
        int32_t size;
        // At 32 bits the high byte of the alpha goes on top of the colour. At 16 bits the alpha's
        // top bit becomes bit 15 and the pixel is repeated: 0x1234 with alpha 0x8000 gives 0x9234
        // twice, while 0x7FFF leaves the bit clear. Smaller pixels are repeated until the word is
        // full, so 2 at two bits, binary 10, gives 0xAAAAAAAA.
        uint32_t word;
    } cases[] = {
        {0x00123456, 0xFFFF, 32, 0xFF123456}, {0x00123456, 0x8000, 32, 0x80123456},
        {0x1234, 0x8000, 16, 0x92349234},     {0x1234, 0x7FFF, 16, 0x12341234},
        {0xA5, 0, 8, 0xA5A5A5A5},             {0x9, 0, 4, 0x99999999},
        {0x2, 0, 2, 0xAAAAAAAA},              {0x1, 0, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.word, PathColorWord(c.v, c.alpha, c.size)) << c.size;
}

// A 32-bit world of w x h pixels cleared to one value, current while the codec draws.
struct World {
    World(int w, int h, OSType format, uint8_t fill) : width(w), height(h) {
        // Rect fields go top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0));
        pm = GetGWorldPixMap(world);
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        // Clears whole rows, any padding included, so that byte comparisons of entire buffers have
        // defined contents.
        std::memset(GetPixBaseAddr(pm), fill, static_cast<size_t>(rowBytes) * h);
        // The previous port and device have to be read before the new world becomes current; the
        // destructor puts them back.
        GetGWorld(&oldPort, &oldDevice);
        SetGWorld(world, nullptr);
    }
    ~World() {
        // The old port is restored first, so the world is no longer the current one when it is
        // disposed.
        SetGWorld(oldPort, oldDevice);
        DisposeGWorld(world);
    }
    std::vector<uint8_t> Pixels() const {
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        // Returns rows at their full rowBytes, so a pixel is found at y * rowBytes plus its offset
        // in the row, not at y * width.
        return std::vector<uint8_t>(p, p + static_cast<size_t>(rowBytes) * height);
    }
    int width, height;
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
    CGrafPtr oldPort = nullptr;
    GDHandle oldDevice = nullptr;
};

ImageDescriptionHandle Description(int w, int h, int16_t depth, int32_t dataSize) {
    ImageDescriptionFields f{};
    f.cType = kVYPathCodecSubType;
    f.width = static_cast<int16_t>(w);
    f.height = static_cast<int16_t>(h);
    // The depth matters to the codec beyond the picture format: a depth of 32 lets the colours
    // keep their alpha, as the stream cases below show.
    f.depth = depth;
    f.clutID = -1;
    // 72 dots per inch as a 16.16 number.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = dataSize;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    return desc;
}

VYStatus Decompress(Handle stream, const World& w, int16_t depth = 32, CodecQ accuracy = kCodecNormalQuality) {
    const int32_t size = static_cast<int32_t>(GetHandleSize(stream));
    ImageDescriptionHandle desc = Description(w.width, w.height, depth, size);
    // The call gets the bare data pointer, so the handle must not move while the frame is being
    // drawn.
    HLock(stream);
    const VYStatus err = FDecompressImage(*stream, desc, w.pm, nullptr, nullptr, kSrcCopyMode, nullptr, nullptr,
                                          nullptr, accuracy, nullptr, size, nullptr, nullptr);
    HUnlock(stream);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

void Add32(Handle s, OSType type, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    // An ASSERT in a helper leaves the helper and not the test that called it; the failure is
    // still recorded.
    ASSERT_EQ(kErrNone, CurveAddAtomToVectorStream(type, 4, b, s));
}

void AddColor(Handle s, uint16_t a, uint16_t r, uint16_t g, uint16_t b) {
    uint8_t d[8];
    // The order is alpha, red, green, blue, each a 16-bit big-endian value.
    StoreBE16(d, a);
    StoreBE16(d + 2, r);
    StoreBE16(d + 4, g);
    StoreBE16(d + 6, b);
    ASSERT_EQ(kErrNone, CurveAddAtomToVectorStream(kVYStreamAtomColor, 8, d, s));
}

// What the codec should draw, drawn by DrawPath directly with the same state.
struct Reference {
    // Successive Draw calls add to the same pixels, as the paths of one frame do.
    std::vector<uint8_t> pixels;
    int32_t rowBytes;
    Rect bounds;
    int32_t depth;
    // Set for indexed destinations of 8 bits or less; otherwise both tables stay null.
    const uint8_t* inverse = nullptr;
    const ColorTable* table = nullptr;
    void Draw(Handle path, int32_t fill, uint32_t color, Fixed pen, int32_t join, bool aa) {
        // The record points into this copy and into `work`, so both must live until DrawPath
        // returns.
        const auto bytes = Contents(path);
        // The buffer is sized by the capacity function for this path and fill, and its head must
        // be set up before drawing.
        const uint32_t n = PathDrawCapacity(bytes.data(), bytes.size(), fill);
        std::vector<uint8_t> work(PathWorkBufferBytes(n));
        InitPathWorkBuffer(work.data(), n);
        PathDrawRecord r{};
        r.workBuffer = work.data();
        r.path = bytes.data();
        r.pathBytes = bytes.size();
        r.fillType = fill;
        r.color = color;
        r.antiAlias = aa;
        r.penWidth = pen;
        r.miterLimit = 0x10000;
        r.joinKind = join;
        r.baseAddress = pixels.data();
        r.bounds = &bounds;
        r.rowBytes = rowBytes;
        r.pixelSize = depth;
        r.antiAliasFormat = depth;
        r.inverseColorTable = inverse;
        r.colorTable = table;
        DrawPath(&r);
    }
};

TEST_F(PathCodecTest, FramesDrawAsDrawPathDrawsAtEveryDepth) {
    Handle star = PathHandle({{30, 4}, {41, 38}, {6, 16}, {54, 16}, {19, 38}});
    Handle curve = PathHandle({{8, 44}, {30, 20}, {52, 44}}, {false, true, false});
    Handle square = PathHandle({{10, 10}, {50, 10}, {50, 30}, {10, 30}});
    struct Depth {
        OSType format;
        int32_t depth;
    } depths[] = {{k32ARGBPixelFormat, 32}, {k16BE555PixelFormat, 16}, {k8IndexedPixelFormat, 8},
                  {k1MonochromePixelFormat, 1}};
    for (const Depth& d : depths) {
        World w(60, 48, d.format, 0);
        Handle s = CreateVectorStream();
        // The star is added before any fill, pen, join or anti-alias atom, so it is drawn with the
        // defaults. The reference spells them out: fill 3, pen 1.0, join 0, anti-aliased.
        AddColor(s, 0xFFFF, 0xFFFF, 0x4000, 0x1000);
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(star, s));
        Add32(s, kVYStreamAtomFill, 4);
        AddColor(s, 0x8000, 0x2000, 0xC000, 0xFFFF);
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(curve, s));
        // State carries over from path to path. The square gets its own fill, pen and join and no
        // anti-aliasing, but keeps the second colour, so the reference draws it with w2.
        Add32(s, kVYStreamAtomFill, 2);
        Add32(s, kVYStreamAtomPen, F(3));
        Add32(s, kVYStreamAtomJoin, 1);
        Add32(s, kVYStreamAtomAntiAlias, 0);
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(square, s));
        ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s));
        ASSERT_EQ(kErrNone, Decompress(s, w)) << d.depth;

        // The reference starts from zeros, like the world, so bytes that neither drawing touches
        // compare equal.
        Reference ref{std::vector<uint8_t>(static_cast<size_t>(w.rowBytes) * 48, 0), w.rowBytes, {0, 0, 48, 60},
                      d.depth};
        RemapTableHandle remap = nullptr;
        if (d.depth <= 8) {
            ASSERT_EQ(kErrNone, UpdateRemapTable(nullptr, nullptr, &remap, 0, nullptr));
            ref.inverse = reinterpret_cast<const uint8_t*>(*remap);
            // The colour table comes from the device that is current while `w` is, and Color2Index
            // below looks colours up for that same device.
            GDHandle dev = GetGDevice();
            ref.table = *(*(*dev)->gdPMap)->pmTable;
        }
        const RGBColor c1{0xFFFF, 0x4000, 0x1000}, c2{0x2000, 0xC000, 0xFFFF};
        const uint32_t w1 = PathColorWord(static_cast<uint32_t>(Color2Index(&c1)), 0xFFFF, d.depth);
        const uint32_t w2 = PathColorWord(static_cast<uint32_t>(Color2Index(&c2)), 0x8000, d.depth);
        if (d.depth == 32) {
            // Each component keeps its high byte: FF, 40, 10 under alpha FF for the first colour,
            // and 20, C0, FF under alpha 80 for the second.
            EXPECT_EQ(0xFFFF4010u, w1);
            EXPECT_EQ(0x8020C0FFu, w2);
        }
        ref.Draw(star, 3, w1, 0x10000, 0, true);
        ref.Draw(curve, 4, w2, 0x10000, 0, true);
        ref.Draw(square, 2, w2, F(3), 1, false);
        // `ref.inverse` points into this table, so it may go only after the last Draw.
        DisposeRemapTable(remap);
        const auto got = w.Pixels();
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != ref.pixels[i];
        // A 1-bit destination is offered 32-bit drawing only: the manager draws into 32 bits and converts.
        if (d.depth != 1) {
            EXPECT_EQ(0u, differ) << "depth " << d.depth;
        }
        // Guards against two blank images that would compare equal, and at depth 1 it is the check
        // that stands in for the comparison.
        bool drew = false;
        for (uint8_t b : got) drew = drew || b != 0;
        EXPECT_TRUE(drew) << d.depth;
        DisposeHandle(s);
    }
    DisposeHandle(star);
    DisposeHandle(curve);
    DisposeHandle(square);
}

TEST_F(PathCodecTest, StreamCasesOfTheFrame) {
    Handle square = PathHandle({{2, 2}, {10, 2}, {10, 10}, {2, 10}});
    {
        // No 'argb': black; a description depth other than 32 makes every colour opaque.
        World w(12, 12, k32ARGBPixelFormat, 0xFF);
        Handle s = CreateVectorStream();
        Add32(s, kVYStreamAtomAntiAlias, 0);
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(square, s));
        ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s));
        ASSERT_EQ(kErrNone, Decompress(s, w));
        // Row 5, byte 20 is the pixel at (5, 5), inside the square. The world was cleared to 0xFF,
        // so a result of 0 shows that the pixel was written.
        EXPECT_EQ(0x00000000u, LoadBE32(w.Pixels().data() + 5 * w.rowBytes + 20)) << "black, alpha 0";
        DisposeHandle(s);
        s = CreateVectorStream();
        Add32(s, kVYStreamAtomAntiAlias, 0);
        AddColor(s, 0x1000, 0xFFFF, 0, 0);
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(square, s));
        // This stream has no closing zero atom; the end of the data ends it just as well.
        ASSERT_EQ(kErrNone, Decompress(s, w, 24));
        EXPECT_EQ(0xFFFF0000u, LoadBE32(w.Pixels().data() + 5 * w.rowBytes + 20));
        ASSERT_EQ(kErrNone, Decompress(s, w, 32));
        // The colour's alpha of 0x1000 arrives as 0x10 and the pixel takes the word as it is,
        // although an opaque red was there before: nothing is blended.
        EXPECT_EQ(0x10FF0000u, LoadBE32(w.Pixels().data() + 5 * w.rowBytes + 20));
        DisposeHandle(s);
    }
    {
        // A 'grad' atom of 12 bytes (header included) turns the gradient off; a longer one paints it; an
        // 'xfer' atom shorter than a whole record leaves the paint plain.
        World w(12, 12, k32ARGBPixelFormat, 0xFF);
        auto draw = [&](const std::vector<uint8_t>& grad, size_t xferBytes) {
            Handle s = CreateVectorStream();
            Add32(s, kVYStreamAtomAntiAlias, 0);
            AddColor(s, 0xFFFF, 0, 0xFFFF, 0);
            // The size given here is for the data alone. Four bytes of data and the 8-byte header
            // make the 12-byte atom that switches the gradient off.
            EXPECT_EQ(kErrNone, CurveAddAtomToVectorStream(kVYStreamAtomGradient, static_cast<Size>(grad.size()),
                                                           grad.data(), s));
            std::vector<uint8_t> xfer(xferBytes, 0);
            if (xferBytes != 0) {
                EXPECT_EQ(kErrNone, CurveAddAtomToVectorStream(kVYStreamAtomTransfer, static_cast<Size>(xferBytes),
                                                               xfer.data(), s));
            }
            EXPECT_EQ(kErrNone, AddPathAtomToVectorStream(square, s));
            EXPECT_EQ(kErrNone, Decompress(s, w));
            DisposeHandle(s);
            std::vector<uint32_t> row;
            // Pixels x = 2 to 9 of row 5, the full width of the square. The temporary copy from
            // Pixels() lives until the whole expression ends, so its pointer can be used within
            // it.
            for (int x = 2; x < 10; ++x) row.push_back(LoadBE32(w.Pixels().data() + 5 * w.rowBytes + 4 * x));
            return row;
        };
        // Opaque green, the stream's colour atom, for all eight pixels.
        const std::vector<uint32_t> plain(8, 0xFF00FF00u);
        EXPECT_EQ(plain, draw({0, 0, 0, 0}, 0));
        EXPECT_EQ(plain, draw({0, 0, 0, 0}, 319));
        // Two stops, red at 0 and blue at 1.0 (alpha, red, green, blue, position).
        std::vector<uint8_t> stops(24, 0);
        StoreBE16(stops.data(), 0xFFFF);
        StoreBE16(stops.data() + 2, 0xFFFF);
        StoreBE16(stops.data() + 12, 0xFFFF);
        StoreBE16(stops.data() + 18, 0xFFFF);
        StoreBE32(stops.data() + 20, 0x10000);
        const std::vector<uint32_t> ramp = draw(stops, 0);
        EXPECT_NE(ramp.front(), ramp.back()) << "the gradient varies along the row";
        EXPECT_NE(plain, ramp);
    }
    {
        // Two 'pent' atoms: each for the paths after it.
        World w(40, 20, k32ARGBPixelFormat, 0xFF);
        Handle line1 = PathHandle({{4, 5}, {36, 5}}), line2 = PathHandle({{4, 14}, {36, 14}});
        Handle s = CreateVectorStream();
        Add32(s, kVYStreamAtomAntiAlias, 0);
        Add32(s, kVYStreamAtomFill, 0);
        // A pen is centred on the line, so width 2 at y = 5 covers rows 4 and 5, and width 6 at y
        // = 14 covers rows 11 to 16.
        Add32(s, kVYStreamAtomPen, F(2));
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(line1, s));
        Add32(s, kVYStreamAtomPen, F(6));
        ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(line2, s));
        ASSERT_EQ(kErrNone, Decompress(s, w));
        const auto px = w.Pixels();
        // Counts the pixels of one column that are no longer white. The two ranges meet at row 10,
        // between the lines, so each line is counted alone.
        auto column = [&](int x, int y0, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y) n += LoadBE32(px.data() + y * w.rowBytes + 4 * x) != 0xFFFFFFFFu;
            return n;
        };
        EXPECT_EQ(2, column(20, 0, 10));
        EXPECT_EQ(6, column(20, 10, 20));
        DisposeHandle(s);
        DisposeHandle(line1);
        DisposeHandle(line2);
    }
    DisposeHandle(square);
}

TEST_F(PathCodecTest, HitTesting) {
    Handle filled = PathHandle({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    Handle framed = PathHandle({{30, 10}, {60, 10}});
    Handle s = CreateVectorStream();
    AddColor(s, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);  // white paint: a hit whatever the colour
    ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(filled, s));
    // The first path keeps the default filled state; this fill applies to the path after it, which
    // is framed.
    Add32(s, kVYStreamAtomFill, 0);
    Add32(s, kVYStreamAtomPen, F(4));
    ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(framed, s));
    ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s));
    ImageDescriptionHandle desc = Description(100, 100, 32, static_cast<int32_t>(GetHandleSize(s)));
    // The framed line at y = 10 with a pen of 4 reaches from 8 to 12, so (45, 10) hits and (45,
    // 14) misses. (25, 15) lies in the gap between the two shapes.
    struct Case {
        int16_t h, v;
        bool hit;
    } cases[] = {{15, 15, true}, {5, 5, false}, {45, 10, true}, {45, 14, false}, {25, 15, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves it alone fails the
        // case. Point takes the vertical coordinate first.
        Boolean hit = !c.hit;
        ASSERT_EQ(kErrNone, ImageCodecHitTestData(ci, desc, *s, GetHandleSize(s), Point{c.v, c.h}, &hit));
        EXPECT_EQ(c.hit, hit != 0) << c.h << "," << c.v;
    }
    Boolean hit = false;
    EXPECT_EQ(kErrParam, ImageCodecHitTestData(ci, nullptr, *s, GetHandleSize(s), Point{0, 0}, &hit));
    EXPECT_EQ(kErrParam, ImageCodecHitTestData(ci, desc, nullptr, 0, Point{0, 0}, &hit));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeHandle(s);
    DisposeHandle(filled);
    DisposeHandle(framed);
}

TEST_F(PathCodecTest, PreflightOffersDepths) {
    struct Case {
        const char* what;
        int16_t dstSize;
        // The low bits give the depth and the top bit asks for offscreen drawing: 0x80000020 is 32
        // with that bit set.
        uint32_t mind;  // 0: no 'mind' atom
        CodecQ accuracy;
        int16_t mode;
        // The order counts too, as the whole list is compared with what the codec offers.
        std::vector<OSType> offered;
        bool offscreen;
    } cases[] = {
        {"8 bits", 8, 0, 0, 0, {8, 16, 32}, false},
        {"mind 32", 8, 32, 0, 0, {32}, false},
        {"mind 32 offscreen", 8, 0x80000020, 0, 0, {32}, true},
        {"accuracy", 8, 0, 0x201, 0, {16, 32}, false},
        {"16 bits", 16, 0, 0, 0, {16, 32}, false},
        {"transfer 0x142", 16, 0, 0, 0x142, {32}, false},
        {"1 bit", 1, 0, 0, 0, {32}, false},
    };
    for (const Case& c : cases) {
        Handle s = CreateVectorStream();
        if (c.mind != 0) Add32(s, kVYStreamAtomMinDepth, c.mind);
        ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s));
        ImageDescriptionHandle desc = Description(10, 10, 32, static_cast<int32_t>(GetHandleSize(s)));
        CodecCapabilities caps{};
        // Preflight is called on the component directly, so the fields it needs are filled in by
        // hand instead of by the image compression manager.
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = *s;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(s));
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = c.dstSize;
        p.accuracy = c.accuracy;
        p.transferMode = c.mode;
        ASSERT_EQ(kErrNone, ImageCodecPreflight(ci, &p)) << c.what;
        std::vector<OSType> got;
        ASSERT_NE(nullptr, p.wantedDestinationPixelTypes);
        // The list of pixel types ends with a 0 entry.
        for (const OSType* t = *p.wantedDestinationPixelTypes; *t != 0; ++t) got.push_back(*t);
        EXPECT_EQ(c.offered, got) << c.what;
        EXPECT_EQ(c.offscreen, (caps.flags & 0x08000000) != 0) << c.what;
        // These capability bits must be set in every case, whatever depths are offered; other bits
        // are ignored.
        EXPECT_EQ(0x8B09 | 0x00400000, caps.flags & (0x8B09 | 0x00400000)) << c.what;
        DisposeHandle(reinterpret_cast<Handle>(desc));
        DisposeHandle(s);
    }
}

// BeginBand driven directly: data loading in pieces, and the slots.
struct Loader {
    // Stands in for an application's data procedure: it serves `source` piece by piece and notes
    // the size of each request.
    const uint8_t* source = nullptr;
    size_t given = 0;
    int calls = 0;
    int failAt = -1;
    std::vector<int32_t> pieces;
    static VYStatus Proc(Ptr* data, int32_t bytes, RefConType refCon) {
        auto* l = reinterpret_cast<Loader*>(refCon);
        // Calls are counted from 0, so failAt = 2 makes the third call fail, before that piece is
        // recorded or handed out. The default of -1 matches no call.
        if (l->calls++ == l->failAt) return -39;
        l->pieces.push_back(bytes);
        *data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(l->source + l->given));
        l->given += static_cast<size_t>(bytes);
        return kErrNone;
    }
};

TEST_F(PathCodecTest, BeginBandLoadsDataInPiecesAndRunsOutOfSlots) {
    // A 100,000-byte stream: a path, then filler atoms.
    Handle square = PathHandle({{1, 1}, {8, 1}, {8, 8}});
    Handle s = CreateVectorStream();
    ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(square, s));
    // The 16 bytes left over are the filler's own 8-byte header and the 8 bytes of the closing
    // zero atom, which brings the stream to exactly 100,000.
    std::vector<uint8_t> filler(100000 - GetHandleSize(s) - 16, 0x5A);
    ASSERT_EQ(kErrNone, CurveAddAtomToVectorStream(FourCC("fill"), static_cast<Size>(filler.size()), filler.data(), s));
    ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s));
    ASSERT_EQ(100000, GetHandleSize(s));
    const std::vector<uint8_t> bytes = Contents(s);
    ImageDescriptionHandle desc = Description(10, 10, 32, 100000);
    World w(10, 10, k32ARGBPixelFormat, 0);
    auto params = [&](Loader* l) {
        CodecDecompressParams p{};
        p.imageDescription = desc;
        // Far less than the 100,000 bytes of the frame, so the rest has to come through the data
        // procedure.
        p.bufferSize = 1000;
        p.dstPixMap = **w.pm;
        p.dstRect = Rect{0, 0, 10, 10};
        p.dataProcRecord = {Loader::Proc, reinterpret_cast<RefConType>(l)};
        return p;
    };
    {
        Loader l;
        l.source = bytes.data();
        CodecDecompressParams p = params(&l);
        CurveBandRecord record{};
        BaseCodecBandRecord band{};
        // What BeginBand keeps for the frame goes into this record, which the test then inspects.
        band.frameStorage = &record;
        band.codecData = reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes.data()));
        band.dataProcRecord = p.dataProcRecord;
        ASSERT_EQ(kErrNone, ImageCodecBeginBand(ci, &p, &band, 0));
        // Three full pieces of 32,768 make 98,304 bytes and leave 1,696 for the last one.
        EXPECT_EQ((std::vector<int32_t>{32768, 32768, 32768, 1696}), l.pieces);
        ASSERT_NE(nullptr, record.dataCopy);
        EXPECT_EQ(0, std::memcmp(*record.dataCopy, bytes.data(), bytes.size()));
        // The stream size comes from the image description, not from the 1,000 bytes in the buffer
        // size.
        EXPECT_EQ(100000u, record.streamSize);
        EXPECT_NE(nullptr, record.workBuffer);
    }
    {
        // A failing procedure: its status, and the copy keeps what was loaded.
        Loader l;
        l.source = bytes.data();
        l.failAt = 2;
        CodecDecompressParams p = params(&l);
        CurveBandRecord record{};
        BaseCodecBandRecord band{};
        band.frameStorage = &record;
        band.codecData = reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes.data()));
        band.dataProcRecord = p.dataProcRecord;
        EXPECT_EQ(-39, ImageCodecBeginBand(ci, &p, &band, 0));
        ASSERT_NE(nullptr, record.dataCopy);
        // Two pieces arrived before the third call failed, 2 * 32,768 = 65,536 bytes.
        EXPECT_EQ(0, std::memcmp(*record.dataCopy, bytes.data(), 65536));
        // Without a description size the frame cannot be loaded.
        ImageDescriptionHandle none = Description(10, 10, 32, 0);
        p.imageDescription = none;
        // The loader has already passed its failing call, so this status comes from the missing
        // size and not from the procedure.
        EXPECT_EQ(kErrCodecAborted, ImageCodecBeginBand(ci, &p, &band, 0));
        DisposeHandle(reinterpret_cast<Handle>(none));
    }
    {
        // 31 frames in flight hold a slot each (one is held already above); the 32nd finds none.
        std::vector<CurveBandRecord> records(kVYPathCodecSlots + 1);
        int ok = 0;
        VYStatus last = kErrNone;
        for (auto& record : records) {
            CodecDecompressParams p{};
            p.imageDescription = desc;
            // The whole stream is in memory this time, so no data procedure is needed.
            p.data = *s;
            p.bufferSize = 100000;
            p.dstPixMap = **w.pm;
            p.dstRect = Rect{0, 0, 10, 10};
            BaseCodecBandRecord band{};
            band.frameStorage = &record;
            band.codecData = *s;
            last = ImageCodecBeginBand(ci, &p, &band, 0);
            if (last == kErrNone) ++ok;
        }
        // The loop makes two more attempts than can succeed. No band is ended in this test, so
        // every slot stays taken, and the count depends on the first block above having run on the
        // same instance.
        EXPECT_EQ(kVYPathCodecSlots - 1, ok) << "one slot is held by the first loading frame";
        EXPECT_EQ(kErrMemFull, last);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeHandle(s);
    DisposeHandle(square);
}

TEST(PathCodecPieces, HostileStreamsAndOversizedPaths) {
    // A path atom claiming more points than the atom holds is skipped; a path needing a buffer past the
    // limit records -108 and the walk goes on with the next path.
    std::vector<uint8_t> stream;
    auto atom = [&](const char* type, const std::vector<uint8_t>& data) {
        // The start is kept as an offset, because the resize may move the stream's storage.
        const size_t at = stream.size();
        // The size word counts the header and the unpadded data, while the space taken is rounded
        // up to four bytes: 5 bytes of data take 8.
        stream.resize(at + 8 + ((data.size() + 3) & ~size_t{3}), 0);
        StoreBE32(stream.data() + at, static_cast<uint32_t>(8 + data.size()));
        std::memcpy(stream.data() + at + 4, type, 4);
        std::memcpy(stream.data() + at + 8, data.data(), data.size());
    };
    // A header of 8 bytes, one word of point flags and room for two points, though the header
    // claims 1,000,000.
    std::vector<uint8_t> lying(8 + 4 + 16, 0);
    StoreBE32(lying.data(), 1);
    StoreBE32(lying.data() + 4, 1000000);
    atom("path", lying);
    // The layout for three points: counts at 0 and 4, one flag word at 8, then x and y pairs from
    // 12. They come out as (1, 0), (5, 0) and (5, 0).
    std::vector<uint8_t> ok(8 + 4 + 24, 0);
    StoreBE32(ok.data(), 1);
    StoreBE32(ok.data() + 4, 3);
    StoreBE32(ok.data() + 12, F(1));
    StoreBE32(ok.data() + 20, F(5));
    StoreBE32(ok.data() + 28, F(5));
    atom("path", ok);
    Handle list = nullptr;
    uint8_t* buffer = nullptr;
    EXPECT_EQ(kErrNone, WalkAndConvertToRenderable(stream.data(), stream.size(), nullptr, &list, 32, &buffer, false));
    ASSERT_NE(nullptr, buffer);
    // The three-point path was reached after the bad atom and got the same 320 edges as other
    // small filled paths.
    EXPECT_EQ(320u, reinterpret_cast<PathWorkBufferHead*>(buffer)->capacity);
    // 1,100,000 points filled need 2,200,000 edges, 128 bytes each: past 256 MiB. The walk records -108,
    // keeps the buffer it has and goes on to the next path.
    const uint32_t n = 1100000;
    // Point flags take one bit each, in whole 32-bit words: 34,375 words here, and 4 words for the
    // 100 points further down.
    std::vector<uint8_t> huge(8 + 4 * ((n + 31) / 32) + 8 * static_cast<size_t>(n), 0);
    StoreBE32(huge.data(), 1);
    StoreBE32(huge.data() + 4, n);
    atom("path", huge);
    std::vector<uint8_t> hundred(8 + 4 * 4 + 8 * 100, 0);
    StoreBE32(hundred.data(), 1);
    StoreBE32(hundred.data() + 4, 100);
    // Fill 0 makes the next path a framed one, which needs 8 edges a point, 800 in all.
    atom("fill", {0, 0, 0, 0});
    atom("path", hundred);
    // The walk starts over from the first atom with the buffer of the previous walk. The memory
    // status is returned even though a later path succeeded, and `buffer` receives the block that
    // is valid afterwards, since the 320-edge one has to be replaced.
    EXPECT_EQ(kErrMemFull, WalkAndConvertToRenderable(stream.data(), stream.size(), buffer, &list, 32, &buffer, false));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(800u, reinterpret_cast<PathWorkBufferHead*>(buffer)->capacity) << "the framed 100 points after it";
    // The work buffer is a pointer block and the list is a handle; both are left to the caller to
    // dispose.
    DisposePtr(reinterpret_cast<Ptr>(buffer));
    DisposeHandle(list);
}

}  // namespace
