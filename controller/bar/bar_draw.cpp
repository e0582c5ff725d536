// The control bar's drawing: every part copied out of the icon sheet (one picture of all the
// controller's artwork, drawn once per process into a 32-bit world), composed in the offscreen
// bar world and copied to the controller port.
#include <algorithm>
#include <string>

#include "controller/common/std_bar.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/dialogs/windows.h"
#include "host/drawing/slatework.h"
#include "host/graphics/color_icons.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"

namespace {

constexpr SInt16 kSheetID = -19183;
// Bytes of total free memory that must remain once the sheet's world is allocated; below this
// LoadSheet gives the sheet up again.
constexpr Size kSheetMemoryReserve = 8000;
// Value in iconColumns for a part without artwork; drawIcon skips such a part.
constexpr SInt16 kNoColumn = -1;
constexpr SInt16 kStatusFont = 1;  // the application font
constexpr SInt16 kStatusSize = 10;
constexpr StyleField kCondenseFace = 0x20;

SInt16 S16(SInt32 v) {
    return static_cast<SInt16>(v);
}

// The result points into a relocatable handle, so it must be fetched again after any call that can
// move memory. Null when the instance has no globals.
PlayerGlobals* Globals(StdPlayerInstance* r) {
    return r->globals ? reinterpret_cast<PlayerGlobals*>(*r->globals) : nullptr;
}

// Null until LoadSheet has succeeded. Copy, SheetHeight and SheetWidth use the result unchecked,
// so their callers test it first.
GWorldPtr Sheet(StdPlayerInstance* r) {
    PlayerGlobals* g = Globals(r);
    return g ? g->offscreen : nullptr;
}

// The sheet, drawn from its picture once per process (it lives in the component's globals).
VYStatus LoadSheet(StdPlayerInstance* r) {
    PlayerGlobals* g = Globals(r);
    if (!g) return kErrMemFull;
    if (g->offscreen) return kErrNone;
    Handle pict = nullptr;
    if (VYStatus err = GetComponentResource(r->selfInstance, FourCC("PICT"), kSheetID, &pict)) return err;
    // picFrame is read below, and it ends at byte 10: a 2-byte size followed by four 2-byte
    // coordinates. Anything shorter has no complete frame.
    if (GetHandleSize(pict) < 10) {
        DisposeHandle(pict);
        return kErrResNotFound;
    }
    auto pic = reinterpret_cast<PicHandle>(pict);
    const UInt8* f = (*pic)->picFrame;  // stored top, left, bottom, right
    // The frame is big-endian in the resource and is moved to the origin, so sheet coordinates
    // start at zero. A frame with top 10 and bottom 74 gives a sheet 64 high.
    const Rect bounds{0, 0, S16(LoadBE16(f + 4) - LoadBE16(f)), S16(LoadBE16(f + 6) - LoadBE16(f + 2))};
    GWorldPtr world = nullptr;
    VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    if (err == kErrNone) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        DrawPicture(pic, &bounds);
        SetGWorld(savedPort, savedDevice);
        // Too little memory left beside the sheet: drawn without it.
        Size total = 0, contiguous = 0;
        // Measured after the world was allocated, so the sheet's own memory is already counted.
        // When too little is left the globals keep a null sheet, and the next LoadSheet call tries
        // again.
        PurgeSpace(&total, &contiguous);
        if (total < kSheetMemoryReserve) {
            DisposeGWorld(world);
            world = nullptr;
            err = kErrMemFull;
        }
        g = Globals(r);  // the globals' handle may have moved
        if (g) g->offscreen = world;
        else DisposeGWorld(world);
    }
    DisposeHandle(pict);
    return err;
}

// Where a drawing goes: the offscreen bar world, or the controller port without one.
struct Target {
    CGrafPtr port;
    PixMapHandle pixels;
    // The controller's own clip region in both kinds of target: borrowed, so code that uses a
    // Target must not dispose of it.
    RgnHandle clip;
};

// Needs a bar world; callers test r->barWorld before asking for this target.
Target WorldTarget(StdPlayerInstance* r) {
    return Target{r->barWorld, GetGWorldPixMap(r->barWorld), r->controllerClip};
}

// Needs a controller port. Callers also make that port current and bracket the drawing with
// saveClip and restoreClip.
Target PortTarget(StdPlayerInstance* r) {
    return Target{r->controllerPort, GetPortPixMap(r->controllerPort), r->controllerClip};
}

// `from` is in sheet coordinates and `to` in the target's. Callers pass rectangles of equal size,
// so nothing is scaled. The sheet must be loaded.
void Copy(StdPlayerInstance* r, const Target& t, const Rect& from, const Rect& to) {
    CopyBits(GetGWorldPixMap(Sheet(r)), t.pixels, &from, &to, kSrcCopyMode, t.clip);
}

