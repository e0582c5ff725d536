// The preview of the video compression settings dialog: the test picture rendered at a zoom step into a
// world of up to three times the preview, compressed once as a single frame through a compression
// session with the settings being chosen, decompressed into a second world and copied under the
// preview; zooming, panning and the cursors over it.
#include <algorithm>
#include <cstring>

#include "compression/dialogutil/dialog_utils.h"
#include "compression/dialogutil/preview_frames.h"
#include "compression/video/dialog/std_video_dialog.h"
#include "host/bedrock/bkdictionary.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pictures.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/time.h"

namespace stdvideo::dialog {

namespace {

constexpr int16_t kKindPicture = 1;
constexpr int16_t kKindPictureFile = 2;
constexpr int16_t kKindPixMap = 3;
// SetUpZoomSteps writes at most nine halved sizes and then appends one more step, so zoomSizes
// needs room for ten entries.
constexpr int kMostHalvedSteps = 9;
constexpr int kLeastExcess = 20;
constexpr VYTimeScale kPreviewTimeScale = 600;
// Counted in kPreviewTimeScale units: 40 / 600 is one fifteenth of a second.
constexpr int64_t kPreviewFrameDuration = 40;
// A tick is about a sixtieth of a second, so the mouse has to rest for some 83 ms before Pan
// renders the picture again.
constexpr uint32_t kPanRestTicks = 5;
constexpr int kMostPanEvents = 100000;

int16_t Width(const Rect& r) {
    return static_cast<int16_t>(r.right - r.left);
}
int16_t Height(const Rect& r) {
    return static_cast<int16_t>(r.bottom - r.top);
}

void Move(Rect* r, int dh, int dv) {
    r->left = static_cast<int16_t>(r->left + dh);
    r->right = static_cast<int16_t>(r->right + dh);
    r->top = static_cast<int16_t>(r->top + dv);
    r->bottom = static_cast<int16_t>(r->bottom + dv);
}

Rect ItemBox(DialogRef dialog, int16_t item) {
    Rect box{};
    CDU_GetItemBox(dialog, item, &box);
    return box;
}

// Packs v into the high half and h into the low half. The 16-bit casts keep the sign of a negative
// h out of v's half: v = 100, h = -2 gives 0x0064FFFE, which stdVideo_ZoomRects takes apart by
// casting each half back to int16_t.
int32_t PackPoint(int32_t v, int32_t h) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16 |
                                static_cast<uint16_t>(h));
}

bool Covers(const Rect& outer, const Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Output callback of the session made in CompressPreview, whose record arrives as refCon. The new
// handles are copied before the old ones are disposed, so a failed copy leaves the record as it
// was. The record then owns both handles until DisposePreviewBuffers or a successful decompression
// in DrawTestImage frees them.
VYStatus storeEncodedVideoFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame,
                                void*) {
    if (err != kErrNone) return err;
    auto* r = static_cast<StdVideoDialogRecord*>(refCon);
    Handle desc = nullptr, data = nullptr;
    if (VYStatus result = CopyEncodedPreviewFrame(frame, false, &desc, &data)) return result;
    DisposeHandle(r->previewDescription);
    DisposeHandle(r->previewData);
    r->previewDescription = desc;
    r->previewData = data;
    return kErrNone;
}

VYStatus decompressTestImage(StdVideoDialogRecord*, Handle data, Handle desc, PixMapHandle dst, const Rect* src,
                             const Rect* dstRect, int16_t mode) {
    // The handle is locked because *data is passed on as a bare pointer, which would dangle if the
    // block moved during decompression.
    HLock(data);
    const VYStatus err = DecompressImage(*data, desc, dst, src, dstRect, mode, nullptr);
    HUnlock(data);
    return err;
}

