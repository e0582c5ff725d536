// What the handler draws itself while no child can be shown: the track's box in white, a text (the
// sample's alternate text, or the component's own words) and a small picture: frames 0-10 of the
// loading animation, or frame 11 when the child could not be loaded.
#include <algorithm>
#include <cstring>

#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"
#include "host/threads/time.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// Draws into the current port in two passes, so the picture is never wiped by the erase of the
// track's box. DrawLoadingAnimation advances the frame and step kept in the child's record, makes
// a bounded copy of the track's message and hands both to DrawMessageForMovie. That erases the box
// and sets the text with a hole left for the picture, then clips to the hole and lets
// DrawPictureFrame fill it. The port's clip, colours and text settings are put back afterwards.
constexpr SInt16 kPictureSide = 24;
constexpr UInt32 kAnimationTicks = 6;

// One frame of the picture strip into box b (24 x 24): frames 0-10 a dot going round a ring of
// eleven places, frame 11 a cross.
void DrawPictureFrame(const Rect& b, SInt16 frame) {
    // Offsets are x, then y, of a 3 x 3 dot's top left corner. The largest, 21, ends at 24, the
    // edge of the box; the last pair sits in the middle.
    static constexpr SInt16 kRing[11][2] = {{10, 1},  {16, 3},  {19, 8},  {19, 14}, {16, 19}, {10, 21},
                                            {4, 19},  {1, 14},  {1, 8},   {4, 3},   {10, 10}};
    const RGBColor grey{0x8000, 0x8000, 0x8000}, black{0, 0, 0};
    if (frame == 11) {
        RGBForeColor(&black);
        // Two diagonals of 2 x 2 squares, mirrored: at i = 2 they start 2 pixels in from the left
        // and from the right.
        for (SInt16 i = 2; i < kPictureSide - 2; ++i) {
            const Rect a{static_cast<SInt16>(b.top + i), static_cast<SInt16>(b.left + i),
                         static_cast<SInt16>(b.top + i + 2), static_cast<SInt16>(b.left + i + 2)};
            const Rect c{static_cast<SInt16>(b.top + i), static_cast<SInt16>(b.right - i - 2),
                         static_cast<SInt16>(b.top + i + 2), static_cast<SInt16>(b.right - i)};
            PaintRect(&a);
            PaintRect(&c);
        }
        return;
    }
    for (SInt16 k = 0; k < 11; ++k) {
        RGBForeColor(k == frame ? &black : &grey);
        const Rect dot{static_cast<SInt16>(b.top + kRing[k][1]), static_cast<SInt16>(b.left + kRing[k][0]),
                       static_cast<SInt16>(b.top + kRing[k][1] + 3), static_cast<SInt16>(b.left + kRing[k][0] + 3)};
        PaintRect(&dot);
    }
}

}  // namespace

void DrawMessageForMovie(G* g, ConstStringPtr text, SInt16 frame) {
    UpdateDisplayRect(g);
    const Rect r = g->displayRect;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    RgnHandle saved = NewRgn();
    // Nothing in the port has changed yet, so leaving here needs no restoring.
    if (!saved) return;
    GetPortClipRegion(port, saved);
    RgnHandle clip = NewRgn();
    if (clip) CopyRgn(g->clip ? g->clip : saved, clip);
    const SInt16 cx = static_cast<SInt16>((r.left + r.right) / 2), cy = static_cast<SInt16>((r.top + r.bottom) / 2);
    // The picture sits above the centre: a box 160 wide and 120 high at 0, 0 has its centre at 80,
    // 60 and the picture from 68, 24 to 92, 48.
    const Rect b{static_cast<SInt16>(cy - 36), static_cast<SInt16>(cx - 12), static_cast<SInt16>(cy - 12),
                 static_cast<SInt16>(cx + 12)};
    if (clip && frame >= 0) {
        // Erasing leaves the picture's box alone.
        RgnHandle hole = NewRgn();
        if (hole) {
            RectRgn(hole, &b);
            DiffRgn(clip, hole, clip);
            DisposeRgn(hole);
        }
    }
    if (clip) SetPortClipRegion(port, clip);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&r);
    // Text goes only with a picture; with frame -1 the box is just erased.
    if (text && frame >= 0) {
        const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port);
        const StyleField face = GetPortTextFace(port);
        TextFont(1);
        TextSize(12);
        TextFace(0);
        Rect box{static_cast<SInt16>(b.bottom + 4), static_cast<SInt16>(r.left + 4), static_cast<SInt16>(r.bottom - 4),
                 static_cast<SInt16>(r.right - 4)};
        TETextBox(text + 1, text[0], &box, 1);
        TextFont(font);
        TextSize(size);
        TextFace(face);
    }
    if (frame >= 0) {
        RgnHandle pictureClip = NewRgn();
        if (pictureClip) {
            RectRgn(pictureClip, &b);
            RgnHandle bound = NewRgn();
            if (bound) {
                if (g->clip)
                    CopyRgn(g->clip, bound);
                else
                    RectRgn(bound, &g->displayRect);
                // In a low track the picture's box reaches past the track's, so it is cut to the
                // track's clip or box.
                SectRgn(pictureClip, bound, pictureClip);
                DisposeRgn(bound);
            }
            SetPortClipRegion(port, pictureClip);
            DisposeRgn(pictureClip);
            EraseRect(&b);
            DrawPictureFrame(b, frame);
        }
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetPortClipRegion(port, saved);
    DisposeRgn(saved);
    DisposeRgn(clip);
}

void DrawLoadingAnimation(G* g, ChildMovieRecord* r) {
    r->nextAnimationTick = TickCount() + kAnimationTicks;
    // The unsigned cast catches both ends: 10 + 1 is 11, and 0 - 1 becomes 65535, so the step
    // turns round and the next frame is 9 or 1.
    if (static_cast<UInt16>(r->animationFrame + r->animationStep) > 10) r->animationStep = static_cast<SInt16>(-r->animationStep);
    r->animationFrame = static_cast<SInt16>(r->animationFrame + r->animationStep);
    Str255 text{};
    if (g->message && GetHandleSize(g->message) > 0) {
        const Size n = std::min<Size>(GetHandleSize(g->message), 256);
        std::memcpy(text, *g->message, static_cast<size_t>(n));
        // The length byte may claim more than the handle holds: 5 bytes with a length of 9 give 4
        // characters.
        text[0] = static_cast<UInt8>(std::min<Size>(text[0], n - 1));
    }
    DrawMessageForMovie(g, g->message ? text : nullptr, r->animationFrame);
}

}  // namespace moviemedia
