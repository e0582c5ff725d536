// The test image of the standard image compression component and its preview: the image a client names
// (a picture, a picture file or a pixel map, with an area of interest and a preference for cropping or
// scaling), its zoom steps and worlds, its compression with the current settings (one-shot, or through a
// compression session with the component's own options) and the drawing of the decompressed result; and
// the placement services SCPositionRect, SCPositionDialog and SCGetBestDeviceRect.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compression/dialogutil/preview_frames.h"
#include "compression/image/std_image_internal.h"
#include "host/bedrock/bkdictionary.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace stdimage {

namespace {

constexpr int16_t kKindPicture = 1;
constexpr int16_t kKindPictureFile = 2;
constexpr int16_t kKindPixMap = 3;
// Not a kind a client can name. PositionTestImage switches a picture file to it once the file has
// been drawn into fileImageWorld, and DisposeTestImageWorlds switches it back.
constexpr int16_t kKindRenderedFile = 4;
// Limits only the halved sizes. PositionTestImage may add one last step after them, so zoomSizes
// needs room for ten.
constexpr int kMaxStoredZoomSizes = 9;
// About two seconds, a tick being a sixtieth of a second.
constexpr uint32_t kPreviewRetryTicks = 120;
constexpr CodecFlags kPreviewCodecFlags = 0x8000;
constexpr uint16_t kCmdKeyModifier = 0x100;
constexpr uint16_t kOptionKeyModifier = 0x800;
constexpr uint8_t kLeftArrowChar = 0x1C;
constexpr uint8_t kRightArrowChar = 0x1D;
// Event mask bits are 1 shifted by the event number: 2 for mouse-down (1) plus 8 for key-down (3).
constexpr uint16_t kMouseDownAndKeyDownMask = 10;
constexpr OSType kDialogResourceType = FourCC("DLOG");

// Null gives false because a missing rectangle means the whole image. The three SCSetTestImage*
// calls take a true result as a request for no test image.
bool EmptyGiven(const Rect* r) {
    return r && (r->right <= r->left || r->bottom <= r->top);
}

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

// The pixels, description, data and ready flag go together. That is what makes DrawTestImage
// compress afresh: it does so only when there is neither data nor a ready picture.
void DisposePreview(StdCGlobals* g) {
    DisposeGWorld(g->previewWorld);
    g->previewWorld = nullptr;
    DisposeHandle(g->previewDescription);
    g->previewDescription = nullptr;
    DisposeHandle(g->previewData);
    g->previewData = nullptr;
    g->previewReady = 0;
}

// Records the test image; the three SCSetTestImage* calls share it.
VYStatus NameTestImage(StdCGlobals* g, int16_t kind, RefConType source, const Rect& frame, const Rect* testRect,
                       int16_t testFlags) {
    // An empty image frame is an error, unlike an empty area of interest. ForgetTestImage has
    // already run by then, so no test image remains.
    if (EmptyRect(&frame)) return kErrSCNoImage;
    g->testImageKind = kind;
    // Only the reference is kept, with no copy of the image, so the client's picture, open file or
    // pixel map must last as long as it is the test image.
    g->testImage = source;
    g->testImageFrame = frame;
    g->testImageRect = testRect ? *testRect : frame;
    g->testImageFlags = testFlags;
    return kErrNone;
}

// Runs first in each naming call, so that a refused or empty argument leaves no test image rather
// than the previous one.
void ForgetTestImage(StdCGlobals* g) {
    g->testImageChanged = 1;
    g->testImageKind = 0;
    g->testImage = 0;
}

// The output callback of the session made in compressTestImage, with the globals as its refCon.
// This is how the session path delivers the data and description that DrawTestImage decompresses.
VYStatus storeEncodedVideoFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame,
                                void*) {
    if (err != kErrNone) return err;
    auto* g = static_cast<StdCGlobals*>(refCon);
    Handle desc = nullptr, data = nullptr;
    if (VYStatus result = CopyEncodedPreviewFrame(frame, true, &desc, &data)) return result;
    // The earlier pair is disposed of only after both new handles exist, so a failed copy keeps it
    // whole.
    DisposeHandle(g->previewDescription);
    DisposeHandle(g->previewData);
    g->previewDescription = desc;
    g->previewData = data;
    return kErrNone;
}

