// DrawPicture: ImageMagick's and netpbm's pictures (tests/data/still/picture/make_fixtures.sh) drawn 1:1
// equal ImageMagick's own decode pixel for pixel, a doubled rectangle equals pixel doubling, then pictures
// built in place: every pixel-image form, the clip, origin and masks, rectangle fills, skipped opcodes, the
// get-picture procedure, and hostile pictures that must end with a status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "tests/support/pict_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pict::Builder;
using pict::Image;

// The test data directory is a string literal put in by the build, joined here to the next literal
// at compile time.
std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/still/picture/" + name;
}

// A 32-bit world to draw into, filled with one colour.
struct Canvas {
    // The default fill is a colour that Map() shows as '.', so untouched pixels stand out from
    // drawn ones. The world is not made current here; Draw() does that for the length of one
    // picture.
    Canvas(int w, int h, uint32_t fill = 0xFF112233) : width(w), height(h) {
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        // pm and rowBytes have to be set before the fill below, because Set() reaches each pixel
        // through At(), which uses both.
        pm = GetGWorldPixMap(world);
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Set(x, y, fill);
    }
    ~Canvas() { DisposeGWorld(world); }
    // Steps by the world's own row length, not 4 * width, since rows may be padded. There is no
    // bounds check, so x and y must lie inside the canvas.
    uint8_t* At(int x, int y) const {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + static_cast<ptrdiff_t>(y) * rowBytes + 4 * x;
    }
    // Pixels are stored as alpha, red, green, blue. Putting the value together byte by byte gives
    // the same number whatever the host's byte order.
    uint32_t Get(int x, int y) const {
        const uint8_t* p = At(x, y);
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    void Set(int x, int y, uint32_t argb) const {
        uint8_t* p = At(x, y);
        p[0] = static_cast<uint8_t>(argb >> 24);
        p[1] = static_cast<uint8_t>(argb >> 16);
        p[2] = static_cast<uint8_t>(argb >> 8);
        p[3] = static_cast<uint8_t>(argb);
    }
    // The picture (its bytes from the size word on) drawn into dst; PWError afterwards.
    VYStatus Draw(const Bytes& picture, const Rect& dst) const {
        // The picture is copied into a handle made for this call and released by KillPicture
        // below, so the caller's bytes can be drawn again.
        Handle h = nullptr;
        EXPECT_EQ(kErrNone, PtrToHand(picture.data(), &h, static_cast<Size>(picture.size())));
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        DrawPicture(reinterpret_cast<PicHandle>(h), &dst);
        // Taken straight after DrawPicture, so the status is the drawing's and not that of
        // restoring the port or freeing the handle.
        const VYStatus err = PWError();
        SetGWorld(savedPort, savedDevice);
        KillPicture(reinterpret_cast<PicHandle>(h));
        return err;
    }
    // Fits the picture's frame to the whole canvas: a canvas of the frame's size draws 1:1, a
    // larger one scales up.
    VYStatus Draw(const Bytes& picture) const {
        return Draw(picture, Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)});
    }
    int width, height;
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

// The size word takes bytes 0 and 1, and the frame follows as top, left, bottom, right. The
// picture must hold at least 10 bytes, as nothing is checked here.
Rect Frame(const Bytes& picture) {
    // The cast to a signed 16-bit value keeps negative coordinates: bytes FF FE give -2, not
    // 65534.
    auto be = [&](size_t at) { return static_cast<int16_t>(picture[at] << 8 | picture[at + 1]); };
    return Rect{be(2), be(4), be(6), be(8)};
}

// A picture file starts with 512 bytes that are not part of the picture, and the picture's size
// word comes right after them. The bound asks for more than those plus the 10 bytes that Frame()
// reads.
Bytes PictureOfFile(const std::string& name) {
    Bytes file = ReadBinaryFile(Fixture(name));
    EXPECT_GT(file.size(), 512u + 10u);
    return Bytes(file.begin() + 512, file.end());
}

TEST(Pictures, FixturesEqualImageMagicksDecode) {
    for (const char* name : {"rgb32", "pal8", "mono", "wide32", "ppm8"}) {
        SCOPED_TRACE(name);
        const Bytes picture = PictureOfFile(std::string(name) + ".pict");
        const Bytes ref = ReadBinaryFile(Fixture(std::string(name) + ".rgba"));
        const Rect f = Frame(picture);
        const int w = f.right - f.left, h = f.bottom - f.top;
        // The reference has four bytes a pixel and no header, so its length must match exactly
        // before it is indexed by row and column below.
        ASSERT_EQ(static_cast<size_t>(w) * h * 4, ref.size());
        Canvas c(w, h);
        ASSERT_EQ(kErrNone, c.Draw(picture));
        // Mismatches are counted and reported once per picture, so a bad decode does not print a
        // failure for each pixel.
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* want = &ref[(static_cast<size_t>(y) * w + x) * 4];
                const uint8_t* got = c.At(x, y);
                // The reference is in red, green, blue, alpha order while the canvas has alpha
                // first, hence the crossed indices.
                if (got[1] != want[0] || got[2] != want[1] || got[3] != want[2] || got[0] != want[3])
                    ++mismatches;
            }
        EXPECT_EQ(0, mismatches);
    }
}

// Only the scaling is judged here, since both sides come from the same decoder; the fixtures test
// checks the decoded colours themselves.
TEST(Pictures, DoubledRectangleEqualsPixelDoubling) {
    for (const char* name : {"rgb32", "pal8"}) {
        SCOPED_TRACE(name);
        const Bytes picture = PictureOfFile(std::string(name) + ".pict");
        const Rect f = Frame(picture);
        const int w = f.right - f.left, h = f.bottom - f.top;
        Canvas once(w, h), twice(2 * w, 2 * h);
        ASSERT_EQ(kErrNone, once.Draw(picture));
        ASSERT_EQ(kErrNone, twice.Draw(picture));
        int mismatches = 0;
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                if (twice.Get(x, y) != once.Get(x / 2, y / 2)) ++mismatches;
        EXPECT_EQ(0, mismatches);
    }
}