// One frame of testWorld through a compression session with the settings being chosen.
VYStatus CompressPreview(StdVideoDialogRecord* r) {
    StdVideoGlobals* g = r->instance;
    SCSpatialSettings spatial{};
    uint8_t multiPass[2] = {};
    VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    if (err != kErrNone) return err;
    const bool multiPassRead = SCGetInfo(g->self, kSCMultiPassEncodingType, multiPass) == kErrNone;
    uint8_t off[2] = {0, 0};
    // Multi-pass has to be off before the session options are copied below, since the preview
    // encodes one frame in one go. This changes the dialog's shared settings, so every path after
    // this point must reach the restore at the end.
    SCSetInfo(g->self, kSCMultiPassEncodingType, off);
    ICMCompressionSessionOptions* options = nullptr;
    ICMCompressionSessionRef session = nullptr;
    FWPixelBufferRef buffer = nullptr;
    err = SCCopyCompressionSessionOptions(g->self, &options);
    if (err == kErrNone) {
        ICMEncodedFrameOutputRecord output{storeEncodedVideoFrame, r, nullptr};
        err = ICMCompressionSessionCreate(nullptr, r->worldWidth, r->worldHeight, spatial.codecType,
                                          kPreviewTimeScale, options, nullptr, &output, &session);
    }
    PixMapHandle pixels = GetGWorldPixMap(r->testWorld);
    if (err == kErrNone) {
        BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
        if (!attributes) err = kErrMemFull;
        if (err == kErrNone) {
            // The pixel buffer wraps the world's own memory through baseAddr, so the pixels must
            // stay locked while the encoder may read them. On success the unlocking is left to the
            // tracking callback given to the encode call; only a failed creation unlocks here.
            LockPixels(pixels);
            const PixMap& pm = **pixels;
            if (FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(r->worldWidth),
                                             static_cast<size_t>(r->worldHeight), k32ARGBPixelFormat, pm.baseAddr,
                                             static_cast<size_t>(VYGetPixMapPtrRowBytes(&pm)), nullptr, nullptr,
                                             attributes, &buffer) != kErrNone) {
                err = kErrMemFull;
                UnlockPixels(pixels);
            }
            BKRelease(attributes);
        }
    }
    if (err == kErrNone) {
        ICMSourceTrackingCallbackRecord tracking{UnlockPreviewSourcePixels, r};
        err = ICMCompressionSessionEncodeFrame(session, buffer, 0, kPreviewFrameDuration, 0, nullptr, &tracking,
                                               pixels);
        // Encoding may be deferred by the compressor. Completing all frames makes
        // storeEncodedVideoFrame run before the session is released, so previewData is filled in
        // when this function returns successfully.
        if (err == kErrNone) err = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    }
    FWBufferRelease(buffer);
    if (options) ICMCompressionSessionOptionsRelease(options);
    if (session) ICMCompressionSessionRelease(session);
    // Puts back the user's multi-pass choice, but only if it was read; otherwise the array holds
    // just its initial zeros.
    if (multiPassRead) SCSetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    return err;
}

// Step 1 is the largest size and step zoomCount the smallest, so zooming out raises the index. At
// either end the call beeps and leaves the present preview untouched.
void Zoom(DialogRef dialog, StdVideoDialogRecord* r, Point click, bool out) {
    if (!r->previewWorld || !r->previewReady) return;
    if (out) {
        if (r->zoomIndex >= r->zoomCount) {
            SysBeep(1);
            return;
        }
        ++r->zoomIndex;
    } else {
        if (r->zoomIndex <= 1) {
            SysBeep(1);
            return;
        }
        --r->zoomIndex;
    }
    StdVideoGlobals* g = r->instance;
    const int32_t W = Width(g->testImageFrame), H = Height(g->testImageFrame);
    const int32_t iw = std::max<int32_t>(1, Width(r->imageRect)), ih = std::max<int32_t>(1, Height(r->imageRect));
    // Turns the click from dialog coordinates into a point of the unscaled picture: offset in the
    // preview, then in the world, then in the scaled image, then times W / iw. With click 150,
    // previewRect.left 50, visibleRect.left 200 and imageRect.left -100 the offset is 400; for W =
    // 1600 and iw = 800 the point is 800. It must be computed before stdVideo_ZoomRects replaces
    // these rectangles.
    const int32_t h = (click.h - r->previewRect.left + r->visibleRect.left - r->imageRect.left) * W / iw;
    const int32_t v = (click.v - r->previewRect.top + r->visibleRect.top - r->imageRect.top) * H / ih;
    SetThemeCursor(kThemeWatchCursor);
    DisposePreviewBuffers(r, true);
    stdVideo_ZoomRects(g, dialog, PackPoint(v, h));
    CreateTestImage(g, dialog);
    UpdateTestImage(dialog, 1);
}