SInt16 SheetHeight(StdPlayerInstance* r) {
    Rect b{};
    GetPortBounds(Sheet(r), &b);
    return S16(b.bottom - b.top);
}

SInt16 SheetWidth(StdPlayerInstance* r) {
    Rect b{};
    GetPortBounds(Sheet(r), &b);
    return S16(b.right - b.left);
}

// The bar's end-cap line over a part's first or last column when it touches the bar's ends.
void EndCaps(StdPlayerInstance* r, const Target& t, const Rect& part, SInt16 row) {
    const Rect& bar = r->computedBarRect;
    // The cap line is the sheet's last column, in the same 16-pixel row as the part's artwork.
    // With a sheet 400 wide, row 2 takes the line from x 399, starting at y 32.
    const SInt16 capX = S16(SheetWidth(r) - 1), y = S16(row * 16);
    const SInt16 h = S16(part.bottom - part.top);
    // Runs after the part is drawn, because it overwrites the part's outermost column. A part that
    // spans the whole bar gets both lines.
    if (part.left == bar.left) Copy(r, t, Rect{y, capX, S16(y + h), S16(capX + 1)}, Rect{part.top, part.left, part.bottom, S16(part.left + 1)});
    if (part.right == bar.right)
        Copy(r, t, Rect{y, capX, S16(y + h), S16(capX + 1)}, Rect{part.top, S16(part.right - 1), part.bottom, part.right});
}

// The sheet is a grid of 16-pixel cells: a part's base column plus the variant picks the cell
// across, the state picks the row. A maskVariant of 0 means an opaque copy.
void drawIcon(StdPlayerInstance* r, const Target& t, SInt16 part, SInt16 variant, SInt16 maskVariant, SInt16 state) {
    if (part < 0 || part > kBarPartMovie || variant < 0 || maskVariant < 0 || state < 0 || !Sheet(r)) return;
    const Rect& dst = r->partRects[part];
    const SInt16 column = r->iconColumns[part];
    // An empty rectangle marks a part that is not shown in the current layout, so there is nothing
    // to copy.
    if (EmptyRect(&dst) || column == kNoColumn) return;
    SInt16 row = state;
    // An inactive bar uses row 0 whatever state was asked for. On an active bar, state 2 becomes
    // row 3 while barDrawState is set, which is how drawPlay gets its pressed look.
    if (!r->drawnActive) row = 0;
    else if (state == 2 && r->barDrawState) row = 3;
    const SInt16 w = S16(dst.right - dst.left), h = S16(dst.bottom - dst.top);
    // For a base column of 10, variant 2 and row 2, the source starts at x 192, y 32. Its size
    // comes from the part's rectangle, so a part wider than 16 pixels runs on into the following
    // cells.
    const SInt16 x = S16((column + variant) * 16), y = S16(row * 16);
    const Rect src{y, x, S16(y + h), S16(x + w)};
    if (maskVariant > 0) {
        // The mask's black pixels let the icon through.
        const SInt16 mx = S16((column + maskVariant) * 16);
        const Rect mask{y, mx, S16(y + h), S16(mx + w)};
        PixMapHandle sheet = GetGWorldPixMap(Sheet(r));
        CopyDeepMask(sheet, sheet, t.pixels, &src, &mask, &dst, kSrcCopyMode, t.clip);
    } else {
        Copy(r, t, src, dst);
    }
    // Takes the row really drawn, not the state passed in, so the end line matches an inactive or
    // pressed part.
    EndCaps(r, t, dst, row);
}