// The one-shot path of the preview.
VYStatus CompressPreviewOnce(StdCGlobals* g) {
    if (VYDebugKeysGetBoolean("StdCompression", "VideoExportCompressWithSequence", false))
        std::printf("StdCompression: Compressing preview through ICM Sequence.\n");
    const SCSpatialSettings& s = g->curSpatial;
    Handle desc = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
    if (!desc) return MemErrorOr(kErrMemFull);
    DisposeHandle(g->previewDescription);
    // Handed to the globals at once, as the data is further down, so that a later failure needs no
    // cleanup here: DrawTestImage calls DisposePreview on any error.
    g->previewDescription = desc;
    int32_t maxSize = 0;
    VYStatus err = GetMaxCompressionSize(g->testPixMap, &g->worldRect, s.depth, s.spatialQuality, s.codecType,
                                         s.codec, &maxSize);
    if (err != kErrNone) return err;
    Handle data = NewHandle(maxSize + 4);
    if (!data) return MemErrorOr(kErrMemFull);
    // Stored without disposing of an earlier handle, which holds because DrawTestImage comes here
    // only while previewData is null.
    g->previewData = data;
    ICMProgressProcRecord progress{TestImageProgress, reinterpret_cast<RefConType>(g)};
    // The codec writes through a plain pointer into the block, so the block must not move while it
    // and the progress procedure run.
    HLock(data);
    err = FCompressImage(g->testPixMap, &g->worldRect, s.depth, s.spatialQuality, s.codecType, s.codec, nullptr,
                         kPreviewCodecFlags, 0, nullptr, &progress, desc, *data);
    HUnlock(data);
    if (err == kErrNone) {
        const uint32_t size = LoadBE32(*desc + kIDDataSize);
        // The comparison is unsigned, so a size field with its top bit set is refused along with
        // one above the maximum. Otherwise the handle is cut down to the bytes actually used.
        err = size > static_cast<uint32_t>(maxSize) ? kErrCodecBadData : VYSetHandleSize(data, static_cast<Size>(size));
    }
    return err;
}

}  // namespace

// ---- Naming the test image ----

VYStatus StdCSetTestImagePictHandle(StdCGlobals* g, PicHandle picture, Rect* testRect, int16_t testFlags) {
    ForgetTestImage(g);
    // No picture, or an empty area, is a successful way to end up without a test image.
    if (EmptyGiven(testRect) || !picture) return kErrNone;
    if (!*picture) return kErrSCNoImage;  // purged
    Rect frame{};
    if (!VYGetPictureFrame(picture, &frame)) return kErrSCNoImage;
    return NameTestImage(g, kKindPicture, reinterpret_cast<RefConType>(picture), frame, testRect, testFlags);
}

VYStatus StdCSetTestImagePictFile(StdCGlobals* g, int16_t refNum, Rect* testRect, int16_t testFlags) {
    ForgetTestImage(g);
    if (EmptyGiven(testRect) || refNum == 0) return kErrNone;
    Rect frame{};
    if (VYStatus err = GetPictureFileHeader(refNum, &frame, nullptr)) return err;
    // The detour through uint16_t stores the reference number without sign extension; the drawing
    // code casts back to int16_t, which restores a negative number.
    return NameTestImage(g, kKindPictureFile, static_cast<RefConType>(static_cast<uint16_t>(refNum)), frame,
                         testRect, testFlags);
}

VYStatus StdCSetTestImagePixMap(StdCGlobals* g, PixMapHandle pixMap, Rect* testRect, int16_t testFlags) {
    ForgetTestImage(g);
    // An empty handle counts as no image here and succeeds, whereas the picture call reports
    // kErrSCNoImage for one.
    if (EmptyGiven(testRect) || !pixMap || !*pixMap) return kErrNone;
    return NameTestImage(g, kKindPixMap, reinterpret_cast<RefConType>(pixMap), (*pixMap)->bounds, testRect, testFlags);
}

// ---- Zoom steps and worlds ----