// ---- Pictures built in place ----

uint32_t Expand5(uint32_t q) {
    // Fills the low three bits with the top three of the five, so the ends of the range stay
    // exact: 0 gives 0, 16 gives 132 and 31 gives 255.
    return (q << 3) | (q >> 2);
}

// Fills im with a pattern of its depth and gives the colour each pixel must be drawn in.
std::vector<uint32_t> Pattern(Image* im) {
    // The expected colours are collected row by row, so pixel (x, y) is at y * width + x, which is
    // how the image test looks it up.
    std::vector<uint32_t> want;
    const int rowBytes = im->RowBytes();
    // The zeros matter for the depths of 8 bits or fewer, whose pixels are ORed into place below.
    im->pixels.assign(static_cast<size_t>(rowBytes) * im->height, 0);
    // The number of colours an indexed pixel can name: 2, 4, 16 or 256. Direct depths get 0 and so
    // no colour table, and they do not reach the branch that divides by it.
    const int levels = im->pixelSize <= 8 ? 1 << im->pixelSize : 0;
    if (levels && !im->bitmap)
        for (int i = 0; i < levels; ++i) {
            // Three 16-bit components per entry. Larger indices wrap in the casts, which is
            // harmless because the expected colour is read back from this table. Entry 1 is
            // 0x1111, 0xF0F0, 0x2525.
            im->colors.push_back(static_cast<uint16_t>(i * 0x1111));
            im->colors.push_back(static_cast<uint16_t>(0xFFFF - i * 0x0F0F));
            im->colors.push_back(static_cast<uint16_t>((i * 37 % 256) * 257));
        }
    for (int y = 0; y < im->height; ++y)
        for (int x = 0; x < im->width; ++x) {
            uint8_t* row = im->pixels.data() + static_cast<size_t>(y) * rowBytes;
            // The value changes along both axes and by different steps, so a shifted row or
            // swapped axes would give other colours.
            const int v = x * 3 + y * 5;
            if (im->pixelSize == 32) {
                uint8_t* p = row + 4 * x;
                // With three components the first byte is only padding and is written as 0, while
                // the pixel expected on the canvas is opaque. With four it is a real alpha that
                // must come through.
                p[0] = static_cast<uint8_t>(im->cmpCount == 4 ? 0x40 + v : 0);
                p[1] = static_cast<uint8_t>(v * 7);
                p[2] = static_cast<uint8_t>(255 - v);
                p[3] = static_cast<uint8_t>(v * 13);
                want.push_back(uint32_t{im->cmpCount == 4 ? p[0] : uint8_t{0xFF}} << 24 |
                               uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
            } else if (im->pixelSize == 16) {
                // Five bits each of red, green and blue under a clear top bit. For v = 3 this is
                // 3063, which splits into 2, 31 and 23 and is expected as 0xFF10FFBD.
                const uint16_t q = static_cast<uint16_t>((v * 1021) & 0x7FFF);
                row[2 * x] = static_cast<uint8_t>(q >> 8);
                row[2 * x + 1] = static_cast<uint8_t>(q);
                want.push_back(0xFF000000u | Expand5(q >> 10 & 31) << 16 | Expand5(q >> 5 & 31) << 8 |
                               Expand5(q & 31));
            } else {
                const int s = im->pixelSize, index = v % levels;
                const int bit = x * s;
                // Pixels fill a byte from its high end. At 4 bits, x = 0 shifts by 4 and x = 1 by
                // 0; at 2 bits, x = 5 starts at bit 10, so it goes into byte 1 shifted by 4.
                row[bit / 8] |= static_cast<uint8_t>(index << (8 - s - bit % 8));
                if (im->bitmap) {
                    // A bitmap has no colour table: a set bit is drawn black and a clear one
                    // white, the default fore and back colours.
                    want.push_back(index ? 0xFF000000u : 0xFFFFFFFFu);
                } else {
                    // The canvas has 8 bits a component, so the high byte of each 16-bit table
                    // value is what must appear.
                    const uint16_t* c = &im->colors[3 * static_cast<size_t>(index)];
                    want.push_back(0xFF000000u | static_cast<uint32_t>(c[0] >> 8) << 16 |
                                   static_cast<uint32_t>(c[1] >> 8) << 8 | static_cast<uint32_t>(c[2] >> 8));
                }
            }
        }
    return want;
}

// One row of the table below. The fields from pixelSize to runs are copied into the Image; op and
// version choose how it is recorded in the picture.
struct ImageCase {
    const char* name;
    uint16_t op;
    int version;
    int pixelSize;
    int packType;
    int cmpCount;
    bool bitmap;
    bool runs;
    int width;
};

TEST(Pictures, EveryImageFormDrawsItsPixels) {
    // The widths are chosen with the forms: 21 pixels of 4 bits and 10 of 1 bit end inside a byte,
    // 6 bytes is a row short enough to be stored unpacked, and 260 is over the 250 bytes where a
    // row's count grows from one byte to two.
    const ImageCase cases[] = {
        {"v1 bitmap, unpacked", 0x90, 1, 1, 0, 1, true, false, 10},
        {"v1 bitmap, packed", 0x98, 1, 1, 0, 1, true, true, 70},
        {"v2 bitmap, packed", 0x98, 2, 1, 0, 1, true, false, 200},
        {"2-bit", 0x98, 2, 2, 0, 1, false, true, 40},
        {"4-bit", 0x98, 2, 4, 0, 1, false, false, 21},
        {"8-bit narrow rows (unpacked)", 0x98, 2, 8, 0, 1, false, false, 6},
        {"8-bit runs", 0x98, 2, 8, 0, 1, false, true, 33},
        {"8-bit rows over 250 bytes", 0x98, 2, 8, 0, 1, false, true, 260},
        {"8-bit unpacked opcode", 0x90, 2, 8, 0, 1, false, false, 9},
        {"16-bit pack type 0", 0x9A, 2, 16, 0, 3, false, false, 17},
        {"16-bit pack type 3", 0x9A, 2, 16, 3, 3, false, false, 150},
        {"16-bit pack type 1", 0x9A, 2, 16, 1, 3, false, false, 5},
        {"32-bit pack type 1", 0x9A, 2, 32, 1, 3, false, false, 7},
        {"32-bit pack type 2", 0x9A, 2, 32, 2, 3, false, false, 7},
        {"32-bit pack type 4, 3 planes", 0x9A, 2, 32, 4, 3, false, true, 70},
        {"32-bit pack type 4, alpha plane", 0x9A, 2, 32, 4, 4, false, false, 11},
        {"32-bit pack type 0", 0x9A, 2, 32, 0, 3, false, false, 3},
    };
    for (const ImageCase& k : cases) {
        SCOPED_TRACE(k.name);
        Image im;
        im.width = k.width;
        im.height = 5;
        im.pixelSize = k.pixelSize;
        im.packType = k.packType;
        im.cmpCount = k.cmpCount;
        im.bitmap = k.bitmap;
        im.runs = k.runs;
        // Has to run before AddImage, because it fills in the pixels and the colour table as well
        // as returning the expected colours.
        const std::vector<uint32_t> want = Pattern(&im);
        const Rect frame{0, 0, 5, static_cast<int16_t>(k.width)};
        Builder b(frame, k.version);
        // Source, destination, frame and canvas are the same size, so nothing is scaled and each
        // pixel can be compared exactly.
        pict::AddImage(&b, k.op, im, frame, frame);
        Canvas c(k.width, 5);
        ASSERT_EQ(kErrNone, c.Draw(b.Finish()));
        int mismatches = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < k.width; ++x)
                if (c.Get(x, y) != want[static_cast<size_t>(y) * k.width + x]) ++mismatches;
        EXPECT_EQ(0, mismatches);
    }
}

