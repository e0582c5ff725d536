// The picture-data decompressor: ImageMagick's pictures (tests/data/still/picture) drawn through the image
// compression manager equal ImageMagick's decode; then the component driven directly: the buffer size of 0,
// the description's data size as the bound, the version bit's erase, the mask at the rectangle's corner, a
// picture fed by the data-loading procedure, the capability flags by matrix and the compressed-size guess.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/picture/picture_codec.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/pict_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/picture/" + name;
}

// The caller owns the handle and disposes of it. The resolution is 72 dots per inch in 16.16 fixed
// point. dataSize matters even when the buffer size is given as 0, for then the codec takes it as
// the bound.
ImageDescriptionHandle PictureDescription(int16_t w, int16_t h, int32_t dataSize, int16_t version = 0) {
    ImageDescriptionFields f{};
    f.cType = kPictureCodecSubType;
    f.version = version;
    f.width = w;
    f.height = h;
    f.depth = 32;
    f.clutID = -1;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = dataSize;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    return desc;
}

// A 32-bit world in one known colour, so that pixels left alone can be told apart. The destructor
// disposes of the world, so pass a Canvas by reference: a copy would dispose of the same world
// again.
struct Canvas {
    Canvas(int w, int h, uint32_t fill = 0xFF112233) : width(w), height(h) {
        // A Rect is top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        pm = GetGWorldPixMap(world);
        // The world may pad its rows, so the row step is asked for and not taken as 4 * width.
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                StoreBE32(At(x, y), fill);
    }
    ~Canvas() { DisposeGWorld(world); }
    uint8_t* At(int x, int y) const {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + static_cast<ptrdiff_t>(y) * rowBytes + 4 * x;
    }
    // Read as big-endian, the bytes A, R, G, B give 0xAARRGGBB on any machine, so red compares
    // equal to 0xFFFF0000.
    uint32_t Get(int x, int y) const { return LoadBE32(At(x, y)); }
    int width, height;
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

class PictureCodecTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(PictureCodecTest, FilesDrawAsImageMagickDecodesThem) {
    for (const char* name : {"rgb32", "pal8", "mono", "ppm8"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBinaryFile(Fixture(std::string(name) + ".pict"));
        const Bytes ref = ReadBinaryFile(Fixture(std::string(name) + ".rgba"));
        // The 512-byte file header and the first 10 bytes of the picture have to be there, since
        // the frame is read from them below.
        ASSERT_GT(file.size(), 522u);
        Bytes data(file.begin() + 512, file.end());
        // After a 2-byte size the frame stands as top, left, bottom, right at offsets 2, 4, 6 and
        // 8, so the height is bottom less top.
        const int h = LoadBE16(&data[6]) - LoadBE16(&data[2]), w = LoadBE16(&data[8]) - LoadBE16(&data[4]);
        ImageDescriptionHandle desc = PictureDescription(static_cast<int16_t>(w), static_cast<int16_t>(h),
                                                         static_cast<int32_t>(data.size()));
        Canvas c(w, h);
        // No codec is named, so the manager has to find it by the description's cType.
        ASSERT_EQ(kErrNone, FDecompressImage(reinterpret_cast<Ptr>(data.data()), desc, c.pm, nullptr, nullptr,
                                          kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality,
                                          nullptr, static_cast<int32_t>(data.size()), nullptr, nullptr));
        DisposeHandle(reinterpret_cast<Handle>(desc));
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The reference is in R, G, B, A order: 10 20 30 FF is expected as 0xFF102030.
                const uint8_t* want = &ref[(static_cast<size_t>(y) * w + x) * 4];
                const uint32_t expect =
                    uint32_t{want[3]} << 24 | uint32_t{want[0]} << 16 | uint32_t{want[1]} << 8 | want[2];
                if (c.Get(x, y) != expect) ++mismatches;
            }
        EXPECT_EQ(0, mismatches);
    }
}

// Frames too short for a picture's header, as the image compression manager hands them over: a status, and
// not a byte read past them.
TEST_F(PictureCodecTest, FramesShorterThanAHeaderAreBadData) {
    // A picture opens with a 2-byte size and an 8-byte frame. Of these lengths 4 ends inside the
    // frame and 9 is one byte short of the whole 10.
    for (size_t n : {1u, 4u, 9u}) {
        SCOPED_TRACE(n);
        // Allocated at exactly n bytes, so that a memory checker can report a read past the end,
        // which a larger array would hide.
        auto* frame = new uint8_t[n]();
        ImageDescriptionHandle desc = PictureDescription(8, 4, static_cast<int32_t>(n));
        Canvas c(8, 4);
        EXPECT_EQ(kErrCodecBadData,
                  FDecompressImage(reinterpret_cast<Ptr>(frame), desc, c.pm, nullptr, nullptr, kSrcCopyMode,
                                   nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                                   static_cast<int32_t>(n), nullptr, nullptr));
        DisposeHandle(reinterpret_cast<Handle>(desc));
        delete[] frame;
    }
}

// ---- The component driven directly ----

pict::Image Solid(int w, int h, uint32_t argb) {
    // Pixels go in as alpha, red, green, blue: 0xFFFF0000 is stored as FF FF 00 00. An 8 x 2 image
    // is thus 64 bytes, more than the 30 that the cut picture loses.
    pict::Image im;
    im.width = w;
    im.height = h;
    im.pixelSize = 32;
    im.packType = 1;
    for (int i = 0; i < w * h; ++i)
        for (int s : {24, 16, 8, 0})
            im.pixels.push_back(static_cast<uint8_t>(argb >> s));
    return im;
}

// A red 8 x 4 picture (two images of two rows, so that a cut picture draws only its top).
Bytes RedPicture() {
    const Rect frame{0, 0, 4, 8};
    pict::Builder b(frame);
    pict::AddImage(&b, 0x9A, Solid(8, 2, 0xFFFF0000u), Rect{0, 0, 2, 8}, Rect{0, 0, 2, 8});
    pict::AddImage(&b, 0x9A, Solid(8, 2, 0xFFFF0000u), Rect{0, 0, 2, 8}, Rect{2, 0, 4, 8});
    return b.Finish();
}

// Nothing is drawn inside the frame, so a change to the canvas can only be the codec's erase.
Bytes EmptyPicture() {
    pict::Builder b(Rect{0, 0, 4, 8});
    return b.Finish();
}

// The picture's stream: the data pointer, in the caller's buffer or in the procedure's own copy, names the
// stream position; the procedure makes `count` bytes from there available in its copy.
struct Loader {
    // Must not be resized during a draw, because the codec is handed pointers into it.
    Bytes all;
    const uint8_t* buffer = nullptr;
    // Counts only the picture's bytes in the buffer, not the zeros that may follow them.
    size_t bufferSize = 0;
    int calls = 0;
};

// Works out the stream position from the pointer alone and answers with the same position in
// `all`: a pointer to byte 100 of the buffer becomes one to byte 100 of the copy. Later calls may
// therefore come with a pointer into either. On failure the pointer is left as it was.
VYStatus Load(Ptr* dataP, int32_t count, RefConType refCon) {
    auto* l = reinterpret_cast<Loader*>(refCon);
    ++l->calls;
    if (dataP == nullptr || *dataP == nullptr) return kErrParam;
    const auto* at = reinterpret_cast<const uint8_t*>(*dataP);
    size_t position = 0;
    // The end is included, for a codec that has used up the buffer stands one past its last byte
    // when it asks for more.
    if (at >= l->buffer && at <= l->buffer + l->bufferSize) {
        position = static_cast<size_t>(at - l->buffer);
    } else if (at >= l->all.data() && at <= l->all.data() + l->all.size()) {
        position = static_cast<size_t>(at - l->all.data());
    } else {
        return kErrParam;
    }
    // A request is met in full or not at all: one that runs past the picture gives kErrEOF, not a
    // shorter run.
    if (position + static_cast<size_t>(count) > l->all.size()) return kErrEOF;
    *dataP = reinterpret_cast<Ptr>(l->all.data() + position);
    return kErrNone;
}

struct DrawRun {
    Bytes data;
    int32_t bufferSize = 0;  // data may be longer: the codec must read no further than it is told
    int32_t descDataSize = 0;
    int16_t version = 0;
    Loader* loader = nullptr;
    PixMap* mask = nullptr;
    Rect dstRect{0, 0, 4, 8};
    int32_t bufferSizeAfter = 0;
};

// BandDecompress of the picture into an 8 x 4 canvas (or a larger one for a moved rectangle).
VYStatus Draw(DrawRun* r, const Canvas& c) {
    // Opens the component, lets it prepare, draws the picture as a single band and closes it. Both
    // calls share one parameter block, whose bufferSize is read back because the codec may change
    // it.
    ComponentInstance codec = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPictureCodecSubType, &codec));
    // The described size is fixed at 8 x 4; the tests that move dstRect keep that size, so nothing
    // is scaled.
    ImageDescriptionHandle desc = PictureDescription(8, 4, r->descDataSize, r->version);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(r->data.data());
    p.bufferSize = r->bufferSize;
    p.capabilities = &caps;
    // A copy of the PixMap record, whose base address still names the canvas's pixels.
    p.dstPixMap = **c.pm;
    p.dstRect = r->dstRect;
    p.maskBits = r->mask;
    // A single band is both the first and the last of its frame.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    if (r->loader) p.dataProcRecord = {Load, reinterpret_cast<RefConType>(r->loader)};
    EXPECT_EQ(kErrNone, ImageCodecPreDecompress(codec, &p));
    // Pictures draw into the current port, so the codec has to switch it; a caller whose port was
    // not restored would go on drawing in the wrong place.
    GrafPtr before = nullptr;
    GetPort(&before);
    const VYStatus err = ImageCodecBandDecompress(codec, &p);
    GrafPtr after = nullptr;
    GetPort(&after);
    EXPECT_EQ(before, after);  // the current port is given back
    r->bufferSizeAfter = p.bufferSize;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(codec);
    return err;
}