// Centres the world on the part panned to, so that there is margin on both sides again. With a
// world of 600, a preview of 200 and visibleRect.left at 350, ox is 200 - 350 = -150: the image
// moves 150 left in the world and destRect 150 right in the dialog, so the picture stays put on
// screen. The world keeps its size and is only redrawn and compressed anew.
void ReRender(DialogRef dialog, StdVideoDialogRecord* r) {
    SetThemeCursor(kThemeWatchCursor);
    const int ox = (r->worldWidth - r->previewWidth) / 2 + r->worldRect.left - r->visibleRect.left;
    const int oy = (r->worldHeight - r->previewHeight) / 2 + r->worldRect.top - r->visibleRect.top;
    Move(&r->imageRect, ox, oy);
    Move(&r->visibleRect, ox, oy);
    Move(&r->destRect, -ox, -oy);
    // Where the clamp moves the picture, the view moves with it, so that the preview goes on showing
    // the part the user panned to (at an edge of the picture the view otherwise jumps back inside).
    const Rect placed = r->imageRect;
    ForceScaleAroundCrop(r);
    const int kh = r->imageRect.left - placed.left, kv = r->imageRect.top - placed.top;
    Move(&r->visibleRect, kh, kv);
    Move(&r->destRect, -kh, -kv);
    CreateTestImage(r->instance, dialog);
    UpdateTestImage(dialog, 0);
}

// The strips of the preview that destRect leaves uncovered.
void ErasePreviewOutside(const StdVideoDialogRecord* r) {
    const Rect& p = r->previewRect;
    const Rect& d = r->destRect;
    // The top and bottom strips take the full width and the side strips the full height, so they
    // may overlap at the corners. A strip on a side that destRect covers comes out empty or
    // inverted and is skipped by the test below.
    const Rect strips[] = {
        {p.top, p.left, std::min(p.bottom, d.top), p.right},
        {std::max(p.top, d.bottom), p.left, p.bottom, p.right},
        {p.top, p.left, p.bottom, std::min(p.right, d.left)},
        {p.top, std::max(p.left, d.right), p.bottom, p.right},
    };
    for (const Rect& s : strips)
        if (s.bottom > s.top && s.right > s.left) EraseRect(&s);
}

// Moves the visible part by the mouse's motion on one axis, held inside the picture; the motion left.
int PanAxis(int d, bool larger, int16_t* visibleNear, int16_t* visibleFar, int16_t imageNear, int16_t imageFar) {
    // An axis on which the picture fits the preview does not pan. For a larger one the visible
    // part moves against the mouse, so the picture follows the hand. With imageNear 0, visibleNear
    // 10 and d = 25 the near edge would land at -15; it is put back to 0 and the motion returned
    // is 10.
    if (!larger) return 0;
    *visibleNear = static_cast<int16_t>(*visibleNear - d);
    *visibleFar = static_cast<int16_t>(*visibleFar - d);
    if (*visibleNear < imageNear) {
        const int over = imageNear - *visibleNear;
        *visibleNear = static_cast<int16_t>(*visibleNear + over);
        *visibleFar = static_cast<int16_t>(*visibleFar + over);
        d -= over;
    }
    if (*visibleFar > imageFar) {
        const int over = *visibleFar - imageFar;
        *visibleNear = static_cast<int16_t>(*visibleNear - over);
        *visibleFar = static_cast<int16_t>(*visibleFar - over);
        d += over;
    }
    return d;
}

