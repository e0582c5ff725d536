// The host player's screen on real pixels: a 32-bit host world as the port, the recording display
// painting its dirty area in one colour into the player's bits, and the copy to the port checked
// against CopyBits of the same bits through the same clip and mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "flash/core/engine_clock.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/player/recording_display.h"
#include "flash/player/vy_player.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"

namespace flash {
namespace {

struct Clock {
    uint32_t ticks = 1000;
    static uint32_t Read(void* data) { return static_cast<Clock*>(data)->ticks; }
};

struct World {
    World(int w, int h, uint32_t fill) {
        const Rect b{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(NewGWorld(&world, 32, &b, nullptr, nullptr, 0), kErrNone);
        Fill(fill);
    }
    ~World() { DisposeGWorld(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    PixMapHandle Map() const { return GetGWorldPixMap(world); }
    uint8_t* Row(int y) const {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(Map())) + static_cast<ptrdiff_t>(y) * VYGetPixMapHandleRowBytes(Map());
    }
    int Width() const { return (*Map())->bounds.right - (*Map())->bounds.left; }
    int Height() const { return (*Map())->bounds.bottom - (*Map())->bounds.top; }
    uint32_t At(int x, int y) const {
        const uint8_t* p = Row(y) + 4 * x;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    void Set(int x, int y, uint32_t c) {
        uint8_t* p = Row(y) + 4 * x;
        p[0] = static_cast<uint8_t>(c >> 24);
        p[1] = static_cast<uint8_t>(c >> 16);
        p[2] = static_cast<uint8_t>(c >> 8);
        p[3] = static_cast<uint8_t>(c);
    }
    void Fill(uint32_t c) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) Set(x, y, c);
    }
    // A pattern no two neighbouring pixels share.
    void Pattern(uint32_t seed) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) Set(x, y, 0xFF000000u | ((seed + x * 7 + y * 131) * 2654435761u >> 8));
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> v;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) v.push_back(At(x, y));
        return v;
    }
    GWorldPtr world = nullptr;
};

constexpr uint32_t kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

struct Region {
    Region() : rgn(NewRgn()) {}
    ~Region() { DisposeRgn(rgn); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    RgnHandle rgn;
};

// Destroyed in reverse: the display, the player, then the port and the clip it borrowed.
struct Stage {
    explicit Stage(int w = 64, int h = 48)
        : scope(Clock::Read, &clock), port(w, h, kBlue), p(VYPlayer::Create()), owned(p), display(p) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);  // the raw codec the sequences copy with
        clip = region.rgn;
        p->clip = clip;
    }
    void Show(const Rect& r, RgnHandle c = nullptr) {
        if (c) CopyRgn(c, clip);
        else RectRgn(clip, &r);
        p->SetPortAndDisplayRect(port.world, &r);
    }
    Clock clock;
    EngineTickScope scope;
    Region region;
    World port;
    VYPlayer* p;
    std::unique_ptr<VYPlayer> owned;
    RecordingDisplay display;
    RgnHandle clip = nullptr;
};

// What CopyBits makes of the player's offscreen through the same clip and mode.
std::vector<uint32_t> Reference(Stage& s, const World& before, const Rect& src, const Rect& dst, int16_t mode,
                                const RGBColor& op) {
    World ref(before.Width(), before.Height(), 0);
    for (int y = 0; y < ref.Height(); ++y) std::memcpy(ref.Row(y), before.Row(y), static_cast<size_t>(ref.Width()) * 4);
    CGrafPtr saved;
    GDHandle savedDevice;
    GetGWorld(&saved, &savedDevice);
    SetGWorld(ref.world, nullptr);
    OpColor(&op);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EXPECT_TRUE(s.p->bits.LockBits());
    CopyBits(GetGWorldPixMap(s.p->bits.gworld), ref.Map(), &src, &dst, mode, s.clip);
    s.p->bits.UnlockBits();
    SetGWorld(saved, savedDevice);
    return ref.Pixels();
}