// Fills `dst` with the background strip from sl to sr of the active or inactive row: c pixels of
// each end as they are, the middle tiled.
void drawBarFromCache(StdPlayerInstance* r, const Target& t, const Rect& dst, SInt16 sl, SInt16 sr, SInt16 c) {
    if (c < 0 || !Sheet(r) || EmptyRect(&dst)) return;
    // The background strips are the sheet's two bottom rows, the active one last. In a sheet 96
    // high the active strip starts at y 80 and the inactive one at y 64.
    const SInt16 y = S16(SheetHeight(r) - (r->drawnActive ? 16 : 32));
    const SInt16 h = S16(dst.bottom - dst.top);
    const SInt32 width = dst.right - dst.left;
    SInt32 cap = c;
    // Too narrow for two full ends: the left end gets half and the right end the rest. With c 9
    // and a width of 15, cap is 7 and rest is 8, which together fill all 15 columns; the one
    // middle column the loop draws is then covered by the right end.
    if (width < 2 * c) cap = width / 2;
    if (cap > 0) Copy(r, t, Rect{y, sl, S16(y + h), S16(sl + cap)}, Rect{dst.top, dst.left, dst.bottom, S16(dst.left + cap)});
    // Width of the repeatable middle of the strip. From 0 to 120 with ends of 9 it is 102. When it
    // is zero or less the loop must not run, as x would never advance.
    const SInt32 tile = (sr - c) - (sl + c);
    if (tile > 0) {
        for (SInt32 x = dst.left + cap; x < dst.right - cap; x += tile) {
            // The last tile is cut to what is left. A width of 250 with ends of 9 has a middle of
            // 232, drawn as 102, 102 and 28.
            const SInt32 n = std::min<SInt32>(tile, dst.right - cap - x);
            Copy(r, t, Rect{y, S16(sl + c), S16(y + h), S16(sl + c + n)}, Rect{dst.top, S16(x), dst.bottom, S16(x + n)});
        }
    }
    if (cap > 0) {
        // Drawn after the middle and taken from the strip's right edge, so the outermost column is
        // right even when the end is shortened.
        const SInt32 rest = std::min<SInt32>(c, width - cap);
        Copy(r, t, Rect{y, S16(sr - rest), S16(y + h), sr}, Rect{dst.top, S16(dst.right - rest), dst.bottom, dst.right});
    }
    // Rows 2 and 0 are the ones drawIcon uses for a normal part on an active and an inactive bar,
    // so the end lines match along the whole bar.
    EndCaps(r, t, dst, r->drawnActive ? 2 : 0);
}

SInt16 VolumeVariant(StdPlayerInstance* r) {
    SInt16 v = 0;
    internalDoAction(r, kMCActionGetVolume, &v);
    // Zero and negative volumes share the first icon; 1 to 80, 81 to 200 and anything higher take
    // the next three. If the action stores nothing, v stays 0 and the first icon is used.
    return v <= 0 ? 0 : v <= 80 ? 1 : v <= 200 ? 2 : 3;
}

// The status text over the plain bar strip, instead of the time area: font 1, size 10, black,
// 2 pixels in and centred by the font's ascent and descent; condensed when too wide, then cut in
// the middle to the slider's width.
void drawStatusText(StdPlayerInstance* r, const Target& t) {
    const Rect& s = r->partRects[kBarPartSlider];
    drawBarFromCache(r, t, s, 280, 385, 1);
    const Size size = GetHandleSize(r->statusText);
    if (size <= 0 || !t.port) return;
    // Works on a copy of at most 255 bytes: the handle's block may move during the text calls, and
    // TruncText changes the characters in place.
    std::string text(*r->statusText, static_cast<size_t>(std::min<Size>(size, 255)));
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(t.port, nullptr);
    RgnHandle savedClip = NewRgn(), clip = NewRgn();
    if (!savedClip || !clip) {
        DisposeRgn(savedClip);
        DisposeRgn(clip);
        SetGWorld(savedPort, savedDevice);
        return;
    }
    GetPortClipRegion(t.port, savedClip);
    // One pixel inside the slider on each side, so text never touches the strip's edges, then
    // narrowed by the controller's clip where there is one.
    SetRectRgn(clip, S16(s.left + 1), S16(s.top + 1), S16(s.right - 1), S16(s.bottom - 1));
    if (t.clip) SectRgn(clip, t.clip, clip);
    SetPortClipRegion(t.port, clip);
    // The text settings belong to the target port, which outlives this call, so each one changed
    // below is read here and put back at the end.
    const SInt16 font = GetPortTextFont(t.port), textSize = GetPortTextSize(t.port), mode = GetPortTextMode(t.port);
    const StyleField face = GetPortTextFace(t.port);
    RGBColor fore{};
    GetForeColor(&fore);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    TextFont(kStatusFont);
    TextSize(kStatusSize);
    TextFace(0);
    TextMode(kSrcOrMode);
    const SInt16 width = S16(s.right - s.left);
    SInt16 length = static_cast<SInt16>(text.size());
    // Both measurements use the face set at that moment, so condensing has to come before the
    // second one. In a slider 100 wide, text up to 98 pixels stays plain.
    if (TextWidth(text.data(), 0, length) > width - 2) {
        TextFace(kCondenseFace);
        // TruncText updates length to the shortened text, and DrawText below relies on that.
        if (TextWidth(text.data(), 0, length) > width - 2) TruncText(width, text.data(), &length, kVYTruncMiddle);
    }
    FontInfo info{};
    GetFontInfo(&info);
    // MoveTo sets the baseline, hence the added ascent. In a slider 16 high with ascent 10 and
    // descent 3, the spare 3 pixels give 1 above the text, and the baseline is at top + 11.
    MoveTo(S16(s.left + 2), S16(s.top + (s.bottom - s.top - (info.ascent + info.descent)) / 2 + info.ascent));
    DrawText(text.data(), 0, length);
    TextFont(font);
    TextSize(textSize);
    TextFace(face);
    TextMode(mode);
    RGBForeColor(&fore);
    SetPortClipRegion(t.port, savedClip);
    DisposeRgn(savedClip);
    DisposeRgn(clip);
    SetGWorld(savedPort, savedDevice);
}