// Drags the already decompressed world under the preview and compresses again only when the drag
// has uncovered part of the preview, either while the mouse rests or on release.
void Pan(DialogRef dialog, StdVideoDialogRecord* r, Point start) {
    const bool wider = Width(r->imageRect) > r->previewWidth;
    const bool taller = Height(r->imageRect) > r->previewHeight;
    if (!r->previewWorld || !r->previewReady || !r->codecList || (!wider && !taller)) return;
    Point last = start;
    int totalH = 0, totalV = 0;
    UInt32 lastMove = TickCount();
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
    // The held mouse as the queue moves it, until the release (or nothing more comes).
    for (int n = 0; n < kMostPanEvents; ++n) {
        EventRecord e{};
        if (!EventAvail(mask, &e)) break;
        GetNextEvent(mask, &e);
        Point at = last;
        // A position of exactly 0, 0 is taken as no position: the mouse counts as not having
        // moved.
        if (e.where.h != 0 || e.where.v != 0) {
            at = e.where;
            GlobalToLocal(&at);
        }
        const int dx = PanAxis(at.h - last.h, wider, &r->visibleRect.left, &r->visibleRect.right, r->imageRect.left,
                               r->imageRect.right);
        const int dy = PanAxis(at.v - last.v, taller, &r->visibleRect.top, &r->visibleRect.bottom, r->imageRect.top,
                               r->imageRect.bottom);
        if (dx != 0 || dy != 0) {
            Move(&r->destRect, dx, dy);
            DrawTestImage(dialog, 0);
            if (!Covers(r->destRect, r->previewRect)) ErasePreviewOutside(r);
            totalH += dx;
            totalV += dy;
            // Only the motion actually applied is added, not the mouse's full travel. After
            // pushing past an edge the mouse must come back by the excess before the picture moves
            // again, so the grabbed point stays under it.
            last.h = static_cast<int16_t>(last.h + dx);
            last.v = static_cast<int16_t>(last.v + dy);
            lastMove = TickCount();
        } else if (TickCount() - lastMove > kPanRestTicks && !Covers(r->destRect, r->previewRect) &&
                   (totalH != 0 || totalV != 0)) {
            ReRender(dialog, r);
            // ReRender leaves the watch cursor showing, while the drag still goes on.
            if (r->panCursor) SetCursor(reinterpret_cast<const Cursor*>(*r->panCursor));
            // With the totals cleared, the release does not render the same position a second
            // time.
            totalH = totalV = 0;
        }
        // Tested last, so that the motion carried by the release itself is still applied.
        if (e.what == kMouseUp) break;
    }
    if ((totalH != 0 || totalV != 0) && !Covers(r->destRect, r->previewRect)) ReRender(dialog, r);
}

}  // namespace

// Passing false drops only what depends on the compression settings and keeps the rendered
// picture; true also drops testWorld, as needed when the size or picture changes. The cleared
// fields and previewReady are what make DrawTestImage build the missing stages again.
void DisposePreviewBuffers(StdVideoDialogRecord* r, bool testWorldToo) {
    if (testWorldToo) {
        DisposeGWorld(r->testWorld);
        r->testWorld = nullptr;
    }
    DisposeGWorld(r->previewWorld);
    r->previewWorld = nullptr;
    DisposeHandle(r->previewDescription);
    r->previewDescription = nullptr;
    DisposeHandle(r->previewData);
    r->previewData = nullptr;
    r->previewReady = 0;
}