VYStatus PositionTestImage(StdCGlobals* g) {
    // The image area is the item's rectangle less one pixel on each side; SCZoomRects places it
    // with the matching offset of 1.
    g->previewHeight = static_cast<int16_t>(Height(g->previewItemRect) - 2);
    g->previewWidth = static_cast<int16_t>(Width(g->previewItemRect) - 2);
    // Has to precede the rest: it turns a rendered file back into a picture file, so that the step
    // near the end draws it again for the present item rectangle.
    DisposeTestImageWorlds(g);

    const int16_t W = Width(g->testImageFrame);
    const int16_t H = Height(g->testImageFrame);
    const int16_t pw = g->previewWidth;
    const int16_t ph = g->previewHeight;
    int count = 0;
    int16_t w = W, h = H;
    // Stores each size that is too large and leaves the first fitting one in w and h. A 640 by 480
    // image in a 160 by 120 area stores 640 by 480 and 320 by 240 and leaves 160 by 120.
    while ((w > pw || h > ph) && count < kMaxStoredZoomSizes) {
        g->zoomSizes[count++] = {h, w};
        w = static_cast<int16_t>(w >> 1);
        h = static_cast<int16_t>(h >> 1);
    }
    if (count >= 2) {
        const SCZoomSize& last = g->zoomSizes[count - 1];
        // Drops a halved size at most 19 pixels larger than the area both ways, being close to the
        // fitted step that follows. For 340 by 250 in 160 by 120, the step of 170 by 125 exceeds
        // it by 10 and 5 and goes. The full size itself is never dropped.
        if (std::max(last.width - pw, last.height - ph) <= 19) --count;
    }
    // Halving went past the area, so the last step is scaled to fit its tighter side. For 340 by
    // 250 in 160 by 120 the width ratio 0.47 is below the height ratio 0.48, giving width 160 and
    // height 160 * 250 / 340 = 117.
    if (count > 0 && w != pw && h != ph) {
        if (static_cast<float>(pw) / static_cast<float>(W) > static_cast<float>(ph) / static_cast<float>(H))
            g->zoomSizes[count++] = {ph, static_cast<int16_t>(int32_t{ph} * W / H)};
        else
            g->zoomSizes[count++] = {static_cast<int16_t>(int32_t{pw} * H / W), pw};
    } else {
        // Taken when halving met a side of the area exactly, and for an image that fitted from the
        // start. One of the two branches always adds a step, so zoomCount is at least 1.
        g->zoomSizes[count++] = {h, w};
    }
    g->zoomCount = static_cast<int16_t>(count);
    // Steps are numbered from 1, the largest first.
    g->zoomIndex = 1;

    const Point centre{static_cast<int16_t>((g->testImageRect.top + g->testImageRect.bottom) / 2),
                       static_cast<int16_t>((g->testImageRect.left + g->testImageRect.right) / 2)};
    // From here on the whole frame is drawn, and the client's area survives only as the centre
    // just computed. The two statements cannot change places.
    g->testImageRect = g->testImageFrame;

    const int16_t flags = g->testImageFlags & 3;
    // Bit 1 selects the last step, which shows the image smallest. With both bits clear the step
    // depends on the image's size, and with bit 0 alone it stays at 1, full size.
    if (flags & 2) {
        g->zoomIndex = g->zoomCount;
    } else if (flags == 0) {
        int32_t side = std::max(W, H);
        // Picks the first step whose longer side is at most four times the preview's width. For
        // 2000 by 1000 and a width of 160 the bound is 640, so limit goes 2000, 1000, 500, and the
        // loop below advances to step 3, 500 by 250.
        int32_t limit = side;
        while (limit > 4 * int32_t{pw}) limit >>= 1;
        while (side > limit && g->zoomIndex < g->zoomCount) {
            ++g->zoomIndex;
            side >>= 1;
        }
    }
    SCZoomRects(g, centre);

    // Drawing the file once into a world lets CreateTestImage copy from there instead of reading
    // the file again. If the world or the drawing fails, the kind is unchanged and the file is
    // drawn directly.
    if (g->testImageKind == kKindPictureFile) {
        const Rect frame = g->previewItemRect;
        if (NewGWorld(&g->fileImageWorld, 32, &frame, nullptr, nullptr, 0) == kErrNone) {
            CGrafPtr port = nullptr;
            GDHandle device = nullptr;
            GetGWorld(&port, &device);
            SetGWorld(g->fileImageWorld, nullptr);
            const VYStatus err = DrawPictureFile(static_cast<int16_t>(g->testImage),
                                                 &frame, nullptr);
            SetGWorld(port, device);
            if (err == kErrNone) {
                g->testImageKind = kKindRenderedFile;
            } else {
                DisposeGWorld(g->fileImageWorld);
                g->fileImageWorld = nullptr;
            }
        }
    }
    g->testImageChanged = 0;
    return CreateTestImage(g);
}

