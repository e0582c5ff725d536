// The keyboard diagram: its geometry from the bounds and low key, the key under every pixel, the drawing
// against ImageMagick's rendering of the layout, painted keys read back from the world, and clicks as
// the exact note calls a note allocator receives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/dispatch.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/memory/memory.h"
#include "music/noteallocator/picker/keyboard_diagram.h"
#include "music/noteallocator/picker/picker_resources.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

using namespace music::picker;
namespace res = music::picker_resources;
using Calls = std::vector<std::string>;

namespace {

// A note allocator stand-in that records the note calls it gets.
Calls gCalls;
struct RecorderStorage {
    int unused;
};
VYStatus RecOpen(RecorderStorage*, ComponentInstance) {
    return kErrNone;
}
VYStatus RecClose(RecorderStorage*, ComponentInstance) {
    return kErrNone;
}
VYStatus RecPlayNote(RecorderStorage*, NoteChannel ch, SInt32 pitch, SInt32 velocity) {
    gCalls.push_back("PlayNote " + std::to_string(ch) + " " + std::to_string(pitch) + " " +
                     std::to_string(velocity));
    return kErrNone;
}
VYStatus RecSetController(RecorderStorage*, NoteChannel ch, SInt32 controller, SInt32 value) {
    gCalls.push_back("SetController " + std::to_string(ch) + " " + std::to_string(controller) + " " +
                     std::to_string(value));
    return kErrNone;
}
constexpr SelectorEntry kRecRows[] = {
    CANDO,
    ROW(ComponentClose, RecClose),
    ROW(ComponentOpen, RecOpen),
    ROW(NAPlayNote, RecPlayNote),
    ROW(NASetController, RecSetController),
};
constexpr SelectorRange kRecRanges[] = {{0x30}};
constexpr SelectorTable kRecTable{kRecRows, 3, kRecRanges};
VYStatus RecEntry(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kRecTable>(p, storage);
}

// A 32-bit world made current, with the note allocator's resources in the chain.
struct World {
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    SInt16 resFile = kResFileNotOpened;
    int w, h;
    World(int width, int height) : w(width), h(height) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ComponentDescription looking{FourCC("nota"), 0, 0, 0, 0};
        Component na = FindNextComponent(nullptr, &looking);
        EXPECT_NE(na, nullptr);
        resFile = OpenComponentResFile(na);
        EXPECT_NE(resFile, kResFileNotOpened);
        GetGWorld(&savedPort, &savedDevice);
        const Rect r{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBBackColor(&white);
        EraseRect(&r);
    }
    ~World() {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
        if (resFile != kResFileNotOpened) CloseComponentResFile(resFile);
    }
    uint32_t Pixel(int x, int y) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

Rect Bounds(int top, int left, int width, int height = res::kKeyboardHeight) {
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
                static_cast<int16_t>(left + width)};
}

struct Keyboard {
    KeyboardDiagram kd{};
    Keyboard(const Rect& bounds, int16_t low) {
        InitializeKeyboard(&kd, &bounds, low, res::kWhiteKeyTableID, res::kUpperKeyTableID,
                           res::kOctavePictureID, res::kFinalPictureID);
    }
    ~Keyboard() { TerminateKeyboard(&kd); }
};

bool IsBlack(int key) {
    const int n = key % 12;
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

}  // namespace

TEST(KeyboardDiagram, GeometryFromTheBoundsAndTheLowKey) {
    World world(8, 8);
    struct Case {
        int width;
        int low;
        int octaves, extra, keys, lowKey, fold, foldBase;
    };
    const Case cases[] = {
        {190, 36, 3, 0, 36, 36, 0, 0},  // 21 white keys
        {199, 36, 3, 1, 37, 36, 0, 0},  // 22: a final C
        {199, 128 + 48, 3, 1, 37, 48, 1, 185},
        {199, 120, 3, 1, 8, 120, 0, 0},  // cut at key 127
        {325, 36, 5, 1, 61, 36, 0, 0},   // the picker's keyboard
        {8, 36, 0, 0, 0, 36, 0, 0},      // no whole white key
    };
    for (const Case& c : cases) {
        Keyboard k(Bounds(0, 0, c.width), static_cast<int16_t>(c.low));
        SCOPED_TRACE(c.width * 1000 + c.low);
        EXPECT_EQ(k.kd.octaveCount, c.octaves);
        EXPECT_EQ(k.kd.extraKey, c.extra);
        EXPECT_EQ(k.kd.keyCount, c.keys);
        EXPECT_EQ(k.kd.lowKey, c.lowKey);
        EXPECT_EQ(k.kd.fold, c.fold);
        EXPECT_EQ(k.kd.foldBase, c.foldBase);
        EXPECT_FALSE(k.kd.gray);
        EXPECT_TRUE(k.kd.whiteKeyTable && k.kd.upperKeyTable);
    }
    // The low key moves only within 0..127 and redraws.
    Keyboard k(Bounds(0, 0, 199), 36);
    EXPECT_EQ(SetKeyboardLowKey(&k.kd, 91), 36);  // 91 + 37 = 128
    EXPECT_EQ(SetKeyboardLowKey(&k.kd, -12), 36);
    EXPECT_EQ(SetKeyboardLowKey(&k.kd, 90), 90);
    SetKeyboardTopLeft(&k.kd, 20, 30);
    EXPECT_EQ(k.kd.bounds.top, 20);
    EXPECT_EQ(k.kd.bounds.left, 30);
    EXPECT_EQ(k.kd.bounds.bottom, 60);
    EXPECT_EQ(k.kd.bounds.right, 229);
}

// The drawn keyboard, pixel for pixel, against ImageMagick's drawing of the same layout
// (tests/data/music/keyboard/make_keyboard.sh).
TEST(KeyboardDiagram, DrawingMatchesTheLayoutDrawnByImageMagick) {
    std::ifstream in(TestDataPath("/music/keyboard/keyboard37.pbm"));
    ASSERT_TRUE(in.good());
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    ASSERT_EQ(magic, "P1");
    World world(w, h);
    Keyboard k(Bounds(5, 5, 199), 36);
    DrawKeyboard(&k.kd);
    int differences = 0;
    std::string first;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int bit = 0;
            in >> bit;
            const uint32_t expected = bit ? 0x000000 : 0xFFFFFF;
            if (world.Pixel(x, y) != expected && differences++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_EQ(differences, 0) << "first at " << first;

    // Greyed: the 50 % pattern (set where x + y is even) clears to white over the pictures grown by 2;
    // no white pixel turns black.
    std::vector<uint32_t> before(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            before[static_cast<size_t>(y * w + x)] = world.Pixel(x, y);
    SetKeyboardGray(&k.kd, true);
    for (int y = 5; y < 47; ++y) {
        for (int x = 5; x < 206; ++x) {
            const uint32_t was = before[static_cast<size_t>(y * w + x)];
            const uint32_t now = world.Pixel(x, y);
            if ((x + y) % 2 == 0) {
                EXPECT_EQ(now, 0xFFFFFFu) << x << "," << y;
            } else {
                EXPECT_EQ(now, was) << x << "," << y;
            }
        }
    }
}

// Every pixel of a 37-key keyboard: each key's painted rectangles hit that key, the black keys the
// picture draws (its black pixels in the upper rows, away from the edges) hit black notes, the lower
// rows hit white notes only, and points outside (the bottom row under the bounds too) answer -1.
TEST(KeyboardDiagram, KeyUnderEveryPixel) {
    World world(220, 56);
    Keyboard k(Bounds(5, 5, 199), 36);
    DrawKeyboard(&k.kd);
    std::vector<int> owner(220 * 56, -2);
    for (int key = 36; key <= 72; ++key) {
        Rect rects[2];
        const int n = KeyboardKeyRects(&k.kd, static_cast<int16_t>(key), rects);
        ASSERT_EQ(n, IsBlack(key) ? 1 : 2) << key;
        for (int r = 0; r < n; ++r)
            for (int y = rects[r].top; y < rects[r].bottom; ++y)
                for (int x = rects[r].left; x < rects[r].right; ++x)
                    owner[static_cast<size_t>(y * 220 + x)] = key;
    }
    int painted = 0;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 220; ++x) {
            const int key = GetKeyboardKey(&k.kd, Point{static_cast<int16_t>(y), static_cast<int16_t>(x)});
            const bool inside = x >= 5 && x < 204 && y >= 5 && y < 45;
            if (!inside) {
                EXPECT_EQ(key, -1) << x << "," << y;
                continue;
            }
            ASSERT_GE(key, 36);
            ASSERT_LE(key, 72);
            const int o = owner[static_cast<size_t>(y * 220 + x)];
            if (o != -2) {
                EXPECT_EQ(key, o) << x << "," << y;
                ++painted;
            }
            if (y - 5 > 16) {
                EXPECT_FALSE(IsBlack(key)) << x << "," << y;
            }
            const bool blackInPicture = world.Pixel(x, y) == 0 && y > 5 && y < 5 + 16 && (x - 5) % 9 != 0;
            if (blackInPicture) {
                EXPECT_TRUE(IsBlack(key)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(painted, 37 * 20);
    // The final C takes its whole column, upper part included.
    EXPECT_EQ(GetKeyboardKey(&k.kd, Point{7, 200}), 72);
    EXPECT_EQ(GetKeyboardKey(&k.kd, Point{40, 200}), 72);
}

// Painted keys read back from the world: black keys in level + 128, white keys in 255 - (level + 128),
// only inside their rectangles; level 0 paints white keys white; the middle C mark comes back; a folded
// keyboard paints keys beyond its range on their place in the cycle.
TEST(KeyboardDiagram, PaintedKeysReadBack) {
    World world(220, 56);
    Keyboard k(Bounds(5, 5, 199), 36);
    DrawKeyboard(&k.kd);
    uint8_t levels[128] = {};
    levels[60] = 100;  // middle C: white
    levels[61] = 50;   // C#: black
    levels[65] = 10;   // F: the left trim
    levels[71] = 20;   // B: the right trim
    levels[72] = 30;   // the final C
    PaintKeyboardVector(&k.kd, levels);
    auto grey = [](int g) { return uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g); };
    struct Expect {
        int key;
        uint32_t colour;
    };
    const Expect expects[] = {{60, grey(255 - 228)},
                              {61, grey(178)},
                              {65, grey(255 - 138)},
                              {71, grey(255 - 148)},
                              {72, grey(255 - 158)}};
    for (const Expect& e : expects) {
        Rect rects[2];
        const int n = KeyboardKeyRects(&k.kd, static_cast<int16_t>(e.key), rects);
        for (int r = 0; r < n; ++r) {
            EXPECT_EQ(world.Pixel(rects[r].left, rects[r].top), e.colour) << e.key;
            EXPECT_EQ(world.Pixel(rects[r].right - 1, rects[r].bottom - 1), e.colour) << e.key;
            // Just outside the rectangle the picture shows through (white ground or black edge).
            const uint32_t left = world.Pixel(rects[r].left - 1, rects[r].top);
            EXPECT_TRUE(left == 0 || left == 0xFFFFFF) << e.key;
        }
    }
    // The mark over middle C's lower rectangle is painted again, black.
    EXPECT_EQ(world.Pixel(5 + 126 + 3, 45 - 7), 0u);
    EXPECT_EQ(world.Pixel(5 + 126 + 6, 45 - 4), 0u);
    // F's upper rectangle starts one pixel right of E's right edge + 2, and lines up with its lower one.
    Rect f[2];
    KeyboardKeyRects(&k.kd, 65, f);
    EXPECT_EQ(f[1].left, f[0].left);
    Rect b[2];
    KeyboardKeyRects(&k.kd, 71, b);
    EXPECT_EQ(b[1].right, b[0].right);
    // Unchanged levels paint nothing; level 0 paints the white key back white.
    levels[60] = 0;
    PaintKeyboardVector(&k.kd, levels);
    Rect c[2];
    KeyboardKeyRects(&k.kd, 60, c);
    EXPECT_EQ(world.Pixel(c[0].left, c[0].top), 0xFFFFFFu);
    EXPECT_EQ(world.Pixel(5 + 126 + 3, 45 - 7), 0u);
    // Inverting twice gives the key back.
    const uint32_t beforeInvert = world.Pixel(c[1].left, c[1].top);
    PaintKeyboardKey(&k.kd, 60, -1);
    EXPECT_EQ(world.Pixel(c[1].left, c[1].top), beforeInvert ^ 0xFFFFFFu);
    PaintKeyboardKey(&k.kd, 60, -1);
    EXPECT_EQ(world.Pixel(c[1].left, c[1].top), beforeInvert);

    // Folded at 128 + 48 on 37 keys (48..84): key 90 paints 48 + (185 + 90) mod 37 = 48 + 16 = 64.
    Keyboard folded(Bounds(5, 5, 199), 128 + 48);
    DrawKeyboard(&folded.kd);
    uint8_t far[128] = {};
    far[90] = 27;
    PaintKeyboardVector(&folded.kd, far);
    Rect e[2];
    KeyboardKeyRects(&folded.kd, 64, e);
    EXPECT_EQ(world.Pixel(e[0].left, e[0].top), grey(255 - 155));
}

// Clicks as the exact note calls: velocities by the modifier bits, sustain on its changes, key changes
// ending the old key, the pitch-bend drag, moving middle C, and a grey keyboard that plays nothing.
TEST(KeyboardDiagram, ClicksPlayTheNoteCalls) {
    World world(220, 56);
    Component rec = RegisterComponentWithEntry(ComponentRegistration{
        {FourCC("nota"), FourCC("kbrc"), FourCC("test"), 0, 0}, RecEntry, "Keys", nullptr, 1});
    ASSERT_NE(rec, nullptr);
    ComponentInstance na = OpenComponent(rec);
    ASSERT_NE(na, nullptr);
    Keyboard k(Bounds(5, 5, 199), 36);
    DrawKeyboard(&k.kd);
    auto at = [](int x, int y) { return Point{static_cast<int16_t>(y), static_cast<int16_t>(x)}; };
    const Point c3 = at(5 + 4, 5 + 30);        // key 36
    const Point d3 = at(5 + 13, 5 + 30);       // key 38
    const Point c4 = at(5 + 126 + 4, 5 + 30);  // key 60
    const Point outside = at(2, 2);
    struct Step {
        Point pt;
        uint16_t modifiers;
        int key;
        Calls calls;
    };
    const std::vector<Step> steps = {
        {c3, 0, 36, {"PlayNote 7 36 64"}},
        {c3, 0, 36, {}},  // the same key again: nothing
        {d3, 0x100, 38, {"PlayNote 7 36 0", "SetController 7 32 0", "PlayNote 7 38 99"}},
        {c3, 0x800, 36, {"PlayNote 7 38 0", "SetController 7 32 0", "PlayNote 7 36 84"}},
        {d3, 0x900, 38, {"PlayNote 7 36 0", "SetController 7 32 0", "PlayNote 7 38 119"}},
        {d3, 0x200, 38, {"SetController 7 64 32767"}},
        {d3, 0x200, 38, {}},
        {d3, 0, 38, {"SetController 7 64 0"}},
        {outside, 0, 0, {"PlayNote 7 38 0", "SetController 7 32 0"}},
        // The pitch-bend drag: starts on a key, 63 pixels right bends 3072, off the keys it goes on.
        {c4, 0x1000, 60, {"PlayNote 7 60 64"}},
        {at(5 + 126 + 4 + 63, 5 + 30), 0x1000, 60, {"SetController 7 32 3072"}},
        {at(5 + 126 + 4 - 21, 5 + 30), 0x1000, 60, {"SetController 7 32 -1024"}},
        {at(300, 5 + 30), 0x1000, 60, {"SetController 7 32 " + std::to_string((300 - 135) * 3072 / 63)}},
        {outside, 0, 0, {"PlayNote 7 60 0", "SetController 7 32 0"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        gCalls.clear();
        EXPECT_EQ(ClickKeyboard(&k.kd, steps[i].pt, steps[i].modifiers, na, 7), steps[i].key) << i;
        EXPECT_EQ(gCalls, steps[i].calls) << i;
    }

    // All four bits on a C make it middle C: C4 at low key 48 stays, C3 moves it to 60; nothing sounds.
    Keyboard m(Bounds(5, 5, 199), 48);
    gCalls.clear();
    EXPECT_EQ(ClickKeyboard(&m.kd, at(5 + 63 + 4, 5 + 30), 0x1B00, na, 7), 60);
    EXPECT_EQ(m.kd.lowKey, 48);
    EXPECT_EQ(ClickKeyboard(&m.kd, at(5 + 4, 5 + 30), 0x1B00, na, 7), 48);
    EXPECT_EQ(m.kd.lowKey, 60);
    EXPECT_EQ(ClickKeyboard(&m.kd, at(5 + 13, 5 + 30), 0x1B00, na, 7), 62);  // not a C
    EXPECT_EQ(m.kd.lowKey, 60);
    EXPECT_EQ(ClickKeyboard(&m.kd, outside, 0x1B00, na, 7), 0);  // off the keys: no move
    EXPECT_EQ(m.kd.lowKey, 60);
    EXPECT_TRUE(gCalls.empty());

    // Grey: every click answers 0, nothing sounds, no key is painted.
    Keyboard g(Bounds(5, 5, 199), 36);
    DrawKeyboard(&g.kd);
    SetKeyboardGray(&g.kd, true);
    std::vector<uint32_t> before;
    for (int x = 0; x < 220; ++x)
        before.push_back(world.Pixel(x, 5 + 30));
    for (const Step& s : steps)
        EXPECT_EQ(ClickKeyboard(&g.kd, s.pt, s.modifiers, na, 7), 0);
    uint8_t levels[128];
    std::memset(levels, 90, sizeof levels);
    PaintKeyboardVector(&g.kd, levels);
    for (int x = 0; x < 220; ++x)
        EXPECT_EQ(world.Pixel(x, 5 + 30), before[static_cast<size_t>(x)]) << x;
    EXPECT_TRUE(gCalls.empty());
    CloseComponent(na);
    UnregisterComponent(rec);
}

// Layout tables shorter than the geometry (or holding values out of it) leave the keyboard grey for good:
// no key under any point, no notes, never a read past the table.
TEST(KeyboardDiagram, ShortTablesKeepTheKeyboardGrey) {
    World world(220, 56);
    ScopedTempDir dir;
    struct Case {
        int16_t id;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {res::kWhiteKeyTableID, std::vector<uint8_t>(res::kWhiteTable.begin(), res::kWhiteTable.end() - 2)},
        {res::kUpperKeyTableID, std::vector<uint8_t>(res::kUpperTable.begin(), res::kUpperTable.end() - 1)},
        {res::kWhiteKeyTableID, {0, 0, 0, 2, 0, 4, 0, 5, 0, 7, 0, 9, 0, 12}},  // a note past 11
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = dir.Join("short" + std::to_string(index++) + ".rsrc");
        std::fclose(std::fopen(path.c_str(), "wb"));
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        FSpCreateResFile(&spec, 0, 0, 0);
        const SInt16 file = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(file, kResFileNotOpened);
        Handle h = NewHandle(static_cast<Size>(c.bytes.size()));
        std::memcpy(*h, c.bytes.data(), c.bytes.size());
        AddResource(h, kVYKeyboardTableType, c.id, reinterpret_cast<ConstStringPtr>("\0"));
        ASSERT_EQ(ResError(), kErrNone);
        Keyboard k(Bounds(5, 5, 199), 36);
        EXPECT_TRUE(k.kd.gray);
        SetKeyboardGray(&k.kd, false);
        EXPECT_TRUE(k.kd.gray);
        for (int x = 0; x < 220; x += 3)
            EXPECT_EQ(GetKeyboardKey(&k.kd, Point{20, static_cast<int16_t>(x)}), -1);
        EXPECT_EQ(ClickKeyboard(&k.kd, Point{30, 10}, 0, nullptr, 7), 0);
        CloseResFile(file);
    }
}