// Paints in layers, back to front: track, selection band, band for the part not yet loaded, thumb.
// The order matters, since the bands are opaque and would cover the thumb.
void drawTimeStuff(StdPlayerInstance* r, const Target& t) {
    const Rect& s = r->partRects[kBarPartSlider];
    if (EmptyRect(&s)) return;
    // While a status text is set it stands in for the time area, whoever redraws the slider.
    if (r->statusText) {
        drawStatusText(r, t);
        return;
    }
    // These cases show the plain bar strip only, without track, bands or thumb.
    if (r->hasNotiTrack || r->sliderTooSmall) {
        drawBarFromCache(r, t, s, 280, 385, 1);
        return;
    }
    drawBarFromCache(r, t, s, 0, 120, 9);
    // A band from x0 to x1 out of a strip [base, base + 80): the track's curved ends near the
    // slider's ends, a plain tiled band elsewhere.
    auto band = [&](SInt32 x0, SInt32 x1, SInt16 base) {
        // dl and dr are the distances from the slider's ends, limited to the 9 pixels of the
        // curve; the source strip is shortened by the same amounts. A band starting 4 pixels in
        // with base 120 reads from 124 and, if its other end is far off, has ends of 5, so the
        // middle begins at 129. Far from both ends c is 0 and only the 62 plain columns are tiled.
        const SInt32 dl = std::min<SInt32>(std::max<SInt32>(x0 - s.left, 0), 9);
        const SInt32 dr = std::min<SInt32>(std::max<SInt32>(s.right - x1, 0), 9);
        const Rect b{s.top, S16(x0), s.bottom, S16(x1)};
        drawBarFromCache(r, t, b, S16(base + dl), S16(base + 80 - dr), S16(9 - std::min(dl, dr)));
    };
    if (r->movie && r->editingEnabled && !r->hasNotiTrack && r->hasSelection) {
        TimeValue start = 0, length = 0;
        GetMovieSelection(r->movie, &start, &length);
        // Keeps the selection's length within the movie's duration before it is turned into a
        // position.
        length = std::min<TimeValue>(length, r->duration);
        const SInt32 x0 = playbarTimeToPosition(r, start, false) + 6;
        SInt32 x1 = playbarTimeToPosition(r, start + length, false) + 6;
        // A selection with no length still needs a visible mark: with the extra column added in
        // the call below, the band is at least 2 pixels wide.
        if (x1 == x0) x1 = x0 + 1;
        band(x0, x1 + 1, 120);
    }
    if (r->timeTableNeeded && r->loadedTime < r->duration)
        band(playbarTimeToPosition(r, r->loadedTime, false) + 6, playbarTimeToPosition(r, r->duration, false) + 6, 200);
    // The thumb is the part drawn through a mask, so the track shows around its shape. Its mask
    // sits one column after its picture: 0 and 1 normally, 2 and 3 while editing is enabled.
    drawIcon(r, t, kBarPartThumb, r->editingEnabled ? 2 : 0, r->editingEnabled ? 3 : 1, r->sliderTracking ? 3 : 2);
}

void drawVolume(StdPlayerInstance* r, const Target& t) {
    // Row 2 is the normal look; a movie without sound gets row 1.
    drawIcon(r, t, kBarPartVolume, VolumeVariant(r), 0, r->hasSound ? 2 : 1);
}

void drawPlay(StdPlayerInstance* r, const Target& t) {
    const UInt8 savedDrawState = r->barDrawState;
    // The play button looks pressed only while it is the pressed part and the tracking loop flag
    // is set. The field is borrowed for this one drawIcon call and restored afterwards, so other
    // parts keep their look.
    r->barDrawState = r->pressedPart == kBarPartPlay ? ((r->stateFlags & kStateTrackingLoop) ? 1 : 0) : 0;
    SInt16 variant = 0;
    if (r->prerolling || r->waitingForPlayable) {
        // While waiting, the button cycles through eight pictures in variants 2 to 9; frame 11
        // gives variant 5. Each drawing moves it one frame on, so the speed depends on how often
        // the button is redrawn.
        variant = S16(2 + (r->playButtonFrame % 8));
        ++r->playButtonFrame;
    } else {
        // While the mouse is being tracked the button shows shownPlayState, not the real play
        // state.
        const SInt16 state = (r->stateFlags & (kStateTrackingLoop | kStateTracking)) ? r->shownPlayState : r->playState;
        variant = state != 0 ? 1 : 0;
    }
    drawIcon(r, t, kBarPartPlay, variant, 0, 2);
    r->barDrawState = savedDrawState;
}