// Turns the canvas into text that can be compared row by row. '.' is the default fill of Canvas
// and has to change with it; '?' is a colour that no expected map contains.
std::string Map(const Canvas& c) {
    std::string s;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint32_t v = c.Get(x, y);
            s += v == 0xFFFF0000u ? 'R' : v == 0xFFFFFFFFu ? 'W' : v == 0xFF112233u ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

TEST_F(PictureCodecTest, BufferSizesBoundsAndTheDataLoadingProcedure) {
    const Bytes red = RedPicture();
    const int32_t size = static_cast<int32_t>(red.size());
    const std::string whole = "RRRRRRRR\nRRRRRRRR\nRRRRRRRR\nRRRRRRRR\n";
    const std::string top = "RRRRRRRR\nRRRRRRRR\nWWWWWWWW\nWWWWWWWW\n";
    const std::string blank = "WWWWWWWW\nWWWWWWWW\nWWWWWWWW\nWWWWWWWW\n";
    struct Case {
        const char* name;
        int32_t bufferSize;
        int32_t descDataSize;
        bool loader;
        size_t inBuffer;  // bytes of the picture in the buffer; the loader has the rest
        int32_t wantBufferSize;
        // -1 asks for at least one call, leaving open in how many pieces the codec loads.
        int wantCalls;
        std::string want;
        VYStatus wantStatus = kErrNone;  // a picture whose header cannot be read is bad data
    };
    // Cutting 30 bytes off the end reaches into the second image's pixels, so only the upper two
    // rows can be drawn.
    const size_t half = red.size() - 30;
    // A picture that ends early is no error: the complete image is drawn, the rest keeps the white
    // of the erase and the status is kErrNone. Without a readable header it is bad data, yet the
    // canvas is still erased. A buffer size of 0 comes back as 0x7FFFFFFF; other sizes come back
    // unchanged.
    const Case cases[] = {
        {"the whole picture in the buffer", size, size, false, red.size(), size, 0, whole},
        {"buffer size 0: read from memory, the procedure never called", 0, size, true, red.size(), 0x7FFFFFFF,
         0, whole},
        {"buffer size 0 and no data size: nothing is read", 0, 0, true, red.size(), 0x7FFFFFFF, 0, blank,
         kErrCodecBadData},
        {"buffer size 0 bounded by the description's data size", 0, static_cast<int32_t>(half), true,
         red.size(), 0x7FFFFFFF, 0, top},
        {"a short buffer, the rest from the procedure", static_cast<int32_t>(half), size, true, half,
         static_cast<int32_t>(half), -1, whole},
        {"a short buffer and no procedure", static_cast<int32_t>(half), size, false, half,
         static_cast<int32_t>(half), 0, top},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DrawRun r;
        r.data.assign(red.begin(), red.begin() + static_cast<ptrdiff_t>(k.inBuffer));
        // Zeros stand where the missing part would be, so a codec reading on past bufferSize finds
        // nothing of the picture there.
        r.data.resize(red.size() + 64, 0x00);
        // Here the buffer is the picture alone. In the case bounded by the data size the second
        // image is therefore in memory, and only descDataSize keeps it from being drawn.
        if (k.inBuffer == red.size()) r.data = red;
        Loader loader;
        loader.all = red;
        // Taken after the last change to r.data, since assigning and resizing may move its
        // storage.
        loader.buffer = r.data.data();
        loader.bufferSize = k.inBuffer;
        r.bufferSize = k.bufferSize;
        r.descDataSize = k.descDataSize;
        r.loader = k.loader ? &loader : nullptr;
        Canvas c(8, 4);
        EXPECT_EQ(k.wantStatus, Draw(&r, c));
        EXPECT_EQ(k.wantBufferSize, r.bufferSizeAfter);
        if (k.wantCalls >= 0) {
            EXPECT_EQ(k.wantCalls, loader.calls);
        } else {
            EXPECT_GT(loader.calls, 0);
        }
        EXPECT_EQ(k.want, Map(c));
    }
}

TEST_F(PictureCodecTest, TheVersionBitChoosesBetweenEraseAndDrawingOver) {
    // Only the lowest bit counts: 2 erases as 0 does, and 3 leaves the canvas as 1 does.
    for (int16_t version : {0, 1, 2, 3}) {
        SCOPED_TRACE(version);
        DrawRun r;
        r.data = EmptyPicture();
        r.bufferSize = static_cast<int32_t>(r.data.size());
        r.version = version;
        Canvas c(10, 6);
        // Leaves a margin of one pixel on all sides, so an erase reaching past the rectangle would
        // show.
        r.dstRect = Rect{1, 1, 5, 9};
        EXPECT_EQ(kErrNone, Draw(&r, c));
        const std::string white = "..........\n.WWWWWWWW.\n.WWWWWWWW.\n.WWWWWWWW.\n.WWWWWWWW.\n..........\n";
        const std::string unchanged =
            "..........\n..........\n..........\n..........\n..........\n..........\n";
        EXPECT_EQ((version & 1) ? unchanged : white, Map(c));
    }
}

TEST_F(PictureCodecTest, TheMaskClipsAtTheRectanglesCorner) {
    // A 1-bit mask of 4 x 2 pixels: top row's left half and bottom row's right half set.
    uint8_t bits[2 * 4] = {0xC0, 0, 0, 0, 0x30, 0, 0, 0};
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(bits);
    // Only the upper half of a row's first byte is used: 0xC0 begins with the bits 1100 and 0x30
    // with 0011, one bit for each of the four pixels.
    mask.rowBytes = 4;
    // Half the picture's size each way; what lies beyond the mask's bounds is expected to stay
    // undrawn.
    mask.bounds = Rect{0, 0, 2, 4};
    mask.pixelSize = 1;
    mask.cmpCount = 1;
    mask.cmpSize = 1;
    mask.pixelFormat = k1MonochromePixelFormat;
    // The mask only refers to the table, so it is disposed of after the draw.
    CTabHandle table = GetCTable(1);
    mask.pmTable = table;
    DrawRun r;
    r.data = RedPicture();
    r.bufferSize = static_cast<int32_t>(r.data.size());
    // Version 1 leaves out the erase, so only pixels drawn through the mask change.
    r.version = 1;
    r.mask = &mask;
    r.dstRect = Rect{2, 3, 6, 11};
    Canvas c(12, 7);
    EXPECT_EQ(kErrNone, Draw(&r, c));
    DisposeCTable(table);
    // The mask starts at the rectangle's corner, row 2 and column 3: its pixels 0 and 1 fall on
    // columns 3 and 4 of row 2, and its pixels 2 and 3 on columns 5 and 6 of row 3.
    EXPECT_EQ(
        "............\n............\n...RR.......\n.....RR.....\n............\n............\n............\n",
        Map(c));
}

TEST_F(PictureCodecTest, CanScaleOnlyForScaleAndTranslationWithPositiveDiagonals) {
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kPictureCodecSubType, &codec));
    struct Case {
        const char* name;
        Fixed a, b, c, d;  // the 2 x 2 part
        int32_t want;
    };
    // Only the lowest bit differs between 0x8203 and 0x8202. A negative value on the diagonal
    // clears it, and so does an off-diagonal one other than 0, even the quarter in the skew.
    const Case cases[] = {
        {"identity", kFixed1, 0, 0, kFixed1, 0x8203},
        {"scale", 2 * kFixed1, 0, 0, kFixed1 / 2, 0x8203},
        {"mirrored", -kFixed1, 0, 0, kFixed1, 0x8202},
        {"flipped", kFixed1, 0, 0, -kFixed1, 0x8202},
        {"rotated a quarter", 0, kFixed1, -kFixed1, 0, 0x8202},
        {"skewed", kFixed1, kFixed1 / 4, 0, kFixed1, 0x8202},
    };
    Canvas canvas(8, 4);
    // A data size of 0 will do, as only the preparing call is made and no picture is passed.
    ImageDescriptionHandle desc = PictureDescription(8, 4, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MatrixRecord m{};
        // Fills in the parts outside the 2 x 2; a matrix left at zero would lack the 1.0 in its
        // last corner.
        SetIdentityMatrix(&m);
        m.matrix[0][0] = k.a;
        m.matrix[0][1] = k.b;
        m.matrix[1][0] = k.c;
        m.matrix[1][1] = k.d;
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **canvas.pm;
        p.matrix = &m;
        p.matrixType = static_cast<SInt8>(GetMatrixType(&m));
        ASSERT_EQ(kErrNone, ImageCodecPreDecompress(codec, &p));
        EXPECT_EQ(k.want, caps.flags);
        EXPECT_EQ(32, caps.wantedPixelSize);
        // Both equal the picture's height of 4, so the frame comes as one band.
        EXPECT_EQ(4, caps.bandMin);
        EXPECT_EQ(4, caps.bandInc);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));

    struct SizeCase {
        int16_t w, h;
        int32_t want;
    };
    // The sizes fit both sides rounded up to even and the area times 5/4: 102 * 50 * 5/4 = 6375, 2
    // * 2 * 5/4 = 5 and 640 * 480 * 5/4 = 384000.
    for (const SizeCase& k : {SizeCase{101, 50, 6375}, SizeCase{1, 1, 5}, SizeCase{640, 480, 384000}}) {
        ImageDescriptionHandle d = PictureDescription(k.w, k.h, 0);
        // Starts at a value no case expects, so a call that leaves the size alone is caught.
        int32_t size = -1;
        EXPECT_EQ(kErrNone, ImageCodecGetCompressedImageSize(codec, d, nullptr, 0, nullptr, &size));
        EXPECT_EQ(k.want, size);
        EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(codec, d, nullptr, 0, nullptr, nullptr));
        DisposeHandle(reinterpret_cast<Handle>(d));
    }
    CloseComponent(codec);
}

}  // namespace
