// The controller's interface elements (cells of our sound pop-up artwork and the volume slider and
// thumb as new pictures, equal pixel for pixel to the PPMs the artwork script drew), its settings
// elements, its string lists, the paste bit of its info, and the sheet refused when too little
// memory is left beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/scrap.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/png_image.h"

namespace {

using vistrel::test::OpenStandardController;

// Rows run from the top with no padding, three bytes a pixel, so pixel (x, y) starts at (y * w +
// x) * 3.
struct Image {
    int w = 0, h = 0;
    std::vector<UInt8> rgb;
};

// A failed read is not reported as a test failure here: it comes back as a 0 x 0 image with no
// bytes, so a caller has to look at the size before indexing rgb.
Image ReadPPM(const std::string& name) {
    Image im;
    std::string path(VISTREL_TEST_DATA);
    path.append("/../../controller/resources/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxv = 0;
    in >> magic >> im.w >> im.h >> maxv;
    // The extraction of maxv stops in front of the single whitespace byte that ends the header.
    // Left in the stream, it would become the first red value and shift every component by one.
    in.get();
    im.rgb.resize(static_cast<size_t>(im.w) * im.h * 3);
    in.read(reinterpret_cast<char*>(im.rgb.data()), static_cast<std::streamsize>(im.rgb.size()));
    // Tested after the read, because a file shorter than w * h * 3 bytes sets the stream's fail
    // bit only there.
    if (magic != "P6" || !in) im = Image{};
    return im;
}

// The instance's storage is the controller's own record, so tests set and inspect its fields
// directly. The pointer belongs to that one instance and must be fetched again after a reopen.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class Elements : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
    }
    // Closes whatever mc holds, so a test that closes the controller itself must leave a newly
    // opened one in its place.
    void TearDown() override { CloseComponent(mc); }
    // The picture's frame is w x h at 0, 0 and its pixels equal the artwork's from (x0, y0).
    void ExpectPicture(PicHandle picture, const Image& art, int x0, int y0, int w, int h) {
        // A fatal assertion leaves only this helper; the calling test goes on to its next
        // statement.
        ASSERT_NE(nullptr, picture);
        Rect frame{};
        ASSERT_TRUE(VYGetPictureFrame(picture, &frame));
        EXPECT_EQ(0, frame.top);
        EXPECT_EQ(0, frame.left);
        EXPECT_EQ(h, frame.bottom);
        EXPECT_EQ(w, frame.right);
        GWorldPtr world = nullptr;
        ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &frame, nullptr, nullptr, 0));
        // DrawPicture draws into the current port, so the world is made current for that one call
        // and the previous port and device come back before the pixels are read.
        CGrafPtr saved = nullptr;
        GDHandle dev = nullptr;
        GetGWorld(&saved, &dev);
        SetGWorld(world, nullptr);
        DrawPicture(picture, &frame);
        SetGWorld(saved, dev);
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
        // Differing components are counted and reported once instead of one failure per byte.
        // World pixels are A, R, G, B, hence the + 1 past alpha, and rows are stepped by the map's
        // own row bytes. For the cell at (32, 16) of the 64-wide artwork, the first comparison is
        // with rgb[(16 * 64 + 32) * 3], which is byte 3168.
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    differ += base[y * GetPixRowBytes(pm) + x * 4 + 1 + k] !=
                              art.rgb[(static_cast<size_t>(y0 + y) * art.w + (x0 + x)) * 3 + k];
        EXPECT_EQ(0, differ);
        DisposeGWorld(world);
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(Elements, CellsAndPicturesOfTheArtwork) {
    const Image cells = ReadPPM("elements.ppm"), slider = ReadPPM("volume_slider.ppm"),
                thumb = ReadPPM("volume_thumb.ppm");
    // Also catches an unreadable file, whose width would be 0 and whose pixels could not be
    // indexed.
    ASSERT_EQ(64, cells.w);
    // x and y are the top left of a 16-pixel cell. The numbering is not row by row: 3 lies under
    // 1, and from 4 on the elements run down a column before moving right.
    struct Case {
        SInt32 element;
        int x, y;
    } cases[] = {{1, 0, 0}, {2, 16, 0}, {3, 0, 16}, {4, 32, 0}, {5, 32, 16}, {6, 48, 0}, {7, 48, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        PicHandle picture = nullptr;
        ASSERT_EQ(kErrNone, MCGetInterfaceElement(mc, c.element, &picture));
        ExpectPicture(picture, cells, c.x, c.y, 16, 16);
        KillPicture(picture);
    }
    PicHandle picture = nullptr;
    ASSERT_EQ(kErrNone, MCGetInterfaceElement(mc, kMCInterfaceElementVolumeSlider, &picture));
    ExpectPicture(picture, slider, 0, 0, slider.w, slider.h);
    KillPicture(picture);
    ASSERT_EQ(kErrNone, MCGetInterfaceElement(mc, kMCInterfaceElementVolumeThumb, &picture));
    ExpectPicture(picture, thumb, 0, 0, thumb.w, thumb.h);
    KillPicture(picture);
}

TEST_F(Elements, SettingsAndRefusals) {
    // Each variable starts at the opposite of the expected answer, so a call that reports success
    // without writing fails. The out parameter's type follows the element: a long integer, a
    // Boolean or a picture handle.
    SInt32 zero = 7;
    Boolean yes = false, no = true;
    EXPECT_EQ(kErrNone, MCGetInterfaceElement(mc, kMCInterfaceElementZero, &zero));
    EXPECT_EQ(kErrNone, MCGetInterfaceElement(mc, kMCInterfaceElementTrue, &yes));
    EXPECT_EQ(kErrNone, MCGetInterfaceElement(mc, kMCInterfaceElementFalse, &no));
    EXPECT_EQ(0, zero);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    PicHandle picture = nullptr;
    // 0 and 8 are the neighbours of the cell elements 1 to 7.
    for (SInt32 element : {0, 8, 127, 130, 200, 255, 259})
        EXPECT_EQ(kErrParam, MCGetInterfaceElement(mc, element, &picture)) << element;
    EXPECT_EQ(nullptr, picture);
}

TEST_F(Elements, StringListsReadOnceAndAgainWhenPurged) {
    // Indexes count from 1. Index 0, an index past the last string (45 in list 0, 9 in list 1) and
    // an unknown list (2, -1) all give the empty string.
    struct Case {
        int list;
        SInt16 index;
        const char* want;
    } cases[] = {{0, 1, "Undo"}, {0, 4, "Copy"}, {0, 15, "Movie ^0"}, {0, 44, "Redo Drop"}, {0, 45, ""}, {0, 0, ""},
                 {1, 1, "Play"},  {1, 8, "Waiting for the movie"}, {1, 9, ""}, {2, 1, ""}, {-1, 1, ""}};
    for (const Case& c : cases) {
        Str255 s;
        // A stale length, so the empty cases pass only if the call really writes a zero length
        // byte.
        s[0] = 99;
        mcGetIndString(r, c.index, s, c.list);
        EXPECT_EQ(c.want, std::string(reinterpret_cast<char*>(s + 1), s[0])) << c.list << " " << c.index;
    }
    // Purged, the list is read again.
    PlayerGlobals* g = reinterpret_cast<PlayerGlobals*>(*r->globals);
    // The loop above must have left list 0 loaded, or the purge below would show nothing.
    ASSERT_NE(nullptr, g->stringLists[0]);
    VYPurgeMemoryNow();
    // Purging empties the master pointer while the handle in the globals stays non-null, so
    // testing the handle alone does not tell whether the list is still loaded.
    EXPECT_EQ(nullptr, *g->stringLists[0]);
    Str255 s;
    mcGetIndString(r, 3, s, 0);
    EXPECT_EQ("Cut", std::string(reinterpret_cast<char*>(s + 1), s[0]));
    // Purged the moment it is marked: read again at every call.
    VYSetMemoryTestPurgeOnMark(true);
    // With this hook the list's contents vanish as soon as it is marked purgeable, so the right
    // answer also shows that the string was copied out before the marking.
    mcGetIndString(r, 4, s, 0);
    EXPECT_EQ("Copy", std::string(reinterpret_cast<char*>(s + 1), s[0]));
    mcGetIndString(r, 6, s, 0);
    VYResetMemoryTestHooks();
    EXPECT_EQ("Clear", std::string(reinterpret_cast<char*>(s + 1), s[0]));
}

TEST_F(Elements, PasteWithAMovieOnTheClipboard) {
    Movie movie = NewMovie(0);
    r->editingEnabled = 1;
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    // Set again so that the test does not depend on what MCSetMovie does to the field.
    r->editingEnabled = 1;
    // An empty clipboard first, to see the paste bit clear before the flavour is added.
    ASSERT_EQ(kErrNone, ClearCurrentScrap());
    SInt32 flags = 0;
    ASSERT_EQ(kErrNone, MCGetControllerInfo(mc, &flags));
    EXPECT_EQ(0, flags & kMCInfoPasteAvailable);
    ScrapRef scrap = nullptr;
    ASSERT_EQ(kErrNone, GetCurrentScrap(&scrap));
    // One atom: a big-endian length of 8, which counts its own header, and the type 'free'. It
    // holds no movie, so the paste bit here follows from the 'moov' flavour being present.
    const char bytes[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    ASSERT_EQ(kErrNone, PutScrapFlavor(scrap, FourCC("moov"), 0, sizeof bytes, bytes));
    ASSERT_EQ(kErrNone, MCGetControllerInfo(mc, &flags));
    EXPECT_EQ(kMCInfoPasteAvailable, flags & kMCInfoPasteAvailable);
    EXPECT_EQ(kMCInfoEditingEnabled, flags & kMCInfoEditingEnabled);
    ClearCurrentScrap();
    // The controller goes before the movie it was given, and a new one is opened for TearDown to
    // close.
    CloseComponent(mc);
    mc = OpenStandardController();
    DisposeMovie(movie);
}

TEST(BarSheet, RefusedWhenTooLittleMemoryIsLeftBesideIt) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mc = OpenStandardController();
    StdPlayerInstance* r = RecordOf(mc);
    PlayerGlobals* g = reinterpret_cast<PlayerGlobals*>(*r->globals);
    if (g->offscreen) {  // made by an earlier instance of this process: start again
        DisposeGWorld(g->offscreen);
        // The globals outlive this instance, so the field is cleared along with the world; a
        // pointer left behind would count as an existing sheet.
        g->offscreen = nullptr;
    }
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 16, 200};
    ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    MCSetControllerAttached(mc, false);
    MCSetControllerPort(mc, port);
    // The smaller size has to come first: a sheet made at 8000 would stay in the globals and be
    // found in the 7999 pass.
    for (Size free : {Size{7999}, Size{8000}}) {
        SCOPED_TRACE(free);
        VYSetMemoryTestAnswers(-1, free, free);
        const Rect bar{0, 0, 16, 200};
        MCSetControllerBoundsRect(mc, &bar);
        MCSetVisible(mc, true);
        // The faked answers cover only the laying out and showing of the bar; later allocations
        // see real memory again.
        VYResetMemoryTestHooks();
        // The globals are reached through a handle, so the pointer is taken afresh after calls
        // that may have moved the block.
        g = reinterpret_cast<PlayerGlobals*>(*r->globals);
        EXPECT_EQ(free >= 8000, g->offscreen != nullptr);
        // Hidden again so that the next pass goes through showing the bar once more.
        MCSetVisible(mc, false);
    }
    CloseComponent(mc);
    DisposeGWorld(port);
}

}  // namespace