void drawChapters(StdPlayerInstance* r, const Target& t) {
    if (EmptyRect(&r->partRects[kBarPartChapters]) || !Sheet(r) || !t.port) return;
    drawBarFromCache(r, t, r->partRects[kBarPartChapters], 280, 385, 1);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // drawChapterText takes no target and draws into the current port, so the target's port is
    // made current first.
    SetGWorld(t.port, nullptr);
    RgnHandle savedClip = NewRgn();
    // If no region can be allocated the text is still drawn, under the clip the port already has,
    // because a changed clip could not be restored.
    if (savedClip) GetPortClipRegion(t.port, savedClip);
    if (savedClip && t.clip) SetPortClipRegion(t.port, t.clip);
    drawChapterText(r);
    if (savedClip) {
        SetPortClipRegion(t.port, savedClip);
        DisposeRgn(savedClip);
    }
    SetGWorld(savedPort, savedDevice);
}

void drawCustom(StdPlayerInstance* r, const Target& t) {
    drawIcon(r, t, kBarPartCustom, 0, 0, r->customButtonPressed ? 3 : 2);
}

void DrawAll(StdPlayerInstance* r, const Target& t) {
    // Marks the thumb's shown position as unknown while everything is repainted.
    // drawControllerContents sets it again for a bar world; when drawing straight to the port it
    // stays 0.
    r->timeDisplayValid = 0;
    r->dirtyRect = r->partRects[kBarPartSlider];
    drawVolume(r, t);
    drawPlay(r, t);
    drawTimeStuff(r, t);
    drawIcon(r, t, kBarPartStepBack, 0, 0, 2);
    drawIcon(r, t, kBarPartStepForward, 0, 0, 2);
    drawIcon(r, t, kBarPartGrowBox, 0, 0, 2);
    drawChapters(r, t);
    drawCustom(r, t);
}

// One part into the target; false for the parts drawn with others (thumb, grow box, badge, movie).
bool DrawPart(StdPlayerInstance* r, const Target& t, SInt16 part) {
    switch (part) {
        case kBarPartVolume:
            drawVolume(r, t);
            return true;
        case kBarPartPlay:
            drawPlay(r, t);
            return true;
        case kBarPartSlider:
            drawTimeStuff(r, t);
            return true;
        case kBarPartStepBack:
        case kBarPartStepForward:
            drawIcon(r, t, part, 0, 0, 2);
            return true;
        case kBarPartChapters:
            drawChapters(r, t);
            return true;
        case kBarPartCustom:
            drawCustom(r, t);
            return true;
        default:
            return false;
    }
}

// Redraws one part; part 3 is copied through the dirty rectangle.
void RedrawPart(StdPlayerInstance* r, SInt16 part, bool now) {
    if (!r->visible) return;
    // The result is not needed: without a sheet the icon and strip drawing returns early, while a
    // status text is still written.
    LoadSheet(r);
    // Without a bar world the part goes straight to the port, and `now` makes no difference.
    if (!r->barWorld) {
        if (!r->controllerPort) return;
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(r->controllerPort, nullptr);
        saveClip(r);
        DrawPart(r, PortTarget(r), part);
        restoreClip(r);
        SetGWorld(savedPort, savedDevice);
        return;
    }
    if (!DrawPart(r, WorldTarget(r), part)) return;
    if (now) {
        // For the slider the caller must have set dirtyRect: updateTimeStuff limits it to the
        // thumb's old and new places, updateControllerPart sets the whole slider.
        drawControllerRect(r, part == kBarPartSlider ? r->dirtyRect : r->partRects[part]);
    } else {
        // The world already holds the new picture; only the copy to the port is put off, with the
        // whole bar marked as needing it.
        r->nextTimeUpdate = 0;
        r->barNeedsDraw = 1;
    }
}

}  // namespace

// With a bar world this only fills the world and puts nothing on screen; drawControllerRect does
// that copy. Without one it paints the controller port directly.
void drawControllerContents(StdPlayerInstance* r) {
    if (!r->needsDisplayProc && !r->controllerPort && !r->barWorld) return;
    LoadSheet(r);
    if (r->barWorld) {
        DrawAll(r, WorldTarget(r));
        r->timeDisplayValid = 1;
    } else if (r->controllerPort) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(r->controllerPort, nullptr);
        saveClip(r);
        DrawAll(r, PortTarget(r));
        restoreClip(r);
        SetGWorld(savedPort, savedDevice);
    }
}