// Each axis is adjusted on its own and in place. SCZoomRects calls this before it compares
// visibleRect with imageRect, because that comparison needs the final edges.
void ForceScaleAroundCrop(StdCGlobals* g) {
    ClampPreviewAxis(g->worldWidth, g->previewWidth, &g->imageRect.left, &g->imageRect.right);
    ClampPreviewAxis(g->worldHeight, g->previewHeight, &g->imageRect.top, &g->imageRect.bottom);
}

// Lays out one zoom step. imageRect, worldRect and visibleRect are in the coordinates of
// testWorld; previewRect, destRect and shownRect are in those of the window. centre is a point of
// the full-size image. The world is made anew and holds no image until CreateTestImage draws into
// it.
void SCZoomRects(StdCGlobals* g, Point centre) {
    g->previewRect = Rect{static_cast<int16_t>(g->previewItemRect.top + 1),
                          static_cast<int16_t>(g->previewItemRect.left + 1),
                          static_cast<int16_t>(g->previewItemRect.top + 1 + g->previewHeight),
                          static_cast<int16_t>(g->previewItemRect.left + 1 + g->previewWidth)};
    const int16_t W = Width(g->testImageFrame);
    const int16_t H = Height(g->testImageFrame);
    const SCZoomSize step = g->zoomSizes[std::clamp<int>(g->zoomIndex, 1, std::max<int>(g->zoomCount, 1)) - 1];
    g->imageRect = Rect{0, 0, step.height, step.width};
    // Scales the centre to the step: 320 in a 640-wide image becomes 80 at a width of 160. A frame
    // without extent gives 0 instead of a division by zero.
    const int32_t ch = W ? int32_t{centre.h} * step.width / W : 0;
    const int32_t cv = H ? int32_t{centre.v} * step.height / H : 0;

    // At most three times the preview each way, so a large image does not need a world of its full
    // size.
    int32_t ww = std::min<int32_t>(step.width, 3 * int32_t{g->previewWidth});
    int32_t wh = std::min<int32_t>(step.height, 3 * int32_t{g->previewHeight});
    DisposeGWorld(g->testWorld);
    g->testWorld = nullptr;
    g->testPixMap = nullptr;
    // Short of memory, the world shrinks by a quarter a time, but not below the preview's size.
    // For a 160-wide preview the widths tried are 480, 360, 270, 202 and 160. A failure at that
    // size gives up and leaves testWorld null, which the drawing code checks for.
    for (;;) {
        const Rect bounds{0, 0, static_cast<int16_t>(wh), static_cast<int16_t>(ww)};
        if (NewGWorld(&g->testWorld, 32, &bounds, nullptr, nullptr, 0) == kErrNone) break;
        g->testWorld = nullptr;
        if (ww <= g->previewWidth && wh <= g->previewHeight) break;
        ww = std::max<int32_t>(ww * 3 / 4, g->previewWidth);
        wh = std::max<int32_t>(wh * 3 / 4, g->previewHeight);
    }
    if (g->testWorld) g->testPixMap = GetGWorldPixMap(g->testWorld);
    g->worldWidth = static_cast<int16_t>(ww);
    g->worldHeight = static_cast<int16_t>(wh);
    // Brings the scaled centre to the middle of the world. With a world 480 wide and the centre at
    // 320, the image moves by 240 - 320 = -80.
    Move(&g->imageRect, ww / 2 - ch, wh / 2 - cv);

    g->worldRect = Rect{0, 0, g->worldHeight, g->worldWidth};
    const int16_t vl = static_cast<int16_t>((ww - g->previewWidth) / 2);
    const int16_t vt = static_cast<int16_t>((wh - g->previewHeight) / 2);
    const Rect visible{vt, vl, static_cast<int16_t>(vt + g->previewHeight), static_cast<int16_t>(vl + g->previewWidth)};
    // A world smaller than the preview makes the offsets zero or negative, and the intersection
    // then trims the visible part to the world.
    if (!SectRect(&visible, &g->worldRect, &g->visibleRect)) g->visibleRect = Rect{};
    g->destRect = g->worldRect;
    // Places the whole world in the window so that its visible part falls on the preview. With
    // visibleRect starting at 160, destRect starts 160 pixels left of previewRect, and the clip in
    // DrawTestImage hides the margin.
    Move(&g->destRect, g->previewRect.left - g->visibleRect.left, g->previewRect.top - g->visibleRect.top);

    ForceScaleAroundCrop(g);

    int dh = 0;
    // If an image edge lies inside the visible part, the visible part slides until the edges meet.
    // destRect moves by the opposite amount, so the visible part still lands at the same place in
    // the window. With edges at 160 and 200, dh is 40.
    if (g->visibleRect.left < g->imageRect.left) dh = g->imageRect.left - g->visibleRect.left;
    else if (g->visibleRect.right > g->imageRect.right) dh = g->imageRect.right - g->visibleRect.right;
    int dv = 0;
    if (g->visibleRect.top < g->imageRect.top) dv = g->imageRect.top - g->visibleRect.top;
    else if (g->visibleRect.bottom > g->imageRect.bottom) dv = g->imageRect.bottom - g->visibleRect.bottom;
    Move(&g->visibleRect, dh, dv);
    Move(&g->destRect, -dh, -dv);
    if (!SectRect(&g->destRect, &g->previewRect, &g->shownRect)) g->shownRect = Rect{};
}