void SetUpZoomSteps(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const Rect item = ItemBox(dialog, kItemPreview);
    // One pixel on each side is left for the item's border; stdVideo_ZoomRects insets previewRect
    // by the same amount.
    r->previewHeight = Height(item) - 2;
    r->previewWidth = Width(item) - 2;
    DisposePreviewBuffers(r, true);
    const int32_t W = Width(g->testImageFrame), H = Height(g->testImageFrame);
    const int32_t pw = r->previewWidth, ph = r->previewHeight;
    int count = 0;
    int32_t w = W, h = H;
    // Halves the picture until it fits. A picture of 1640 x 1000 in a preview of 200 x 150 gives
    // 1640 x 1000, 820 x 500, 410 x 250 and 205 x 125.
    while ((w > pw || h > ph) && count < kMostHalvedSteps) {
        r->zoomSizes[count++] = {static_cast<int16_t>(h), static_cast<int16_t>(w)};
        w >>= 1;
        h >>= 1;
    }
    // A last step barely larger than the preview would look almost like the fitted one, so it is
    // dropped. In the example 205 x 125 exceeds the preview by only 5 and goes, leaving three
    // steps.
    if (count >= 2) {
        const ZoomSize& last = r->zoomSizes[count - 1];
        if (std::max(last.height - ph, last.width - pw) < kLeastExcess) --count;
    }
    if (count >= 1 && W != pw && H != ph && W > 0 && H > 0) {
        // The tighter axis decides the fitted size, which keeps the proportions. In the example
        // 200 / 1640 is less than 150 / 1000, so the width is 200 and the height 1000 * 200 / 1640
        // = 121.
        if (static_cast<float>(pw) / static_cast<float>(W) > static_cast<float>(ph) / static_cast<float>(H))
            r->zoomSizes[count++] = {static_cast<int16_t>(ph), static_cast<int16_t>(W * ph / H)};
        else
            r->zoomSizes[count++] = {static_cast<int16_t>(H * pw / W), static_cast<int16_t>(pw)};
    } else {
        // A picture that already fits gets this single step at its own size and is not enlarged.
        r->zoomSizes[count++] = {static_cast<int16_t>(h), static_cast<int16_t>(w)};
    }
    r->zoomCount = static_cast<int16_t>(count);
    r->zoomIndex = 1;
    // The centre of the former crop must be taken before testImageRect is reset to the whole frame
    // on the next line.
    const int32_t centre = PackPoint((g->testImageRect.top + g->testImageRect.bottom) / 2,
                                     (g->testImageRect.left + g->testImageRect.right) / 2);
    g->testImageRect = g->testImageFrame;
    const int flags = g->testImageFlags & 3;
    if (flags & 2) {
        r->zoomIndex = r->zoomCount;
    } else if (flags == 0) {
        // With neither flag set, the start is the first step whose longer side is at most four
        // preview widths. For a side of 4000 and a width of 200 the limit is 800, so most ends at
        // 500 and zoomIndex goes from 1 to 4.
        int32_t side = std::max(W, H);
        int32_t most = side;
        while (most > 4 * pw) most >>= 1;
        while (side > most && r->zoomIndex < r->zoomCount) {
            ++r->zoomIndex;
            side >>= 1;
        }
    }
    stdVideo_ZoomRects(g, dialog, centre);
    CreateTestImage(g, dialog);
}

// Only imageRect is adjusted here. Both callers must afterwards bring visibleRect and destRect
// into line with it.
void ForceScaleAroundCrop(StdVideoDialogRecord* r) {
    ClampPreviewAxis(r->worldWidth, r->previewWidth, &r->imageRect.left, &r->imageRect.right);
    ClampPreviewAxis(r->worldHeight, r->previewHeight, &r->imageRect.top, &r->imageRect.bottom);
}