void drawControllerRect(StdPlayerInstance* r, const Rect& rect) {
    if (!r->visible || (!r->needsDisplayProc && !r->controllerPort)) return;
    if (!r->barWorld) {
        // There is no stored picture to copy from, so the whole bar is drawn again, however small
        // the rectangle.
        drawControllerContents(r);
        return;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // With a display callback there may be no controller port; the current port is then left as it
    // is.
    if (r->controllerPort) SetGWorld(r->controllerPort, nullptr);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // CopyBits tints its result with the port's foreground and background colours, so they must be
    // black and white for a true copy.
    RGBForeColor(&black);
    RGBBackColor(&white);
    if (!r->needsDisplayProc) {
        CopyBits(GetGWorldPixMap(r->barWorld), GetPortPixMap(r->controllerPort), &rect, &rect, kSrcCopyMode,
                 r->controllerClip);
    } else {
        // The host's view draws the bar itself (MCDrawControllerWithZGContext): it is told the
        // rectangle with its origin at the bottom of the bar's world.
        Rect world{};
        GetPortBounds(r->barWorld, &world);
        // In a world with its bottom at 16, a rectangle from top 2 to bottom 10 is passed with y 6
        // and height 8.
        r->needsDisplayProc(static_cast<float>(rect.left), static_cast<float>(world.bottom - rect.bottom),
                            static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top),
                            r->needsDisplayRefCon, r->handleEventDepth != 0);
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
}

// Copies the part as the bar world holds it, without drawing it again; updateControllerPart is the
// call that redraws. Part numbers out of range are ignored.
void drawControllerPart(StdPlayerInstance* r, SInt16 part) {
    if (part >= 0 && part <= kBarPartMovie) drawControllerRect(r, r->partRects[part]);
}

void drawScratcher(StdPlayerInstance* r, const Rect& area, const Rect& indicator) {
    if (!r->visible || (!r->barWorld && !r->controllerPort)) return;
    LoadSheet(r);
    const Target t = r->barWorld ? WorldTarget(r) : PortTarget(r);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(t.port, nullptr);
    // Only the controller's port needs its clip set up here, since PaintRect obeys the port's clip
    // and not the one in the target.
    if (!r->barWorld) saveClip(r);
    drawBarFromCache(r, t, area, 120, 200, 9);
    const RGBColor light{0xF300, 0xF300, 0xF300}, blue{0x9B00, 0xA400, 0xAD00}, black{0, 0, 0};
    RGBForeColor(&light);
    PaintRect(&indicator);
    // The light rectangle is painted first and the blue one a pixel in from left and right, which
    // leaves a light line down each side.
    const Rect inner{indicator.top, S16(indicator.left + 1), indicator.bottom, S16(indicator.right - 1)};
    RGBForeColor(&blue);
    PaintRect(&inner);
    RGBForeColor(&black);
    if (!r->barWorld) restoreClip(r);
    SetGWorld(savedPort, savedDevice);
    // Only `area` is copied, so an indicator reaching outside it would not show there.
    if (r->barWorld) drawControllerRect(r, area);
}

void drawController(StdPlayerInstance* r) {
    drawControllerRect(r, r->computedBarRect);
}

void updateControllerPart(StdPlayerInstance* r, SInt16 part, bool now) {
    // A caller other than the thumb's move redraws the whole slider (a status text fills it).
    if (part == kBarPartSlider) r->dirtyRect = r->partRects[kBarPartSlider];
    RedrawPart(r, part, now);
}

void updateTimeStuff(StdPlayerInstance* r, TimeValue time) {
    if (!r->visible || r->sliderTooSmall || EmptyRect(&r->partRects[kBarPartSlider])) return;
    // A negative time asks for the current one: the movie's if there is a movie, else the stored
    // time.
    if (time < 0) time = r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime;
    Rect thumb{};
    calculateCurrentTimeRect(r, &thumb, time);
    const Rect old = r->partRects[kBarPartThumb];
    // Without a valid earlier thumb position, or without a bar world, there is no old place to
    // limit the update to, so the whole slider counts as dirty.
    if (!r->timeDisplayValid || !r->barWorld) {
        r->dirtyRect = r->partRects[kBarPartSlider];
        r->timeDisplayValid = 1;
    } else if (EqualRect(&thumb, &old)) {
        // The thumb would land on the same pixels, so the call ends here, before the chapter check
        // as well.
        return;
    } else {
        // Covers the place the thumb leaves and the one it reaches. Moving from 50–62 to 53–65
        // copies columns 50 to 65 only.
        UnionRect(&thumb, &old, &r->dirtyRect);
    }
    // Must come before the redraw, because drawTimeStuff places the thumb from partRects.
    r->partRects[kBarPartThumb] = thumb;
    RedrawPart(r, kBarPartSlider, true);
    if (r->chapterCount > 0 && StdPlayerValid(r)) {
        const SInt16 chapter = getCurrentChapterNumber(r);
        // The chapter text is redrawn only when the number differs from the one last drawn, not on
        // each move of the thumb.
        if (StdPlayerValid(r) && chapter != r->chapterLastDrawn) RedrawPart(r, kBarPartChapters, true);
    }
}

VYStatus BarDrawControllerWithZGContext(StdPlayerInstance* r, ZGContextRef context) {
    if (!context) return kErrParam;
    // Without a bar world there is no picture to hand over; that counts as success.
    if (!r->barWorld) return kErrNone;
    PixMapHandle pm = GetGWorldPixMap(r->barWorld);
    Rect bounds{};
    GetPortBounds(r->barWorld, &bounds);
    const size_t width = static_cast<size_t>(bounds.right - bounds.left);
    const size_t height = static_cast<size_t>(bounds.bottom - bounds.top);
    const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pm));
    const SInt16 depth = GetPixDepth(pm);
    ZGColorSpaceRef rgb = ZGColorSpaceCreateDeviceRGB();
    ZGColorSpaceRef space = nullptr;
    size_t component = 8, pixel = 32;
    ZGImageAlphaInfo alpha = kZGImageAlphaFirst;
    if (depth == 16) {
        component = 5;
        pixel = 16;
        alpha = kZGImageAlphaNoneSkipFirst;
        // Retained so that `space` and `rgb` each own a reference and both can be released at the
        // end, as with the separate indexed space.
        space = ZGColorSpaceRetain(rgb);
    } else if (depth == 8) {
        // The world's colour table as an indexed space (the high byte of each component).
        UInt8 table[256 * 3] = {};
        CTabHandle ct = (*pm)->pmTable;
        // ctSize holds the number of entries minus one, so 255 means 256 colours. Entries beyond
        // the table stay zero, which is black.
        const int entries = ct && *ct ? std::min(256, (*ct)->ctSize + 1) : 0;
        for (int i = 0; i < entries; ++i) {
            const RGBColor& c = (*ct)->ctTable[i].rgb;
            table[3 * i] = static_cast<UInt8>(c.red >> 8);
            table[3 * i + 1] = static_cast<UInt8>(c.green >> 8);
            table[3 * i + 2] = static_cast<UInt8>(c.blue >> 8);
        }
        pixel = 8;
        alpha = kZGImageAlphaNone;
        space = rgb ? ZGColorSpaceCreateIndexed(rgb, 255, table) : nullptr;
    } else if (depth == 32) {
        space = ZGColorSpaceRetain(rgb);
    }
    ZGDataProviderRef provider =
        ZGDataProviderCreateWithData(nullptr, GetPixBaseAddr(pm), rowBytes * height, nullptr);
    // A depth other than 8, 16 or 32 leaves `space` null, so no image is made and the call returns
    // kErrImageNotMade.
    ZGImageRef image = space && provider ? ZGImageCreate(width, height, component, pixel, rowBytes, space, alpha,
                                                         provider, nullptr, false, 0)
                                         : nullptr;
    if (image)
        ZGContextDrawImage(context, ZGRectMake(static_cast<ZGFloat>(bounds.left), 0, static_cast<ZGFloat>(width),
                                               static_cast<ZGFloat>(height)),
                           image);
    ZGImageRelease(image);
    ZGDataProviderRelease(provider);
    ZGColorSpaceRelease(space);
    ZGColorSpaceRelease(rgb);
    return image ? kErrNone : kErrImageNotMade;
}