VYStatus CreateTestImage(StdCGlobals* g) {
    // Having no image or no world is not an error; DrawTestImage tests testWorld again for itself.
    if (g->testImageKind == 0 || !g->testWorld) return kErrNone;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(g->testWorld, nullptr);
    const Rect all{0, 0, g->worldHeight, g->worldWidth};
    // The image need not cover the world, so what lies around it has to be cleared first.
    EraseRect(&all);
    VYStatus err = kErrNone;
    switch (g->testImageKind) {
        case kKindPicture:
            DrawPicture(reinterpret_cast<PicHandle>(g->testImage), &g->imageRect);
            // DrawPicture returns no status, so its result is fetched here before any other
            // drawing call.
            err = PWError();
            break;
        case kKindPictureFile:
            err = DrawPictureFile(static_cast<int16_t>(g->testImage), &g->imageRect,
                                  nullptr);
            break;
        case kKindPixMap:
            // testImageRect is the whole frame since PositionTestImage, so the copy scales the
            // entire image to the zoom step. Parts of imageRect outside the world are clipped.
            CopyBits(reinterpret_cast<PixMapHandle>(g->testImage), g->testPixMap, &g->testImageRect, &g->imageRect,
                     kSrcCopyMode, nullptr);
            break;
        case kKindRenderedFile:
            CopyBits(GetGWorldPixMap(g->fileImageWorld), g->testPixMap, &g->testImageRect, &g->imageRect,
                     kSrcCopyMode, nullptr);
            break;
    }
    // Done before the error path below, so that the world is not the current port when it is
    // disposed of.
    SetGWorld(port, device);
    if (err != kErrNone) {
        DisposeGWorld(g->testWorld);
        g->testWorld = nullptr;
        g->testPixMap = nullptr;
        DisposePreview(g);
    }
    return err;
}

void DisposeTestImageWorlds(StdCGlobals* g) {
    DisposeGWorld(g->testWorld);
    g->testWorld = nullptr;
    g->testPixMap = nullptr;
    DisposeGWorld(g->fileImageWorld);
    g->fileImageWorld = nullptr;
    // A rendered file has no source once its world is gone. The reference number is still in
    // testImage, so the kind can go back to the file.
    if (g->testImageKind == kKindRenderedFile) g->testImageKind = kKindPictureFile;
    DisposePreview(g);
}

// ---- The preview ----