// Lays out all rectangles for the current step and replaces testWorld. imageRect, worldRect and
// visibleRect are in world coordinates; previewRect, destRect and shownRect are in dialog
// coordinates. The centre is a packed point of the unscaled picture. The new world's contents are
// undefined until CreateTestImage draws into it.
void stdVideo_ZoomRects(StdVideoGlobals* g, DialogRef dialog, int32_t centre) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const Rect item = ItemBox(dialog, kItemPreview);
    r->previewRect = Rect{static_cast<int16_t>(item.top + 1), static_cast<int16_t>(item.left + 1),
                          static_cast<int16_t>(item.top + 1 + r->previewHeight),
                          static_cast<int16_t>(item.left + 1 + r->previewWidth)};
    const ZoomSize step = r->zoomSizes[std::clamp<int>(r->zoomIndex, 1, std::max<int>(r->zoomCount, 1)) - 1];
    const int32_t sw = step.width, sh = step.height;
    r->imageRect = Rect{0, 0, step.height, step.width};
    // Three preview widths leave one width of margin on each side of the view, which can be panned
    // over without rendering again.
    int32_t ww = std::min<int32_t>(sw, 3 * r->previewWidth);
    int32_t wh = std::min<int32_t>(sh, 3 * r->previewHeight);
    DisposeGWorld(r->testWorld);
    r->testWorld = nullptr;
    for (;;) {
        const Rect bounds{0, 0, static_cast<int16_t>(wh), static_cast<int16_t>(ww)};
        if (NewGWorld(&r->testWorld, 32, &bounds, nullptr, nullptr, 0) == kErrNone) break;
        r->testWorld = nullptr;
        if (ww <= r->previewWidth && wh <= r->previewHeight) break;  // on without a world
        // When memory is short the world shrinks by a quarter at a time but not below the preview:
        // 600, 450, 337, 252, 200. If that fails too, testWorld stays null and the create and draw
        // functions return early.
        if (ww > r->previewWidth) ww = std::max<int32_t>(ww * 3 / 4, r->previewWidth);
        if (wh > r->previewHeight) wh = std::max<int32_t>(wh * 3 / 4, r->previewHeight);
    }
    r->worldWidth = static_cast<int16_t>(ww);
    r->worldHeight = static_cast<int16_t>(wh);
    const int32_t W = Width(g->testImageFrame), H = Height(g->testImageFrame);
    const auto cv = static_cast<int16_t>(static_cast<uint32_t>(centre) >> 16);
    const auto ch = static_cast<int16_t>(static_cast<uint32_t>(centre) & 0xFFFF);
    const int32_t sch = W ? ch * sw / W : 0;
    const int32_t scv = H ? cv * sh / H : 0;
    // Places the wanted point at the middle of the world. For a step 820 wide, a picture 1640
    // wide, a centre of 1000 and a world of 600, the point scales to 500 and the image moves by
    // 300 - 500 = -200.
    Move(&r->imageRect, ww / 2 - sch, wh / 2 - scv);

    r->worldRect = Rect{0, 0, r->worldHeight, r->worldWidth};
    const auto vl = static_cast<int16_t>((ww - r->previewWidth) / 2);
    const auto vt = static_cast<int16_t>((wh - r->previewHeight) / 2);
    // For a world smaller than the preview the origin is negative: 120 against 200 gives -40.
    // destRect then starts 40 pixels inside the preview, which centres the picture there.
    const Rect centred{vt, vl, static_cast<int16_t>(vt + r->previewHeight),
                       static_cast<int16_t>(vl + r->previewWidth)};
    if (!SectRect(&centred, &r->worldRect, &r->visibleRect)) r->visibleRect = Rect{};
    r->destRect = r->worldRect;
    Move(&r->destRect, r->previewRect.left - centred.left, r->previewRect.top - centred.top);

    ForceScaleAroundCrop(r);

    // The view may still reach beyond an edge of the image after the clamp, so it is pushed back
    // inside. destRect moves the opposite way to keep the visible part under the preview.
    int dh = 0;
    if (r->visibleRect.left < r->imageRect.left) dh = r->imageRect.left - r->visibleRect.left;
    if (r->visibleRect.right + dh > r->imageRect.right) dh = r->imageRect.right - r->visibleRect.right;
    int dv = 0;
    if (r->visibleRect.top < r->imageRect.top) dv = r->imageRect.top - r->visibleRect.top;
    if (r->visibleRect.bottom + dv > r->imageRect.bottom) dv = r->imageRect.bottom - r->visibleRect.bottom;
    Move(&r->visibleRect, dh, dv);
    Move(&r->destRect, -dh, -dv);
    if (!SectRect(&r->destRect, &r->previewRect, &r->shownRect)) r->shownRect = Rect{};
}