// A 32-bit image of one colour over the whole frame.
Image Solid(int w, int h, uint32_t argb) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixelSize = 32;
    // Pack type 1 stores the pixels as they are, four bytes each, so the bytes pushed below need
    // no packing and the rows have no padding.
    im.packType = 1;
    for (int i = 0; i < w * h; ++i)
        for (int s : {24, 16, 8, 0})
            im.pixels.push_back(static_cast<uint8_t>(argb >> s));
    return im;
}

// The colour of each pixel, as a string of letters per row: '.' for the canvas, 'R' for red.
std::string Map(const Canvas& c) {
    // Compares whole pixels including alpha. A colour that is off by one, or that has the wrong
    // alpha, also shows as '.', so a row of dots means "not the expected colour" and not
    // necessarily "untouched".
    std::string s;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint32_t v = c.Get(x, y);
            s += v == 0xFFFF0000u   ? 'R'
                 : v == 0xFF0000FFu ? 'B'
                 : v == 0xFFFFFFFFu ? 'W'
                 : v == 0xFF000000u ? 'K'
                                    : '.';
        }
        s += '\n';
    }
    return s;
}

TEST(Pictures, ClipOriginAndMasksLimitTheDrawing) {
    const Rect frame{0, 0, 4, 6};
    const Image red = Solid(6, 4, 0xFFFF0000u);
    struct Case {
        const char* name;
        Bytes picture;
        std::string want;
    };
    std::vector<Case> cases;
    {
        Builder b(frame);
        // Top 1, left 1, bottom 3, right 4, with bottom and right excluded: rows 1-2 and columns
        // 1-3 stay open.
        b.Clip(Rect{1, 1, 3, 4});
        pict::AddImage(&b, 0x9A, red, frame, frame);
        cases.push_back({"clip rectangle", b.Finish(), "......\n.RRR..\n.RRR..\n......\n"});
    }
    {
        // The origin moves the picture's coordinates: the image at (2, 1) lands at the frame's corner.
        Builder b(frame);
        b.Op(0x000C);
        // The horizontal part comes first, then the vertical. The destination's left 2 and top 1
        // less this origin give 0 and 0.
        b.U16(2);
        b.U16(1);
        const Image small = Solid(2, 2, 0xFFFF0000u);
        pict::AddImage(&b, 0x9A, small, Rect{0, 0, 2, 2}, Rect{1, 2, 3, 4});
        cases.push_back({"origin", b.Finish(), "RR....\nRR....\n......\n......\n"});
    }
    {
        // A mask region of two rows' spans: row 0 columns 1-3, rows 1-2 columns 3-5.
        Builder b(frame);
        const Rect box{0, 1, 3, 5};
        pict::AddImage(&b, 0x9B, red, frame, frame, 0, &box,
                       {0, 1, 3, 0x7FFF, 1, 1, 5, 0x7FFF, 3, 3, 5, 0x7FFF, 0x7FFF});
        cases.push_back({"mask region", b.Finish(), ".RR...\n...RR.\n...RR.\n......\n"});
    }
    {
        // The clip and the image's mask together.
        Builder b(frame);
        // The clip leaves columns 0-3 and the mask columns 2-5, so only the two they share are
        // drawn. This mask is a plain box with no lines after it.
        b.Clip(Rect{0, 0, 4, 4});
        const Rect box{0, 2, 4, 6};
        pict::AddImage(&b, 0x9B, red, frame, frame, 0, &box);
        cases.push_back({"clip and mask", b.Finish(), "..RR..\n..RR..\n..RR..\n..RR..\n"});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(6, 4);
        ASSERT_EQ(kErrNone, c.Draw(k.picture));
        EXPECT_EQ(k.want, Map(c));
    }
}