VYStatus compressTestImage(StdCGlobals* g, PixMapHandle src, CodecType codecType, const Rect* srcRect) {
    // Multipass encoding is switched off while the preview is made. A read failure other than a
    // missing item returns before anything has changed.
    uint8_t multiPass[2] = {};
    const VYStatus read = SCGetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    if (read != kErrNone && read != kErrSCNoSettingsItem) return read;
    const uint8_t off[2] = {0, 0};
    // Must come before the session options are copied, since they are taken from the component's
    // current settings.
    SCSetInfo(g->self, kSCMultiPassEncodingType, const_cast<uint8_t*>(off));
    ICMCompressionSessionOptions* options = nullptr;
    ICMCompressionSessionRef session = nullptr;
    FWPixelBufferRef buffer = nullptr;
    VYStatus err = SCCopyCompressionSessionOptions(g->self, &options);
    if (err == kErrNone) {
        ICMEncodedFrameOutputRecord output{storeEncodedVideoFrame, g, nullptr};
        err = ICMCompressionSessionCreate(nullptr, Width(*srcRect), Height(*srcRect), codecType, 600, options,
                                          nullptr, &output, &session);
    }
    if (err == kErrNone) {
        BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
        if (!attributes) err = kErrMemFull;
        if (err == kErrNone) {
            // The buffer is given an address inside the pixel map itself, so the pixels are locked
            // before that address is computed.
            LockPixels(src);
            const PixMap& pm = **src;
            const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
            // Four bytes a pixel, so src must be 32 bits deep, as testWorld is. srcRect is in the
            // map's own coordinates: 2 rows down and 3 pixels in from the bounds gives 2 *
            // rowBytes + 12.
            Ptr base = pm.baseAddr + static_cast<ptrdiff_t>(srcRect->top - pm.bounds.top) * rowBytes +
                       static_cast<ptrdiff_t>(srcRect->left - pm.bounds.left) * 4;
            if (FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(Width(*srcRect)),
                                             static_cast<size_t>(Height(*srcRect)), k32ARGBPixelFormat, base,
                                             static_cast<size_t>(rowBytes), nullptr, nullptr, attributes,
                                             &buffer) != kErrNone)
                err = kErrMemFull;
            BKRelease(attributes);
        }
    }
    if (err == kErrNone) {
        ICMSourceTrackingCallbackRecord tracking{UnlockPreviewSourcePixels, g};
        err = ICMCompressionSessionEncodeFrame(session, buffer, 0, 0, 0, nullptr, &tracking, src);
        // Forces the single frame out now; DrawTestImage uses the stored data as soon as this
        // function returns.
        if (err == kErrNone) err = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    }
    FWBufferRelease(buffer);
    if (options) ICMCompressionSessionOptionsRelease(options);
    if (session) ICMCompressionSessionRelease(session);
    // Put back as it was read: an item that was not set is not left set.
    if (read == kErrNone) SCSetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    else DeleteChainRecord(g->settingsState, kSCMultiPassEncodingType);
    return err;
}

VYStatus TestImageProgress(int16_t message, Fixed, RefConType) {
    if (message != kCodecProgressUpdatePercent) return kErrNone;
    EventRecord event{};
    // EventAvail looks without removing, so the click or key that aborts the compression is still
    // queued for whoever handles events. The abort reaches DrawTestImage as an ordinary
    // compression error.
    return EventAvail(kMouseDownAndKeyDownMask, &event) ? kErrCodecProgressAbort : kErrNone;
}