// Returns true when nothing is left to update in the window, false when the application still has
// something to draw, or when the call had to stop early.
bool doUpdateEvent(StdPlayerInstance* r, GrafPort* windowPort) {
    WindowRef window = GetWindowFromPort(windowPort);
    if (!window) return true;
    r->nextTimeUpdate = 0;
    RgnHandle pending = NewRgn();
    if (!pending) return false;
    // A copy taken before BeginUpdate, which empties the window's own update region; without it
    // the part the application must draw would be lost.
    GetWindowRegion(window, kWindowUpdateRgn, pending);
    Rect content{};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // The update region comes in screen coordinates. With the content at left 100, top 50, it
    // moves by -100, -50 into the window's own.
    OffsetRgn(pending, S16(-content.left), S16(-content.top));
    const bool movieWindow = windowPort == r->moviePort;
    if (movieWindow && r->movie) {
        BeginUpdate(window);
        UpdateMovie(r->movie);
        EndUpdate(window);
    }
    r->stateFlags |= kStateDrawingUpdate;
    internalDoAction(r, kMCActionDraw, windowPort);
    // The draw action can end with the instance no longer valid. From then on r must not be
    // touched, so only the local region is cleaned up.
    if (!StdPlayerValid(r)) {
        DisposeRgn(pending);
        return false;
    }
    r->stateFlags &= ~kStateDrawingUpdate;
    // What the controller drew is done; the rest of the update stays for the application. (The
    // movie's update emptied the window's region; a window that holds only the bar still has it.)
    RgnHandle mine = nullptr;
    BarGetWindowRgn(r, movieWindow ? reinterpret_cast<GrafPort*>(1) : windowPort, &mine);
    if (mine) {
        DiffRgn(pending, mine, pending);
        ValidWindowRgn(window, mine);
        DisposeRgn(mine);
    }
    // Hands back what the controller did not draw, so that it comes up again as an update for the
    // application.
    if (PWError() == kErrNone && !EmptyRgn(pending)) InvalWindowRgn(window, pending);
    GetWindowRegion(window, kWindowUpdateRgn, pending);
    const bool empty = EmptyRgn(pending);
    DisposeRgn(pending);
    return empty;
}