namespace {

// The controller's cursors as the component's 'crsr' resources: each record's pixel map, pixels
// and colour table lie inside the resource, and its pixels where its mask lets them through (and
// nothing elsewhere) equal the PNG the artwork script drew; its one-bit image and hot spot agree.
TEST(ControllerCursors, LoadAsColourCursorsEqualToTheirArtwork) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    for (SInt16 id : {-19176, -19181, -19182, -19183}) {
        SCOPED_TRACE(id);
        Handle h = nullptr;
        ASSERT_EQ(kErrNone, GetComponentResource(mc, FourCC("crsr"), id, &h));
        ASSERT_NE(nullptr, h);
        const auto* d = reinterpret_cast<const UInt8*>(*h);
        const size_t size = static_cast<size_t>(GetHandleSize(h));
        // The fixed cursor record is 96 bytes, with the map's offset at 2, the pixels' at 6, the
        // one-bit image at 20, the mask at 52 and the hot spot at 84. Sizes are asserted before
        // the bytes they cover are read.
        ASSERT_GE(size, 96u);
        EXPECT_EQ(0x8001, LoadBE16(d));
        const size_t mapAt = LoadBE32(d + 2), dataAt = LoadBE32(d + 6);
        ASSERT_LE(mapAt + 50, size);
        const UInt8* pm = d + mapAt;
        EXPECT_EQ(0x8010, LoadBE16(pm + 4));  // a pixel map of 16 bytes a row
        EXPECT_EQ(0, LoadBES16(pm + 6));
        EXPECT_EQ(16, LoadBES16(pm + 10));
        EXPECT_EQ(16, LoadBES16(pm + 12));
        ASSERT_EQ(8, LoadBE16(pm + 32));  // pixel size
        // This offset counts from the start of the resource, not from the pixel map.
        const size_t tableAt = LoadBE32(pm + 42);
        // 256 is 16 rows of 16 one-byte pixels, which must end before the colour table begins.
        ASSERT_LE(dataAt + 256, tableAt);
        ASSERT_LE(tableAt + 8, size);
        // The table stores its entry count less one, so a stored 0 means one entry. An 8-byte
        // header comes before entries of 8 bytes each.
        const size_t entries = LoadBE16(d + tableAt + 6) + 1u;
        ASSERT_LE(tableAt + 8 + entries * 8, size);
        const SInt16 hotV = LoadBES16(d + 84), hotH = LoadBES16(d + 86);
        EXPECT_TRUE(hotV >= 0 && hotV < 16 && hotH >= 0 && hotH < 16) << hotV << " " << hotH;

        vistrel::test::RgbaImage art;
        std::string path(VISTREL_TEST_DATA);
        // The ids are negative and the file names are not: -19176 reads cursor_19176.png.
        path.append("/../../controller/resources/cursor_").append(std::to_string(-id)).append(".png");
        ASSERT_TRUE(vistrel::test::ReadPng(path, &art)) << path;
        ASSERT_EQ(16, art.width);
        ASSERT_EQ(16, art.height);
        int shown = 0;
        for (int y = 0; y < 16; ++y) {
            // Each row is one 16-bit word with the leftmost pixel in the top bit, so x = 3 is
            // tested with 0x1000.
            const UInt16 mask = LoadBE16(d + 52 + 2 * y), ink = LoadBE16(d + 20 + 2 * y);
            for (int x = 0; x < 16; ++x) {
                const UInt8* want = &art.rgba[static_cast<size_t>(y * 16 + x) * 4];
                const bool in = mask & (0x8000 >> x);
                // The artwork's alpha must be exactly 255 or 0, as a one-bit mask cannot express
                // anything between.
                ASSERT_EQ(in ? 255 : 0, want[3]) << x << "," << y;
                if (!in) continue;
                ++shown;
                const size_t index = d[dataAt + static_cast<size_t>(y) * 16 + x];
                // Fatal, because the index is used next to address a table entry.
                ASSERT_LT(index, entries);
                const UInt8* e = d + tableAt + 8 + index * 8;
                // An entry is a 16-bit value followed by 16-bit red, green and blue; the high byte
                // is what compares with the PNG, so 0xFFFF matches 255.
                EXPECT_EQ(want[0], LoadBE16(e + 2) >> 8) << x << "," << y;
                EXPECT_EQ(want[1], LoadBE16(e + 4) >> 8) << x << "," << y;
                EXPECT_EQ(want[2], LoadBE16(e + 6) >> 8) << x << "," << y;
                // The one-bit image inks the dark pixels.
                EXPECT_EQ(want[0] < 128, (ink & (0x8000 >> x)) != 0) << x << "," << y;
            }
        }
        // An empty mask with fully transparent artwork would pass every check above without
        // comparing a colour.
        EXPECT_GT(shown, 20);
        DisposeHandle(h);
    }
    CloseComponent(mc);
}

}  // namespace