// Works in stages that are each kept: compress if there is nothing yet, decompress once into
// previewWorld, then copy that to the window. A plain redraw therefore costs only the copy, until
// DisposePreview drops the results.
void DrawTestImage(StdCGlobals* g) {
    PenNormal();
    if (g->curSpatial.codecType == 0) {
        EraseRect(&g->previewRect);
        return;
    }
    CGrafPtr window = nullptr;
    GetPort(&window);
    if (window) {
        // Compression is skipped while no part of the preview is visible in the window. If the
        // region cannot be made, the preview counts as hidden.
        RgnHandle visible = NewRgn();
        const bool shown = visible && RectInRgn(&g->previewRect, GetPortVisibleRegion(window, visible));
        DisposeRgn(visible);
        if (!shown) return;
    }
    if (!g->testWorld) return;

    if (!g->previewData && !g->previewReady) {
        VYStatus err = kErrNone;
        if ((g->dialogFlags & kSCCompressionSessionItems) &&
            !VYDebugKeysGetBoolean("StdCompression", "VideoExportCompressWithSequence", false))
            err = compressTestImage(g, g->testPixMap, g->curSpatial.codecType, &g->worldRect);
        else
            err = CompressPreviewOnce(g);
        // This includes a compression broken off by a waiting click or key. Partial results are
        // dropped, and the tick count from which to try again is noted.
        if (err != kErrNone) {
            EraseRect(&g->previewRect);
            DisposePreview(g);
            g->nextPreviewTicks = TickCount() + kPreviewRetryTicks;
            return;
        }
    }
    if (g->testWorld && !g->previewWorld) {
        // Without this world the compressed data is kept, and each redraw decompresses it straight
        // to the window further down.
        if (NewGWorld(&g->previewWorld, 32, &g->worldRect, nullptr, nullptr, 0) != kErrNone) g->previewWorld = nullptr;
        g->previewReady = 0;
    }
    if (g->previewWorld && g->previewData && g->previewDescription && !g->previewReady) {
        const Rect whole = PreviewWholeImage(g->previewDescription);
        HLock(g->previewData);
        const VYStatus err = DecompressImage(*g->previewData, g->previewDescription,
                                             GetGWorldPixMap(g->previewWorld), &whole, &g->worldRect, kSrcCopyMode,
                                             nullptr);
        HUnlock(g->previewData);
        if (err == kErrNone) {
            // The flag stands in for the data released next: without it, the missing previewData
            // would start another compression on the next draw.
            g->previewReady = 1;
            DisposeHandle(g->previewData);
            g->previewData = nullptr;
            DisposeHandle(g->previewDescription);
            g->previewDescription = nullptr;
        }
    }

    RgnHandle savedClip = NewRgn();
    if (window && savedClip) GetPortClipRegion(window, savedClip);
    ClipRect(&g->previewRect);
    if (g->previewNeedsErase) {
        // Erasing is needed only where the copy will not cover the preview on its own.
        if (Width(g->destRect) < g->previewWidth || Height(g->destRect) < g->previewHeight) EraseRect(&g->previewRect);
        g->previewNeedsErase = 0;
    }
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // CopyBits tints its result with the port's colors, so black on white is set to keep the
    // image's own. The client's colors come back below.
    RGBForeColor(&black);
    RGBBackColor(&white);
    if (window) {
        PixMapHandle dst = GetPortPixMap(window);
        if (g->previewReady) {
            CopyBits(GetGWorldPixMap(g->previewWorld), dst, &g->worldRect, &g->destRect, kDitherCopyMode, nullptr);
        } else if (g->previewData && g->previewDescription) {
            const Rect whole = PreviewWholeImage(g->previewDescription);
            HLock(g->previewData);
            DecompressImage(*g->previewData, g->previewDescription, dst, &whole, &g->destRect, kDitherCopyMode,
                            nullptr);
            HUnlock(g->previewData);
        }
    }
    RGBForeColor(&fore);
    RGBBackColor(&back);
    if (window && savedClip) SetPortClipRegion(window, savedClip);
    DisposeRgn(savedClip);
}

int16_t MoveSlider(StdCGlobals* g, const EventRecord* event, int16_t step) {
    // Returns 0 for an event it does not handle and 1 once the slider has moved. sliderStep is a
    // divisor below, hence the test that it is positive.
    if (!event || !(event->modifiers & kCmdKeyModifier) || !g->qualitySlider || g->sliderStep <= 0) return 0;
    const uint8_t key = static_cast<uint8_t>(event->message & 0xFF);
    if (key != kLeftArrowChar && key != kRightArrowChar) return 0;
    VYControlHandle slider = g->qualitySlider;
    const int64_t value = GetControlValue(slider);
    // sliderStep is the 16.16 size of one position in control units. At 2.5, value 500 is position
    // 200, and one step right gives 201 * 2.5, cut to 502. Rounding reads 502 back as 201;
    // truncating would give 200, and the next key press would not move on.
    int64_t position = (((value << 32) / g->sliderStep) + 0x8000) >> 16;
    position += key == kRightArrowChar ? step : -step;
    const int16_t lowest = GetControlMinimum(slider);
    int64_t result = position <= lowest ? lowest : (position * g->sliderStep) >> 16;
    result = std::clamp<int64_t>(result, GetControlMinimum(slider), GetControlMaximum(slider));
    SetControlValue(slider, static_cast<SInt16>(result));
    const bool option = (event->modifiers & kOptionKeyModifier) != 0;
    // One slider serves both qualities, and the option key selects the temporal one.
    if (option) g->curTemporal.temporalQuality = static_cast<CodecQ>(result);
    else g->curSpatial.spatialQuality = static_cast<CodecQ>(result);
    if (!option && g->curSpatial.spatialQuality != g->savedSpatialQuality)
        g->savedSpatialQuality = g->curSpatial.spatialQuality;
    if (g->curTemporal.temporalQuality != g->savedTemporalQuality)
        g->savedTemporalQuality = g->curTemporal.temporalQuality;
    // With a channel bound, the test image's preview is neither dropped nor redrawn here.
    if (!g->channel) {
        DisposePreview(g);
        DrawTestImage(g);
    }
    return 1;
}