VYStatus BarInvalidate(StdPlayerInstance* r, GrafPort* window, RgnHandle rgn) {
    if (!rgn) return kErrParam;
    if (!window) window = r->moviePort;
    // This test and the next are independent: when movie and bar share a port, one call can
    // invalidate both.
    if (r->movie && window && window == r->moviePort) InvalidateMovieRegion(r->movie, rgn);
    // The bar is marked only if the region touches it; clearing nextTimeUpdate stops the update
    // from waiting for its usual time.
    if (window && window == r->controllerPort && RectInRgn(&r->computedBarRect, rgn)) {
        r->movieNeedsUpdate = 1;
        r->nextTimeUpdate = 0;
    }
    return kErrNone;
}

namespace {

// The same number as kSheetID without a clash, since resource IDs count separately for each type:
// this one is a colour icon, the other a picture.
constexpr SInt16 kBadgeIconID = -19183;

// The badge icon, read from the component's resources once and kept in its globals.
CIconHandle BadgeIcon(StdPlayerInstance* r) {
    PlayerGlobals* g = Globals(r);
    if (!g) return nullptr;
    if (g->badgeIcon) return g->badgeIcon;
    const SInt16 ref = OpenComponentResFile(r->selfInstance);
    if (ref <= 0) return nullptr;
    // Must run while the component's resource file is open. GetCIcon builds its own icon record,
    // so the icon stays usable after the file is closed.
    CIconHandle icon = GetCIcon(kBadgeIconID);
    CloseComponentResFile(ref);
    g = Globals(r);
    // The globals own the icon from here on, and callers must not dispose of it. A failed load
    // stores null, so the next call tries again.
    if (g) g->badgeIcon = icon;
    else DisposeCIcon(icon);
    return g ? icon : nullptr;
}

// Plots the badge at its rectangle in the current port, inside the controller's clip.
void PlotBadge(StdPlayerInstance* r, CIconHandle icon, const Rect& at) {
    saveClip(r);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&black);
    RGBBackColor(&white);
    PlotCIcon(&at, icon);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    restoreClip(r);
}

}  // namespace

// The region is in the icon's own coordinates; the caller moves it to where the badge is drawn.
// False if the icon or the region is missing or the conversion fails.
bool badgeMaskRegion(StdPlayerInstance* r, RgnHandle rgn) {
    CIconHandle icon = BadgeIcon(r);
    return icon && rgn && BitMapToRegion(rgn, GetGWorldPixMap((*icon)->mask)) == kErrNone;
}

// Draws into whatever port is current, unlike drawBadgeInMovie, which selects the movie's port
// itself. A region returned through badgeRgn belongs to the caller; it can be null even though the
// badge was drawn.
VYStatus BarDrawBadge(StdPlayerInstance* r, RgnHandle movieRgn, RgnHandle* badgeRgn) {
    if (badgeRgn) *badgeRgn = nullptr;
    // Without a movie region there is no place to plot at: nothing is drawn.
    if (!movieRgn) return kErrNone;
    Rect at{};
    figgerBadgeRect(movieRgn, &at);
    CIconHandle icon = BadgeIcon(r);
    if (!icon) return kErrNone;
    PlotBadge(r, icon, at);
    if (badgeRgn) {
        RgnHandle rgn = NewRgn();
        if (rgn && badgeMaskRegion(r, rgn)) {
            // From the icon's coordinates to the badge's place: with the badge at left 20, top 30,
            // the mask's origin moves to that point.
            OffsetRgn(rgn, at.left, at.top);
            *badgeRgn = rgn;
        } else if (rgn) {
            DisposeRgn(rgn);
        }
    }
    return kErrNone;
}

void drawBadgeInMovie(StdPlayerInstance* r) {
    // Draws only while the badge flag is set, and at the stored part rectangle, not one worked out
    // from a movie region.
    if (!(r->stateFlags & kStateBadgeEngaged) || !r->moviePort || EmptyRect(&r->partRects[kBarPartBadge])) return;
    CIconHandle icon = BadgeIcon(r);
    if (!icon) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(r->moviePort, nullptr);
    PlotBadge(r, icon, r->partRects[kBarPartBadge]);
    SetGWorld(savedPort, savedDevice);
}