VYStatus CreateTestImage(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (g->testImageKind == 0 || !r->testWorld) return kErrNone;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(r->testWorld, nullptr);
    const Rect all{0, 0, r->worldHeight, r->worldWidth};
    // ReRender draws into a world that still holds the previous rendering, and the image need not
    // cover all of it.
    EraseRect(&all);
    VYStatus err = kErrNone;
    switch (g->testImageKind) {
        case kKindPicture:
            DrawPicture(reinterpret_cast<PicHandle>(g->testImage), &r->imageRect);
            // DrawPicture returns no result, so its error has to be fetched separately.
            err = PWError();
            break;
        case kKindPictureFile:
            err = DrawPictureFile(static_cast<int16_t>(g->testImage & 0xFFFF), &r->imageRect, nullptr);
            break;
        case kKindPixMap: {
            auto source = reinterpret_cast<PixMapHandle>(g->testImage);
            PixMapHandle dst = GetGWorldPixMap(r->testWorld);
            LockPixels(source);
            LockPixels(dst);
            CopyBits(source, dst, &g->testImageRect, &r->imageRect, kSrcCopyMode, nullptr);
            UnlockPixels(dst);
            UnlockPixels(source);
            break;
        }
        default: break;
    }
    SetGWorld(port, device);
    // Without testWorld, DrawTestImage stops early instead of compressing a half-drawn picture.
    if (err != kErrNone) DisposePreviewBuffers(r, true);
    return err;
}

// Builds whatever stage is missing, then copies to the dialog: compress if there is neither data
// nor a ready world, create previewWorld, decompress into it, draw. A repeated call with
// everything in place costs just the copy, which is what lets Pan call it for each motion.
void DrawTestImage(DialogRef dialog, Boolean eraseFirst) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r) return;
    PenNormal();
    if (!r->codecList) {
        EraseRect(&r->previewRect);
        return;
    }
    CGrafPtr window = GetDialogPort(dialog);
    const Rect item = ItemBox(dialog, kItemPreview);
    RgnHandle visible = NewRgn();
    // A preview that is hidden is not compressed; the work waits until a draw finds it visible.
    const bool shown = visible && RectInRgn(&item, GetPortVisibleRegion(window, visible));
    DisposeRgn(visible);
    if (!shown || !r->testWorld) return;

    if (!r->previewData && !r->previewReady) {
        if (CompressPreview(r) != kErrNone) {
            EraseRect(&r->previewRect);
            DisposePreviewBuffers(r, false);
            return;
        }
    }
    if (r->testWorld && !r->previewWorld) {
        if (NewGWorld(&r->previewWorld, 32, &r->worldRect, nullptr, nullptr, 0) != kErrNone) r->previewWorld = nullptr;
        r->previewReady = 0;
    }
    if (r->previewWorld && r->previewData && r->previewDescription && !r->previewReady) {
        const Rect whole = PreviewWholeImage(r->previewDescription);
        if (decompressTestImage(r, r->previewData, r->previewDescription, GetGWorldPixMap(r->previewWorld), &whole,
                                &r->worldRect, kSrcCopyMode) == kErrNone) {
            // From here previewReady stands in for the compressed data, which is freed. The
            // compression test above checks both, so the next draw does not compress again.
            r->previewReady = 1;
            DisposeHandle(r->previewData);
            r->previewData = nullptr;
            DisposeHandle(r->previewDescription);
            r->previewDescription = nullptr;
        }
    }
    RgnHandle savedClip = NewRgn();
    if (savedClip) GetPortClipRegion(window, savedClip);
    // destRect can be far larger than the preview, so without this clip the copy would paint over
    // neighbouring dialog items.
    ClipRect(&r->previewRect);
    if (eraseFirst && (Width(r->destRect) < r->previewWidth || Height(r->destRect) < r->previewHeight))
        EraseRect(&r->previewRect);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // CopyBits tints its result with the port's foreground and background colours; black on white
    // leaves the picture's colours unchanged.
    RGBForeColor(&black);
    RGBBackColor(&white);
    PixMapHandle dst = GetPortPixMap(window);
    if (r->previewReady) {
        CopyBits(GetGWorldPixMap(r->previewWorld), dst, &r->worldRect, &r->destRect, kDitherCopyMode, nullptr);
    } else if (r->previewData && r->previewDescription) {
        // Reached when previewWorld could not be created or filled: the kept data is decompressed
        // straight into the window, again on every draw.
        const Rect whole = PreviewWholeImage(r->previewDescription);
        decompressTestImage(r, r->previewData, r->previewDescription, dst, &whole, &r->destRect, kDitherCopyMode);
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    if (savedClip) SetPortClipRegion(window, savedClip);
    DisposeRgn(savedClip);
}

