/*
 * Draws short lines into a 10 by 8 world and compares the pixels, read back as rows of text, with
 * rows written out by hand. Building a Canvas makes its world the current port, so the pen calls
 * after it act on that world, and leaving the scope disposes it. The tests cover the swept pen
 * rectangle, patterns and modes, saving and restoring the pen, and the clip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"

namespace {

// A 10 x 8 32-bit world, white, current; Rows() shows it as text: '#' fore (black), '.' white,
// 'o' any other colour.
struct Canvas {
    GWorldPtr world = nullptr;
    Canvas() {
        // A Rect is top, left, bottom, right, so this is 8 rows of 10 columns.
        const Rect bounds{0, 0, 8, 10};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    ~Canvas() { DisposeGWorld(world); }
    std::vector<std::string> Rows() const {
        PixMapHandle pm = GetGWorldPixMap(world);
        std::vector<std::string> rows;
        for (int v = 0; v < 8; ++v) {
            std::string row;
            for (int h = 0; h < 10; ++h) {
                // Rows are rowBytes apart, which need not be 40, and the mask drops the first byte
                // so alpha plays no part in the comparison.
                const uint32_t px =
                    LoadBE32(reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + v * (*pm)->rowBytes + 4 * h) & 0xFFFFFF;
                row += px == 0 ? '#' : px == 0xFFFFFF ? '.' : 'o';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// Lines are the pen's rectangle swept along the line's pixels.
TEST(Pen, LinesSweepThePenRectangle) {
    struct Case {
        const char* name;
        int16_t width, height;
        Point from, to;  // v, h
        std::vector<std::string> want;
    };
    // The pen hangs down and right of each point on the line. In the 2 x 2 diagonal, row 2 gets
    // columns 1-2 from the pen at (1, 1) and columns 2-3 from the pen at (2, 2), hence three '#'.
    const Case cases[] = {
        {"horizontal",
         1,
         1,
         {2, 1},
         {2, 6},
         {"..........", "..........", ".######...", "..........", "..........", "..........", "..........",
          ".........."}},
        {"vertical, 2 wide",
         2,
         1,
         {1, 3},
         {4, 3},
         {"..........", "...##.....", "...##.....", "...##.....", "...##.....", "..........", "..........",
          ".........."}},
        {"diagonal, 2 x 2",
         2,
         2,
         {1, 1},
         {4, 4},
         {"..........", ".##.......", ".###......", "..###.....", "...###....", "....##....", "..........",
          ".........."}},
        {"shallow, backwards",
         1,
         1,
         {3, 8},
         {1, 2},
         {"..........", "..##......", "....###...", ".......##.", "..........", "..........", "..........",
          ".........."}},
        {"past the edge",
         3,
         3,
         {6, 8},
         {6, 12},
         {"..........", "..........", "..........", "..........", "..........", "..........", "........##",
          "........##"}},
        {"a point",
         1,
         1,
         {0, 0},
         {0, 0},
         {"#.........", "..........", "..........", "..........", "..........", "..........", "..........",
          ".........."}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        PenNormal();
        PenSize(c.width, c.height);
        MoveTo(c.from.h, c.from.v);
        LineTo(c.to.h, c.to.v);
        EXPECT_EQ(PWError(), kErrNone);
        EXPECT_EQ(canvas.Rows(), c.want) << c.name;
        // The pen ends on the point asked for even when that lies outside the world, as h 12 does
        // in "past the edge".
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, c.to.h);
        EXPECT_EQ(pen.v, c.to.v);
    }
}

// The pattern is laid on the port's coordinates; modes copy, or, xor; an empty pen draws nothing.
TEST(Pen, PatternsModesAndState) {
    const Pattern checker{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    const RGBColor black{0, 0, 0}, grey{0x8080, 0x8080, 0x8080};
    {
        Canvas canvas;
        RGBForeColor(&black);
        RGBBackColor(&grey);
        PenNormal();
        PenPat(&checker);
        PenSize(4, 2);
        MoveTo(0, 0);
        Line(0, 0);
        EXPECT_EQ(canvas.Rows()[0], "#o#o......");
        EXPECT_EQ(canvas.Rows()[1], "o#o#......");
        PenMode(kVYPatCopyMode + 1);  // or: the clear bits leave the white
        // The pen is still 4 x 2. Row 4 takes 0xAA by its port coordinate, so columns 4 and 6 are
        // set, and row 5 takes 0x55, so columns 5 and 7 are.
        MoveTo(4, 4);
        Line(0, 0);
        EXPECT_EQ(canvas.Rows()[4], "....#.#...");
        EXPECT_EQ(canvas.Rows()[5], ".....#.#..");
        PenMode(kVYPatCopyMode + 2);  // xor inverts where set: twice restores
        PenPat(&kVYBlackPattern);
        // Covers columns 4 and 5 only, so the black pixel at column 6 stays and the row ends up
        // with columns 5 and 6 black.
        PenSize(2, 1);
        MoveTo(4, 4);
        LineTo(4, 4);
        EXPECT_EQ(canvas.Rows()[4], ".....##...");  // black became white, white black
        // One zero side is enough to make the pen empty, though it is 3 high.
        PenSize(0, 3);
        MoveTo(0, 7);
        LineTo(9, 7);
        EXPECT_EQ(canvas.Rows()[7], "..........");
    }
    Canvas canvas;
    PenNormal();
    PenState state;
    GetPenState(&state);
    EXPECT_EQ(state.pnSize.h, 1);
    EXPECT_EQ(state.pnSize.v, 1);
    EXPECT_EQ(state.pnMode, kVYPatCopyMode);
    PenSize(3, 2);
    PenPat(&checker);
    MoveTo(5, 6);
    Move(-2, 1);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 3);
    EXPECT_EQ(pen.v, 7);
    PenState changed;
    GetPenState(&changed);
    // Putting back the first state also moves the pen to where it was then, so h returns from 3 to
    // 0.
    SetPenState(&state);
    GetPen(&pen);
    EXPECT_EQ(pen.h, 0);
    PenState back;
    GetPenState(&back);
    EXPECT_EQ(back.pnSize.h, 1);
    SetPenState(&changed);
    GetPenState(&back);
    EXPECT_EQ(back.pnSize.h, 3);
    EXPECT_EQ(back.pnSize.v, 2);
    EXPECT_EQ(back.pnLoc.h, 3);
    EXPECT_EQ(std::memcmp(back.pnPat.pat, checker.pat, 8), 0);
    GetPenState(nullptr);
    EXPECT_EQ(PWError(), kErrParam);
}

// Lines keep to the clip region.
TEST(Pen, LinesKeepToTheClip) {
    Canvas canvas;
    // Columns 3 to 5 are open. The line crosses ten columns with a pen two rows high, so three
    // pixels remain on rows 3 and 4.
    const Rect clip{0, 3, 8, 6};
    ClipRect(&clip);
    PenNormal();
    PenSize(1, 2);
    MoveTo(0, 3);
    LineTo(9, 3);
    EXPECT_EQ(canvas.Rows()[3], "...###....");
    EXPECT_EQ(canvas.Rows()[4], "...###....");
    EXPECT_EQ(canvas.Rows()[2], "..........");
}

}  // namespace