TEST(Pictures, RectangleFills) {
    const Rect frame{0, 0, 4, 6};
    struct Case {
        const char* name;
        // Adds the case's opcodes to a picture that already has its header; the loop below
        // finishes and draws it.
        std::function<void(Builder*)> ops;
        std::string want;
    };
    const Case cases[] = {
        {"paint in the fore colour",
         [](Builder* b) {
             b->RGBFore(0xFFFF, 0, 0);
             b->Op(0x31);
             b->R(Rect{1, 1, 3, 5});
         },
         "......\n.RRRR.\n.RRRR.\n......\n"},
        {"erase in the back colour, then the same rectangle painted black",
         [](Builder* b) {
             b->RGBBack(0, 0, 0xFFFF);
             b->Op(0x32);
             b->R(Rect{0, 0, 2, 6});
             // The second paint names no rectangle and must reuse the one given to the erase. If
             // it were lost, blue would remain, which the map would show as 'B'.
             b->RGBFore(0, 0, 0);
             b->Op(0x38 + 1);  // paintSameRect
         },
         "KKKKKK\nKKKKKK\n......\n......\n"},
        {"fill with a checker pattern",
         [](Builder* b) {
             b->Op(0x0A);
             // Eight rows of eight bits, high bit leftmost. Row 0 is 0xAA and begins with a set
             // bit, drawn in the black fore colour; row 1 is 0x55 and begins with the white back
             // colour.
             b->Raw({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
             b->Op(0x34);
             b->R(Rect{0, 0, 2, 4});
         },
         "KWKW..\nWKWK..\n......\n......\n"},
        {"frame with a two-pixel pen",
         [](Builder* b) {
             b->Op(0x07);
             // Height first, then width: the pen is 1 high and 2 wide, so the frame's top and
             // bottom are one row thick and its sides two columns.
             b->U16(1);
             b->U16(2);
             b->RGBFore(0xFFFF, 0, 0);
             b->Op(0x30);
             b->R(Rect{0, 0, 4, 6});
         },
         "RRRRRR\nRR..RR\nRR..RR\nRRRRRR\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Builder b(frame);
        k.ops(&b);
        Canvas c(6, 4);
        ASSERT_EQ(kErrNone, c.Draw(b.Finish()));
        EXPECT_EQ(k.want, Map(c));
    }
}

// Opcodes that draw nothing here are passed over by their data lengths: a red image after each still draws.
TEST(Pictures, OtherOpcodesAreSkippedByTheirLengths) {
    // The data holds what follows the opcode, including any length field, so a wrong length rule
    // would leave the reader at the wrong place for the image behind it.
    struct Case {
        const char* name;
        uint16_t op;
        Bytes data;
        int version = 2;
    };
    const Case cases[] = {
        {"text font", 0x03, {0, 1}},
        {"text face", 0x04, {1}},
        {"pen mode", 0x08, {0, 8}},
        {"text ratio", 0x10, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"line", 0x20, {0, 0, 0, 0, 0, 3, 0, 3}},
        {"long text", 0x28, {0, 1, 0, 1, 3, 'a', 'b', 'c'}},
        {"DH text", 0x29, {4, 2, 'h', 'i'}},
        {"DHDV text", 0x2B, {1, 1, 1, 'x'}},
        {"font name", 0x2C, {0, 5, 0, 3, 2, 'a', 'b'}},
        {"rounded rectangle", 0x41, {0, 0, 0, 0, 0, 2, 0, 2}},
        {"oval", 0x51, {0, 0, 0, 0, 0, 2, 0, 2}},
        {"arc", 0x61, {0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 90}},
        {"polygon", 0x71, {0, 14, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"region", 0x81, {0, 10, 0, 0, 0, 0, 0, 1, 0, 1}},
        {"invert rectangle", 0x33, {0, 0, 0, 0, 0, 6, 0, 4}},
        {"short comment", 0xA0, {0, 100}},
        {"long comment", 0xA1, {0, 100, 0, 3, 1, 2, 3}},
        {"reserved word length", 0x92, {0, 2, 9, 9}},
        {"reserved empty", 0xB5, {}},
        {"reserved long length", 0xD0, {0, 0, 0, 3, 1, 2, 3}},
        {"two-byte reserved", 0x0100, {7, 7}},
        {"six-byte reserved", 0x0300, {1, 2, 3, 4, 5, 6}},
        {"reserved 0x8000 range", 0x8000, {}},
        {"long reserved", 0x8201, {0, 0, 0, 2, 4, 4}},
        {"dither pixel pattern", 0x12, {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9}},
        {"v1 long comment", 0xA1, {0, 100, 0, 1, 1}, 1},
        {"v1 text", 0x28, {0, 1, 0, 1, 2, 'a', 'b'}, 1},
    };
    const Rect frame{0, 0, 4, 6};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Builder b(frame, k.version);
        // If too few or too many bytes were passed over, the image's opcode would be missed. The
        // image covers the whole frame, so the map proves that reading went on correctly and says
        // nothing of what the opcode itself may have drawn.
        b.Op(k.op);
        b.Raw(k.data);
        if (k.version == 1) {
            // A one-bit bitmap of set bits: black.
            Image im;
            im.width = 6;
            im.height = 4;
            im.pixelSize = 1;
            im.bitmap = true;
            // 0xFC has its six high bits set, one for each of the six columns.
            im.pixels.assign(static_cast<size_t>(im.RowBytes()) * 4, 0xFC);
            pict::AddImage(&b, 0x90, im, frame, frame);
        } else {
            pict::AddImage(&b, 0x9A, Solid(6, 4, 0xFFFF0000u), frame, frame);
        }
        Canvas c(6, 4);
        ASSERT_EQ(kErrNone, c.Draw(b.Finish()));
        const char want = k.version == 1 ? 'K' : 'R';
        std::string rows;
        for (int y = 0; y < 4; ++y)
            rows += std::string(6, want) + "\n";
        EXPECT_EQ(rows, Map(c));
    }
}

// ---- The get-picture procedure ----

struct Feed {
    // State behind FeedGetPic. Both offsets count from the first byte after the picture's header,
    // and stopAt must not exceed bytes.size(), since it is the only bound on the copy.
    Bytes bytes;
    size_t at = 0;
    size_t stopAt = 0;  // the procedure fails from here on
    VYStatus failure = kErrEOF;
    int calls = 0;
};
// The procedure is given a destination and a count but no context, so the feed reaches it through
// this pointer, which must be set before anything is drawn.
Feed* gFeed = nullptr;

void FeedGetPic(void* dst, int16_t count) {
    ++gFeed->calls;
    // A request that would cross stopAt fails as a whole: nothing is copied, the position stays,
    // and the status is left for the reader to find through PWError().
    if (gFeed->at + static_cast<size_t>(count) > gFeed->stopAt) return LMSetPWErr(gFeed->failure);
    std::memcpy(dst, gFeed->bytes.data() + gFeed->at, static_cast<size_t>(count));
    gFeed->at += static_cast<size_t>(count);
}

TEST(Pictures, TheGetPictureProcedureFeedsTheDrawingAndItsFirstErrorStopsIt) {
    CQDProcs std{};
    SetStdCProcs(&std);
    EXPECT_EQ(&StdGetPic, std.getPicProc);

    const Rect frame{0, 0, 4, 6};
    Builder b(frame);
    pict::AddImage(&b, 0x9A, Solid(6, 2, 0xFFFF0000u), Rect{0, 0, 2, 6}, Rect{0, 0, 2, 6});
    // Measured before the second image is added. The header is taken off because the feed starts
    // after it.
    const size_t firstImageEnd = b.Data().size() - kPictureHeaderSize;
    pict::AddImage(&b, 0x9A, Solid(6, 2, 0xFF0000FFu), Rect{0, 0, 2, 6}, Rect{2, 0, 4, 6});
    const Bytes picture = b.Finish();

    struct Case {
        const char* name;
        size_t stopAt;
        VYStatus failure;
        VYStatus want;
        std::string map;
    };
    // One byte past the first image is half of the next two-byte opcode, so the red rows are
    // already drawn when reading fails. Offset 40 fails before any row is drawn, and its -36 must
    // come back as it is, not turned into kErrEOF.
    const Case cases[] = {
        {"whole picture", picture.size(), kErrEOF, kErrNone, "RRRRRR\nRRRRRR\nBBBBBB\nBBBBBB\n"},
        {"ends after the first image", firstImageEnd + 1, kErrEOF, kErrEOF,
         "RRRRRR\nRRRRRR\n......\n......\n"},
        {"another error inside the first image", 40, -36, -36, "......\n......\n......\n......\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Feed feed;
        feed.bytes.assign(picture.begin() + kPictureHeaderSize, picture.end());
        feed.stopAt = k.stopAt;
        feed.failure = k.failure;
        gFeed = &feed;
        Canvas c(6, 4);
        CQDProcs procs{};
        // Starts from the standard procedures and replaces one, so the drawing still has the
        // others to call.
        SetStdCProcs(&procs);
        procs.getPicProc = FeedGetPic;
        SetPortGrafProcs(c.world, &procs);
        // Only the header is in the handle; the rest comes through the procedure.
        const Bytes header(picture.begin(), picture.begin() + kPictureHeaderSize);
        EXPECT_EQ(k.want, c.Draw(header));
        // Taken off the port before procs goes out of scope, because the canvas is declared
        // earlier and outlives it.
        SetPortGrafProcs(c.world, nullptr);
        EXPECT_EQ(k.map, Map(c));
        EXPECT_GT(feed.calls, 0);
        gFeed = nullptr;
    }
}

// ---- Hostile pictures ----

TEST(Pictures, HostilePicturesEndWithAStatus) {
    const Rect frame{0, 0, 4, 6};
    struct Case {
        const char* name;
        Bytes picture;
        VYStatus want;
    };
    std::vector<Case> cases;
    // Puts one opcode with raw data straight after the header. The picture still gets its proper
    // end, so a failure comes from the opcode and its data.
    auto withOp = [&](const char* name, uint16_t op, const Bytes& data, VYStatus want, int version = 2) {
        Builder b(frame, version);
        b.Op(op);
        b.Raw(data);
        cases.push_back({name, b.Finish(), want});
    };
    // An image header: rowBytes, bounds, then the pixel-map fields after bounds.
    auto imageHeader = [](uint16_t rowBytes, Rect bounds, uint16_t packType, uint16_t pixelSize,
                          uint16_t cmpCount) {
        Builder h(Rect{0, 0, 1, 1});
        Bytes out;
        auto u16 = [&](uint16_t v) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        };
        u16(rowBytes);
        for (int16_t v : {bounds.top, bounds.left, bounds.bottom, bounds.right})
            u16(static_cast<uint16_t>(v));
        u16(0);
        u16(packType);
        for (int i = 0; i < 6; ++i)
            u16(i == 1 || i == 3 ? 72 : 0);
        u16(16);
        u16(pixelSize);
        u16(cmpCount);
        u16(8);
        for (int i = 0; i < 6; ++i)
            u16(0);
        return out;
    };
    // The direct form has four more bytes ahead of the row bytes; the indexed case further down
    // uses the header without them.
    auto directOp = [&](const Bytes& header, const Bytes& rest) {
        Bytes d{0, 0, 0, 0xFF};
        d.insert(d.end(), header.begin(), header.end());
        d.insert(d.end(), rest.begin(), rest.end());
        return d;
    };
    // What follows the header for a direct image: source rectangle, destination rectangle, both 4
    // rows by 6 columns, and a mode word of 0, 18 bytes together.
    const Bytes rects{0, 0, 0, 0, 0, 4, 0, 6, 0, 0, 0, 0, 0, 4, 0, 6, 0, 0};

    cases.push_back({"no version opcode", Bytes{0, 0, 0, 0, 0, 0, 0, 4, 0, 6, 0x00, 0x01}, kErrCodecBadData});
    cases.push_back(
        {"unknown version", Bytes{0, 0, 0, 0, 0, 0, 0, 4, 0, 6, 0x00, 0x11, 0x03, 0xFF}, kErrCodecBadData});
    cases.push_back({"no end opcode", Bytes{0, 0, 0, 0, 0, 0, 0, 4, 0, 6, 0x11, 0x01}, kErrEOF});
    withOp("long length past the data", 0xD0, {0x7F, 0xFF, 0xFF, 0xFF, 1, 2}, kErrEOF);
    // A length with the top bit set: it would be negative as a signed number and could wrap round
    // if added to a 32-bit position.
    withOp("long opcode length past the data", 0x9000, {0xFF, 0xFF, 0xFF, 0xF0}, kErrEOF);
    withOp("word length past the data", 0x2C, {0xFF, 0xFE, 1}, kErrEOF);
    withOp("comment length past the data", 0xA1, {0, 1, 0x40, 0}, kErrEOF);
    // The size counts its own two bytes, so 1 is impossible. A reader that subtracted first would
    // get a negative rest.
    withOp("polygon size below its own word", 0x70, {0, 1}, kErrCodecBadData);
    // A region's size word and box alone take 10 bytes, so a size of 4 cannot be right.
    withOp("region size below its header", 0x01, {0, 4, 0, 0, 0, 0}, kErrRegionOverflow);
    withOp("region with an odd line", 0x01,
           {0, 18, 0, 0, 0, 0, 0, 4, 0, 6, 0, 0, 0, 1, 0x7F, 0xFF, 0x7F, 0xFF}, kErrRegionOverflow);
    withOp("region lines not increasing", 0x01,
           {0, 26, 0, 0, 0, 0, 0, 4, 0, 6, 0, 2, 0, 1, 0, 3, 0x7F, 0xFF, 0, 1, 0, 1, 0, 3, 0x7F, 0xFF},
           kErrRegionOverflow);
    withOp("region left open", 0x01,
           {0, 20, 0, 0, 0, 0, 0, 4, 0, 6, 0, 0, 0, 1, 0, 3, 0x7F, 0xFF, 0x7F, 0xFF}, kErrRegionOverflow);
    withOp("region without its end", 0x01, {0, 16, 0, 0, 0, 0, 0, 4, 0, 6, 0, 0, 0, 1, 0, 3},
           kErrRegionOverflow);
    // 4095 pixels take 16380 bytes a row, and 32767 such rows come to about 537 million bytes.
    // This is refused as bad data, not reported as a picture that ends early.
    withOp("huge pixel map", 0x9A,
           directOp(imageHeader(0x8000 | 0x3FFC, Rect{0, 0, 32767, 4095}, 4, 32, 3), rects),
           kErrCodecBadData);
    // 30000 rows of 4000 bytes are 120 million, claimed by a picture with no row data behind the
    // header. It ends as kErrEOF, unlike the larger map above.
    withOp("pixel map of more pixels than the data", 0x9A,
           directOp(imageHeader(0x8000 | 4000, Rect{0, 0, 30000, 1000}, 4, 32, 3), rects), kErrEOF);
    // Six pixels of 32 bits need 24 bytes a row and the header says 8. The top bit is the mark of
    // a pixel map and not part of the count.
    withOp("row bytes too small", 0x9A, directOp(imageHeader(0x8000 | 8, Rect{0, 0, 4, 6}, 4, 32, 3), rects),
           kErrCodecBadData);
    withOp("pixel size 24", 0x9A, directOp(imageHeader(0x8000 | 24, Rect{0, 0, 4, 6}, 4, 24, 3), rects),
           kErrCodecBadData);
    withOp("five components", 0x9A, directOp(imageHeader(0x8000 | 24, Rect{0, 0, 4, 6}, 4, 32, 5), rects),
           kErrCodecBadData);
    withOp("pack type 9", 0x9A, directOp(imageHeader(0x8000 | 24, Rect{0, 0, 4, 6}, 9, 32, 3), rects),
           kErrCodecBadData);
    withOp("inverted bounds", 0x9A, directOp(imageHeader(0x8000 | 24, Rect{4, 0, 0, 6}, 4, 32, 3), rects),
           kErrCodecBadData);
    {
        // A packed row whose codes run past the row.
        Bytes rest = rects;
        // The row's count is 4 bytes, and its first code, 0x7F, asks for a literal of 128. Only 3
        // bytes follow, and the row itself is 3 planes of 6, so 18 bytes.
        rest.insert(rest.end(), {4, 0x7F, 1, 2, 3});
        withOp("row codes past the row", 0x9A,
               directOp(imageHeader(0x8000 | 24, Rect{0, 0, 1, 6}, 4, 32, 3), rest), kErrCodecBadData);
        Bytes shortRow = rects;
        // Two bytes of codes that unpack to a single byte, where the row needs 18.
        shortRow.insert(shortRow.end(), {2, 0x00, 1});
        withOp("row codes end before the row", 0x9A,
               directOp(imageHeader(0x8000 | 24, Rect{0, 0, 1, 6}, 4, 32, 3), shortRow), kErrCodecBadData);
    }
    {
        // An image of no columns: its rows' counts are read and nothing is drawn.
        Bytes rest = rects;
        // One count byte of 0 for each of the three rows. They still have to be read, or the end
        // opcode would be looked for in the wrong place.
        rest.insert(rest.end(), {0, 0, 0});
        withOp("image of no columns", 0x9A,
               directOp(imageHeader(0x8000 | 8, Rect{0, 0, 3, 0}, 4, 32, 3), rest), kErrNone);
    }
    {
        // An indexed pixel map whose colour table claims 300 entries.
        Bytes d = imageHeader(0x8000 | 8, Rect{0, 0, 4, 6}, 0, 8, 1);
        // The pixel type is the word at offset 26: 2 bytes of row bytes, 8 of bounds, 2 of
        // version, 2 of pack type and 12 more come before it. Clearing its low byte turns the
        // header's 16 into 0, for indexed pixels.
        d[27] = 0;  // pixel type 0
        // Four bytes, a flags word, then the table's size word, which holds the last index: 0x012B
        // is 299, so 300 entries, more than 8-bit pixels can name.
        d.insert(d.end(), {0, 0, 0, 0, 0, 0, 0x01, 0x2B});
        withOp("colour table of 300 entries", 0x98, d, kErrCodecBadData);
    }
    {
        // A flood of same-rectangle paints over a large destination stops at the picture's drawing budget.
        Builder b(Rect{0, 0, 200, 200});
        // Paints the 40,000 pixels once, and each 0x39 below repeats the same rectangle, so 201
        // paints in a few hundred bytes ask for about 8 million pixels.
        b.Op(0x31);
        b.R(Rect{0, 0, 200, 200});
        for (int i = 0; i < 200; ++i)
            b.Op(0x39);
        cases.push_back({"same-rectangle flood", b.Finish(), kErrCodecBadData});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool flood = k.name == std::string("same-rectangle flood");
        // The flood needs a canvas as large as its frame; on the small one its paints would be
        // scaled down to 24 pixels each.
        Canvas c(flood ? 200 : 6, flood ? 200 : 4);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(k.want, c.Draw(k.picture));
        // A right status that comes only after a very long loop is a failure too. The limit is
        // checked once the drawing returns, so it does not interrupt one that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST(Pictures, BadCallsAreRefused) {
    Canvas c(4, 4);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(c.world, nullptr);
    const Rect r{0, 0, 4, 4};
    DrawPicture(nullptr, &r);
    EXPECT_EQ(kErrParam, PWError());
    // Four bytes cannot hold the size word and the frame. The handle still belongs to the test
    // after the refusal and is disposed below.
    Handle tiny = NewHandle(4);
    DrawPicture(reinterpret_cast<PicHandle>(tiny), &r);
    EXPECT_EQ(kErrParam, PWError());
    DisposeHandle(tiny);
    SetGWorld(savedPort, savedDevice);
    // StdGetPic with no picture being drawn reads nothing.
    uint8_t b[4];
    StdGetPic(b, 4);
    EXPECT_EQ(kErrEOF, PWError());
}

// What the port's bits and pixel-map procedures were given.
struct ProcCall {
    // Plain values copied out during the call, so the checks made after the drawing do not depend
    // on the pixel maps the procedures were shown.
    bool pixProc = false;
    int16_t pixelSize = 0;
    int16_t pmVersion = 0;
    OSType pixelFormat = 0;
    bool pixels = false;
    Rect dst{};
};
// The procedures take no context argument, so the list to fill and the wish to stop are passed
// through these. Both are set before each drawing.
thread_local std::vector<ProcCall>* tCalls = nullptr;
thread_local bool tStopAtFirst = false;

void RecordBits(const PixMap* src, const Rect*, const Rect* dst, int16_t, RgnHandle) {
    tCalls->push_back({false, src->pixelSize, src->pmVersion, src->pixelFormat, src->baseAddr != nullptr, *dst});
    // A procedure has no return value; leaving a status behind is how it tells the drawing to
    // stop.
    if (tStopAtFirst) LMSetPWErr(-1);
}
void RecordPix(PixMapHandle src, const Rect*, const MatrixRecord*, int16_t, RgnHandle, PixMapHandle, const Rect*,
               int16_t) {
    const PixMap& pm = **src;
    // A compressed image comes with its description in the map's extension, so whether there is
    // data is asked of that and not of baseAddr. The destination is left empty because this
    // procedure is given a matrix, not a rectangle.
    const auto* info = reinterpret_cast<const VYCompressedPixMapInfo*>(pm.pmExt);
    tCalls->push_back({true, pm.pixelSize, pm.pmVersion, pm.pixelFormat, info && info->data, Rect{}});
    if (tStopAtFirst) LMSetPWErr(-1);
}

TEST(Pictures, ThePortsBitsAndPixelMapProceduresGetTheImages) {
    const Rect frame{0, 0, 4, 8};
    Image bitmap;
    bitmap.width = 8;
    bitmap.height = 4;
    bitmap.pixelSize = 1;
    bitmap.bitmap = true;
    bitmap.pixels.assign(static_cast<size_t>(bitmap.RowBytes()) * 4, 0xA5);
    Image eight;
    eight.width = 8;
    eight.height = 4;
    eight.pixelSize = 8;
    // Four entries of three components, with index 1 used throughout the pixels, so the table
    // covers what the image names.
    eight.colors = std::vector<uint16_t>(3 * 4, 0x8000);
    eight.pixels.assign(static_cast<size_t>(eight.RowBytes()) * 4, 1);
    Image direct;
    direct.width = 8;
    direct.height = 4;
    direct.pixelSize = 32;
    direct.packType = 4;
    direct.pixels.assign(8 * 4 * 4, 0x33);
    Builder b(frame);
    pict::AddImage(&b, 0x90, bitmap, frame, frame);
    pict::AddImage(&b, 0x98, eight, frame, Rect{0, 0, 2, 4});
    // A compressed image: the fixed part, an 86-byte description of 'jpeg' at depth 40, 4 bytes of data.
    b.Op(0x8200);
    // The length counts what follows it: 68 bytes are 2 for the version, 36 for the matrix, 4 and
    // 8 for the matte's size and rectangle, 2 for the mode, 8 for the source rectangle and 4 each
    // for accuracy and mask size.
    b.U32(68 + 86 + 4);
    b.U16(0);
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.U32(v);
    b.U32(0);
    b.R(Rect{0, 0, 0, 0});
    b.U16(0);
    b.R(frame);
    b.U32(0);
    b.U32(0);
    Bytes desc(86, 0);
    // Numbers are big-endian, so small values go into the last byte of each field: the
    // description's own size, then width 8, height 4, data size 4 and depth 40.
    desc[3] = 86;
    std::memcpy(desc.data() + 4, "jpeg", 4);
    desc[33] = 8;
    desc[35] = 4;
    desc[47] = 4;
    desc[83] = 40;
    desc[84] = desc[85] = 0xFF;
    b.Raw(desc);
    b.Raw(Bytes{1, 2, 3, 4});
    // Comes after the compressed image on purpose: it is reached only if that opcode's length was
    // followed exactly.
    pict::AddImage(&b, 0x9A, direct, frame, frame);
    const Bytes picture = b.Finish();

    for (const bool emptyClip : {false, true}) {
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string(emptyClip ? "empty clip" : "open clip") + (stop ? ", stopped" : ""));
            std::vector<ProcCall> calls;
            tCalls = &calls;
            tStopAtFirst = stop;
            Canvas c(8, 4);
            CQDProcs procs{};
            SetStdCProcs(&procs);
            procs.bitsProc = RecordBits;
            procs.pixProc = RecordPix;
            SetPortGrafProcs(c.world, &procs);
            if (emptyClip) {
                CGrafPtr savedPort = nullptr;
                GDHandle savedDevice = nullptr;
                GetGWorld(&savedPort, &savedDevice);
                // ClipRect acts on the current port, so the world is made current just for this.
                // The clip stays with the port and still holds when Draw() makes it current again.
                SetGWorld(c.world, nullptr);
                const Rect none{0, 0, 0, 0};
                ClipRect(&none);
                SetGWorld(savedPort, savedDevice);
            }
            EXPECT_EQ(c.Draw(picture), stop ? -1 : kErrNone);
            SetPortGrafProcs(c.world, nullptr);
            tCalls = nullptr;
            // Stopped at the first call; else every image, in order.
            ASSERT_EQ(calls.size(), stop ? 1u : 4u);
            // The version field tells a one-bit bitmap from a pixel map, whose version is 0 in the
            // second call.
            EXPECT_EQ(calls[0].pmVersion, kVYPlainBitMap);
            EXPECT_EQ(calls[0].pixelSize, 1);
            if (stop) continue;
            EXPECT_EQ(calls[1].pixelSize, 8);
            EXPECT_EQ(calls[1].pmVersion, 0);
            const Rect half{0, 0, 2, 4};
            EXPECT_TRUE(EqualRect(&calls[1].dst, &half));
            EXPECT_TRUE(calls[2].pixProc);
            EXPECT_EQ(calls[2].pixelFormat, kVYCompressedPixelFormat);
            EXPECT_EQ(calls[2].pixelSize, 8);  // grey 40 as 8 bits
            EXPECT_EQ(calls[3].pixelSize, 32);
            // With nothing to draw into, no pixels are unpacked and no data is kept.
            for (const ProcCall& call : calls) EXPECT_EQ(call.pixels, !emptyClip);
        }
    }
}

TEST(PictureFiles, DrawnFromTheFileAsFromAHandle) {
    for (const char* name : {"rgb32", "pal8", "wide32"}) {
        SCOPED_TRACE(name);
        const Bytes picture = PictureOfFile(std::string(name) + ".pict");
        const Rect f = Frame(picture);
        const int w = f.right - f.left, h = f.bottom - f.top;
        Canvas fromHandle(w, h), fromFile(w, h);
        ASSERT_EQ(kErrNone, fromHandle.Draw(picture));
        FSRef ref{};
        FSSpec spec{};
        const std::string path = Fixture(std::string(name) + ".pict");
        // The path becomes an FSRef, then an FSSpec, and only that can be opened; each step needs
        // the one before, so a failure ends the test at once.
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        SInt16 file = 0;
        ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &file), kErrNone);
        Rect frame{};
        OpenCPicParams params{};
        // Reads the frame and the resolution without drawing. DrawPictureFile later gets the same
        // open file, so it has to find the picture wherever this call left the position.
        ASSERT_EQ(GetPictureFileHeader(file, &frame, &params), kErrNone);
        EXPECT_TRUE(EqualRect(&frame, &f));
        EXPECT_EQ(params.version, -2);  // ImageMagick writes the extended header
        EXPECT_EQ(params.hRes, 1 << 16);  // as ImageMagick stores it (its readers take 72 for this)
        struct Progress {
            std::vector<int16_t> messages;
            // Static, so that it can be passed as a plain function pointer; the object it fills
            // travels as the refCon. Returning kErrNone lets the drawing go on.
            static VYStatus Proc(int16_t message, Fixed, RefConType refCon) {
                reinterpret_cast<Progress*>(refCon)->messages.push_back(message);
                return kErrNone;
            }
        } progress;
        const VYPictureProgressProcRecord record{Progress::Proc, reinterpret_cast<RefConType>(&progress)};
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(fromFile.world, nullptr);
        EXPECT_EQ(DrawPictureFile(file, &frame, &record), kErrNone);
        SetGWorld(savedPort, savedDevice);
        FSClose(file);
        // Guards front() and back() against an empty list, and two is the least that can hold both
        // an open and a close message.
        ASSERT_GE(progress.messages.size(), 2u);
        EXPECT_EQ(progress.messages.front(), kVYPictureProgressOpen);
        EXPECT_EQ(progress.messages.back(), kVYPictureProgressClose);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(fromFile.Get(x, y), fromHandle.Get(x, y)) << x << "," << y;
    }
    // Short files and files with no picture.
    ScopedTempDir dir;
    // 512 zero bytes are the lead alone, so reading ends where the picture should start. With 600
    // bytes of 0x41 there are 88 left after the lead, enough for a size and a frame but with no
    // version opcode behind them.
    const struct {
        const char* name;
        Bytes bytes;
        VYStatus status;
    } bad[] = {
        {"empty", {}, kErrEOF},
        {"header only", Bytes(512, 0), kErrEOF},
        {"not a picture", Bytes(600, 0x41), kErrCodecBadData},
    };
    for (const auto& k : bad) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.Join(k.name);
        ASSERT_TRUE(WriteBinaryFile(path, k.bytes));
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        SInt16 file = 0;
        ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &file), kErrNone);
        Rect frame{};
        // The caller may pass null for the parameters when only the frame is wanted.
        EXPECT_EQ(GetPictureFileHeader(file, &frame, nullptr), k.status);
        Canvas c(4, 4);
        SetGWorld(c.world, nullptr);
        // Opens with the same faulty header, so the drawing must give the same status as reading
        // the header alone did.
        EXPECT_EQ(DrawPictureFile(file, &frame, nullptr), k.status);
        FSClose(file);
    }
}

}  // namespace