void UpdateTestImage(DialogRef dialog, Boolean eraseFirst) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r) return;
    // Dropping the compressed and decompressed stages forces the draw below to compress testWorld
    // afresh with the current settings.
    DisposePreviewBuffers(r, false);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    DrawTestImage(dialog, eraseFirst);
    SetPort(saved);
}

// Unlike UpdateTestImage this keeps the buffers, so an ordinary redraw of the dialog reuses the
// decompressed picture.
void DrawPreviewAsUserItem(DialogRef dialog, SInt16) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r) return;
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    PenNormal();
    if (!r->codecList) EraseRect(&r->previewRect);
    else DrawTestImage(dialog, 0);
    SetPort(saved);
}

void SetPreviewCursor(DialogRef dialog, const EventRecord* event) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    Point where = event->where;
    GlobalToLocal(&where);
    if (!r->testWorld || !r->codecList || (!r->previewData && !r->previewReady) || r->zoomCount < 2 ||
        !PtInRect(where, &r->shownRect)) {
        InitCursor();
        return;
    }
    Handle cursor = nullptr;
    const bool option = (event->modifiers & kOptionKeyModifier) != 0;
    const bool shift = (event->modifiers & kShiftKeyModifier) != 0;
    if (!option) {
        // The last step is meant to show the whole picture, so there is no panning cursor for it.
        if (r->zoomIndex >= r->zoomCount) {
            InitCursor();
            return;
        }
        cursor = r->panCursor;
    } else if (!shift) {
        // Option zooms in and Option with Shift zooms out, the same keys PreviewMouseDown reads.
        // The limit cursor appears where Zoom would only beep.
        cursor = r->zoomIndex <= 1 ? r->zoomLimitCursor : r->zoomInCursor;
    } else {
        cursor = r->zoomIndex >= r->zoomCount ? r->zoomLimitCursor : r->zoomOutCursor;
    }
    if (cursor && *cursor) SetCursor(reinterpret_cast<const Cursor*>(*cursor));
}

void PreviewMouseDown(DialogRef dialog, const EventRecord* event) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (r->instance->testImageKind == 0) return;
    Point where = event->where;
    GlobalToLocal(&where);
    if (event->modifiers & kOptionKeyModifier) Zoom(dialog, r, where, (event->modifiers & kShiftKeyModifier) != 0);
    else Pan(dialog, r, where);
}

}  // namespace stdvideo::dialog