TEST(FlashHostPlayerDraw, OffscreenCopiedThroughTheClipWithTheGraphicsMode) {
    struct Case {
        const char* name;
        int32_t mode;
        RGBColor op;
    } cases[] = {
        {"copy", 0, {0, 0, 0}},
        {"dither copy", 0x40, {0, 0, 0}},
        {"blend", 32, {0x6000, 0x6000, 0x6000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s;
        s.port.Pattern(3);
        World before(64, 48, 0);
        for (int y = 0; y < 48; ++y) std::memcpy(before.Row(y), s.port.Row(y), 64 * 4);
        s.p->SetGraphicsMode(c.mode, &c.op);
        // A clip of two rectangles inside the display rectangle (4, 6)-(54, 40).
        RgnHandle two = NewRgn(), b = NewRgn();
        const Rect r1{8, 6, 20, 30}, r2{16, 24, 36, 50};
        RectRgn(two, &r1);
        RectRgn(b, &r2);
        UnionRgn(two, b, two);
        const Rect display{6, 4, 40, 54};
        s.Show(display, two);
        s.p->clipped = 1;
        s.display.paintColor = kGreen;
        s.p->UpdateScreen();
        EXPECT_EQ(s.p->drew, 1);
        EXPECT_NE(s.p->offscreenSequence, 0);
        EXPECT_EQ(s.p->portSequence, 0);
        const Rect src{0, 0, 34, 50};
        // Copies exactly; the blend within one step a channel (the sequence's blitter and CopyBits
        // round apart).
        const std::vector<uint32_t> got = s.port.Pixels();
        const std::vector<uint32_t> want = Reference(s, before, src, display, static_cast<int16_t>(c.mode), c.op);
        const int slack = c.mode == 32 ? 1 : 0;
        for (size_t i = 0; i < got.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_LE(std::abs(static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((want[i] >> shift) & 0xFF)),
                          slack)
                    << "pixel " << i % 64 << "," << i / 64 << std::hex << " got " << got[i] << " want " << want[i];
        // Inside the clip the offscreen shows; outside it the port is as it was.
        if (c.mode != 32) {
            EXPECT_EQ(s.port.At(10, 10), kGreen);
        }
        EXPECT_EQ(s.port.At(5, 7), before.At(5, 7));
        EXPECT_EQ(s.port.At(52, 10), before.At(52, 10));
        DisposeRgn(two);
        DisposeRgn(b);
    }
}

TEST(FlashHostPlayerDraw, OnlyAFittingScreenDirtyRectIsCopied) {
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits" : "wider than the offscreen");
        Stage s;
        const Rect display{0, 0, 48, 64};
        s.Show(display);
        s.display.paintColor = kGreen;
        s.p->UpdateScreen();
        EXPECT_EQ(s.port.At(63, 47), kGreen);
        // The port changes behind the player's back; one small area is repainted.
        s.port.Fill(kBlue);
        s.display.paintColor = kRed;
        const SRECT small{10, 20, 5, 15};
        s.display.InvalidateRect(&small);
        if (!fits) s.display.screenDirtyRect = SRECT{-10, 100, 0, 48};
        s.p->UpdateScreen();
        EXPECT_EQ(s.port.At(10, 5), kRed);
        EXPECT_EQ(s.port.At(19, 14), kRed);
        // The rest of the offscreen (green) reaches the port only when the whole is copied.
        EXPECT_EQ(s.port.At(30, 30), fits ? kBlue : kGreen);
        EXPECT_EQ(s.port.At(9, 5), fits ? kBlue : kGreen);
        EXPECT_TRUE(RectIsEmpty(&s.display.screenDirtyRect));
        // Nothing dirty: nothing drawn.
        s.p->UpdateScreen();
        EXPECT_EQ(s.p->drew, 0);
        EXPECT_FALSE(s.p->NeedToDraw());
    }
}

TEST(FlashHostPlayerDraw, AlphaOnAndNotClippedDrawsInThePortsPixels) {
    Stage s;
    s.p->DoAlpha(true);
    const Rect display{8, 4, 40, 60};
    s.Show(display);
    EXPECT_EQ(s.p->offscreenSequence, 0);
    EXPECT_EQ(s.p->portSequence, 0);
    EXPECT_EQ(s.p->bits.width, 56);
    EXPECT_EQ(s.p->bits.height, 32);
    s.display.paintColor = kRed;
    const SRECT small{2, 6, 1, 3};  // display pixels: port (6, 9)-(10, 11)
    RectSetEmpty(&s.display.dirtyBounds);
    s.display.InvalidateRect(&small);
    s.p->UpdateScreen();
    EXPECT_EQ(s.p->drew, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool in = x >= 6 && x < 10 && y >= 9 && y < 11;
            ASSERT_EQ(s.port.At(x, y), in ? kRed : kBlue) << x << "," << y;
        }
}

TEST(FlashHostPlayerDraw, AlphaOnAndClippedStartsFromThePortAndCopiesBackThroughTheClip) {
    Stage s;
    s.p->DoAlpha(true);
    const Rect display{0, 0, 48, 64};
    // An L of two rectangles: the left half and a strip along the top of the right half.
    RgnHandle oval = NewRgn(), strip = NewRgn();
    const Rect left{0, 0, 48, 32}, top{0, 32, 16, 64};
    RectRgn(oval, &left);
    RectRgn(strip, &top);
    UnionRgn(oval, strip, oval);
    DisposeRgn(strip);
    s.Show(display, oval);
    s.p->clipped = 1;
    s.p->FreeBuffer();
    s.display.paintColor = kGreen;
    s.p->UpdateScreen();
    EXPECT_NE(s.p->portSequence, 0);
    EXPECT_NE(s.p->offscreenSequence, 0);
    // The port shows another picture; one small area of the frame is repainted.
    s.port.Pattern(9);
    World before(64, 48, 0);
    for (int y = 0; y < 48; ++y) std::memcpy(before.Row(y), s.port.Row(y), 64 * 4);
    s.display.paintColor = kRed;
    const SRECT small{2, 40, 20, 30};
    s.display.InvalidateRect(&small);
    s.p->UpdateScreen();
    // The offscreen took the port's pixels, the frame drawn over them.
    ASSERT_TRUE(s.p->bits.LockBits());
    auto off = [&](int x, int y) {
        const uint8_t* q = s.p->bits.bits + static_cast<ptrdiff_t>(y) * s.p->bits.rowBytes + 4 * x;
        return uint32_t{q[0]} << 24 | uint32_t{q[1]} << 16 | uint32_t{q[2]} << 8 | q[3];
    };
    EXPECT_EQ(off(40, 10), before.At(40, 10));
    EXPECT_EQ(off(0, 0), before.At(0, 0));
    EXPECT_EQ(off(10, 25), kRed);
    s.p->bits.UnlockBits();
    // Copied back through the L: red inside it, the port's own pixels elsewhere.
    EXPECT_EQ(s.port.At(16, 25), kRed);
    EXPECT_EQ(s.port.At(36, 25), before.At(36, 25));  // repainted, outside the clip
    EXPECT_EQ(s.port.At(40, 10), before.At(40, 10));
    DisposeRgn(oval);
}

TEST(FlashHostPlayerDraw, APortSmallerThanTheImageShowsThePartTheTrackMatrixMovesIntoIt) {
    Stage s(40, 30);
    s.p->trackMatrix.matrix[2][0] = -10 * 0x10000;
    s.p->trackMatrix.matrix[2][1] = -5 * 0x10000;
    const Rect display{0, 0, 60, 80};
    s.Show(display);
    s.display.paintColor = kGreen;
    s.p->UpdateScreen();
    EXPECT_EQ(s.port.At(0, 0), kGreen);
    EXPECT_EQ(s.port.At(39, 29), kGreen);
    s.display.paintColor = kRed;
    const SRECT small{20, 30, 10, 20};  // offscreen (20, 10)-(30, 20): port (10, 5)-(20, 15)
    s.display.InvalidateRect(&small);
    s.p->UpdateScreen();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 5 && y < 15;
            ASSERT_EQ(s.port.At(x, y), in ? kRed : kGreen) << x << "," << y;
        }
}

TEST(FlashHostPlayerDraw, EmptyDisplayFailedBitsAndPictureRecording) {
    {
        SCOPED_TRACE("a display rectangle of zero height");
        Stage s;
        const Rect flat{10, 0, 10, 64};
        s.Show(flat);
        EXPECT_TRUE(s.p->UpdateBuffer(1));
        const SRECT some{0, 10, 0, 10};
        s.display.InvalidateRect(&some);
        s.p->OnDraw(nullptr);
        for (uint32_t c : s.port.Pixels()) ASSERT_EQ(c, kBlue);
    }
    {
        SCOPED_TRACE("bits that cannot be made paint the background");
        Stage s;
        s.display.SetBackgroundColor(SRGB{0xFF204080u}, 1);  // red 0x80, green 0x40, blue 0x20
        const Rect huge{0, -20000, 48, 20000};
        s.Show(huge);
        EXPECT_FALSE(s.p->UpdateBuffer(1));
        s.p->OnDraw(nullptr);
        EXPECT_EQ(s.port.At(0, 0), 0xFF804020u);
        EXPECT_EQ(s.port.At(63, 47), 0xFF804020u);
    }
    {
        SCOPED_TRACE("a port recording a picture gets a plain copy");
        Stage s;
        const RGBColor half{0x8000, 0x8000, 0x8000};
        s.p->SetGraphicsMode(32, &half);
        const Rect display{0, 0, 48, 64};
        s.Show(display);
        s.display.paintColor = kGreen;
        CGrafPtr saved;
        GDHandle savedDevice;
        GetGWorld(&saved, &savedDevice);
        SetGWorld(s.port.world, nullptr);
        OpenCPicParams params{display, 72 << 16, 72 << 16, -2, 0, 0};
        PicHandle pic = OpenCPicture(&params);
        ASSERT_NE(pic, nullptr);
        SetGWorld(saved, savedDevice);
        s.p->UpdateScreen();
        SetGWorld(s.port.world, nullptr);
        ClosePicture();
        SetGWorld(saved, savedDevice);
        KillPicture(pic);
        EXPECT_EQ(s.port.At(0, 0), kGreen);  // a blend would have mixed in the blue
        EXPECT_EQ(s.port.At(63, 47), kGreen);
    }
}

TEST(FlashHostPlayerDraw, AllocationFailuresFlushCachesAtMostOncePer3000Units) {
    Stage s;
    mylastFlush.store(0);
    const Rect display{0, 0, 48, 64};
    s.Show(display);
    ASSERT_NE(s.p->bits.gworld, nullptr);
    allocFailed.store(1);
    EXPECT_TRUE(s.p->UpdateBuffer(1));  // flushed before, nothing failed after
    s.p->bits.UnlockBits();
    EXPECT_EQ(s.display.freeCaches, 1);
    EXPECT_EQ(allocFailed.load(), 0);
    // 150 ticks later (2400 units): no flush.
    s.clock.ticks += 150;
    allocFailed.store(1);
    s.p->UpdateBuffer(1);
    s.p->bits.UnlockBits();
    EXPECT_EQ(s.display.freeCaches, 1);
    // Freed buffers come back at the next update, after the flush.
    s.p->FreeBuffer();
    s.clock.ticks += 40;  // 3040 units since the flush
    allocFailed.store(1);
    s.display.paintColor = kRed;
    s.p->UpdateScreen();
    EXPECT_EQ(s.display.freeCaches, 2);
    EXPECT_EQ(s.port.At(5, 5), kRed);
    allocFailed.store(0);
}

}  // namespace
}  // namespace flash