// ---- Placement ----

void ScaleRectangleWithAspect(Rect* rect, const Rect* bounds) {
    const int32_t h = Height(*rect), w = Width(*rect);
    const int32_t bh = Height(*bounds), bw = Width(*bounds);
    // An empty rectangle stays as it is, which also keeps the divisions below from dividing by
    // zero.
    if (h <= 0 || w <= 0) return;
    // The smaller 16.16 ratio is the one at which both sides fit. For height 100 and width 200 in
    // bounds of 300 by 400, the ratios are 3.0 and 2.0, and the result is 200 by 400.
    const int64_t scale = std::min((int64_t{bh} << 16) / h, (int64_t{bw} << 16) / w);
    const int32_t nh = static_cast<int32_t>(((int64_t{h} << 16) * scale >> 16) >> 16);
    const int32_t nw = static_cast<int32_t>(((int64_t{w} << 16) * scale >> 16) >> 16);
    rect->top = static_cast<int16_t>(bounds->top + bh / 2 - nh / 2);
    // Each edge is measured from its own side of the bounds with halved sizes, so in bounds of
    // even height a new height of 201 comes out as 200.
    rect->bottom = static_cast<int16_t>(bounds->bottom - bh / 2 + nh / 2);
    rect->left = static_cast<int16_t>(bounds->left + bw / 2 - nw / 2);
    rect->right = static_cast<int16_t>(bounds->right - bw / 2 + nw / 2);
}

VYStatus StdCGetBestDeviceRect(StdCGlobals*, Rect* rect) {
    if (!rect) return kErrParam;
    GetBestDeviceRect(nullptr, rect);
    return kErrNone;
}

VYStatus StdCPositionRect(StdCGlobals*, Rect* rect, Point* where) {
    // where is both selector and result: (-1, -1) asks for the main screen, (-2, -2) for the best
    // device, and the chosen corner is written back. Any other point is used as the top left
    // corner and left unchanged.
    if (!where || !rect) return kErrParam;
    Rect device{};
    if (where->h == -1 && where->v == -1) {
        device = (**GetMainDevice()).gdRect;
        // Keeps the rectangle clear of the menu bar.
        device.top = static_cast<int16_t>(device.top + GetMBarHeight());
    } else if (where->h == -2 && where->v == -2) {
        GetBestDeviceRect(nullptr, &device);
    } else {
        Move(rect, where->h - rect->left, where->v - rect->top);
        return kErrNone;
    }
    const int16_t w = Width(*rect), h = Height(*rect);
    // Moved to the origin first, so that the second move places it absolutely.
    Move(rect, -rect->left, -rect->top);
    const int16_t left = static_cast<int16_t>((device.left + device.right - w) >> 1);
    // Centred across, but with a third of the spare height above: 300 high on a device of 900
    // leaves 200 above and 400 below.
    const int16_t top = static_cast<int16_t>(device.top + (Height(device) - h) / 3);
    Move(rect, left, top);
    where->h = rect->left;
    where->v = rect->top;
    return kErrNone;
}

VYStatus StdCPositionDialog(StdCGlobals* g, int16_t dialogID, Point* where) {
    Handle dlog = GetResource(kDialogResourceType, dialogID);
    if (!where) return kErrParam;
    // A dialog template starts with its bounds as four big-endian 16-bit values, top, left, bottom
    // and right, so at least 8 bytes are needed.
    if (!dlog || GetHandleSize(dlog) < 8) return kErrSCNoImage;
    Rect bounds{static_cast<int16_t>(LoadBE16(*dlog)), static_cast<int16_t>(LoadBE16(*dlog + 2)),
                static_cast<int16_t>(LoadBE16(*dlog + 4)), static_cast<int16_t>(LoadBE16(*dlog + 6))};
    // Only a local copy of the bounds is moved, so the resource is not altered and where alone
    // carries the result.
    return StdCPositionRect(g, &bounds, where);
}

}  // namespace stdimage
